// Chromium's block-file cache (`Cache_Data/`: `index`, `data_0`, `data_1` ..., `f_000001` ...), the
// one Chrome and Edge keep on Windows: an index whose hash table leads to entry records in 256-byte
// blocks, each record holding the key and where its streams lie (the response info in stream 0,
// the body in stream 1), inside a block file or in an external `f_` file of its own.
#pragma once

#include <string>

#include "engine/cache/EntryStore.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// True when `folder` holds the index of a block-file cache (checked by its first bytes alone).
bool IsChromiumBlockFileCache(const platform::FileSystem& files, const std::string& folder);

// The entries of a block-file cache, read while the browser may be writing it: an entry is given
// only when its record says it is whole and closed, and a body only as its record stood both
// before and after the body was read. Entries whose response is not worth a file (see
// IsWorthAFile) are not listed.
class ChromiumBlockFileCache final : public EntryStore {
 public:
  ChromiumBlockFileCache(const platform::FileSystem& files, std::string folder);

  // `index`, `data_<n>` and `f_<hex>`.
  bool IsStoreFile(const std::string& name) const override;
  std::optional<StoreListing> ListEntries() const override;
  // The index header's count.
  std::optional<std::int64_t> CountEntries() const override;
  bool ReadBody(const StoredEntry& entry, platform::ByteSink& target) const override;

 private:
  const platform::FileSystem& files_;
  std::string folder_;
};

}  // namespace kestrow::engine
