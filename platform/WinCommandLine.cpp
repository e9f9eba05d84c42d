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

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::optional<std::wstring> wideName = WideFromUtf8(name);
  if (!wideName) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName->c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return Utf8FromWide(value);
    }
    value.resize(length);  // the size asked for, its terminator included
  }
}

}  // namespace kestrow::platform
