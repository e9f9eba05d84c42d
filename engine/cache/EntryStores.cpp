// The stores of many entries a cache folder may be.
#include "engine/cache/EntryStores.h"

namespace kestrow::engine {

std::unique_ptr<EntryStore> OpenEntryStore(const platform::FileSystem&, const std::string&) {
  return nullptr;
}

}  // namespace kestrow::engine
