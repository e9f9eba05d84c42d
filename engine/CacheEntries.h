// Readers of today's browser disk-cache entries: a Firefox cache2 entry and a Chromium simple-cache
// entry, each recognised from a bounded read of its head and tail, and what the pass may take of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace kestrow::engine {

// The response a complete entry stored, and where its body lies in the entry file.
struct CacheEntry {
  std::string Url;
  std::string Method = "GET";
  int Status = 0;
  std::string ContentType;      // the media type alone, lower-cased, without parameters
  std::string ContentEncoding;  // as sent, lower-cased, blanks removed
  std::optional<std::int64_t> ContentLength;
  bool Truncated = false;  // the browser marked the body as cut short
  std::int64_t BodyOffset = 0;
  std::int64_t BodyLength = 0;
};

enum class CacheFileKind {
  Plain,      // not a browser's: the pass takes it as it is
  Entry,      // a complete entry: the pass takes the body it holds
  NotCopied,  // the browser's bookkeeping, or an entry it has not finished writing
};

struct CacheFileReading {
  CacheFileKind Kind = CacheFileKind::Plain;
  CacheEntry Entry;  // for Kind Entry
};

// True for the names a browser gives its cache files: 40 upper-case hex digits (Firefox), and
// "index" or 16 lower-case hex digits, "_" and a stream tag (Chromium). Only such files are read.
bool HasBrowserCacheName(const std::string& name);

// Reads the head and tail of a file with such a name and tells what it is. A file whose contents
// show no browser's cache file is Plain, but for a Firefox name, which no content marks: a Firefox
// entry is known only once complete, so a file so named without its metadata is taken to be one
// still being written.
CacheFileReading ReadCacheFile(const std::string& name, const platform::SharedReadFile& file);

// The two readers on their own: a complete entry, or nothing.
std::optional<CacheEntry> ReadFirefoxEntry(const platform::SharedReadFile& file);
std::optional<CacheEntry> ReadChromiumEntry(const platform::SharedReadFile& file);

// A GET answered with content that is whole: 2xx but 204, 205 and 206, not cut short, and as
// long as the response said it would be. Redirects, errors, partial content and HEAD are not.
bool IsWorthAFile(const CacheEntry& entry);

}  // namespace kestrow::engine
