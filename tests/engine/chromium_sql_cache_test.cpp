// Chromium's SQL cache read from databases the real browser wrote: every answer worth a file is
// listed once with its body byte for byte, nothing else is; a body or row that fails the cache's
// check sums, or an entry rewritten since it was listed, is refused; a database another connection
// holds under an exclusive lock is still read; damaged databases give nothing rather than wrong
// bytes; and reading never changes the cache folder. On the cache the browser wrote while it played
// media, a pass after the browser died in the middle of a write (a hot journal beside the
// database) or after a database was cut short copies no part of a body.
#include "engine/cache/ChromiumSqlCache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/StringSink.h"

namespace kestrow::engine {
namespace {

const std::string kFixture =
    std::string(KESTROW_SOURCE_DIR) + "/tests/fixtures/browser-caches/chromium-sql";

struct ExpectedBody {
  std::int64_t Length = 0;
  std::string Sha256;
};

// EXPECTED: "URL<TAB>length<TAB>sha256" per line.
std::map<std::string, ExpectedBody> ExpectedBodies() {
  std::map<std::string, ExpectedBody> expected;
  std::istringstream lines(test::ReadFile(kFixture + "/EXPECTED"));
  std::string url;
  ExpectedBody body;
  while (lines >> url >> body.Length >> body.Sha256) expected[url] = body;
  return expected;
}

// The fixture's cache folder copied into `dir`; gives the copy's path.
std::string LayCache(const test::TempDir& dir) {
  const std::string cache = dir / "Cache_Data";
  std::filesystem::copy(kFixture + "/Cache_Data", cache);
  return cache;
}

using test::StringSink;

// The entries listed, when every database could be read.
std::optional<std::vector<StoredEntry>> EntriesOf(const ChromiumSqlCache& cache) {
  auto listing = cache.ListEntries();
  if (!listing || listing->UnreadParts != 0) return std::nullopt;
  return std::move(listing->Entries);
}

// What ReadBody gave, or nothing when it refused.
std::optional<std::string> BodyOf(const ChromiumSqlCache& cache, const StoredEntry& entry) {
  StringSink sink;
  if (!cache.ReadBody(entry, sink)) return std::nullopt;
  return sink.text;
}

const StoredEntry* Find(const std::vector<StoredEntry>& entries, const std::string& url) {
  for (const auto& entry : entries)
    if (entry.Entry.Url == url) return &entry;
  return nullptr;
}

std::string UrlOf(const std::string& path) { return "http://127.0.0.1:8766" + path; }

struct CloseDatabase {
  void operator()(sqlite3* database) const { sqlite3_close(database); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// A plain read-write connection, as the browser has one.
Database OpenForWriting(const std::string& path) {
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
      << path;
  return Database(handle);
}

void Execute(sqlite3* database, const std::string& sql) {
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
}

// The database in `cache` that holds `url`, with the entry's res_id.
std::pair<std::string, std::int64_t> RowOf(const std::string& cache, const std::string& url) {
  for (const char* shard : {"sqldb0", "sqldb1", "sqldb2"}) {
    const std::string path = cache + "/" + shard;
    const Database database = OpenForWriting(path);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database.get(), "SELECT res_id FROM resources WHERE cache_key LIKE ?", -1,
                       &query, nullptr);
    const std::string pattern = "% " + url;
    sqlite3_bind_text(query, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(query) == SQLITE_ROW;
    const std::int64_t resId = found ? sqlite3_column_int64(query, 0) : 0;
    sqlite3_finalize(query);
    if (found) return {path, resId};
  }
  ADD_FAILURE() << url << " is in no database";
  return {};
}

// The entry's last_used column (microseconds since 1601) in nanoseconds since 1970.
std::int64_t LastUsedNs(const std::string& cache, const std::string& url) {
  const auto [path, resId] = RowOf(cache, url);
  const Database database = OpenForWriting(path);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(database.get(), "SELECT last_used FROM resources WHERE res_id = ?", -1, &query,
                     nullptr);
  sqlite3_bind_int64(query, 1, resId);
  EXPECT_EQ(sqlite3_step(query), SQLITE_ROW) << url;
  const std::int64_t lastUsed = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  return (lastUsed - std::int64_t{11644473600} * 1000000) * 1000;
}

// Flips one byte of the body piece of `url` that starts at `start`, leaving its check sum.
void FlipBodyByte(const std::string& cache, const std::string& url, std::int64_t start) {
  const auto [path, resId] = RowOf(cache, url);
  const Database database = OpenForWriting(path);
  sqlite3_blob* blob = nullptr;
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(database.get(), "SELECT blob_id FROM blobs WHERE res_id = ? AND start = ?", -1,
                     &query, nullptr);
  sqlite3_bind_int64(query, 1, resId);
  sqlite3_bind_int64(query, 2, start);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW) << url << " has no piece at " << start;
  const std::int64_t blobId = sqlite3_column_int64(query, 0);
  sqlite3_finalize(query);
  ASSERT_EQ(sqlite3_blob_open(database.get(), "main", "blobs", "blob", blobId, 1, &blob),
            SQLITE_OK);
  unsigned char byte = 0;
  ASSERT_EQ(sqlite3_blob_read(blob, &byte, 1, 10), SQLITE_OK);
  byte ^= 0x20;
  ASSERT_EQ(sqlite3_blob_write(blob, &byte, 1, 10), SQLITE_OK);
  sqlite3_blob_close(blob);
}

// Runs `sql` against the database of `url`, with ?1 bound to the entry's res_id.
void ChangeRows(const std::string& cache, const std::string& url, const std::string& sql) {
  const auto [path, resId] = RowOf(cache, url);
  const Database database = OpenForWriting(path);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sql;
  sqlite3_bind_int64(statement, 1, resId);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql;
  EXPECT_EQ(sqlite3_changes(database.get()), 1) << sql;
  sqlite3_finalize(statement);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& name : test::FolderEntries(folder))
    contents[name] = test::ReadFile(folder + "/" + name);
  return contents;
}

TEST(ChromiumSqlCache, ListsEveryAnswerWorthAFileOnceWithItsBodyAndChangesNothing) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  const auto before = FolderContents(folder);
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, folder);

  const auto entries = EntriesOf(cache);
  ASSERT_TRUE(entries.has_value());
  const auto expected = ExpectedBodies();
  ASSERT_EQ(expected.size(), 4u);
  std::map<std::string, std::string> ids;
  for (const auto& entry : *entries) {
    SCOPED_TRACE(entry.Entry.Url);
    ASSERT_EQ(expected.count(entry.Entry.Url), 1u) << "listed but not expected";
    EXPECT_TRUE(ids.emplace(entry.Id, entry.Entry.Url).second) << "Id shared: " << entry.Id;
    const ExpectedBody& body = expected.at(entry.Entry.Url);
    EXPECT_EQ(entry.Entry.Status, 200);
    EXPECT_EQ(entry.Entry.BodyLength, body.Length);
    // When the answer came: at most a second before the browser stored the entry as last used.
    const std::int64_t lastUsedNs = LastUsedNs(folder, entry.Entry.Url);
    EXPECT_LE(entry.LastWriteNs, lastUsedNs);
    EXPECT_GT(entry.LastWriteNs, lastUsedNs - 1000000000);
    const auto read = BodyOf(cache, entry);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::ssize(*read), body.Length);
    EXPECT_EQ(test::Sha256Hex(*read), body.Sha256);
  }
  EXPECT_EQ(ids.size(), expected.size());

  const StoredEntry* script = Find(*entries, UrlOf("/app.js"));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->Entry.ContentEncoding, "gzip");
  EXPECT_EQ(script->Entry.ContentType, "text/javascript");
  EXPECT_EQ(FolderContents(folder), before) << "reading changed the cache folder";
}

TEST(ChromiumSqlCache, StoreFilesAreTheIndexTheDatabasesAndTheirJournals) {
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, kFixture + "/Cache_Data");
  for (const char* name : {"index", "sqldb0", "sqldb2", "sqldb12", "sqldb0-journal", "sqldb1-wal",
                           "sqldb1-shm", "shared_index", "shared_index-journal", "shared_3",
                           "sqldb99999999999", "sqldb99999999999-journal"})
    EXPECT_TRUE(cache.IsStoreFile(name)) << name;
  for (const char* name :
       {"sqldb", "sqldb01", "sqldb-1", "sqldb0x", "sqldb0-journal-wal2", "Sqldb0", "index-dir",
        "data_0", "f_000001", "0123456789abcdef_0", "shared_", "photo.jpg", "-journal"})
    EXPECT_FALSE(cache.IsStoreFile(name)) << name;
}

TEST(ChromiumSqlCache, IsTheCacheWhereTheFolderListsADatabaseOrJournalOfOne) {
  const auto listing = [](std::vector<std::string> names) {
    std::vector<platform::ListedFile> files;
    for (std::string& name : names) files.push_back(platform::ListedFile{std::move(name), {}, {}});
    return files;
  };
  for (const auto& names : std::vector<std::vector<std::string>>{
           {"index", "sqldb0", "sqldb1"},
           {"index", "sqldb1", "sqldb1-journal"},
           {"sqldb0-journal"},
           {"sqldb99999999999"},
           {"index", "shared_index"}})
    EXPECT_TRUE(HoldsChromiumSqlCache(listing(names))) << names.front() << " " << names.back();
  for (const auto& names : std::vector<std::vector<std::string>>{
           {}, {"index"}, {"index", "data_0"}, {"sqldb01"}, {"sqldb"}, {"photo.jpg"}})
    EXPECT_FALSE(HoldsChromiumSqlCache(listing(names))) << names.size();
}

// What a fresh listing makes of an entry changed since it was listed.
enum class Afterwards { Gone, ListedUnreadable, ListedReadable };

// A change made to a copy of the cache after its entries were listed.
struct Damage {
  const char* Name;
  const char* Url;  // the entry changed
  std::function<void(const std::string& cache)> Make;
  Afterwards Then;
};

// A fresh copy of the cache, listed once before a test damages it; with `held`, under a hold
// that keeps the databases as the listing opened them.
struct ListedCopy {
  ListedCopy(const platform::FileSystem& files, bool held)
      : Folder(LayCache(Dir)),
        Cache(files, Folder),
        Hold(held ? Cache.HoldOpen() : nullptr),
        Listed(EntriesOf(Cache)) {}
  const test::TempDir Dir;
  const std::string Folder;
  const ChromiumSqlCache Cache;
  const std::unique_ptr<StoreHold> Hold;
  const std::optional<std::vector<StoredEntry>> Listed;
};

// Runs `check` on a fresh copy of the cache for each of `cases` (each named by its Name), listed
// once without a hold and once under one.
template <typename Case, typename Check>
void ForEachListedCopy(const std::vector<Case>& cases, const Check& check) {
  const auto files = platform::MakeSystemFileSystem();
  for (const bool held : {false, true}) {
    for (const Case& damage : cases) {
      SCOPED_TRACE(held ? "listed under a hold" : "listed");
      SCOPED_TRACE(damage.Name);
      const ListedCopy copy(*files, held);
      ASSERT_TRUE(copy.Listed.has_value());
      check(damage, copy);
    }
  }
}

// Every entry of `entries` but the one of `skippedUrl` whose body can be read reads as the server
// sent it.
void ExpectReadableBodiesRight(const ChromiumSqlCache& cache, const std::vector<StoredEntry>& entries,
                               const std::string& skippedUrl = {}) {
  static const auto expected = ExpectedBodies();
  for (const auto& entry : entries) {
    if (entry.Entry.Url == skippedUrl) continue;
    const auto body = BodyOf(cache, entry);
    if (body) {
      EXPECT_EQ(test::Sha256Hex(*body), expected.at(entry.Entry.Url).Sha256) << entry.Entry.Url;
    }
  }
}

TEST(ChromiumSqlCache, RefusesABodyWhoseChecksFailOrThatChangedSinceListed) {
  const std::vector<Damage> damages = {
      {"a byte of the only piece", "/tiny.jpg",
       [](const std::string& cache) { FlipBodyByte(cache, UrlOf("/tiny.jpg"), 0); },
       Afterwards::ListedUnreadable},
      {"a byte of the first of two pieces", "/big.txt",
       [](const std::string& cache) { FlipBodyByte(cache, UrlOf("/big.txt"), 0); },
       Afterwards::ListedUnreadable},
      {"a byte of the second of two pieces", "/big.txt",
       [](const std::string& cache) { FlipBodyByte(cache, UrlOf("/big.txt"), 481280); },
       Afterwards::ListedUnreadable},
      {"the second piece gone", "/big.txt",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/big.txt"), "DELETE FROM blobs WHERE res_id = ?1 AND start > 0");
       },
       Afterwards::ListedUnreadable},
      {"a piece moved so that the pieces overlap", "/big.txt",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/big.txt"),
                    "UPDATE blobs SET start = start - 1 WHERE res_id = ?1 AND start > 0");
       },
       Afterwards::ListedUnreadable},
      {"a piece's check sum changed", "/tiny.jpg",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/tiny.jpg"),
                    "UPDATE blobs SET check_sum = check_sum + 1 WHERE res_id = ?1");
       },
       Afterwards::ListedUnreadable},
      {"the entry rewritten with a longer body", "/index.html",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/index.html"),
                    "UPDATE resources SET bytes_usage = bytes_usage + 5 WHERE res_id = ?1");
       },
       Afterwards::ListedReadable},
      {"the entry doomed", "/index.html",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/index.html"),
                    "UPDATE resources SET doomed = 1 WHERE res_id = ?1");
       },
       Afterwards::Gone},
      {"the response info changed under its check sum", "/app.js",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/app.js"),
                    "UPDATE resources SET head = head || x'00' WHERE res_id = ?1");
       },
       Afterwards::Gone},
      {"the key changed under its hash", "/app.js",
       [](const std::string& cache) {
         ChangeRows(cache, UrlOf("/app.js"),
                    "UPDATE resources SET cache_key = replace(cache_key, 'app.js', 'app.jz') "
                    "WHERE res_id = ?1");
       },
       Afterwards::Gone},
  };
  ForEachListedCopy(damages, [](const Damage& damage, const ListedCopy& copy) {
    const auto& [dir, folder, cache, hold, listed] = copy;
    damage.Make(folder);

    const StoredEntry* damaged = Find(*listed, UrlOf(damage.Url));
    ASSERT_NE(damaged, nullptr);
    EXPECT_FALSE(BodyOf(cache, *damaged).has_value()) << "the entry as listed before";
    const auto relisted = EntriesOf(cache);
    ASSERT_TRUE(relisted.has_value());
    const StoredEntry* again = Find(*relisted, UrlOf(damage.Url));
    EXPECT_EQ(again != nullptr, damage.Then != Afterwards::Gone);
    if (again != nullptr) {
      EXPECT_EQ(BodyOf(cache, *again).has_value(), damage.Then == Afterwards::ListedReadable)
          << "the entry listed again";
    }
    // The other entries are as they were.
    for (const auto& entry : *relisted) {
      if (entry.Entry.Url != UrlOf(damage.Url)) {
        EXPECT_TRUE(BodyOf(cache, entry).has_value()) << entry.Entry.Url;
      }
    }
    ExpectReadableBodiesRight(cache, *relisted, UrlOf(damage.Url));
    EXPECT_EQ(relisted->size(),
              ExpectedBodies().size() - (damage.Then == Afterwards::Gone ? 1 : 0));
  });
}

TEST(ChromiumSqlCache, ReadsDatabasesThatAnotherConnectionHoldsExclusively) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  const auto [path, resId] = RowOf(folder, UrlOf("/big.txt"));
  const Database holder = OpenForWriting(path);
  Execute(holder.get(), "BEGIN EXCLUSIVE");
  Execute(holder.get(), "UPDATE meta SET value = value WHERE key = 'version'");

  // As the browser holds it: a plain read-only connection is kept out.
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(("file:" + path + "?mode=ro").c_str(), &handle,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  const Database plainReader(handle);
  EXPECT_EQ(
      sqlite3_exec(plainReader.get(), "SELECT count(*) FROM resources", nullptr, nullptr, nullptr),
      SQLITE_BUSY);

  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, folder);
  const auto entries = EntriesOf(cache);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 4u);
  const StoredEntry* big = Find(*entries, UrlOf("/big.txt"));
  ASSERT_NE(big, nullptr);
  const auto body = BodyOf(cache, *big);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(test::Sha256Hex(*body), ExpectedBodies().at(UrlOf("/big.txt")).Sha256);
  Execute(holder.get(), "ROLLBACK");
}

// Changes the bytes of a database file in place.
void EditFile(const std::string& path, const std::function<void(std::string&)>& edit) {
  std::string bytes = test::ReadFile(path);
  edit(bytes);
  test::WriteFile(path, bytes);
}

TEST(ChromiumSqlCache, DamagedDatabasesGiveNothingOrTheRightBytesNeverOthers) {
  struct Case {
    const char* Name;
    std::function<void(std::string&)> Edit;
    bool Unreadable;  // the listing must fail
  };
  const std::vector<Case> cases = {
      {"empty", [](std::string& bytes) { bytes.clear(); }, true},
      {"cut to 100 bytes", [](std::string& bytes) { bytes.resize(100); }, true},
      {"cut in the middle of a page", [](std::string& bytes) { bytes.resize(6000); }, true},
      {"not a database", [](std::string& bytes) { bytes.replace(0, 16, "SQLite format 2!"); },
       true},
      {"every page after the first zeroed",
       [](std::string& bytes) { std::fill(bytes.begin() + 4096, bytes.end(), '\0'); }, true},
      {"cut to half", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, false},
      {"junk over the last pages",
       [](std::string& bytes) {
         for (std::size_t at = bytes.size() - 65536; at < bytes.size(); ++at)
           bytes[at] = static_cast<char>(at * 131 % 251);
       },
       false},
  };
  ForEachListedCopy(cases, [](const Case& damage, const ListedCopy& copy) {
    const auto& [dir, folder, cache, hold, listed] = copy;
    // sqldb0 holds the two-piece body.
    ASSERT_NE(Find(*listed, UrlOf("/big.txt")), nullptr);
    EXPECT_EQ(RowOf(folder, UrlOf("/big.txt")).first, folder + "/sqldb0");
    EditFile(folder + "/sqldb0", damage.Edit);

    const auto relisted = EntriesOf(cache);
    if (damage.Unreadable) {
      EXPECT_FALSE(relisted.has_value());
    }
    ExpectReadableBodiesRight(cache, *listed);
    if (relisted) ExpectReadableBodiesRight(cache, *relisted);
    EXPECT_FALSE(BodyOf(cache, *Find(*listed, UrlOf("/big.txt"))).has_value());
  });
}

// How many of this process's open files lie in `folder`; nothing where the system does not tell.
// Windows does not; under wine the host's /proc shows through, but speaks of host paths.
std::optional<int> OpenFilesIn(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return std::nullopt;
#else
  const std::filesystem::path descriptors = "/proc/self/fd";
  std::error_code error;
  if (!std::filesystem::is_directory(descriptors, error)) return std::nullopt;
  int open = 0;
  for (const auto& descriptor : std::filesystem::directory_iterator(descriptors, error)) {
    const auto target = std::filesystem::read_symlink(descriptor.path(), error);
    if (!error && target.parent_path() == std::filesystem::path(folder)) ++open;
  }
  return open;
#endif
}

// A hold keeps the databases the listing opened for the reads after it, each body still checked
// against its row as it stands, and closes them all when it ends.
TEST(ChromiumSqlCache, AHoldKeepsTheListedDatabasesOpenUntilItEnds) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  if (!OpenFilesIn(folder)) GTEST_SKIP() << "the system does not list a process's open files";
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, folder);
  std::unique_ptr<StoreHold> hold = cache.HoldOpen();
  ASSERT_NE(hold, nullptr);
  const auto entries = EntriesOf(cache);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(OpenFilesIn(folder), 3) << "each database the listing opened";
  ExpectReadableBodiesRight(cache, *entries);
  for (const auto& entry : *entries)
    EXPECT_TRUE(BodyOf(cache, entry).has_value()) << entry.Entry.Url;
  EXPECT_EQ(OpenFilesIn(folder), 3) << "reads under the hold open nothing more";

  ChangeRows(folder, UrlOf("/index.html"),
             "UPDATE resources SET bytes_usage = bytes_usage + 5 WHERE res_id = ?1");
  EXPECT_FALSE(BodyOf(cache, *Find(*entries, UrlOf("/index.html"))).has_value())
      << "the row changed since the listing";
  EXPECT_TRUE(BodyOf(cache, *Find(*entries, UrlOf("/tiny.jpg"))).has_value());

  hold.reset();
  EXPECT_EQ(OpenFilesIn(folder), 0);
  ExpectReadableBodiesRight(cache, *entries, UrlOf("/index.html"));
  EXPECT_EQ(OpenFilesIn(folder), 0) << "reads without a hold keep nothing open";
}

TEST(ChromiumSqlCache, AnIdOfNoEntryReadsNoBody) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, folder);
  const auto entries = EntriesOf(cache);
  ASSERT_TRUE(entries.has_value() && !entries->empty());
  for (const char* id : {"", "0", ":1", "0:", "9:1", "0:999", "x:1", "0:1x", "-1:1"}) {
    StoredEntry entry = entries->front();
    entry.Id = id;
    EXPECT_FALSE(BodyOf(cache, entry).has_value()) << id;
  }
}

// A database made by `sql` in place of the fixture's sqldb1, which held /app.js.
void MakeShardOne(const std::string& folder, const std::string& sql) {
  std::filesystem::remove(folder + "/sqldb1");
  std::filesystem::remove(folder + "/sqldb1-journal");
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2((folder + "/sqldb1").c_str(), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  const Database database(handle);
  Execute(database.get(), sql);
}

// The columns the reader asks of `resources`, as a view gives them from the endless rows of n.
constexpr const char* kEndlessRows =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ";
constexpr const char* kResourceValues =
    "x AS res_id, 0 AS body_end, 0 AS bytes_usage, 0 AS check_sum, 0 AS cache_key_hash, "
    "'k' AS cache_key, CASE WHEN x < 0 THEN x'00' END AS head, 0 AS doomed";

// A damaged database, or one built to hang its reader, is one part that cannot be read: it ends
// in an error at once, and the entries of the other databases are listed all the same.
TEST(ChromiumSqlCache, ADatabaseThatCannotBeReadIsAnUnreadPartAndTheOthersAreListed) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& folder)> Make;
  };
  const auto bytes = [](std::string text) {
    return [text](const std::string& folder) { test::WriteFile(folder + "/sqldb1", text); };
  };
  const auto schema = [](std::string sql) {
    return [sql](const std::string& folder) { MakeShardOne(folder, sql); };
  };
  const std::vector<Case> cases = {
      {"an empty file", bytes("")},
      {"garbage", bytes(std::string(8192, '\x5a'))},
      {"a database header and garbage", bytes(std::string("SQLite format 3\0", 16) +
                                              std::string(8176, '\x7f'))},
      {"resources a view of endless rows",
       schema(std::string("CREATE VIEW resources AS ") + kEndlessRows + "SELECT " +
              kResourceValues + " FROM n;")},
      {"resources a view of a table",
       schema(std::string("CREATE TABLE rows(x); INSERT INTO rows VALUES (1); "
                          "CREATE VIEW resources AS SELECT ") +
              kResourceValues + " FROM rows;")},
      {"resources without head",
       schema("CREATE TABLE resources(res_id INTEGER PRIMARY KEY, body_end, bytes_usage, "
              "check_sum, cache_key_hash, cache_key, doomed);")},
      {"head a computed column",
       schema("CREATE TABLE resources(res_id INTEGER PRIMARY KEY, body_end, bytes_usage, "
              "check_sum, cache_key_hash, cache_key, doomed, "
              "head BLOB GENERATED ALWAYS AS (zeroblob(res_id)));")},
      {"no tables", schema("PRAGMA user_version = 1;")},
  };
  const auto files = platform::MakeSystemFileSystem();
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.Name);
    const test::TempDir dir;
    const std::string folder = LayCache(dir);
    damage.Make(folder);
    const ChromiumSqlCache cache(*files, folder);

    const auto listing = cache.ListEntries();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->UnreadParts, 1);
    std::set<std::string> urls;
    for (const auto& entry : listing->Entries) urls.insert(entry.Entry.Url);
    EXPECT_EQ(urls, (std::set<std::string>{UrlOf("/big.txt"), UrlOf("/index.html"),
                                           UrlOf("/tiny.jpg")}));
    ExpectReadableBodiesRight(cache, listing->Entries);
    EXPECT_EQ(cache.CountEntries(), 3) << "the rows of the databases that can be read";
  }
}

// An entry whose key is longer than any read is counted as unread, not passed over in silence.
TEST(ChromiumSqlCache, AnEntryWhoseKeyIsLongerThanAnyReadIsUnread) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  ChangeRows(folder, UrlOf("/app.js"),
             "UPDATE resources SET cache_key = cache_key || printf('%.*c', 70000, 'u') "
             "WHERE res_id = ?1");
  const auto files = platform::MakeSystemFileSystem();
  const auto listing = ChromiumSqlCache(*files, folder).ListEntries();
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->UnreadParts, 1);
  EXPECT_EQ(listing->Entries.size(), 3u);
}

// A body whose pieces would never end is refused at once.
TEST(ChromiumSqlCache, ABodyFromAViewOfEndlessPiecesIsRefused) {
  const test::TempDir dir;
  const std::string folder = LayCache(dir);
  const auto files = platform::MakeSystemFileSystem();
  const ChromiumSqlCache cache(*files, folder);
  const auto listed = EntriesOf(cache);
  ASSERT_TRUE(listed.has_value());
  const StoredEntry* tiny = Find(*listed, UrlOf("/tiny.jpg"));
  ASSERT_NE(tiny, nullptr);
  const Database database = OpenForWriting(RowOf(folder, UrlOf("/tiny.jpg")).first);
  Execute(database.get(),
          std::string("ALTER TABLE blobs RENAME TO pieces; CREATE VIEW blobs AS ") + kEndlessRows +
              "SELECT x AS blob_id, 0 AS res_id, 0 AS start, 0 AS \"end\", 0 AS check_sum, "
              "x'' AS blob FROM n;");

  EXPECT_FALSE(BodyOf(cache, *tiny).has_value());
}

// The SQL cache the real Chromium wrote while it played media (media/chromium-sql: clip.webm,
// tune.opus and tune.mp3 in sqldb0, the video loaded in part in sqldb1, clip.mp4 and the page in
// sqldb2), passed over as a run does after the browser died in the middle of writing, or after
// the database was cut short: no part of a body ever arrives, and the bodies the damage left whole
// and readable still do.
class MediaSqlCacheTest : public ::testing::Test {
 protected:
  MediaSqlCacheTest() {
    std::filesystem::copy(test::MediaFixturesFolder() + "/chromium-sql/Cache_Data", cache);
  }

  // The copies of one pass over the cache into an empty copy folder, by the names their entries
  // wanted.
  std::map<std::string, std::string> Copies() const {
    const test::TempDir copy;
    const CopySettings settings = test::MediaPassSettings(cache, copy.Path());
    RunState state;
    test::RecordingObserver observer;
    PrepareRun(settings, state, *files);
    ScanAndCopy(settings, state, PassServices{*files, observer, {}});
    return test::CopiesByWantedName(*files, copy.Path());
  }

  // The copies of the cache as the browser left it: each media body held whole, as served.
  std::map<std::string, std::string> UndamagedCopies() const {
    const std::map<std::string, std::string> copies = Copies();
    const std::map<std::string, std::string> served = test::ServedMediaDigests();
    std::set<std::string> media;
    for (const auto& [name, bytes] : copies) {
      if (served.count(name) == 0) continue;
      media.insert(name);
      EXPECT_EQ(test::Sha256Hex(bytes), served.at(name)) << name;
    }
    EXPECT_EQ(media, (std::set<std::string>{"clip.webm", "clip.mp4", "tune.mp3", "tune.opus"}));
    return copies;
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:8768" + path; }

  const test::TempDir dir;
  const std::string cache = dir / "Cache_Data";
  const std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
};

// Every copy of `after` is one of `whole`, byte for byte: nothing new, nothing shorter or changed.
void ExpectNoPartCopy(const std::map<std::string, std::string>& after,
                      const std::map<std::string, std::string>& whole) {
  for (const auto& [name, bytes] : after) {
    const auto same = whole.find(name);
    if (same == whole.end()) {
      ADD_FAILURE() << name << " arrived, " << bytes.size() << " bytes, not among the whole bodies";
    } else {
      EXPECT_TRUE(bytes == same->second) << name << " arrived as " << bytes.size() << " bytes of "
                                         << same->second.size();
    }
  }
}

std::set<std::string> NamesOf(const std::map<std::string, std::string>& copies) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : copies) names.insert(name);
  return names;
}

// The last segment of a URL's path, the name its body's copy wants.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names of the bodies the database at `path` holds an entry for.
std::set<std::string> BodiesIn(const std::string& path) {
  const Database database = OpenForWriting(path);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(database.get(), "SELECT cache_key FROM resources", -1, &query, nullptr);
  std::set<std::string> names;
  while (sqlite3_step(query) == SQLITE_ROW)
    names.insert(NameOf(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))));
  sqlite3_finalize(query);
  return names;
}

constexpr std::size_t kPageBytes = 4096;

// What a browser that died before it committed leaves on disk: every page the transaction changed
// written into the database, or only those at even page numbers, the others as they were (writes
// that reached the disk in part).
enum class Written { AllPages, EveryOtherPage };

// Leaves the database at `path` as a browser that died in the middle of `sql` (its statements run
// with ?1 bound to `resId`) leaves it: the pages the transaction changed written into the
// database, and beside it the journal that would undo them, hot. The transaction runs on a copy of
// the database, whose changed pages are written out before it commits and which is then dropped.
void DieInTheMiddleOf(const std::string& path, std::int64_t resId, const std::string& sql,
                      Written written) {
  const test::TempDir scratch;
  const std::string database = scratch / "sqldb";
  std::filesystem::copy_file(path, database);
  const std::string before = test::ReadFile(path);
  {
    const Database writer = OpenForWriting(database);
    Execute(writer.get(), "BEGIN");
    for (const char* next = sql.c_str(); *next != '\0';) {
      sqlite3_stmt* statement = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(writer.get(), next, -1, &statement, &next), SQLITE_OK) << next;
      sqlite3_bind_int64(statement, 1, resId);
      EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql;
      sqlite3_finalize(statement);
      EXPECT_GE(sqlite3_changes(writer.get()), 1) << sql;
    }
    ASSERT_EQ(sqlite3_db_cacheflush(writer.get()), SQLITE_OK);
    std::string after = test::ReadFile(database);
    ASSERT_NE(after, before) << "the transaction wrote no page out";
    if (written == Written::EveryOtherPage) {
      for (std::size_t page = 1; (page + 1) * kPageBytes <= before.size(); page += 2)
        after.replace(page * kPageBytes, kPageBytes, before, page * kPageBytes, kPageBytes);
    }
    test::WriteFile(path, after);
    const std::string journal = test::ReadFile(database + "-journal");
    ASSERT_GT(journal.size(), 512u);
    ASSERT_EQ(journal.substr(0, 8), std::string("\xD9\xD5\x05\xF9\x20\xA1\x63\xD7", 8))
        << "the journal is not hot";
    test::WriteFile(path + "-journal", journal);
  }
}

// The browser died while it changed one entry's rows: the database holds what the transaction
// wrote of them, with a hot journal beside it.
TEST_F(MediaSqlCacheTest, ABrowserThatDiedWritingLeavesNoPartOfABody) {
  struct Case {
    const char* Name;
    const char* Path;  // the entry written
    const char* Sql;   // the transaction it died in, ?1 the entry's res_id
  };
  const std::vector<Case> cases = {
      {"the last pieces of a whole video dropped", "/media/clip.webm",
       "DELETE FROM blobs WHERE res_id = ?1 AND start >= 1000000"},
      {"a piece in the middle of a whole video dropped", "/media/clip.webm",
       "DELETE FROM blobs WHERE res_id = ?1 AND start = 522240"},
      {"a piece of a whole video rewritten before its check sum", "/media/clip.webm",
       "UPDATE blobs SET blob = zeroblob(length(blob)) WHERE res_id = ?1 AND start = 522240"},
      {"a whole video cut short with its row", "/media/clip.webm",
       "UPDATE resources SET body_end = 980992, bytes_usage = bytes_usage - 478652 "
       "WHERE res_id = ?1; DELETE FROM blobs WHERE res_id = ?1 AND start >= 980992"},
      {"the row of the video loaded in part counting it whole before its pieces come",
       "/media/long.webm",
       "UPDATE resources SET bytes_usage = body_end + length(head) + length(cache_key) "
       "WHERE res_id = ?1"},
  };
  const std::map<std::string, std::string> whole = UndamagedCopies();
  // Copied into a folder that does not yet exist: Windows' library refuses to copy a folder's
  // files into one that does.
  const test::TempDir keep;
  const std::string undamaged = keep.Path() + "/Cache_Data";
  std::filesystem::copy(cache, undamaged);
  for (const Written written : {Written::AllPages, Written::EveryOtherPage}) {
    for (const Case& damage : cases) {
      SCOPED_TRACE(std::string(damage.Name) +
                   (written == Written::AllPages ? "" : ", every other page written"));
      std::filesystem::remove_all(cache);
      std::filesystem::copy(undamaged, cache);
      const auto [path, resId] = RowOf(cache, Url(damage.Path));
      const std::set<std::string> beside = BodiesIn(path);
      ASSERT_NO_FATAL_FAILURE(DieInTheMiddleOf(path, resId, damage.Sql, written));

      const std::map<std::string, std::string> after = Copies();
      ExpectNoPartCopy(after, whole);
      // With all its pages written the database is whole again, only the entry written is not;
      // torn, it may keep back the other bodies it holds, never those of the other databases.
      std::set<std::string> expected = NamesOf(whole);
      const std::set<std::string>& lost =
          written == Written::AllPages ? std::set<std::string>{NameOf(damage.Path)} : beside;
      for (const std::string& name : lost) expected.erase(name);
      const std::set<std::string> arrived = NamesOf(after);
      if (written == Written::AllPages) {
        EXPECT_EQ(arrived, expected);
      } else {
        EXPECT_TRUE(
            std::includes(arrived.begin(), arrived.end(), expected.begin(), expected.end()));
      }
    }
  }
}

// The database of clip.webm, tune.opus and tune.mp3 cut short: the bodies of the other databases
// arrive, none of its own arrives in part.
TEST_F(MediaSqlCacheTest, ADatabaseCutShortGivesNoPartOfABody) {
  const std::map<std::string, std::string> whole = UndamagedCopies();
  const std::string path = cache + "/sqldb0";
  std::set<std::string> elsewhere = NamesOf(whole);
  for (const std::string& name : BodiesIn(path)) elsewhere.erase(name);
  std::set<std::string> allButTheLastWritten = elsewhere;
  allButTheLastWritten.insert({"clip.webm", "tune.opus"});
  const std::string bytes = test::ReadFile(path);
  struct Case {
    std::size_t Cut;
    std::set<std::string> Arrive;
  };
  const std::vector<Case> cases = {
      {bytes.size() / 4, elsewhere},
      {bytes.size() / 2, elsewhere},
      {bytes.size() * 3 / 4, elsewhere},
      {bytes.size() - 10 * kPageBytes - 100, elsewhere},
      // Shorter than its header says by a page or more: none of it is read.
      {bytes.size() - kPageBytes, elsewhere},
      // Cut inside its last page, which holds the end of tune.mp3, the body the browser wrote
      // last: that body reads with zeros for its end, which its check sum refuses, and only it
      // is lost.
      {bytes.size() - kPageBytes / 2, allButTheLastWritten},
  };
  for (const Case& cut : cases) {
    SCOPED_TRACE("cut to " + std::to_string(cut.Cut) + " of " + std::to_string(bytes.size()) +
                 " bytes");
    test::WriteFile(path, bytes.substr(0, cut.Cut));
    const std::map<std::string, std::string> after = Copies();
    ExpectNoPartCopy(after, whole);
    EXPECT_EQ(NamesOf(after), cut.Arrive);
  }
}

}  // namespace
}  // namespace kestrow::engine
