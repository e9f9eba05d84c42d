// The single-instance guard of the Windows program: a named mutex called after the main window's
// class, and the main window's user-data slot holding its own handle as the mark of the running
// copy. A second copy brings the first forward and ends.
#pragma once

#include <windows.h>

#include "shell/win/WinHandles.h"

namespace kestrow::win {

class TSingleOrg {
 public:
  // Claims the name for `mainWindow` (created, not yet shown), or finds it claimed, brings the
  // marked window of the first copy forward and answers IsSecondCopy() true. The test of the name
  // and its claim are one call, so two copies started at once cannot both go on.
  explicit TSingleOrg(HWND mainWindow);

  bool IsSecondCopy() const { return second_copy_; }

 private:
  UniqueHandle mutex_;  // open for the life of the process, also after the guard is gone
  bool second_copy_ = false;
};

// The marked main window of another copy whose class is `className`, or none.
HWND FindFirstCopy(HWND ownWindow, const wchar_t* className);
// Brings `window` (the first copy's) to the foreground and restores it when minimised or hidden.
void ActivatePreviousInstance(HWND window);

}  // namespace kestrow::win
