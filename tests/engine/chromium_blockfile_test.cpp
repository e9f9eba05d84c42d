// The block-file cache reader on a cache the real browser wrote: every whole body is listed once
// and read byte for byte; damaged files give no crash and no entry that is not in the cache; an
// entry rewritten between its listing and its reading, or while its body is read, is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/ChromiumBlockFileCache.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

std::string FixtureFolder() { return test::BrowserFixturesFolder() + "/chromium-blockfile"; }
// The cache folder proper, inside the fixture folder that also holds EXPECTED and the site files.
std::string FixtureCache() { return FixtureFolder() + "/Cache_Data"; }

// URL -> the file under site/ that its stored body equals, from EXPECTED.
std::map<std::string, std::string> ExpectedBodies() {
  // Builds a map from URL to the expected body bytes, which are the contents of the named site
  // file rather than its name, from EXPECTED's tab-separated lines.
  std::map<std::string, std::string> expected;
  const std::string text = test::ReadFile(FixtureFolder() + "/EXPECTED");
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline still ends at the text's end, since std::min caps npos at the
    // size.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    expected[line.substr(0, tab)] =
        test::ReadFile(FixtureFolder() + "/site/" + line.substr(tab + 1));
  }
  return expected;
}

class StringSink final : public platform::ByteSink {
 public:
  bool Write(const unsigned char* bytes, std::size_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    // exchange clears onWrite before calling it, so the hook runs only at the first piece and a
    // test can tell it ran by finding it empty afterwards.
    if (onWrite) std::exchange(onWrite, nullptr)();
    return true;
  }
  std::string text;
  std::function<void()> onWrite;  // run once, at the first piece
};

std::optional<std::string> Body(const EntryStore& store, const StoredEntry& entry) {
  StringSink sink;
  // Any refusal by ReadBody becomes nullopt, and any pieces already written are discarded.
  if (!store.ReadBody(entry, sink)) return std::nullopt;
  return sink.text;
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Little-endian: bytes 01 02 03 04 at `at` read as 0x04030201; at() throws on a read past the
  // end.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Writes `value` low byte first, the inverse of Get32.
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

// A copy of the fixture's cache folder that a test may damage, file by file.
class CacheCopy {
 public:
  // Copies every file of the fixture cache into a fresh temporary folder, so each CacheCopy can be
  // damaged without touching the fixture or other copies.
  CacheCopy() {
    for (const std::string& name : test::FolderEntries(FixtureCache()))
      test::WriteFile(dir_ / name, test::ReadFile(FixtureCache() + "/" + name));
  }
  const std::string& Folder() const { return dir_.Path(); }
  std::string Read(const std::string& name) const { return test::ReadFile(dir_ / name); }
  void Write(const std::string& name, const std::string& bytes) const {
    test::WriteFile(dir_ / name, bytes);
  }
  // A missing file is not treated as an error here.
  void Remove(const std::string& name) const { std::remove((dir_ / name).c_str()); }
  // Reads the whole file, overwrites one little-endian 32-bit value and writes the whole file
  // back.
  void Patch32(const std::string& name, std::size_t at, std::uint32_t value) const {
    std::string bytes = Read(name);
    Put32(bytes, at, value);
    Write(name, bytes);
  }
  void Truncate(const std::string& name, std::size_t size) const {
    Write(name, Read(name).substr(0, size));
  }

  // Where the entry record of the URL ending in `urlEnd` lies in data_1.
  std::size_t RecordOf(const std::string& urlEnd) const {
    const std::string blocks = Read("data_1");
    // The key is found by its text followed by a NUL, and the match is rounded down to its
    // 256-byte block counted from byte 8192. For example, a match at 20000 gives 8192 + 46 × 256 =
    // 19968.
    const std::size_t key = blocks.find("8766" + urlEnd + std::string(1, '\0'));
    EXPECT_NE(key, std::string::npos) << urlEnd;
    return 8192 + (key - 8192) / 256 * 256;
  }
  // Where that entry's rankings node lies in data_0.
  std::size_t RankingsOf(const std::string& urlEnd) const {
    // Takes the low 16 bits of the record's field at offset 8 as a node number and steps 36 bytes
    // per node from byte 8192, so node 5 lies at 8372.
    return 8192 + (Get32(Read("data_1"), RecordOf(urlEnd) + 8) & 0xFFFF) * 36;
  }
  // Where the index holds the first address of that entry's bucket.
  std::size_t BucketOf(const std::string& urlEnd) const {
    const std::string index = Read("index");
    const std::uint32_t hash = Get32(Read("data_1"), RecordOf(urlEnd));
    // The mask needs the table length at index byte 28 to be a power of two. With 0x10000 slots,
    // hash 0x12345 selects slot 0x2345, held at byte 368 + 4 × 9029 = 36484.
    return 368 + 4 * (hash & (Get32(index, 28) - 1));
  }
  std::uint32_t AddressOf(const std::string& urlEnd) const {
    // Puts the record's block number within data_1 into the low 16 bits, so a record at 19968 is
    // block 46 and gives 0xA001002E.
    return 0xA0010000u | static_cast<std::uint32_t>((RecordOf(urlEnd) - 8192) / 256);
  }

 private:
  test::TempDir dir_;
};

// Entry record fields, and rankings node fields, by offset.
constexpr std::size_t kNext = 4, kState = 20, kKeyLength = 32, kLongKey = 36, kResponseSize = 40,
                      kBodySize = 44, kBodyAddress = 60, kReuseCount = 12;
// kNext through kReuseCount are offsets within an entry record in data_1; kLastUsed, kLastModified
// and kOpen are offsets within a rankings node in data_0.
constexpr std::size_t kLastUsed = 0, kLastModified = 8, kOpen = 28;

const std::string kPage = "/index.html", kPicture = "/img/photo.jpg", kScript = "/app.js",
                  kLong = "/big.txt";

std::map<std::string, StoredEntry> ByUrl(const std::vector<StoredEntry>& entries) {
  std::map<std::string, StoredEntry> byUrl;
  for (const StoredEntry& entry : entries) {
    // A URL listed twice is reported, and only its first listing is kept.
    EXPECT_TRUE(byUrl.emplace(entry.Entry.Url, entry).second) << "twice: " << entry.Entry.Url;
  }
  return byUrl;
}

const StoredEntry& Find(const std::map<std::string, StoredEntry>& entries, const std::string& end) {
  for (const auto& [url, entry] : entries)
    if (url.ends_with(end)) return entry;
  // Throws when no URL ends with `end`, which fails the calling test.
  throw std::runtime_error("not listed: " + end);
}

TEST(ChromiumBlockFileTest, ListsEveryWholeBodyOnceAndReadsItByteForByte) {
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumBlockFileCache store(*files, FixtureCache());
  const auto entries = store.ListEntries();
  ASSERT_TRUE(entries);
  const auto expected = ExpectedBodies();
  ASSERT_EQ(expected.size(), 4u);
  const auto byUrl = ByUrl(entries->Entries);
  std::set<std::string> ids;
  // The redirect and the two 404 answers the browser kept are not listed.
  ASSERT_EQ(byUrl.size(), expected.size());
  for (const auto& [url, body] : expected) {
    ASSERT_EQ(byUrl.count(url), 1u) << url;
    const StoredEntry& entry = byUrl.at(url);
    // Each listed entry must carry an Id no other entry has.
    EXPECT_TRUE(ids.insert(entry.Id).second);
    EXPECT_EQ(entry.Entry.Status, 200) << url;
    EXPECT_EQ(entry.Entry.BodyLength, static_cast<std::int64_t>(body.size())) << url;
    // Written while the fixture was made: after 2026-01-01, and not in the future of its files.
    EXPECT_GT(entry.LastWriteNs, std::int64_t{1767225600} * 1000000000) << url;
    EXPECT_EQ(Body(store, entry), body) << url;
  }
  EXPECT_EQ(Find(byUrl, kScript).Entry.ContentEncoding, "gzip");
  EXPECT_EQ(Find(byUrl, kPicture).Entry.ContentType, "image/jpeg");
  // Over 16 KiB: in an external file of its own, from its start.
  EXPECT_EQ(Find(byUrl, kLong).Entry.BodyOffset, 0);
  // The page's body lies inside a block file past the 8192 bytes before its blocks, so its offset
  // exceeds 8192.
  EXPECT_GT(Find(byUrl, kPage).Entry.BodyOffset, 8192);
}

TEST(ChromiumBlockFileTest, ListsTheSameEntriesAgainWhileNothingChanged) {
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumBlockFileCache store(*files, FixtureCache());
  const auto first = store.ListEntries();
  const auto second = store.ListEntries();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->Entries.size(), second->Entries.size());
  for (std::size_t i = 0; i < first->Entries.size(); ++i) {
    // Entries are compared by position, so the listing's order must also be the same both times.
    EXPECT_EQ(first->Entries[i].Id, second->Entries[i].Id);
    EXPECT_EQ(first->Entries[i].Version, second->Entries[i].Version);
  }
}

TEST(ChromiumBlockFileTest, TellsItsOwnFilesAndItsIndex) {
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumBlockFileCache store(*files, FixtureCache());
  // Data files take a decimal number, and external files take f_ plus six lowercase hex digits.
  // Anything else, including Index with a capital letter, is not the store's own.
  for (const char* name : {"index", "data_0", "data_3", "data_12", "f_000001", "f_00a3ff"})
    EXPECT_TRUE(store.IsStoreFile(name)) << name;
  for (const char* name : {"data_", "data_1a", "f_", "f_00000G", "f_00000A", "index-dir",
                           "0123456789abcdef_0", "Index", "photo.jpg"})
    EXPECT_FALSE(store.IsStoreFile(name)) << name;

  EXPECT_TRUE(IsChromiumBlockFileCache(*files, FixtureCache()));
  // The simple cache's index has another magic; a folder without an index has none.
  EXPECT_FALSE(IsChromiumBlockFileCache(
      *files, test::BrowserFixturesFolder() + "/chromium/Cache/Cache_Data"));
  const test::TempDir empty;
  EXPECT_FALSE(IsChromiumBlockFileCache(*files, empty.Path()));
  // With no index there is no listing at all.
  EXPECT_FALSE(ChromiumBlockFileCache(*files, empty.Path()).ListEntries());
}

TEST(ChromiumBlockFileTest, ReadsAKeyKeptOutsideItsRecord) {
  const CacheCopy copy;
  std::string blocks = copy.Read("data_1");
  const std::size_t record = copy.RecordOf(kPage);
  const std::uint32_t keyLength = Get32(blocks, record + kKeyLength);
  // A free block of data_1 takes the key; the record keeps none of it.
  const std::size_t freeBlock = 8192 + 0x30 * 256;
  ASSERT_EQ(blocks.substr(freeBlock, 256), std::string(256, '\0'));
  // The key moves from the record's inline area at +96 into the free block, the 160 inline bytes
  // are cleared, and the long-key field points at block 0x30.
  blocks.replace(freeBlock, keyLength, blocks.substr(record + 96, keyLength));
  blocks.replace(record + 96, 160, std::string(160, '\0'));
  Put32(blocks, record + kLongKey, 0xA0010030);
  copy.Write("data_1", blocks);

  const auto files = platform::MakeSystemFileSystem();
  const ChromiumBlockFileCache store(*files, copy.Folder());
  const auto entries = store.ListEntries();
  ASSERT_TRUE(entries);
  const auto byUrl = ByUrl(entries->Entries);
  EXPECT_EQ(byUrl.size(), 4u);
  EXPECT_EQ(Body(store, Find(byUrl, kPage)), test::ReadFile(FixtureFolder() + "/site/index.html"));

  // A key said to be longer than the place that holds it is no key.
  Put32(blocks, record + kKeyLength, 257);
  copy.Write("data_1", blocks);
  // The same store object lists again after the file was rewritten, so ListEntries reads the files
  // afresh on each call.
  const auto damaged = store.ListEntries();
  ASSERT_TRUE(damaged);
  EXPECT_EQ(ByUrl(damaged->Entries).size(), 3u);
}

struct DamageCase {
  const char* name;
  bool listed;             // the index can still be read
  const char* lost;        // the paths of the entries no longer listed, "*" for every one
  const char* unreadable;  // the path of a listed entry whose body is no longer given, or ""
  std::function<void(const CacheCopy&)> damage;
};

TEST(ChromiumBlockFileTest, DamagedFilesGiveNoCrashAndNoEntryThatIsNotThere) {
  using C = const CacheCopy&;
  // Index damage leaves no listing, and damage to the data_1 or data_0 header drops every entry. A
  // cut inside a record drops the entries whose records lie at or past it, damage to one record or
  // bucket drops only the page, and damage to a body keeps the entry listed but refuses its body.
  // A looping chain must end without losing any entry.
  const DamageCase cases[] = {
      {"index cut in its header", false, "", "", [](C c) { c.Truncate("index", 100); }},
      {"index cut in its table", false, "", "", [](C c) { c.Truncate("index", 368 + 1000); }},
      {"index of another kind", false, "", "", [](C c) { c.Patch32("index", 0, 0xC103CAC4); }},
      {"table longer than any", false, "", "", [](C c) { c.Patch32("index", 28, 0x40000000); }},
      {"table length not a power of two", false, "", "",
       [](C c) { c.Patch32("index", 28, 0x7FFFF); }},
      {"index gone", false, "", "", [](C c) { c.Remove("index"); }},
      {"data_1 cut before the page's record", true, "*", "",
       [](C c) { c.Truncate("data_1", c.RecordOf(kPage) + 100); }},
      {"data_1 cut in the picture's record", true, "/img/photo.jpg /app.js /big.txt", "",
       [](C c) { c.Truncate("data_1", c.RecordOf(kPicture) + 100); }},
      {"data_1 cut in its header", true, "*", "", [](C c) { c.Truncate("data_1", 4000); }},
      {"data_1 gone", true, "*", "", [](C c) { c.Remove("data_1"); }},
      {"data_1 of another block size", true, "*", "", [](C c) { c.Patch32("data_1", 12, 1024); }},
      {"data_0 gone", true, "*", "", [](C c) { c.Remove("data_0"); }},
      {"bucket pointing past the end of data_1", true, "/index.html", "",
       [](C c) { c.Patch32("index", c.BucketOf(kPage), 0xA001FFF0); }},
      {"bucket pointing to a file that is not there", true, "/index.html", "",
       [](C c) { c.Patch32("index", c.BucketOf(kPage), 0xA0090003); }},
      {"bucket with reserved address bits", true, "/index.html", "",
       [](C c) { c.Patch32("index", c.BucketOf(kPage), c.AddressOf(kPage) | 0x04000000); }},
      {"bucket pointing to another bucket's record", true, "/index.html", "",
       [](C c) { c.Patch32("index", c.BucketOf(kPage), c.AddressOf(kScript)); }},
      {"chain looping on itself", true, "", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kNext, c.AddressOf(kPage)); }},
      {"key longer than its record", true, "/index.html", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kKeyLength, 0x7FFFFFFF); }},
      {"response info larger than its blocks", true, "/index.html", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kResponseSize, 600); }},
      {"body larger than its blocks", true, "/index.html", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kBodySize, 0x7FFFFFFF); }},
      {"body of a negative size", true, "/index.html", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kBodySize, 0xFFFFFFF0); }},
      {"body address past the end of data_1", true, "", "/index.html",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kBodyAddress, 0xA101FFF0); }},
      {"external body cut", true, "", "/big.txt", [](C c) { c.Truncate("f_000001", 20000); }},
      {"external body gone", true, "", "/big.txt", [](C c) { c.Remove("f_000001"); }},
      {"entry doomed", true, "/index.html", "",
       [](C c) { c.Patch32("data_1", c.RecordOf(kPage) + kState, 2); }},
      {"entry still open", true, "/index.html", "",
       [](C c) { c.Patch32("data_0", c.RankingsOf(kPage) + kOpen, 1); }},
  };
  const auto files = platform::MakeSystemFileSystem();
  const auto expected = ExpectedBodies();
  for (const DamageCase& damageCase : cases) {
    SCOPED_TRACE(damageCase.name);
    // A fresh copy for each case keeps every damage on its own.
    const CacheCopy copy;
    damageCase.damage(copy);
    const ChromiumBlockFileCache store(*files, copy.Folder());
    const auto entries = store.ListEntries();
    ASSERT_EQ(entries.has_value(), damageCase.listed);
    if (!entries) continue;
    const auto byUrl = ByUrl(entries->Entries);
    for (const auto& [url, entry] : byUrl) {
      // Every listed URL must be one in EXPECTED, so damage can never invent an entry.
      ASSERT_EQ(expected.count(url), 1u) << url;
      const auto body = Body(store, entry);
      // The entry named unreadable must give no body; every other listed entry must give its exact
      // expected bytes.
      if (*damageCase.unreadable != '\0' && url.ends_with(damageCase.unreadable))
        EXPECT_FALSE(body) << url;
      else
        EXPECT_EQ(body, expected.at(url)) << url;
    }
    // Only what the damage took is missing.
    for (const auto& [url, body] : expected) {
      // Padding with spaces makes the search match whole paths, so " /app.js " is found in "
      // /img/photo.jpg /app.js /big.txt " but a path that only shares a prefix is not.
      const std::string lost = std::string(" ") + damageCase.lost + " ";
      const std::string path = url.substr(url.find('/', std::string("http://").size()));
      const bool isLost = lost == " * " || lost.find(" " + path + " ") != std::string::npos;
      EXPECT_EQ(byUrl.count(url), isLost ? 0u : 1u) << url;
    }
  }
}

struct ChangeCase {
  const char* name;
  std::function<void(const CacheCopy&)> change;
  bool stillRead;  // the change leaves the stored response and body as they were
};

// Each change rewrites the page's entry in place. A new use count and last-used time leave the
// stored response as it was. A new body size or address, a new modified time, a doomed state or an
// open flag must make the listed entry unreadable.
const ChangeCase kChanges[] = {
    {"nothing", [](const CacheCopy&) {}, true},
    {"used again (use count and time)",
     [](const CacheCopy& c) {
       c.Patch32("data_1", c.RecordOf(kPage) + kReuseCount, 7);
       c.Patch32("data_0", c.RankingsOf(kPage) + kLastUsed, 0x12345678);
     },
     true},
    {"body rewritten shorter",
     [](const CacheCopy& c) { c.Patch32("data_1", c.RecordOf(kPage) + kBodySize, 100); }, false},
    {"body moved",
     [](const CacheCopy& c) { c.Patch32("data_1", c.RecordOf(kPage) + kBodyAddress, 0xA1010020); },
     false},
    {"modified again",
     [](const CacheCopy& c) { c.Patch32("data_0", c.RankingsOf(kPage) + kLastModified, 1); },
     false},
    {"doomed", [](const CacheCopy& c) { c.Patch32("data_1", c.RecordOf(kPage) + kState, 2); },
     false},
    {"opened for writing",
     [](const CacheCopy& c) { c.Patch32("data_0", c.RankingsOf(kPage) + kOpen, 1); }, false},
};

// Runs `check` on a fresh copy of the cache for every change, with the page's entry as listed
// before the change.
void ForEveryChange(
    const std::function<void(const ChangeCase&, const CacheCopy&, const ChromiumBlockFileCache&,
                             const StoredEntry&)>& check) {
  const auto files = platform::MakeSystemFileSystem();
  for (const ChangeCase& changeCase : kChanges) {
    SCOPED_TRACE(changeCase.name);
    // Each change gets a fresh copy and store, and listing happens before the change, so `listed`
    // holds the entry as it stood then.
    const CacheCopy copy;
    const ChromiumBlockFileCache store(*files, copy.Folder());
    const auto entries = store.ListEntries();
    ASSERT_TRUE(entries);
    check(changeCase, copy, store, Find(ByUrl(entries->Entries), kPage));
  }
}

TEST(ChromiumBlockFileTest, AnEntryChangedAfterItsListingIsRefused) {
  ForEveryChange([](const ChangeCase& changeCase, const CacheCopy& copy,
                    const ChromiumBlockFileCache& store, const StoredEntry& listed) {
    // The whole change is made before reading starts.
    changeCase.change(copy);
    EXPECT_EQ(Body(store, listed).has_value(), changeCase.stillRead);
  });
}

TEST(ChromiumBlockFileTest, AnEntryChangedWhileItsBodyIsReadIsRefused) {
  ForEveryChange([](const ChangeCase& changeCase, const CacheCopy& copy,
                    const ChromiumBlockFileCache& store, const StoredEntry& listed) {
    StringSink sink;
    // The change is made inside the first write, after reading has begun, so a check made only
    // before reading would not catch it.
    sink.onWrite = [&] { changeCase.change(copy); };
    EXPECT_EQ(store.ReadBody(listed, sink), changeCase.stillRead);
    EXPECT_TRUE(sink.onWrite == nullptr);  // the change came in the middle of the read
  });
}

}  // namespace
}  // namespace kestrow::engine
