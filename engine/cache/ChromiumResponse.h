// What every Chromium disk-cache format stores of a response in the same shape, whichever backend
// keeps it: the entry's key, and the response info (a pickle holding the status line and headers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cache/CacheEntry.h"

namespace kestrow::engine {

// The URL a cache key names: keys of partitioned caches read "1/0/_dk_<site> <site> <URL>", older
// ones are the URL alone. Empty when the key ends in a blank.
std::string UrlOfChromiumKey(std::string_view key);

// Takes the stored response info into `entry` (status, headers, whether the body was cut short).
// False when it holds no valid header block.
bool TakeChromiumResponse(std::string_view stored, CacheEntry& entry);

// When the response was received, as the response info says, in nanoseconds since the epoch
// (UTC); nothing when the info is too short to say.
std::optional<std::int64_t> ChromiumResponseTimeNs(std::string_view stored);

}  // namespace kestrow::engine
