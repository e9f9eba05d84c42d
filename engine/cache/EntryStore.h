// A browser cache that keeps many entries in a few files of its own (Chromium's block-file and SQL
// caches): read as the entries it holds, never as its files. The browser may be writing these
// files while they are read, so every read is checked, and a body is given only as it stood whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cache/CacheEntry.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// One complete entry as the store's own records describe it, read without its body.
struct StoredEntry {
  // Tells the entry from every other entry the store holds now (its place in the store).
  std::string Id;
  // Changes whenever the stored response or its body changes, so that what was learned of an entry
  // is kept while this stays the same.
  std::uint64_t Version = 0;
  // The response; BodyLength is the length of the body as stored (still coded if it was sent so).
  // BodyOffset is the store's own business.
  CacheEntry Entry;
  // When the entry was last written, in nanoseconds since the epoch (UTC); its copy takes this time.
  std::int64_t LastWriteNs = 0;
  // Where the store keeps the pieces of a body held apart from the entry's own record (the
  // children of a sparse entry), in order: the store's own business, as BodyOffset is.
  std::vector<std::uint32_t> Pieces;
};

// What a store's records gave: every complete entry of the parts that could be read, and how many
// parts or entries could not be read at all (a damaged database, a key longer than any read), each
// of which the pass counts as a copy that failed.
struct StoreListing {
  std::vector<StoredEntry> Entries;
  std::int32_t UnreadParts = 0;
};

// While it lives, a store may keep open what it opened to list its entries, for the reads that
// follow the listing; everything is closed when it ends. Kept only for a moment (one survey of the
// store), so that no file of the browser's stays open between passes.
class StoreHold {
 public:
  virtual ~StoreHold() = default;
};

class EntryStore {
 public:
  virtual ~EntryStore() = default;

  // Starts a hold (see StoreHold); nothing when the store keeps nothing open.
  virtual std::unique_ptr<StoreHold> HoldOpen() const { return nullptr; }

  // The files of the cache folder that belong to the store: never copied or counted as files of
  // their own.
  virtual bool IsStoreFile(const std::string& name) const = 0;

  // Every complete entry, from the store's records alone: no body is read. Nothing when the
  // records cannot be read now (a later pass tries again).
  virtual std::optional<StoreListing> ListEntries() const = 0;

  // How many entries the store's bookkeeping holds, complete or not, as an overview of the cache
  // shows it (the one-file-per-entry formats count their entry files alike): read from a few
  // bytes, never by listing the entries. Nothing when that count cannot be read.
  virtual std::optional<std::int64_t> CountEntries() const = 0;

  // Writes the stored (still coded) body of `entry` to `target`, whole. False when it cannot be
  // read, when a check the format keeps fails, when the entry is no longer the one listed (another
  // Version), or when `target` refuses a piece; then what `target` got must be thrown away.
  virtual bool ReadBody(const StoredEntry& entry, platform::ByteSink& target) const = 0;
};

}  // namespace kestrow::engine
