// Arguments on POSIX: the bytes the program was given, already in the program's text.
#include "platform/CommandLine.h"

namespace kestrow::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace kestrow::platform
