// Copies that wait for room on the copy folder's disk.
#include "engine/RoomForCopies.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace kestrow::engine {

void RoomForCopies::Copy(const platform::FileSystem& files, const std::string& folder,
                         const std::string& name, std::int64_t bytes,
                         const std::function<void(platform::CopyBatch::Done)>& copy,
                         platform::CopyBatch::Done done) {
  const std::optional<std::int64_t> free = files.FreeSpace(folder);
  const auto waiting = needed_.find(name);
  // If a 300-byte copy failed with 500 bytes free, it waits for 800: with 700 free it is refused
  // here, and with 900 it is tried.
  const std::int64_t needed = waiting == needed_.end() ? bytes : std::max(bytes, waiting->second);
  if (free && *free < needed) return done({platform::CopyFailure::NoSpace});
  copy([this, name, bytes, found = free.value_or(0), done = std::move(done)](
           platform::CopyResult result) {
    if (result.Failure == platform::CopyFailure::NoSpace)
      needed_.insert_or_assign(name, std::numeric_limits<std::int64_t>::max() - found < bytes
                                         ? std::numeric_limits<std::int64_t>::max()
                                         : found + bytes);
    else
      needed_.erase(name);
    done(result);
  });
}

void RoomForCopies::Clear() { needed_.clear(); }

}  // namespace kestrow::engine
