// The Windows program's entry: the guard turns a second copy away, the first shows its main window
// with the show command it was started with and runs the message loop. The exit code is 0 on
// every path.
#include <objbase.h>
#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/UserRegistry.h"
#include "shell/core/MainFormLogic.h"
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
  const std::unique_ptr<kestrow::platform::FileSystem> files =
      kestrow::platform::MakeSystemFileSystem();
  const kestrow::platform::SystemClock clock;
  // Opened only when the guard has let this copy run.
  std::optional<kestrow::platform::UserRegistry> registry;
  kestrow::win::TKestrowMainForm form(
      instance,
      {.OpenRegistry = [&registry]() -> kestrow::platform::Registry& {
         return *registry.emplace(kestrow::platform::OpenUserRegistry()).Store;
       },
       .TakeRegistryNotice =
           [&registry] {
             return registry ? std::exchange(registry->Notice, std::nullopt) : std::nullopt;
           },
       .Files = *files,
       .Clock = clock,
       .Separators = kestrow::platform::ReadNumberSeparators()});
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
