// Chromium's SQL cache (`Cache_Data/`: `index`, `sqldb0`, `sqldb1`, ...): SQLite databases that
// each keep a share of the entries, a row of `resources` per entry (its key and response info) and
// its body in rows of `blobs`. Read through SQLite as files nobody writes, so that the reader takes
// no lock the browser would wait on; every row is checked against the check sums the cache keeps.
#pragma once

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

  // "index", the databases ("sqldb" and a number, "shared_index", "shared_" and a number) and
  // the journals SQLite keeps beside each ("-journal", "-wal", "-shm").
  bool IsStoreFile(const std::string& name) const override;

  // Every entry that is neither doomed nor half written, whose key and response info pass their
  // check sums and whose answer is worth a file. Nothing when a database cannot be read now.
  std::optional<std::vector<StoredEntry>> ListEntries() const override;

  // The rows of `resources` in every database.
  std::optional<std::int64_t> CountEntries() const override;

  // The body's rows in order, each checked against its check sum, with the entry's own row read
  // again before and after them.
  bool ReadBody(const StoredEntry& entry, platform::ByteSink& target) const override;

 private:
  // The numbers of the databases in the folder, in order.
  std::vector<int> Shards() const;

  const platform::FileSystem& files_;
  std::string folder_;
};

// True when `folder` holds the first database of a SQL cache: one small read, no SQLite. Always
// false in a build without SQLite, which never opens such a cache.
bool IsChromiumSqlCache(const platform::FileSystem& files, const std::string& folder);

}  // namespace kestrow::engine
