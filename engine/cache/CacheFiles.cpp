// Which browser's cache file a listed file is, told from its name and its contents.
#include "engine/cache/CacheFiles.h"

#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/FirefoxEntry.h"

namespace kestrow::engine {

bool HasBrowserCacheName(const std::string& name) {
  return HasFirefoxEntryName(name) || HasChromiumFileName(name);
}

CacheFileReading ReadCacheFile(const std::string& name, const platform::SharedReadFile& file) {
  CacheFileReading reading;
  if (HasFirefoxEntryName(name)) {
    const auto entry = ReadFirefoxEntry(file);
    reading.Kind = entry ? CacheFileKind::Entry : CacheFileKind::NotCopied;
    if (entry) reading.Entry = *entry;
    return reading;
  }
  if (!HasChromiumFileName(name) || !StartsWithChromiumMagic(file)) return reading;
  const auto entry = HasChromiumEntryName(name) ? ReadChromiumEntry(file) : std::nullopt;
  reading.Kind = entry ? CacheFileKind::Entry : CacheFileKind::NotCopied;
  if (entry) reading.Entry = *entry;
  return reading;
}

}  // namespace kestrow::engine
