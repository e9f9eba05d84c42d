// The main window: the settings boxes, the run buttons, the status bar, the tray icon, the timers
// that drive runs and the ways the program ends. Through its logic it owns the one settings record
// and the one run state.
#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "shell/core/MainFormLogic.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;

namespace kestrow::qt {

class TEndSessionWatch;
class TPicSizeForm;
class TSHBrowseForFolderEx;
class TSingleOrg;
class TTimer;
class TUpDown;

// Everything the main window reaches outside itself, so that tests can hand in their own.
struct KestrowServices {
  // The settings store, opened once after the guard has let this copy run so that a second copy
  // never touches the settings, the file system, the clock and the number separators.
  kestrow::shell::MainFormServices Core;
  // The name the single-instance guard claims.
  QString InstanceName = QStringLiteral("TKestrowMainForm");
  // Whether the desktop shows tray icons.
  std::function<bool()> TrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
  // The requests to end at once (the session's end, SIGTERM, SIGHUP), if the window is to answer
  // them. It listens from before its first box, so that a box shown at start holds none of them.
  TEndSessionWatch* EndSession = nullptr;
};

// A view over MainFormLogic: the Qt widgets, and what only Qt needs (placement, fonts, the tray's
// absence on some desktops, the queued move to the tray after a minimise).
class TKestrowMainForm : public QWidget, private kestrow::shell::MainFormView {
  Q_OBJECT

 public:
  // Builds the window and its components with the guard last. A second copy stops there; the
  // first shows its tray icon, runs FormCreate and creates the picture-size dialog.
  explicit TKestrowMainForm(KestrowServices services);
  // Makes the last pass of an active run while the status bar and the tray icon still exist.
  ~TKestrowMainForm() override;

  // Another copy of the program is running; this one must end at once with exit code 0.
  bool IsSecondCopy() const;
  // The window has closed for good, maybe before the event loop ran: the program ends.
  bool IsEnding() const { return ending_; }
  const kestrow::engine::CopySettings& Settings() const { return logic_->Settings(); }
  const kestrow::engine::RunState& State() const { return logic_->State(); }
  QString StatusText() const;

  // Controls and components, in the order the window declares them.
  QLineEdit* CacheFolderEdit;
  QLineEdit* CopyFolderEdit;
  QLineEdit* ScanTimeEdit;
  TUpDown* ScanTimeUpDown;
  QLineEdit* ExtendNameEdit;
  QLineEdit* MinSizeEdit;
  QLineEdit* MaxSizeEdit;
  QPushButton* CacheFolderButton;
  QLabel* CacheFolderLabel;
  QPushButton* CopyFolderButton;
  QLabel* CopyFolderLabel;
  QLabel* ScanTimeLabel;
  QLabel* ExtendNameLabel;
  QLabel* SizeLabel;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* ExitButton;
  TSHBrowseForFolderEx* SHBrowseForFolderEx;
  QSystemTrayIcon* RxTrayIcon;
  QMenu* PopupMenu;
  QAction* OpenMenuItem;
  QAction* N1;
  QAction* ExitMenuItem;
  QLabel* KaraLabel;
  QLabel* KBLabel;
  TTimer* Timer;
  QCheckBox* IconStartCheckBox;
  QStatusBar* StatusBar;
  QPushButton* StartButton;
  TTimer* StartTimer;
  QLabel* SecLabel;
  QCheckBox* OldCacheCopyCheckBox;
  QCheckBox* ExtendAllCheckBox;
  QCheckBox* NewOverWriteCheckBox;
  QPushButton* StopButton;
  QIcon ImageIconIdle;
  QIcon ImageIconCopy;
  QPushButton* PicSizeButton;
  TTimer* AccessTimer;
  TSingleOrg* SingleOrg;
  // Created right after the main window; absent in a second copy.
  TPicSizeForm* PicSizeForm = nullptr;

 public slots:
  void FormShow();
  void OkButtonClick();
  void CancelButtonClick();
  void ExtendAllCheckBoxClick();
  void PicSizeButtonClick();
  void CacheFolderButtonClick();
  void CopyFolderButtonClick();
  void StartButtonClick();
  void StopButtonClick();
  void TimerTimer();
  void StartTimerTimer();
  void AccessTimerTimer();
  void OpenMenuItemClick();
  void ExitMenuItemClick();
  void ExitButtonClick();
  // The desktop session ends or the process was told to stop: close without asking, and close
  // any box the program waits on.
  void HandleEndSession();
  // The session asks whether it may end: the last pass of a run now, and the program goes on.
  void HandleQueryEndSession();
  // Hide in the notification area; where the desktop has none, stay minimised instead.
  void GoToTray();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Notes when the window system has put the window on screen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void PlaceControls();
  void SetFocusOrder();
  void BuildTrayIcon();
  void ConnectHandlers();
  void FormCreate();

  // MainFormView
  QLineEdit* Edit(kestrow::shell::EditBox box) const;
  QCheckBox* Check(kestrow::shell::CheckBox box) const;
  std::string EditText(kestrow::shell::EditBox box) const override;
  void SetEditText(kestrow::shell::EditBox box, const std::string& text) override;
  bool IsChecked(kestrow::shell::CheckBox box) const override;
  void SetChecked(kestrow::shell::CheckBox box, bool checked) override;
  void SetExtendNameEnabled(bool enabled) override;
  void FocusEdit(kestrow::shell::EditBox box) override;
  void SetStartEnabled(bool startEnabled) override;
  void ShowStatus(const std::string& statusLine, const std::string& trayHint) override;
  void SetCaption(const std::string& caption) override;
  void SetStatusBarHint(const std::string& hint) override;
  void ShowTrayPicture(kestrow::shell::TrayPicture picture) override;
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

  KestrowServices services_;
  std::unique_ptr<kestrow::shell::MainFormLogic> logic_;
  QLabel* status_panel_ = nullptr;
  bool ending_ = false;
  // A stop was asked for (HandleEndSession): the program ends without waiting on the user.
  bool stopping_ = false;
  // Whether the window system has put the window on screen since it last came back. A window
  // manager may take a window that comes back from the tray as minimised for a moment before it
  // maps it; only a minimise of a window that has been on screen is the user's.
  bool on_screen_since_restore_ = false;
};

}  // namespace kestrow::qt
