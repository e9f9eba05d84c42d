// The guard against a second copy: the named mutex and the window mark.
#include "shell/win/WinSingleOrg.h"

#include <cwchar>

namespace kestrow::win {

namespace {

// Room for a class name and its terminator; the same buffer size serves for the mutex name and for
// each class name compared against it.
constexpr int kClassNameCapacity = 256;

// What the enumeration carries between calls: the window to skip, the class to match, and the
// match, which stays null until one is found.
struct Search {
  HWND own;
  const wchar_t* className;
  HWND found;
};

// EnumWindows callback: returning TRUE goes on to the next top-level window, and FALSE stops at
// the first window that passes all three tests.
BOOL CALLBACK MatchFirstCopy(HWND window, LPARAM value) {
  auto* search = reinterpret_cast<Search*>(value);
  if (window == search->own) return TRUE;
  // Only a window whose user-data slot holds its own handle counts, which is the mark the first
  // copy sets below.
  if (GetWindowLongPtrW(window, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(window)) return TRUE;
  wchar_t name[kClassNameCapacity] = {};
  GetClassNameW(window, name, kClassNameCapacity);
  if (std::wcscmp(name, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

TSingleOrg::TSingleOrg(HWND mainWindow) {
  wchar_t mutexName[kClassNameCapacity] = {};
  GetClassNameW(mainWindow, mutexName, kClassNameCapacity);
  mutex_ = UniqueHandle(CreateMutexW(nullptr, FALSE, mutexName));
  // When the mutex already exists, CreateMutexW still returns a handle to it and sets
  // ERROR_ALREADY_EXISTS; either way the handle stays in mutex_. A failed create gives null, and
  // the program goes on as the first copy.
  if (mutex_ && GetLastError() == ERROR_ALREADY_EXISTS) {
    second_copy_ = true;
    if (HWND first = FindFirstCopy(mainWindow, mutexName)) ActivatePreviousInstance(first);
    return;
  }
  // Only the copy that created the mutex marks its window, so a turned-away copy's window is never
  // taken for the first one.
  SetWindowLongPtrW(mainWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mainWindow));
}

HWND FindFirstCopy(HWND ownWindow, const wchar_t* className) {
  Search search{ownWindow, className, nullptr};
  EnumWindows(&MatchFirstCopy, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void ActivatePreviousInstance(HWND window) {
  // The main window carries the taskbar button itself unless something owns it.
  HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT));
  // GWLP_HWNDPARENT gives the owner of a top-level window; when there is none, the window itself
  // is activated.
  HWND application = owner != nullptr ? owner : window;
  SetForegroundWindow(application);
  if (IsIconic(application) || !IsWindowVisible(application))
    SendMessageW(application, WM_SYSCOMMAND, SC_RESTORE, -1);
}

}  // namespace kestrow::win
