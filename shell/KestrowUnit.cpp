// The main window: settings in and out of the boxes, Start and Stop, the tray icon with its two
// pictures and its menu, the auto start, and every way the program ends.
#include "shell/KestrowUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWindow>
#include <filesystem>
#include <iterator>
#include <utility>

#include "engine/RunController.h"
#include "engine/RunPreparation.h"
#include "settings/NumberField.h"
#include "settings/SettingsStore.h"
#include "shell/ErrorBox.h"
#include "shell/PicSizeUnit.h"
#include "shell/SHBFFEX.h"
#include "shell/ShellLook.h"
#include "shell/SingleOrg.h"
#include "shell/TTimer.h"
#include "shell/UpDown.h"

namespace engine = kestrow::engine;
namespace settings = kestrow::settings;

namespace {

// The fixed client size; PlaceControls gives the status bar what lies below y 238, 261 - 238 = 23
// pixels.
constexpr int kClientWidth = 419;
constexpr int kClientHeight = 261;
// The scan interval's up-down steps by 5 between 5 and 300; FormCreate sets the limits.
constexpr int kScanTimeStep = 5;
constexpr int kScanTimeLowest = 5;
constexpr int kScanTimeHighest = 300;
// StartTimer fires 10 ms after LoadSettingsAtStart enables it, so the automatic start runs from
// the event loop, after the constructor has returned.
constexpr std::uint32_t kStartTimerMilliseconds = 10;
// The copy picture stays in the tray at least this long after EnableAccessTimer.
constexpr std::uint32_t kAccessTimerMilliseconds = 500;
// Timer's period; each tick goes to controller_->OnTick.
constexpr std::uint32_t kScanTimerMilliseconds = 1000;
constexpr int kStatusIndent = 4;

// The caption also becomes the title of every later error box and begins the status bar's hint.
QString Caption() { return QStringLiteral("Kestrow  Ver 1.4"); }

// The engine and the settings store hold UTF-8; every crossing to Qt goes through these two.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string ToUtf8(const QString& text) { return text.toStdString(); }

// The box's text goes through the code page 932 rules of ParseNumberFieldUtf8: full-width "１２"
// gives 12, while "abc" or a character code page 932 cannot hold gives fallback.
std::int32_t NumberIn(const QLineEdit* edit, std::int32_t fallback) {
  return settings::ParseNumberFieldUtf8(ToUtf8(edit->text()), fallback);
}

}  // namespace

TKestrowMainForm::TKestrowMainForm(KestrowServices services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      services_(std::move(services)) {
  // The steps run in this order because each uses what the last made: PlaceControls and
  // SetFocusOrder need the widgets, BuildTrayIcon needs ImageIconIdle, and ConnectHandlers needs
  // the tray icon and the timers.
  BuildControls();
  PlaceControls();
  SetFocusOrder();
  BuildTrayIcon();
  ConnectHandlers();
  // Needs Timer and settings_, both built before it; the window itself is passed among the pass
  // services.
  controller_ = std::make_unique<engine::RunController>(
      settings_, *Timer, services_.Clock,
      engine::PassServices{services_.Files, *this, services_.Separators});
  // Last, so that it claims the name only for a window that is complete.
  SingleOrg = new TSingleOrg(this, services_.InstanceName);
  // A second copy stops here: no tray icon, no dialog, no settings loaded. IsSecondCopy tells
  // whoever built the window.
  if (IsSecondCopy()) return;
  connect(SingleOrg, &TSingleOrg::activationRequested, this, [this] {
    RestoreApplication();
    BringToFront();
  });
  // Hidden until asked for, but there before anything can show the main window: an error box
  // during FormCreate runs its own event loop, in which a second copy or the tray may already ask
  // for the window, and showing it fills the dialog's boxes too.
  PicSizeForm = new TPicSizeForm(this);
  // The tray icon is shown before FormCreate, so a window sent to the tray during the load has a
  // way back.
  RxTrayIcon->show();
  FormCreate();
  // Once FormCreate has given the program its caption.
  if (!SingleOrg->UnguardedMessage().isEmpty()) ShowErrorBox(SingleOrg->UnguardedMessage());
}

// Guarded turns an error in the last pass into an error box, so nothing is thrown out of the
// destructor; controller_ exists even in a second copy, having been made before SingleOrg.
TKestrowMainForm::~TKestrowMainForm() {
  // The children, the status bar and the tray icon among them, go only after this body, so the
  // last pass can still show its summaries.
  Guarded([this] { controller_->FinalPass(); });
}

// Valid only once the constructor has made SingleOrg.
bool TKestrowMainForm::IsSecondCopy() const { return SingleOrg->IsSecondCopy(); }

QString TKestrowMainForm::StatusText() const { return status_panel_->text(); }

// Every widget is made a child of this window, so Qt deletes them together with it.
void TKestrowMainForm::BuildControls() {
  setObjectName(QStringLiteral("KestrowMainForm"));
  setFont(KestrowFont());
  setFixedSize(kClientWidth, kClientHeight);

  CacheFolderEdit =
      Hinted<QLineEdit>(QStringLiteral("Netscapeのキャッシュフォルダを設定します。"), this);
  CopyFolderEdit =
      Hinted<QLineEdit>(QStringLiteral("キャッシュをコピーするフォルダを設定します。"), this);
  ScanTimeEdit = Hinted<QLineEdit>(
      QStringLiteral("コピーするキャッシュをスキャンする間隔を設定します。"), this);
  // The up-down is tied to ScanTimeEdit; its step is set here, and its limits in FormCreate.
  ScanTimeUpDown = new TUpDown(ScanTimeEdit, this);
  ScanTimeUpDown->SetIncrement(kScanTimeStep);
  ExtendNameEdit = Hinted<QLineEdit>(
      QStringLiteral(
          "コピーするファイルの拡張子を設定します。（複数指定は、\",（カンマ）\"で区切ります）"),
      this);
  MinSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーするファイルの最小サイズを設定します。"), this);
  MaxSizeEdit =
      Hinted<QLineEdit>(QStringLiteral("コピーするファイルの最大サイズを設定します。"), this);
  const QString browseText = QStringLiteral("参照(&B)...");
  const QString browseHint = QStringLiteral("設定するフォルダを参照します。");
  CacheFolderButton = Hinted<QPushButton>(browseHint, browseText, this);
  CacheFolderLabel = new QLabel(QStringLiteral("キャッシュフォルダ"), this);
  CopyFolderButton = Hinted<QPushButton>(browseHint, browseText, this);
  CopyFolderLabel = new QLabel(QStringLiteral("コピー先フォルダ"), this);
  ScanTimeLabel = new QLabel(QStringLiteral("スキャン間隔"), this);
  ExtendNameLabel = new QLabel(QStringLiteral("コピーする拡張子"), this);
  SizeLabel = new QLabel(QStringLiteral("ファイルサイズ"), this);
  OkButton = Hinted<QPushButton>(QStringLiteral("設定している内容を登録します。"),
                                 QStringLiteral("登  録"), this);
  CancelButton = Hinted<QPushButton>(QStringLiteral("設定している内容をキャンセルします。"),
                                     QStringLiteral("キャンセル"), this);
  ExitButton = Hinted<QPushButton>(QStringLiteral("プログラムを終了します。"),
                                   QStringLiteral("終  了"), this);
  SHBrowseForFolderEx = new TSHBrowseForFolderEx(this);
  SHBrowseForFolderEx->Options = OptionBit(sboReturnOnlyFSDirs) |
                                 OptionBit(sboStatusTextAndShowPath) | OptionBit(sboStatusText);
  KaraLabel = new QLabel(QStringLiteral("～"), this);
  KBLabel = new QLabel(QStringLiteral("KB"), this);
  Timer = new TTimer(kScanTimerMilliseconds, this);
  IconStartCheckBox = Hinted<QCheckBox>(
      QStringLiteral("起動と同時に処理を開始し、タスクバーのトレイにアイコン化します。"),
      QStringLiteral("起動と同時に開始しアイコン化する"), this);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  // Stretch 1 lets the one panel fill the whole status bar.
  status_panel_ = new QLabel(StatusBar);
  status_panel_->setIndent(kStatusIndent);
  StatusBar->addWidget(status_panel_, 1);
  StartButton =
      Hinted<QPushButton>(QStringLiteral("設定内容を登録し、キャッシュのコピーを開始します。"),
                          QStringLiteral("開  始"), this);
  StartTimer = new TTimer(kStartTimerMilliseconds, this);
  SecLabel = new QLabel(QStringLiteral("秒"), this);
  OldCacheCopyCheckBox = Hinted<QCheckBox>(
      QStringLiteral("[開始]ボタンをクリックした以前のキャッシュもコピーします。"),
      QStringLiteral("過去のキャッシュもコピーする"), this);
  ExtendAllCheckBox = Hinted<QCheckBox>(
      QStringLiteral("コピーするファイルの拡張子指定は行わずに、全ての拡張子を対象とします。"),
      QStringLiteral("拡張子指定を行わない"), this);
  const QString overWriteHint = QStringLiteral(
      "コピー先に同じファイル名のファイルが存在しても、タイムスタンプが新しければコピーします。");
  NewOverWriteCheckBox =
      Hinted<QCheckBox>(overWriteHint, QStringLiteral("新しいファイルは上書きコピーする"), this);
  StopButton = Hinted<QPushButton>(QStringLiteral("キャッシュのコピーを停止します。"),
                                   QStringLiteral("停  止"), this);
  // Stop stays disabled until a Start has run its callback.
  StopButton->setEnabled(false);
  // The pictures live in this static library, whose resource registration no one would call.
  Q_INIT_RESOURCE(kestrow);
  ImageIconIdle = QIcon(QStringLiteral(":/kestrow/kestrow-idle-16.png"));
  ImageIconCopy = QIcon(QStringLiteral(":/kestrow/kestrow-copy-16.png"));
  PicSizeButton =
      Hinted<QPushButton>(QStringLiteral("画像ファイル(JPEGとGIF)の画像サイズ設定を行います。"),
                          QStringLiteral("画像サイズ"), this);
  AccessTimer = new TTimer(kAccessTimerMilliseconds, this);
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
  // The status bar takes the full width and the last 23 pixels of the height.
  Place(StatusBar, QStringLiteral("StatusBar"), 0, 238, kClientWidth, kClientHeight - 238);
}

void TKestrowMainForm::SetFocusOrder() {
  QWidget* const order[] = {
      CacheFolderEdit,      CacheFolderButton, CopyFolderEdit,    CopyFolderButton,
      ExtendNameEdit,       ExtendAllCheckBox, MinSizeEdit,       MaxSizeEdit,
      PicSizeButton,        ScanTimeEdit,      IconStartCheckBox, OldCacheCopyCheckBox,
      NewOverWriteCheckBox, StartButton,       StopButton,        OkButton,
      CancelButton,         ExitButton};
  // Links each widget to the next: 18 widgets give 17 links.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TKestrowMainForm::BuildTrayIcon() {
  // Starts with the idle picture; ShowCopyingPicture swaps in the copy picture and
  // AccessTimerTimer swaps it back.
  RxTrayIcon = new QSystemTrayIcon(ImageIconIdle, this);
  PopupMenu = new QMenu(this);
  OpenMenuItem = PopupMenu->addAction(QStringLiteral("元のｻｲｽﾞに戻す(&R)"));
  // Disabled while the window is on screen; GoToTray enables it and OpenMenuItemClick disables it
  // again.
  OpenMenuItem->setEnabled(false);
  N1 = PopupMenu->addSeparator();
  ExitMenuItem = PopupMenu->addAction(QStringLiteral("終了(&X)"));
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
            // Only a double click restores the window; other activations do nothing here.
            if (reason == QSystemTrayIcon::DoubleClick) OpenMenuItemClick();
          });
}

void TKestrowMainForm::FormCreate() {
  // The idle picture plus a 48-pixel one, so the system can choose a size for each place it shows
  // the icon.
  QIcon programIcon = ImageIconIdle;
  programIcon.addFile(QStringLiteral(":/kestrow/kestrow-48.png"));
  QApplication::setWindowIcon(programIcon);
  ScanTimeUpDown->SetMax(kScanTimeHighest);
  ScanTimeUpDown->SetMin(kScanTimeLowest);
  // The run starts from stopped, with its counters at zero.
  settings_.Running = false;
  settings_.CopiedCount = 0;
  settings_.CopiedBytes = 0;
  setWindowTitle(Caption());
  // From here on, error boxes carry this caption.
  SetApplicationTitle(windowTitle());
  status_panel_->setText(QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 開始していません。"));
  RxTrayIcon->setToolTip(QStringLiteral("Kestrow - 未処理開始"));
  SetHint(
      StatusBar,
      Caption() +
          QStringLiteral(
              "  ブラウザのキャッシュから、条件に合うファイルをコピー先フォルダへ保存します。"));
  // The load comes last, so an error box from it appears over a window with its caption and status
  // already set.
  LoadSettingsAtStart();
  CentreOnScreen(this);
}

void TKestrowMainForm::LoadSettingsAtStart() {
  // registry_ keeps the address of what OpenRegistry returns, for every later save.
  registry_ = &services_.OpenRegistry();
  // Guarded has already shown any error; loaded tells only whether the load ran to the end.
  const bool loaded = Guarded([this] { settings::LoadSettings(settings_, *registry_); });
  // The notice call is optional; when it is set, at most one notice is shown.
  if (services_.TakeRegistryNotice) {
    if (const std::optional<std::string> notice = services_.TakeRegistryNotice())
      ShowErrorBox(FromUtf8(*notice));
  }
  // A load that failed part-way must not start a run with half its settings.
  if (loaded && settings_.IconStart) StartTimer->SetEnabled(true);
}

void TKestrowMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window exists from the first showing on; installing twice keeps one filter.
  windowHandle()->installEventFilter(this);
  // The boxes are filled on the first showing only; later showings keep whatever the user has
  // typed.
  if (!controls_filled_) FormShow();
}

// Copies settings_ into every box, those of PicSizeForm included, so PicSizeForm must exist first;
// the last call matches ExtendNameEdit's enabled state to the restored check.
void TKestrowMainForm::FormShow() {
  controls_filled_ = true;
  CacheFolderEdit->setText(FromUtf8(settings_.CacheFolder));
  CopyFolderEdit->setText(FromUtf8(settings_.CopyFolder));
  ExtendNameEdit->setText(FromUtf8(settings_.ExtendName));
  ExtendAllCheckBox->setChecked(settings_.ExtendAll);
  MinSizeEdit->setText(QString::number(settings_.MinSize));
  MaxSizeEdit->setText(QString::number(settings_.MaxSize));
  ScanTimeEdit->setText(QString::number(settings_.ScanTime));
  IconStartCheckBox->setChecked(settings_.IconStart);
  OldCacheCopyCheckBox->setChecked(settings_.OldCacheCopy);
  NewOverWriteCheckBox->setChecked(settings_.NewOverWrite);
  PicSizeForm->PicSizeCheckBox->setChecked(settings_.PicSize);
  PicSizeForm->WidthMinSizeEdit->setText(QString::number(settings_.MinWidth));
  PicSizeForm->WidthMaxSizeEdit->setText(QString::number(settings_.MaxWidth));
  PicSizeForm->HeightMinSizeEdit->setText(QString::number(settings_.MinHeight));
  PicSizeForm->HeightMaxSizeEdit->setText(QString::number(settings_.MaxHeight));
  ExtendAllCheckBoxClick();
}

void TKestrowMainForm::OkButtonClick() {
  // Errors from the save end up in an error box; the window stays as it is.
  Guarded([this] { ApplySettings(); });
}

void TKestrowMainForm::ApplySettings() {
  // The folders are trimmed of control characters and blanks; the extension list is kept as typed.
  settings_.CacheFolder = engine::TrimControlAndBlank(ToUtf8(CacheFolderEdit->text()));
  settings_.CopyFolder = engine::TrimControlAndBlank(ToUtf8(CopyFolderEdit->text()));
  settings_.ExtendName = ToUtf8(ExtendNameEdit->text());
  settings_.ExtendAll = ExtendAllCheckBox->isChecked();
  settings_.MinSize = NumberIn(MinSizeEdit, engine::defaults::MinSize);
  settings_.MaxSize = NumberIn(MaxSizeEdit, engine::defaults::MaxSize);
  settings_.ScanTime = NumberIn(ScanTimeEdit, engine::defaults::ScanTime);
  settings_.IconStart = IconStartCheckBox->isChecked();
  settings_.OldCacheCopy = OldCacheCopyCheckBox->isChecked();
  settings_.NewOverWrite = NewOverWriteCheckBox->isChecked();
  settings_.PicSize = PicSizeForm->PicSizeCheckBox->isChecked();
  settings_.MinWidth = NumberIn(PicSizeForm->WidthMinSizeEdit, engine::defaults::MinWidth);
  settings_.MaxWidth = NumberIn(PicSizeForm->WidthMaxSizeEdit, engine::defaults::MaxWidth);
  settings_.MinHeight = NumberIn(PicSizeForm->HeightMinSizeEdit, engine::defaults::MinHeight);
  settings_.MaxHeight = NumberIn(PicSizeForm->HeightMaxSizeEdit, engine::defaults::MaxHeight);
  // A save that throws leaves settings_ holding the new values, and the restart below is skipped.
  settings::SaveSettings(settings_, *registry_);
  controller_->RestartIfRunning();
}

void TKestrowMainForm::CancelButtonClick() {
  // Refills every box from settings_, dropping the edits made since the last commit.
  Guarded([this] { FormShow(); });
}

void TKestrowMainForm::ExtendAllCheckBoxClick() {
  ExtendNameEdit->setEnabled(!ExtendAllCheckBox->isChecked());
}

void TKestrowMainForm::PicSizeButtonClick() {
  // Modal; its boxes reach settings_ only through ApplySettings, on OK or Start.
  Guarded([this] { PicSizeForm->exec(); });
}

void TKestrowMainForm::CacheFolderButtonClick() {
  // The chooser's caption is set before BrowseIntoEdit runs it.
  SHBrowseForFolderEx->Caption = QStringLiteral("Netscapeのｷｬｯｼｭﾌｫﾙﾀﾞを選択してください。");
  Guarded([this] { BrowseIntoEdit(CacheFolderEdit); });
}

void TKestrowMainForm::CopyFolderButtonClick() {
  SHBrowseForFolderEx->Caption = QStringLiteral("ｷｬｯｼｭをｺﾋﾟｰするﾌｫﾙﾀﾞを選択してください。");
  Guarded([this] { BrowseIntoEdit(CopyFolderEdit); });
}

void TKestrowMainForm::BrowseIntoEdit(QLineEdit* edit) {
  // The chooser may wander through folders; the program's own current folder must not move.
  const std::filesystem::path remembered = std::filesystem::current_path();
  SHBrowseForFolderEx->SelectFolder = sfManual;
  // The chooser is given the box's current text as the folder to start from.
  SHBrowseForFolderEx->SelectFolderName = edit->text();
  if (SHBrowseForFolderEx->Execute()) {
    edit->setText(SHBrowseForFolderEx->FolderName());
    edit->setFocus();
  }
  // Restored whether the chooser was confirmed or cancelled.
  std::filesystem::current_path(remembered);
}

void TKestrowMainForm::StartButtonClick() {
  Guarded([this] {
    // The buttons, the status and the commit of the boxes are in the callback handed to Start;
    // anything thrown from either ends in an error box.
    controller_->Start([this] {
      StartButton->setEnabled(false);
      StopButton->setEnabled(true);
      ShowStatus(QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 開始します。"),
                 QStringLiteral("Kestrow - 処理開始"));
      ApplySettings();
    });
  });
}

void TKestrowMainForm::StopButtonClick() {
  Guarded([this] {
    // The buttons are swapped back only when StopRun returns without throwing.
    controller_->StopRun();
    StartButton->setEnabled(true);
    StopButton->setEnabled(false);
    ShowStatus(QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 停止しています。"),
               QStringLiteral("Kestrow - 処理停止"));
  });
}

void TKestrowMainForm::TimerTimer() {
  Guarded([this] { controller_->OnTick(); });
}

void TKestrowMainForm::StartTimerTimer() {
  // Disabled first, so it fires only once per enable.
  StartTimer->SetEnabled(false);
  // A window that has not been shown yet still holds empty boxes; the Start below commits the
  // boxes, so they must hold the loaded settings first.
  if (!controls_filled_) Guarded([this] { FormShow(); });
  // With IconStart, the window goes to the tray before the run starts.
  GoToTray();
  // The start takes the same path as the button, error box included.
  StartButtonClick();
}

void TKestrowMainForm::AccessTimerTimer() {
  // Fires once, then waits for the next EnableAccessTimer.
  AccessTimer->SetEnabled(false);
  RxTrayIcon->setIcon(ImageIconIdle);
}

void TKestrowMainForm::GoToTray() {
  // Without a tray to come back from, a hidden window would be lost; it stays minimised instead.
  // With one, the window is hidden without being minimised first: a window that this program
  // minimised keeps asking to start minimised, so the window manager would take it back
  // minimised when it is shown again, and that minimise would send it straight back here.
  if (services_.TrayAvailable())
    hide();
  else
    MinimiseApplication();
  // The icon is shown in both cases, so the window can always be restored from it.
  RxTrayIcon->show();
  OpenMenuItem->setEnabled(true);
}

void TKestrowMainForm::OpenMenuItemClick() {
  // Disabled again while the window is on screen.
  OpenMenuItem->setEnabled(false);
  RestoreApplication();
  BringToFront();
}

void TKestrowMainForm::ExitMenuItemClick() {
  if (!AskToExit()) return;
  // The tray icon goes before the close, so it does not linger while the program ends.
  RxTrayIcon->hide();
  CloseMainWindow();
}

void TKestrowMainForm::ExitButtonClick() {
  if (AskToExit()) CloseMainWindow();
}

// Ends without the question AskToExit asks.
void TKestrowMainForm::HandleEndSession() { CloseMainWindow(); }

void TKestrowMainForm::closeEvent(QCloseEvent* event) {
  // Only CloseMainWindow sets ending_, so only its callers really close the window.
  if (ending_) {
    event->accept();
    return;
  }
  // The title bar's close button and Alt+F4 put the program away; it keeps running.
  event->ignore();
  GoToTray();
}

bool TKestrowMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
    on_screen_since_restore_ = true;
  // The event is passed on, not consumed.
  return QWidget::eventFilter(watched, event);
}

void TKestrowMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A minimise during the close leaves the window where it is.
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

bool TKestrowMainForm::AskToExit() {
  QMessageBox question(QMessageBox::Question, QStringLiteral("終了確認"),
                       QStringLiteral("Kestrowを終了しますか？"),
                       QMessageBox::Yes | QMessageBox::No);
  // Enter answers No, so the program keeps running unless Yes is chosen.
  question.setDefaultButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

void TKestrowMainForm::CloseMainWindow() {
  // Set before close, so that closeEvent accepts instead of going to the tray.
  ending_ = true;
  close();
  // The window may be hidden in the tray, where closing it ends no event loop by itself.
  QCoreApplication::quit();
}

void TKestrowMainForm::MinimiseApplication() {
  // Does nothing when the window is already minimised.
  if (!isMinimized()) showMinimized();
}

void TKestrowMainForm::RestoreApplication() {
  // Acts only on a window that is minimised or hidden; the flag is cleared before the show, so the
  // next exposure sets it.
  if (!isMinimized() && !isHidden()) return;
  on_screen_since_restore_ = false;
  showNormal();
}

void TKestrowMainForm::BringToFront() {
  raise();
  activateWindow();
}

// The status line and the tray's tooltip always change together.
void TKestrowMainForm::ShowStatus(const QString& statusLine, const QString& trayHint) {
  status_panel_->setText(statusLine);
  RxTrayIcon->setToolTip(trayHint);
}

void TKestrowMainForm::ShowCopyingPicture() { RxTrayIcon->setIcon(ImageIconCopy); }

// Each call starts the 500 ms count again, after which AccessTimerTimer puts the idle picture
// back.
void TKestrowMainForm::EnableAccessTimer() { AccessTimer->SetEnabled(true); }

void TKestrowMainForm::ShowSummaries(const std::string& statusLine, const std::string& trayHint) {
  // The texts arrive in UTF-8 and are converted for Qt.
  ShowStatus(FromUtf8(statusLine), FromUtf8(trayHint));
}
