// How a browser cache found is written out: the cells of a row of the cache folder's browse list,
// shared by that list and by kestrow-pass's list of caches, so that both say the same.
#pragma once

#include <string>

#include "engine/cache/CacheFinder.h"
#include "platform/Locale.h"

namespace kestrow::shell {

struct FoundCacheCells {
  std::string Browser;  // the browser, with its profile in brackets when it names one
  std::string Format;   // the cache's format in the windows' words
  std::string Entries;  // the entries with their counter word, such as "2件"
  std::string Size;     // the size of the files that hold them, as the status line gives sizes
  std::string Path;     // the folder the cache folder setting takes
};

FoundCacheCells FoundCacheCellsOf(const engine::FoundCache& cache,
                                  const platform::NumberSeparators& separators);

// The browse list's row: "Chromium (Default)  Chromium形式  2件(354Bytes)  <folder>".
std::string FoundCacheRow(const engine::FoundCache& cache,
                          const platform::NumberSeparators& separators);

// How the caches the cache home holds are offered together, before them: how many, their entries
// and size, and the folder.
std::string CachesTogetherRow(const engine::CachesTogether& together,
                              const platform::NumberSeparators& separators);

// The same cells for scripts, apart by tabs, the folder last.
std::string FoundCacheLine(const engine::FoundCache& cache,
                           const platform::NumberSeparators& separators);

}  // namespace kestrow::shell
