// The Windows program's entry: the guard turns a second copy away, the first shows its main window
// with the show command it was started with and runs the message loop. The exit code is 0 on
// every path.
#include <objbase.h>
#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "shell/core/MainFormLogic.h"
#include "shell/core/SystemServices.h"
#include "shell/win/WinHandles.h"
#include "shell/win/WinKestrowUnit.h"

namespace {

void RunMessageLoop(const kestrow::win::TKestrowMainForm& form) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void RunProgram(HINSTANCE instance, int showCommand) {
  kestrow::shell::SystemServices system;
  kestrow::win::TKestrowMainForm form(instance, system.Services());
  if (form.IsSecondCopy()) return;
  ShowWindow(form.Window(), showCommand);
  RunMessageLoop(form);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                         ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  try {
    RunProgram(instance, showCommand);
  } catch (const std::exception& error) {
    MessageBoxW(nullptr, kestrow::win::Wide(kestrow::shell::ErrorBoxText(error.what())).c_str(),
                L"kestrow", MB_OK | MB_ICONERROR);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}
