// Chromium's simple cache (`Cache/Cache_Data/<16 lower-case hex>_<stream>`, `index`): one file per
// response, its body in stream 1 of the `_0` file.
#pragma once

#include <optional>
#include <string>

#include "engine/cache/CacheEntry.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// "index", or 16 lower-case hex digits, "_" and a stream tag.
bool HasChromiumFileName(const std::string& name);

// The file of a response's head and body: 16 lower-case hex digits and "_0".
bool HasChromiumEntryName(const std::string& name);

// A complete entry, or nothing.
std::optional<CacheEntry> ReadChromiumEntry(const platform::SharedReadFile& file);

}  // namespace kestrow::engine
