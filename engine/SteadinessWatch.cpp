// Sightings of files no lease vouches for, kept for two passes.
#include "engine/SteadinessWatch.h"

#include <utility>

namespace kestrow::engine {

// A name first seen in this pass never holds still, and it marks the pass unsettled.
bool SteadinessWatch::HeldStill(const std::string& name, const platform::FileVersion& version) {
  current_.insert_or_assign(name, version);
  const auto seen = previous_.find(name);
  const bool heldStill = seen != previous_.end() && seen->second == version;
  if (!heldStill) currentUnsettled_ = true;
  return heldStill;
}

void SteadinessWatch::EndPass() {
  previous_ = std::move(current_);
  // A moved-from map's contents are unspecified, so it is emptied before the next pass fills it.
  current_.clear();
  previousUnsettled_ = std::exchange(currentUnsettled_, false);
}

void SteadinessWatch::Clear() {
  previous_.clear();
  current_.clear();
  currentUnsettled_ = false;
  previousUnsettled_ = false;
}

}  // namespace kestrow::engine
