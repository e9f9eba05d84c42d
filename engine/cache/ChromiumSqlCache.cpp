// Chromium's SQL cache read through SQLite. Each database is opened read-only as "immutable":
// SQLite then takes no lock and reads no journal, so the browser, which holds a write lock on its
// databases while it runs, is never kept waiting; in exchange nothing stops the browser changing a
// page under the reader. So every row is checked as the cache itself checks it: the key against
// its hash, the response info and each piece of the body against a CRC-32 taken over the bytes and
// the key's hash, and any SQLite error or row that does not add up means "not now".
#include "engine/cache/ChromiumSqlCache.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#if KESTROW_HAVE_SQLITE
#include <sqlite3.h>
#include <zlib.h>
#endif

#include "engine/cache/ChromiumResponse.h"
#include "engine/cache/EntryBytes.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

constexpr std::string_view kShardPrefix = "sqldb";
constexpr std::string_view kSharedPrefix = "shared_";

// True for a name that is `prefix` and decimal digits, the first not a 0 unless alone.
bool IsNumbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view digits = name.substr(prefix.size());
  return !digits.empty() && (digits.size() == 1 || digits.front() != '0') &&
         std::all_of(digits.begin(), digits.end(),
                     [](char digit) { return digit >= '0' && digit <= '9'; });
}

// A database's name without the ending of a journal SQLite keeps beside it.
std::string_view DatabaseOf(std::string_view name) {
  for (const std::string_view journal : {"-journal", "-wal", "-shm"})
    if (name.ends_with(journal)) name.remove_suffix(journal.size());
  return name;
}

// The files only a SQL cache has: its databases and their journals.
bool IsSqlDatabaseFile(std::string_view name) {
  const std::string_view database = DatabaseOf(name);
  return database == "shared_index" || IsNumbered(database, kShardPrefix) ||
         IsNumbered(database, kSharedPrefix);
}

#if KESTROW_HAVE_SQLITE

std::string ShardPath(const std::string& folder, int shard) {
  return platform::JoinPath(folder, std::string(kShardPrefix) + std::to_string(shard));
}

struct CloseDatabase {
  void operator()(sqlite3* database) const { sqlite3_close(database); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A "file:" URI naming `path` and asking for an immutable read. Bytes other than letters, digits,
// "-._~/:" are percent-encoded; a Windows drive path gets the empty authority SQLite expects.
std::string ImmutableUriOf(const std::string& path) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  constexpr std::string_view kKept = "-._~/:";
  std::string uri = "file:";
  if (path.size() >= 2 && path[1] == ':') uri += "///";
  for (const char byte : path) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\\') {
      uri += '/';
    } else if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
               (code >= 'A' && code <= 'Z') || kKept.find(byte) != std::string_view::npos) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHexDigits[code >> 4];
      uri += kHexDigits[code & 0xF];
    }
  }
  return uri + "?immutable=1";
}

// The work of the statements run on one open database, counted in steps of SQLite's virtual
// machine a thousand at a time, is bounded by the database's size: one the browser wrote takes
// well under a step per byte to list or read, so one that takes some four steps per byte is damaged
// or built to hang its reader, and the statement running then ends in an error.
constexpr int kStepsPerCount = 1000;
constexpr std::int64_t kLeastCounts = 10000;
constexpr std::int64_t kBytesPerCount = 256;

struct WorkBudget {
  std::int64_t CountsLeft = 0;
};

int SpendWork(void* budget) {
  return --static_cast<WorkBudget*>(budget)->CountsLeft < 0 ? 1 : 0;
}

// An open database with the work its statements may still do. The budget outlives the handle.
struct OpenDatabase {
  std::unique_ptr<WorkBudget> Budget;
  Database Handle;
  sqlite3* get() const { return Handle.get(); }
  explicit operator bool() const { return Handle != nullptr; }
};

// The database's file, when it is a regular file: SQLite would wait forever opening a FIFO.
std::optional<std::int64_t> DatabaseBytes(const platform::FileSystem& files,
                                          const std::string& path) {
  const auto file = files.OpenSharedRead(path);
  return file ? file->Size() : std::nullopt;
}

OpenDatabase OpenImmutable(const platform::FileSystem& files, const std::string& path) {
  const std::optional<std::int64_t> bytes = DatabaseBytes(files, path);
  if (!bytes) return {};
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(ImmutableUriOf(path).c_str(), &handle,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  OpenDatabase database{
      std::make_unique<WorkBudget>(WorkBudget{kLeastCounts + *bytes / kBytesPerCount}),
      Database(handle)};
  if (opened != SQLITE_OK) return {};
  sqlite3_progress_handler(handle, kStepsPerCount, &SpendWork, database.Budget.get());
  // The schema comes from outside: it may run no function of its own; and a page whose cells do
  // not fit is an error rather than a wild read.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (sqlite3_exec(handle, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
    return {};
  return database;
}

Statement Prepare(sqlite3* database, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

std::string_view TextColumn(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text == nullptr
             ? std::string_view()
             : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

std::string_view BlobColumn(sqlite3_stmt* row, int column) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
  return bytes == nullptr
             ? std::string_view()
             : std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// A table a read needs, with the columns it reads.
struct TableShape {
  std::string_view Name;
  std::span<const std::string_view> Columns;
};

// How many of the table's columns `column` is.
std::size_t CountOf(const TableShape& table, std::string_view column) {
  return static_cast<std::size_t>(std::count(table.Columns.begin(), table.Columns.end(), column));
}

// True when each of `tables` (one or two) is an ordinary table of the database with each of its
// columns as a stored column: a view, a virtual table or a computed column could make a read run
// forever or run code. One statement asks for all of them: on a connection opened for one read,
// preparing a statement costs as much as running it.
bool HasTables(sqlite3* database, std::span<const TableShape> tables) {
  const Statement shapes = Prepare(
      database,
      "SELECT m.name, m.type, m.sql, x.name FROM sqlite_master AS m "
      "LEFT JOIN pragma_table_xinfo(m.name) AS x ON x.hidden = 0 WHERE m.name IN (?1, ?2)");
  if (!shapes || tables.empty() || tables.size() > 2) return false;
  for (std::size_t at = 0; at < tables.size(); ++at)
    if (sqlite3_bind_text(shapes.get(), static_cast<int>(at + 1), tables[at].Name.data(),
                          static_cast<int>(tables[at].Name.size()), SQLITE_STATIC) != SQLITE_OK)
      return false;
  std::array<std::size_t, 2> found{};
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(shapes.get())) == SQLITE_ROW) {
    if (TextColumn(shapes.get(), 1) != "table" ||
        !platform::UpperCaseAscii(std::string(TextColumn(shapes.get(), 2)))
             .starts_with("CREATE TABLE"))
      return false;
    for (std::size_t at = 0; at < tables.size(); ++at)
      if (tables[at].Name == TextColumn(shapes.get(), 0))
        found[at] += CountOf(tables[at], TextColumn(shapes.get(), 3));
  }
  for (std::size_t at = 0; at < tables.size(); ++at)
    if (found[at] != tables[at].Columns.size()) return false;
  return stepped == SQLITE_DONE;
}

// The hash the cache keeps of each key (Paul Hsieh's SuperFastHash, as Chromium computes it,
// with the bytes past the last whole 32-bit word taken as signed).
std::uint32_t KeyHashOf(std::string_view key) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto word16 = [](const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0] | (at[1] << 8));
  };
  const auto signedByte = [](unsigned char byte) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
  };
  auto hash = static_cast<std::uint32_t>(key.size());
  std::size_t left = key.size();
  for (; left >= 4; left -= 4, bytes += 4) {
    hash += word16(bytes);
    const std::uint32_t mixed = (word16(bytes + 2) << 11) ^ hash;
    hash = (hash << 16) ^ mixed;
    hash += hash >> 11;
  }
  switch (left) {
    case 3:
      hash += word16(bytes);
      hash ^= hash << 16;
      hash ^= signedByte(bytes[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += word16(bytes);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += signedByte(bytes[0]);
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

// The cache's check sum of stored bytes: a CRC-32 of the bytes followed by the key's hash,
// big-endian. The cache keeps it as a signed 32-bit number.
bool HoldsCheckSum(std::string_view bytes, std::uint32_t keyHash, std::int64_t stored) {
  const unsigned char hashBytes[4] = {
      static_cast<unsigned char>(keyHash >> 24), static_cast<unsigned char>(keyHash >> 16),
      static_cast<unsigned char>(keyHash >> 8), static_cast<unsigned char>(keyHash)};
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time; no stored piece comes near that.
  if (bytes.size() > std::numeric_limits<uInt>::max()) return false;
  crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  crc = crc32(crc, hashBytes, sizeof hashBytes);
  return static_cast<std::uint32_t>(crc) == static_cast<std::uint32_t>(stored);
}

// Changes with anything the entry's row says of the stored response and body.
std::uint64_t VersionOf(std::initializer_list<std::int64_t> values) {
  std::uint64_t version = 0x9E3779B97F4A7C15u;
  for (const std::int64_t value : values)
    version ^=
        static_cast<std::uint64_t>(value) + 0x9E3779B97F4A7C15u + (version << 6) + (version >> 2);
  return version;
}

// One entry's row: the entry as listed, and the key's hash that the body's check sums take in.
struct Resource {
  StoredEntry Stored;
  std::uint32_t KeyHash = 0;
};

constexpr std::array<std::string_view, 8> kResourceColumnNames = {
    "res_id", "body_end", "bytes_usage", "check_sum", "cache_key_hash", "cache_key", "head",
    "doomed"};
constexpr std::array<std::string_view, 5> kBlobColumnNames = {"res_id", "start", "end",
                                                              "check_sum", "blob"};
// What the entries' rows are read from, and what a body is read from.
constexpr std::array<TableShape, 1> kRowTables = {{{"resources", kResourceColumnNames}}};
constexpr std::array<TableShape, 2> kBodyTables = {
    {{"resources", kResourceColumnNames}, {"blobs", kBlobColumnNames}}};

// The answers to a media player's range requests keep their blobs where they lie in the body,
// with gaps where nothing was fetched, and body_end says the whole length all the same: the bytes
// the row counts as held (its usage less the head and the key) tell whether they cover it.
bool HoldsWholeBody(std::int64_t bodyEnd, std::int64_t bytesUsage, std::string_view head,
                    std::string_view key) {
  return bytesUsage >= 0 && bytesUsage - std::ssize(head) - std::ssize(key) >= bodyEnd;
}

constexpr std::string_view kResourceColumns =
    "SELECT res_id, body_end, bytes_usage, check_sum, cache_key_hash, cache_key, head "
    "FROM resources WHERE doomed = 0 AND head IS NOT NULL";

// A row of kResourceColumns whose key is longer than any read: an entry that cannot be copied.
bool HasKeyTooLong(sqlite3_stmt* row) {
  return sqlite3_column_type(row, 5) == SQLITE_TEXT && sqlite3_column_bytes(row, 5) > kMaxKeyBytes;
}

// The entry a row of kResourceColumns describes, when its checks hold and its answer is complete
// and worth a file.
std::optional<Resource> ResourceOfRow(sqlite3_stmt* row, int shard) {
  if (sqlite3_column_type(row, 5) != SQLITE_TEXT || sqlite3_column_type(row, 6) != SQLITE_BLOB)
    return std::nullopt;
  const std::int64_t resId = sqlite3_column_int64(row, 0);
  const std::int64_t bodyEnd = sqlite3_column_int64(row, 1);
  const std::int64_t bytesUsage = sqlite3_column_int64(row, 2);
  const std::int64_t checkSum = sqlite3_column_int64(row, 3);
  const auto keyHash = static_cast<std::uint32_t>(sqlite3_column_int64(row, 4));
  const std::string_view key = TextColumn(row, 5);
  const std::string_view head = BlobColumn(row, 6);
  if (bodyEnd < 0 || std::ssize(key) > kMaxKeyBytes || std::ssize(head) > kMaxMetadataBytes ||
      KeyHashOf(key) != keyHash || !HoldsCheckSum(head, keyHash, checkSum))
    return std::nullopt;

  Resource resource;
  resource.KeyHash = keyHash;
  StoredEntry& stored = resource.Stored;
  const auto receivedNs = ChromiumResponseTimeNs(head);
  if (!receivedNs || !TakeChromiumResponse(head, stored.Entry)) return std::nullopt;
  stored.Entry.Url = UrlOfChromiumKey(key);
  stored.Entry.BodyLength = bodyEnd;
  if (stored.Entry.Url.empty() || !IsWorthAFile(stored.Entry) ||
      (WholeRangeTotal(stored.Entry) && !HoldsWholeBody(bodyEnd, bytesUsage, head, key)))
    return std::nullopt;
  stored.Id = std::to_string(shard) + ":" + std::to_string(resId);
  stored.Version = VersionOf({resId, bodyEnd, bytesUsage, checkSum, keyHash});
  stored.LastWriteNs = *receivedNs;
  return resource;
}

// The shard and row an entry's Id names.
std::optional<std::pair<int, std::int64_t>> PlaceOf(std::string_view id) {
  const std::size_t colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  int shard = 0;
  std::int64_t resId = 0;
  const auto shardRead = std::from_chars(id.data(), id.data() + colon, shard);
  const auto rowRead = std::from_chars(id.data() + colon + 1, id.data() + id.size(), resId);
  if (shardRead.ec != std::errc() || shardRead.ptr != id.data() + colon ||
      rowRead.ec != std::errc() || rowRead.ptr != id.data() + id.size())
    return std::nullopt;
  return std::pair{shard, resId};
}

// The entry's row as it stands in `database` now; nothing when it is gone, changed to an entry
// not worth a file, or unreadable.
std::optional<Resource> ReadResource(sqlite3* database, int shard, std::int64_t resId) {
  const Statement query = Prepare(database, std::string(kResourceColumns) + " AND res_id = ?");
  if (!query || sqlite3_bind_int64(query.get(), 1, resId) != SQLITE_OK ||
      sqlite3_step(query.get()) != SQLITE_ROW)
    return std::nullopt;
  return ResourceOfRow(query.get(), shard);
}

// Writes the body's pieces to `target` in order; false at a gap, an overlap, a failed check sum
// or anything SQLite could not read.
bool WriteBlobs(sqlite3* database, const Resource& resource, std::int64_t resId,
                platform::ByteSink& target) {
  const Statement query =
      Prepare(database,
              "SELECT start, \"end\", check_sum, blob FROM blobs WHERE res_id = ? ORDER BY start");
  if (!query || sqlite3_bind_int64(query.get(), 1, resId) != SQLITE_OK) return false;
  std::int64_t written = 0;
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(query.get())) == SQLITE_ROW) {
    const std::int64_t start = sqlite3_column_int64(query.get(), 0);
    const std::int64_t end = sqlite3_column_int64(query.get(), 1);
    const std::int64_t checkSum = sqlite3_column_int64(query.get(), 2);
    const std::string_view piece = BlobColumn(query.get(), 3);
    if (start != written || end - start != std::ssize(piece) ||
        !HoldsCheckSum(piece, resource.KeyHash, checkSum))
      return false;
    if (!piece.empty() &&
        !target.Write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()))
      return false;
    written = end;
  }
  return stepped == SQLITE_DONE && written == resource.Stored.Entry.BodyLength;
}

#endif

}  // namespace

#if KESTROW_HAVE_SQLITE
struct ChromiumSqlCache::HeldDatabases {
  std::map<int, OpenDatabase> Databases;
};
#else
struct ChromiumSqlCache::HeldDatabases {};
#endif

// Ends its store's hold.
class ChromiumSqlCache::Hold final : public StoreHold {
 public:
  explicit Hold(const ChromiumSqlCache& cache) : cache_(cache) {}
  ~Hold() override { cache_.EndHold(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  const ChromiumSqlCache& cache_;
};

ChromiumSqlCache::ChromiumSqlCache(const platform::FileSystem& files, std::string folder)
    : files_(files), folder_(std::move(folder)) {}

ChromiumSqlCache::~ChromiumSqlCache() = default;

std::unique_ptr<StoreHold> ChromiumSqlCache::HoldOpen() const {
  const std::lock_guard lock(heldMutex_);
  if (holds_++ == 0) held_ = std::make_unique<HeldDatabases>();
  return std::make_unique<Hold>(*this);
}

void ChromiumSqlCache::EndHold() const {
  const std::lock_guard lock(heldMutex_);
  if (--holds_ == 0) held_.reset();
}

bool ChromiumSqlCache::IsStoreFile(const std::string& name) const {
  return name == "index" || IsSqlDatabaseFile(name);
}

bool HoldsChromiumSqlCache(const std::vector<platform::ListedFile>& listing) {
  return std::any_of(listing.begin(), listing.end(), [](const platform::ListedFile& file) {
    return IsSqlDatabaseFile(file.Name);
  });
}

#if KESTROW_HAVE_SQLITE

ChromiumSqlCache::Shards ChromiumSqlCache::ListShards() const {
  Shards shards;
  for (const auto& file : files_.ListNormalFiles(folder_)) {
    if (!IsNumbered(file.Name, kShardPrefix)) continue;
    int shard = 0;
    const std::string_view digits = std::string_view(file.Name).substr(kShardPrefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), shard);
    if (error == std::errc() && end == digits.data() + digits.size()) {
      shards.Numbers.push_back(shard);
    } else {
      ++shards.Unnumbered;
    }
  }
  std::sort(shards.Numbers.begin(), shards.Numbers.end());
  return shards;
}

std::optional<StoreListing> ChromiumSqlCache::ListShard(int shard) const {
  {
    // What an earlier listing held is the database as it stood then.
    const std::lock_guard lock(heldMutex_);
    if (held_) held_->Databases.erase(shard);
  }
  OpenDatabase database = OpenImmutable(files_, ShardPath(folder_, shard));
  if (!database || !HasTables(database.get(), kRowTables)) return std::nullopt;
  StoreListing listing;
  {
    const Statement query = Prepare(database.get(), kResourceColumns);
    if (!query) return std::nullopt;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(query.get())) == SQLITE_ROW) {
      if (HasKeyTooLong(query.get())) {
        ++listing.UnreadParts;
      } else if (auto resource = ResourceOfRow(query.get(), shard)) {
        listing.Entries.push_back(std::move(resource->Stored));
      }
    }
    if (stepped != SQLITE_DONE) return std::nullopt;
  }
  const std::lock_guard lock(heldMutex_);
  if (held_ && HasTables(database.get(), kBodyTables))
    held_->Databases.insert_or_assign(shard, std::move(database));
  return listing;
}

template <typename Read>
bool ChromiumSqlCache::ReadFromDatabase(int shard, const Read& read) const {
  {
    const std::lock_guard lock(heldMutex_);
    if (held_) {
      const auto found = held_->Databases.find(shard);
      if (found != held_->Databases.end()) return read(found->second.get());
    }
  }
  const OpenDatabase database = OpenImmutable(files_, ShardPath(folder_, shard));
  return database && HasTables(database.get(), kBodyTables) && read(database.get());
}

std::optional<StoreListing> ChromiumSqlCache::ListEntries() const {
  const Shards shards = ListShards();
  StoreListing listing;
  listing.UnreadParts = shards.Unnumbered;
  for (const int shard : shards.Numbers) {
    auto part = ListShard(shard);
    if (!part) {
      ++listing.UnreadParts;
      continue;
    }
    listing.UnreadParts += part->UnreadParts;
    std::move(part->Entries.begin(), part->Entries.end(), std::back_inserter(listing.Entries));
  }
  return listing;
}

std::optional<std::int64_t> ChromiumSqlCache::CountEntries() const {
  std::int64_t count = 0;
  for (const int shard : ListShards().Numbers) {
    const OpenDatabase database = OpenImmutable(files_, ShardPath(folder_, shard));
    if (!database || !HasTables(database.get(), kRowTables)) continue;
    const Statement query = Prepare(database.get(), "SELECT count(*) FROM resources");
    if (query && sqlite3_step(query.get()) == SQLITE_ROW)
      count += sqlite3_column_int64(query.get(), 0);
  }
  return count;
}

bool ChromiumSqlCache::ReadBody(const StoredEntry& entry, platform::ByteSink& target) const {
  const auto place = PlaceOf(entry.Id);
  if (!place) return false;
  // Named apart, not bound from the pair: the lambdas below take them.
  const int shard = place->first;
  const std::int64_t resId = place->second;
  const auto sameEntry = [&](const std::optional<Resource>& resource) {
    return resource && resource->Stored.Version == entry.Version &&
           resource->Stored.Entry.Url == entry.Entry.Url;
  };
  const auto readBlobs = [&](sqlite3* database) {
    const auto resource = ReadResource(database, shard, resId);
    return sameEntry(resource) && WriteBlobs(database, *resource, resId, target);
  };
  if (!ReadFromDatabase(shard, readBlobs)) return false;
  // SQLite trusts an immutable file to stay as it was read and keeps its pages: only another
  // connection sees the row as it stands after the body was read.
  const OpenDatabase again = OpenImmutable(files_, ShardPath(folder_, shard));
  return again && HasTables(again.get(), kRowTables) &&
         sameEntry(ReadResource(again.get(), shard, resId));
}

#else

std::optional<StoreListing> ChromiumSqlCache::ListEntries() const { return std::nullopt; }

std::optional<std::int64_t> ChromiumSqlCache::CountEntries() const { return std::nullopt; }

bool ChromiumSqlCache::ReadBody(const StoredEntry&, platform::ByteSink&) const { return false; }

#endif

}  // namespace kestrow::engine
