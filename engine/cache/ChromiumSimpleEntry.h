// Chromium's simple cache (`Cache/Cache_Data/<16 lower-case hex>_<stream>`, `index`): one file per
// response, its body in stream 1 of the `_0` file; or, for the answers to a media player's range
// requests, in the `_s` file beside it, as records of the ranges in the order they came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/cache/CacheEntry.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// "index", or 16 lower-case hex digits, "_" and a stream tag.
bool HasChromiumFileName(const std::string& name);

// The file of a response's head and body: 16 lower-case hex digits and "_0".
bool HasChromiumEntryName(const std::string& name);

// A complete entry, or nothing. An entry whose body is kept in ranges (a 206 spanning the whole
// body with nothing in stream 1) comes with HeldInRanges and a BodyLength of 0: the ranges are
// read only through the calls below.
std::optional<CacheEntry> ReadChromiumEntry(const platform::SharedReadFile& file);

// The ranges file of the entry whose file is `entryFile` ("<16 hex>_0", alone or in a path): the
// same with "_s" for "_0".
std::string ChromiumRangesFileOf(const std::string& entryFile);

// True when the ranges file holds every byte of a body of `total` bytes. Only the records'
// headers are read.
bool ChromiumRangesHoldWhole(const platform::SharedReadFile& ranges, std::int64_t total);

// Writes the body of `total` bytes joined from the ranges file, streamed in order of offset, each
// record read whole and checked against its CRC-32. False at a gap, a failed check or a record
// that does not add up; then what `target` got is to be thrown away.
bool JoinChromiumRanges(const platform::SharedReadFile& ranges, std::int64_t total,
                        platform::ByteSink& target);

}  // namespace kestrow::engine
