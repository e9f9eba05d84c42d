// Arguments on Windows, from the wide command line: `argv` holds them in the system code page,
// which may not hold every name.
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/CommandLine.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> utf8;
  for (int i = 1; arguments && i < count; ++i)
    utf8.push_back(Utf8FromWide(arguments.get()[i]).value_or(std::string()));
  return utf8;
}

}  // namespace kestrow::platform
