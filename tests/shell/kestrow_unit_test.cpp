// The main window on Qt's offscreen platform: start-up, the boxes in and out of the settings,
// Start and Stop with their texts, the auto start, the tray pictures, the tray presence, the exit
// question and the ways the program ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HiveFile.h"
#include "shell/qt/EndSession.h"
#include "shell/qt/ErrorBox.h"
#include "shell/qt/KestrowUnit.h"
#include "shell/qt/PicSizeUnit.h"
#include "shell/qt/SingleOrg.h"
#include "shell/qt/SHBFFEX.h"
#include "shell/qt/TTimer.h"
#include "shell/qt/UpDown.h"
#include "tests/shell/modal_boxes.h"
#include "tests/shell/offscreen_app.h"
#include "tests/shell/window_checks.h"
#include "tests/support/Fakes.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::qt {
namespace {

using kestrow::test::FakeClock;
using kestrow::test::FindSystemValue;
using kestrow::test::LoopDeadline;
using kestrow::test::MemoryRegistry;
using kestrow::test::NextBox;
using kestrow::test::NextModal;
using kestrow::test::ProcessEventsUntil;
using kestrow::test::SystemHive;
using kestrow::test::TempDir;
using kestrow::test::TextValue;
using kestrow::test::WrappedFileSystem;

// Status-bar texts as the tests meet them: kNotStarted after start-up, kStarting when a start
// fails before its first pass, kStopped after Stop, and kEmptySummary after a pass over two empty
// folders, with every count and size at zero.
const QString kNotStarted = QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 開始していません。");
const QString kStarting = QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 開始します。");
const QString kStopped = QStringLiteral("ｷｬｯｼｭｺﾋﾟｰ処理を 停止しています。");
const QString kEmptySummary =
    QStringLiteral("ｷｬｯｼｭﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ済ﾌｧｲﾙ:0(0Bytes)");

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A file the default filters copy: a wanted extension, at least 1 KB, written after the run began.
void WriteWantedFile(const std::string& path) {
  // 2048 bytes lies between the default bounds of 1 and 1000 KB; two such files make the 4.0KB
  // shown in the tray tip after a second run.
  kestrow::test::WriteFile(path, std::string(2048, 'k'));
}

// Each test gets its own temporary cache, copy and runtime folders, an in-memory registry, a fake
// clock and, by default, no system tray. Tests change these fields before Open, because the window
// reads them through Services when it is built.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders exist before any window opens, so a start in any test finds them.
    kestrow::test::MakeFolder(cache);
    kestrow::test::MakeFolder(copy);
  }

  // A fresh set of services on each call. The lambdas capture the fixture, so the fixture must
  // outlive every window built from them.
  KestrowServices Services() {
    return KestrowServices{
        .Core =
            {
                .OpenRegistry = [this]() -> platform::Registry& {
                  // Counting the opens lets tests tell whether a window read the settings at all,
                  // as a second copy must not.
                  ++registryOpens;
                  // The registry pointer is read at each open, so a registry swapped in before
                  // Open is the one the window sees.
                  return *registry;
                },
                .TakeRegistryNotice = {},
                .Files = files != nullptr ? *files : *realFiles,
                .Clock = clock,
                .Separators = {},
                .Folders = {},
            },
        // Test programs run side by side; each claims a name of its own.
        .InstanceName = QStringLiteral("KestrowTest-%1").arg(QCoreApplication::applicationPid()),
        .TrayAvailable = [this] { return trayAvailable; },
    };
  }

  TKestrowMainForm& Open() {
    // One window at a time: the guard would turn a second one away.
    form.reset();
    // The old window is destroyed, with whatever it does on the way out, before the new one is
    // built. The returned reference is good only until the next Open.
    form = std::make_unique<TKestrowMainForm>(Services());
    return *form;
  }

  TKestrowMainForm& OpenShown() {
    Open().show();
    return *form;
  }

  // Shown, and put on screen by the window system, as a window the user can minimise is.
  TKestrowMainForm& OpenShownOnScreen() {
    OpenShown();
    // EXPECT rather than ASSERT, because this helper has to return the window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }

  // The folders of this test typed into the boxes.
  void TypeFolders() {
    form->CacheFolderEdit->setText(Q(cache));
    form->CopyFolderEdit->setText(Q(copy));
  }

  bool TrayShows(const QIcon& picture) const {
    // Comparing cache keys tells which QIcon object the tray was given, not whether two pictures
    // merely look alike.
    return form->RxTrayIcon->icon().cacheKey() == picture.cacheKey();
  }

  std::optional<platform::HiveValue> Stored(const std::string& name) const {
    // Empty when no such value is stored under the system hive.
    return FindSystemValue(registry->Contents(), name);
  }

  // The single-copy lock goes into a runtime folder of the test's own, whatever the user running
  // the tests has or lacks.
  TempDir runtime;
  // Declared after runtime, so the folder exists before the variable points at it; members are
  // destroyed in reverse, so the variable is put back before the folder goes.
  const kestrow::test::ScopedEnv runtimeVariable{"XDG_RUNTIME_DIR", runtime.Path()};
  TempDir temp;
  // temp is declared above, so it is built first and these paths can lean on it.
  std::string cache = temp / "cache";
  std::string copy = temp / "copy";
  // Held by pointer so that a test can replace the whole registry, with stored values, before it
  // opens a window.
  std::unique_ptr<MemoryRegistry> registry = std::make_unique<MemoryRegistry>();
  int registryOpens = 0;
  std::unique_ptr<platform::FileSystem> realFiles = platform::MakeSystemFileSystem();
  const platform::FileSystem* files = nullptr;  // another file system for this test, if any
  FakeClock clock;
  bool trayAvailable = false;
  // Declared last and so destroyed first, while the registry, file systems, clock and folders it
  // uses still exist.
  std::unique_ptr<TKestrowMainForm> form;
};

// ---- start-up
// ------------------------------------------------------------------------------------

TEST_F(MainFormTest, StartUpSetsTheCreationTexts) {
  TKestrowMainForm& f = OpenShown();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Kestrow  Ver 1.4"));
  // Opening the window also sets the application title that error boxes take as their caption.
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Kestrow  Ver 1.4"));
  EXPECT_EQ(f.StatusText(), kNotStarted);
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - 未処理開始"));
  EXPECT_FALSE(f.StatusBar->toolTip().isEmpty()) << "the status bar carries an about text";
  // The tray icon is visible even though this fixture reports no tray.
  EXPECT_TRUE(f.RxTrayIcon->isVisible());
  EXPECT_TRUE(TrayShows(f.ImageIconIdle));
  // Both pictures must give a 16x16 pixmap, and the two must differ, so idle and copying can be
  // told apart in the tray.
  for (const QIcon* picture : {&f.ImageIconIdle, &f.ImageIconCopy})
    EXPECT_EQ(picture->pixmap(16, 16).size(), QSize(16, 16)) << "the tray pictures are loaded";
  EXPECT_NE(f.ImageIconIdle.pixmap(16, 16).toImage(), f.ImageIconCopy.pixmap(16, 16).toImage());
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_FALSE(f.OpenMenuItem->isEnabled());
  EXPECT_TRUE(f.StartButton->isEnabled());
  EXPECT_FALSE(f.StopButton->isEnabled());
  // None of the three timers runs until a start or an auto start.
  EXPECT_FALSE(f.Timer->Enabled());
  EXPECT_FALSE(f.StartTimer->Enabled());
  EXPECT_FALSE(f.AccessTimer->Enabled());
  // Intervals are in milliseconds, as the 60000 of the scan timer for a 60-second scan shows
  // further down.
  EXPECT_EQ(f.StartTimer->Interval(), 10u);
  EXPECT_EQ(f.AccessTimer->Interval(), 500u);
  ASSERT_NE(f.PicSizeForm, nullptr);
  EXPECT_FALSE(f.PicSizeForm->isVisible());
  EXPECT_FALSE(f.State().Running);
}

TEST_F(MainFormTest, FirstRunShowsTheDefaults) {
  // With an empty registry the window shows the built-in defaults.
  TKestrowMainForm& f = OpenShown();
  struct Box {
    const QLineEdit* edit;
    QString text;
  };
  for (const Box& box :
       {Box{f.CacheFolderEdit, QString()}, Box{f.CopyFolderEdit, QString()},
        Box{f.ExtendNameEdit, QStringLiteral("htm,jpg,gif")},
        Box{f.MinSizeEdit, QStringLiteral("1")}, Box{f.MaxSizeEdit, QStringLiteral("1000")},
        Box{f.ScanTimeEdit, QStringLiteral("60")},
        Box{f.PicSizeForm->WidthMinSizeEdit, QStringLiteral("1")},
        Box{f.PicSizeForm->WidthMaxSizeEdit, QStringLiteral("2000")},
        Box{f.PicSizeForm->HeightMinSizeEdit, QStringLiteral("1")},
        Box{f.PicSizeForm->HeightMaxSizeEdit, QStringLiteral("2000")}})
    EXPECT_EQ(box.edit->text(), box.text) << box.edit->objectName().toStdString();
  for (const QCheckBox* check : {f.ExtendAllCheckBox, f.IconStartCheckBox, f.OldCacheCopyCheckBox,
                                 f.NewOverWriteCheckBox, f.PicSizeForm->PicSizeCheckBox})
    EXPECT_FALSE(check->isChecked()) << check->objectName().toStdString();
  EXPECT_TRUE(f.ExtendNameEdit->isEnabled());
  // The first run writes the defaults back, stored as text.
  EXPECT_EQ(Stored("MaxWidth"), TextValue("MaxWidth", "2000"))
      << "the first run saves the defaults";
}

TEST_F(MainFormTest, ABadValueTypeShowsTheErrorAndCancelsTheAutoStart) {
  // MinWidth is stored with the DWORD type where the loader wants text, so the load fails on it.
  registry = std::make_unique<MemoryRegistry>(SystemHive({
      TextValue("Version", "1.4"),
      TextValue("IconStart", "1"),
      platform::HiveValue{"MinWidth", platform::RegDword, std::string("\x10\0\0\0", 4)},
  }));
  // Set up before Open, because the load error comes up inside the window's constructor.
  const NextBox box(QMessageBox::Ok);
  TKestrowMainForm& f = Open();
  ASSERT_TRUE(box.Box().has_value()) << "the load error must be shown";
  // The caption already carries the program's title, which is set before the settings are read.
  EXPECT_EQ(box.Box()->title, QStringLiteral("Kestrow  Ver 1.4"));
  EXPECT_EQ(box.Box()->text, QStringLiteral("'MinWidth' のﾃﾞｰﾀ型が不正です."));
  EXPECT_EQ(box.Box()->icon, QMessageBox::Critical);
  EXPECT_EQ(box.Box()->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_FALSE(f.StartTimer->Enabled()) << "no auto start after a failed load";
  f.show();
  // IconStart, read before the failure, still reaches its box; only the auto start is dropped.
  EXPECT_TRUE(f.IconStartCheckBox->isChecked());
  for (const QLineEdit* edit : {f.PicSizeForm->WidthMinSizeEdit, f.PicSizeForm->WidthMaxSizeEdit,
                                f.PicSizeForm->HeightMinSizeEdit, f.PicSizeForm->HeightMaxSizeEdit})
    EXPECT_EQ(edit->text(), QStringLiteral("0")) << edit->objectName().toStdString();
}

TEST_F(MainFormTest, ComingForwardDuringTheStartUpErrorBoxShowsTheWindow) {
  registry = std::make_unique<MemoryRegistry>(SystemHive({
      TextValue("Version", "1.4"),
      platform::HiveValue{"MinWidth", platform::RegDword, std::string("\x10\0\0\0", 4)},
  }));
  // While the load error is up, a second copy's request is played by emitting activationRequested
  // on the main window. The window is found among the top-level widgets because the constructor
  // has not returned and `f` is not yet bound.
  const NextModal answer([](QWidget* box) {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* main = qobject_cast<TKestrowMainForm*>(window))
        emit main->SingleOrg->activationRequested();
    box->close();
  });
  TKestrowMainForm& f = Open();
  ASSERT_TRUE(answer.Seen()) << "the load error must be shown";
  // The test itself never calls show; the request alone makes the window visible.
  EXPECT_TRUE(f.isVisible()) << "a second copy's request brings the window forward";
  EXPECT_EQ(f.PicSizeForm->WidthMinSizeEdit->text(), QStringLiteral("0"));
}

TEST_F(MainFormTest, ACopyThatRunsUnguardedSaysSo) {
  // A runtime folder that does not exist, so the lock file cannot be made. This variable hides the
  // fixture's one and gives back its value when the test ends.
  const std::string runtime = temp / "no such folder";
  const kestrow::test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime);
  const NextBox box(QMessageBox::Ok);
  TKestrowMainForm& f = Open();
  EXPECT_FALSE(f.IsSecondCopy());
  ASSERT_TRUE(box.Box().has_value()) << "no box";
  // The text names the lock file as <runtime folder>/<instance name>.lock, with the full stop
  // added after the final character.
  EXPECT_EQ(box.Box()->text, QStringLiteral("二重起動を防ぐﾛｯｸﾌｧｲﾙ %1/%2.lock を使えません。"
                                            "二重起動を防がずに起動します.")
                                 .arg(Q(runtime), Services().InstanceName));
  EXPECT_EQ(box.Box()->icon, QMessageBox::Critical);
  EXPECT_EQ(box.Box()->title, QStringLiteral("Kestrow  Ver 1.4"));
  // The window goes on and reads its settings once.
  EXPECT_EQ(registryOpens, 1) << "the program goes on and loads its settings";
}

TEST_F(MainFormTest, ARegistryNoticeIsShownAfterLoading) {
  KestrowServices services = Services();
  // The notice is taken after loading and shown in an error box of its own.
  services.Core.TakeRegistryNotice = [] {
    return std::optional<std::string>("設定ファイルを別名で保存しました");
  };
  const NextBox box(QMessageBox::Ok);
  // Built by hand rather than through Open, because the services here differ from the fixture's.
  form.reset();
  form = std::make_unique<TKestrowMainForm>(services);
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->text, QStringLiteral("設定ファイルを別名で保存しました."));
  EXPECT_EQ(box.Box()->title, QStringLiteral("Kestrow  Ver 1.4"));
}

// The user who closes each modal window that is still up after `rounds` rounds of its event loop;
// counts the windows seen and the ones it had to close.
class PatientUser {
 public:
  // The state is shared with the timer lambdas, so it outlives this object for as long as a lambda
  // is queued.
  explicit PatientUser(int rounds) : state_(std::make_shared<State>()) {
    state_->rounds = rounds;
    Look(state_);
  }
  // A lambda that runs after this point sees the flag and ends without queuing another.
  ~PatientUser() { state_->cancelled = true; }
  PatientUser(const PatientUser&) = delete;
  PatientUser& operator=(const PatientUser&) = delete;

  int Seen() const { return state_->seen; }
  int Closed() const { return state_->closed; }

 private:
  struct State {
    int rounds = 0;
    QWidget* current = nullptr;
    int waited = 0;
    int seen = 0;
    int closed = 0;
    bool cancelled = false;
  };

  // Each call queues one zero-time timer, which queues the next when it runs, so a check runs on
  // every round of whichever event loop is turning, a modal one included. A new modal window
  // resets the wait and is counted once; with rounds set to 200, the same window is closed once it
  // has been seen on 200 further rounds.
  static void Look(std::shared_ptr<State> state) {
    QTimer::singleShot(0, [state] {
      if (state->cancelled) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != state->current) {
        state->current = modal;
        state->waited = 0;
        // A change to no modal window resets the wait without being counted.
        if (modal != nullptr) ++state->seen;
      } else if (modal != nullptr && ++state->waited >= state->rounds) {
        modal->close();
        ++state->closed;
      }
      Look(state);
    });
  }

  std::shared_ptr<State> state_;
};

// SIGTERM while a box of the start is up (the notice of a settings file set aside, or a load error
// before it) ends the program at once: the box goes without the user, no box follows it, and the
// window is ending before the event loop ever runs.
TEST_F(MainFormTest, AStopWhileABoxOfTheStartIsUpEndsAtOnce) {
  struct Case {
    const char* name;
    bool loadFails;
  };
  for (const Case& c : {Case{"the notice", false}, Case{"a load error, then the notice", true}}) {
    form.reset();
    // A fresh registry for each case, holding a cache folder so that the loader has a value to
    // fetch.
    registry = std::make_unique<MemoryRegistry>(SystemHive({TextValue("CacheFolder", "/c")}));
    // Fetching CacheFolder fails, so a load error box comes up before the notice would.
    if (c.loadFails) registry->failFetchOf = "CacheFolder";
    TEndSessionWatch watch;
    KestrowServices services = Services();
    services.Core.TakeRegistryNotice = [] {
      return std::optional<std::string>("設定ﾌｧｲﾙを読み込めないため既定の設定で起動します");
    };
    // The watch is handed to the window, so a signal raised during the start reaches it.
    services.EndSession = &watch;
    // The first modal box to come up raises SIGTERM and does nothing else, leaving it to the
    // window to take the box down.
    const NextModal stop([](QWidget*) { std::raise(SIGTERM); });
    // Closes any box still up after 200 rounds; a Closed count of 0 shows the signal, not this
    // user, took the box away.
    const PatientUser user(200);
    form = std::make_unique<TKestrowMainForm>(services);
    EXPECT_TRUE(stop.Seen()) << c.name;
    EXPECT_EQ(user.Closed(), 0) << c.name << ": a box waited for the user";
    // One box seen: in the second case the notice that would follow the load error never comes.
    EXPECT_EQ(user.Seen(), 1) << c.name << ": a box came after the stop";
    EXPECT_TRUE(form->IsEnding()) << c.name;
    EXPECT_FALSE(form->isVisible()) << c.name;
    // The window goes before the watch it points at leaves scope.
    form.reset();
  }
}

TEST_F(MainFormTest, ASecondCopyEndsBeforeShowingOrReadingAnythingAndBringsTheFirstBack) {
  trayAvailable = true;
  TKestrowMainForm& first = OpenShown();
  // The first copy is hidden in the tray, so bringing it back can be seen.
  first.GoToTray();
  ASSERT_FALSE(first.isVisible());
  const int opensBefore = registryOpens;

  // Same instance name as the first, so the single-copy guard takes this window for a second copy.
  TKestrowMainForm second(Services());
  EXPECT_TRUE(second.IsSecondCopy());
  // A second copy reads no settings, makes no tray icon and no picture-size dialog, and is never
  // shown.
  EXPECT_EQ(registryOpens, opensBefore) << "a second copy must not read the settings";
  EXPECT_FALSE(second.RxTrayIcon->isVisible());
  EXPECT_EQ(second.PicSizeForm, nullptr);
  EXPECT_FALSE(second.isVisible());

  // The request reaches the first copy through the event loop, so events are run until it is
  // visible.
  EXPECT_TRUE(ProcessEventsUntil([&] { return first.isVisible(); })) << "the first copy comes back";
  EXPECT_FALSE(first.isMinimized());
  // A restore asked by a second copy leaves the tray menu's restore entry enabled.
  EXPECT_TRUE(first.OpenMenuItem->isEnabled()) << "the restore entry is left as it was";
}

// ---- controls
// ------------------------------------------------------------------------------------

TEST_F(MainFormTest, WindowIsFixedWithoutAMaximiseButton) {
  TKestrowMainForm& f = Open();
  EXPECT_EQ(f.size(), QSize(419, 261));
  // Minimum equal to maximum keeps the window at 419 by 261.
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(f.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(f.StatusBar->isSizeGripEnabled());
}

TEST_F(MainFormTest, TextIsInPointsInAFaceWithJapaneseCharacters) {
  kestrow::test::ExpectTextInPointsFromOneFace(Open());
}

TEST_F(MainFormTest, ControlsShowTheirTextsAndHints) {
  TKestrowMainForm& f = Open();
  struct Control {
    const QWidget* control;
    QString text;  // empty for edit boxes
    QString hint;
  };
  // Only buttons have a text here; edit boxes give an empty one, matching the empty texts in the
  // table.
  const auto textOf = [](const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    return QString();
  };
  const Control controls[] = {
      {f.CacheFolderEdit, {}, QStringLiteral("Netscapeのキャッシュフォルダを設定します。")},
      {f.CopyFolderEdit, {}, QStringLiteral("キャッシュをコピーするフォルダを設定します。")},
      {f.ScanTimeEdit, {}, QStringLiteral("コピーするキャッシュをスキャンする間隔を設定します。")},
      {f.ExtendNameEdit,
       {},
       QStringLiteral(
           "コピーするファイルの拡張子を設定します。（複数指定は、\",（カンマ）\"で区切ります）")},
      {f.MinSizeEdit, {}, QStringLiteral("コピーするファイルの最小サイズを設定します。")},
      {f.MaxSizeEdit, {}, QStringLiteral("コピーするファイルの最大サイズを設定します。")},
      {f.CacheFolderButton, QStringLiteral("参照(&B)..."),
       QStringLiteral("設定するフォルダを参照します。")},
      {f.CopyFolderButton, QStringLiteral("参照(&B)..."),
       QStringLiteral("設定するフォルダを参照します。")},
      {f.OkButton, QStringLiteral("登  録"), QStringLiteral("設定している内容を登録します。")},
      {f.CancelButton, QStringLiteral("キャンセル"),
       QStringLiteral("設定している内容をキャンセルします。")},
      {f.ExitButton, QStringLiteral("終  了"), QStringLiteral("プログラムを終了します。")},
      {f.IconStartCheckBox, QStringLiteral("起動と同時に開始しアイコン化する"),
       QStringLiteral("起動と同時に処理を開始し、タスクバーのトレイにアイコン化します。")},
      {f.StartButton, QStringLiteral("開  始"),
       QStringLiteral("設定内容を登録し、キャッシュのコピーを開始します。")},
      {f.OldCacheCopyCheckBox, QStringLiteral("過去のキャッシュもコピーする"),
       QStringLiteral("[開始]ボタンをクリックした以前のキャッシュもコピーします。")},
      {f.ExtendAllCheckBox, QStringLiteral("拡張子指定を行わない"),
       QStringLiteral("コピーするファイルの拡張子指定は行わずに、全ての拡張子を対象とします。")},
      {f.NewOverWriteCheckBox, QStringLiteral("新しいファイルは上書きコピーする"),
       // clang-format off
       QStringLiteral("コピー先に同じファイル名のファイルが存在しても、タイムスタンプが新しければコピーします。")},
      // clang-format on
      {f.StopButton, QStringLiteral("停  止"), QStringLiteral("キャッシュのコピーを停止します。")},
      {f.PicSizeButton, QStringLiteral("画像サイズ"),
       QStringLiteral("画像ファイル(JPEGとGIF)の画像サイズ設定を行います。")},
  };
  for (const Control& c : controls) {
    const std::string name = c.control->objectName().toStdString();
    EXPECT_EQ(textOf(c.control), c.text) << name;
    EXPECT_EQ(c.control->toolTip(), c.hint) << name;
    // Every hint stays up for 10000 milliseconds, the status bar's included.
    EXPECT_EQ(c.control->toolTipDuration(), 10000) << name;
  }
  EXPECT_EQ(f.StatusBar->toolTipDuration(), 10000);

  struct Label {
    const QLabel* label;
    QString text;
  };
  for (const Label& l :
       {Label{f.CacheFolderLabel, QStringLiteral("キャッシュフォルダ")},
        Label{f.CopyFolderLabel, QStringLiteral("コピー先フォルダ")},
        Label{f.ScanTimeLabel, QStringLiteral("スキャン間隔")},
        Label{f.ExtendNameLabel, QStringLiteral("コピーする拡張子")},
        Label{f.SizeLabel, QStringLiteral("ファイルサイズ")},
        Label{f.KaraLabel, QStringLiteral("～")}, Label{f.KBLabel, QStringLiteral("KB")},
        Label{f.SecLabel, QStringLiteral("秒")}}) {
    EXPECT_EQ(l.label->text(), l.text) << l.label->objectName().toStdString();
    // Labels carry no hint of their own.
    EXPECT_TRUE(l.label->toolTip().isEmpty()) << l.label->objectName().toStdString();
  }

  EXPECT_EQ(f.OpenMenuItem->text(), QStringLiteral("元のｻｲｽﾞに戻す(&R)"));
  EXPECT_TRUE(f.N1->isSeparator());
  EXPECT_EQ(f.ExitMenuItem->text(), QStringLiteral("終了(&X)"));
  // The tray menu holds restore, a separator and exit, in that order, and is the tray icon's
  // context menu.
  EXPECT_EQ(f.PopupMenu->actions(), (QList<QAction*>{f.OpenMenuItem, f.N1, f.ExitMenuItem}));
  EXPECT_EQ(f.RxTrayIcon->contextMenu(), f.PopupMenu);
  EXPECT_EQ(f.SHBrowseForFolderEx->Options, OptionBit(sboReturnOnlyFSDirs) |
                                                OptionBit(sboStatusTextAndShowPath) |
                                                OptionBit(sboStatusText));
}

TEST_F(MainFormTest, RowsRunTopToBottomAndLeftToRight) {
  TKestrowMainForm& f = Open();
  kestrow::test::ExpectRows({
      {f.CacheFolderLabel, f.CacheFolderEdit, f.CacheFolderButton},
      {f.CopyFolderLabel, f.CopyFolderEdit, f.CopyFolderButton},
      {f.ExtendNameLabel, f.ExtendNameEdit, f.ExtendAllCheckBox},
      {f.SizeLabel, f.MinSizeEdit, f.KaraLabel, f.MaxSizeEdit, f.KBLabel, f.PicSizeButton},
      {f.ScanTimeLabel, f.ScanTimeEdit, f.ScanTimeUpDown, f.SecLabel, f.IconStartCheckBox},
      {f.OldCacheCopyCheckBox, f.NewOverWriteCheckBox},
      {f.StartButton, f.StopButton, f.OkButton, f.CancelButton, f.ExitButton},
      {f.StatusBar},
  });
  // A QRect's bottom is its top plus its height less one, so a bar flush with the bottom edge ends
  // at the window's height less one.
  EXPECT_EQ(f.StatusBar->geometry().bottom(), f.height() - 1)
      << "the status bar runs along the bottom edge";
  EXPECT_EQ(f.StatusBar->width(), f.width());
  EXPECT_EQ(f.CacheFolderEdit->x(), f.ExtendNameEdit->x()) << "edit boxes start in one column";
  EXPECT_EQ(f.CacheFolderEdit->x(), f.ScanTimeEdit->x()) << "edit boxes start in one column";
}

TEST_F(MainFormTest, FocusFollowsTheSettingsThenTheButtons) {
  TKestrowMainForm& f = Open();
  const std::vector<const QWidget*> expected = {
      f.CacheFolderEdit,      f.CacheFolderButton, f.CopyFolderEdit,    f.CopyFolderButton,
      f.ExtendNameEdit,       f.ExtendAllCheckBox, f.MinSizeEdit,       f.MaxSizeEdit,
      f.PicSizeButton,        f.ScanTimeEdit,      f.IconStartCheckBox, f.OldCacheCopyCheckBox,
      f.NewOverWriteCheckBox, f.StartButton,       f.StopButton,        f.OkButton,
      f.CancelButton,         f.ExitButton};
  // The chain starts at the cache folder box; labels, the arrows and the status bar are not in it.
  EXPECT_EQ(kestrow::test::FocusChain(f.CacheFolderEdit), expected);
}

TEST_F(MainFormTest, NoTextIsCutOff) {
  TKestrowMainForm& f = OpenShown();
  kestrow::test::ExpectEveryTextFits(f);
  for (const QString& status : {kNotStarted, kStarting, kStopped, kEmptySummary}) {
    // Each status text is put straight into the status bar's label, to check it fits without
    // running the code that would show it.
    f.StatusBar->findChild<QLabel*>()->setText(status);
    EXPECT_TRUE(kestrow::test::TextFits(f.StatusBar->findChild<QLabel*>())) << status.toStdString();
  }
}

TEST_F(MainFormTest, ScanTimeArrowsAndKeysStepByFiveWithinTheRange) {
  struct Case {
    const char* typed;
    bool up;
    const char* shown;
  };
  // Steps are 5 within 5 to 300: 298 up is held at 300 and 7 down at 5. Full-width digits read as
  // numbers, so 100 steps to 105. Text outside the range or not a number steps from the last
  // value, here the lower bound: 5 up is 10, 5 down stays 5.
  const Case cases[] = {
      {"60", true, "65"},
      {"60", false, "55"},
      {"300", true, "300"},
      {"298", true, "300"},
      {"5", false, "5"},
      {"7", false, "5"},
      {"１００", true, "105"},
      // Outside the range the arrows go on from where they were last: at first the lower bound.
      {"1", true, "10"},
      {"abc", true, "10"},
      {"1000", false, "5"},
  };
  enum class Way { Arrow, Key };
  for (const Way way : {Way::Arrow, Way::Key}) {
    for (const Case& c : cases) {
      // A new window for each case, so the last value the arrows hold starts afresh.
      TKestrowMainForm& f = OpenShown();
      f.ScanTimeEdit->setText(QString::fromUtf8(c.typed));
      if (way == Way::Arrow) {
        const QList<QToolButton*> arrows = f.ScanTimeUpDown->findChildren<QToolButton*>();
        ASSERT_EQ(arrows.size(), 2);
        // The first of the two buttons steps up, the second down.
        arrows[c.up ? 0 : 1]->click();
      } else {
        QTest::keyClick(f.ScanTimeEdit, c.up ? Qt::Key_Up : Qt::Key_Down);
      }
      EXPECT_EQ(f.ScanTimeEdit->text(), QString::fromUtf8(c.shown))
          << c.typed << (c.up ? " up" : " down") << (way == Way::Arrow ? " by arrow" : " by key");
    }
  }
}

TEST_F(MainFormTest, ScanTimeStepsCarryOnFromTheLastStep) {
  TKestrowMainForm& f = OpenShown();
  // 295 steps up to 300; the text that is no number then steps down from that 300 to 295.
  f.ScanTimeEdit->setText(QStringLiteral("295"));
  f.ScanTimeUpDown->StepUp();
  f.ScanTimeEdit->setText(QStringLiteral("no number"));
  f.ScanTimeUpDown->StepDown();
  EXPECT_EQ(f.ScanTimeEdit->text(), QStringLiteral("295"));
}

// ---- apply, cancel, the extension switch, the dialog, the browse buttons
// -------------------------

TEST_F(MainFormTest, ApplyTrimsTheFoldersAndKeepsTheExtensionsAsTyped) {
  struct Case {
    const char* typedFolder;
    const char* storedFolder;
    const char* typedExtensions;
  };
  // Spaces, tabs, newlines and carriage returns are cut from both ends of the folders, a
  // full-width blank is kept, and a folder of blanks becomes empty. The extensions are stored
  // exactly as typed.
  const Case cases[] = {
      {" \t/data/cache \t", "/data/cache", " jpg , GIF "},
      {"\n/data/x\r", "/data/x", "htm,"},
      {"　/data/wide　", "　/data/wide　", "　jpg"},  // a full-width blank is no blank here
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    TKestrowMainForm& f = OpenShown();
    f.CacheFolderEdit->setText(QString::fromUtf8(c.typedFolder));
    f.CopyFolderEdit->setText(QString::fromUtf8(c.typedFolder));
    f.ExtendNameEdit->setText(QString::fromUtf8(c.typedExtensions));
    f.OkButtonClick();
    EXPECT_EQ(f.Settings().CacheFolder, c.storedFolder) << c.typedFolder;
    EXPECT_EQ(f.Settings().CopyFolder, c.storedFolder) << c.typedFolder;
    EXPECT_EQ(f.Settings().ExtendName, c.typedExtensions) << c.typedExtensions;
    EXPECT_EQ(Stored("CacheFolder"), TextValue("CacheFolder", c.storedFolder)) << c.typedFolder;
    EXPECT_EQ(Stored("ExtendName"), TextValue("ExtendName", c.typedExtensions))
        << c.typedExtensions;
    // Trimming touches only the applied value; the box keeps what was typed.
    EXPECT_EQ(f.CacheFolderEdit->text(), QString::fromUtf8(c.typedFolder))
        << "apply leaves the box as typed";
  }
}

TEST_F(MainFormTest, ApplyFallsBackToEachNumbersDefault) {
  struct Case {
    const char* field;
    std::function<QLineEdit*(TKestrowMainForm&)> box;
    std::function<std::int32_t(const kestrow::engine::CopySettings&)> value;
    std::int32_t fallback;
  };
  // The default each number falls back to when its box cannot be read as a number.
  const Case cases[] = {
      {"MinSize", [](TKestrowMainForm& f) { return f.MinSizeEdit; },
       [](const auto& s) { return s.MinSize; }, 1},
      {"MaxSize", [](TKestrowMainForm& f) { return f.MaxSizeEdit; },
       [](const auto& s) { return s.MaxSize; }, 1000},
      {"ScanTime", [](TKestrowMainForm& f) { return f.ScanTimeEdit; },
       [](const auto& s) { return s.ScanTime; }, 60},
      {"MinWidth", [](TKestrowMainForm& f) { return f.PicSizeForm->WidthMinSizeEdit; },
       [](const auto& s) { return s.MinWidth; }, 1},
      {"MaxWidth", [](TKestrowMainForm& f) { return f.PicSizeForm->WidthMaxSizeEdit; },
       [](const auto& s) { return s.MaxWidth; }, 2000},
      {"MinHeight", [](TKestrowMainForm& f) { return f.PicSizeForm->HeightMinSizeEdit; },
       [](const auto& s) { return s.MinHeight; }, 1},
      {"MaxHeight", [](TKestrowMainForm& f) { return f.PicSizeForm->HeightMaxSizeEdit; },
       [](const auto& s) { return s.MaxHeight; }, 2000},
  };
  for (const Case& c : cases) {
    TKestrowMainForm& f = OpenShown();
    // Letters, an empty box and digits followed by a letter each fall back.
    for (const QString& typed : {QStringLiteral("abc"), QString(), QStringLiteral("12x")}) {
      // 77 is applied first, so that falling back cannot be taken for keeping the last value.
      c.box(f)->setText(QStringLiteral("77"));
      f.OkButtonClick();
      c.box(f)->setText(typed);
      f.OkButtonClick();
      EXPECT_EQ(c.value(f.Settings()), c.fallback)
          << c.field << " from \"" << typed.toStdString() << "\"";
      EXPECT_EQ(c.box(f)->text(), typed) << c.field << ": apply leaves the box as typed";
    }
    // Full-width digits with a full-width minus read as -12; apply sets no lower bound.
    c.box(f)->setText(QStringLiteral("－１２"));
    f.OkButtonClick();
    EXPECT_EQ(c.value(f.Settings()), -12) << c.field << " from full-width digits";
  }
}

TEST_F(MainFormTest, AbcInMinSizeStoresOneAndStaysUntilCancel) {
  TKestrowMainForm& f = OpenShown();
  f.MinSizeEdit->setText(QStringLiteral("abc"));
  f.OkButtonClick();
  EXPECT_EQ(f.Settings().MinSize, 1);
  // The fallback, not the typed text, is what gets saved.
  EXPECT_EQ(Stored("MinSize"), TextValue("MinSize", "1"));
  EXPECT_EQ(f.MinSizeEdit->text(), QStringLiteral("abc"));
  f.CancelButtonClick();
  // Cancel puts the applied 1 back into the box.
  EXPECT_EQ(f.MinSizeEdit->text(), QStringLiteral("1"));
}

TEST_F(MainFormTest, ScanTimeOutsideTheArrowRangeIsAppliedAsTyped) {
  TKestrowMainForm& f = OpenShown();
  // Values the arrows cannot reach, 0 among them, are applied unchanged.
  for (const int typed : {1, 0, 1000}) {
    f.ScanTimeEdit->setText(QString::number(typed));
    f.OkButtonClick();
    EXPECT_EQ(f.Settings().ScanTime, typed) << typed;
  }
}

TEST_F(MainFormTest, CancelPutsTheAppliedValuesBackInBothWindows) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.PicSizeForm->WidthMaxSizeEdit->setText(QStringLiteral("640"));
  // The applied settings are the defaults, the test's folders and a maximum width of 640.
  f.OkButtonClick();

  for (QLineEdit* edit :
       {f.CacheFolderEdit, f.CopyFolderEdit, f.ExtendNameEdit, f.MinSizeEdit, f.MaxSizeEdit,
        f.ScanTimeEdit, f.PicSizeForm->WidthMinSizeEdit, f.PicSizeForm->WidthMaxSizeEdit,
        f.PicSizeForm->HeightMinSizeEdit, f.PicSizeForm->HeightMaxSizeEdit})
    edit->setText(QStringLiteral("edited"));
  for (QCheckBox* check : {f.ExtendAllCheckBox, f.IconStartCheckBox, f.OldCacheCopyCheckBox,
                           f.NewOverWriteCheckBox, f.PicSizeForm->PicSizeCheckBox})
    check->setChecked(true);
  // Cancel restores the boxes and checks of the main window and of the picture-size dialog from
  // the applied settings.
  f.CancelButtonClick();

  EXPECT_EQ(f.CacheFolderEdit->text(), Q(cache));
  EXPECT_EQ(f.CopyFolderEdit->text(), Q(copy));
  EXPECT_EQ(f.ExtendNameEdit->text(), QStringLiteral("htm,jpg,gif"));
  EXPECT_EQ(f.MinSizeEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(f.MaxSizeEdit->text(), QStringLiteral("1000"));
  EXPECT_EQ(f.ScanTimeEdit->text(), QStringLiteral("60"));
  EXPECT_EQ(f.PicSizeForm->WidthMinSizeEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(f.PicSizeForm->WidthMaxSizeEdit->text(), QStringLiteral("640"));
  EXPECT_EQ(f.PicSizeForm->HeightMinSizeEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(f.PicSizeForm->HeightMaxSizeEdit->text(), QStringLiteral("2000"));
  for (const QCheckBox* check : {f.ExtendAllCheckBox, f.IconStartCheckBox, f.OldCacheCopyCheckBox,
                                 f.NewOverWriteCheckBox, f.PicSizeForm->PicSizeCheckBox})
    EXPECT_FALSE(check->isChecked()) << check->objectName().toStdString();
  EXPECT_TRUE(f.ExtendNameEdit->isEnabled());
}

TEST_F(MainFormTest, TheExtensionSwitchDisablesTheExtensionBox) {
  TKestrowMainForm& f = OpenShown();
  // Ticking the switch disables the extension box at once, without an apply.
  f.ExtendAllCheckBox->click();
  EXPECT_FALSE(f.ExtendNameEdit->isEnabled());
  f.ExtendNameEdit->setText(QStringLiteral("png"));
  f.OkButtonClick();
  EXPECT_TRUE(f.Settings().ExtendAll);
  // The box's text is applied even while it is disabled.
  EXPECT_EQ(f.Settings().ExtendName, "png") << "a disabled box is applied all the same";

  f.ExtendAllCheckBox->click();
  EXPECT_TRUE(f.ExtendNameEdit->isEnabled());
  // Cancel brings back the applied tick, and the box is disabled again along with it.
  f.CancelButtonClick();
  EXPECT_TRUE(f.ExtendAllCheckBox->isChecked());
  EXPECT_FALSE(f.ExtendNameEdit->isEnabled());
}

TEST_F(MainFormTest, ApplyWhileRunningRestartsAndWhileIdleStartsNothing) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.OkButtonClick();
  EXPECT_FALSE(f.State().Running);
  EXPECT_FALSE(f.Timer->Enabled());
  // An apply while idle builds no ledger of copied files and starts no timer.
  EXPECT_EQ(f.State().CopiedLedger, nullptr) << "an idle apply prepares no run";

  f.StartButtonClick();
  WriteWantedFile(cache + "/page.htm");
  // An apply while running restarts the run, and the restart copies the new file at once.
  f.OkButtonClick();
  EXPECT_TRUE(f.State().Running);
  EXPECT_TRUE(kestrow::test::FileExists(copy + "/page.htm")) << "the restart makes a pass at once";
}

TEST_F(MainFormTest, ASaveThatFailsIsShownAndTheValuesStayApplied) {
  TKestrowMainForm& f = OpenShown();
  // Saving MaxSize fails, so the apply stops with a box naming that value.
  registry->failSetOf = "MaxSize";
  f.MinSizeEdit->setText(QStringLiteral("7"));
  const NextBox box(QMessageBox::Ok);
  f.OkButtonClick();
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->text, QStringLiteral("'MaxSize' の設定に失敗しました."));
  // The values are applied to the settings before the save that fails.
  EXPECT_EQ(f.Settings().MinSize, 7);
}

TEST_F(MainFormTest, PictureSizeButtonShowsTheDialogModally) {
  TKestrowMainForm& f = OpenShown();
  QWidget* shown = nullptr;
  // The dialog is rejected as soon as it comes up modally.
  const NextModal modal([&shown](QWidget* widget) {
    shown = widget;
    static_cast<QDialog*>(widget)->reject();
  });
  f.PicSizeForm->WidthMinSizeEdit->setText(QStringLiteral("33"));
  f.PicSizeButtonClick();
  EXPECT_EQ(shown, f.PicSizeForm);
  // A rejected dialog applies nothing: the minimum width stays at the applied 1 although 33 was
  // typed.
  EXPECT_EQ(f.Settings().MinWidth, 1) << "closing the dialog applies nothing";
}

// Each browse test runs in a work folder of its own, so it can check that the chooser puts the
// current folder back.
class BrowseTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    kestrow::test::MakeFolder(workFolder);
    std::filesystem::current_path(workFolder);
  }
  // The current folder is process-wide, and the work folder lies under a temporary folder that
  // goes when the test ends, so the start folder is put back.
  void TearDown() override { std::filesystem::current_path(startFolder); }

  // Answers the folder chooser as soon as it is up, after `meanwhile`.
  void AnswerChooser(
      bool accept, std::function<void()> meanwhile = [] {}) {
    // Needs a window opened first. The form is the context, so the connection ends with the
    // window. The answer is queued with the dialog as context, so it runs inside the dialog's own
    // event loop, with `meanwhile` just before it.
    QObject::connect(form->SHBrowseForFolderEx, &TSHBrowseForFolderEx::dialogOpened, form.get(),
                     [accept, meanwhile](QWidget* dialog) {
                       QTimer::singleShot(0, dialog, [accept, meanwhile, dialog] {
                         meanwhile();
                         auto* chooser = static_cast<QDialog*>(dialog);
                         accept ? chooser->accept() : chooser->reject();
                       });
                     });
  }

  std::filesystem::path startFolder = std::filesystem::current_path();
  std::string workFolder = temp / "work";
};

TEST_F(BrowseTest, EachBrowseButtonSetsItsPrompt) {
  struct Case {
    const char* name;
    void (TKestrowMainForm::*click)();
    QString prompt;
  };
  const Case cases[] = {
      {"cache", &TKestrowMainForm::CacheFolderButtonClick,
       QStringLiteral("Netscapeのｷｬｯｼｭﾌｫﾙﾀﾞを選択してください。")},
      {"copy", &TKestrowMainForm::CopyFolderButtonClick,
       QStringLiteral("ｷｬｯｼｭをｺﾋﾟｰするﾌｫﾙﾀﾞを選択してください。")},
  };
  TKestrowMainForm& f = OpenShown();
  // One answer serves both clicks, because the same chooser object opens each time.
  AnswerChooser(false);
  for (const Case& c : cases) {
    (f.*c.click)();
    EXPECT_EQ(f.SHBrowseForFolderEx->Caption, c.prompt) << c.name;
    // sfManual is set for both buttons.
    EXPECT_EQ(f.SHBrowseForFolderEx->SelectFolder, sfManual) << c.name;
  }
}

TEST_F(BrowseTest, TheChooserStartsAtTheBoxsFolderAndAtHomeWhenTheBoxIsEmpty) {
  const std::string home = temp / "home";
  kestrow::test::MakeFolder(home);
  // HOME points at a folder of the test's own, so the empty-box case has a known place to start
  // from.
  const kestrow::test::ScopedEnv homeVariable("HOME", home);
  struct Case {
    const char* name;
    QString box;
    QString expected;
  };
  const Case cases[] = {
      {"empty box", QString(), Q(home)},
      {"a folder", Q(copy), Q(copy)},
  };
  TKestrowMainForm& f = OpenShown();
  QString selected;
  QObject::connect(f.SHBrowseForFolderEx, &TSHBrowseForFolderEx::dialogOpened, &f,
                   [&selected](QWidget* dialog) {
                     // The tree's current folder is read once the dialog is up, and then the
                     // dialog is rejected.
                     QTimer::singleShot(0, dialog, [&selected, dialog] {
                       const auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("folderTree"));
                       selected = tree->currentIndex().data(QFileSystemModel::FilePathRole).toString();
                       static_cast<QDialog*>(dialog)->reject();
                     });
                   });
  for (const Case& c : cases) {
    selected.clear();
    f.CopyFolderEdit->setText(c.box);
    f.CopyFolderButtonClick();
    EXPECT_EQ(selected, c.expected) << c.name;
  }
}

TEST_F(BrowseTest, CancellingLeavesBoxFocusAndCurrentFolderAlone) {
  TKestrowMainForm& f = OpenShown();
  f.CacheFolderEdit->setText(QStringLiteral(" ") + Q(cache));
  f.MaxSizeEdit->setFocus();
  AnswerChooser(false);
  f.CacheFolderButtonClick();
  // The chooser is given the box's text as it stands, leading blank included.
  EXPECT_EQ(f.SHBrowseForFolderEx->SelectFolderName, QStringLiteral(" ") + Q(cache))
      << "seeded untrimmed";
  EXPECT_EQ(f.CacheFolderEdit->text(), QStringLiteral(" ") + Q(cache));
  EXPECT_EQ(f.focusWidget(), f.MaxSizeEdit);
  // A cancelled choice leaves the box, the focus and the current folder as they were.
  EXPECT_EQ(std::filesystem::current_path(), workFolder);
}

TEST_F(BrowseTest, AChosenFolderGoesIntoTheBoxWithTheFocus) {
  TKestrowMainForm& f = OpenShown();
  f.CopyFolderEdit->setText(Q(copy));
  f.MaxSizeEdit->setFocus();
  // The current folder is moved while the chooser is up, so putting it back can be checked.
  AnswerChooser(true, [] { std::filesystem::current_path("/"); });
  f.CopyFolderButtonClick();
  EXPECT_FALSE(f.SHBrowseForFolderEx->FolderName().isEmpty());
  EXPECT_EQ(f.CopyFolderEdit->text(), f.SHBrowseForFolderEx->FolderName());
  // The chosen folder goes into the box, and the box takes the focus from the maximum-size box.
  EXPECT_EQ(f.focusWidget(), f.CopyFolderEdit);
  EXPECT_EQ(std::filesystem::current_path(), workFolder) << "the current folder is put back";
  // Choosing does not apply: the applied copy folder stays empty.
  EXPECT_EQ(f.Settings().CopyFolder, "") << "a chosen folder waits for the apply";
}

TEST_F(BrowseTest, ACurrentFolderThatCannotBePutBackIsShownAndTheChoiceKept) {
  TKestrowMainForm& f = OpenShown();
  f.CopyFolderEdit->setText(Q(copy));
  // Looked for only once the chooser is answered, so that the chooser is not taken for the box.
  std::optional<NextBox> box;
  AnswerChooser(true, [this, &box] {
    // With the work folder gone, the current folder cannot be put back once the chooser closes.
    std::filesystem::remove(workFolder);
    box.emplace(QMessageBox::Ok);
  });
  f.CopyFolderButtonClick();
  ASSERT_TRUE(box && box->Box().has_value());
  EXPECT_EQ(box->Box()->icon, QMessageBox::Critical);
  // Whatever the system's message says, the box text ends in a full stop.
  EXPECT_TRUE(box->Box()->text.endsWith(QLatin1Char('.'))) << box->Box()->text.toStdString();
  // The failure to put the folder back still leaves the chosen folder in the box.
  EXPECT_EQ(f.CopyFolderEdit->text(), f.SHBrowseForFolderEx->FolderName());
}

// ---- Start, Stop and the pictures
// ----------------------------------------------------------------

TEST_F(MainFormTest, StartRunsAPassAtOnceAndStopShowsItsTexts) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.StartButtonClick();
  EXPECT_FALSE(f.StartButton->isEnabled());
  EXPECT_TRUE(f.StopButton->isEnabled());
  EXPECT_TRUE(f.State().Running);
  // Start applies and saves the boxes before the run begins.
  EXPECT_EQ(f.Settings().CacheFolder, cache) << "Start applies the boxes";
  EXPECT_EQ(Stored("CacheFolder"), TextValue("CacheFolder", cache)) << "and saves them";
  // The first pass runs inside the click, so the summary is shown at once.
  EXPECT_EQ(f.StatusText(), kEmptySummary) << "the first pass replaces the start texts";
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:0(0Bytes)"));
  EXPECT_TRUE(f.Timer->Enabled());
  // 60 seconds of the scan interval times 1000 gives 60000 milliseconds.
  EXPECT_EQ(f.Timer->Interval(), 60000u);

  f.StopButtonClick();
  EXPECT_TRUE(f.StartButton->isEnabled());
  EXPECT_FALSE(f.StopButton->isEnabled());
  EXPECT_FALSE(f.State().Running);
  EXPECT_FALSE(f.Timer->Enabled());
  EXPECT_EQ(f.StatusText(), kStopped);
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - 処理停止"));
}

TEST_F(MainFormTest, StartAtOnceFollowedByStopKeepsTheCounters) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  // Written before the start, so the first pass copies it inside the start's own click.
  WriteWantedFile(cache + "/a.jpg");
  f.StartButtonClick();
  f.StopButtonClick();
  EXPECT_EQ(f.StatusText(), kStopped);
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - 処理停止"));
  // Stop keeps the count of the pass that already ran.
  EXPECT_EQ(f.State().CopiedCount, 1);

  WriteWantedFile(cache + "/b.jpg");
  f.StartButtonClick();
  EXPECT_EQ(f.State().CopiedCount, 2) << "the counters go on across runs";
  // Two files of 2048 bytes each make 4096 bytes, shown as 4.0KB.
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:2(4.0KB)"));
}

TEST_F(MainFormTest, TheTimersTickMakesAPass) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.StartButtonClick();
  WriteWantedFile(cache + "/late.gif");
  // The tick is called directly, so the pass runs without waiting out the interval.
  f.Timer->Tick();
  EXPECT_TRUE(kestrow::test::FileExists(copy + "/late.gif"));
  EXPECT_EQ(f.State().CopiedCount, 1);
}

TEST_F(MainFormTest, AStartWhoseSaveFailsLeavesTheButtonsSwitchedAndNoRun) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  // Saving CacheFolder fails, after the buttons have already been switched by the start.
  registry->failSetOf = "CacheFolder";
  const NextBox box(QMessageBox::Ok);
  f.StartButtonClick();
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->text, QStringLiteral("'CacheFolder' の設定に失敗しました."));
  EXPECT_FALSE(f.StartButton->isEnabled());
  EXPECT_TRUE(f.StopButton->isEnabled());
  EXPECT_FALSE(f.State().Running);
  EXPECT_FALSE(f.Timer->Enabled()) << "no periodic pass";
  // No pass ran, so the start texts are still up in the status bar and the tray tip.
  EXPECT_EQ(f.StatusText(), kStarting);
  EXPECT_EQ(f.RxTrayIcon->toolTip(), QStringLiteral("Kestrow - 処理開始"));

  // Stop still puts the buttons back after the failed start.
  f.StopButtonClick();
  EXPECT_TRUE(f.StartButton->isEnabled());
  EXPECT_FALSE(f.StopButton->isEnabled());
}

TEST_F(MainFormTest, AStartWhoseFirstPassFailsLeavesNoRun) {
  WrappedFileSystem failing;
  // Each copy throws after it is made, so the first pass fails with this message.
  failing.afterCopy = [] { throw std::runtime_error("copy failed"); };
  files = &failing;
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  WriteWantedFile(cache + "/a.htm");
  const NextBox box(QMessageBox::Ok);
  f.StartButtonClick();
  ASSERT_TRUE(box.Box().has_value());
  EXPECT_EQ(box.Box()->text, QStringLiteral("copy failed."));
  EXPECT_FALSE(f.StartButton->isEnabled());
  EXPECT_TRUE(f.StopButton->isEnabled());
  EXPECT_FALSE(f.State().Running);
  EXPECT_FALSE(f.Timer->Enabled());
  // The window holds a reference to `failing`, a local that is destroyed when the test body ends,
  // before the fixture's window would go.
  form.reset();  // before `failing` goes
}

TEST_F(MainFormTest, CopyingPictureFollowsTheListing) {
  struct Case {
    const char* name;
    bool fileInCache;
  };
  for (const Case& c : {Case{"a file in the cache", true}, Case{"an empty cache", false}}) {
    TKestrowMainForm& f = OpenShown();
    TypeFolders();
    // One byte with an extension that is not wanted: nothing is copied, yet the copying picture
    // shows.
    if (c.fileInCache) kestrow::test::WriteFile(cache + "/small.txt", "x");
    f.StartButtonClick();
    EXPECT_EQ(TrayShows(f.ImageIconCopy), c.fileInCache) << c.name;
    // The picture timer runs only while the copying picture is up; its tick puts the idle picture
    // back and stops the timer.
    EXPECT_EQ(f.AccessTimer->Enabled(), c.fileInCache) << c.name;
    if (c.fileInCache) {
      f.AccessTimer->Tick();
      EXPECT_TRUE(TrayShows(f.ImageIconIdle)) << c.name << ": idle again after the picture timer";
      EXPECT_FALSE(f.AccessTimer->Enabled()) << c.name;
    } else {
      EXPECT_TRUE(TrayShows(f.ImageIconIdle)) << c.name;
    }
    f.StopButtonClick();
    // The cache is emptied between cases, so the second case lists an empty folder.
    std::filesystem::remove_all(cache);
    kestrow::test::MakeFolder(cache);
  }
}

// ---- auto start
// ----------------------------------------------------------------------------------

TEST_F(MainFormTest, IconStartStartsARunWithTheLoadedSettingsAndGoesToTheTray) {
  struct Case {
    const char* name;
    bool tray;
    bool showFirst;
  };
  for (const Case& c : {Case{"tray, shown", true, true}, Case{"no tray, shown", false, true},
                        Case{"tray, never shown", true, false}}) {
    // The auto start comes from the stored IconStart; MinSize is stored as a hexadecimal 0x10.
    registry = std::make_unique<MemoryRegistry>(SystemHive({
        TextValue("Version", "1.4"),
        TextValue("CacheFolder", cache),
        TextValue("CopyFolder", copy),
        TextValue("IconStart", "1"),
        TextValue("MinSize", "0x10"),
    }));
    trayAvailable = c.tray;
    TKestrowMainForm& f = Open();
    if (c.showFirst) f.show();
    // The start timer is set by the constructor, with or without show.
    EXPECT_TRUE(f.StartTimer->Enabled()) << c.name;
    // The tick is called directly, without waiting the 10 milliseconds.
    f.StartTimer->Tick();
    EXPECT_FALSE(f.StartTimer->Enabled()) << c.name << ": fires once";
    EXPECT_TRUE(f.State().Running) << c.name;
    EXPECT_TRUE(f.StopButton->isEnabled()) << c.name;
    EXPECT_EQ(f.Settings().CacheFolder, cache)
        << c.name << ": the loaded settings, never blank boxes";
    EXPECT_EQ(f.Settings().MinSize, 16) << c.name;
    // The start saves the settings again, the read 16 now in decimal.
    EXPECT_EQ(Stored("MinSize"), TextValue("MinSize", "16")) << c.name << ": saved again";
    EXPECT_TRUE(f.OpenMenuItem->isEnabled()) << c.name;
    EXPECT_TRUE(f.RxTrayIcon->isVisible()) << c.name;
    if (c.tray) {
      // With a tray the window is hidden without being minimised; without one it stays minimised.
      EXPECT_FALSE(f.isVisible()) << c.name;
      EXPECT_FALSE(f.isMinimized()) << c.name << ": hidden, not minimised";
    } else {
      EXPECT_TRUE(f.isMinimized()) << c.name << ": without a tray the window stays minimised";
    }
  }
}

// ---- tray presence
// -------------------------------------------------------------------------------

TEST_F(MainFormTest, CloseAndMinimiseGoToTheTrayAndTheMenuBringsTheWindowBack) {
  // A window that the program itself minimised would keep asking the window manager to show it
  // minimised, so where it is hidden in the tray it is hidden without being minimised.
  struct Case {
    const char* name;
    bool tray;
    std::function<void(TKestrowMainForm&)> putAway;
    bool minimised;
  };
  const auto close = [](TKestrowMainForm& f) { f.close(); };
  const auto minimise = [](TKestrowMainForm& f) { f.setWindowState(Qt::WindowMinimized); };
  const Case cases[] = {
      {"close, tray", true, close, false},
      {"close, no tray", false, close, true},
      {"minimise, tray", true, minimise, true},
      {"minimise, no tray", false, minimise, true},
  };
  for (const Case& c : cases) {
    trayAvailable = c.tray;
    TKestrowMainForm& f = OpenShownOnScreen();
    c.putAway(f);
    // The window reacts to a close or a minimise through the event loop, so events are run until
    // the restore entry is enabled.
    EXPECT_TRUE(ProcessEventsUntil([&] { return f.OpenMenuItem->isEnabled(); })) << c.name;
    EXPECT_TRUE(f.RxTrayIcon->isVisible()) << c.name;
    // Only with a tray is the window hidden; a minimise leaves it minimised either way.
    EXPECT_EQ(f.isVisible(), !c.tray) << c.name;
    EXPECT_EQ(f.isMinimized(), c.minimised) << c.name;

    // A restore brings the window up unminimised and disables the restore entry again.
    f.OpenMenuItemClick();
    EXPECT_TRUE(f.isVisible()) << c.name;
    EXPECT_FALSE(f.isMinimized()) << c.name;
    EXPECT_FALSE(f.OpenMenuItem->isEnabled()) << c.name;
    EXPECT_TRUE(f.RxTrayIcon->isVisible()) << c.name << ": the icon stays";
  }
}

// A window that was minimised before it went to the tray can be taken back by the window manager
// as minimised for a moment, before it is mapped and then shown as normal. That minimise is not the
// user's: the window must stay up. Once it has been on screen, a minimise is the user's again.
TEST_F(MainFormTest, AMinimiseReportedBeforeTheRestoredWindowIsOnScreenLeavesItUp) {
  struct Case {
    const char* name;
    std::function<void(TKestrowMainForm&)> restore;
  };
  // Three ways a window comes back from the tray: the menu entry, a double click on the icon, and
  // a request from a second copy.
  const Case cases[] = {
      {"menu", [](TKestrowMainForm& f) { f.OpenMenuItemClick(); }},
      {"double click",
       [](TKestrowMainForm& f) { emit f.RxTrayIcon->activated(QSystemTrayIcon::DoubleClick); }},
      {"second start", [](TKestrowMainForm& f) { emit f.SingleOrg->activationRequested(); }},
  };
  trayAvailable = true;
  for (const Case& c : cases) {
    TKestrowMainForm& f = OpenShownOnScreen();
    f.close();
    ASSERT_FALSE(f.isVisible()) << c.name;

    c.restore(f);
    ASSERT_TRUE(f.isVisible()) << c.name;
    // A minimise and a return to normal before the window is on screen, as the window manager may
    // report them.
    f.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    f.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.isVisible()) << c.name << ": bounced back into the tray";

    // Once it is exposed, a minimise counts as the user's and sends the window to the tray.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f)) << c.name;
    f.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.isVisible(); }))
        << c.name << ": a minimise of a window on screen goes to the tray";
    EXPECT_TRUE(f.OpenMenuItem->isEnabled()) << c.name;
  }
}

TEST_F(MainFormTest, ADoubleClickOnTheIconRestores) {
  trayAvailable = true;
  TKestrowMainForm& f = OpenShown();
  f.GoToTray();
  // A single click on the icon is ignored.
  emit f.RxTrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(f.isVisible()) << "a single click does nothing";
  emit f.RxTrayIcon->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.OpenMenuItem->isEnabled());
}

// ---- exit
// ----------------------------------------------------------------------------------------

TEST_F(MainFormTest, NoToTheExitQuestionChangesNothing) {
  struct Case {
    const char* name;
    bool inTray;
    void (TKestrowMainForm::*exit)();
  };
  // The two exit entries, the menu one both with the window shown and with it hidden in the tray.
  const Case cases[] = {
      {"exit button", false, &TKestrowMainForm::ExitButtonClick},
      {"menu, shown", false, &TKestrowMainForm::ExitMenuItemClick},
      {"menu, in the tray", true, &TKestrowMainForm::ExitMenuItemClick},
  };
  trayAvailable = true;
  for (const Case& c : cases) {
    TKestrowMainForm& f = OpenShown();
    TypeFolders();
    f.StartButtonClick();
    if (c.inTray) f.GoToTray();
    // The question is answered No.
    const NextBox box(QMessageBox::No);
    (f.*c.exit)();
    ASSERT_TRUE(box.Box().has_value()) << c.name;
    EXPECT_EQ(box.Box()->title, QStringLiteral("終了確認")) << c.name;
    EXPECT_EQ(box.Box()->text, QStringLiteral("Kestrowを終了しますか？")) << c.name;
    EXPECT_EQ(box.Box()->icon, QMessageBox::Question) << c.name;
    EXPECT_EQ(box.Box()->buttons, QMessageBox::Yes | QMessageBox::No) << c.name;
    // No is the default button, so Enter alone does not end the program.
    EXPECT_EQ(box.Box()->defaultButton, QMessageBox::No) << c.name;
    EXPECT_EQ(f.isVisible(), !c.inTray) << c.name;
    EXPECT_EQ(f.OpenMenuItem->isEnabled(), c.inTray) << c.name;
    EXPECT_TRUE(f.RxTrayIcon->isVisible()) << c.name;
    // After No the window, the restore entry, the icon and the run are all as they were before the
    // question.
    EXPECT_TRUE(f.State().Running) << c.name;
  }
}

TEST_F(MainFormTest, YesEndsTheEventLoop) {
  struct Case {
    const char* name;
    void (TKestrowMainForm::*exit)();
    bool iconGoesAtOnce;
  };
  // Closing the last window does not end the event loop by itself, so exec returns only when the
  // program quits on its own.
  QApplication::setQuitOnLastWindowClosed(false);
  for (const Case& c : {Case{"exit button", &TKestrowMainForm::ExitButtonClick, false},
                        Case{"tray menu", &TKestrowMainForm::ExitMenuItemClick, true}}) {
    TKestrowMainForm& f = OpenShown();
    const NextBox box(QMessageBox::Yes);
    const LoopDeadline deadline(2000, 7);
    // Queued so the exit runs inside the event loop that exec starts.
    QTimer::singleShot(0, &f, c.exit);
    EXPECT_EQ(QApplication::exec(), 0) << c.name << ": the event loop must end";
    EXPECT_TRUE(box.Box().has_value()) << c.name;
    EXPECT_FALSE(f.isVisible()) << c.name;
    // Exit from the tray menu hides the icon at once; from the exit button the icon is still up
    // when exec returns.
    EXPECT_EQ(f.RxTrayIcon->isVisible(), !c.iconGoesAtOnce) << c.name;
  }
}

TEST_F(MainFormTest, TheEndOfTheSessionClosesWithoutAQuestion) {
  QApplication::setQuitOnLastWindowClosed(false);
  trayAvailable = true;
  TKestrowMainForm& f = OpenShown();
  f.GoToTray();
  // Were a question asked, it would be answered No; the box must stay unseen.
  const NextBox box(QMessageBox::No);
  const LoopDeadline deadline(2000, 7);
  // Queued so the end of the session is handled inside the running event loop.
  QTimer::singleShot(0, &f, &TKestrowMainForm::HandleEndSession);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(box.Box().has_value()) << "no question at the end of the session";
}

TEST_F(MainFormTest, ClosingDuringARunMakesOneLastPass) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.StartButtonClick();
  WriteWantedFile(cache + "/last.htm");
  // Handling the end of the session makes no pass by itself.
  f.HandleEndSession();
  EXPECT_FALSE(kestrow::test::FileExists(copy + "/last.htm"))
      << "the pass comes when the window goes";
  // Destroying the window makes the run's last pass.
  form.reset();
  EXPECT_TRUE(kestrow::test::FileExists(copy + "/last.htm"));
}

// The session manager asks to save before a log-off that may still be cancelled: the run's last
// pass comes now, and the program goes on.
TEST_F(MainFormTest, TheSessionsQuestionMakesTheLastPassAndTheProgramGoesOn) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.StartButtonClick();
  WriteWantedFile(cache + "/asked.htm");
  // The question is answered by making the last pass now, while the window stays up and the run
  // goes on.
  f.HandleQueryEndSession();
  EXPECT_TRUE(kestrow::test::FileExists(copy + "/asked.htm"));
  EXPECT_FALSE(f.IsEnding());
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.State().Running);
}

TEST_F(MainFormTest, ClosingWhileIdleMakesNoPass) {
  TKestrowMainForm& f = OpenShown();
  TypeFolders();
  f.StartButtonClick();
  f.StopButtonClick();
  WriteWantedFile(cache + "/late.htm");
  // A stopped run makes no pass when the window goes.
  f.HandleEndSession();
  form.reset();
  EXPECT_FALSE(kestrow::test::FileExists(copy + "/late.htm"));
}

TEST(EndSessionWatchTest, TerminationSignalsAskForTheEnd) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    TEndSessionWatch watch;
    // The spy counts each end request the watch sends.
    QSignalSpy requests(&watch, &TEndSessionWatch::endSessionRequested);
    // Delivery is switched on before the signal is raised.
    watch.Deliver();
    std::raise(signal);
    EXPECT_TRUE(ProcessEventsUntil([&] { return requests.count() == 1; })) << "signal " << signal;
    // One more round of events, to see that no second request follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count(), 1) << "signal " << signal << " is told once";
  }
}

// Qt turns the session manager's word that the session ends into a Quit event for the application.
TEST(EndSessionWatchTest, TheSessionsEndAsksForTheEnd) {
  TEndSessionWatch watch;
  QSignalSpy requests(&watch, &TEndSessionWatch::endSessionRequested);
  QSignalSpy asked(&watch, &TEndSessionWatch::sessionEndAsked);
  watch.Deliver();
  // A Quit event sent to the application counts as the end of the session.
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  EXPECT_EQ(requests.count(), 1);
  // The end itself is told, and no question about it.
  EXPECT_EQ(asked.count(), 0);
}

TEST(EndSessionWatchTest, ASignalBeforeAnybodyListensIsHeldUntilDelivery) {
  TEndSessionWatch watch;
  QSignalSpy requests(&watch, &TEndSessionWatch::endSessionRequested);
  // The signal comes before delivery is switched on.
  std::raise(SIGTERM);
  QCoreApplication::processEvents();
  // A round of events passes without a request: the signal is held back.
  EXPECT_EQ(requests.count(), 0) << "held back while the program starts";
  watch.Deliver();
  // Switching delivery on sends the held signal through the event loop.
  EXPECT_TRUE(ProcessEventsUntil([&] { return requests.count() == 1; })) << "told once delivered";
}

}  // namespace
}  // namespace kestrow::qt
