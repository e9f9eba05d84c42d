// The browser caches found, as the browse list and the command line write them.
#include "shell/core/FoundCacheText.h"

#include "engine/Summaries.h"
#include "shell/core/Texts.inc"

namespace kestrow::shell {

namespace {

// Each of the four cache formats gets its own text. A value outside the named enumerators falls
// out of the switch and is written as the simple Chromium format.
const char* FormatText(engine::CacheFormat format) {
  switch (format) {
    case engine::CacheFormat::FirefoxEntries: return KT_FORMAT_FIREFOX;
    case engine::CacheFormat::ChromiumSimple: return KT_FORMAT_CHROMIUM_SIMPLE;
    case engine::CacheFormat::ChromiumBlockFile: return KT_FORMAT_CHROMIUM_BLOCK_FILE;
    case engine::CacheFormat::ChromiumSql: return KT_FORMAT_CHROMIUM_SQL;
  }
  return KT_FORMAT_CHROMIUM_SIMPLE;
}

}  // namespace

FoundCacheCells FoundCacheCellsOf(const engine::FoundCache& cache,
                                  const platform::NumberSeparators& separators) {
  // The browser cell adds the profile only when there is one: browser "Chromium" with profile
  // "Default" gives "Chromium (Default)", and an empty profile gives "Chromium". The entry count
  // is followed directly by its counter word.
  return {cache.Profile.empty() ? cache.Browser : cache.Browser + " (" + cache.Profile + ")",
          FormatText(cache.Format), std::to_string(cache.Entries) + KT_FOUND_CACHES_ENTRIES,
          engine::SizeText(cache.Bytes, separators), cache.Path};
}

std::string FoundCacheRow(const engine::FoundCache& cache,
                          const platform::NumberSeparators& separators) {
  // The cells are built once, by FoundCacheCellsOf, so the browse row and the tab-separated line
  // cannot word a cache differently.
  const FoundCacheCells cells = FoundCacheCellsOf(cache, separators);
  return cells.Browser + "  " + cells.Format + "  " + cells.Entries + "(" + cells.Size + ")  " +
         cells.Path;
}

std::string CachesTogetherRow(const engine::CachesTogether& together,
                              const platform::NumberSeparators& separators) {
  // The combined row starts with the "all" text and the cache count with its counter word in
  // brackets. The entries and the bracketed size follow as in a single row, and the folder comes
  // last.
  return std::string(KT_FOUND_CACHES_ALL) + " (" + std::to_string(together.Caches) +
         KT_FOUND_CACHES_COUNT + ")  " + std::to_string(together.Entries) +
         KT_FOUND_CACHES_ENTRIES + "(" + engine::SizeText(together.Bytes, separators) + ")  " +
         together.Path;
}

std::string FoundCacheLine(const engine::FoundCache& cache,
                           const platform::NumberSeparators& separators) {
  const FoundCacheCells cells = FoundCacheCellsOf(cache, separators);
  // Unlike the browse row, the size here has no brackets and every cell, the entry count included,
  // has a tab of its own.
  return cells.Browser + '\t' + cells.Format + '\t' + cells.Entries + '\t' + cells.Size + '\t' +
         cells.Path;
}

}  // namespace kestrow::shell
