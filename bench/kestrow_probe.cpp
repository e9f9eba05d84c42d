// kestrow-probe: measures one file with the picture probe the pass uses, so that the cost of probing
// a large file under a picture name can be timed against reading it once.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/PictureProbe.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = kestrow::platform::ProgramArguments(argc, argv);
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: kestrow-probe FILE\n");
    return 2;
  }
  const auto files = kestrow::platform::MakeSystemFileSystem();
  const std::string& path = arguments[0];
  const kestrow::engine::PictureSize size = kestrow::engine::ReadJpegSize(*files, path);
  std::printf("%ux%u\n", static_cast<unsigned>(size.Width), static_cast<unsigned>(size.Height));
  return 0;
}
