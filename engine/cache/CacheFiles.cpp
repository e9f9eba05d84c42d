// Which browser's cache file a listed file is, told from its name and its contents.
#include "engine/cache/CacheFiles.h"

#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/FirefoxEntry.h"

namespace kestrow::engine {

bool HasBrowserCacheName(const std::string& name) {
  return HasFirefoxEntryName(name) || HasChromiumFileName(name);
}

// A file under a browser's kind of name that is no complete entry is the browser's own (an entry
// still being written, another stream of one, the index), whatever it holds or however small.
CacheFileReading ReadCacheFile(const std::string& name, const platform::SharedReadFile& file) {
  CacheFileReading reading;
  if (!HasBrowserCacheName(name)) return reading;
  const std::optional<CacheEntry> entry = HasFirefoxEntryName(name)    ? ReadFirefoxEntry(file)
                                          : HasChromiumEntryName(name) ? ReadChromiumEntry(file)
                                                                       : std::nullopt;
  reading.Kind = entry ? CacheFileKind::Entry : CacheFileKind::NotCopied;
  if (entry) reading.Entry = *entry;
  return reading;
}

}  // namespace kestrow::engine
