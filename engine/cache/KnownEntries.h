// What the pass sees of a cache folder that a browser keeps its entries in: each complete entry as
// the file it holds, under a name of its own. What was learned of an entry is kept from pass to
// pass while its file (or, in a store of many entries, its record) stays as it was, so a steady
// pass reads no entry again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cache/CacheFiles.h"
#include "engine/cache/ContentCoding.h"
#include "engine/cache/EntryNames.h"
#include "engine/cache/EntryStore.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace kestrow::engine {

// One browser entry as last read: from a file of its own, or from a store of many entries.
struct KnownCacheFile {
  platform::FileVersion Version;  // of the entry's own file
  // Of the file beside it that holds its body in ranges (Chromium's `_s`), when the folder lists one.
  std::optional<platform::FileVersion> RangesVersion;
  std::optional<StoredEntry> Stored;  // for an entry of a store, as its records gave it
  CacheFileKind Kind = CacheFileKind::Plain;
  bool WorthCopying = false;  // a complete entry whose body is worth a file of its own
  // The response as read, but for its URL: only the URL's digest is kept (in Url), and for an
  // entry worth copying the bounded origin its copy records, since a URL may be as long as the
  // entry's metadata and what is learned is kept for the run.
  CacheEntry Entry;
  UrlDigest Url;
  std::string Origin;
  ContentCoding Coding = ContentCoding::Identity;
  std::string Name;      // made from the URL and the body, before any tag
  // The name its copy wants in this pass: Name cut to the copy folder's room, or, where other
  // entries of the pass want that name too, with its URL's tag. The copy folder has the last word
  // (see ScanAndCopy).
  std::string CopyName;
  // What decoding the body has shown so far: its size when whole, or a size it exceeds.
  std::int64_t DecodedBytes = 0;
  bool DecodedWhole = false;
  bool Undecodable = false;
};

// What the pass sees of one thing the cache folder holds: a listed file, or an entry of the
// folder's store. Name is the name its copy takes (nothing when it is never copied); Entry what a
// browser entry holds; File the listed file (nothing for an entry of a store). The pointers live
// until the next Survey.
struct CacheItem {
  const std::string* Name = nullptr;
  KnownCacheFile* Entry = nullptr;
  const platform::ListedFile* File = nullptr;
  // A file under a browser's kind of name that could not be opened to be read.
  bool Unopened = false;
  // A complete entry that cannot be read (CacheEntry::KeyTooLong).
  bool Unreadable = false;
};

// Hands the stored body of an entry, still coded, to `target`: false when it cannot be read
// whole.
using BodySource = std::function<bool(platform::ByteSink& target)>;

// One cache folder as a pass listed it: the folder its files are listed from, its listing, and the
// store of many entries it is, if it is one.
struct ListedCache {
  std::string Folder;
  const std::vector<platform::ListedFile>* Listing = nullptr;
  const EntryStore* Store = nullptr;
};

class KnownEntries {
 public:
  // What each file of each cache's listing is, in listing order, then each complete entry of its
  // store (when the cache is one); the items of each cache in the order of `caches`. Only files
  // with a browser's cache name and store entries that are new or changed since the last survey
  // are read; what is no longer there, or in a cache no longer surveyed, is forgotten. The store's
  // own files are never copied. Entries of different URLs that would take one name (letter case
  // aside), in one cache or in two, each get their URL's tag. An entry's name takes at most
  // `nameRoom` bytes (what the copy folder leaves, platform::NameRoomIn), its extension kept.
  std::vector<std::vector<CacheItem>> Survey(const platform::FileSystem& files,
                                             const std::vector<ListedCache>& caches,
                                             std::size_t nameRoom = SIZE_MAX);

  // How many parts or entries of the stores the last survey could not read at all.
  std::int32_t UnreadStoreParts() const { return unreadStoreParts_; }

 private:
  // What was learned of one cache folder: its entry files by name, its store's entries by id.
  struct CacheKnown {
    std::unordered_map<std::string, KnownCacheFile> Files;
    std::unordered_map<std::string, KnownCacheFile> Stored;
  };

  // The items of one cache, with its entries worth copying added to `copyable`; names are given
  // once every cache is surveyed.
  std::vector<CacheItem> SurveyCache(const platform::FileSystem& files,
                                            const ListedCache& cache, CacheKnown& known,
                                            std::vector<KnownCacheFile*>& copyable);
  // Every complete entry of `store`, learned anew where its record changed; nothing where there
  // is no store or its records cannot be read now.
  std::vector<KnownCacheFile*> SurveyStore(const EntryStore* store, CacheKnown& known);

  std::unordered_map<std::string, CacheKnown> caches_;
  std::int32_t unreadStoreParts_ = 0;
};

// The folder a cache folder's files are listed from: a browser's cache root (Firefox's "cache2"
// holding "entries", Chromium's "Cache" holding "Cache_Data") is read through its entries folder;
// any other folder is itself. The folder is spelled as `style` spells paths, with or without
// separators after its last name.
std::string EntriesFolderOf(const platform::FileSystem& files, const std::string& cacheFolder,
                            platform::PathStyle style = platform::kNativePathStyle);

// The body of an entry stored in its own file, read from `file` at the entry's place; never for
// an entry held in ranges.
BodySource BodyInFile(const platform::SharedReadFile& file, const CacheEntry& entry);
// The body of the entry whose file is at `path`, opened only when the body is wanted: from that
// file, or joined from the ranges file beside it for an entry held in ranges.
BodySource BodyAt(const platform::FileSystem& files, const std::string& path,
                  const CacheEntry& entry);
// The body of an entry of `store`.
BodySource BodyInStore(const EntryStore& store, const StoredEntry& entry);

// The first `bytes` bytes of the body as the copy will hold them (fewer when it is shorter): a
// coded body is decoded as far as they go, and a body that cannot be read or decoded whole gives
// what came before the fault.
std::string DecodedStart(const BodySource& body, ContentCoding coding, std::size_t bytes);

// The size of the file an entry's copy holds, the body decoded, as far as it needs learning to be
// compared with `limit`: exact up to `limit`, else some size above it. Nothing when the body
// cannot be read or decoded. What is learned is kept with the entry.
std::optional<std::int64_t> CopySizeOf(const BodySource& body, KnownCacheFile& entry,
                                       std::int64_t limit);

// Writes the entry's body, decoded, to `target`; false when it cannot be read or decoded, or
// comes out at another size than the one learned.
bool WriteEntryBody(const BodySource& body, const KnownCacheFile& entry,
                    platform::ByteSink& target);

}  // namespace kestrow::engine
