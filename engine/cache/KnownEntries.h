// What the pass sees of a cache folder that a browser keeps its entries in: each complete entry as
// the file it holds, under a name of its own. What was learned of an entry file is kept from pass
// to pass while the file stays as it was, so a steady pass reads no entry again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cache/CacheFiles.h"
#include "engine/cache/ContentCoding.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// One browser cache file as last read.
struct KnownCacheFile {
  platform::FileVersion Version;
  CacheFileKind Kind = CacheFileKind::Plain;
  bool WorthCopying = false;  // a complete entry whose body is worth a file of its own
  CacheEntry Entry;
  ContentCoding Coding = ContentCoding::Identity;
  std::string Name;      // made from the URL and the body, before any tag
  std::string CopyName;  // the name its copy takes in this pass
  // What decoding the body has shown so far: its size when whole, or a size it exceeds.
  std::int64_t DecodedBytes = 0;
  bool DecodedWhole = false;
  bool Undecodable = false;
};

// What the pass sees of one listed file: the name its copy takes (nothing when it is never
// copied) and, for an entry, what it holds. The pointers live until the next Survey.
struct CacheItem {
  const std::string* Name = nullptr;
  KnownCacheFile* Entry = nullptr;
};

class KnownEntries {
 public:
  // What each file of `listing` (of `folder`) is, in listing order. Only files with a browser's
  // cache name that are new or changed since the last survey are read; files no longer listed
  // are forgotten. Entries of different URLs that would take one name (letter case aside) each
  // get their URL's tag.
  std::vector<CacheItem> Survey(const platform::FileSystem& files, const std::string& folder,
                                const std::vector<platform::ListedFile>& listing);

 private:
  std::unordered_map<std::string, KnownCacheFile> known_;
};

// The folder a cache folder's files are listed from: a browser's cache root (Firefox's "cache2"
// holding "entries", Chromium's "Cache" holding "Cache_Data") is read through its entries folder;
// any other folder is itself.
std::string EntriesFolderOf(const platform::FileSystem& files, const std::string& cacheFolder);

// The size of the file an entry's copy holds, the body decoded, as far as it needs learning to be
// compared with `limit`: exact up to `limit`, else some size above it. Nothing when the body
// cannot be read or decoded. What is learned is kept with the entry.
std::optional<std::int64_t> CopySizeOf(const platform::FileSystem& files, const std::string& path,
                                       KnownCacheFile& entry, std::int64_t limit);

// Writes the entry's body, decoded, to `target`; false when it cannot be read or decoded, or
// comes out at another size than the one learned.
bool WriteEntryBody(const platform::SharedReadFile& source, const KnownCacheFile& entry,
                    platform::ByteSink& target);

}  // namespace kestrow::engine
