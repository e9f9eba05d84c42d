// Copies that wait for room on the copy folder's disk.
#include "engine/RoomForCopies.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrow::engine {

platform::CopyResult RoomForCopies::Copy(const platform::FileSystem& files,
                                         const std::string& folder, const std::string& name,
                                         std::int64_t bytes,
                                         const std::function<platform::CopyResult()>& copy) {
  const std::optional<std::int64_t> free = files.FreeSpace(folder);
  const auto waiting = needed_.find(name);
  const std::int64_t needed = waiting == needed_.end() ? bytes : std::max(bytes, waiting->second);
  if (free && *free < needed) return {platform::CopyFailure::NoSpace};
  const platform::CopyResult result = copy();
  if (result.Failure == platform::CopyFailure::NoSpace) {
    const std::int64_t found = free.value_or(0);
    needed_.insert_or_assign(name, std::numeric_limits<std::int64_t>::max() - found < bytes
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : found + bytes);
  } else if (waiting != needed_.end()) {
    needed_.erase(waiting);
  }
  return result;
}

void RoomForCopies::Clear() { needed_.clear(); }

}  // namespace kestrow::engine
