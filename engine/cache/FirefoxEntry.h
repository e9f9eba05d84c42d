// Firefox's cache2 entries (`cache2/entries/<40 upper-case hex>`): one file per response.
#pragma once

#include <optional>
#include <string>

#include "engine/cache/CacheEntry.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// 40 upper-case hex digits: the name Firefox gives an entry file.
bool HasFirefoxEntryName(const std::string& name);

// A complete entry, or nothing.
std::optional<CacheEntry> ReadFirefoxEntry(const platform::SharedReadFile& file);

}  // namespace kestrow::engine
