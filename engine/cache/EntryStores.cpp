// The stores of many entries a cache folder may be, each told by its own files.
#include "engine/cache/EntryStores.h"

#include <algorithm>

#include "engine/cache/ChromiumBlockFileCache.h"
#include "engine/cache/ChromiumSqlCache.h"

namespace kestrow::engine {
namespace {

bool Lists(const std::vector<platform::ListedFile>& listing, const std::string& name) {
  return std::any_of(listing.begin(), listing.end(),
                     [&](const platform::ListedFile& file) { return file.Name == name; });
}

}  // namespace

std::unique_ptr<EntryStore> OpenEntryStore(const platform::FileSystem& files,
                                           const std::string& folder,
                                           const std::vector<platform::ListedFile>& listing) {
  if (Lists(listing, "data_0") && IsChromiumBlockFileCache(files, folder))
    return std::make_unique<ChromiumBlockFileCache>(files, folder);
  if (HoldsChromiumSqlCache(listing))
    return std::make_unique<ChromiumSqlCache>(files, folder);
  return nullptr;
}

}  // namespace kestrow::engine
