// The main window: the settings boxes, the run buttons, the status bar, the tray icon, the timers
// that drive runs and the ways the program ends. It owns the one CopySettings record.
#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/CopySettings.h"
#include "engine/PassObserver.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Registry.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class TPicSizeForm;
class TSHBrowseForFolderEx;
class TSingleOrg;
class TTimer;
class TUpDown;

namespace kestrow::engine {
class RunController;
}

// Everything the main window reaches outside itself, so that tests can hand in their own.
struct KestrowServices {
  // Opens the settings store. Called once, after the guard has let this copy run, so that a second
  // copy never touches the settings.
  std::function<kestrow::platform::Registry&()> OpenRegistry;
  // A message for the user once the settings are loaded, such as a settings file that had to be
  // set aside; may be left empty.
  std::function<std::optional<std::string>()> TakeRegistryNotice = {};
  const kestrow::platform::FileSystem& Files;
  const kestrow::platform::Clock& Clock;
  kestrow::platform::NumberSeparators Separators;
  // The name the single-instance guard claims.
  QString InstanceName = QStringLiteral("TKestrowMainForm");
  // Whether the desktop shows tray icons.
  std::function<bool()> TrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
};

class TKestrowMainForm : public QWidget, private kestrow::engine::PassObserver {
  Q_OBJECT

 public:
  // Builds the window and its components with the guard last. A second copy stops there; the
  // first shows its tray icon, runs FormCreate and creates the picture-size dialog.
  explicit TKestrowMainForm(KestrowServices services);
  // Makes the last pass of an active run while the status bar and the tray icon still exist.
  ~TKestrowMainForm() override;

  // Another copy of the program is running; this one must end at once with exit code 0.
  bool IsSecondCopy() const;
  const kestrow::engine::CopySettings& Settings() const { return settings_; }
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
  // The desktop session ends or the process was told to stop: close without asking.
  void HandleEndSession();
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
  void LoadSettingsAtStart();
  void ApplySettings();
  void BrowseIntoEdit(QLineEdit* edit);
  void ShowStatus(const QString& statusLine, const QString& trayHint);
  bool AskToExit();
  void CloseMainWindow();
  void MinimiseApplication();
  void RestoreApplication();
  void BringToFront();

  // PassObserver: how a pass shows itself.
  void ShowCopyingPicture() override;
  void EnableAccessTimer() override;
  void ShowSummaries(const std::string& statusLine, const std::string& trayHint) override;

  KestrowServices services_;
  kestrow::platform::Registry* registry_ = nullptr;
  kestrow::engine::CopySettings settings_;
  std::unique_ptr<kestrow::engine::RunController> controller_;
  QLabel* status_panel_ = nullptr;
  bool controls_filled_ = false;  // FormShow has run
  bool ending_ = false;
  // Whether the window system has put the window on screen since it last came back. A window
  // manager may take a window that comes back from the tray as minimised for a moment before it
  // maps it; only a minimise of a window that has been on screen is the user's.
  bool on_screen_since_restore_ = false;
};
