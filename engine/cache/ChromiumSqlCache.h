// Chromium's SQL cache (`Cache_Data/`: `index`, `sqldb0`, `sqldb1`, ...): SQLite databases that
// each keep a share of the entries, a row of `resources` per entry (its key and response info) and
// its body in rows of `blobs`. Read through SQLite as files nobody writes, so that the reader takes
// no lock the browser would wait on; every row is checked against the check sums the cache keeps.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/cache/EntryStore.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

class ChromiumSqlCache final : public EntryStore {
 public:
  // The cache whose databases lie in `folder`, listed through `files`. Nothing is opened here.
  ChromiumSqlCache(const platform::FileSystem& files, std::string folder);
  ~ChromiumSqlCache() override;

  // "index", the databases ("sqldb" and a number, "shared_index", "shared_" and a number) and
  // the journals SQLite keeps beside each ("-journal", "-wal", "-shm").
  bool IsStoreFile(const std::string& name) const override;

  // Every entry that is neither doomed nor half written, whose key and response info pass their
  // check sums and whose answer is worth a file, from each database that can be read; one that
  // cannot (damaged, of another shape, or taking more work than its size warrants) is an unread
  // part, and so is a database whose number is out of range and an entry whose key is longer
  // than any read.
  std::optional<StoreListing> ListEntries() const override;

  // The rows of `resources` in every database that can be read.
  std::optional<std::int64_t> CountEntries() const override;

  // The body's rows in order, each checked against its check sum, with the entry's own row read
  // again before and after them: before, on the database as the listing opened it while a hold
  // keeps it; after, on the database opened anew, so that a body is given only as it stood whole.
  bool ReadBody(const StoredEntry& entry, platform::ByteSink& target) const override;

  // Keeps each database a listing opens (and finds readable for bodies) until the hold ends. A
  // look at the start of each new entry's body then opens no database: opening one (SQLite reads
  // its whole schema) costs many times the read.
  std::unique_ptr<StoreHold> HoldOpen() const override;

 private:
  struct HeldDatabases;
  class Hold;
  struct Shards {
    std::vector<int> Numbers;  // in order
    std::int32_t Unnumbered = 0;  // databases whose number is out of range
  };
  // The databases in the folder.
  Shards ListShards() const;
  // The entries of one database, and those of its rows that cannot be read; nothing when the
  // database cannot be read.
  std::optional<StoreListing> ListShard(int shard) const;
  // Runs `read` on the database `shard`: the one held open, or else one opened for it; false
  // when it cannot be opened or is not fit for reading bodies.
  template <typename Read>
  bool ReadFromDatabase(int shard, const Read& read) const;
  void EndHold() const;

  const platform::FileSystem& files_;
  std::string folder_;
  mutable std::mutex heldMutex_;
  mutable int holds_ = 0;
  mutable std::unique_ptr<HeldDatabases> held_;
};

// True when the folder's listing names a database of a SQL cache, or a journal of one: then the
// folder is such a cache, whatever those files hold, and none of its own files is ever copied.
bool HoldsChromiumSqlCache(const std::vector<platform::ListedFile>& listing);

}  // namespace kestrow::engine
