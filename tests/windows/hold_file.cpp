// hold_file: opens a file the way another Windows program would and keeps it open until its input
// ends, so that tests can watch another process's hold. Usage: hold_file ACCESS SHARE PATH, with
// ACCESS read, write or readwrite and SHARE none, read, readwrite or all. Writes "holding" once the
// file is open, "refused" when it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

namespace {

DWORD AccessOf(std::wstring_view word) {
  if (word == L"read") return GENERIC_READ;
  if (word == L"write") return GENERIC_WRITE;
  return GENERIC_READ | GENERIC_WRITE;
}

DWORD ShareOf(std::wstring_view word) {
  if (word == L"none") return 0;
  if (word == L"read") return FILE_SHARE_READ;
  if (word == L"readwrite") return FILE_SHARE_READ | FILE_SHARE_WRITE;
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: hold_file ACCESS SHARE PATH\n", stderr);
    return 2;
  }
  const HANDLE file = CreateFileW(argv[3], AccessOf(argv[1]), ShareOf(argv[2]), nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::puts(file == INVALID_HANDLE_VALUE ? "refused" : "holding");
  std::fflush(stdout);
  if (file == INVALID_HANDLE_VALUE) return 1;
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
