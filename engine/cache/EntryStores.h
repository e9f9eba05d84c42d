// The stores of many entries a cache folder may be: each format's reader asked in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/cache/EntryStore.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// The store `folder` holds (Chromium's block-file or SQL cache), or nothing when it holds none.
// `listing` is the folder's listing: a store's files are looked into only when it names them.
std::unique_ptr<EntryStore> OpenEntryStore(const platform::FileSystem& files,
                                           const std::string& folder,
                                           const std::vector<platform::ListedFile>& listing);

}  // namespace kestrow::engine
