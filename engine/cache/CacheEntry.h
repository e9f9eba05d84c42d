// One response a browser's disk cache kept, as every format's reader gives it: the URL, what the
// stored response head says of the body, and where the body lies in the file that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // A complete entry whose key is longer than any read: its URL and response are not known, and
  // it cannot be copied.
  bool KeyTooLong = false;
};

// Takes a stored response head into `entry`: a status line and header lines, each ended by
// `separator`. False without a valid status line.
bool TakeResponseHead(std::string_view head, std::string_view separator, CacheEntry& entry);

// A GET answered with content that is whole and not empty: 2xx but 204, 205 and 206, not cut
// short, and as long as the response said it would be. Redirects, errors, partial content, empty
// answers and HEAD are not.
bool IsWorthAFile(const CacheEntry& entry);

}  // namespace kestrow::engine
