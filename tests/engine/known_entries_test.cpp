// The survey of a cache folder that is a store of many entries: the store's entries come as
// entries named by their URLs, its own files never as files, and a steady survey reads no body.
#include "engine/cache/KnownEntries.h"

#include <gtest/gtest.h>

#include "tests/support/StringSink.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrow::engine {
namespace {

// A store held in memory: its records, the body each holds, and how often a body was read.
class MemoryStore final : public EntryStore {
 public:
  bool IsStoreFile(const std::string& name) const override {
    return name == "index" || name == "data_0";
  }
  std::optional<std::vector<StoredEntry>> ListEntries() const override {
    if (!readable) return std::nullopt;
    std::vector<StoredEntry> listed;
    for (const auto& [id, record] : records) listed.push_back(record.Stored);
    return listed;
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

// The names the survey gives, in order; "-" for what is never copied.
std::vector<std::string> NamesOf(const std::vector<CacheItem>& items) {
  std::vector<std::string> names;
  for (const CacheItem& item : items) names.push_back(item.Name ? *item.Name : "-");
  return names;
}

class KnownEntriesStoreTest : public ::testing::Test {
 protected:
  std::vector<CacheItem> Survey() { return known.Survey(*files, "/nowhere", listing, &store); }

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

}  // namespace
}  // namespace kestrow::engine
