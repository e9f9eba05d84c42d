// Room on the copy folder's disk: no copy starts without room for it, and one that failed for want
// of room waits until there is more, so that a file too big for what is left does not fill the
// disk, for every other program on it, on every pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/FileSystem.h"

namespace kestrow::engine {

class RoomForCopies {
 public:
  // Hands the copy named `name`, `bytes` long, into `folder` to `copy`, unless the disk of
  // `folder` lacks room for it: then the copy is not started and `done` is told NoSpace at once.
  // Room is the copy's length, or, for a copy that failed for want of room before, the free space
  // it found then and its length on top, since that much proved too little. Where the free space
  // cannot be learned, every copy is made. `done` is told the copy's result when `copy` tells it.
  void Copy(const platform::FileSystem& files, const std::string& folder, const std::string& name,
            std::int64_t bytes, const std::function<void(platform::CopyBatch::Done)>& copy,
            platform::CopyBatch::Done done);

  // Forgets every copy that waits.
  void Clear();

 private:
  std::unordered_map<std::string, std::int64_t> needed_;  // free bytes each waiting copy needs
};

}  // namespace kestrow::engine
