// The main window: settings in and out of the boxes, Start and Stop, the tray icon with its two
// pictures and its menu, the auto start, and every way the program ends.
#include "shell/qt/KestrowUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include "shell/qt/EndSession.h"
#include "shell/qt/ErrorBox.h"
#include "shell/qt/PicSizeUnit.h"
#include "shell/qt/SHBFFEX.h"
#include "shell/qt/ShellLook.h"
#include "shell/qt/SingleOrg.h"
#include "shell/qt/TTimer.h"
#include "shell/qt/UpDown.h"
#include "shell/core/Texts.inc"

// The pictures live in this static library, whose resource registration no one would call. The
// registration is declared where it is called, which must be outside every namespace.
static void InitKestrowResources() { Q_INIT_RESOURCE(kestrow); }

namespace kestrow::qt {

using kestrow::shell::CheckBox;
using kestrow::shell::EditBox;
using kestrow::shell::TrayPicture;

namespace {

using kestrow::shell::kMainClientHeight;
using kestrow::shell::kMainClientWidth;
constexpr int kStatusIndent = 4;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string ToUtf8(const QString& text) { return text.toStdString(); }

}  // namespace

TKestrowMainForm::TKestrowMainForm(KestrowServices services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      services_(std::move(services)) {
  BuildControls();
  PlaceControls();
  SetFocusOrder();
  BuildTrayIcon();
  ConnectHandlers();
  kestrow::shell::MainFormView& view = *this;
  logic_ = std::make_unique<kestrow::shell::MainFormLogic>(
      view, kestrow::shell::MainFormTimers{*Timer, *StartTimer, *AccessTimer},
      services_.Core);
  // Last, so that it claims the name only for a window that is complete.
  SingleOrg = new TSingleOrg(this, services_.InstanceName);
  if (IsSecondCopy()) return;
  connect(SingleOrg, &TSingleOrg::activationRequested, this, [this] {
    RestoreApplication();
    BringToFront();
  });
  // Before FormCreate, whose boxes run event loops of their own while the program starts.
  if (services_.EndSession != nullptr) {
    connect(services_.EndSession, &TEndSessionWatch::endSessionRequested, this,
            &TKestrowMainForm::HandleEndSession);
    connect(services_.EndSession, &TEndSessionWatch::sessionEndAsked, this,
            &TKestrowMainForm::HandleQueryEndSession);
    services_.EndSession->Deliver();
  }
  // Hidden until asked for, but there before anything can show the main window: an error box
  // during FormCreate runs its own event loop, in which a second copy or the tray may already ask
  // for the window, and showing it fills the dialog's boxes too.
  PicSizeForm = new TPicSizeForm(this);
  RxTrayIcon->show();
  FormCreate();
  // Once FormCreate has given the program its caption.
  if (!SingleOrg->UnguardedMessage().isEmpty()) ShowErrorBox(ToUtf8(SingleOrg->UnguardedMessage()));
}

TKestrowMainForm::~TKestrowMainForm() {
  // The children, the status bar and the tray icon among them, go only after this body, so the
  // last pass can still show its summaries.
  logic_->FinalPass();
}

bool TKestrowMainForm::IsSecondCopy() const { return SingleOrg->IsSecondCopy(); }

QString TKestrowMainForm::StatusText() const { return status_panel_->text(); }

void TKestrowMainForm::BuildControls() {
  setObjectName(QStringLiteral("KestrowMainForm"));
  setFont(KestrowFont());
  setFixedSize(kMainClientWidth, kMainClientHeight);

  CacheFolderEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_CACHE_FOLDER_EDIT_HINT), this);
  CopyFolderEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_COPY_FOLDER_EDIT_HINT), this);
  ScanTimeEdit = Hinted<QLineEdit>(
      QStringLiteral(KT_SCAN_TIME_EDIT_HINT), this);
  ScanTimeUpDown = new TUpDown(ScanTimeEdit, this);
  ScanTimeUpDown->SetIncrement(kestrow::shell::kScanTimeStep);
  ExtendNameEdit = Hinted<QLineEdit>(
      QStringLiteral(KT_EXTEND_NAME_EDIT_HINT), this);
  MinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_MIN_SIZE_EDIT_HINT), this);
  MaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral(KT_MAX_SIZE_EDIT_HINT), this);
  const QString browseText = QStringLiteral(KT_BROWSE_BUTTON);
  const QString browseHint = QStringLiteral(KT_BROWSE_BUTTON_HINT);
  CacheFolderButton = Hinted<QPushButton>(browseHint, browseText, this);
  CacheFolderLabel = new QLabel(QStringLiteral(KT_CACHE_FOLDER_LABEL), this);
  CopyFolderButton = Hinted<QPushButton>(browseHint, browseText, this);
  CopyFolderLabel = new QLabel(QStringLiteral(KT_COPY_FOLDER_LABEL), this);
  ScanTimeLabel = new QLabel(QStringLiteral(KT_SCAN_TIME_LABEL), this);
  ExtendNameLabel = new QLabel(QStringLiteral(KT_EXTEND_NAME_LABEL), this);
  SizeLabel = new QLabel(QStringLiteral(KT_SIZE_LABEL), this);
  OkButton = Hinted<QPushButton>(QStringLiteral(KT_OK_BUTTON_HINT),
                                 QStringLiteral(KT_OK_BUTTON), this);
  CancelButton = Hinted<QPushButton>(QStringLiteral(KT_CANCEL_BUTTON_HINT),
                                     QStringLiteral(KT_CANCEL_BUTTON), this);
  ExitButton = Hinted<QPushButton>(QStringLiteral(KT_EXIT_BUTTON_HINT),
                                   QStringLiteral(KT_EXIT_BUTTON), this);
  SHBrowseForFolderEx = new TSHBrowseForFolderEx(this);
  SHBrowseForFolderEx->Options = kestrow::shell::kFolderChooserOptions;
  KaraLabel = new QLabel(QStringLiteral(KT_KARA_LABEL), this);
  KBLabel = new QLabel(QStringLiteral(KT_KB_LABEL), this);
  Timer = new TTimer(kestrow::shell::kScanTimerMilliseconds, this);
  IconStartCheckBox = Hinted<QCheckBox>(
      QStringLiteral(KT_ICON_START_CHECK_BOX_HINT),
      QStringLiteral(KT_ICON_START_CHECK_BOX), this);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  status_panel_ = new QLabel(StatusBar);
  status_panel_->setIndent(kStatusIndent);
  StatusBar->addWidget(status_panel_, 1);
  StartButton =
      Hinted<QPushButton>(QStringLiteral(KT_START_BUTTON_HINT),
                          QStringLiteral(KT_START_BUTTON), this);
  StartTimer = new TTimer(kestrow::shell::kStartTimerMilliseconds, this);
  SecLabel = new QLabel(QStringLiteral(KT_SEC_LABEL), this);
  OldCacheCopyCheckBox = Hinted<QCheckBox>(
      QStringLiteral(KT_OLD_CACHE_COPY_CHECK_BOX_HINT),
      QStringLiteral(KT_OLD_CACHE_COPY_CHECK_BOX), this);
  ExtendAllCheckBox = Hinted<QCheckBox>(
      QStringLiteral(KT_EXTEND_ALL_CHECK_BOX_HINT),
      QStringLiteral(KT_EXTEND_ALL_CHECK_BOX), this);
  const QString overWriteHint = QStringLiteral(KT_NEW_OVER_WRITE_CHECK_BOX_HINT);
  NewOverWriteCheckBox =
      Hinted<QCheckBox>(overWriteHint, QStringLiteral(KT_NEW_OVER_WRITE_CHECK_BOX), this);
  StopButton = Hinted<QPushButton>(QStringLiteral(KT_STOP_BUTTON_HINT),
                                   QStringLiteral(KT_STOP_BUTTON), this);
  StopButton->setEnabled(false);
  InitKestrowResources();
  ImageIconIdle = QIcon(QStringLiteral(":/kestrow/kestrow-idle-16.png"));
  ImageIconCopy = QIcon(QStringLiteral(":/kestrow/kestrow-copy-16.png"));
  PicSizeButton =
      Hinted<QPushButton>(QStringLiteral(KT_PIC_SIZE_BUTTON_HINT),
                          QStringLiteral(KT_PIC_SIZE_BUTTON), this);
  AccessTimer = new TTimer(kestrow::shell::kAccessTimerMilliseconds, this);
}

void TKestrowMainForm::PlaceControls() {
  // Labels in a column at the left, boxes from a second column on, one row of settings every 30
  // pixels, the run buttons below them and the status bar along the bottom edge.
  Place(CacheFolderLabel, QStringLiteral("CacheFolderLabel"), 6, 8, 110, 24);
  Place(CacheFolderEdit, QStringLiteral("CacheFolderEdit"), 120, 8, 212, 24);
  Place(CacheFolderButton, QStringLiteral("CacheFolderButton"), 338, 7, 75, 26);
  Place(CopyFolderLabel, QStringLiteral("CopyFolderLabel"), 6, 38, 110, 24);
  Place(CopyFolderEdit, QStringLiteral("CopyFolderEdit"), 120, 38, 212, 24);
  Place(CopyFolderButton, QStringLiteral("CopyFolderButton"), 338, 37, 75, 26);
  Place(ExtendNameLabel, QStringLiteral("ExtendNameLabel"), 6, 68, 110, 24);
  Place(ExtendNameEdit, QStringLiteral("ExtendNameEdit"), 120, 68, 140, 24);
  Place(ExtendAllCheckBox, QStringLiteral("ExtendAllCheckBox"), 266, 68, 147, 24);
  Place(SizeLabel, QStringLiteral("SizeLabel"), 6, 98, 110, 24);
  Place(MinSizeEdit, QStringLiteral("MinSizeEdit"), 120, 98, 60, 24);
  Place(KaraLabel, QStringLiteral("KaraLabel"), 184, 98, 14, 24);
  Place(MaxSizeEdit, QStringLiteral("MaxSizeEdit"), 202, 98, 60, 24);
  Place(KBLabel, QStringLiteral("KBLabel"), 266, 98, 20, 24);
  Place(PicSizeButton, QStringLiteral("PicSizeButton"), 338, 97, 75, 26);
  Place(ScanTimeLabel, QStringLiteral("ScanTimeLabel"), 6, 128, 110, 24);
  Place(ScanTimeEdit, QStringLiteral("ScanTimeEdit"), 120, 128, 44, 24);
  Place(ScanTimeUpDown, QStringLiteral("ScanTimeUpDown"), 164, 128, 16, 24);
  Place(SecLabel, QStringLiteral("SecLabel"), 184, 128, 14, 24);
  Place(IconStartCheckBox, QStringLiteral("IconStartCheckBox"), 200, 128, 217, 24);
  Place(OldCacheCopyCheckBox, QStringLiteral("OldCacheCopyCheckBox"), 6, 158, 193, 24);
  Place(NewOverWriteCheckBox, QStringLiteral("NewOverWriteCheckBox"), 200, 158, 217, 24);
  Place(StartButton, QStringLiteral("StartButton"), 6, 198, 75, 28);
  Place(StopButton, QStringLiteral("StopButton"), 89, 198, 75, 28);
  Place(OkButton, QStringLiteral("OkButton"), 172, 198, 75, 28);
  Place(CancelButton, QStringLiteral("CancelButton"), 255, 198, 75, 28);
  Place(ExitButton, QStringLiteral("ExitButton"), 338, 198, 75, 28);
  Place(StatusBar, QStringLiteral("StatusBar"), 0, 238, kMainClientWidth, kMainClientHeight - 238);
}

void TKestrowMainForm::SetFocusOrder() {
  QWidget* const order[] = {
      CacheFolderEdit,      CacheFolderButton, CopyFolderEdit,    CopyFolderButton,
      ExtendNameEdit,       ExtendAllCheckBox, MinSizeEdit,       MaxSizeEdit,
      PicSizeButton,        ScanTimeEdit,      IconStartCheckBox, OldCacheCopyCheckBox,
      NewOverWriteCheckBox, StartButton,       StopButton,        OkButton,
      CancelButton,         ExitButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TKestrowMainForm::BuildTrayIcon() {
  RxTrayIcon = new QSystemTrayIcon(ImageIconIdle, this);
  PopupMenu = new QMenu(this);
  OpenMenuItem = PopupMenu->addAction(QStringLiteral(KT_OPEN_MENU_ITEM));
  OpenMenuItem->setEnabled(false);
  N1 = PopupMenu->addSeparator();
  ExitMenuItem = PopupMenu->addAction(QStringLiteral(KT_EXIT_MENU_ITEM));
  RxTrayIcon->setContextMenu(PopupMenu);
}

void TKestrowMainForm::ConnectHandlers() {
  connect(CacheFolderButton, &QPushButton::clicked, this,
          &TKestrowMainForm::CacheFolderButtonClick);
  connect(CopyFolderButton, &QPushButton::clicked, this, &TKestrowMainForm::CopyFolderButtonClick);
  connect(OkButton, &QPushButton::clicked, this, &TKestrowMainForm::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TKestrowMainForm::CancelButtonClick);
  connect(ExitButton, &QPushButton::clicked, this, &TKestrowMainForm::ExitButtonClick);
  connect(ExtendAllCheckBox, &QCheckBox::clicked, this, &TKestrowMainForm::ExtendAllCheckBoxClick);
  connect(PicSizeButton, &QPushButton::clicked, this, &TKestrowMainForm::PicSizeButtonClick);
  connect(StartButton, &QPushButton::clicked, this, &TKestrowMainForm::StartButtonClick);
  connect(StopButton, &QPushButton::clicked, this, &TKestrowMainForm::StopButtonClick);
  connect(Timer, &TTimer::OnTimer, this, &TKestrowMainForm::TimerTimer);
  connect(StartTimer, &TTimer::OnTimer, this, &TKestrowMainForm::StartTimerTimer);
  connect(AccessTimer, &TTimer::OnTimer, this, &TKestrowMainForm::AccessTimerTimer);
  connect(OpenMenuItem, &QAction::triggered, this, &TKestrowMainForm::OpenMenuItemClick);
  connect(ExitMenuItem, &QAction::triggered, this, &TKestrowMainForm::ExitMenuItemClick);
  connect(RxTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) OpenMenuItemClick();
          });
}

void TKestrowMainForm::FormCreate() {
  QIcon programIcon = ImageIconIdle;
  programIcon.addFile(QStringLiteral(":/kestrow/kestrow-48.png"));
  QApplication::setWindowIcon(programIcon);
  ScanTimeUpDown->SetMax(kestrow::shell::kScanTimeHighest);
  ScanTimeUpDown->SetMin(kestrow::shell::kScanTimeLowest);
  logic_->FormCreate();
  CentreOnScreen(this);
}

void TKestrowMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window exists from the first showing on; installing twice keeps one filter.
  windowHandle()->installEventFilter(this);
  if (!logic_->ControlsFilled()) {
    FormShow();
    // The offer waits until the window is on the screen, above which it opens.
    QTimer::singleShot(0, this, [this] { logic_->FirstShown(); });
  }
}

void TKestrowMainForm::FormShow() { logic_->FormShow(); }
void TKestrowMainForm::OkButtonClick() { logic_->OkButtonClick(); }
void TKestrowMainForm::CancelButtonClick() { logic_->CancelButtonClick(); }
void TKestrowMainForm::ExtendAllCheckBoxClick() { logic_->ExtendAllCheckBoxClick(); }
void TKestrowMainForm::PicSizeButtonClick() { logic_->PicSizeButtonClick(); }
void TKestrowMainForm::CacheFolderButtonClick() { logic_->CacheFolderButtonClick(); }
void TKestrowMainForm::CopyFolderButtonClick() { logic_->CopyFolderButtonClick(); }
void TKestrowMainForm::StartButtonClick() { logic_->StartButtonClick(); }
void TKestrowMainForm::StopButtonClick() { logic_->StopButtonClick(); }
void TKestrowMainForm::TimerTimer() { logic_->TimerTimer(); }
void TKestrowMainForm::StartTimerTimer() { logic_->StartTimerTimer(); }
void TKestrowMainForm::AccessTimerTimer() { logic_->AccessTimerTimer(); }
void TKestrowMainForm::GoToTray() { logic_->GoToTray(); }
void TKestrowMainForm::OpenMenuItemClick() { logic_->OpenMenuItemClick(); }
void TKestrowMainForm::ExitMenuItemClick() { logic_->ExitMenuItemClick(); }
void TKestrowMainForm::ExitButtonClick() { logic_->ExitButtonClick(); }
void TKestrowMainForm::HandleEndSession() {
  // Closing quits the application, which is an end request of its own.
  if (ending_) return;
  // A box the program waits on, such as the notice at start, must not hold the end until the
  // user closes it; the code that waits then goes on, and shows no further box.
  stopping_ = true;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible())
      dialog->reject();
  }
  logic_->HandleEndSession(true);
}

void TKestrowMainForm::HandleQueryEndSession() { logic_->HandleQueryEndSession(); }

void TKestrowMainForm::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  // The title bar's close button and Alt+F4 put the program away; it keeps running.
  event->ignore();
  logic_->CloseBoxClick();
}

bool TKestrowMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
    on_screen_since_restore_ = true;
  return QWidget::eventFilter(watched, event);
}

void TKestrowMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized() || ending_) return;
  // Hiding in the middle of the window system's state change confuses some window managers, so
  // the move to the tray waits for the event loop. By then the window may have come back, so the
  // minimise is looked at again there.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isMinimized() && on_screen_since_restore_) GoToTray();
      },
      Qt::QueuedConnection);
}

QLineEdit* TKestrowMainForm::Edit(EditBox box) const {
  switch (box) {
    case EditBox::CacheFolder: return CacheFolderEdit;
    case EditBox::CopyFolder: return CopyFolderEdit;
    case EditBox::ExtendName: return ExtendNameEdit;
    case EditBox::MinSize: return MinSizeEdit;
    case EditBox::MaxSize: return MaxSizeEdit;
    case EditBox::ScanTime: return ScanTimeEdit;
    case EditBox::MinWidth: return PicSizeForm->WidthMinSizeEdit;
    case EditBox::MaxWidth: return PicSizeForm->WidthMaxSizeEdit;
    case EditBox::MinHeight: return PicSizeForm->HeightMinSizeEdit;
    case EditBox::MaxHeight: return PicSizeForm->HeightMaxSizeEdit;
  }
  return CacheFolderEdit;
}

QCheckBox* TKestrowMainForm::Check(CheckBox box) const {
  switch (box) {
    case CheckBox::ExtendAll: return ExtendAllCheckBox;
    case CheckBox::IconStart: return IconStartCheckBox;
    case CheckBox::OldCacheCopy: return OldCacheCopyCheckBox;
    case CheckBox::NewOverWrite: return NewOverWriteCheckBox;
    case CheckBox::PicSize: return PicSizeForm->PicSizeCheckBox;
  }
  return ExtendAllCheckBox;
}

std::string TKestrowMainForm::EditText(EditBox box) const { return ToUtf8(Edit(box)->text()); }

void TKestrowMainForm::SetEditText(EditBox box, const std::string& text) {
  Edit(box)->setText(FromUtf8(text));
}

bool TKestrowMainForm::IsChecked(CheckBox box) const { return Check(box)->isChecked(); }

void TKestrowMainForm::SetChecked(CheckBox box, bool checked) { Check(box)->setChecked(checked); }

void TKestrowMainForm::SetExtendNameEnabled(bool enabled) { ExtendNameEdit->setEnabled(enabled); }

void TKestrowMainForm::FocusEdit(EditBox box) { Edit(box)->setFocus(); }

void TKestrowMainForm::SetStartEnabled(bool startEnabled) {
  StartButton->setEnabled(startEnabled);
  StopButton->setEnabled(!startEnabled);
}

void TKestrowMainForm::ShowStatus(const std::string& statusLine, const std::string& trayHint) {
  status_panel_->setText(FromUtf8(statusLine));
  RxTrayIcon->setToolTip(FromUtf8(trayHint));
}

void TKestrowMainForm::SetCaption(const std::string& caption) {
  setWindowTitle(FromUtf8(caption));
  SetApplicationTitle(windowTitle());
}

void TKestrowMainForm::SetStatusBarHint(const std::string& hint) {
  SetHint(StatusBar, FromUtf8(hint));
}

void TKestrowMainForm::ShowTrayPicture(TrayPicture picture) {
  RxTrayIcon->setIcon(picture == TrayPicture::Copying ? ImageIconCopy : ImageIconIdle);
}

void TKestrowMainForm::SetTrayIconShown(bool shown) { RxTrayIcon->setVisible(shown); }

void TKestrowMainForm::SetOpenMenuItemEnabled(bool enabled) { OpenMenuItem->setEnabled(enabled); }

void TKestrowMainForm::HideApplication() {
  // Without a tray to come back from, a hidden window would be lost; it stays minimised instead
  // (MinimiseApplication has done that).
  if (services_.TrayAvailable()) hide();
}

void TKestrowMainForm::MinimiseApplication() {
  // With a tray the window is hidden without being minimised first: a window that this program
  // minimised keeps asking to start minimised, so the window manager would take it back minimised
  // when it is shown again, and that minimise would send it straight back to the tray.
  if (services_.TrayAvailable()) return;
  if (!isMinimized()) showMinimized();
}

void TKestrowMainForm::RestoreApplication() {
  if (!isMinimized() && !isHidden()) return;
  on_screen_since_restore_ = false;
  showNormal();
}

void TKestrowMainForm::BringToFront() {
  raise();
  activateWindow();
}

bool TKestrowMainForm::AskYesNo(const std::string& text, const std::string& caption) {
  QMessageBox question(QMessageBox::Question, FromUtf8(caption), FromUtf8(text),
                       QMessageBox::Yes | QMessageBox::No);
  question.setDefaultButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

void TKestrowMainForm::CloseMainWindow() {
  ending_ = true;
  close();
  // The window may be hidden in the tray, where closing it ends no event loop by itself.
  QCoreApplication::quit();
}

void TKestrowMainForm::ShowErrorBox(const std::string& message) {
  // Nobody is left to close a box once the program was told to stop.
  if (!stopping_) qt::ShowErrorBox(FromUtf8(message));
}

void TKestrowMainForm::ShowPicSizeDialog() { PicSizeForm->exec(); }

std::optional<std::string> TKestrowMainForm::BrowseForFolder(const std::string& prompt,
                                                             const std::string& startAt) {
  SHBrowseForFolderEx->Caption = FromUtf8(prompt);
  SHBrowseForFolderEx->SelectFolder = sfManual;
  // An empty box starts the user at home, where their folders are, rather than at the top.
  SHBrowseForFolderEx->SelectFolderName = startAt.empty() ? QDir::homePath() : FromUtf8(startAt);
  if (!SHBrowseForFolderEx->Execute()) return std::nullopt;
  return ToUtf8(SHBrowseForFolderEx->FolderName());
}

std::optional<std::size_t> TKestrowMainForm::ChooseFromList(const std::string& caption,
                                                            const std::string& prompt,
                                                            const std::vector<std::string>& rows) {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ChooseFromListDialog"));
  dialog.setWindowTitle(FromUtf8(caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(FromUtf8(prompt), &dialog));
  auto* list = new QListWidget(&dialog);
  for (const std::string& row : rows) list->addItem(FromUtf8(row));
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
  dialog.resize(std::min(list->sizeHintForColumn(0) + 48, 900), dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(list->currentRow());
}

}  // namespace kestrow::qt
