// The registry the program keeps its settings in for the user who runs it: on Windows the real
// registry under HKEY_CURRENT_USER, elsewhere the per-user hive file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace kestrow::platform {

struct UserRegistry {
  std::unique_ptr<Registry> Store;
  // What opening it found that the user should hear of (UTF-8), such as a damaged hive file moved
  // aside; nothing when all was well.
  std::optional<std::string> Notice;
};

// Opens the user's registry. Never fails: a registry that cannot be reached gives a store whose
// program key can be neither opened nor created.
UserRegistry OpenUserRegistry();

}  // namespace kestrow::platform
