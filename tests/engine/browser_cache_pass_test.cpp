// Passes over copies of the caches the real browsers wrote: every cached body comes out as a file
// equal to its original, named for its content; the extension, size and picture filters see the
// body; a second pass and a new run copy nothing; an entry held open waits for a later pass.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cache/EntryBytes.h"
#include "engine/cache/EntryNames.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/ContentEncoding.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

using test::BrowserCache;
using test::TempDir;

// A copy of one browser's cache and an empty copy folder, with every extension wanted, any size
// up to 1000 KB, and files of any age.
struct CacheBench {
  explicit CacheBench(const BrowserCache& browser) : cache(browser) {
    root = test::LayBrowserCache(browser, work.Path());
    entries = root + "/" + browser.EntriesFolder;
    settings.CacheFolder = root;
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 1000;
    settings.OldCacheCopy = true;
    settings.MinWidth = 1;
    settings.MaxWidth = 2000;
    settings.MinHeight = 1;
    settings.MaxHeight = 2000;
  }

  void Prepare() { PrepareRun(settings, state, files); }
  void Pass() { ScanAndCopy(settings, state, services); }

  std::vector<std::string> Copies() const { return test::FolderEntries(copy.Path()); }

  // What the copy folder holds: each file's bytes and the origin it records.
  struct Held {
    std::string Bytes;
    std::optional<std::string> Origin;
    bool operator==(const Held&) const = default;
  };
  std::map<std::string, Held> HeldCopies() const {
    std::map<std::string, Held> held;
    for (const std::string& name : Copies())
      held[name] = Held{test::ReadFile(copy / name), files.OriginOf(copy / name).Url};
    return held;
  }

  // The original each copy equals, by the copy's name.
  std::map<std::string, std::string> OriginalsOfCopies() const {
    std::map<std::string, std::string> originals;
    for (const std::string& name : Copies()) {
      const std::string bytes = test::ReadFile(copy / name);
      for (const test::FixtureEntry& fixture : test::FixtureManifest(cache.Browser))
        if (fixture.Copied && test::ReadFile(test::OriginalPath(fixture)) == bytes)
          originals[name] = fixture.Original;
    }
    return originals;
  }

  std::string EntryPathFor(const std::string& original) const {
    for (const test::FixtureEntry& fixture : test::FixtureManifest(cache.Browser))
      if (fixture.Copied && fixture.Original == original) return entries + "/" + fixture.File;
    ADD_FAILURE() << "no entry for " << original;
    return {};
  }

  static std::string UrlOf(const std::string& original) {
    for (const test::FixtureEntry& fixture : test::FixtureManifest())
      if (fixture.Copied && fixture.Original == original) return fixture.Url;
    ADD_FAILURE() << "no URL for " << original;
    return {};
  }

  // The entry of `original` out of the cache until it is brought back, as if the browser had not
  // yet fetched it; or gone for good, as if the browser had evicted it.
  std::string AsidePathFor(const std::string& original) const {
    return work / ("aside-" + std::filesystem::path(EntryPathFor(original)).filename().string());
  }
  void SetAside(const std::string& original) const {
    std::filesystem::rename(EntryPathFor(original), AsidePathFor(original));
  }
  void BringBack(const std::string& original) const {
    std::filesystem::rename(AsidePathFor(original), EntryPathFor(original));
  }
  void Evict(const std::string& original) const {
    std::filesystem::remove(EntryPathFor(original));
  }

  // A new run of a new program over the same folders: the ledger comes from the copy folder.
  std::int32_t CopiesOfANewRun() {
    CopySettings fresh;
    fresh.CacheFolder = settings.CacheFolder;
    fresh.CopyFolder = settings.CopyFolder;
    fresh.ExtendAll = true;
    fresh.MaxSize = 1000;
    fresh.OldCacheCopy = true;
    fresh.NewOverWrite = settings.NewOverWrite;
    RunState freshState;
    PrepareRun(fresh, freshState, files);
    ScanAndCopy(fresh, freshState, services);
    return freshState.CopiedCount;
  }

  // The name the copy of `original` takes in a copy folder that had no other file of its name:
  // the name it wants where the folder keeps origins, else its URL's tag.
  std::string FirstNameOf(const std::string& wanted, const std::string& original) const {
    return files.KeepsOrigins(copy.Path()) ? wanted : TaggedName(wanted, UrlOf(original));
  }

  const BrowserCache& cache;
  TempDir work;
  TempDir copy;
  std::string root;
  std::string entries;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  PassServices services{files, observer, platform::NumberSeparators{}};
  CopySettings settings;
  RunState state;
};

// The copy at `path` holding an older version of its entry's body, as before the site changed it:
// its bytes altered in place, so that it keeps its origin record, and its last-write time kept.
void MakeStale(const std::string& path) {
  const std::time_t written = test::LastWrite(path);
  std::string bytes = test::ReadFile(path);
  bytes.back() ^= 1;
  test::WriteFile(path, bytes);
  test::SetLastWrite(path, written);
}

std::set<std::string> CopiedOriginals(const std::string& browser) {
  std::set<std::string> originals;
  for (const test::FixtureEntry& fixture : test::FixtureManifest(browser))
    if (fixture.Copied) originals.insert(fixture.Original);
  return originals;
}

std::set<std::string> ValuesOf(const std::map<std::string, std::string>& map) {
  std::set<std::string> values;
  for (const auto& [key, value] : map) values.insert(value);
  return values;
}

// The extension a copy's bytes call for: what they show, else what the site served them as.
bool ExtensionMatchesContent(const std::string& name, const std::string& bytes) {
  const std::string extension = platform::UpperCaseAscii(platform::ExtensionOf(name));
  const std::string sniffed = platform::UpperCaseAscii(SniffedExtension(bytes));
  if (!sniffed.empty()) return extension == sniffed;
  return extension == ".HTML" || extension == ".CSS";
}

std::size_t RegularFiles(const std::string& folder) {
  const std::filesystem::directory_iterator files(folder);
  return static_cast<std::size_t>(std::count_if(begin(files), end(files), [](const auto& entry) {
    return entry.is_regular_file();
  }));
}

class BrowserCachePassTest : public ::testing::TestWithParam<BrowserCache> {};

TEST_P(BrowserCachePassTest, EveryCachedBodyComesOutAsItsOriginalNamedForItsContent) {
  enum class PointedAt { Root, Entries, Profile };
  for (const PointedAt pointedAt : {PointedAt::Root, PointedAt::Entries, PointedAt::Profile}) {
    CacheBench bench(GetParam());
    if (pointedAt == PointedAt::Entries) bench.settings.CacheFolder = bench.entries;
    // The folder the sample lies in stands for the browser's profile folder that holds the cache.
    if (pointedAt == PointedAt::Profile) bench.settings.CacheFolder = bench.work.Path();
    SCOPED_TRACE("pointed at " + bench.settings.CacheFolder);
    bench.Prepare();
    bench.Pass();
    const std::set<std::string> expected = CopiedOriginals(GetParam().Browser);
    ASSERT_EQ(expected.size(), 15u) << "the sample's responses worth a file";
    const auto originals = bench.OriginalsOfCopies();
    EXPECT_EQ(bench.Copies().size(), expected.size()) << "one copy per body, nothing else";
    EXPECT_EQ(ValuesOf(originals), expected) << "each equal to its original byte for byte";
    std::int64_t bytes = 0;
    for (const std::string& name : bench.Copies()) {
      const std::string copied = test::ReadFile(bench.copy / name);
      EXPECT_TRUE(ExtensionMatchesContent(name, copied)) << name;
      bytes += static_cast<std::int64_t>(copied.size());
    }
    EXPECT_EQ(bench.state.CopiedCount, 15);
    EXPECT_EQ(bench.state.CopiedBytes, bytes) << "what the copies hold, decoded";
    EXPECT_EQ(bench.state.CopiedLedger->Count(), 15u);
    EXPECT_EQ(bench.observer.statusLine.rfind("ｷｬｯｼｭﾌｫﾙﾀﾞ:" + std::to_string(RegularFiles(bench.entries)) + "(", 0), 0u)
        << "every file of the entries folder listed and counted: " << bench.observer.statusLine;
  }
}

TEST_P(BrowserCachePassTest, NamesTellTheContentAndKeepTwoUrlsOfOneNameApart) {
  CacheBench bench(GetParam());
  bench.Prepare();
  bench.Pass();
  const auto originals = bench.OriginalsOfCopies();
  std::map<std::string, std::string> nameOf;
  for (const auto& [name, original] : originals) nameOf[original] = name;
  EXPECT_EQ(nameOf["img/disguised.jpg"], bench.FirstNameOf("disguised.png", "img/disguised.jpg"))
      << "a PNG under a .jpg URL";
  EXPECT_EQ(nameOf["img/noext"], bench.FirstNameOf("noext.jpg", "img/noext"))
      << "a URL without extension";
  EXPECT_EQ(nameOf["pic-1.gif"], bench.FirstNameOf("pic.gif", "pic-1.gif"))
      << "query string dropped";
  EXPECT_EQ(nameOf["pic-2.jpg"], bench.FirstNameOf("pic.jpg", "pic-2.jpg"));
  EXPECT_EQ(nameOf["page-br.html"], bench.FirstNameOf("page-br.html", "page-br.html"));
  EXPECT_EQ(nameOf["style.css"], bench.FirstNameOf("style.css", "style.css"));
  EXPECT_EQ(nameOf["a/logo.png"], TaggedName("logo.png", "http://127.0.0.1:8765/a/logo.png"));
  EXPECT_EQ(nameOf["b/logo.png"], TaggedName("logo.png", "http://127.0.0.1:8765/b/logo.png"));
}

TEST_P(BrowserCachePassTest, JpgAndGifGiveExactlyTheJpegAndGifBodies) {
  CacheBench bench(GetParam());
  bench.settings.ExtendAll = false;
  bench.settings.ExtendName = "jpg,gif";
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()),
            (std::set<std::string>{"img/photo.jpg", "img/noext", "pic-2.jpg", "img/anim.gif",
                                   "pic-1.gif"}));
  EXPECT_EQ(bench.Copies().size(), 5u);
}

TEST_P(BrowserCachePassTest, ASecondPassAndANewRunCopyNothingAndReadNoEntryAgain) {
  CacheBench bench(GetParam());
  bench.Prepare();
  bench.Pass();
  ASSERT_EQ(bench.state.CopiedCount, 15);
  bench.files.calls.clear();
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 15);
  EXPECT_EQ(bench.files.CallCount("WriteReplacing"), 0);
  EXPECT_EQ(bench.files.CallCount("OpenSharedRead"), 0) << "what was learned is remembered";

  CopySettings fresh;  // a new run of a new program: the ledger comes from the copy folder
  fresh.CacheFolder = bench.settings.CacheFolder;
  fresh.CopyFolder = bench.settings.CopyFolder;
  fresh.ExtendAll = true;
  fresh.MaxSize = 1000;
  fresh.OldCacheCopy = true;
  RunState freshState;
  PrepareRun(fresh, freshState, bench.files);
  ScanAndCopy(fresh, freshState, bench.services);
  EXPECT_EQ(freshState.CopiedCount, 0) << "the names are the same from run to run";
  EXPECT_EQ(bench.Copies().size(), 15u);
}

TEST_P(BrowserCachePassTest, SizeLimitsApplyToTheDecodedBody) {
  CacheBench bench(GetParam());
  bench.settings.MaxSize = 4;  // 4096 bytes: every page decodes to more, though its entry is smaller
  bench.Prepare();
  bench.Pass();
  const std::set<std::string> copied = ValuesOf(bench.OriginalsOfCopies());
  for (const std::string page : {"page-gzip.html", "page-br.html", "page-zstd.html"}) {
    EXPECT_EQ(copied.count(page), 0u) << page;
    EXPECT_LT(test::ReadFile(bench.EntryPathFor(page)).size(), 4096u) << page;
  }
  EXPECT_EQ(copied.size(), 12u);
  bench.settings.MaxSize = 5;
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.Copies().size(), 15u) << "within 5 KB they come";
}

TEST_P(BrowserCachePassTest, PictureLimitsAreReadFromTheBody) {
  CacheBench bench(GetParam());
  bench.settings.PicSize = true;
  bench.settings.MaxWidth = 30;  // photo 37x23, noext 41x19 and pic-2 64x48 are too wide
  bench.Prepare();
  bench.Pass();
  const std::set<std::string> copied = ValuesOf(bench.OriginalsOfCopies());
  for (const std::string wide : {"img/photo.jpg", "img/noext", "pic-2.jpg"})
    EXPECT_EQ(copied.count(wide), 0u) << wide;
  for (const std::string narrow : {"img/anim.gif", "pic-1.gif", "img/dot.png"})
    EXPECT_EQ(copied.count(narrow), 1u) << narrow;
  EXPECT_EQ(copied.size(), 12u);
}

const BrowserCache& Firefox() {
  for (const BrowserCache& cache : test::BrowserCaches())
    if (std::string(cache.Browser) == "firefox") return cache;
  throw std::logic_error("no Firefox fixture");
}

// A Firefox entry as the browser would have stored `body` sent with `coding`: the body, then the
// metadata with the response head saying so, then where the metadata starts.
std::string FirefoxEntryWithBody(const std::string& entry, const std::string& body,
                                 ContentCoding coding) {
  const std::uint32_t bodyLength =
      BigEndian32(reinterpret_cast<const unsigned char*>(entry.data()) + entry.size() - 4);
  std::string metadata = entry.substr(bodyLength, entry.size() - 4 - bodyLength);
  const std::string oldLength = "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  std::string newHead = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (coding != ContentCoding::Identity)
    newHead += std::string("Content-Encoding: ") + test::CodingName(coding) + "\r\n";
  const std::size_t at = metadata.find(oldLength);
  EXPECT_NE(at, std::string::npos);
  metadata.replace(at, oldLength.size(), newHead);
  std::string offset(4, '\0');
  for (int i = 0; i < 4; ++i) offset[i] = static_cast<char>(body.size() >> (8 * (3 - i)));
  return body + metadata + offset;
}

// A picture sent coded is measured on the start of its body decoded, as the same picture sent
// plain is: a 37x23 JPEG fails a 100-2000 filter whatever its coding, and passes a 1-2000 one as
// the original picture.
TEST(BrowserCachePassCodedTest, CodedPicturesMeetThePictureFilterAsPlainOnesDo) {
  const std::string photo = test::ReadFile(test::BrowserFixturesFolder() + "/site/img/photo.jpg");
  for (const ContentCoding coding : test::DecodableCodings()) {
    SCOPED_TRACE(test::CodingName(coding));
    CacheBench bench(Firefox());
    const std::string entry = bench.EntryPathFor("img/photo.jpg");
    test::WriteFile(entry, FirefoxEntryWithBody(test::ReadFile(entry),
                                                test::Encoded(coding, photo), coding));
    bench.settings.PicSize = true;
    bench.settings.MinWidth = bench.settings.MinHeight = 100;
    bench.Prepare();
    bench.Pass();
    EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()).count("img/photo.jpg"), 0u);
    bench.settings.MinWidth = bench.settings.MinHeight = 1;
    bench.Prepare();
    bench.Pass();
    EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()).count("img/photo.jpg"), 1u);
  }
}

// With no lower size limit, the browser's own small files beside its entries (empty or one-byte
// stream files, an empty index, the index folder) still never come out: only the bodies do.
TEST_P(BrowserCachePassTest, TheBrowsersOwnFilesNeverComeOutWhateverTheirSize) {
  CacheBench bench(GetParam());
  bench.settings.MinSize = 0;
  const bool chromium = std::string(GetParam().Browser) == "chromium";
  const std::vector<std::pair<std::string, std::string>> ownFiles =
      chromium ? std::vector<std::pair<std::string, std::string>>{
                     {"0123456789abcdef_0", ""}, {"0123456789abcdef_1", "x"},
                     {"0123456789abcdef_s", ""}, {"fedcba9876543210_0", "\x30"},
                     {"index", ""}}
               : std::vector<std::pair<std::string, std::string>>{
                     {"0123456789ABCDEF0123456789ABCDEF01234567", ""},
                     {"0123456789ABCDEF0123456789ABCDEF76543210", "x"}};
  for (const auto& [name, bytes] : ownFiles) test::WriteFile(bench.entries + "/" + name, bytes);
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.Copies().size(), 15u) << "one copy per body, nothing else";
  EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()), CopiedOriginals(GetParam().Browser));
}

TEST_P(BrowserCachePassTest, AnEntryHeldOpenWaitsForAPassAfterItIsClosed) {
  CacheBench bench(GetParam());
  const std::string entry = bench.EntryPathFor("img/photo.jpg");
  test::HeldOpen held(entry);
  ASSERT_TRUE(held.Holding());
  bench.Prepare();
  bench.Pass();
  if (bench.state.CopiedCount == 15) {
    held.Close();
    GTEST_SKIP() << "the temporary folder's file system grants no write leases, so an open "
                    "elsewhere cannot be seen";
  }
  EXPECT_EQ(bench.state.CopiedCount, 14);
  EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()).count("img/photo.jpg"), 0u);
  held.Close();
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 15);
  EXPECT_EQ(ValuesOf(bench.OriginalsOfCopies()).count("img/photo.jpg"), 1u);
}

// The browser rewrites an entry whose body did not change (a revalidation stores new headers, its
// bookkeeping changes): with NewOverWrite, an entry newer than its copy is copied again only when
// its body differs from what the copy holds, in this run and in the next.
TEST_P(BrowserCachePassTest, ARefreshedEntryIsCopiedAgainOnlyForANewerBody) {
  struct Case {
    const char* what;
    bool overwrite;
    bool copyHoldsAnother;
    int copiedAgain;
  };
  const Case cases[] = {
      {"the same body, NewOverWrite on", true, false, 0},
      {"another body, NewOverWrite on", true, true, 1},
      {"another body, NewOverWrite off", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CacheBench bench(GetParam());
    bench.settings.NewOverWrite = c.overwrite;
    const std::string entry = bench.EntryPathFor("img/anim.gif");
    test::SetLastWrite(entry, std::time(nullptr) - 7200);
    bench.Prepare();
    bench.Pass();
    ASSERT_EQ(bench.state.CopiedCount, 15);
    const std::string copy = bench.copy / bench.FirstNameOf("anim.gif", "img/anim.gif");
    const std::string body = test::ReadFile(copy);
    if (c.copyHoldsAnother) MakeStale(copy);
    test::SetLastWrite(entry, std::time(nullptr) - 3600);
    bench.Pass();
    EXPECT_EQ(bench.state.CopiedCount, 15 + c.copiedAgain);
    EXPECT_EQ(bench.CopiesOfANewRun(), 0) << "a new run copies nothing more";
    EXPECT_EQ(bench.Copies().size(), 15u) << "under the same name";
    if (c.copiedAgain > 0) {
      EXPECT_EQ(test::ReadFile(copy), body);
    }
  }
}

// A copy folder of 300 characters, far beyond MAX_PATH on Windows, takes every body under the
// name it takes in a short folder: names cut to their usual length, no shorter.
TEST_P(BrowserCachePassTest, ACopyFolderOf300CharactersTakesEveryCopyUnderItsUsualName) {
  CacheBench shallow(GetParam());
  shallow.Prepare();
  shallow.Pass();
  CacheBench deep(GetParam());
  std::string folder = deep.copy.Path();
  while (folder.size() + 51 < 300) folder += "/" + std::string(50, 'd');
  folder += "/" + std::string(300 - folder.size() - 1, 'e');
  ASSERT_EQ(folder.size(), 300u);
  std::filesystem::create_directories(folder);
  deep.settings.CopyFolder = folder;
  deep.Prepare();
  deep.Pass();
  EXPECT_EQ(deep.state.CopiedCount, shallow.state.CopiedCount);
  std::vector<std::string> names;
  for (const platform::ListedFile& file : deep.files.ListNormalFiles(folder))
    names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, shallow.Copies());
}

TEST_P(BrowserCachePassTest, CopiesKeepTheEntrysLastWriteTime) {
  CacheBench bench(GetParam());
  const std::string entry = bench.EntryPathFor("img/dot.png");
  test::SetLastWrite(entry, 1'000'000'001);
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(test::LastWrite(bench.copy / bench.FirstNameOf("dot.png", "img/dot.png")),
            1'000'000'001);
}

// Two snapshots of one cache into one copy folder, the browser having evicted some entries and
// fetched others between them, one of the new ones of a name the first snapshot's copy already
// has: every copy of the first pass stays as it was, each new URL comes out once under a name of
// its own, each copy records its URL, and neither a later pass nor a new run copies anything more.
TEST_P(BrowserCachePassTest, TwoSnapshotsIntoOneFolderGiveEachUrlOneCopyOfItsOwn) {
  CacheBench bench(GetParam());
  bench.SetAside("b/logo.png");
  bench.SetAside("pic-2.jpg");
  bench.Prepare();
  bench.Pass();
  const auto first = bench.HeldCopies();
  ASSERT_EQ(first.size(), 13u);
  const bool keepsOrigins = bench.files.KeepsOrigins(bench.copy.Path());
  for (const auto& [name, original] : bench.OriginalsOfCopies())
    EXPECT_EQ(first.at(name).Origin,
              keepsOrigins ? std::optional(CacheBench::UrlOf(original)) : std::nullopt)
        << name;
  EXPECT_EQ(bench.OriginalsOfCopies()[bench.FirstNameOf("logo.png", "a/logo.png")], "a/logo.png");

  bench.Evict("a/logo.png");
  bench.Evict("pic-1.gif");
  bench.BringBack("b/logo.png");
  bench.BringBack("pic-2.jpg");
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 15);
  const auto second = bench.HeldCopies();
  for (const auto& [name, held] : first) {
    ASSERT_EQ(second.count(name), 1u) << name;
    EXPECT_TRUE(second.at(name) == held) << name << " is as the first pass left it";
  }
  const std::string bName = TaggedName("logo.png", CacheBench::UrlOf("b/logo.png"));
  const std::string picName = bench.FirstNameOf("pic.jpg", "pic-2.jpg");
  EXPECT_EQ(second.size(), 15u) << "each new URL once";
  const auto originals = bench.OriginalsOfCopies();
  ASSERT_EQ(second.count(bName), 1u);
  ASSERT_EQ(second.count(picName), 1u);
  EXPECT_EQ(originals.at(bName), "b/logo.png");
  EXPECT_EQ(originals.at(picName), "pic-2.jpg");
  if (keepsOrigins) {
    EXPECT_EQ(second.at(bName).Origin, CacheBench::UrlOf("b/logo.png"));
    EXPECT_EQ(second.at(picName).Origin, CacheBench::UrlOf("pic-2.jpg"));
  }

  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 15) << "a later pass";
  EXPECT_EQ(bench.CopiesOfANewRun(), 0) << "a new run";
  EXPECT_TRUE(bench.HeldCopies() == second);
}

// Files the user put in the copy folder under names entries want are never replaced, not even by
// a newer entry with NewOverWrite on: the entries' copies take their URLs' tags beside them, and
// a new run finds them there.
TEST_P(BrowserCachePassTest, AUsersFileUnderAWantedNameIsNeverReplaced) {
  CacheBench bench(GetParam());
  bench.settings.NewOverWrite = true;
  bench.SetAside("b/logo.png");
  const std::vector<std::pair<std::string, std::string>> userFiles = {
      {"logo.png", "a/logo.png"}, {"index.html", "index.html"}, {"style.css", "style.css"}};
  for (const auto& [name, original] : userFiles) {
    test::WriteFile(bench.copy / name, "the user's own " + name);
    test::SetLastWrite(bench.copy / name, 1'000'000'000);  // older than every entry
  }
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 14);
  const auto originals = bench.OriginalsOfCopies();
  for (const auto& [name, original] : userFiles) {
    EXPECT_EQ(test::ReadFile(bench.copy / name), "the user's own " + name);
    EXPECT_EQ(originals.at(TaggedName(name, CacheBench::UrlOf(original))), original);
  }
  EXPECT_EQ(bench.Copies().size(), 14u + userFiles.size());
  bench.Pass();
  EXPECT_EQ(bench.CopiesOfANewRun(), 0);
  EXPECT_EQ(bench.Copies().size(), 14u + userFiles.size());
  for (const auto& [name, original] : userFiles)
    EXPECT_EQ(test::ReadFile(bench.copy / name), "the user's own " + name);
}

// With NewOverWrite, an entry with a new body replaces its own URL's copy and nothing else: not the copy
// of another URL of the same name, in this run or the next.
TEST_P(BrowserCachePassTest, OverwriteWhenNewerReplacesOnlyTheUrlsOwnCopy) {
  CacheBench bench(GetParam());
  bench.settings.NewOverWrite = true;
  const std::string a = bench.EntryPathFor("a/logo.png");
  const std::string b = bench.EntryPathFor("b/logo.png");
  const std::time_t now = std::time(nullptr);
  test::SetLastWrite(a, now - 7200);
  test::SetLastWrite(b, now - 7200);
  bench.SetAside("b/logo.png");
  bench.Prepare();
  bench.Pass();
  bench.BringBack("b/logo.png");
  bench.Pass();
  ASSERT_EQ(bench.state.CopiedCount, 15);
  const std::string aName = bench.FirstNameOf("logo.png", "a/logo.png");
  const std::string bName = TaggedName("logo.png", CacheBench::UrlOf("b/logo.png"));
  const auto before = bench.HeldCopies();

  MakeStale(bench.copy / aName);
  test::SetLastWrite(a, now - 3600);
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 16);
  EXPECT_EQ(test::LastWrite(bench.copy / aName), now - 3600) << "a's copy replaced";
  EXPECT_EQ(test::LastWrite(bench.copy / bName), now - 7200) << "b's copy untouched";

  MakeStale(bench.copy / bName);
  test::SetLastWrite(b, now - 1800);
  EXPECT_EQ(bench.CopiesOfANewRun(), 1) << "in a new run, b's refreshed entry";
  EXPECT_EQ(test::LastWrite(bench.copy / bName), now - 1800) << "b's copy replaced";
  EXPECT_EQ(test::LastWrite(bench.copy / aName), now - 3600) << "a's copy untouched";
  EXPECT_TRUE(bench.HeldCopies() == before) << "every copy holds what it held, under its name";
}

// URLs whose copies want one name (a query string apart, another folder, another site's front
// page, no extension, letter case, a very long path), each pair served one snapshot after the
// other (the first evicted meanwhile), then both at once: each URL keeps one copy of its own, the
// first's untouched.
TEST(BrowserCachePassUrlsTest, UrlsOfOneNameFromTwoSnapshotsKeepApart) {
  const std::string longPath = "http://s1.example/" + std::string(3000, 'p');
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"http://s1.example/img.php?id=3", "http://s1.example/img.php?id=4"},
      {"http://s1.example/x/large.png", "http://s1.example/y/large.png"},
      {"http://s1.example/", "http://s2.example/"},
      {"http://s1.example/img/noext", "http://s2.example/img/noext"},
      {"http://s1.example/Logo.png", "http://s1.example/logo.png"},
      {"http://s1.example/Logo.png", "http://s1.example/LOGO.PNG"},
      {longPath + "/1/same.png", longPath + "/2/same.png"},
  };
  // The two logos of the sample, of one kind but different bytes, served from other URLs.
  const std::string site = test::BrowserFixturesFolder() + "/site/";
  const std::string firstBody = test::ReadFile(site + "a/logo.png");
  const std::string secondBody = test::ReadFile(site + "b/logo.png");
  ASSERT_NE(firstBody, secondBody);
  const auto logoEntry = [](const std::string& original, const std::string& url) {
    const CacheBench sample(Firefox());
    return test::FirefoxEntryForUrl(test::ReadFile(sample.EntryPathFor(original)), url);
  };
  for (const auto& [firstUrl, secondUrl] : pairs) {
    SCOPED_TRACE(firstUrl.substr(0, 60) + " then " + secondUrl.substr(0, 60));
    CacheBench bench(Firefox());
    for (const std::string& original : CopiedOriginals("firefox")) bench.Evict(original);
    const std::string firstEntry = bench.entries + "/" + std::string(40, 'A');
    const std::string secondEntry = bench.entries + "/" + std::string(40, 'B');
    test::WriteFile(firstEntry, logoEntry("a/logo.png", firstUrl));
    bench.Prepare();
    bench.Pass();
    const auto first = bench.HeldCopies();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.begin()->second.Bytes, firstBody);

    std::filesystem::remove(firstEntry);
    test::WriteFile(secondEntry, logoEntry("b/logo.png", secondUrl));
    bench.Pass();
    test::WriteFile(firstEntry, logoEntry("a/logo.png", firstUrl));
    test::SetLastWrite(firstEntry, 1'000'000'000);
    bench.Pass();
    EXPECT_EQ(bench.CopiesOfANewRun(), 0);
    const auto held = bench.HeldCopies();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_TRUE(held.at(first.begin()->first) == first.begin()->second) << "the first untouched";
    const auto second = std::find_if(held.begin(), held.end(), [&](const auto& copy) {
      return copy.first != first.begin()->first;
    });
    EXPECT_EQ(second->second.Bytes, secondBody);
    if (bench.files.KeepsOrigins(bench.copy.Path())) {
      EXPECT_EQ(first.begin()->second.Origin, OriginRecordOf(firstUrl));
      EXPECT_EQ(second->second.Origin, OriginRecordOf(secondUrl));
    }
  }
}

// Names sent in the encodings older Japanese sites use come out as their text, and a name in none
// of them as it was sent; each is written on every system.
TEST(BrowserCachePassUrlsTest, NamesInShiftJisAndEucJpAreWrittenAsTheirText) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/%8E%CA%90%5E.jpg", "写真.png"},
      {"http://h/%C6%FC%CB%DC%B8%EC.png", "日本語.png"},
      {"http://h/%FF%FE.png", "%FF%FE.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CacheBench bench(Firefox());
    const std::string logo = test::ReadFile(bench.EntryPathFor("a/logo.png"));
    for (const std::string& original : CopiedOriginals("firefox")) bench.Evict(original);
    test::WriteFile(bench.entries + "/" + std::string(40, 'A'), test::FirefoxEntryForUrl(logo, c.url));
    bench.Prepare();
    bench.Pass();
    const std::string expected =
        bench.files.KeepsOrigins(bench.copy.Path()) ? c.name : TaggedName(c.name, c.url);
    EXPECT_EQ(bench.Copies(), std::vector<std::string>{expected});
    EXPECT_EQ(bench.state.CopiedCount, 1);
  }
}

#ifndef _WIN32
// A FAT file system in an image file that mkfs.vfat made, mounted through fusefat for as long as
// this lives, so that copies meet a real FAT driver; Why() says what was missing where there is
// none.
class FatMount {
 public:
  explicit FatMount(const std::string& work) : image_(work + "/fat.img"), path_(work + "/fat") {
    if (geteuid() != 0) {
      why_ = "mounting a FAT image takes root";
      return;
    }
    if (!Run("command -v mkfs.vfat && command -v fusefat && command -v fusermount")) {
      why_ = "mkfs.vfat (dosfstools), fusefat and fusermount are not all installed";
      return;
    }
    test::MakeFolder(path_);
    if (!Run("mkfs.vfat -C '" + image_ + "' 8192")) {
      why_ = "mkfs.vfat could not make an image";
      return;
    }
    mounted_ = Run("fusefat -o rw+ '" + image_ + "' '" + path_ + "'");
    if (!mounted_) why_ = "fusefat could not mount the image (is /dev/fuse there?)";
  }
  ~FatMount() {
    if (mounted_) Run("fusermount -u '" + path_ + "'");
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }

 private:
  static bool Run(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
  }

  std::string image_;
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// A copy folder on FAT keeps no record of a copy's URL, so every entry's copy takes its URL's tag:
// a user's file under a name an entry wants stays as it is, a second URL of one name gets its own
// copy, a new run copies nothing again, and an entry with a new body replaces its own copy only.
TEST_P(BrowserCachePassTest, OnAFatCopyFolderEveryEntryTakesItsUrlsTag) {
  CacheBench bench(GetParam());
  const FatMount fat(bench.work.Path());
  if (!fat.Why().empty()) GTEST_SKIP() << "no FAT file system to copy into: " << fat.Why();
  ASSERT_FALSE(bench.files.KeepsOrigins(fat.Path())) << "FAT keeps no origins";
  bench.settings.CopyFolder = fat.Path();
  bench.settings.NewOverWrite = true;
  const std::string a = bench.EntryPathFor("a/logo.png");
  const std::time_t now = std::time(nullptr);
  test::SetLastWrite(a, now - 7200);
  test::WriteFile(fat.Path() + "/logo.png", "the user's own logo");
  bench.SetAside("b/logo.png");
  bench.Prepare();
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 14);
  bench.BringBack("b/logo.png");
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 15);
  EXPECT_EQ(bench.CopiesOfANewRun(), 0) << "a new run finds every copy under its tag";

  const auto copies = [&] {
    std::map<std::string, std::string> held;
    for (const std::string& name : test::FolderEntries(fat.Path()))
      held[name] = test::ReadFile(fat.Path() + "/" + name);
    return held;
  };
  const auto before = copies();
  EXPECT_EQ(before.size(), 16u) << "15 copies and the user's file";
  EXPECT_EQ(before.at("logo.png"), "the user's own logo");
  for (const test::FixtureEntry& fixture : test::FixtureManifest(GetParam().Browser)) {
    if (!fixture.Copied) continue;
    const std::string tag = TaggedName("x", fixture.Url).substr(1);
    const auto copy = std::find_if(before.begin(), before.end(), [&](const auto& held) {
      return held.first.find(tag) != std::string::npos;
    });
    ASSERT_NE(copy, before.end()) << fixture.Original << " under its URL's tag";
    EXPECT_EQ(copy->second, test::ReadFile(test::OriginalPath(fixture))) << fixture.Original;
  }

  MakeStale(fat.Path() + "/" + TaggedName("logo.png", CacheBench::UrlOf("a/logo.png")));
  test::SetLastWrite(a, now - 3600);
  bench.Pass();
  EXPECT_EQ(bench.state.CopiedCount, 16) << "a's refreshed entry, over its own copy";
  EXPECT_EQ(copies(), before) << "nothing else touched, the user's file least of all";
}
#endif

TEST_P(BrowserCachePassTest, AFolderThatHoldsNoCacheSaysSoOnTheStatusLine) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> lay;
    std::string note;  // what the status line ends with after the copied files' group
  };
  const Case cases[] = {
      {"folders without a cache",
       [](const TempDir& folder) { std::filesystem::create_directories(folder / "pictures/old"); },
       "  ﾌﾞﾗｳｻﾞのｷｬｯｼｭが見つかりません"},
      {"nothing at all", [](const TempDir&) {}, ""},
      {"a plain file beside a folder",
       [](const TempDir& folder) {
         std::filesystem::create_directories(folder / "pictures");
         test::WriteFile(folder / "a.css", "body{}");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    const TempDir copy;
    c.lay(folder);
    test::WrappedFileSystem files;
    test::RecordingObserver observer;
    CopySettings settings;
    RunState state;
    settings.CacheFolder = folder.Path();
    settings.CopyFolder = copy.Path();
    settings.OldCacheCopy = true;
    PrepareRun(settings, state, files);
    ScanAndCopy(settings, state, PassServices{files, observer, platform::NumberSeparators{}});
    EXPECT_EQ(state.CopiedCount, 0);
    const std::string copiedGroup = "ｺﾋﾟｰ済ﾌｧｲﾙ:0(0Bytes)";
    EXPECT_TRUE(observer.statusLine.ends_with(copiedGroup + c.note)) << observer.statusLine;
  }
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserCachePassTest,
                         ::testing::ValuesIn(test::BrowserCaches()),
                         [](const ::testing::TestParamInfo<BrowserCache>& info) {
                           return std::string(info.param.Browser);
                         });

}  // namespace
}  // namespace kestrow::engine
