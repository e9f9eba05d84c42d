// Folder totals on real folders, byte counts as text with both kinds of separators, and the
// status line and tray hint after a pass, byte for byte.
#include "engine/Summaries.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

using test::TempDir;

// One row of the size table: a byte count and the exact text SizeText must give for it.
struct SizeCase {
  std::int64_t bytes;
  std::string text;
};

// Every row is checked under one pair of separators. The message names the count and both
// separators, so a failing row can be told apart from the others in a long table.
void ExpectSizeTexts(const std::vector<SizeCase>& cases, platform::NumberSeparators separators) {
  for (const SizeCase& c : cases)
    EXPECT_EQ(SizeText(c.bytes, separators), c.text)
        << c.bytes << " bytes with '" << separators.Thousands << "' and '" << separators.Decimal
        << "'";
}

// The unit is chosen from the raw count, not from the rounded figure. 1048575 is below 1048576, so
// it stays in KB as 1,024.0KB even though 1048575 / 1024 rounds up to 1024.0. Below 1024 the count
// is printed whole in Bytes, grouped as 1,023. Halves round up: 1280 / 1024 is exactly 1.25 and
// gives 1.3.
TEST(SizeTextTest, ChoosesTheUnitAndRoundsHalvesUp) {
  ExpectSizeTexts(
      {
          {0, "0Bytes"},
          {5, "5Bytes"},
          {999, "999Bytes"},
          {1000, "1,000Bytes"},
          {1023, "1,023Bytes"},
          {1024, "1.0KB"},
          {1075, "1.0KB"},  // 1.0498
          {1076, "1.1KB"},  // 1.0508
          {1280, "1.3KB"},  // exactly 1.25
          {1535, "1.5KB"},
          {1536, "1.5KB"},
          {2304, "2.3KB"},  // exactly 2.25
          {10188, "9.9KB"},  // 9.949
          {10189, "10.0KB"},  // 9.950, the carry lengthens the integer part
          {1048575, "1,024.0KB"},
          {1048576, "1.0MB"},
          {1310720, "1.3MB"},
          {1073741824, "1,024.0MB"},
          {5368709120, "5,120.0MB"},
          {std::int64_t{1} << 40, "1,048,576.0MB"},
          {INT64_MAX, "8,796,093,022,208.0MB"},  // the double of the count is 2^63
      },
      platform::NumberSeparators{",", "."});
}

// The thousands and decimal separators are put in exactly as given, whatever their length.
TEST(SizeTextTest, UsesTheLocaleSeparators) {
  ExpectSizeTexts(
      {
          {1023, "1.023Bytes"},
          {1536, "1,5KB"},
          {1048575, "1.024,0KB"},
          {5368709120, "5.120,0MB"},
      },
      platform::NumberSeparators{".", ","});
  // 1234567890 / 1048576 = 1177.38, which rounds to 1177,4 and is grouped with a plain space.
  ExpectSizeTexts({{1234567890, "1 177,4MB"}}, platform::NumberSeparators{" ", ","});
  // fr_FR: a narrow no-break space, three bytes, between the groups.
  ExpectSizeTexts(
      {
          {1023, "1\u202F023Bytes"},
          {1048575, "1\u202F024,0KB"},
          {std::int64_t{1} << 40, "1\u202F048\u202F576,0MB"},
      },
      platform::NumberSeparators{"\u202F", ","});
}

// 430 = a.jpg 10 + b 20 + empty.htm 0 + busy.gif 400. The hidden file's 100 bytes, sub/inner.jpg's
// 50 bytes, the link and the pipe add nothing.
TEST(FolderTotalSizeTest, SumsTheNormalFilesThatCanBeOpenedExclusively) {
  TempDir folder;
  test::WriteFile(folder / "a.jpg", std::string(10, 'a'));
  test::WriteFile(folder / "b", std::string(20, 'b'));
  test::WriteFile(folder / "empty.htm", "");
  test::WriteFile(folder / "busy.gif", std::string(400, 'c'));
  test::WriteHiddenFile(folder / ".hidden", std::string(100, 'h'));
  test::MakeFolder(folder / "sub");
  test::WriteFile(folder / "sub/inner.jpg", std::string(50, 'i'));
#ifndef _WIN32
  ASSERT_EQ(::symlink("b", (folder / "link.jpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
#endif
  const auto files = platform::MakeSystemFileSystem();

  EXPECT_EQ(FolderTotalSize(*files, folder.Path()), 430) << "all normal files closed";
  // While busy.gif is held open it cannot be opened exclusively, so its 400 bytes drop out and 430
  // - 400 = 30 remains.
  test::HeldOpen busy(folder / "busy.gif");
  ASSERT_TRUE(busy.Holding());
  EXPECT_EQ(FolderTotalSize(*files, folder.Path()), 30) << "one file held open";
  busy.Close();
  // A folder that is not there gives a total of 0 rather than an error.
  EXPECT_EQ(FolderTotalSize(*files, folder / "missing"), 0) << "missing folder";
}

// The counts a run carries in are added to by the pass: 7 + 2 copies (a.jpg and b.gif) make 9
// files, and 1048576 + 2000 + 3000 bytes is shown as 1.0MB.
TEST(BuildSummariesTest, StatusLineAndHintAfterAPassThatCopiedFiles) {
  TempDir cache, copy;
  test::WriteFile(cache / "a.jpg", std::string(2000, 'a'));
  test::WriteFile(cache / "b.gif", std::string(3000, 'b'));
  test::WriteFile(cache / "c.txt", std::string(500, 'c'));
  test::WriteFile(copy / "old.htm", std::string(100, 'o'));
  const auto files = platform::MakeSystemFileSystem();
  test::RecordingObserver observer;
  CopySettings settings = CopySettings::WithDefaults();
  RunState state;
  settings.CacheFolder = cache.Path();
  settings.CopyFolder = copy.Path();
  // A minimum of 0 leaves out no file for being small.
  settings.MinSize = 0;
  state.CopiedCount = 7;
  state.CopiedBytes = 1048576;
  PrepareRun(settings, state, *files);
  state.RunStamp = "2002/03/04 05/06/08";

  ScanAndCopy(settings, state, PassServices{*files, observer, {}});

  // Cache: 5500 bytes in 3 files. Copy folder: 5100 bytes, 3 ledger entries. Copied: 9 files,
  // 1048576 + 5000 bytes.
  EXPECT_EQ(observer.statusLine,
            "ｷｬｯｼｭﾌｫﾙﾀﾞ:3(5.4KB)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:3(5.0KB)  ｺﾋﾟｰ済ﾌｧｲﾙ:9(1.0MB)");
  // The tray hint carries only the copied group, after the product name.
  EXPECT_EQ(observer.trayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:9(1.0MB)");
  // The katakana are the half-width forms: "ｷ" is U+FF77, three bytes in UTF-8.
  EXPECT_EQ(observer.statusLine.substr(0, 3), "\xEF\xBD\xB7");
}

// Counts are printed bare even where the thousands separator is ".". Only sizes get separators:
// 1536 bytes is 1.5 KB, written 1,5KB with "," as the decimal mark.
TEST(BuildSummariesTest, CountsAreWrittenWithoutSeparators) {
  TempDir cache, copy;
  const auto files = platform::MakeSystemFileSystem();
  CopySettings settings;
  RunState state;
  settings.CacheFolder = cache.Path();
  settings.CopyFolder = copy.Path();
  // PrepareRun is not called here, so the ledger is made by hand. The copy folder then shows 0
  // entries.
  state.CopiedLedger = std::make_unique<Ledger>();
  state.CopiedCount = 123456;
  state.CopiedBytes = 1536;

  // The cache count shown, 4096, is the number passed in. The size beside it, 0Bytes, comes from
  // the empty cache folder itself.
  const Summaries summaries =
      BuildSummaries(settings, state, *files, {".", ","}, {cache.Path()}, 4096);

  EXPECT_EQ(summaries.StatusLine,
            "ｷｬｯｼｭﾌｫﾙﾀﾞ:4096(0Bytes)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ済ﾌｧｲﾙ:123456(1,5KB)");
  EXPECT_EQ(summaries.TrayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:123456(1,5KB)");
}

// Only causes with a nonzero count appear, in the order no space, no permission, other, separated
// by single spaces. The same ending is added to both the status line and the tray hint.
TEST(BuildSummariesTest, FailedCopiesEndBothTextsWithTheirCountByCause) {
  struct Case {
    CopyFailureCounts failures;
    std::string ending;  // of both texts; empty when they end with the copied group
  };
  const Case cases[] = {
      {{}, ""},
      {{3, 0, 0}, "  ｺﾋﾟｰ失敗:3(空き容量不足)"},
      {{0, 1, 0}, "  ｺﾋﾟｰ失敗:1(書き込み権限なし)"},
      {{0, 0, 12}, "  ｺﾋﾟｰ失敗:12(その他)"},
      {{2, 1, 4}, "  ｺﾋﾟｰ失敗:2(空き容量不足) 1(書き込み権限なし) 4(その他)"},
      {{0, 5, 1}, "  ｺﾋﾟｰ失敗:5(書き込み権限なし) 1(その他)"},
  };
  TempDir cache, copy;
  const auto files = platform::MakeSystemFileSystem();
  CopySettings settings;
  RunState state;
  settings.CacheFolder = cache.Path();
  settings.CopyFolder = copy.Path();
  state.CopiedLedger = std::make_unique<Ledger>();
  state.CopiedCount = 2;
  state.CopiedBytes = 10;
  for (const Case& c : cases) {
    const Summaries summaries =
        BuildSummaries(settings, state, *files, {",", "."}, {cache.Path()}, 5, c.failures);
    EXPECT_EQ(summaries.StatusLine,
              "ｷｬｯｼｭﾌｫﾙﾀﾞ:5(0Bytes)  ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:0(0Bytes)  ｺﾋﾟｰ済ﾌｧｲﾙ:2(10Bytes)" + c.ending);
    EXPECT_EQ(summaries.TrayHint, "Kestrow - ｺﾋﾟｰ済ﾌｧｲﾙ:2(10Bytes)" + c.ending);
  }
}

// None results are counted under no cause. The six results give 2 NoSpace, 1 NoPermission and 1
// Other.
TEST(CopyFailureCountsTest, CountsEachCauseApartAndMadeCopiesNowhere) {
  CopyFailureCounts counts;
  for (const platform::CopyFailure failure :
       {platform::CopyFailure::None, platform::CopyFailure::NoSpace, platform::CopyFailure::Other,
        platform::CopyFailure::NoSpace, platform::CopyFailure::NoPermission,
        platform::CopyFailure::None})
    counts.Count(failure);
  EXPECT_EQ(counts.NoSpace, 2);
  EXPECT_EQ(counts.NoPermission, 1);
  EXPECT_EQ(counts.Other, 1);
}

}  // namespace
}  // namespace kestrow::engine
