// The stores of many entries a cache folder may be: each format's reader asked in turn.
#pragma once

#include <memory>
#include <string>

#include "engine/cache/EntryStore.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// The store `folder` holds (Chromium's block-file or SQL cache), or nothing when it holds none.
std::unique_ptr<EntryStore> OpenEntryStore(const platform::FileSystem& files,
                                           const std::string& folder);

}  // namespace kestrow::engine
