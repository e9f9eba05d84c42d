// Chromium's response info: a pickle of 32- and 64-bit fields, little-endian, after a 32-bit
// payload size. The second field holds the flags; the header block is a length and "HTTP/..."
// lines each ended by a 0 byte, the last followed by one more.
#include "engine/cache/ChromiumResponse.h"

#include <limits>

#include "engine/cache/EntryBytes.h"

namespace kestrow::engine {
namespace {

// In the flags: the body was cut short; a second word of flags follows the first.
constexpr std::uint32_t kTruncated = 1u << 12;
constexpr std::uint32_t kHasExtraFlags = 1u << 31;
// Chromium's times count microseconds from 1601-01-01 (UTC).
constexpr std::int64_t kMicrosecondsFrom1601To1970 = 11644473600LL * 1000000;

const unsigned char* BytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string UrlOfChromiumKey(std::string_view key) {
  const std::size_t blank = key.rfind(' ');
  return std::string(blank == std::string_view::npos ? key : key.substr(blank + 1));
}

bool TakeChromiumResponse(std::string_view stored, CacheEntry& entry) {
  if (stored.size() < 8) return false;
  const auto* bytes = BytesOf(stored);
  entry.Truncated = (LittleEndian32(bytes + 4) & kTruncated) != 0;
  for (std::size_t at = stored.find("HTTP/", 8); at != std::string_view::npos;
       at = stored.find("HTTP/", at + 1)) {
    const std::size_t length = LittleEndian32(bytes + at - 4);
    if (length < 2 || length > stored.size() - at) continue;
    const std::string_view block = stored.substr(at, length);
    if (!block.ends_with(std::string_view("\0\0", 2))) continue;
    return TakeResponseHead(block.substr(0, length - 1), std::string_view("\0", 1), entry);
  }
  return false;
}

std::optional<std::int64_t> ChromiumResponseTimeNs(std::string_view stored) {
  // The flags, the extra flags when present, the request time, then the response time.
  if (stored.size() < 8) return std::nullopt;
  const std::size_t timeAt = (LittleEndian32(BytesOf(stored) + 4) & kHasExtraFlags) != 0 ? 20 : 16;
  if (stored.size() < timeAt + 8) return std::nullopt;
  const auto microseconds = static_cast<std::int64_t>(LittleEndian64(BytesOf(stored) + timeAt));
  constexpr std::int64_t kLatest =
      std::numeric_limits<std::int64_t>::max() / 1000 + kMicrosecondsFrom1601To1970;
  if (microseconds < kMicrosecondsFrom1601To1970 || microseconds >= kLatest) return std::nullopt;
  return (microseconds - kMicrosecondsFrom1601To1970) * 1000;
}

}  // namespace kestrow::engine
