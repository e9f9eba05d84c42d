// The Win32 file system on real files: what a listing leaves out, local even-second stamps, the
// share modes another process holds a file with, and copies that keep time and attributes, refuse a
// read-only destination and leave nothing behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/PassObserver.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "platform/FileSystem.h"
#include "platform/WinText.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinHoldingProcess.h"

namespace kestrow {
namespace {

using platform::CopyFailure;
using platform::FileSystem;
using platform::LocalDateTime;
using test::HoldingProcess;
using test::TempDir;

// Converts with value(), so a path that is not valid UTF-8 throws std::bad_optional_access and
// fails the test that called it, rather than going on with an empty path.
std::wstring Wide(const std::string& utf8) { return platform::WideFromUtf8(utf8).value(); }

// An ASSERT in a void helper returns only from the helper; gtest still marks the test failed, but
// the calling test carries on past the call.
void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), attributes)) << path;
}

// Returns INVALID_FILE_ATTRIBUTES when the file cannot be queried; the callers here look only at
// the read-only bit.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

// SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds, so
// {2002, 3, 0, 4, 5, 6, 7, 800} is 2002-03-04 05:06:07.800 UTC. The day of week is ignored by the
// conversion, and a failed conversion leaves the zeroed FILETIME.
FILETIME FileTimeAt(const SYSTEMTIME& utc) {
  FILETIME time{};
  SystemTimeToFileTime(&utc, &time);
  return time;
}

// FILE_WRITE_ATTRIBUTES is all SetFileTime needs. Sharing nothing means this fails while another
// process holds the file, so stamps are set before any holder starts.
void SetLastWriteUtc(const std::string& path, const FILETIME& time) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // The null creation and last-access pointers leave those two times as they were.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << path;
  CloseHandle(file);
}

// Whole 100-ns ticks since 1601, sub-second part included. That lets copies be checked for an
// exact time, unlike the even-second stamps the listing gives.
std::optional<std::uint64_t> LastWriteTicks(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // << binds tighter than |, so this is (high << 32) | low.
  return std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
         data.ftLastWriteTime.dwLowDateTime;
}

// Sorted, so comparisons do not depend on the order the directory enumeration returns.
std::vector<std::string> ListedNames(const FileSystem& files, const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::ListedFile& file : files.ListNormalFiles(folder)) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  return names;
}

// A cache folder and a copy folder of their own for each copy test.
class WinCopy : public testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so every copy test starts with two empty folders.
  const TempDir cache;
  const TempDir copy;
  const std::unique_ptr<FileSystem> files = platform::MakeSystemFileSystem();
};

// Every path the file calls get is in the long form, which no MAX_PATH limits: a drive's path and
// a share's take their prefixes, one already in that form or a device's stays as it is.
TEST(LongPathTest, FullPathsTakeTheLongForm) {
  // Each full path with the long form it must become.
  struct Case {
    const wchar_t* full;
    const wchar_t* longForm;
  };
  const Case cases[] = {
      {L"C:\\copies\\a.jpg", L"\\\\?\\C:\\copies\\a.jpg"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {L"\\\\?\\UNC\\s\\x", L"\\\\?\\UNC\\s\\x"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LongPathOf(c.full), c.longForm);
}

// Relative paths, "/" and ".." are made whole first, as the system would for a short path.
TEST(LongPathTest, APathIsMadeFullBeforeItTakesTheLongForm) {
  TempDir folder;
  const std::wstring full = Wide(folder.Path());
  // "/x/../y//z.jpg" collapses to "\y\z.jpg": the .. cancels x, and the doubled and forward
  // slashes become single backslashes.
  EXPECT_EQ(platform::LongWidePath(folder.Path() + "/x/../y//z.jpg"),
            platform::LongPathOf(full + L"\\y\\z.jpg"));
  EXPECT_EQ(platform::LongWidePath("C:/a"), std::wstring(L"\\\\?\\C:\\a"));
  // A lone 0xFF byte starts no UTF-8 sequence, so there is no wide path and no long form.
  EXPECT_EQ(platform::LongWidePath("\xFF"), std::nullopt) << "no UTF-8";
}

TEST(WinFileSystem, ListsNormalFilesOnly) {
  const TempDir folder;
  const auto files = platform::MakeSystemFileSystem();
  struct EntryCase {
    std::string name;
    // FILE_ATTRIBUTE_NORMAL is nonzero, so 0 is free to mark the folder case.
    DWORD attributes;  // 0: a folder
    bool listed;
  };
  const std::vector<EntryCase> cases = {
      {"plain.jpg", FILE_ATTRIBUTE_NORMAL, true},
      {"archive.htm", FILE_ATTRIBUTE_ARCHIVE, true},
      {"readonly.gif", FILE_ATTRIBUTE_READONLY, true},
      {"hidden.jpg", FILE_ATTRIBUTE_HIDDEN, false},
      {"system.jpg", FILE_ATTRIBUTE_SYSTEM, false},
      {"subfolder", 0, false},
  };
  for (const EntryCase& c : cases) {
    if (c.attributes == 0) {
      test::MakeFolder(folder / c.name);
    } else {
      test::WriteFile(folder / c.name, "x");
      SetAttributes(folder / c.name, c.attributes);
    }
  }
  const std::vector<std::string> listed = ListedNames(*files, folder.Path());
  for (const EntryCase& c : cases)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c.name), c.listed ? 1 : 0) << c.name;
  // Three: the plain, archive and read-only files; hidden, system and folder entries are all left
  // out.
  EXPECT_EQ(listed.size(), 3u);
}

// The pass takes a cache entry it read at one listing only while a measure finds it unchanged.
TEST_F(WinCopy, AListingAndAMeasureAgreeOnAVersionUntilTheFileChanges) {
  test::WriteFile(cache / "entry", "first");
  const std::vector<platform::ListedFile> before = files->ListNormalFiles(cache.Path());
  ASSERT_EQ(before.size(), 1u);
  const std::optional<platform::ExclusiveMeasure> measure = files->ExclusiveFileSize(cache / "entry");
  ASSERT_TRUE(measure.has_value());
  // The listing and the exclusive measure must give equal versions for an unchanged file, or the
  // pass could never match one to the other.
  EXPECT_EQ(before[0].Version, measure->Version);
  // "first" is 5 bytes.
  EXPECT_EQ(before[0].Version.Size, 5);
  test::WriteFile(cache / "entry", "second");
  const std::vector<platform::ListedFile> after = files->ListNormalFiles(cache.Path());
  ASSERT_EQ(after.size(), 1u);
  // "second" is 6 bytes, so the version differs through its size even if the time did not move.
  EXPECT_NE(after[0].Version, before[0].Version);
}

// What the fill writes takes the destination's name with the source's time; a failed fill or a
// read-only destination leaves the destination as it was and no temporary behind.
TEST_F(WinCopy, WriteReplacingPublishesWhatTheFillWrites) {
  test::WriteFile(cache / "entry", "coded");
  SetLastWriteUtc(cache / "entry", FileTimeAt(SYSTEMTIME{2021, 3, 0, 4, 5, 6, 8, 0}));
  // Subtracting 32 turns each lowercase ASCII letter into its capital ('c' 99 to 'C' 67). One
  // 16-byte read is enough for the 5 bytes of "coded".
  const auto upper = [](const platform::SharedReadFile& source, platform::ByteSink& target) {
    unsigned char bytes[16];
    const std::optional<std::size_t> got = source.ReadAt(0, bytes, sizeof bytes);
    if (!got) return false;
    for (std::size_t i = 0; i < *got; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] - 32);
    return target.Write(bytes, *got);
  };
  ASSERT_TRUE(files->WriteReplacing(cache / "entry", copy / "page.htm", "", upper));
  EXPECT_EQ(test::ReadFile(copy / "page.htm"), "CODED");
  // The destination takes the source's exact last-write ticks, not the time the fill ran.
  EXPECT_EQ(LastWriteTicks(copy / "page.htm"), LastWriteTicks(cache / "entry"));

  // Writes a byte before failing, so the check below shows that partial output never reaches
  // page.htm.
  const auto failing = [](const platform::SharedReadFile&, platform::ByteSink& target) {
    const unsigned char part[] = {'x'};
    target.Write(part, 1);
    return false;
  };
  EXPECT_FALSE(files->WriteReplacing(cache / "entry", copy / "page.htm", "", failing));
  SetAttributes(copy / "page.htm", FILE_ATTRIBUTE_READONLY);
  // The fill would succeed here; only the read-only destination makes the write fail.
  EXPECT_FALSE(files->WriteReplacing(cache / "entry", copy / "page.htm", "", upper));
  SetAttributes(copy / "page.htm", FILE_ATTRIBUTE_NORMAL);
  // Both failed writes left the first result in place.
  EXPECT_EQ(test::ReadFile(copy / "page.htm"), "CODED");
  // Only the published file: neither failure left a temporary in the copy folder.
  EXPECT_EQ(test::FolderEntries(copy.Path()), std::vector<std::string>{"page.htm"});
}

// A copy records its URL in a Zone.Identifier stream where the volume keeps named streams, and
// OriginOf reads it back. Where it keeps none (wine's volumes say so), the copy is made without,
// and no stray file takes the stream's name.
TEST_F(WinCopy, CopiesRecordTheirOriginWhereTheVolumeKeepsStreams) {
  test::WriteFile(cache / "entry", "coded");
  const std::string url = "https://h.example/img.php?id=3";
  const auto same = [](const platform::SharedReadFile& source, platform::ByteSink& target) {
    unsigned char bytes[16];
    const std::optional<std::size_t> got = source.ReadAt(0, bytes, sizeof bytes);
    return got && target.Write(bytes, *got);
  };
  // Fills a destination that has no source file, with 4 fixed bytes.
  const auto made = [](platform::ByteSink& target) {
    const unsigned char bytes[] = {'m', 'a', 'd', 'e'};
    return target.Write(bytes, sizeof bytes);
  };
  ASSERT_TRUE(files->WriteReplacing(cache / "entry", copy / "img.jpg", url, same));
  // 1'000'000'000 ns is a last-write time of one second.
  ASSERT_TRUE(files->WriteNewReplacing(copy / "made.js", url + "&made", 1'000'000'000, made));
  test::WriteFile(copy / "user.jpg", "the user's");
  EXPECT_EQ(test::ReadFile(copy / "img.jpg"), "coded");
  // Asked of the volume itself, so the test expects URLs where streams are kept and none where
  // they are not.
  const bool keeps = files->KeepsOrigins(copy.Path());
  EXPECT_EQ(files->OriginOf(copy / "img.jpg").Url, keeps ? std::optional(url) : std::nullopt);
  EXPECT_EQ(files->OriginOf(copy / "made.js").Url,
            keeps ? std::optional(url + "&made") : std::nullopt);
  // A file the test wrote directly exists but carries no origin.
  EXPECT_TRUE(files->OriginOf(copy / "user.jpg").Exists);
  EXPECT_EQ(files->OriginOf(copy / "user.jpg").Url, std::nullopt);
  EXPECT_FALSE(files->OriginOf(copy / "missing.jpg").Exists);
  // A path through a folder that does not exist also reports the file missing, rather than failing
  // some other way.
  EXPECT_FALSE(files->OriginOf(copy / "missing\\x.jpg").Exists);
  EXPECT_EQ(test::FolderEntries(copy.Path()),
            (std::vector<std::string>{"img.jpg", "made.js", "user.jpg"}));
}

TEST_F(WinCopy, NamesOutsideAnyCodePageAreListedAndCopied) {
  // Each name is several UTF-8 bytes per character, and most have characters no single code page
  // holds.
  const std::vector<std::string> names = {"日本語の画像.jpg", "Ünïcødé-ÿ.gif", "😀 smile.htm",
                                          "ｶﾀｶﾅ.jpg"};
  // Each file holds its own name, so its size is the name's UTF-8 byte count: "😀 smile.htm" is 4
  // bytes of emoji plus 10, or 14.
  for (const std::string& name : names) test::WriteFile(cache / name, name);
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  // Byte-wise sorting on both sides, so the listing must return every name unaltered.
  EXPECT_EQ(ListedNames(*files, cache.Path()), expected);
  for (const std::string& name : names) {
    EXPECT_TRUE(files->CopyReplacing(cache / name, copy / name)) << name;
    EXPECT_EQ(test::ReadFile(copy / name), name) << name;
    const std::optional<platform::ExclusiveMeasure> measure = files->ExclusiveFileSize(cache / name);
    ASSERT_TRUE(measure.has_value()) << name;
    EXPECT_EQ(measure->Version.Size, static_cast<std::int64_t>(name.size())) << name;
    // Nothing else holds these files, so the exclusive open succeeds and the measure is vouched.
    EXPECT_TRUE(measure->Vouched) << name;
  }
}

// The tests run with TZ=UTC, so local time is UTC here.
TEST(WinFileSystem, StampsAreLocalTimesTruncatedToEvenSecondsWithinTheDosRange) {
  const TempDir folder;
  const auto files = platform::MakeSystemFileSystem();
  struct StampCase {
    std::string name;
    SYSTEMTIME written;
    LocalDateTime stamp;
  };
  // Seconds drop to the even second below, and milliseconds are lost (07.800 becomes 06). Times
  // before 1980 clamp to the first DOS moment; times past the range clamp to its last even second,
  // 2107-12-31 23:59:58.
  const std::vector<StampCase> cases = {
      {"odd.jpg", {2002, 3, 0, 4, 5, 6, 7, 800}, {2002, 3, 4, 5, 6, 6}},
      {"even.jpg", {2002, 3, 0, 4, 5, 6, 8, 0}, {2002, 3, 4, 5, 6, 8}},
      {"first-dos-second.jpg", {1980, 1, 0, 1, 0, 0, 1, 0}, {1980, 1, 1, 0, 0, 0}},
      {"before-dos.jpg", {1975, 6, 0, 1, 12, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {"after-dos.jpg", {2200, 1, 0, 1, 0, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}},
  };
  for (const StampCase& c : cases) {
    test::WriteFile(folder / c.name, "x");
    SetLastWriteUtc(folder / c.name, FileTimeAt(c.written));
  }
  const std::vector<platform::ListedFile> listed = files->ListNormalFiles(folder.Path());
  ASSERT_EQ(listed.size(), cases.size());
  for (const StampCase& c : cases) {
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const platform::ListedFile& f) { return f.Name == c.name; });
    ASSERT_NE(found, listed.end()) << c.name;
    EXPECT_EQ(found->LastWrite, c.stamp) << c.name;
  }
}

TEST(WinFileSystem, FolderExistsOnlyForFolders) {
  const TempDir folder;
  const auto files = platform::MakeSystemFileSystem();
  test::WriteFile(folder / "file.jpg", "x");
  test::MakeFolder(folder / "sub");
  const std::vector<std::pair<std::string, bool>> cases = {
      {folder.Path(), true}, {folder / "sub", true},      {folder / "file.jpg", false},
      {folder / "gone", false}, {"", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(files->FolderExists(path), exists) << path;
}

struct PassBench {
  TempDir cache;
  TempDir copy;
  // Besides the two folders, the settings here enable the ExtendAll and OldCacheCopy options and
  // bound sizes to 0 through 1000. Every file written in the hold test has 10 bytes, within that
  // range.
  engine::CopySettings settings = engine::CopySettings::WithDefaults();
  engine::RunState state;
  test::RecordingObserver observer;
  std::unique_ptr<FileSystem> files = platform::MakeSystemFileSystem();

  // The body runs after every member, files included, has been built, so PrepareRun has the file
  // system to use. Each Pass then works on the state it prepared.
  PassBench() {
    settings.CacheFolder = cache.Path();
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.OldCacheCopy = true;
    settings.MinSize = 0;
    settings.MaxSize = 1000;
    engine::PrepareRun(settings, state, *files);
  }

  void Pass() {
    // The state carries over between passes, so CopiedCount accumulates over every Pass of a
    // bench.
    engine::ScanAndCopy(settings, state, engine::PassServices{*files, observer, {}});
  }
};

// How other programs hold a cache file: each keeps the exclusive open out, so the pass leaves the
// file alone until it is let go, and the first pass after that copies it.
TEST(WinFileSystem, AFileHeldByAnotherProcessIsCopiedByTheFirstPassAfterItIsLetGo) {
  struct HoldCase {
    std::string name;
    std::string access;
    std::string share;
  };
  const std::vector<HoldCase> cases = {
      {"reader alone", "read", "read"},
      {"writer alone", "write", "none"},
      {"browser: reads and writes, shares both", "readwrite", "readwrite"},
      {"shares everything", "read", "all"},
  };
  for (const HoldCase& c : cases) {
    // A new bench for each case, so folders and counts start again at zero.
    PassBench bench;
    const std::string held = bench.cache / "held.jpg";
    test::WriteFile(held, "held bytes");
    test::WriteFile(bench.cache / "free.jpg", "free bytes");
    HoldingProcess holder(c.access, c.share, held);
    ASSERT_TRUE(holder.Holding()) << c.name;

    // Whatever the holder shares, even everything, the exclusive open is refused.
    EXPECT_FALSE(bench.files->ExclusiveFileSize(held).has_value()) << c.name;
    bench.Pass();
    EXPECT_FALSE(test::FileExists(bench.copy / "held.jpg")) << c.name;
    EXPECT_EQ(test::ReadFile(bench.copy / "free.jpg"), "free bytes") << c.name;
    // Only free.jpg was copied, though the pass still ran with held.jpg present.
    EXPECT_EQ(bench.state.CopiedCount, 1) << c.name;

    holder.Release();
    bench.Pass();
    EXPECT_EQ(test::ReadFile(bench.copy / "held.jpg"), "held bytes") << c.name;
    // The count reaching exactly 2 means this pass copied only held.jpg and did not copy free.jpg
    // again.
    EXPECT_EQ(bench.state.CopiedCount, 2) << c.name;
  }
}

// The probe shares reading and writing, so a file the browser still writes can be measured; a
// holder that shares nothing keeps even the probe out.
TEST(WinFileSystem, TheProbeReadsWhatItsHolderShares) {
  const TempDir folder;
  const auto files = platform::MakeSystemFileSystem();
  // For each share mode the holder uses, whether the shared-read probe should open the file.
  const std::vector<std::pair<std::string, bool>> cases = {{"readwrite", true}, {"none", false}};
  for (const auto& [share, opens] : cases) {
    const std::string path = folder / (share + ".jpg");
    test::WriteFile(path, "0123456789");
    HoldingProcess holder("readwrite", share, path);
    ASSERT_TRUE(holder.Holding()) << share;
    const std::unique_ptr<platform::SharedReadFile> file = files->OpenSharedRead(path);
    ASSERT_EQ(file != nullptr, opens) << share;
    if (!file) continue;
    EXPECT_EQ(file->Size(), 10) << share;
    unsigned char bytes[4] = {};
    // Offset 6 of "0123456789" holds its last four bytes.
    EXPECT_EQ(file->ReadAt(6, bytes, 4), 4u) << share;
    EXPECT_EQ(std::string(bytes, bytes + 4), "6789") << share;
    // Reading at the size gives 0 bytes, which is not a failure.
    EXPECT_EQ(file->ReadAt(10, bytes, 4), 0u) << share << ": at the end";
  }
}

TEST_F(WinCopy, ACopyKeepsTheLastWriteTimeAndAttributesAndLeavesNothingElse) {
  struct CopyCase {
    std::string name;
    DWORD attributes;
  };
  const std::vector<CopyCase> cases = {{"plain.jpg", FILE_ATTRIBUTE_ARCHIVE},
                                       {"readonly.jpg", FILE_ATTRIBUTE_READONLY}};
  // The 123 ms make the tick comparison below a check of the exact time, not just the even-second
  // stamp.
  const FILETIME written = FileTimeAt({2002, 3, 0, 4, 5, 6, 7, 123});
  for (const CopyCase& c : cases) {
    // 300000 bytes, more than one small buffer, so the copy must carry all of it.
    test::WriteFile(cache / c.name, std::string(300000, 'k'));
    SetLastWriteUtc(cache / c.name, written);
    SetAttributes(cache / c.name, c.attributes);
    ASSERT_TRUE(files->CopyReplacing(cache / c.name, copy / c.name)) << c.name;
    EXPECT_EQ(LastWriteTicks(copy / c.name), LastWriteTicks(cache / c.name)) << c.name;
    // Only the read-only bit is compared, so the archive bit may differ; a read-only source gives
    // a read-only copy.
    EXPECT_EQ(AttributesOf(copy / c.name) & FILE_ATTRIBUTE_READONLY,
              c.attributes & FILE_ATTRIBUTE_READONLY)
        << c.name;
    EXPECT_EQ(test::ReadFile(copy / c.name), std::string(300000, 'k')) << c.name;
  }
  EXPECT_EQ(test::FolderEntries(copy.Path()),
            (std::vector<std::string>{"plain.jpg", "readonly.jpg"}));
}

TEST_F(WinCopy, ACopyReplacesAWritableDestinationButNotAReadOnlyOne) {
  test::WriteFile(cache / "a.jpg", "new");
  test::WriteFile(copy / "writable.jpg", "old");
  test::WriteFile(copy / "readonly.jpg", "old");
  SetAttributes(copy / "readonly.jpg", FILE_ATTRIBUTE_READONLY);

  EXPECT_TRUE(files->CopyReplacing(cache / "a.jpg", copy / "writable.jpg"));
  // The refusal is reported as NoPermission, not as a failure in general.
  EXPECT_EQ(files->CopyReplacing(cache / "a.jpg", copy / "readonly.jpg").Failure,
            CopyFailure::NoPermission);
  EXPECT_EQ(test::ReadFile(copy / "writable.jpg"), "new");
  EXPECT_EQ(test::ReadFile(copy / "readonly.jpg"), "old");
  EXPECT_EQ(test::FolderEntries(copy.Path()),
            (std::vector<std::string>{"readonly.jpg", "writable.jpg"}));
}

TEST_F(WinCopy, AFailedCopyLeavesNothingBehind) {
  test::WriteFile(cache / "a.jpg", "bytes");
  test::WriteFile(cache / "held.jpg", "bytes");
  // Holds with write access while sharing only reading, so held.jpg is being written while the
  // copy tries it.
  HoldingProcess writer("write", "read", cache / "held.jpg");
  ASSERT_TRUE(writer.Holding());
  struct FailCase {
    std::string name;
    std::string from;
    std::string to;
  };
  const std::vector<FailCase> cases = {
      {"source gone", cache / "gone.jpg", copy / "gone.jpg"},
      {"source a folder", copy.Path(), copy / "folder.jpg"},
      {"source being written", cache / "held.jpg", copy / "held.jpg"},
      {"onto itself", cache / "a.jpg", cache / "a.jpg"},
      {"destination folder gone", cache / "a.jpg", copy / "missing/a.jpg"},
  };
  for (const FailCase& c : cases)
    EXPECT_FALSE(files->CopyReplacing(c.from, c.to)) << c.name;
  // None of the five failures left a file or temporary in the copy folder.
  EXPECT_TRUE(test::FolderEntries(copy.Path()).empty());
  EXPECT_EQ(test::FolderEntries(cache.Path()), (std::vector<std::string>{"a.jpg", "held.jpg"}));
  EXPECT_EQ(test::ReadFile(cache / "a.jpg"), "bytes");
}

TEST_F(WinCopy, ClearingTemporariesTakesWhatAKilledCopyLeftButNotACopyUnderWay) {
  test::WriteFile(cache / "a.jpg", "bytes");
  struct LitterCase {
    std::string name;
    DWORD attributes;
  };
  // Going by the expected entries, the dotted kestrow temporaries are cleared whether hidden or
  // read-only, while a name without the leading dot belongs to the user and stays.
  const std::vector<LitterCase> litter = {
      {".kestrow-killed-while-filled", FILE_ATTRIBUTE_HIDDEN},
      {".kestrow-killed-before-the-move", FILE_ATTRIBUTE_READONLY},
      {".kestrow-under-way", FILE_ATTRIBUTE_HIDDEN},
      {"kestrow-of-the-user.jpg", FILE_ATTRIBUTE_NORMAL},
  };
  for (const LitterCase& c : litter) {
    test::WriteFile(copy / c.name, "partial");
    SetAttributes(copy / c.name, c.attributes);
  }
  // Held without sharing, as by a copy still under way, so it must survive the clearing.
  HoldingProcess underWay("write", "none", copy / ".kestrow-under-way");
  ASSERT_TRUE(underWay.Holding());

  files->ClearStaleTemporaries(copy.Path());
  // A copy still succeeds after the clearing, and it too leaves only its destination.
  EXPECT_TRUE(files->CopyReplacing(cache / "a.jpg", copy / "a.jpg"));
  EXPECT_EQ(test::FolderEntries(copy.Path()),
            (std::vector<std::string>{".kestrow-under-way", "a.jpg", "kestrow-of-the-user.jpg"}));
}

TEST(WinFileSystem, TotalsCountOnlyWhatCanBeOpenedExclusively) {
  const TempDir folder;
  const auto files = platform::MakeSystemFileSystem();
  test::WriteFile(folder / "a.jpg", std::string(1000, 'a'));
  test::WriteFile(folder / "b.jpg", std::string(24, 'b'));
  test::WriteFile(folder / "hidden.jpg", std::string(5000, 'h'));
  SetAttributes(folder / "hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
  // 1000 + 24 bytes; the hidden file is not a normal file and is not counted.
  EXPECT_EQ(files->ExclusiveSizeTotal(folder.Path()), 1024);
  HoldingProcess reader("read", "read", folder / "b.jpg");
  ASSERT_TRUE(reader.Holding());
  // While b.jpg is held it cannot be opened exclusively, so only a.jpg's 1000 remain.
  EXPECT_EQ(files->ExclusiveSizeTotal(folder.Path()), 1000);
  // A folder that does not exist totals 0, not an error.
  EXPECT_EQ(files->ExclusiveSizeTotal(folder / "gone"), 0);
}

}  // namespace
}  // namespace kestrow
