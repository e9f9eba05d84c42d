// COM in a single-threaded apartment, as the program's own thread has it, for the shell's dialogs.
#include "tests/support/WinWindowTest.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

namespace kestrow::test {

void WinWindowTest::SetUpTestSuite() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
}

void WinWindowTest::TearDownTestSuite() { CoUninitialize(); }

}  // namespace kestrow::test
