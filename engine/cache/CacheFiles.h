// What a listed file of a browser's cache folder is: one of the browser's entries, its bookkeeping,
// or a plain file. Only files named as a browser names its cache files are read.
#pragma once

#include <string>

#include "engine/cache/CacheEntry.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

enum class CacheFileKind {
  Plain,      // not named as a browser's: the pass takes it as it is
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

// Reads the head and tail of a file with such a name and tells what it is: a complete entry, or
// else the browser's own (NotCopied), whatever its contents and size. A file of any other name is
// Plain.
CacheFileReading ReadCacheFile(const std::string& name, const platform::SharedReadFile& file);

}  // namespace kestrow::engine
