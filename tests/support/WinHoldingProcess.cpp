// Starting hold_file.exe with pipes for its input and output.
#include "tests/support/WinHoldingProcess.h"

#include <stdexcept>

#include "platform/WinText.h"

namespace kestrow::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::optional<std::wstring> wide = platform::WideFromUtf8(utf8);
  if (!wide) throw std::runtime_error("not UTF-8: " + utf8);
  return *wide;
}

std::wstring HolderProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  // npos plus one is zero when there is no separator; otherwise the path is kept through its last
  // separator, so C:\t\run.exe gives C:\t\hold_file.exe.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"hold_file.exe";
}

// The holder's first line, up to the line break.
std::string FirstLine(HANDLE output) {
  // Reads one byte at a time so nothing past the line is taken from the pipe; end of file or a
  // failed read ends the line early.
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(output, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

HoldingProcess::HoldingProcess(const std::string& access, const std::string& share,
                               const std::string& path) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = INVALID_HANDLE_VALUE;
  HANDLE childOutput = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!CreatePipe(&childInput, &input_, &inherited, 0) ||
      !CreatePipe(&output, &childOutput, &inherited, 0))
    throw std::runtime_error("cannot make the holder's pipes");
  // Only the child's ends stay inheritable: were input_ inherited, closing it in Release would not
  // end the child's input.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring program = HolderProgram();
  std::wstring commandLine = L"\"" + program + L"\" " + Wide(access) + L" " + Wide(share) +
                             L" \"" + Wide(path) + L"\"";
  const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process_);
  // The parent drops its copies of the child's ends, so FirstLine sees end of file once the child
  // exits instead of blocking.
  CloseHandle(childInput);
  CloseHandle(childOutput);
  if (!started) {
    CloseHandle(output);
    throw std::runtime_error("cannot start hold_file.exe");
  }
  // Blocks until the first line; any other line, or the end of output, means not holding.
  holding_ = FirstLine(output) == "holding";
  CloseHandle(output);
}

HoldingProcess::~HoldingProcess() { Release(); }

void HoldingProcess::Release() {
  if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  input_ = INVALID_HANDLE_VALUE;
  if (process_.hProcess == nullptr) return;
  // Waits at most 30 s, then closes the handles anyway; process_ is cleared so a second Release
  // only returns.
  WaitForSingleObject(process_.hProcess, 30000);
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
  process_ = {};
  holding_ = false;
}

}  // namespace kestrow::test
