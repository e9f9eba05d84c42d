// Bounded reads and fixed-width integers of a browser cache file.
#include "engine/cache/EntryBytes.h"

#include <algorithm>

namespace kestrow::engine {

std::optional<Bytes> ReadExactly(const platform::SharedReadFile& file, std::int64_t offset,
                                 std::int64_t count) {
  Bytes bytes(static_cast<std::size_t>(count));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = file.ReadAt(offset + static_cast<std::int64_t>(done), bytes.data() + done,
                                 bytes.size() - done);
    // A read of zero bytes means the file ended before `count` bytes; giving nothing here also
    // keeps the loop from spinning forever, since ReadAt may hand back fewer bytes than asked.
    if (!got || *got == 0) return std::nullopt;
    done += *got;
  }
  return bytes;
}

std::uint32_t BigEndian32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

std::uint32_t LittleEndian32(const unsigned char* at) {
  return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 |
         at[0];
}

// The low word comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
std::uint64_t LittleEndian64(const unsigned char* at) {
  return std::uint64_t{LittleEndian32(at + 4)} << 32 | LittleEndian32(at);
}

// Nothing is checked here: the caller keeps `from + count` within `bytes.size()`.
std::string_view TextOf(const Bytes& bytes, std::size_t from, std::size_t count) {
  return {reinterpret_cast<const char*>(bytes.data()) + from, count};
}

// Empty text gives true, and mixed case such as "aF" gives false for either case.
bool IsHexDigits(std::string_view text, bool upperCase) {
  return std::all_of(text.begin(), text.end(), [upperCase](char c) {
    return (c >= '0' && c <= '9') || (upperCase ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
  });
}

}  // namespace kestrow::engine
