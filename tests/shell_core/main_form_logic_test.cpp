// The main window's logic against a recording view, the same on every system: what each handler
// asks of the windows, in order, and what reaches the settings.
#include "shell/core/MainFormLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/FileSystem.h"
#include "shell/core/Texts.inc"
#include "tests/support/Fakes.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/TempDir.h"

namespace {

namespace shell = kestrow::shell;
using shell::CheckBox;
using shell::EditBox;
using shell::SystemCommandAction;

// Holds the boxes' contents and writes down every other request.
class RecordingView final : public shell::MainFormView {
 public:
  // A box never written reads back as an empty string, as a blank edit control would.
  std::string EditText(EditBox box) const override {
    const auto found = edits.find(box);
    return found == edits.end() ? std::string() : found->second;
  }
  void SetEditText(EditBox box, const std::string& text) override { edits[box] = text; }
  // A check box never set reads as unchecked.
  bool IsChecked(CheckBox box) const override {
    const auto found = checks.find(box);
    return found != checks.end() && found->second;
  }
  void SetChecked(CheckBox box, bool checked) override { checks[box] = checked; }
  void SetExtendNameEnabled(bool enabled) override { extendNameEnabled = enabled; }
  // Only the request is logged, not the box, so call lists show where focusing falls among the
  // other requests.
  void FocusEdit(EditBox) override { calls.push_back("focus"); }
  // SetStartEnabled(false) is logged as "stop-enabled", the button state while a run goes; true is
  // logged as "start-enabled".
  void SetStartEnabled(bool startEnabled) override {
    calls.push_back(startEnabled ? "start-enabled" : "stop-enabled");
  }
  // The status texts are kept, not logged, so a test sees only the latest pair.
  void ShowStatus(const std::string& statusLine, const std::string& trayHint) override {
    status = statusLine;
    hint = trayHint;
  }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetStatusBarHint(const std::string& text) override { statusBarHint = text; }
  void ShowTrayPicture(shell::TrayPicture picture) override {
    calls.push_back(picture == shell::TrayPicture::Idle ? "idle" : "copying");
  }
  void SetTrayIconShown(bool shown) override { calls.push_back(shown ? "icon" : "no-icon"); }
  void SetOpenMenuItemEnabled(bool enabled) override {
    calls.push_back(enabled ? "open-item-on" : "open-item-off");
  }
  void HideApplication() override { calls.push_back("hide"); }
  void MinimiseApplication() override { calls.push_back("minimise"); }
  void RestoreApplication() override { calls.push_back("restore"); }
  void BringToFront() override { calls.push_back("front"); }
  // Logs the title and then the text; the answer comes from answerYes, which defaults to no.
  bool AskYesNo(const std::string& text, const std::string& title) override {
    calls.push_back("ask " + title + " " + text);
    return answerYes;
  }
  void CloseMainWindow() override { calls.push_back("close"); }
  void ShowErrorBox(const std::string& message) override { calls.push_back("error " + message); }
  void ShowPicSizeDialog() override { calls.push_back("pic-size"); }
  // Logs the prompt and, after "@", the folder the dialog starts in. It returns chosen, where
  // nullopt stands for a cancelled dialog.
  std::optional<std::string> BrowseForFolder(const std::string& prompt,
                                             const std::string& startAt) override {
    calls.push_back("browse " + prompt + " @" + startAt);
    return chosen;
  }
  // offered is cleared first, so it holds only the latest list. Each row passes through Slashed,
  // as the tests' expected rows do, so the two compare alike.
  std::optional<std::size_t> ChooseFromList(const std::string& caption, const std::string& prompt,
                                            const std::vector<std::string>& rows) override {
    calls.push_back("choose " + caption + " " + prompt);
    offered.clear();
    for (const std::string& row : rows) offered.push_back(kestrow::test::Slashed(row));
    return listChoice;
  }

  std::map<EditBox, std::string> edits;
  std::map<CheckBox, bool> checks;
  bool extendNameEnabled = false;
  std::string status, hint, caption, statusBarHint;
  std::vector<std::string> calls;
  bool answerYes = false;
  std::optional<std::string> chosen;
  std::vector<std::string> offered;
  std::optional<std::size_t> listChoice;
};

class MainFormLogicTest : public ::testing::Test {
 protected:
  // Each call replaces the logic but keeps the same view, timers, clock and registry, then runs
  // FormCreate. Because the registry outlives the logic, a later Create loads whatever an earlier
  // OkButtonClick stored. The registry service is a lambda that returns the member.
  shell::MainFormLogic& Create() {
    logic = std::make_unique<shell::MainFormLogic>(
        view, shell::MainFormTimers{scan, start, access},
        shell::MainFormServices{[this]() -> kestrow::platform::Registry& { return registry; },
                                {}, *files, clock, {}, folders});
    logic->FormCreate();
    return *logic;
  }

  // Stores a cache folder that holds one picture and a copy folder beside it, so that the first
  // pass of a run finds an entry to copy, then starts again from the stored settings.
  void StoreFoldersWithOnePicture() {
    kestrow::test::MakeFolder(work / "cache");
    kestrow::test::MakeFolder(work / "copies");
    // The file name is appended to the cache folder's path string, so the picture lies directly
    // inside the cache folder.
    kestrow::test::WriteFile(work / "cache" + "/photo.jpg", "picture bytes");
    Create().FormShow();
    view.edits[EditBox::CacheFolder] = kestrow::test::Slashed(work / "cache");
    view.edits[EditBox::CopyFolder] = kestrow::test::Slashed(work / "copies");
    logic->OkButtonClick();
    // Clearing the boxes and the log before the second Create means later checks see only what the
    // new logic loads from the registry.
    view.edits.clear();
    view.calls.clear();
    Create();
  }

  RecordingView view;
  kestrow::test::FakeTimer scan, start, access;
  kestrow::test::FakeClock clock;
  kestrow::test::MemoryRegistry registry;
  std::unique_ptr<kestrow::platform::FileSystem> files = kestrow::platform::MakeSystemFileSystem();
  std::unique_ptr<shell::MainFormLogic> logic;
  kestrow::engine::UserFolders folders;
  kestrow::test::TempDir work;
};

// A home folder whose Chromium keeps one cache of two entries in its Default profile.
class FoundCacheTest : public MainFormLogicTest {
 protected:
  // The two entries hold 100 and 254 bytes, 354 in all, which is the "2件(354Bytes)" the expected
  // rows show. CacheHome points the search at home/.cache, where the profile's cache lies.
  void SetUp() override {
    std::filesystem::create_directories(cache + "/Cache_Data");
    kestrow::test::WriteFile(cache + "/Cache_Data/0123456789abcdef_0", std::string(100, 'a'));
    kestrow::test::WriteFile(cache + "/Cache_Data/fedcba9876543210_0", std::string(254, 'b'));
    folders.CacheHome = home / ".cache";
  }

  kestrow::test::TempDir home;
  const std::string cache = kestrow::test::Slashed(home / ".cache/chromium/Default/Cache");
  // A found cache's row gives its name, its kind, the count and byte total of its entries, and
  // then its path, separated by two spaces.
  const std::string row = "Chromium (Default)  Chromium形式  2件(354Bytes)  " + cache;
  const std::string cacheHome = kestrow::test::Slashed(home / ".cache");
  // The first row stands for the whole cache home. It counts its one cache and shows the same two
  // entries and 354 bytes.
  const std::string allRow = "すべてのﾌﾞﾗｳｻﾞ (1個のｷｬｯｼｭ)  2件(354Bytes)  " + cacheHome;
};

TEST_F(FoundCacheTest, TheBrowseButtonOffersTheCachesFoundAndAnyOtherFolder) {
  struct Case {
    const char* what;
    std::optional<std::size_t> picked;
    std::string shown;
    std::vector<std::string> calls;
  };
  // Adjacent string literals join with the text macros to form the line the view logs when the
  // list is offered.
  const std::string choose = "choose " KT_FOUND_CACHES_CAPTION " " KT_FOUND_CACHES_PROMPT;
  // Index 0 picks the cache home row, 1 the single cache, and 2 "other folder", which opens the
  // folder dialog with an empty start. A nullopt means the list was cancelled: nothing is focused
  // and the box stays empty.
  const Case cases[] = {
      {"all of them", 0, cacheHome, {choose, "focus"}},
      {"the cache", 1, cache, {choose, "focus"}},
      {"another folder", 2, "/chosen", {choose, "browse " KT_CACHE_FOLDER_PROMPT " @", "focus"}},
      {"cancelled", std::nullopt, "", {choose}},
  };
  // Each case gets a fresh logic and an empty log, and the boxes are cleared at the end, so no
  // case sees what an earlier one left behind.
  for (const Case& c : cases) {
    Create().FormShow();
    view.calls.clear();
    view.chosen = "/chosen";
    view.listChoice = c.picked;
    logic->CacheFolderButtonClick();
    EXPECT_EQ(view.offered,
              (std::vector<std::string>{allRow, row, KT_FOUND_CACHES_OTHER_FOLDER}))
        << c.what;
    EXPECT_EQ(kestrow::test::Slashed(view.edits[EditBox::CacheFolder]), c.shown) << c.what;
    EXPECT_EQ(view.calls, c.calls) << c.what;
    view.edits.clear();
  }
}

// FirstShown offers the list without the "other folder" row. The pick only fills the box: Settings
// keeps an empty cache folder until OkButtonClick applies it. Once a folder is stored, a second
// FirstShown asks nothing at all.
TEST_F(FoundCacheTest, TheFirstShowingOffersThemOnlyWhileNoCacheFolderIsSet) {
  Create().FormShow();
  view.listChoice = 0;
  logic->FirstShown();
  EXPECT_EQ(view.offered, (std::vector<std::string>{allRow, row}));
  EXPECT_EQ(kestrow::test::Slashed(view.edits[EditBox::CacheFolder]), cacheHome);
  EXPECT_EQ(logic->Settings().CacheFolder, "") << "nothing is applied without the user";

  logic->OkButtonClick();
  view.calls.clear();
  logic->FirstShown();
  EXPECT_EQ(view.calls, std::vector<std::string>{});
}

// The first row is for the caches the cache home holds only: a Flatpak browser's cache, in the
// home folder, has its own row alone.
TEST_F(FoundCacheTest, TheRowForAllOfThemComesOnlyWithACacheInTheCacheHome) {
  // The home cache is removed and a per-app cache is made under .var instead. Home is set so the
  // search reaches it, and the expected list then has no cache home row, only that cache's row
  // with its one 100-byte entry.
  std::filesystem::remove_all(home / ".cache/chromium");
  const std::string flatpak = kestrow::test::Slashed(
      home / ".var/app/org.chromium.Chromium/cache/chromium/Default/Cache");
  std::filesystem::create_directories(flatpak + "/Cache_Data");
  kestrow::test::WriteFile(flatpak + "/Cache_Data/0123456789abcdef_0", std::string(100, 'a'));
  folders.Home = home.Path();
  Create().FormShow();
  view.listChoice = std::nullopt;

  logic->CacheFolderButtonClick();

  EXPECT_EQ(view.offered,
            (std::vector<std::string>{
                "Chromium (Flatpak) (Default)  Chromium形式  1件(100Bytes)  " + flatpak,
                KT_FOUND_CACHES_OTHER_FOLDER}));
}

TEST_F(MainFormLogicTest, CreationSetsTheFirstTexts) {
  Create();
  EXPECT_EQ(view.caption, "Kestrow  Ver 1.4");
  EXPECT_EQ(view.status, "ｷｬｯｼｭｺﾋﾟｰ処理を 開始していません。");
  EXPECT_EQ(view.hint, "Kestrow - 未処理開始");
  EXPECT_NE(view.statusBarHint.find("Kestrow  Ver 1.4"), std::string::npos);
  // The start timer is the one behind the automatic start, so it must stay off while IconStart is
  // not checked.
  EXPECT_FALSE(start.Enabled()) << "no auto start without IconStart";
}

TEST_F(MainFormLogicTest, ShowFillsTheBoxesWithTheDefaults) {
  Create().FormShow();
  const std::map<EditBox, std::string> expected = {
      {EditBox::CacheFolder, ""},  {EditBox::CopyFolder, ""}, {EditBox::ExtendName, "htm,jpg,gif"},
      {EditBox::MinSize, "1"},     {EditBox::MaxSize, "1000"}, {EditBox::ScanTime, "60"},
      {EditBox::MinWidth, "1"},    {EditBox::MaxWidth, "2000"}, {EditBox::MinHeight, "1"},
      {EditBox::MaxHeight, "2000"}};
  EXPECT_EQ(view.edits, expected);
  EXPECT_TRUE(view.extendNameEnabled);
  EXPECT_TRUE(logic->ControlsFilled());
}

// Traced here: "abc" is no number and falls back to the default 1; the fullwidth "１" parses as 1;
// "-7" is kept negative. The cache folder loses its leading blank, tab and trailing blank, but
// ExtendName keeps its spaces. After applying, the number boxes are rewritten with the stored
// numbers while the text boxes stay as typed.
TEST_F(MainFormLogicTest, ApplyTrimsFoldersParsesNumbersAndFallsBack) {
  Create().FormShow();
  view.edits[EditBox::CacheFolder] = " \t/cache ";
  view.edits[EditBox::ExtendName] = " jpg ";
  view.edits[EditBox::MinSize] = "abc";
  view.edits[EditBox::ScanTime] = "１";
  view.edits[EditBox::MaxHeight] = "-7";
  view.checks[CheckBox::PicSize] = true;
  logic->OkButtonClick();
  EXPECT_EQ(logic->Settings().CacheFolder, "/cache");
  EXPECT_EQ(logic->Settings().ExtendName, " jpg ");
  EXPECT_EQ(logic->Settings().MinSize, 1);
  EXPECT_EQ(logic->Settings().ScanTime, 1);
  EXPECT_EQ(logic->Settings().MaxHeight, -7);
  EXPECT_TRUE(logic->Settings().PicSize);
  EXPECT_EQ(view.edits[EditBox::MinSize], "1") << "a number box shows the number stored";
  EXPECT_EQ(view.edits[EditBox::ScanTime], "1");
  EXPECT_EQ(view.edits[EditBox::MaxHeight], "-7");
  EXPECT_EQ(view.edits[EditBox::CacheFolder], " \t/cache ") << "a text box stays as typed";
  EXPECT_EQ(view.edits[EditBox::ExtendName], " jpg ");
}

TEST_F(MainFormLogicTest, EveryNumberBoxShowsWhatTheRunUsesAfterApplyAndStart) {
  enum class Commit { Apply, Start };
  for (const Commit commit : {Commit::Apply, Commit::Start}) {
    Create().FormShow();
    // Picks every edit box in kSettingBoxes that is neither a folder nor ExtendName, that is every
    // number box, and fills it with text that cannot be parsed.
    for (const shell::SettingBox& place : shell::kSettingBoxes)
      if (const auto* box = std::get_if<EditBox>(&place.Box); box != nullptr && !place.Folder &&
                                                               *box != EditBox::ExtendName)
        view.edits[*box] = "abc";
    // Fullwidth digits wrapped in blanks must still read as 20, while every "abc" box shows its
    // default after either commit path.
    view.edits[EditBox::MaxSize] = " ２０ ";
    if (commit == Commit::Apply) logic->OkButtonClick();
    else logic->StartButtonClick();
    const std::map<EditBox, std::string> expected = {
        {EditBox::CacheFolder, ""},  {EditBox::CopyFolder, ""}, {EditBox::ExtendName, "htm,jpg,gif"},
        {EditBox::MinSize, "1"},     {EditBox::MaxSize, "20"}, {EditBox::ScanTime, "60"},
        {EditBox::MinWidth, "1"},    {EditBox::MaxWidth, "2000"}, {EditBox::MinHeight, "1"},
        {EditBox::MaxHeight, "2000"}};
    EXPECT_EQ(view.edits, expected) << (commit == Commit::Apply ? "apply" : "start");
    EXPECT_EQ(logic->Settings().MaxSize, 20);
  }
}

TEST_F(MainFormLogicTest, StartAndStopSwitchTheButtonsAndTexts) {
  // The stored folders give the run valid paths, so the start succeeds and its first pass copies
  // the picture.
  StoreFoldersWithOnePicture();
  logic->FormShow();
  logic->StartButtonClick();
  EXPECT_TRUE(logic->State().Running);
  EXPECT_TRUE(scan.Enabled());
  logic->StopButtonClick();
  EXPECT_FALSE(logic->State().Running);
  EXPECT_FALSE(scan.Enabled());
  EXPECT_EQ(view.status, "ｷｬｯｼｭｺﾋﾟｰ処理を 停止しています。");
  EXPECT_EQ(view.hint, "Kestrow - 処理停止");
  // The first pass finds the picture, so the copying picture shows until the access timer.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"stop-enabled", "copying", "start-enabled"}));
  // Stopping leaves the access timer on. Only its tick turns it off and puts the idle picture
  // back, as the next lines show.
  EXPECT_TRUE(access.Enabled());
  logic->AccessTimerTimer();
  EXPECT_FALSE(access.Enabled());
  EXPECT_EQ(view.calls.back(), "idle");
}

// A log-off first asks whether the session may end, and another program may still refuse it: the
// run's last pass comes at the question, a refused log-off ends nothing, and only the end itself
// closes the window.
TEST_F(MainFormLogicTest, TheSessionsQuestionMakesTheLastPassAndOnlyItsEndCloses) {
  // The file is written after the start, so only the pass that HandleQueryEndSession makes can
  // have copied it.
  const kestrow::test::TempDir cache;
  const kestrow::test::TempDir copy;
  Create().FormShow();
  view.edits[EditBox::CacheFolder] = cache.Path();
  view.edits[EditBox::CopyFolder] = copy.Path();
  logic->StartButtonClick();
  kestrow::test::WriteFile(cache / "last.htm", std::string(2048, 'k'));
  view.calls.clear();

  logic->HandleQueryEndSession();
  EXPECT_TRUE(kestrow::test::FileExists(copy / "last.htm")) << "copied at the question";
  // false means the log-off was refused, so the run, the scan timer and the window must all stay
  // as they were.
  logic->HandleEndSession(false);
  EXPECT_TRUE(logic->State().Running) << "a refused log-off ends nothing";
  EXPECT_TRUE(scan.Enabled());
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "close"), 0);

  logic->HandleEndSession(true);
  EXPECT_EQ(view.calls.back(), "close");
}

TEST_F(MainFormLogicTest, TheAutoStartFillsTheBoxesFirstAndGoesToTheTray) {
  StoreFoldersWithOnePicture();
  // IconStart is checked before the tick while the boxes are still unfilled. The ScanTime box
  // reading "60" afterwards shows StartTimerTimer filled them itself.
  view.checks[CheckBox::IconStart] = true;  // the boxes are not filled yet: FormShow must run
  start.SetEnabled(true);
  logic->StartTimerTimer();
  EXPECT_FALSE(start.Enabled());
  EXPECT_EQ(view.edits[EditBox::ScanTime], "60");
  // The tray steps come first and the run's start follows: the stop button is enabled and the
  // copying picture shows for the picture found.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"minimise", "hide", "icon", "open-item-on",
                                                  "stop-enabled", "copying"}));
  EXPECT_TRUE(logic->State().Running);
}

TEST_F(MainFormLogicTest, TheExitQuestionEndsOnlyOnYes) {
  struct Case {
    bool fromTray;
    bool yes;
    std::vector<std::string> after;
  };
  const std::string ask = "ask " KT_EXIT_QUESTION_CAPTION " " KT_EXIT_QUESTION;
  // From the tray menu a yes removes the icon before closing, while from the button a yes only
  // closes. A no leaves nothing but the question in the log.
  for (const Case& c : {Case{true, false, {ask}}, Case{true, true, {ask, "no-icon", "close"}},
                        Case{false, false, {ask}}, Case{false, true, {ask, "close"}}}) {
    Create();
    view.calls.clear();
    view.answerYes = c.yes;
    if (c.fromTray)
      logic->ExitMenuItemClick();
    else
      logic->ExitButtonClick();
    EXPECT_EQ(view.calls, c.after) << "tray " << c.fromTray << " yes " << c.yes;
  }
}

TEST_F(MainFormLogicTest, TrayPresenceSteps) {
  Create();
  view.calls.clear();
  // Closing the window sends it to the tray, the menu's Open item brings it back, and an accepted
  // end of session closes it. The log shows every step in order.
  logic->CloseBoxClick();
  logic->OpenMenuItemClick();
  logic->HandleEndSession(true);
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"minimise", "hide", "icon", "open-item-on", "open-item-off",
                                      "restore", "front", "close"}));
}

TEST_F(MainFormLogicTest, BrowsingWritesOnlyAChosenFolderBack) {
  Create().FormShow();
  view.edits[EditBox::CopyFolder] = "/start";
  // chosen is still unset, so this browse counts as cancelled and "/start" stays in the box. The
  // cache browse then starts from its empty box, writes "/chosen" and focuses the box; only a
  // chosen folder is followed by "focus".
  logic->CopyFolderButtonClick();
  EXPECT_EQ(view.edits[EditBox::CopyFolder], "/start");
  view.chosen = "/chosen";
  logic->CacheFolderButtonClick();
  EXPECT_EQ(view.edits[EditBox::CacheFolder], "/chosen");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"browse " KT_COPY_FOLDER_PROMPT " @/start",
                                                  "browse " KT_CACHE_FOLDER_PROMPT " @",
                                                  "focus"}));
}

TEST(ErrorBoxTextTest, AddsAFullStopAfterCharactersAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // A full stop is added only when the last character sorts above '.'. So "bad", "why?" and the
  // Japanese text gain one, "-" sorts below '.' and is left alone, "done." already ends in one,
  // and an empty message stays empty.
  for (const Case& c : {Case{"", ""}, Case{"done.", "done."}, Case{"bad", "bad."},
                        Case{"why?", "why?."}, Case{"a-", "a-"}, Case{"不正です", "不正です."}})
    EXPECT_EQ(shell::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(SystemCommandTest, EachCodeHasItsRule) {
  struct Case {
    unsigned code;
    SystemCommandAction action;
  };
  // Neighbouring codes are paired so each rule is shown to hold only at its exact code or range.
  // 0xF000 through 0xF008 are ignored but 0xF009 gets the default; 0xF020 and 0xF060 have their
  // own actions, while 0xF022 and 0xF061 fall back to the default.
  for (const Case& c : {Case{0xF000, SystemCommandAction::Ignore},
                        Case{0xF008, SystemCommandAction::Ignore},
                        Case{0xF009, SystemCommandAction::Default},
                        Case{0xF010, SystemCommandAction::Default},
                        Case{0xF020, SystemCommandAction::DefaultThenTray},
                        Case{0xF022, SystemCommandAction::Default},
                        Case{0xF060, SystemCommandAction::ToTray},
                        Case{0xF061, SystemCommandAction::Default},
                        Case{0xF120, SystemCommandAction::Default}})
    EXPECT_EQ(shell::ActionForSystemCommand(c.code), c.action) << std::hex << c.code;
}

}  // namespace
