// Run preparation: stamps, the extension list, the byte thresholds and the ledger built from the
// copy folder on real files.
#include "engine/RunPreparation.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

using platform::LocalDateTime;
using test::TempDir;

// Checks what PrepareRun builds on real files: the fixed-width stamp text whose byte order is time
// order, the comma-separated extension setting parsed into upper-cased dotted entries, the
// kilobyte thresholds widened to 64 bits, and the ledger of name-and-stamp entries read from the
// copy folder. Expected stamps come from ListedStamp, which rounds a file time down to an even
// second as the listing does, and RecentOddSecond picks a time where that rounding shows. Ledgers
// are compared as the text entries ForEach yields, in the order it yields them.
std::vector<std::string> EntriesOf(const Ledger& ledger) {
  std::vector<std::string> entries;
  ledger.ForEach([&](const std::string& entry) { entries.push_back(entry); });
  return entries;
}

// An odd second an hour ago: recent, so the local offset now is the offset then.
std::time_t RecentOddSecond() { return (std::time(nullptr) - 3600) | 1; }

// The stamp the listing gives a file written at `when`: local time, cut to an even second.
std::string ListedStamp(std::time_t when) {
  // Rounding down: an odd time loses one second and an even one is unchanged, so an odd write time
  // is listed one second earlier.
  const std::time_t even = when - when % 2;
  const std::tm local = *std::localtime(&even);
  // tm counts years from 1900 and months from 0, hence the two offsets.
  return StampText(LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec});
}

// Each field is padded to its width, so 3 becomes 03 and 0 becomes 00.
TEST(StampTextTest, WritesEveryPartZeroPadded) {
  struct Case {
    LocalDateTime when;
    std::string text;
  };
  const Case cases[] = {
      {{2002, 3, 4, 5, 6, 7}, "2002/03/04 05/06/07"},
      {{1980, 1, 1, 0, 0, 0}, "1980/01/01 00/00/00"},
      {{2107, 12, 31, 23, 59, 58}, "2107/12/31 23/59/58"},
      {{2024, 10, 9, 12, 0, 1}, "2024/10/09 12/00/01"},
  };
  for (const Case& c : cases) EXPECT_EQ(StampText(c.when), c.text) << c.text;
}

// With every field at a fixed width, comparing text byte by byte compares times; 09/59/59 sorts
// before 10/00/00 only because the hour is padded.
TEST(StampTextTest, ByteOrderIsTimeOrder) {
  const LocalDateTime ordered[] = {{1999, 12, 31, 23, 59, 58}, {2000, 1, 1, 0, 0, 0},
                                   {2000, 1, 1, 0, 0, 2},      {2000, 1, 1, 9, 59, 59},
                                   {2000, 1, 1, 10, 0, 0},     {2000, 2, 1, 0, 0, 0}};
  for (std::size_t i = 1; i < std::size(ordered); ++i)
    EXPECT_LT(StampText(ordered[i - 1]), StampText(ordered[i])) << "pair " << i;
}

// Pieces are trimmed of blanks, upper-cased and given a leading dot; an empty piece inside the
// list becomes ".", a trailing empty piece is dropped, duplicates stay, and a dot already there
// doubles, as in "..JPG".
TEST(ParseExtensionListTest, FollowsTheCommaRules) {
  struct Case {
    std::string extendName;
    Extensions list;
  };
  const Case cases[] = {
      {"htm,jpg,gif", {".HTM", ".JPG", ".GIF"}},
      {" htm , JPG\t,  gif ", {".HTM", ".JPG", ".GIF"}},
      {"htm,,gif", {".HTM", ".", ".GIF"}},
      {",htm", {".", ".HTM"}},
      {"htm,   ,gif", {".HTM", ".", ".GIF"}},
      {"htm,", {".HTM"}},
      {"htm,  ", {".HTM"}},
      {"", {}},
      {"   ", {}},
      {",", {"."}},
      {".jpg", {"..JPG"}},
      {"jpg,jpg", {".JPG", ".JPG"}},
      {"tar.gz", {".TAR.GZ"}},
      // A full-width comma does not separate, and full-width blanks stay part of the piece.
      {"jpg\xEF\xBC\x8Cgif", {".JPG\xEF\xBC\x8CGIF"}},
      {"\xE3\x80\x80jpg", {".\xE3\x80\x80JPG"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseExtensionList(c.extendName), c.list) << '"' << c.extendName << '"';
}

// Kilobytes times 1024 in 64 bits: 2097152 KB is 2147483648 bytes, one past the largest int32, and
// INT32_MIN gives -2199023255552; negative sizes stay negative.
TEST(PrepareRunTest, ThresholdsAreKilobytesIn64Bits) {
  struct Case {
    std::int32_t minSize, maxSize;
    std::int64_t minBytes, maxBytes;
  };
  const Case cases[] = {
      {1, 1000, 1024, 1024000},
      {0, 0, 0, 0},
      {-1, 2097152, -1024, 2147483648LL},
      {INT32_MIN, INT32_MAX, -2199023255552LL, 2199023254528LL},
  };
  const auto files = platform::MakeSystemFileSystem();
  for (const Case& c : cases) {
    CopySettings settings;
    RunState state;
    settings.MinSize = c.minSize;
    settings.MaxSize = c.maxSize;
    PrepareRun(settings, state, *files);
    EXPECT_EQ(state.MinBytes, c.minBytes) << "MinSize " << c.minSize;
    EXPECT_EQ(state.MaxBytes, c.maxBytes) << "MaxSize " << c.maxSize;
  }
}

// Only normal files enter the ledger, each as its name, a comma and its listed stamp; the hidden
// file and the folder with a picture name are left out, and a comma inside a name is kept.
TEST(PrepareRunTest, LedgerHoldsTheNormalFilesOfTheCopyFolder) {
  TempDir copy;
  const std::time_t written = RecentOddSecond();
  for (const std::string name : {"a.jpg", "B.gif", "c,d.htm"}) {
    test::WriteFile(copy / name, name);
    test::SetLastWrite(copy / name, written);
  }
  test::WriteHiddenFile(copy / ".hidden.jpg", "hidden");
  test::MakeFolder(copy / "sub.jpg");

  CopySettings settings;

  RunState state;
  settings.CopyFolder = copy.Path();
  PrepareRun(settings, state, *platform::MakeSystemFileSystem());

  ASSERT_NE(state.CopiedLedger, nullptr);
  const std::string stamp = ListedStamp(written);
  EXPECT_EQ(EntriesOf(*state.CopiedLedger),
            (std::vector<std::string>{"a.jpg," + stamp, "B.gif," + stamp, "c,d.htm," + stamp}));
}

// A missing folder and an empty path both give a ledger that exists but is empty, rather than no
// ledger.
TEST(PrepareRunTest, MissingOrEmptyCopyFolderGivesAnEmptyLedger) {
  TempDir root;
  const auto files = platform::MakeSystemFileSystem();
  for (const std::string& folder : {root / "missing", std::string()}) {
    CopySettings settings;
    RunState state;
    settings.CopyFolder = folder;
    PrepareRun(settings, state, *files);
    ASSERT_NE(state.CopiedLedger, nullptr) << '"' << folder << '"';
    EXPECT_EQ(state.CopiedLedger->Count(), 0u) << '"' << folder << '"';
  }
}

// Names that differ only by case are separate entries, each with its own stamp.
TEST(PrepareRunTest, CaseTwinsWithEqualStampsAreTwoEntries) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders ignore letter case: the twins cannot both exist";
#endif
  TempDir copy;
  const std::time_t written = RecentOddSecond();
  for (const std::string name : {"Twin.jpg", "twin.JPG"}) {
    test::WriteFile(copy / name, name);
    test::SetLastWrite(copy / name, written);
  }
  CopySettings settings;
  RunState state;
  settings.CopyFolder = copy.Path();
  PrepareRun(settings, state, *platform::MakeSystemFileSystem());

  EXPECT_EQ(EntriesOf(*state.CopiedLedger),
            (std::vector<std::string>{"Twin.jpg," + ListedStamp(written),
                                      "twin.JPG," + ListedStamp(written)}));
}

// A second preparation builds new lists rather than adding to the old: the hand-added entry is
// gone and the extension list holds only the new setting.
TEST(PrepareRunTest, EveryPreparationReplacesBothLists) {
  TempDir copy;
  test::WriteFile(copy / "kept.jpg", "kept");
  const auto files = platform::MakeSystemFileSystem();
  CopySettings settings;
  RunState state;
  settings.CopyFolder = copy.Path();
  settings.ExtendName = "jpg";
  PrepareRun(settings, state, *files);
  state.CopiedLedger->Add("deleted-by-user.jpg", "2002/03/04 05/06/06");

  settings.ExtendName = "gif,htm";
  PrepareRun(settings, state, *files);

  EXPECT_EQ(*state.ExtensionList, (Extensions{".GIF", ".HTM"}));
  ASSERT_EQ(state.CopiedLedger->Count(), 1u);
  EXPECT_TRUE(state.CopiedLedger->StampOf("kept.jpg"));
  EXPECT_FALSE(state.CopiedLedger->StampOf("deleted-by-user.jpg"));
}

}  // namespace
}  // namespace kestrow::engine
