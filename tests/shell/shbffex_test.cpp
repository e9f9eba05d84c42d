// Tests of the folder chooser on the offscreen platform: root and initial selection with their
// fall-backs, the status line, the OK-button control, the two results and the placements.
#include "shell/qt/SHBFFEX.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QtTest/QTest>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/shell/offscreen_app.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace kestrow::qt {
namespace {

using kestrow::test::MakeFolder;
using kestrow::test::ScopedEnv;
using kestrow::test::TempDir;
using kestrow::test::WriteFile;

// The node that every fall-back lands on: the file-system root. With the default root kind, the
// tree's top level holds only this path.
const QString kTop = QStringLiteral("/");

// QString::fromStdString decodes UTF-8, so the paths built by TempDir arrive unchanged.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// What a test sees of the open chooser, found by the widgets' object names.
struct Chooser {
  // Each widget is found by its object name. If a name changes in the chooser, the pointer here is
  // null. `dialog` is null when the widget is not a QDialog.
  explicit Chooser(QWidget* widget)
      : dialog(qobject_cast<QDialog*>(widget)),
        tree(widget->findChild<QTreeView*>(QStringLiteral("folderTree"))),
        status(widget->findChild<QLabel*>(QStringLiteral("statusLabel"))),
        caption(widget->findChild<QLabel*>(QStringLiteral("captionLabel"))),
        ok(widget->findChild<QPushButton*>(QStringLiteral("okButton"))) {}

  QString PathOf(const QModelIndex& index) const {
    // Read through FilePathRole. The sort-filter proxy passes data() on to its source, so this
    // works on the proxy indexes the tree holds.
    return index.data(QFileSystemModel::FilePathRole).toString();
  }
  // An invalid current index gives an empty QString.
  QString SelectedPath() const { return PathOf(tree->currentIndex()); }
  // The nodes the tree shows at its top level.
  QStringList TopNodes() const {
    QStringList paths;
    // Rows are counted under the view's root index, not the model's. With a manual root, this
    // lists that root folder itself as the single top node.
    for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row)
      paths << PathOf(tree->model()->index(row, 0, tree->rootIndex()));
    return paths;
  }
  void Select(const QString& path) const {
    // The tree's model is taken to be a sort-filter proxy over a QFileSystemModel. The path
    // becomes a source index and is mapped through the proxy; a path the proxy drops maps to an
    // invalid index.
    const auto* rooted = qobject_cast<const QSortFilterProxyModel*>(tree->model());
    const auto* folders = qobject_cast<const QFileSystemModel*>(rooted->sourceModel());
    // Changing the current index is what makes the chooser run OnSelectionChanged and update the
    // status line and OK button, which the tests read right after Select.
    tree->setCurrentIndex(rooted->mapFromSource(folders->index(path)));
  }

  QDialog* dialog;
  QTreeView* tree;
  QLabel* status;
  QLabel* caption;
  QPushButton* ok;
};

// Runs Execute and, once the chooser is up, hands it to `drive` from a queued call. A chooser that
// `drive` leaves open (say, after a failed assertion) is cancelled, so no test can hang.
bool ExecuteDriven(TSHBrowseForFolderEx& browser,
                   const std::function<void(const Chooser&)>& drive) {
  // Kept so it can be removed once Execute returns. Several tests reuse one browser, and a
  // leftover connection would drive its next dialog a second time.
  const QMetaObject::Connection connection =
      QObject::connect(&browser, &TSHBrowseForFolderEx::dialogOpened, [&drive](QWidget* dialog) {
        // The dialog is the context object, so the call runs inside the dialog's own event loop
        // after Execute has shown it. It is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [&drive, dialog] {
          const Chooser chooser(dialog);
          drive(chooser);
          // Rejecting a dialog that is still open lets Execute return instead of waiting on its
          // loop.
          if (chooser.dialog->isVisible()) chooser.dialog->reject();
        });
      });
  // Blocks in the chooser's loop; `drive` runs during this call.
  const bool answer = browser.Execute();
  QObject::disconnect(connection);
  return answer;
}

// A small tree: root/a/b, root/locked, root/open, root/keep and a plain file.
class FolderPickerTest : public ::testing::Test {
 protected:
  FolderPickerTest() {
    // Each test starts from this tree in a fresh temporary folder. file.txt gives a path that
    // exists but is not a folder.
    for (const char* folder : {"a", "a/b", "locked", "open", "keep"}) MakeFolder(temp_ / folder);
    WriteFile(temp_ / "file.txt", "not a folder");
  }

  QString Path(const std::string& name) const { return Q(temp_ / name); }
  QString Root() const { return Q(temp_.Path()); }

  // Opens the chooser on `initial`, records what `observe` reads and cancels.
  void OpenManual(TSHBrowseForFolderEx& browser, const QString& initial,
                  const std::function<void(const Chooser&)>& observe) {
    // With sfManual, the chooser is expected to start on SelectFolderName.
    browser.SelectFolder = sfManual;
    browser.SelectFolderName = initial;
    ExecuteDriven(browser, observe);
  }

  TempDir temp_;
};

TEST_F(FolderPickerTest, ManualNameSelectsAnExistingFolderElseTheTop) {
  struct Case {
    const char* name;
    QString manualName;
    QString expected;
  };
  // "a/../a/b" must come out as the normalised path a/b. A missing folder, a plain file and an
  // empty name all fall back to the top. RootFolder is left at its default, so in every case the
  // top level is just "/".
  const std::vector<Case> cases = {
      {"nested folder", Path("a/b"), Path("a/b")},
      {"path with a dot-dot step", Path("a/../a/b"), Path("a/b")},
      {"missing folder", Path("missing"), kTop},
      {"plain file", Path("file.txt"), kTop},
      {"empty name", QString(), kTop},
  };
  for (const Case& c : cases) {
    // A fresh browser per case, so no setting carries over from the case before.
    TSHBrowseForFolderEx browser;
    QString selected;
    QStringList top;
    OpenManual(browser, c.manualName, [&](const Chooser& chooser) {
      selected = chooser.SelectedPath();
      top = chooser.TopNodes();
    });
    EXPECT_EQ(selected, c.expected) << c.name;
    EXPECT_EQ(top, QStringList{kTop}) << c.name;
  }
}

TEST_F(FolderPickerTest, SpecialFoldersWithoutALinuxFolderSelectTheTop) {
  // Each of these kinds must still open the chooser, with the top selected.
  for (const TSelectFolder kind :
       {sfDrives, sfDesktop, sfFavorites, sfPrograms, sfRecent, sfSendTo, sfStartMenu, sfStartup}) {
    TSHBrowseForFolderEx browser;
    browser.SelectFolder = kind;
    QString selected;
    ExecuteDriven(browser, [&](const Chooser& chooser) { selected = chooser.SelectedPath(); });
    EXPECT_EQ(selected, kTop) << "select kind " << int{kind};
  }
}

TEST_F(FolderPickerTest, DesktopAndTemplatesComeFromTheXdgUserFolders) {
  MakeFolder(temp_ / "config");
  MakeFolder(temp_ / "Schreibtisch");
  // The desktop entry names a folder that exists, and the templates entry names a folder never
  // created. So the first kind must select Schreibtisch and the second must fall back to the top.
  WriteFile(temp_ / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (temp_ / "Schreibtisch") +
                                                 "\"\nXDG_TEMPLATES_DIR=\"" + (temp_ / "gone") +
                                                 "\"\n");
  // Points the XDG config lookup at the file written above instead of the user's own.
  const ScopedEnv configHome("XDG_CONFIG_HOME", temp_ / "config");
  struct Case {
    TSelectFolder kind;
    QString expected;
  };
  for (const Case& c : {Case{sfDesktopDir, Path("Schreibtisch")}, Case{sfTemplates, kTop}}) {
    TSHBrowseForFolderEx browser;
    browser.SelectFolder = c.kind;
    QString selected;
    ExecuteDriven(browser, [&](const Chooser& chooser) { selected = chooser.SelectedPath(); });
    EXPECT_EQ(selected, c.expected) << "select kind " << int{c.kind};
  }
}

TEST_F(FolderPickerTest, ManualRootIsTheTopNode) {
  TSHBrowseForFolderEx browser;
  browser.RootFolder = rfManual;
  // With root a and selection a/b, the tree's top level is only a. The second open reuses the
  // browser with a selection outside the root and expects the root itself to be selected.
  browser.RootFolderName = Path("a");
  QStringList top;
  QString selected;
  OpenManual(browser, Path("a/b"), [&](const Chooser& chooser) {
    top = chooser.TopNodes();
    selected = chooser.SelectedPath();
  });
  EXPECT_EQ(top, QStringList{Path("a")}) << "root a";
  EXPECT_EQ(selected, Path("a/b")) << "selection inside the root";

  OpenManual(browser, Path("open"),
             [&](const Chooser& chooser) { selected = chooser.SelectedPath(); });
  EXPECT_EQ(selected, Path("a")) << "selection outside the root gives the root";
}

TEST_F(FolderPickerTest, RootWithoutALinuxFolderAnswersFalseWithoutADialog) {
  // For these root kinds, Execute must answer false without ever emitting dialogOpened, so `drive`
  // never runs and `opened` stays false.
  for (const TRootFolder kind :
       {rfFavorites, rfPrograms, rfRecent, rfSendTo, rfStartMenu, rfStartup}) {
    TSHBrowseForFolderEx browser;
    browser.RootFolder = kind;
    bool opened = false;
    const bool answer = ExecuteDriven(browser, [&](const Chooser&) { opened = true; });
    EXPECT_FALSE(answer) << "root kind " << int{kind};
    EXPECT_FALSE(opened) << "root kind " << int{kind};
  }
}

TEST_F(FolderPickerTest, StatusLineFollowsTheOptions) {
  // Path display combined with the plain status-text bit still shows the path, replacing the
  // handler's text.
  constexpr TSHBrowseOptions kPathDisplay = OptionBit(sboReturnOnlyFSDirs) |
                                            OptionBit(sboStatusTextAndShowPath) |
                                            OptionBit(sboStatusText);
  constexpr TSHBrowseOptions kTextOnly = OptionBit(sboStatusText);
  const QString handlerText = QStringLiteral("ハンドラの文");
  struct Case {
    const char* name;
    TSHBrowseOptions options;
    bool withHandler;
    bool visible;
    QString afterSelecting;
  };
  // With sboStatusTextAndShowPath, the path wins. With sboStatusText alone, the handler's showText
  // appears, or nothing if there is no handler. Without either bit, the label is hidden.
  const std::vector<Case> cases = {
      {"path display replaces the handler's text", kPathDisplay, true, true, Path("open")},
      {"path display without handler", OptionBit(sboStatusTextAndShowPath), false, true,
       Path("open")},
      {"status text shows the handler's text", kTextOnly, true, true, handlerText},
      {"status text without handler is empty", kTextOnly, false, true, QString()},
      {"no status line", OptionBit(sboReturnOnlyFSDirs), true, false, handlerText},
  };
  for (const Case& c : cases) {
    TSHBrowseForFolderEx browser;
    browser.Options = c.options;
    if (c.withHandler) {
      // showText is an out-parameter. Its value is what the status line shows when only
      // sboStatusText is set.
      browser.OnSelectionChanged = [&](QObject*, QWidget*, const QString&, QString& showText,
                                       TOKButtonState&) { showText = handlerText; };
    }
    bool visible = false;
    QString atOpen;
    QString afterSelecting;
    // The handler has already run for a/b at open, yet every visible case expects an empty line
    // then. Only the later selection of `open` fills it.
    OpenManual(browser, Path("a/b"), [&](const Chooser& chooser) {
      visible = chooser.status->isVisible();
      atOpen = chooser.status->text();
      chooser.Select(Path("open"));
      afterSelecting = chooser.status->text();
    });
    EXPECT_EQ(visible, c.visible) << c.name;
    // A hidden status line is not checked for text.
    if (!c.visible) continue;
    EXPECT_EQ(atOpen, QString()) << c.name;
    EXPECT_EQ(afterSelecting, c.afterSelecting) << c.name;
  }
}

// The folders around the initial one are listed after the chooser opens and push it down; once its
// folder has been listed and sorted, the initial folder must still be in view.
TEST_F(FolderPickerTest, InitialFolderIsInViewOnceItsFolderIsListed) {
  // Names d1000 to d1299 all have four digits, so name order matches number order and d1250 sorts
  // to row 250. That row is far enough down that listing the rows above it pushes it out of view
  // unless the view follows.
  constexpr int kSiblings = 300;
  constexpr int kInitialRow = 250;
  const auto sibling = [](int number) { return "many/d" + std::to_string(1000 + number); };
  MakeFolder(temp_ / "many");
  for (int number = 0; number < kSiblings; ++number) MakeFolder(temp_ / sibling(number));
  TSHBrowseForFolderEx browser;
  browser.RootFolder = rfManual;
  browser.RootFolderName = Path("many");
  bool listed = false;
  bool inView = false;
  OpenManual(browser, Path(sibling(kInitialRow)), [&](const Chooser& chooser) {
    QTreeView& tree = *chooser.tree;
    // qWaitFor spins the event loop until the predicate holds or it times out, letting the folder
    // be listed in the background. The view check waits for this first, since the visual rectangle
    // of an unplaced row says nothing.
    listed = QTest::qWaitFor([&] {
      const QModelIndex current = tree.currentIndex();
      return tree.model()->rowCount(current.parent()) == kSiblings && current.row() == kInitialRow;
    });
    inView = QTest::qWaitFor([&] {
      return tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex()));
    });
  });
  // Without the listing, the view check would not test anything.
  ASSERT_TRUE(listed) << "the folder was listed and sorted";
  EXPECT_TRUE(inView) << "the view stayed where it was before the listing came";
}

// A folder name or an instruction that looks like markup is shown as it is.
TEST_F(FolderPickerTest, CaptionAndStatusLineShowTheirTextAsItIs) {
  // Under AutoText, this folder name and the caption below would be taken as markup. Both labels
  // must be PlainText, and the status must show the raw path.
  MakeFolder(temp_ / "<b>x");
  TSHBrowseForFolderEx browser;
  browser.Options = OptionBit(sboStatusTextAndShowPath);
  browser.Caption = QStringLiteral("<i>選択</i>");
  Qt::TextFormat captionFormat = Qt::AutoText;
  Qt::TextFormat statusFormat = Qt::AutoText;
  QString status;
  OpenManual(browser, Path("a"), [&](const Chooser& chooser) {
    chooser.Select(Path("<b>x"));
    status = chooser.status->text();
    captionFormat = chooser.caption->textFormat();
    statusFormat = chooser.status->textFormat();
  });
  EXPECT_EQ(status, Path("<b>x"));
  EXPECT_EQ(statusFormat, Qt::PlainText);
  EXPECT_EQ(captionFormat, Qt::PlainText);
}

TEST_F(FolderPickerTest, HandlerReceivesTheComponentTheDialogAndThePath) {
  TSHBrowseForFolderEx browser;
  QObject* sender = nullptr;
  QWidget* window = nullptr;
  QStringList paths;
  browser.OnSelectionChanged = [&](QObject* from, QWidget* wnd, const QString& path, QString&,
                                   TOKButtonState&) {
    sender = from;
    window = wnd;
    paths << path;
  };
  QWidget* dialog = nullptr;
  OpenManual(browser, Path("a"), [&](const Chooser& chooser) {
    dialog = chooser.dialog;
    chooser.Select(Path("a/b"));
  });
  EXPECT_EQ(sender, &browser) << "sender";
  EXPECT_EQ(window, dialog) << "window";
  EXPECT_EQ(paths, (QStringList{Path("a"), Path("a/b")})) << "initial selection, then the user's";
}

TEST_F(FolderPickerTest, HandlerControlsTheOkButton) {
  TSHBrowseForFolderEx browser;
  // Only locked and open set a state; for keep, okButtonState is left untouched. The steps show
  // that keep inherits whatever the last decision was: enabled after open, disabled after locked.
  browser.OnSelectionChanged = [&](QObject*, QWidget*, const QString& path, QString&,
                                   TOKButtonState& okButtonState) {
    if (path == Path("locked")) okButtonState = obsDisabled;
    if (path == Path("open")) okButtonState = obsEnabled;
  };
  struct Step {
    const char* folder;
    bool okEnabled;
  };
  const std::vector<Step> steps = {
      {"open", true}, {"keep", true}, {"locked", false}, {"keep", false}, {"open", true}};
  // Starts true, so EXPECT_FALSE only passes if the queued read really happened and saw a disabled
  // button.
  bool atOpen = true;
  std::vector<bool> enabled;
  OpenManual(browser, Path("locked"), [&](const Chooser& chooser) {
    atOpen = chooser.ok->isEnabled();
    for (const Step& step : steps) {
      chooser.Select(Path(step.folder));
      enabled.push_back(chooser.ok->isEnabled());
    }
  });
  EXPECT_FALSE(atOpen) << "initial selection of a locked folder";
  ASSERT_EQ(enabled.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(enabled[i], steps[i].okEnabled) << "step " << i << ": " << steps[i].folder;
}

TEST_F(FolderPickerTest, HandlerErrorIsShownAndEndsThatNotification) {
  TSHBrowseForFolderEx browser;
  browser.Options = OptionBit(sboStatusTextAndShowPath);
  // Throws only for locked, after setting obsDisabled. The box must show the exception's message,
  // the status line must keep keep's path, and the OK button must stay enabled.
  browser.OnSelectionChanged = [&](QObject*, QWidget*, const QString& path, QString&,
                                   TOKButtonState& okButtonState) {
    if (path != Path("locked")) return;
    okButtonState = obsDisabled;
    throw std::runtime_error("ハンドラの失敗");
  };
  QString boxText;
  QString status;
  bool okEnabled = false;
  OpenManual(browser, Path("open"), [&](const Chooser& chooser) {
    chooser.Select(Path("keep"));
    // Queued before the failing selection, so it runs on the next turn of whichever loop is
    // running, including a modal box's own. A modal widget that is not a QMessageBox, such as the
    // chooser itself, is left alone.
    QTimer::singleShot(0, [&boxText] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxText = box->text();
        box->accept();
      }
    });
    chooser.Select(Path("locked"));
    status = chooser.status->text();
    okEnabled = chooser.ok->isEnabled();
  });
  EXPECT_TRUE(boxText.startsWith(QStringLiteral("ハンドラの失敗"))) << boxText.toStdString();
  EXPECT_EQ(status, Path("keep")) << "status line left as it was";
  EXPECT_TRUE(okEnabled) << "OK state of the failed handler not applied";
}

TEST_F(FolderPickerTest, OkGivesTheFolderAndItsNameAndCancelClearsThem) {
  // One browser for OK and then Cancel, so the second result shows that cancelling clears the
  // FolderName and DisplayName set by the first. DisplayName is the last path part, "a".
  TSHBrowseForFolderEx browser;
  browser.Caption = QStringLiteral("ｺﾋﾟｰするﾌｫﾙﾀﾞを選択してください。");
  QString caption;
  browser.SelectFolder = sfManual;
  browser.SelectFolderName = Path("a/b");
  const bool chosen = ExecuteDriven(browser, [&](const Chooser& chooser) {
    caption = chooser.caption->text();
    chooser.Select(Path("a"));
    chooser.ok->click();
  });
  EXPECT_TRUE(chosen) << "OK";
  EXPECT_EQ(caption, browser.Caption) << "instruction line";
  EXPECT_EQ(browser.FolderName(), Path("a")) << "OK";
  EXPECT_EQ(browser.DisplayName(), QStringLiteral("a")) << "OK";

  const bool cancelled = ExecuteDriven(browser, [](const Chooser& chooser) {
    chooser.dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  });
  EXPECT_FALSE(cancelled) << "Cancel";
  EXPECT_EQ(browser.FolderName(), QString()) << "Cancel after OK";
  EXPECT_EQ(browser.DisplayName(), QString()) << "Cancel after OK";
}

TEST_F(FolderPickerTest, CenterScreenTakesHalfTheFreeWidthAndAThirdOfTheFreeHeight) {
  TSHBrowseForFolderEx browser;
  browser.ShowStyle = ssCenterScreen;
  QPoint position;
  QPoint expected;
  ExecuteDriven(browser, [&](const Chooser& chooser) {
    const QRect workArea = chooser.dialog->screen()->availableGeometry();
    const QSize size = chooser.dialog->frameGeometry().size();
    // For example, a 1000x800 work area and a 400x300 frame give ((1000-400)/2, (800-300)/3) =
    // (300, 166), with integer division dropping the fraction. No work-area origin is added.
    expected =
        QPoint((workArea.width() - size.width()) / 2, (workArea.height() - size.height()) / 3);
    position = chooser.dialog->pos();
  });
  EXPECT_EQ(position, expected) << "ssCenterScreen";
}

TEST_F(FolderPickerTest, ClientPlacesTheDialogAtTheOwnerFormsClientOrigin) {
  QWidget form;
  // Owner at 137,71. ssClient is the default, and the chooser's top-left must land on the owner's
  // client origin in global coordinates.
  form.setGeometry(137, 71, 500, 400);
  form.show();
  auto* browser = new TSHBrowseForFolderEx(&form);
  ASSERT_EQ(browser->ShowStyle, ssClient) << "default placement";
  QPoint position;
  ExecuteDriven(*browser, [&](const Chooser& chooser) { position = chooser.dialog->pos(); });
  EXPECT_EQ(position, form.mapToGlobal(QPoint(0, 0))) << "ssClient";
  // The offscreen platform draws no window frame, so the client origin equals the geometry set
  // above.
  EXPECT_EQ(position, QPoint(137, 71)) << "ssClient on a frameless screen";
}

// Whatever the screen's size and scale, the chooser and its buttons lie inside the work area when
// the chooser places itself, with its owner in the screen's bottom-right corner.
TEST_F(FolderPickerTest, TheChooserAndItsButtonsStayInsideTheWorkArea) {
  QWidget form;
  form.resize(200, 150);
  form.show();
  const QRect workArea = form.screen()->availableGeometry();
  // Puts the owner 100 px from the work area's bottom-right corner. A chooser placed at its client
  // origin would then run off the screen unless it is moved back inside.
  form.move(workArea.bottomRight() - QPoint(100, 100));
  const auto onScreen = [](const QWidget* widget) {
    // A child widget's global rectangle is its top-left mapped to screen coordinates, plus its
    // size.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  };
  struct Case {
    const char* name;
    TShowStyle style;
  };
  for (const Case& c : {Case{"client", ssClient}, Case{"centre", ssCenterScreen}}) {
    auto* browser = new TSHBrowseForFolderEx(&form);
    browser->ShowStyle = c.style;
    QRect dialog;
    QRect ok;
    QRect cancel;
    ExecuteDriven(*browser, [&](const Chooser& chooser) {
      dialog = chooser.dialog->frameGeometry();
      ok = onScreen(chooser.ok);
      cancel = onScreen(chooser.dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    });
    // Failure text gives the case, position and size, and the work area's size.
    const auto text = [&](const QRect& place) {
      return std::string(c.name) + ": " + std::to_string(place.x()) + "," +
             std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" +
             std::to_string(place.height()) + " in " + std::to_string(workArea.width()) + "x" +
             std::to_string(workArea.height());
    };
    EXPECT_TRUE(workArea.contains(dialog)) << text(dialog);
    EXPECT_TRUE(workArea.contains(ok)) << "OK " << text(ok);
    EXPECT_TRUE(workArea.contains(cancel)) << "Cancel " << text(cancel);
  }
}

}  // namespace
}  // namespace kestrow::qt
