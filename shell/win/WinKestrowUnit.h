// The Windows program's main window and picture-size dialog: both from the resource script, a view
// over MainFormLogic, with the tray icon, the tooltips, the timers and the guard.
#pragma once

#include <windows.h>
// After windows.h, which WIN32_LEAN_AND_MEAN keeps from bringing it.
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/core/MainFormLogic.h"
#include "shell/win/WinHandles.h"
#include "shell/win/WinLook.h"
#include "shell/win/WinSHBFFEX.h"
#include "shell/win/WinSingleOrg.h"
#include "shell/win/WinTimer.h"

namespace kestrow::win {

// The notification area as the tray icon reaches it: Shell_NotifyIcon in the program, a fake in
// tests. True when the area took the message.
class NotificationArea {
 public:
  virtual ~NotificationArea() = default;
  virtual bool Notify(DWORD message, NOTIFYICONDATAW& data) = 0;
};

// The system's own notification area.
NotificationArea& SystemNotificationArea();

// The timer by which the tray icon tries again to be added, on the main window.
inline constexpr UINT_PTR kTrayRetryTimerId = 4;
inline constexpr UINT kTrayRetryMilliseconds = 2000;

// The notification-area icon: added when shown, removed when hidden or destroyed. A tray that is
// not there yet (a program started at logon may come before the taskbar) or that turns the icon
// away is asked again every kTrayRetryMilliseconds until it takes it; a taskbar made anew
// ("TaskbarCreated") gets the icon again.
class TRxTrayIcon {
 public:
  TRxTrayIcon(HWND window, UINT callbackMessage, HICON icon, NotificationArea& area);
  ~TRxTrayIcon();
  TRxTrayIcon(const TRxTrayIcon&) = delete;
  TRxTrayIcon& operator=(const TRxTrayIcon&) = delete;

  void SetActive(bool active);
  bool Active() const { return active_; }
  // Whether the tray holds the icon now; false while it is waited for.
  bool Shown() const { return shown_; }
  bool RetryArmed() const { return retry_armed_; }
  void SetIcon(HICON icon);
  HICON Icon() const { return data_.hIcon; }
  void SetHint(const std::wstring& hint);
  std::wstring Hint() const { return data_.szTip; }
  // The taskbar came back (Explorer restarted): show the icon again.
  void Readd();
  // The retry timer ticked.
  void Retry();

 private:
  // Adds the icon, or arms the retry timer when the tray does not take it.
  void Add();
  // Shows the icon's picture and hint, adding the icon again should the tray have lost it.
  void Update();
  void SetRetryArmed(bool armed);

  NotificationArea& area_;
  NOTIFYICONDATAW data_ = {};
  bool active_ = false;
  bool shown_ = false;
  bool retry_armed_ = false;
};

class TKestrowMainForm final : private shell::MainFormView {
 public:
  // Creates the main window, hidden, and runs the guard on it. The first copy then gets its tray
  // icon, the picture-size dialog and FormCreate; a second copy stops after the guard.
  TKestrowMainForm(HINSTANCE instance, shell::MainFormServices services,
                   NotificationArea& trayArea = SystemNotificationArea());
  ~TKestrowMainForm() override;
  TKestrowMainForm(const TKestrowMainForm&) = delete;
  TKestrowMainForm& operator=(const TKestrowMainForm&) = delete;

  bool IsSecondCopy() const { return guard_->IsSecondCopy(); }
  // The main window's first appearance, by the show command the program was started with.
  void Show(int showCommand);
  HWND Window() const { return window_; }
  HWND PicSizeWindow() const { return pic_size_window_; }
  // The fonts of the main window and of the picture-size dialog, each at its window's DPI.
  HFONT Font() const { return main_font_ ? main_font_->Get() : nullptr; }
  HFONT PicSizeFont() const { return pic_size_font_ ? pic_size_font_->Get() : nullptr; }
  const engine::CopySettings& Settings() const { return logic_->Settings(); }
  const engine::RunState& State() const { return logic_->State(); }
  const TRxTrayIcon& TrayIcon() const { return *tray_icon_; }
  const WinTimer& StartTimer() const { return *start_timer_; }
  const WinTimer& AccessTimer() const { return *access_timer_; }
  HICON IdleIcon() const { return idle_icon_; }
  HICON CopyIcon() const { return copy_icon_; }
  HMENU TrayMenu() const;
  std::wstring StatusText() const;
  // The tooltip text of a control of either window.
  std::wstring HintOf(HWND control) const;
  // Lets the windows handle their keyboard navigation; true when `message` was used.
  bool PreTranslate(MSG& message) const;

 private:
  static INT_PTR CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK PicSizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id);
  void OnTimer(UINT_PTR id);
  bool OnSystemCommand(WPARAM code, LPARAM lParam);
  void OnTrayNotify(LPARAM mouseMessage);
  void OnDestroy();
  // Lay a window out for `dpi`: the font at its size, the client area scaled from its pixel size
  // at kDesignDpi, the controls in proportion.
  void FitMainToDpi(UINT dpi);
  void FitPicSizeToDpi(UINT dpi);
  void ShowTrayMenu();
  void FormCreate();
  void AddHint(HWND dialog, HWND tooltip, int id, const char* hint);
  void AddMainHints();
  void AddPicSizeHints();
  HWND Control(shell::EditBox box) const;

  // MainFormView
  std::string EditText(shell::EditBox box) const override;
  void SetEditText(shell::EditBox box, const std::string& text) override;
  bool IsChecked(shell::CheckBox box) const override;
  void SetChecked(shell::CheckBox box, bool checked) override;
  void SetExtendNameEnabled(bool enabled) override;
  void FocusEdit(shell::EditBox box) override;
  void SetStartEnabled(bool startEnabled) override;
  void ShowStatus(const std::string& statusLine, const std::string& trayHint) override;
  void SetCaption(const std::string& caption) override;
  void SetStatusBarHint(const std::string& hint) override;
  void ShowTrayPicture(shell::TrayPicture picture) override;
  void SetTrayIconShown(bool shown) override;
  void SetOpenMenuItemEnabled(bool enabled) override;
  void HideApplication() override;
  void MinimiseApplication() override;
  void RestoreApplication() override;
  void BringToFront() override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void CloseMainWindow() override;
  void ShowErrorBox(const std::string& message) override;
  void ShowPicSizeDialog() override;
  std::optional<std::string> BrowseForFolder(const std::string& prompt,
                                             const std::string& startAt) override;
  std::optional<std::size_t> ChooseFromList(const std::string& caption, const std::string& prompt,
                                            const std::vector<std::string>& rows) override;

  HINSTANCE instance_;
  shell::MainFormServices services_;
  NotificationArea& tray_area_;
  HWND window_ = nullptr;
  HWND pic_size_window_ = nullptr;
  UniqueWindow main_owner_;
  UniqueWindow pic_size_owner_;
  UniqueWindow main_tooltip_;
  UniqueWindow pic_size_tooltip_;
  HICON idle_icon_ = nullptr;
  HICON copy_icon_ = nullptr;
  UniqueMenu popup_menu_;
  std::unique_ptr<WinTimer> timer_;
  std::unique_ptr<WinTimer> start_timer_;
  std::unique_ptr<WinTimer> access_timer_;
  std::unique_ptr<TRxTrayIcon> tray_icon_;
  std::unique_ptr<TSHBrowseForFolderEx> browser_;
  std::unique_ptr<shell::MainFormLogic> logic_;
  std::unique_ptr<TSingleOrg> guard_;
  std::wstring application_title_ = L"kestrow";
  std::unique_ptr<UiFont> main_font_;
  std::unique_ptr<UiFont> pic_size_font_;
  UINT taskbar_created_ = 0;
  bool destroyed_ = false;
};

}  // namespace kestrow::win
