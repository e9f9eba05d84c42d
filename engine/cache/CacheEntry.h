// One response a browser's disk cache kept, as every format's reader gives it: the URL, what the
// stored response head says of the body, and where the body lies in the file that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::engine {

// What a 206's Content-Range says: bytes First to Last (both included) of a body of Total bytes.
struct ContentRange {
  std::int64_t First = 0;
  std::int64_t Last = 0;
  std::int64_t Total = 0;
};

// The response a complete entry stored, and where its body lies in the entry file.
struct CacheEntry {
  std::string Url;
  std::string Method = "GET";
  int Status = 0;
  std::string ContentType;      // the media type alone, lower-cased, without parameters
  std::string ContentEncoding;  // as sent, lower-cased, blanks removed
  std::optional<std::int64_t> ContentLength;
  bool Truncated = false;  // the browser marked the body as cut short
  std::optional<ContentRange> Range;  // for an answer with a Content-Range of a known total
  // The body is kept apart from the response, in the pieces a media player asked for (a sparse
  // entry): the reader has checked that they cover it whole, and joins them when it is read.
  bool HeldInRanges = false;
  std::int64_t BodyOffset = 0;
  std::int64_t BodyLength = 0;
  // A complete entry whose key is longer than any read: its URL and response are not known, and
  // it cannot be copied.
  bool KeyTooLong = false;
};

// Takes a stored response head into `entry`: a status line and header lines, each ended by
// `separator`. False without a valid status line.
bool TakeResponseHead(std::string_view head, std::string_view separator, CacheEntry& entry);

// The length of the whole body a 206 answer belongs to, when its Content-Range spans all of it
// ("bytes 0-N/N+1"): the first answer to a media player's "bytes=0-", which the browser keeps
// even when it went on to fetch only parts. Nothing for any other answer.
std::optional<std::int64_t> WholeRangeTotal(const CacheEntry& entry);

// A GET answered with content that is whole and not empty: 2xx but 204 and 205, not cut short, and
// as long as the response said it would be; a 206 only when its body is the whole of what the range
// spans (one answer covering the whole body, or pieces joined to cover it). Redirects, errors,
// parts of a body, empty answers and HEAD are not.
bool IsWorthAFile(const CacheEntry& entry);

}  // namespace kestrow::engine
