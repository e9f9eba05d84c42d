// One scan-and-copy pass on real cache and copy folders: the filters and their order, what a copy
// counts and records, files in use, rewritten files, failed copies, a vanishing copy folder, and the
// calls a pass makes to the shell.
#include "engine/ScanAndCopy.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunPreparation.h"
#include "tests/support/BrowserCacheFixtures.h"
#ifndef _WIN32
#include "tests/support/ChildProcess.h"
#endif
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

using test::TempDir;
using CopyOutcome = test::WrappedFileSystem::CopyOutcome;

// A run before any file of a test was written, so the age filter lets every file through.
constexpr const char* kEarlyRunStamp = "2002/03/04 05/06/08";

// Runs single scan-and-copy passes on real temporary folders through a wrapping file system that
// logs each call as operation and path and can fake copy outcomes, free space, batched copies and
// missing leases; a recording observer keeps the status line, tray hint and shell calls. Each
// listed cache file goes down a chain: age against the run stamp, extension, the copy folder still
// present, an exclusive size open, the ledger, an optional picture probe, then the copy, which is
// counted and recorded. PassBench::Prepare must precede Pass, as it builds the lists and clears
// the call log.
platform::LocalDateTime LocalTimeOf(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// An odd second an hour ago: recent, so the local offset now is the offset then.
std::time_t RecentOddSecond() { return (std::time(nullptr) - 3600) | 1; }

// A GIF header of the given dimensions, padded to `size` bytes.
std::string GifBytes(int width, int height, std::size_t size) {
  std::string bytes = "GIF89a";
  // After the six-byte signature come width then height, each in two bytes with the low byte
  // first; resize then pads with zeros, or cuts the header if size is below ten.
  for (const int value : {width, height}) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  bytes.resize(size, '\0');
  return bytes;
}

// A cache folder, a copy folder, the recording file system and observer, and a settings record
// that lets every file of up to 1000 KB with a wanted extension through.
struct PassBench {
  PassBench() {
    settings.CacheFolder = cache.Path();
    settings.CopyFolder = copy.Path();
    settings.ExtendName = "htm,jpg,gif";
    settings.MinSize = 0;
    settings.MaxSize = 1000;
    settings.MinWidth = 1;
    settings.MaxWidth = 2000;
    settings.MinHeight = 1;
    settings.MaxHeight = 2000;
    // Older than any file a test writes, so the age filter refuses only when a test moves it.
    state.RunStamp = kEarlyRunStamp;
  }

  // Forgets the preparation's own calls, so the counts tell of passes alone.
  void Prepare() {
    PrepareRun(settings, state, files);
    files.calls.clear();
  }
  void Pass() { ScanAndCopy(settings, state, services); }

  // The stamp the listing gives the cache file `name`.
  std::string CacheStamp(const std::string& name) const {
    // Reads the stamp through the same listing a pass uses, so expected and recorded stamps share
    // their rounding.
    for (const platform::ListedFile& file : files.ListNormalFiles(cache.Path()))
      if (file.Name == name) return StampText(file.LastWrite);
    return "(not listed)";
  }

  // Calls made on `path` by the filters and the copy: those before the summaries measure the
  // cache folder.
  int FilterCalls(const std::string& operation, const std::string& path) const {
    // The first size total of the cache folder marks where the summaries begin; with none, find
    // gives end and every call is counted.
    const auto summaries =
        std::find(files.calls.begin(), files.calls.end(), "ExclusiveSizeTotal " + cache.Path());
    return static_cast<int>(std::count(files.calls.begin(), summaries, operation + " " + path));
  }

  std::vector<std::string> LedgerEntries() const {
    std::vector<std::string> entries;
    state.CopiedLedger->ForEach([&](const std::string& entry) { entries.push_back(entry); });
    return entries;
  }

  TempDir cache;
  TempDir copy;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  PassServices services{files, observer, platform::NumberSeparators{}};
  CopySettings settings;
  RunState state;
};

// A file stamp equal to the run stamp counts as new enough, and OldCacheCopy lets any stamp
// through.
TEST(IsNewEnoughTest, ComparesTheFileStampWithTheRunStamp) {
  struct Case {
    bool oldCacheCopy;
    std::string fileStamp;
    bool newEnough;
  };
  const Case cases[] = {
      {false, "2024/10/09 12/00/00", false},  // before the run
      {false, "2024/10/09 12/00/02", true},   // equal to the run stamp
      {false, "2024/10/09 12/00/04", true},   // after the run
      {true, "1980/01/01 00/00/00", true},    // old files wanted
  };
  for (const Case& c : cases) {
    CopySettings settings;
    RunState state;
    state.RunStamp = "2024/10/09 12/00/02";
    settings.OldCacheCopy = c.oldCacheCopy;
    EXPECT_EQ(IsNewEnough(settings, state, c.fileStamp), c.newEnough)
        << c.fileStamp << (c.oldCacheCopy ? " with OldCacheCopy" : "");
  }
}

// The list is parsed as a preparation would: a dot in the setting gives "..JPG", which no name
// matches, while an empty piece gives ".", matched by a name ending in a bare dot. ExtendAll
// accepts any name, even one without a dot.
TEST(HasWantedExtensionTest, MatchesTheUpperCasedExtensionAgainstTheList) {
  struct Case {
    std::string extendName;
    bool extendAll;
    std::string name;
    bool wanted;
  };
  const Case cases[] = {
      {"htm,jpg,gif", false, "a.jpg", true},
      {"htm,jpg,gif", false, "a.JpG", true},
      {"HTM", false, "a.htm", true},
      {"htm,jpg,gif", false, "a.jpeg", false},
      {"htm,jpg,gif", false, "a.jpg.png", false},
      {"htm,jpg,gif", false, "jpg", false},
      {"htm,jpg,gif", false, "a.", false},
      {"htm,,gif", false, "a.", true},
      {"", false, "a.jpg", false},
      {"", true, "a.jpg", true},
      {"gif", true, "noext", true},
      {".jpg", false, "a.jpg", false},
  };
  for (const Case& c : cases) {
    CopySettings settings;
    RunState state;
    settings.ExtendName = c.extendName;
    settings.ExtendAll = c.extendAll;
    state.ExtensionList = std::make_unique<Extensions>(ParseExtensionList(c.extendName));
    EXPECT_EQ(HasWantedExtension(settings, state, c.name), c.wanted)
        << c.name << " against \"" << c.extendName << '"' << (c.extendAll ? " ExtendAll" : "");
  }
}

// JudgeByLedger reads the entry and IsAlreadyCopied acts on its verdict: the entry is dropped only
// with NewOverWrite on and a newer file stamp, and lookup is by exact name, so A.JPG is unknown.
TEST(IsAlreadyCopiedTest, AnswersFromTheExactNameAndMayDropAnOlderEntry) {
  struct Case {
    const char* what;
    bool newOverWrite;
    std::string name, fileStamp;
    bool alreadyCopied;
    bool entryKept;
  };
  const Case cases[] = {
      {"same stamp", false, "a.jpg", "2002/03/04 05/06/06", true, true},
      {"newer, NewOverWrite off", false, "a.jpg", "2003/01/01 00/00/00", true, true},
      {"newer, NewOverWrite on", true, "a.jpg", "2003/01/01 00/00/00", false, false},
      {"same stamp, NewOverWrite on", true, "a.jpg", "2002/03/04 05/06/06", true, true},
      {"older, NewOverWrite on", true, "a.jpg", "2001/01/01 00/00/00", true, true},
      {"other letter case", false, "A.JPG", "2002/03/04 05/06/06", false, true},
      {"unknown name", true, "b.jpg", "2003/01/01 00/00/00", false, true},
  };
  for (const Case& c : cases) {
    CopySettings settings;
    RunState state;
    settings.NewOverWrite = c.newOverWrite;
    state.CopiedLedger = std::make_unique<Ledger>();
    state.CopiedLedger->Add("a.jpg", "2002/03/04 05/06/06");
    EXPECT_EQ(IsAlreadyCopied(state, JudgeByLedger(settings, state, c.name, c.fileStamp)),
              c.alreadyCopied)
        << c.what;
    EXPECT_EQ(state.CopiedLedger->StampOf("a.jpg").has_value(), c.entryKept) << c.what;
  }
}

TEST(ScanAndCopyTest, CopiesCountsAndRecordsAFileThatPassesEveryFilter) {
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", std::string(2000, 'x'));
  test::SetLastWrite(bench.cache / "a.jpg", RecentOddSecond());
  bench.Prepare();

  bench.Pass();

  EXPECT_EQ(test::ReadFile(bench.copy / "a.jpg"), std::string(2000, 'x'));
  EXPECT_EQ(test::LastWrite(bench.copy / "a.jpg"), test::LastWrite(bench.cache / "a.jpg"));
  EXPECT_EQ(bench.state.CopiedCount, 1);
  EXPECT_EQ(bench.state.CopiedBytes, 2000);
  EXPECT_EQ(bench.LedgerEntries(), std::vector<std::string>{"a.jpg," + bench.CacheStamp("a.jpg")});

  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 1) << "recorded, so not copied again";
  EXPECT_EQ(bench.state.CopiedCount, 1);
}

// Each case fails one filter (or none); the calls made on the file show where the chain stopped.
TEST(ScanAndCopyTest, FiltersRunInOrderAndStopAtTheFirstFailure) {
  struct Case {
    const char* what;
    std::function<void(PassBench&)> arrange;
    int folderTests, sizeOpens, probeOpens, copies;
  };
  // The counts are calls before the summaries: folder test, exclusive size open, picture probe,
  // copy. The 2048-byte file is 2 KB, so MinSize 3 or MaxSize 1 stop it after the size open, while
  // 2 and 2 let it through.
  const Case cases[] = {
      {"passes every filter", [](PassBench&) {}, 1, 1, 1, 1},
      {"older than the run",
       [](PassBench& b) { b.state.RunStamp = "2107/12/31 23/59/58"; }, 0, 0, 0, 0},
      {"old file with OldCacheCopy",
       [](PassBench& b) {
         b.state.RunStamp = "2107/12/31 23/59/58";
         b.settings.OldCacheCopy = true;
       },
       1, 1, 1, 1},
      {"extension not wanted", [](PassBench& b) { b.settings.ExtendName = "jpg,htm"; }, 0, 0, 0,
       0},
      {"any extension with ExtendAll",
       [](PassBench& b) {
         b.settings.ExtendName = "jpg,htm";
         b.settings.ExtendAll = true;
       },
       1, 1, 1, 1},
      {"smaller than MinSize", [](PassBench& b) { b.settings.MinSize = 3; }, 1, 1, 0, 0},
      {"larger than MaxSize", [](PassBench& b) { b.settings.MaxSize = 1; }, 1, 1, 0, 0},
      {"exactly MinSize and MaxSize",
       [](PassBench& b) { b.settings.MinSize = b.settings.MaxSize = 2; }, 1, 1, 1, 1},
      // Its entry stands whatever the size, so the file is not even opened.
      {"already in the copy folder",
       [](PassBench& b) { test::WriteFile(b.copy / "pic.gif", "older copy"); }, 0, 0, 0, 0},
      {"in the copy folder but newer, with NewOverWrite",
       [](PassBench& b) {
         test::WriteFile(b.copy / "pic.gif", "older copy");
         // Two hours and a second earlier, so its listed stamp is older than the cache file's and
         // NewOverWrite takes the file on past the ledger.
         test::SetLastWrite(b.copy / "pic.gif", RecentOddSecond() - 7201);
         b.settings.NewOverWrite = true;
       },
       1, 1, 1, 1},
      {"picture too wide", [](PassBench& b) { b.settings.MaxWidth = 99; }, 1, 1, 1, 0},
      {"picture limits off",
       [](PassBench& b) {
         // The 100-pixel width breaks MaxWidth 99, but with PicSize off there is no picture probe
         // and the file is copied.
         b.settings.MaxWidth = 99;
         b.settings.PicSize = false;
       },
       1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    PassBench bench;
    const std::string path = bench.cache / "pic.gif";
    test::WriteFile(path, GifBytes(100, 100, 2048));
    // Turned on before arrange, so a case may turn it off again.
    bench.settings.PicSize = true;
    c.arrange(bench);
    bench.Prepare();

    bench.Pass();

    EXPECT_EQ(bench.FilterCalls("FolderExists", bench.copy.Path()), c.folderTests) << c.what;
    EXPECT_EQ(bench.FilterCalls("ExclusiveFileSize", path), c.sizeOpens) << c.what;
    EXPECT_EQ(bench.FilterCalls("OpenSharedRead", path), c.probeOpens) << c.what;
    EXPECT_EQ(bench.FilterCalls("CopyReplacing", path), c.copies) << c.what;
    EXPECT_EQ(bench.state.CopiedCount, c.copies) << c.what;
  }
}

// The size filter runs before the ledger verdict is acted on, so an older entry that NewOverWrite
// would drop survives a file refused for size.
TEST(ScanAndCopyTest, FailingSizeFilterLeavesTheLedgerEntryAlone) {
  PassBench bench;
  test::WriteFile(bench.copy / "a.jpg", "old");
  test::SetLastWrite(bench.copy / "a.jpg", RecentOddSecond() - 7201);
  test::WriteFile(bench.cache / "a.jpg", std::string(4096, 'n'));
  bench.settings.NewOverWrite = true;
  bench.settings.MaxSize = 1;
  bench.Prepare();

  bench.Pass();

  EXPECT_TRUE(bench.state.CopiedLedger->StampOf("a.jpg"))
      << "the already-copied test, which would drop the older entry, is never reached";
}

// Here the file passes the size filter, so its older entry is dropped before the picture filter
// refuses it; the old copy stays on disk but the ledger no longer knows it.
TEST(ScanAndCopyTest, NewerFileTurnedAwayByThePictureFilterLosesItsEntry) {
  PassBench bench;
  test::WriteFile(bench.copy / "pic.gif", "old");
  test::SetLastWrite(bench.copy / "pic.gif", RecentOddSecond() - 7201);
  test::WriteFile(bench.cache / "pic.gif", GifBytes(100, 100, 2048));
  bench.settings.NewOverWrite = true;
  bench.settings.PicSize = true;
  bench.settings.MaxWidth = 99;
  bench.Prepare();

  bench.Pass();

  EXPECT_EQ(bench.state.CopiedCount, 0);
  EXPECT_EQ(bench.state.CopiedLedger->Count(), 0u);
  EXPECT_EQ(test::ReadFile(bench.copy / "pic.gif"), "old");
}

// A held file fails the exclusive size open, so it is neither copied nor recorded and is met again
// as new by the next pass.
TEST(ScanAndCopyTest, FileHeldOpenIsCopiedByTheFirstPassAfterItIsClosed) {
  PassBench bench;
  const std::string path = bench.cache / "busy.htm";
  test::WriteFile(path, "<html></html>");
  bench.Prepare();
  test::HeldOpen held(path);
  ASSERT_TRUE(held.Holding());

  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 0) << "while held open";
  EXPECT_FALSE(test::FileExists(bench.copy / "busy.htm")) << "while held open";
  EXPECT_EQ(bench.state.CopiedLedger->Count(), 0u) << "while held open";

  held.Close();
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 1) << "after close";
  EXPECT_EQ(test::ReadFile(bench.copy / "busy.htm"), "<html></html>") << "after close";
}

// Listed stamps are cut to an even second, so a file written in the odd second a run started
// reads as older than the run.
TEST(ScanAndCopyTest, FileWrittenInTheOddSecondTheRunStartedIsTooOld) {
  PassBench bench;
  const std::time_t runStart = RecentOddSecond();
  test::WriteFile(bench.cache / "same-second.jpg", "a");
  test::SetLastWrite(bench.cache / "same-second.jpg", runStart);
  test::WriteFile(bench.cache / "next-second.jpg", "b");
  test::SetLastWrite(bench.cache / "next-second.jpg", runStart + 1);
  bench.Prepare();
  // A run stamp in the odd second: the file written then is listed a second earlier and refused,
  // while the one a second later lists exactly at the stamp and passes.
  bench.state.RunStamp = StampText(LocalTimeOf(runStart));

  bench.Pass();

  EXPECT_FALSE(test::FileExists(bench.copy / "same-second.jpg"));
  EXPECT_TRUE(test::FileExists(bench.copy / "next-second.jpg"));
  EXPECT_EQ(bench.state.CopiedCount, 1);
}

// Without NewOverWrite the first version's entry stands, so the rewrite is never copied; with it,
// the second pass copies the rewrite and the third finds the new stamp recorded. The write time is
// odd, so its listed stamp is written - 1.
TEST(ScanAndCopyTest, RewrittenFileIsCopiedAgainOnlyWithNewOverWrite) {
  struct Case {
    bool newOverWrite;
    std::int32_t copiedCount;
    std::string copyContent;
  };
  const Case cases[] = {{true, 2, "second version"}, {false, 1, "first"}};
  for (const Case& c : cases) {
    PassBench bench;
    const std::time_t written = RecentOddSecond() - 100;
    test::WriteFile(bench.cache / "a.htm", "first");
    test::SetLastWrite(bench.cache / "a.htm", written);
    bench.settings.NewOverWrite = c.newOverWrite;
    bench.Prepare();
    bench.Pass();

    test::WriteFile(bench.cache / "a.htm", "second version");
    test::SetLastWrite(bench.cache / "a.htm", written + 10);
    bench.Pass();
    bench.Pass();

    const char* what = c.newOverWrite ? "NewOverWrite on" : "NewOverWrite off";
    EXPECT_EQ(bench.state.CopiedCount, c.copiedCount) << what;
    EXPECT_EQ(test::ReadFile(bench.copy / "a.htm"), c.copyContent) << what;
    const std::string recordedStamp =
        c.newOverWrite ? bench.CacheStamp("a.htm") : StampText(LocalTimeOf(written - 1));
    EXPECT_EQ(bench.LedgerEntries(), std::vector<std::string>{"a.htm," + recordedStamp}) << what;

    // A later run rebuilds the ledger from the copies, which keep their source's time.
    bench.Prepare();
    bench.Pass();
    EXPECT_EQ(bench.state.CopiedCount, c.copiedCount) << what << ", later run";
  }
}

// Entries join name and stamp with a comma, and "a" is also what precedes the comma in "a,b.jpg";
// each file must still be copied exactly once over two passes.
TEST(ScanAndCopyTest, NameWithACommaIsCopiedOnce) {
  PassBench bench;
  test::WriteFile(bench.cache / "a,b.jpg", "comma");
  test::WriteFile(bench.cache / "a", "prefix of the other name");
  bench.settings.ExtendAll = true;
  bench.Prepare();

  bench.Pass();
  bench.Pass();

  EXPECT_EQ(bench.files.CallCount("CopyReplacing", bench.cache / "a,b.jpg"), 1);
  EXPECT_EQ(bench.files.CallCount("CopyReplacing", bench.cache / "a"), 1);
  EXPECT_EQ(bench.state.CopiedCount, 2);
  EXPECT_EQ(test::ReadFile(bench.copy / "a,b.jpg"), "comma");
}

// A sparse 5 GiB file is measured at its full size; the wrapper reports the copy made without
// moving the bytes.
TEST(ScanAndCopyTest, FileOfFiveGigabytesIsMeasuredInFull) {
  // 5 GiB is 5368709120 bytes, or 5242880 KB, so MaxSize 5242880 admits it and one kilobyte less
  // refuses it; the cache total shows 5242880 / 1024 = 5,120.0 MB either way.
  constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
  struct Case {
    std::int32_t maxSize;
    int copies;
  };
  const Case cases[] = {{5242880, 1}, {5242879, 0}};
  for (const Case& c : cases) {
    PassBench bench;
    const std::string path = bench.cache / "big.htm";
    test::WriteFile(path, "");
    std::filesystem::resize_file(path, kFiveGiB);
    bench.settings.MaxSize = c.maxSize;
    // The wrapper reports success without copying, so no 5 GiB is written.
    bench.files.copyOutcome = CopyOutcome::ReportSuccess;
    bench.Prepare();

    bench.Pass();

    EXPECT_EQ(bench.files.CallCount("CopyReplacing", path), c.copies) << "MaxSize " << c.maxSize;
    EXPECT_EQ(bench.state.CopiedBytes, c.copies * kFiveGiB) << "MaxSize " << c.maxSize;
    EXPECT_EQ(bench.observer.statusLine.rfind("ｷｬｯｼｭﾌｫﾙﾀﾞ:1(5,120.0MB)", 0), 0u)
        << bench.observer.statusLine;
    EXPECT_EQ(bench.observer.trayHint,
              c.copies == 1 ? "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:1(5,120.0MB)" : "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:0(0Bytes)")
        << "MaxSize " << c.maxSize;
  }
}

// A copy reported failed adds no count, bytes or entry, so the next pass meets the file as new and
// tries it again.
TEST(ScanAndCopyTest, FailedCopyCountsNothingAndIsTriedAgain) {
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", "abc");
  bench.files.copyOutcome = CopyOutcome::ReportFailure;
  bench.Prepare();

  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 0) << "failed copy";
  EXPECT_EQ(bench.state.CopiedBytes, 0) << "failed copy";
  EXPECT_EQ(bench.state.CopiedLedger->Count(), 0u) << "failed copy";

  bench.files.copyOutcome = CopyOutcome::Perform;
  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 2) << "tried again";
  EXPECT_EQ(bench.state.CopiedCount, 1) << "tried again";
  EXPECT_EQ(bench.state.CopiedBytes, 3) << "tried again";
}

TEST(ScanAndCopyTest, FailedCopiesOfAPassAreShownByCause) {
  struct Case {
    std::vector<CopyOutcome> outcomes;  // of the pass's three copies, in turn
    std::string failures;               // how both texts end
  };
  const Case cases[] = {
      {{CopyOutcome::Perform, CopyOutcome::Perform, CopyOutcome::Perform}, ""},
      {{CopyOutcome::ReportNoSpace, CopyOutcome::ReportNoSpace, CopyOutcome::Perform},
       "  ｺﾋﾟｰ失敗:2(空き容量不足)"},
      {{CopyOutcome::ReportNoPermission, CopyOutcome::ReportNoPermission,
        CopyOutcome::ReportNoPermission},
       "  ｺﾋﾟｰ失敗:3(書き込み権限なし)"},
      {{CopyOutcome::ReportFailure, CopyOutcome::ReportNoPermission, CopyOutcome::ReportNoSpace},
       "  ｺﾋﾟｰ失敗:1(空き容量不足) 1(書き込み権限なし) 1(その他)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    PassBench bench;
    for (const std::string name : {"a.jpg", "b.jpg", "c.jpg"})
      test::WriteFile(bench.cache / name, name);
    bench.Prepare();
    std::size_t next = 0;
    bench.files.copyOutcome = c.outcomes[next];
    // After each copy the next outcome is taken, cycling through the three; each file holds its
    // own five-byte name, so made copies weigh made * 5 bytes.
    bench.files.afterCopy = [&] { bench.files.copyOutcome = c.outcomes[++next % 3]; };

    bench.Pass();
    const auto made = std::count(c.outcomes.begin(), c.outcomes.end(), CopyOutcome::Perform);
    EXPECT_EQ(bench.state.CopiedCount, made);
    EXPECT_TRUE(bench.observer.statusLine.ends_with(
        "ｺﾋﾟｰ済ﾌｧｲﾙ:" + std::to_string(made) + "(" + std::to_string(made * 5) + "Bytes)" +
        c.failures))
        << bench.observer.statusLine;
    EXPECT_EQ(bench.observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:" + std::to_string(made) + "(" +
                                           std::to_string(made * 5) + "Bytes)" + c.failures);
  }
}

// Two failing passes still show one failure, since the tallies start afresh each pass, and a clean
// pass drops the failure text.
TEST(ScanAndCopyTest, FailuresAreCountedAfreshEveryPass) {
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", "abc");
  bench.files.copyOutcome = CopyOutcome::ReportNoPermission;
  bench.Prepare();
  bench.Pass();
  bench.Pass();
  EXPECT_TRUE(bench.observer.trayHint.ends_with("  ｺﾋﾟｰ失敗:1(書き込み権限なし)"))
      << "tried again and counted once: " << bench.observer.trayHint;

  bench.files.copyOutcome = CopyOutcome::Perform;
  bench.Pass();
  EXPECT_EQ(bench.observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:1(3Bytes)");
}

// A file larger than the free space is not tried and counts as a no-space failure; at exactly 3000
// free it fits, and the tray shows 3050 bytes, 2.98 KB rounded to 3.0KB.
TEST(ScanAndCopyTest, FileLargerThanTheFreeSpaceIsNotStarted) {
  PassBench bench;
  test::WriteFile(bench.cache / "big.jpg", std::string(3000, 'b'));
  test::WriteFile(bench.cache / "small.jpg", std::string(50, 's'));
  bench.files.freeSpace = 2999;
  bench.Prepare();

  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing", bench.cache / "big.jpg"), 0) << "not started";
  EXPECT_EQ(bench.files.CallCount("CopyReplacing", bench.cache / "small.jpg"), 1);
  EXPECT_TRUE(bench.observer.statusLine.ends_with("  ｺﾋﾟｰ失敗:1(空き容量不足)"))
      << bench.observer.statusLine;

  bench.files.freeSpace = 3000;
  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing", bench.cache / "big.jpg"), 1) << "room for it";
  EXPECT_EQ(bench.state.CopiedCount, 2);
  EXPECT_EQ(bench.observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:2(3.0KB)");
}

TEST(ScanAndCopyTest, CopyThatRanOutOfRoomWaitsUntilThereIsMore) {
  PassBench bench;
  test::WriteFile(bench.cache / "big.jpg", std::string(3000, 'b'));
  bench.files.freeSpace = 10000;
  bench.files.copyOutcome = CopyOutcome::ReportNoSpace;
  bench.Prepare();
  bench.Pass();
  ASSERT_EQ(bench.files.CallCount("CopyReplacing"), 1);

  // 10,000 bytes free proved too little for it: it needs its own 3,000 bytes beyond that.
  bench.files.copyOutcome = CopyOutcome::Perform;
  struct Step {
    std::int64_t freeSpace;
    int copiesSoFar;
  };
  // 10000 and 9000 are no more room than failed before and 12999 is one short of 10000 + 3000; at
  // 13000 the copy is made, and the last step finds it recorded.
  const Step steps[] = {{10000, 1}, {9000, 1}, {12999, 1}, {13000, 2}, {13000, 2}};
  for (const Step& step : steps) {
    bench.files.freeSpace = step.freeSpace;
    bench.Pass();
    EXPECT_EQ(bench.files.CallCount("CopyReplacing"), step.copiesSoFar) << step.freeSpace;
    EXPECT_EQ(bench.observer.trayHint.ends_with("  ｺﾋﾟｰ失敗:1(空き容量不足)"),
              step.copiesSoFar == 1)
        << step.freeSpace << ": " << bench.observer.trayHint;
  }
  EXPECT_EQ(bench.state.CopiedCount, 1);
}

// The new preparation clears the call log and starts a new run that carries no wait over, so the
// copy is tried at once with the same 10000 bytes free.
TEST(ScanAndCopyTest, NewRunTriesAWaitingCopyAgain) {
  PassBench bench;
  test::WriteFile(bench.cache / "big.jpg", std::string(3000, 'b'));
  bench.files.freeSpace = 10000;
  bench.files.copyOutcome = CopyOutcome::ReportNoSpace;
  bench.Prepare();
  bench.Pass();
  bench.files.copyOutcome = CopyOutcome::Perform;
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 1) << "counted since the new preparation";
  EXPECT_EQ(bench.state.CopiedCount, 1);
}

// Temporaries under the program's prefix are cleared from the copy folder at each pass, whether or
// not anything is copied; names under other prefixes stay.
TEST(ScanAndCopyTest, PassClearsStaleTemporariesOfTheCopyFolderEvenWithNothingToCopy) {
  for (const bool withCacheFiles : {false, true}) {
    SCOPED_TRACE(withCacheFiles ? "a pass that copies nothing new" : "an empty cache folder");
    PassBench bench;
    test::WriteFile(bench.copy / "a.jpg", "abc");
    if (withCacheFiles) test::WriteFile(bench.cache / "a.jpg", "abc");
    bench.Prepare();
    test::WriteFile(bench.copy / ".kestrow-Stale1", std::string(4096, 's'));
    test::WriteFile(bench.copy / ".other-Stale1", "x");
    std::vector<std::string> kept = {".other-Stale1", "a.jpg"};
#ifndef _WIN32
    // A POSIX temporary has six characters after its prefix: a longer name is not one of ours.
    // On Windows every name under the prefix is one the program made.
    test::WriteFile(bench.copy / ".kestrow-longer-name", "x");
    // Put first: it sorts before .other-Stale1 and a.jpg, matching the listing order expected
    // here.
    kept.insert(kept.begin(), ".kestrow-longer-name");
#endif

    bench.Pass();
    EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 0);
    EXPECT_EQ(test::FolderEntries(bench.copy.Path()), kept);
  }
}

// With batchesWait the copies are held and made together once every file is judged; the first copy
// sees a count of 0, yet counts, entries and files come out as if copied one by one.
TEST(ScanAndCopyTest, CopiesHeldInABatchAreCountedOnceNamedBeforeTheSummaries) {
  PassBench bench;
  for (const std::string name : {"a.jpg", "b.jpg", "c.jpg"}) test::WriteFile(bench.cache / name, name);
  bench.files.batchesWait = true;
  bench.Prepare();
  int countedAtCopy = -1;
  bench.files.afterCopy = [&] {
    if (countedAtCopy < 0) countedAtCopy = bench.state.CopiedCount;
  };

  bench.Pass();
  EXPECT_EQ(countedAtCopy, 0) << "the batch made the copies only once every file was judged";
  EXPECT_EQ(bench.state.CopiedCount, 3);
  EXPECT_EQ(bench.LedgerEntries().size(), 3u);
  EXPECT_EQ(bench.observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:3(15Bytes)");
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// The copy folder is tested before each file, so once the first copy removes it the other two are
// not tried, yet all three still count in the cache summary.
TEST(ScanAndCopyTest, CopyFolderRemovedMidPassStopsCopyingButNotCounting) {
  PassBench bench;
  for (const std::string name : {"a.jpg", "b.jpg", "c.jpg"}) test::WriteFile(bench.cache / name, name);
  bench.Prepare();
  bool removed = false;
  bench.files.afterCopy = [&] {
    if (!removed) std::filesystem::remove_all(bench.copy.Path());
    removed = true;
  };

  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("FolderExists", bench.copy.Path()), 3) << "asked per file";
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 1);
  EXPECT_EQ(bench.state.CopiedCount, 1);
  EXPECT_EQ(bench.observer.statusLine.rfind("ｷｬｯｼｭﾌｫﾙﾀﾞ:3(", 0), 0u) << bench.observer.statusLine;

  test::MakeFolder(bench.copy.Path());
  bench.Pass();
  // 1 from before and 3 now: a.jpg is copied again, as its entry from the removed folder no longer
  // counts.
  EXPECT_EQ(bench.state.CopiedCount, 4) << "all three, once a folder is back";
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()).size(), 3u)
      << "the folder made again holds none of them: what is known of it is read afresh";
}

// With no file listed, a pass neither shows the copying picture nor tests the copy folder; it only
// renders zero summaries.
TEST(ScanAndCopyTest, EmptyOrMissingCacheFolderOnlyRendersTheSummaries) {
  for (const bool missing : {true, false}) {
    PassBench bench;
    if (missing) bench.settings.CacheFolder = bench.cache / "missing";
    bench.Prepare();

    bench.Pass();

    const char* what = missing ? "missing" : "empty";
    EXPECT_EQ(bench.observer.calls, std::vector<std::string>{"summaries"}) << what;
    EXPECT_EQ(bench.files.CallCount("FolderExists"), 0) << what;
    EXPECT_EQ(bench.observer.statusLine,
              "ｷｬｯｼｭﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ済ﾌｧｲﾙ:0(0Bytes)")
        << what;
  }
}

// Writes the shell's calls into the file system's log, so the two can be read in one order.
class LoggingObserver final : public PassObserver {
 public:
  // Keeps a reference to the log, which must outlive the observer.
  explicit LoggingObserver(std::vector<std::string>& log) : log_(log) {}
  void ShowCopyingPicture() override { log_.push_back("picture"); }
  void EnableAccessTimer() override { log_.push_back("access-timer"); }
  void ShowSummaries(const std::string&, const std::string&) override {
    log_.push_back("summaries");
  }

 private:
  std::vector<std::string>& log_;
};

TEST(ScanAndCopyTest, PassCallsTheShellAndTheFileSystemInOrder) {
  TempDir cache, copy;
  test::WriteFile(cache / "a.jpg", "a");
  test::WrappedFileSystem files;
  std::vector<std::string> log;
  LoggingObserver observer(log);
  CopySettings settings;
  RunState state;
  settings.CacheFolder = cache.Path();
  settings.CopyFolder = copy.Path();
  settings.ExtendName = "jpg";
  // MaxSize 1 KB still admits the one-byte file.
  settings.MaxSize = 1;
  PrepareRun(settings, state, files);
  state.RunStamp = kEarlyRunStamp;
  // From here on file-system calls and shell calls land in one log, so their order can be
  // compared.
  files.sharedLog = &log;

  ScanAndCopy(settings, state, PassServices{files, observer, {}});

  // The copying picture comes after listing and before the first file's checks, the access timer
  // after the copy, and both size totals just before the summaries.
  const std::vector<std::string> expected = {
      // The ledger is of the folder the copy folder's path leads to now.
      "FolderIdentityOf " + copy.Path(),
      "ListNormalFiles " + cache.Path(),
      // A folder with no browser cache file of its own is looked below for the one cache it holds.
      "ListSubfolders " + cache.Path(),
      "picture",
      "FolderExists " + copy.Path(),
      "ExclusiveFileSize " + (cache / "a.jpg"),
      "CopyReplacing " + (cache / "a.jpg"),
      "access-timer",
      "ExclusiveSizeTotal " + cache.Path(),
      "ExclusiveSizeTotal " + copy.Path(),
      "summaries",
  };
  EXPECT_EQ(log, expected);
}

// Without a lease nothing says the browser is done with a file, so it is taken as done once it
// held still from one pass to the next.
TEST(ScanAndCopyTest, UnvouchedFileIsCopiedOnceItHeldStillForAPass) {
  struct Case {
    const char* what;
    bool withoutLeases;
    std::function<void(PassBench&, int pass)> betweenPasses;
    std::vector<std::int32_t> countAfterPass;
  };
  // Appends to the file so its size changes between passes.
  const auto grow = [](PassBench& b, int) {
    test::WriteFile(b.cache / "a.jpg", test::ReadFile(b.cache / "a.jpg") + "more");
  };
  const Case cases[] = {
      {"vouched by a lease", false, [](PassBench&, int) {}, {1, 1, 1}},
      {"unvouched, holding still", true, [](PassBench&, int) {}, {0, 1, 1}},
      {"unvouched, still growing at the second pass", true,
       [&](PassBench& b, int pass) {
         if (pass == 1) grow(b, pass);
       },
       {0, 0, 1}},
      {"unvouched, rewritten at its size with its time put back", true,
       [](PassBench& b, int pass) {
         // Same size and the old time put back, yet the pass still treats the file as changed and
         // waits another pass.
         if (pass != 1) return;
         const std::time_t written = test::LastWrite(b.cache / "a.jpg");
         test::WriteFile(b.cache / "a.jpg", std::string(3000, 'y'));
         test::SetLastWrite(b.cache / "a.jpg", written);
       },
       {0, 0, 1}},
      {"unvouched, seen before the run restarted", true,
       [](PassBench& b, int pass) {
         // Preparing again starts a new run that forgets what the first pass saw, so the file must
         // hold still for one more pass.
         if (pass == 1) b.Prepare();
       },
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    PassBench bench;
    test::WriteFile(bench.cache / "a.jpg", std::string(3000, 'x'));
    bench.files.withoutLeases = c.withoutLeases;
    bench.Prepare();
    std::vector<std::int32_t> counts;
    // State changes after the count is taken, so each pass's count shows what that pass did.
    for (int pass = 1; pass <= 3; ++pass) {
      bench.Pass();
      counts.push_back(bench.state.CopiedCount);
      c.betweenPasses(bench, pass);
    }
    EXPECT_EQ(counts, c.countAfterPass) << c.what;
  }
}

TEST(ScanAndCopyTest, FileOfAnotherOwnerWaitsAPassBeforeItIsCopied) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX owners and modes; Windows has no lease to vouch for a file";
#else
  // Needs root so a child can switch user, leaving the cache file with a different owner from the
  // one passing.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", std::string(3000, 'x'));
  // Mode 0755 lets other users enter and read the cache folder.
  ASSERT_EQ(::chmod(bench.cache.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(bench.copy.Path().c_str(), 65534, 65534), 0);
  bench.Prepare();
  // The child makes both passes: the first leaves the file for the second, which copies it.
  EXPECT_TRUE(test::RunInChild([&] {
    if (!test::BecomeNobody()) return false;
    bench.Pass();
    const bool waited = bench.state.CopiedCount == 0;
    bench.Pass();
    return waited && bench.state.CopiedCount == 1;
  })) << "nothing at the first pass, the copy at the second";
  EXPECT_EQ(test::ReadFile(bench.copy / "a.jpg"), std::string(3000, 'x'));
#endif
}

// A cache file this user may not read (one a browser run as another user left) is a copy that
// failed on every pass, with its cause, whether its name is a browser's or not; the others arrive.
TEST(ScanAndCopyTest, ACacheFileThisUserMayNotReadIsAFailedCopyWithItsCause) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", std::string(300, 'x'));
  test::WriteFile(bench.cache / "secret.jpg", std::string(300, 's'));
  test::WriteFile(bench.cache / "0123456789abcdef_0", std::string(300, 'e'));
  // Mode 0 takes every permission from both files, one named like a picture and one like a cache
  // entry.
  for (const char* name : {"secret.jpg", "0123456789abcdef_0"})
    ASSERT_EQ(::chmod((bench.cache / name).c_str(), 0), 0);
  bench.Prepare();
  // Both passes must report two read-permission failures and leave a single copy.
  const auto twoPassesFailTwice = [&] {
    bool failedEachPass = true;
    for (int pass = 0; pass < 2; ++pass) {
      bench.Pass();
      failedEachPass = failedEachPass &&
                       bench.observer.statusLine.ends_with("ｺﾋﾟｰ失敗:2(読み取り権限なし)");
    }
    return failedEachPass && bench.state.CopiedCount == 1;
  };
  if (geteuid() == 0) {
    // Root reads every file: the passes run as the user nobody.
    ASSERT_EQ(::chmod(bench.cache.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(bench.copy.Path().c_str(), 65534, 65534), 0);
    EXPECT_TRUE(test::RunInChild([&] { return test::BecomeNobody() && twoPassesFailTwice(); }));
  } else {
    EXPECT_TRUE(twoPassesFailTwice()) << bench.observer.statusLine;
  }
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()), std::vector<std::string>{"a.jpg"});
#endif
}

// An entry whose URL is longer than any read cannot be copied: it is a copy that failed, said on the
// status line, not a file passed over in silence. One still being written is the browser's own.
TEST(ScanAndCopyTest, AnEntryWhoseUrlIsLongerThanAnyReadIsAFailedCopy) {
  const test::FixtureEntry* sample = nullptr;
  const std::vector<test::FixtureEntry> manifest = test::FixtureManifest("chromium");
  for (const test::FixtureEntry& entry : manifest)
    if (entry.Copied && entry.Original.ends_with(".gif")) sample = &entry;
  ASSERT_NE(sample, nullptr);
  const std::string entry = test::ReadFile(
      test::FixtureEntriesFolder(test::BrowserCaches().at(1)) + "/" + sample->File);
  // 70 << 10 gives 71680 characters of URL.
  const std::string longUrl = "http://h.example/" + std::string(70 << 10, 'u') + ".gif";
  PassBench bench;
  test::WriteFile(bench.cache / "0123456789abcdef_0", test::ChromiumEntryForKey(entry, longUrl));
  const std::string halfWritten = test::ChromiumEntryForKey(entry, longUrl);
  // Cut by eight bytes, so this entry is incomplete and is not counted as a failure.
  test::WriteFile(bench.cache / "fedcba9876543210_0", halfWritten.substr(0, halfWritten.size() - 8));
  test::WriteFile(bench.cache / "a.jpg", std::string(300, 'x'));
  bench.Prepare();

  bench.Pass();

  // Only the complete entry with the long URL is reported, and a.jpg still arrives.
  EXPECT_TRUE(bench.observer.statusLine.ends_with("ｺﾋﾟｰ失敗:1(読み取り不可)"))
      << bench.observer.statusLine;
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()), std::vector<std::string>{"a.jpg"});
}

TEST(ScanAndCopyTest, FileSizeLimitFailsOneCopyAndThePassGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "the file size limit of a forked POSIX child";
#else
  PassBench bench;
  test::WriteFile(bench.cache / "big.jpg", std::string(64 << 10, 'b'));
  test::WriteFile(bench.cache / "small.jpg", std::string(1000, 's'));
  bench.Prepare();
  EXPECT_TRUE(test::RunInChild([&] {
    // Files this child writes may not pass 4096 bytes, so the 65536-byte copy fails and the
    // 1000-byte one fits.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    bench.Pass();
    return bench.state.CopiedCount == 1 && bench.state.CopiedBytes == 1000 &&
           bench.state.CopiedLedger->Count() == 1;
  })) << "the process lived through the pass, which copied and counted the small file alone";
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()), std::vector<std::string>{"small.jpg"});
#endif
}

TEST(ScanAndCopyTest, NothingIsCopiedOntoItselfOrOverAReadOnlyCopy) {
  struct Case {
    const char* what;
    std::function<void(PassBench&)> arrange;
  };
  // Each case leaves a.jpg uncopied though NewOverWrite is on and the ledger does not know it: a
  // copy folder that is the cache folder, by path or through a link, and an older copy that cannot
  // be written.
  std::vector<Case> cases = {
      {"the copy folder is the cache folder",
       [](PassBench& b) { b.settings.CopyFolder = b.settings.CacheFolder; }},
      {"an older read-only copy",
       [](PassBench& b) {
         test::WriteFile(b.copy / "a.jpg", "old");
         test::SetLastWrite(b.copy / "a.jpg", RecentOddSecond() - 7201);
         std::filesystem::permissions(b.copy / "a.jpg", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
       }},
  };
#ifndef _WIN32
  // Links to folders are made on Windows only with a privilege a test does not have.
  cases.push_back({"the copy folder is a link to the cache folder", [](PassBench& b) {
                     ASSERT_EQ(::symlink(b.cache.Path().c_str(), (b.copy / "link").c_str()), 0);
                     b.settings.CopyFolder = b.copy / "link";
                   }});
#endif
  for (const Case& c : cases) {
    PassBench bench;
    bench.settings.NewOverWrite = true;
    c.arrange(bench);
    bench.Prepare();
    // Written after the preparation, so that the ledger does not know it yet.
    test::WriteFile(bench.cache / "a.jpg", "new");
    bench.Pass();
    bench.Pass();
    EXPECT_EQ(bench.state.CopiedCount, 0) << c.what;
    EXPECT_EQ(bench.state.CopiedBytes, 0) << c.what;
    // The source keeps its content, so nothing was copied over it.
    EXPECT_EQ(test::ReadFile(bench.cache / "a.jpg"), "new") << c.what;
    EXPECT_FALSE(bench.state.CopiedLedger->StampOf("a.jpg")) << c.what;
  }
}

// The two names are distinct files and distinct entries; after a new run both are found in the
// copy folder and neither is copied again.
TEST(ScanAndCopyTest, CaseTwinsAreEachCopiedOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file on Windows";
#endif
  PassBench bench;
  test::WriteFile(bench.cache / "a.jpg", "lower");
  test::WriteFile(bench.cache / "A.JPG", "upper");
  const std::time_t written = RecentOddSecond();
  test::SetLastWrite(bench.cache / "a.jpg", written);
  test::SetLastWrite(bench.cache / "A.JPG", written);
  bench.Prepare();

  bench.Pass();
  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 2);
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.files.CallCount("CopyReplacing"), 0) << "a later run finds both copies";

  EXPECT_EQ(bench.state.CopiedCount, 2);
  EXPECT_EQ(test::ReadFile(bench.copy / "a.jpg"), "lower");
  EXPECT_EQ(test::ReadFile(bench.copy / "A.JPG"), "upper");
  EXPECT_EQ(bench.state.CopiedLedger->Count(), 2u);
}

// Every kind of entry a cache folder holds, through two passes with NewOverWrite on: the status
// lines, the ledger and the copy folder are those the filter chain gives, whichever order the pass
// makes its file-system calls in.
TEST(ScanAndCopyTest, MixedCacheFolderGivesTheStatusLinesAndCopiesTheChainGives) {
  PassBench bench;
  const std::time_t written = RecentOddSecond() - 100;
  const std::time_t earlier = written - 7200;
  struct File {
    std::string path;
    std::size_t size;
    char fill;
    std::time_t lastWrite;
  };
  const File files[] = {
      {bench.cache / "new.jpg", 2048, 'n', written},              // copied in the first pass
      {bench.cache / "copied.jpg", 3072, 'c', written},           // its copy has the same stamp
      {bench.copy / "copied.jpg", 3072, 'k', written},
      {bench.cache / "rewritten.htm", 1024, 'r', written},        // newer than its copy
      {bench.copy / "rewritten.htm", 500, 'o', earlier},
      {bench.cache / "busy.gif", 4096, 'b', written},             // held open in the first pass
      {bench.cache / "small.jpg", 100, 's', written},             // below MinSize
      {bench.cache / "rewritten-small.jpg", 200, 't', written},   // newer, but below MinSize
      {bench.copy / "rewritten-small.jpg", 300, 'u', earlier},
      {bench.cache / "style.css", 512, 'y', written},             // extension not wanted
      {bench.cache / ".hidden.jpg", 1024, 'h', written},          // hidden: never listed
      {bench.copy / ".hidden.jpg", 50, 'h', written},
  };
  for (const File& file : files) {
    // A slash followed by a dot marks a hidden name, written as hidden so the listing skips it.
    if (file.path.find("/.") != std::string::npos)
      test::WriteHiddenFile(file.path, std::string(file.size, file.fill));
    else
      test::WriteFile(file.path, std::string(file.size, file.fill));
    test::SetLastWrite(file.path, file.lastWrite);
  }
  // A folder with a picture name and a file inside it, and on POSIX a link to new.jpg: none is
  // among the seven cache files counted.
  test::MakeFolder(bench.cache / "sub.jpg");
  test::WriteFile(bench.cache / "sub.jpg/inner.jpg", "inside a subfolder");
#ifndef _WIN32
  ASSERT_EQ(::symlink("new.jpg", (bench.cache / "link.jpg").c_str()), 0);
#endif
  bench.settings.NewOverWrite = true;
  bench.settings.MinSize = 1;
  bench.Prepare();
  // Both times are odd, so their stamps fall a second earlier.
  const std::string stamp = StampText(LocalTimeOf(written - 1));
  const std::string earlierStamp = StampText(LocalTimeOf(earlier - 1));
  test::HeldOpen busy(bench.cache / "busy.gif");
  ASSERT_TRUE(busy.Holding());

  bench.Pass();
  busy.Close();
  // Cache 6956 bytes without the busy file; copy folder 2048 + 3072 + 1024 + 300; copied 2048 + 1024.
  EXPECT_EQ(bench.observer.statusLine,
            "ｷｬｯｼｭﾌｫﾙﾀﾞ:7(6.8KB)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:4(6.3KB)  ｺﾋﾟｰ済ﾌｧｲﾙ:2(3.0KB)");
  EXPECT_EQ(bench.observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:2(3.0KB)");
  // rewritten-small.jpg keeps its older stamp because the size filter refused it before its entry
  // could be dropped; rewritten.htm's entry now holds the new stamp.
  EXPECT_EQ(bench.LedgerEntries(),
            (std::vector<std::string>{"copied.jpg," + stamp, "new.jpg," + stamp,
                                      "rewritten-small.jpg," + earlierStamp,
                                      "rewritten.htm," + stamp}));

  bench.Pass();
  // The busy file is free now: 4096 bytes more in each folder and in the copied count.
  EXPECT_EQ(bench.observer.statusLine,
            "ｷｬｯｼｭﾌｫﾙﾀﾞ:7(10.8KB)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:5(10.3KB)  ｺﾋﾟｰ済ﾌｧｲﾙ:3(7.0KB)");
  EXPECT_EQ(bench.observer.calls,
            (std::vector<std::string>{"picture", "access-timer", "summaries", "picture",
                                      "access-timer", "summaries"}));
  EXPECT_EQ(bench.state.CopiedCount, 3);
  EXPECT_EQ(bench.state.CopiedBytes, 7168);
  EXPECT_EQ(test::FolderEntries(bench.copy.Path()),
            (std::vector<std::string>{".hidden.jpg", "busy.gif", "copied.jpg", "new.jpg",
                                      "rewritten-small.jpg", "rewritten.htm"}));
  const std::pair<const char*, std::string> contents[] = {
      {"busy.gif", std::string(4096, 'b')},        {"copied.jpg", std::string(3072, 'k')},
      {"new.jpg", std::string(2048, 'n')},         {"rewritten-small.jpg", std::string(300, 'u')},
      {"rewritten.htm", std::string(1024, 'r')},   {".hidden.jpg", std::string(50, 'h')},
  };
  for (const auto& [name, bytes] : contents)
    EXPECT_EQ(test::ReadFile(bench.copy / name), bytes) << name;
  // The copy's time is the source's, not the time of copying.
  EXPECT_EQ(test::LastWrite(bench.copy / "rewritten.htm"), written) << "the copy keeps its time";
}

}  // namespace
}  // namespace kestrow::engine
