// Bounded reads and fixed-width integers of a browser cache file. The files come from outside and
// may be half written: a read either gets every byte asked for or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace kestrow::engine {

using Bytes = std::vector<unsigned char>;

// More than any response head or key seen; an entry claiming more is not read.
inline constexpr std::int64_t kMaxMetadataBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t kMaxKeyBytes = std::int64_t{64} << 10;

// `count` bytes from `offset`, or nothing when the file ends before them or a read fails.
std::optional<Bytes> ReadExactly(const platform::SharedReadFile& file, std::int64_t offset,
                                 std::int64_t count);

std::uint32_t BigEndian32(const unsigned char* at);
std::uint32_t LittleEndian32(const unsigned char* at);
std::uint64_t LittleEndian64(const unsigned char* at);

// `count` bytes of `bytes` from `from`, as text.
std::string_view TextOf(const Bytes& bytes, std::size_t from, std::size_t count);

// True when every character is a hex digit of the one letter case.
bool IsHexDigits(std::string_view text, bool upperCase);

}  // namespace kestrow::engine
