/*
 * Serves a string held in memory as a shared-read file: Size is its length, and ReadAt copies from
 * it, refusing only a negative offset.
 */
#include "platform/BytesFile.h"

#include <algorithm>
#include <cstring>

namespace kestrow::platform {

std::optional<std::int64_t> BytesFile::Size() const {
  return static_cast<std::int64_t>(bytes_.size());
}

std::optional<std::size_t> BytesFile::ReadAt(std::int64_t offset, unsigned char* buffer,
                                             std::size_t count) const {
  if (offset < 0) return std::nullopt;
  // An offset at or past the end reads 0 bytes rather than failing.
  if (static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
  const std::size_t given = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, given);
  return given;
}

}  // namespace kestrow::platform
