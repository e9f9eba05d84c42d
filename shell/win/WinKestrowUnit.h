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
#include "shell/win/WinSHBFFEX.h"
#include "shell/win/WinSingleOrg.h"
#include "shell/win/WinTimer.h"

namespace kestrow::win {

// The notification-area icon: added when shown, removed when hidden or destroyed.
class TRxTrayIcon {
 public:
  TRxTrayIcon(HWND window, UINT callbackMessage, HICON icon);
  ~TRxTrayIcon();
  TRxTrayIcon(const TRxTrayIcon&) = delete;
  TRxTrayIcon& operator=(const TRxTrayIcon&) = delete;

  void SetActive(bool active);
  bool Active() const { return active_; }
  void SetIcon(HICON icon);
  HICON Icon() const { return data_.hIcon; }
  void SetHint(const std::wstring& hint);
  std::wstring Hint() const { return data_.szTip; }
  // The taskbar came back (Explorer restarted): show the icon again.
  void Readd();

 private:
  NOTIFYICONDATAW data_ = {};
  bool active_ = false;
};

class TKestrowMainForm final : private shell::MainFormView {
 public:
  // Creates the main window, hidden, and runs the guard on it. The first copy then gets its tray
  // icon, the picture-size dialog and FormCreate; a second copy stops after the guard.
  TKestrowMainForm(HINSTANCE instance, shell::MainFormServices services);
  ~TKestrowMainForm() override;
  TKestrowMainForm(const TKestrowMainForm&) = delete;
  TKestrowMainForm& operator=(const TKestrowMainForm&) = delete;

  bool IsSecondCopy() const { return guard_->IsSecondCopy(); }
  // The main window's first appearance, by the show command the program was started with.
  void Show(int showCommand);
  HWND Window() const { return window_; }
  HWND PicSizeWindow() const { return pic_size_window_; }
  const engine::CopySettings& Settings() const { return logic_->Settings(); }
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
  UINT taskbar_created_ = 0;
  bool destroyed_ = false;
};

}  // namespace kestrow::win
