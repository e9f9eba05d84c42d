// find_window: waits for a top-level window of a class, as the installer looks for the running
// program. Usage: find_window CLASS SECONDS. Exits 0 once a window of CLASS exists, 1 when none
// came within SECONDS.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: find_window CLASS SECONDS\n", stderr);
    return 2;
  }
  const ULONGLONG deadline = GetTickCount64() + 1000ULL * std::wcstoul(argv[2], nullptr, 10);
  while (FindWindowW(argv[1], nullptr) == nullptr) {
    if (GetTickCount64() >= deadline) return 1;
    Sleep(100);
  }
  return 0;
}
