// The survey of a cache folder that is a store of many entries: the store's entries come as
// entries named by their URLs, its own files never as files, and a steady survey reads no body.
// And the entries folder a browser's cache root is read through, however its path is spelled.
#include "engine/cache/KnownEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "engine/cache/EntryNames.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/StringSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

// A store held in memory: its records, the body each holds, and how often a body was read.
class MemoryStore final : public EntryStore {
 public:
  bool IsStoreFile(const std::string& name) const override {
    return name == "index" || name == "data_0";
  }
  std::optional<StoreListing> ListEntries() const override {
    if (!readable) return std::nullopt;
    StoreListing listed;
    for (const auto& [id, record] : records) listed.Entries.push_back(record.Stored);
    return listed;
  }
  std::optional<std::int64_t> CountEntries() const override {
    return static_cast<std::int64_t>(records.size());
  }
  bool ReadBody(const StoredEntry& entry, platform::ByteSink& target) const override {
    ++bodyReads;
    const auto record = records.find(entry.Id);
    if (record == records.end() || record->second.Stored.Version != entry.Version) return false;
    const std::string& body = record->second.Body;
    return target.Write(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  }

  void Put(const std::string& id, std::uint64_t version, const std::string& url, int status,
           const std::string& contentType, const std::string& body) {
    Record& record = records[id];
    record.Stored.Id = id;
    record.Stored.Version = version;
    record.Stored.Entry.Url = url;
    record.Stored.Entry.Status = status;
    record.Stored.Entry.ContentType = contentType;
    record.Stored.Entry.BodyLength = static_cast<std::int64_t>(body.size());
    record.Body = body;
  }

  struct Record {
    StoredEntry Stored;
    std::string Body;
  };
  std::map<std::string, Record> records;
  bool readable = true;
  mutable int bodyReads = 0;
};

using test::StringSink;

platform::ListedFile Listed(const std::string& name) {
  platform::ListedFile file;
  file.Name = name;
  return file;
}

// The items of one cache surveyed alone.
std::vector<CacheItem> SurveyOne(KnownEntries& known, const platform::FileSystem& files,
                                 const std::string& folder,
                                 const std::vector<platform::ListedFile>& listing,
                                 const EntryStore* store, std::size_t nameRoom = SIZE_MAX) {
  return known.Survey(files, {ListedCache{folder, &listing, store}}, nameRoom).front();
}

// The names the survey gives, in order; "-" for what is never copied.
std::vector<std::string> NamesOf(const std::vector<CacheItem>& items) {
  std::vector<std::string> names;
  for (const CacheItem& item : items) names.push_back(item.Name ? *item.Name : "-");
  return names;
}

class KnownEntriesStoreTest : public ::testing::Test {
 protected:
  std::vector<CacheItem> Survey() {
    return SurveyOne(known, *files, "/nowhere", listing, &store);
  }

  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  std::vector<platform::ListedFile> listing{Listed("index"), Listed("data_0"),
                                            Listed("notes.txt")};
  MemoryStore store;
  KnownEntries known;
};

TEST_F(KnownEntriesStoreTest, StoreEntriesComeNamedByUrlAndTheStoresFilesNever) {
  store.Put("1", 1, "https://a.example/css/site.css", 200, "text/css", "body{}");
  store.Put("2", 1, "https://a.example/missing.css", 404, "text/css", "gone");
  store.Put("3", 1, "https://b.example/css/site.css", 200, "text/css", "p{}");

  const std::vector<CacheItem> items = Survey();

  // Two URLs that would share a name each take their URL's tag; the 404 is never copied.
  const std::vector<std::string> names = NamesOf(items);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"-", "-", "notes.txt"}));
  EXPECT_EQ(names[4], "-");
  EXPECT_TRUE(names[3].starts_with("site") && names[3].ends_with(".css")) << names[3];
  EXPECT_TRUE(names[5].starts_with("site") && names[5].ends_with(".css")) << names[5];
  EXPECT_NE(names[3], names[5]);
  EXPECT_EQ(items[3].File, nullptr);
  ASSERT_NE(items[3].Entry, nullptr);
  ASSERT_TRUE(items[3].Entry->Stored.has_value());
  EXPECT_EQ(items[3].Entry->Stored->Id, "1");
}

// Caches surveyed together are named together: one URL kept by two caches wants one name, two
// URLs of one name take their tags whichever cache each is in; each cache's learning is its own
// and is forgotten once the cache is no longer surveyed.
TEST_F(KnownEntriesStoreTest, CachesSurveyedTogetherAreNamedTogether) {
  MemoryStore other;
  store.Put("1", 1, "https://a.example/css/site.css", 200, "text/css", "a{}");
  store.Put("2", 1, "https://x.example/same.css", 200, "text/css", "x{}");
  other.Put("1", 1, "https://b.example/css/site.css", 200, "text/css", "b{}");
  other.Put("2", 1, "https://x.example/same.css", 200, "text/css", "x{}");
  const std::vector<platform::ListedFile> none;
  const auto both = [&] {
    return known.Survey(*files, {ListedCache{"/one", &listing, &store},
                                 ListedCache{"/two", &none, &other}});
  };

  const std::vector<std::vector<CacheItem>> items = both();
  ASSERT_EQ(items.size(), 2u);
  const std::vector<std::string> one = NamesOf(items[0]);
  const std::vector<std::string> two = NamesOf(items[1]);
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(one[4], "same.css");
  EXPECT_EQ(two[1], "same.css");
  EXPECT_NE(one[3], "site.css") << "tagged: another cache holds another URL of its name";
  EXPECT_NE(two[0], "site.css");
  EXPECT_NE(one[3], two[0]);
  const int oneReads = store.bodyReads;
  const int twoReads = other.bodyReads;
  EXPECT_EQ(NamesOf(SurveyOne(known, *files, "/one", listing, &store))[3], "site.css")
      << "alone, no other URL wants its name";
  both();
  EXPECT_EQ(store.bodyReads, oneReads) << "what was learned of /one stays";
  EXPECT_GT(other.bodyReads, twoReads) << "/two, left out of a survey, is learned anew";
  const int relearned = other.bodyReads;
  both();
  EXPECT_EQ(other.bodyReads, relearned);
  EXPECT_EQ(store.bodyReads, oneReads);
}

TEST_F(KnownEntriesStoreTest, ASteadySurveyReadsNoBodyAndAChangedRecordIsLearnedAnew) {
  store.Put("1", 1, "https://a.example/a.css", 200, "text/css", "a{}");
  store.Put("2", 1, "https://a.example/b.css", 200, "text/css", "b{}");
  Survey();
  const int firstReads = store.bodyReads;
  EXPECT_GT(firstReads, 0);

  Survey();
  EXPECT_EQ(store.bodyReads, firstReads);

  store.Put("2", 2, "https://a.example/b.js", 200, "text/javascript", "b()");
  const std::vector<std::string> names = NamesOf(Survey());
  EXPECT_EQ(store.bodyReads, firstReads + 1);
  EXPECT_EQ(names.back(), "b.js");
}

TEST_F(KnownEntriesStoreTest, RecordsThatCannotBeReadNowKeepWhatWasLearned) {
  store.Put("1", 1, "https://a.example/a.css", 200, "text/css", "a{}");
  Survey();
  const int firstReads = store.bodyReads;

  store.readable = false;
  EXPECT_EQ(NamesOf(Survey()), (std::vector<std::string>{"-", "-", "notes.txt"}));
  store.readable = true;
  EXPECT_EQ(NamesOf(Survey()).back(), "a.css");
  EXPECT_EQ(store.bodyReads, firstReads);
}

TEST_F(KnownEntriesStoreTest, AStoredBodyIsWrittenOnlyWhileItsRecordStands) {
  store.Put("1", 1, "https://a.example/a.css", 200, "text/css", "a{}");
  const std::vector<CacheItem> items = Survey();
  const KnownCacheFile& entry = *items.back().Entry;

  StringSink written;
  EXPECT_TRUE(WriteEntryBody(BodyInStore(store, *entry.Stored), entry, written));
  EXPECT_EQ(written.text, "a{}");

  store.Put("1", 2, "https://a.example/a.css", 200, "text/css", "a{}");
  StringSink refused;
  EXPECT_FALSE(WriteEntryBody(BodyInStore(store, *entry.Stored), entry, refused));
}

// A copy folder that leaves little room: names are cut to it, and two that the cut makes one take
// their URL's tag.
TEST_F(KnownEntriesStoreTest, NamesAreCutToTheRoomAndNamesTheCutJoinsAreTagged) {
  const std::string stem(60, 'p');
  store.Put("1", 1, "https://a.example/" + stem + "-one.css", 200, "text/css", "a{}");
  store.Put("2", 1, "https://a.example/" + stem + "-two.css", 200, "text/css", "b{}");
  store.Put("3", 1, "https://a.example/short.css", 200, "text/css", "c{}");

  const std::vector<std::string> wide = NamesOf(SurveyOne(known, *files, "/nowhere", listing, &store));
  EXPECT_EQ(wide[3], stem + "-one.css");
  EXPECT_EQ(wide[4], stem + "-two.css");

  const std::vector<std::string> cut =
      NamesOf(SurveyOne(known, *files, "/nowhere", listing, &store, 40));
  ASSERT_EQ(cut.size(), 6u);
  EXPECT_EQ(cut[3].size(), 40u);
  EXPECT_EQ(cut[4].size(), 40u);
  EXPECT_NE(cut[3], cut[4]);
  EXPECT_EQ(cut[3], TaggedName(stem + "-one.css", "https://a.example/" + stem + "-one.css", 40));
  EXPECT_EQ(cut[5], "short.css") << "a name that fits stays as it is";
}

// Folders that exist only as a set of paths, so that paths of either system can be asked about.
class FolderSet final : public test::WrappedFileSystem {
 public:
  explicit FolderSet(std::set<std::string> folders) : folders_(std::move(folders)) {}
  bool FolderExists(const std::string& path) const override { return folders_.count(path) > 0; }

 private:
  std::set<std::string> folders_;
};

// The cache folders the README gives for each system, as typed or as the folder browser returns
// them: with "\" or "/", a trailing separator, a drive, a share.
TEST(EntriesFolderOfTest, ReadsABrowsersCacheRootThroughItsEntriesFolderInEitherSpelling) {
  using platform::PathStyle;
  const std::string firefox = "C:\\Users\\me\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\ab.default\\cache2";
  const std::string chrome = "C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache";
  const std::string wineFirefox = "Z:\\home\\me\\.cache\\mozilla\\firefox\\ab.default\\cache2";
  const std::string share = "\\\\server\\profiles\\me\\Chromium\\User Data\\Default\\Cache";
  const FolderSet files({
      firefox + "\\entries", chrome + "\\Cache_Data", chrome + "\\Cache_Data\\", wineFirefox + "\\entries",
      "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache/Cache_Data",
      "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache\\Cache_Data",
      share + "\\Cache_Data", "/home/me/.cache/mozilla/firefox/ab.default/cache2/entries",
      "/home/me/.cache/chromium/Default/Cache/Cache_Data",
      "/home/me/odd\\cache2/entries"});
  struct Case {
    PathStyle style;
    std::string folder, entries;
  };
  const Case cases[] = {
      {PathStyle::Windows, firefox, firefox + "\\entries"},
      {PathStyle::Windows, firefox + "\\", firefox + "\\entries"},
      {PathStyle::Windows, chrome, chrome + "\\Cache_Data"},
      {PathStyle::Windows, chrome + "\\", chrome + "\\Cache_Data"},
      {PathStyle::Windows, wineFirefox, wineFirefox + "\\entries"},
      {PathStyle::Windows, "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache",
       "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache\\Cache_Data"},
      {PathStyle::Windows, "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache/",
       "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache/Cache_Data"},
      {PathStyle::Windows, share, share + "\\Cache_Data"},
      {PathStyle::Windows, "C:\\Users\\me\\Downloads", "C:\\Users\\me\\Downloads"},
      {PathStyle::Windows, "C:\\", "C:\\"},
      {PathStyle::Posix, "/home/me/.cache/mozilla/firefox/ab.default/cache2",
       "/home/me/.cache/mozilla/firefox/ab.default/cache2/entries"},
      {PathStyle::Posix, "/home/me/.cache/chromium/Default/Cache/",
       "/home/me/.cache/chromium/Default/Cache/Cache_Data"},
      // On POSIX "\\" is part of a name: this folder is "odd\\cache2", no cache root.
      {PathStyle::Posix, "/home/me/odd\\cache2", "/home/me/odd\\cache2"},
      {PathStyle::Posix, firefox, firefox},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntriesFolderOf(files, c.folder, c.style), c.entries) << c.folder;
}

TEST(EntriesFolderOfTest, WindowsTakesTheRootsNameInAnyLetterCase) {
  const FolderSet files({"C:\\Profile\\CACHE2\\entries", "/p/CACHE2/entries"});
  EXPECT_EQ(EntriesFolderOf(files, "C:\\Profile\\CACHE2", platform::PathStyle::Windows),
            "C:\\Profile\\CACHE2\\entries");
  EXPECT_EQ(EntriesFolderOf(files, "/p/CACHE2", platform::PathStyle::Posix), "/p/CACHE2");
}

// The system's own file system, with the folder spelled as its users spell it.
TEST(EntriesFolderOfTest, FindsARealEntriesFolder) {
  test::TempDir root;
  const std::string cache = platform::JoinPath(root.Path(), "cache2");
  test::MakeFolder(cache);
  test::MakeFolder(platform::JoinPath(cache, "entries"));
  const std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  EXPECT_EQ(EntriesFolderOf(*files, cache), platform::JoinPath(cache, "entries"));
#ifdef _WIN32
  std::string backslashed = cache;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(EntriesFolderOf(*files, backslashed + "\\"), backslashed + "\\entries");
  std::string slashed = cache;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  EXPECT_EQ(EntriesFolderOf(*files, slashed), slashed + "\\entries");
#endif
  EXPECT_EQ(EntriesFolderOf(*files, root.Path()), root.Path()) << "no cache root";
}

// What a learned entry holds in memory of its own, in its strings.
std::size_t BytesHeldBy(const KnownCacheFile& known) {
  std::size_t bytes = sizeof known;
  for (const CacheEntry* entry : {&known.Entry, known.Stored ? &known.Stored->Entry : nullptr}) {
    if (entry == nullptr) continue;
    for (const std::string* text : {&entry->Url, &entry->Method, &entry->ContentType,
                                    &entry->ContentEncoding})
      bytes += text->capacity();
  }
  if (known.Stored) bytes += known.Stored->Id.capacity();
  return bytes + known.Name.capacity() + known.CopyName.capacity() + known.Origin.capacity();
}

// Entries whose URLs run to half a megabyte each (the last part is what tells them apart) are
// kept in a few hundred bytes each beside the bounded origin their copies record, and still named
// and recorded apart by their whole URLs.
TEST(KnownEntriesTest, WhatIsKeptOfAnEntryIsBoundedWhateverItsUrl) {
  std::string fixture;
  for (const test::FixtureEntry& entry : test::FixtureManifest("firefox"))
    if (entry.Url.ends_with("/img/anim.gif"))
      fixture = test::ReadFile(test::BrowserFixturesFolder() + "/firefox/cache2/entries/" + entry.File);
  ASSERT_FALSE(fixture.empty());
  const test::TempDir folder;
  const std::string longPath(500 * 1024, 'p');
  constexpr int kEntries = 100;
  std::vector<std::string> urls;
  for (int i = 0; i < kEntries; ++i) {
    urls.push_back("http://127.0.0.1/" + longPath + "/" + std::to_string(i) + "/anim.gif");
    char name[41];
    std::snprintf(name, sizeof name, "%040X", i);
    test::WriteFile(folder / name, test::FirefoxEntryForUrl(fixture, urls.back()));
  }
  const auto files = platform::MakeSystemFileSystem();
  const std::vector<platform::ListedFile> listing = files->ListNormalFiles(folder.Path());
  KnownEntries known;
  const std::vector<CacheItem> items = SurveyOne(known, *files, folder.Path(), listing, nullptr);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kEntries));
  std::size_t held = 0;
  std::set<std::string> names;
  std::set<std::string> origins;
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_NE(items[i].Entry, nullptr) << listing[i].Name;
    held += BytesHeldBy(*items[i].Entry);
    names.insert(*items[i].Name);
    origins.insert(items[i].Entry->Origin);
    const std::size_t number = std::stoul(listing[i].Name, nullptr, 16);
    EXPECT_EQ(*items[i].Name, TaggedName("anim.gif", urls[number])) << listing[i].Name;
  }
  EXPECT_LT(held, std::size_t{kEntries} * (1024 + kMaxOriginBytes))
      << "bytes held for " << kEntries << " entries";
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kEntries)) << "every URL its own name";
  EXPECT_EQ(origins.size(), static_cast<std::size_t>(kEntries)) << "every URL its own origin";
}

}  // namespace
}  // namespace kestrow::engine
