// kestrow-pass as a user runs it: the usage on --help, a wrong command line and a missing folder
// told on standard error with their own exit codes, a pass that copies, and the list of the browser
// caches of a home folder laid out as the browsers lay theirs, row for row the browse list's.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cache/CacheFinder.h"
#include "platform/FileSystem.h"
#include "shell/core/FoundCacheText.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kestrow::test {
namespace {

// The program's exit codes: 0 for a finished pass or for help, 1 for a folder that is not there, 2
// for a command line it refuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Each test gets a fresh temporary home. The cache and copy paths lie inside it, but each test
// creates them itself when it needs them.
class KestrowPassTest : public ::testing::Test {
 protected:
  // Runs the built program with HOME set to the temporary home, and with the locale and time zone
  // fixed to C.UTF-8 and UTC.
  ProgramRun Run(const std::vector<std::string>& arguments) const {
    return RunProgram(KESTROW_PASS_PROGRAM, arguments,
                      {"HOME=" + home.Path(), "LC_ALL=C.UTF-8", "TZ=UTC"});
  }

  TempDir home;
  const std::string cache = home / "cache";
  const std::string copy = home / "copy";
};

// Splits at line ends; a final newline adds no empty line, so "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The options ("--name") a text names, in its words apart by spaces or line ends.
std::vector<std::string> OptionsIn(const std::string& text) {
  std::vector<std::string> options;
  std::istringstream stream(text);
  // A word counts only if, after its "--", it has nothing but lowercase letters and hyphens:
  // "--min-kb" counts, while "--" alone, "DIR" and "--cache," with its comma do not.
  for (std::string word; stream >> word;)
    if (word.starts_with("--") && word.size() > 2 &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2) == std::string::npos)
      options.push_back(word);
  return options;
}

// Splits at tabs; a tab at the very end adds no empty cell, so "a\tb\t" gives {"a", "b"}.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream stream(line);
  for (std::string cell; std::getline(stream, cell, '\t');) cells.push_back(cell);
  return cells;
}

TEST_F(KestrowPassTest, HelpPrintsTheUsageOnStandardOutputAndEveryOptionIsInTheManualPage) {
  const std::string manual = ReadFile(KESTROW_SOURCE_DIR "/packaging/kestrow-pass.1");
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = Run({help});
    EXPECT_EQ(run.ExitCode, kDone) << help;
    EXPECT_EQ(run.Err, "") << help;
    ASSERT_TRUE(run.Out.starts_with("usage: kestrow-pass --cache DIR --copy DIR")) << run.Out;

    const std::vector<std::string> options = OptionsIn(run.Out);
    // The manual page is roff, which writes each hyphen as "\-", so "--cache" is looked for as
    // "\-\-cache".
    for (const std::string& option : options)
      EXPECT_NE(manual.find("\\-\\-" + option.substr(2)), std::string::npos)
          << "the manual page tells nothing of " << option;
    // A floor on the count, so that the loop cannot pass just because OptionsIn found no options.
    EXPECT_GE(options.size(), 14u);
  }
}

TEST_F(KestrowPassTest, AWrongCommandLineIsToldOnStandardErrorAndEndsWithTwo) {
  // Both folders exist, so the only thing wrong in each case is the arguments.
  MakeFolder(cache);
  MakeFolder(copy);
  struct Case {
    std::vector<std::string> arguments;
    std::string told;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{}, "--cache and --copy are required"},
      {{"--cache", cache}, "--cache and --copy are required"},
      {{"--cache"}, "--cache needs a value"},
      {{"--cache", cache, "--copy", copy, "--min-kb", "ten"}, "--min-kb takes a whole number"},
      {{"--cache", cache, "--copy", copy, "--pic", "1,2,3"}, "--pic takes four numbers"},
      {{"--cache", cache, "--copy", copy, "--passes", "0"},
       "--passes takes a number of at least 1"},
      {{"--cache", cache, "--copy", copy, "--interval", "-1"},
       "--interval takes a number of seconds"},
      {{"--cache", cache, "--copy", copy, "--ext", "jpg", "--all"}, "--ext and --all exclude"},
      {{"--find-caches", "--all"}, "--find-caches takes no other option"},
  };
  // Each refusal gives code 2 and nothing on standard output. Standard error starts with the
  // program's name and the message, and the usage text follows it.
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.ExitCode, kUsage) << c.told;
    EXPECT_EQ(run.Out, "") << c.told;
    EXPECT_TRUE(run.Err.starts_with("kestrow-pass: " + c.told)) << run.Err;
    EXPECT_NE(run.Err.find("usage: kestrow-pass"), std::string::npos) << run.Err;
  }
}

TEST_F(KestrowPassTest, AMissingFolderIsToldOnStandardErrorAndEndsWithOne) {
  MakeFolder(cache);
  MakeFolder(copy);
  WriteFile(cache + "/picture.jpg", std::string(2048, 'p'));
  const std::string missing = home / "missing";
  const std::string aFile = home / "a file";
  WriteFile(aFile, "not a folder");
  struct Case {
    const char* what;
    std::string cacheFolder;
    std::string copyFolder;
    std::string told;
  };
  // A folder that does not exist and a plain file standing where a folder should be get the same
  // message.
  const Case cases[] = {
      {"no cache folder", missing, copy, "the cache folder '" + missing + "' (--cache)"},
      {"no copy folder", cache, missing, "the copy folder '" + missing + "' (--copy)"},
      {"a file for a copy folder", cache, aFile, "the copy folder '" + aFile + "' (--copy)"},
  };
  // "--all --old" make the rest of the command line valid, so only the folder check can fail.
  for (const Case& c : cases) {
    const ProgramRun run =
        Run({"--cache", c.cacheFolder, "--copy", c.copyFolder, "--all", "--old"});
    EXPECT_EQ(run.ExitCode, kFailed) << c.what;
    EXPECT_EQ(run.Out, "") << c.what;
    EXPECT_EQ(run.Err, "kestrow-pass: " + c.told + " is not a folder\n") << c.what;
    // The program must not create the missing folder, and it must not copy anything into the copy
    // folder that does exist.
    EXPECT_FALSE(FileExists(missing)) << c.what;
    EXPECT_EQ(FolderEntries(copy), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(KestrowPassTest, APassCopiesTheWantedFilesAndPrintsItsStatusLineEachTime) {
  MakeFolder(cache);
  MakeFolder(copy);
  WriteFile(cache + "/picture.jpg", std::string(2048, 'p'));
  WriteFile(cache + "/style.css", std::string(2048, 's'));

  // --old takes files of any age, and "--passes 2" makes two passes, hence two status lines. The
  // test expects picture.jpg to be copied and style.css not.
  const ProgramRun run = Run({"--cache", cache, "--copy", copy, "--old", "--passes", "2"});

  EXPECT_EQ(run.ExitCode, kDone);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(FolderEntries(copy), std::vector<std::string>{"picture.jpg"});
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("ｷｬｯｼｭﾌｫﾙﾀﾞ:")) << line;
}

TEST_F(KestrowPassTest, FindCachesListsTheCachesFoundRowForRowAsTheBrowseList) {
  // A home with no browser folders gives empty output.
  EXPECT_EQ(Run({"--find-caches"}).Out, "") << "a home without browsers";

  // The profile folders sit under ~/.cache at the places the finder looks, and each one gets the
  // sample of its own browser.
  const std::string firefoxProfile = home / ".cache/mozilla/firefox/abcd1234.default-esr";
  const std::string chromiumProfile = home / ".cache/chromium/Default";
  for (const auto& [browser, profile] : {std::pair{"firefox", firefoxProfile},
                                         std::pair{"chromium", chromiumProfile}}) {
    std::filesystem::create_directories(profile);
    for (const BrowserCache& sample : BrowserCaches())
      if (sample.Browser == std::string(browser)) LayBrowserCache(sample, profile);
  }

  const ProgramRun run = Run({"--find-caches"});

  EXPECT_EQ(run.ExitCode, kDone);
  EXPECT_EQ(run.Err, "");
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  // The samples' entries and sizes, as committed.
  const std::vector<std::vector<std::string>> expected = {
      {"Firefox (abcd1234.default-esr)", "Firefox形式", "19件", "274.5KB",
       firefoxProfile + "/cache2"},
      {"Chromium (Default)", "Chromium形式", "19件", "16.7KB", chromiumProfile + "/Cache"},
  };
  // Runs the engine's finder on the same home, so that each printed line can be compared, in
  // order, with the row the browse list builds.
  engine::UserFolders folders;
  folders.CacheHome = home / ".cache";
  const std::vector<engine::FoundCache> found =
      engine::FindBrowserCaches(*platform::MakeSystemFileSystem(), folders);
  ASSERT_EQ(found.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    ASSERT_EQ(cells.size(), 5u) << lines[i];
    EXPECT_EQ(cells, expected[i]);
    // The browse list's row joins the cells with two spaces and puts the size in parentheses after
    // the count, with "," and "." as separators. For example, "Chromium (Default)", "Chromium形式",
    // "19件", "16.7KB" and the path give "Chromium (Default)  Chromium形式  19件(16.7KB)  " followed
    // by the path.
    EXPECT_EQ(cells[0] + "  " + cells[1] + "  " + cells[2] + "(" + cells[3] + ")  " + cells[4],
              shell::FoundCacheRow(found[i], {",", "."}))
        << "the browse list's row";
  }
}

}  // namespace
}  // namespace kestrow::test
