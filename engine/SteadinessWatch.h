// Files that no lease vouches for: such a file is taken as free only once it has held still from
// one pass to the next. The watch remembers the versions of the previous pass and of this one, so
// its size follows one listing of the cache folder.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/FileSystem.h"

namespace kestrow::engine {

class SteadinessWatch {
 public:
  // Notes `version` as this pass's sighting of `name`; true when the previous pass saw `name` at
  // that same version.
  bool HeldStill(const std::string& name, const platform::FileVersion& version);

  // This pass's sightings become the previous pass's.
  void EndPass();

  // Some sighting of the pass that ended last did not hold still: the next pass, with nothing
  // else changed, may judge that file otherwise.
  bool Unsettled() const { return previousUnsettled_; }

  // Forgets every sighting.
  void Clear();

 private:
  std::unordered_map<std::string, platform::FileVersion> previous_;
  std::unordered_map<std::string, platform::FileVersion> current_;
  bool currentUnsettled_ = false;
  bool previousUnsettled_ = false;
};

}  // namespace kestrow::engine
