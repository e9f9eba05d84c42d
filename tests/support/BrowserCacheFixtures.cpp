// The browser-cache fixtures: the manifest read line by line, and samples copied with their times.
#include "tests/support/BrowserCacheFixtures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/cache/EntryBytes.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"

namespace kestrow::test {

// A function-local static, built once on the first call, so the returned reference stays valid for
// the whole run.
const std::vector<BrowserCache>& BrowserCaches() {
  static const std::vector<BrowserCache> caches = {{"firefox", "cache2", "entries"},
                                                   {"chromium", "Cache", "Cache_Data"}};
  return caches;
}

// Rooted at the source directory the build passes in KESTROW_SOURCE_DIR, so fixtures are read in
// place in the source tree.
std::string BrowserFixturesFolder() {
  return std::string(KESTROW_SOURCE_DIR) + "/tests/fixtures/browser-caches";
}

std::string FixtureEntriesFolder(const BrowserCache& cache) {
  return BrowserFixturesFolder() + "/" + cache.Browser + "/" + cache.Root + "/" +
         cache.EntriesFolder;
}

std::string OriginalPath(const FixtureEntry& entry) {
  return BrowserFixturesFolder() + "/site/" + entry.Original;
}

// Fields are tab-separated in the order Browser, File, expect, Original, Url. Missing fields stay
// empty, and Copied is true only when the third field is exactly "copy".
std::vector<FixtureEntry> FixtureManifest() {
  std::ifstream manifest(BrowserFixturesFolder() + "/MANIFEST");
  if (!manifest) throw std::runtime_error("no MANIFEST among the browser-cache fixtures");
  std::vector<FixtureEntry> entries;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FixtureEntry entry;
    std::string expect;
    std::getline(fields, entry.Browser, '\t');
    std::getline(fields, entry.File, '\t');
    std::getline(fields, expect, '\t');
    std::getline(fields, entry.Original, '\t');
    std::getline(fields, entry.Url, '\t');
    entry.Copied = expect == "copy";
    entries.push_back(entry);
  }
  return entries;
}

// Rereads the whole manifest on each call and keeps only the lines whose browser matches exactly.
std::vector<FixtureEntry> FixtureManifest(const std::string& browser) {
  std::vector<FixtureEntry> entries;
  for (const FixtureEntry& entry : FixtureManifest())
    if (entry.Browser == browser) entries.push_back(entry);
  return entries;
}

std::string MediaFixturesFolder() { return BrowserFixturesFolder() + "/media"; }

std::map<std::string, std::string> ServedMediaDigests() {
  std::ifstream expected(MediaFixturesFolder() + "/EXPECTED");
  std::map<std::string, std::string> digests;
  std::string url, length, digest;
  while (expected >> url >> length >> digest) digests[url.substr(url.rfind('/') + 1)] = digest;
  return digests;
}

engine::CopySettings MediaPassSettings(const std::string& cacheFolder,
                                       const std::string& copyFolder) {
  engine::CopySettings settings;
  settings.CacheFolder = cacheFolder;
  settings.CopyFolder = copyFolder;
  settings.ExtendAll = true;
  settings.MaxSize = 100000;
  settings.OldCacheCopy = true;
  return settings;
}

std::string LayBrowserCache(const BrowserCache& cache, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path from = fs::path(BrowserFixturesFolder()) / cache.Browser / cache.Root;
  const fs::path to = fs::path(folder) / cache.Root;
  // Copies the root itself, so `to` ends in its name. With no overwrite option, a file already at
  // the destination makes fs::copy throw.
  fs::copy(from, to, fs::copy_options::recursive);
  return to.string();
}

std::string FirefoxEntryForUrl(const std::string& entry, const std::string& url) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.data());
  const std::uint32_t bodyLength = engine::BigEndian32(bytes + entry.size() - 4);
  // For a 300000-byte body, (300000 + 262143) / 262144 is 2, so header = 300000 + 4 + 4 = 300008.
  // The key length then sits at 300032 and the key starts at 300040.
  const std::size_t header = bodyLength + 4 + 2 * ((bodyLength + 262143) / 262144);
  const std::uint32_t keyLength = engine::BigEndian32(bytes + header + 24);
  const std::string key = ":" + url;
  // Swaps the old key's keyLength bytes for ":" plus the URL, so the entry grows or shrinks by the
  // difference.
  std::string made = entry.substr(0, header + 32) + key + entry.substr(header + 32 + keyLength);
  for (int i = 0; i < 4; ++i)
    made[header + 24 + i] = static_cast<char>(key.size() >> (8 * (3 - i)));
  return made;
}

std::string ChromiumEntryForKey(const std::string& entry, const std::string& key) {
  constexpr std::size_t kKeyAt = 24;  // after the header record, whose fourth field is the key's length
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.data());
  const std::uint32_t keyLength = engine::LittleEndian32(bytes + 12);
  std::string made = entry.substr(0, kKeyAt) + key + entry.substr(kKeyAt + keyLength);
  // Little-endian here, lowest byte first: an 11-byte key stores 11, 0, 0, 0.
  for (int i = 0; i < 4; ++i) made[12 + i] = static_cast<char>(key.size() >> (8 * i));
  return made;
}

std::string WantedNameOf(const std::string& copyName, bool folderKeepsOrigins) {
  constexpr std::size_t kTagBytes = 9;  // "-" and 8 hex digits
  const std::string extension = platform::ExtensionOf(copyName);
  const std::string stem = copyName.substr(0, copyName.size() - extension.size());
  // The tag is dropped only when the stem ends in '-' and eight lowercase hex digits. Stem
  // "chart-0a1b2c3d" with extension ".svg" gives "chart.svg", but uppercase digits or a stem under
  // 9 characters keep the name as given.
  if (folderKeepsOrigins || stem.size() < kTagBytes || stem[stem.size() - kTagBytes] != '-' ||
      stem.find_first_not_of("0123456789abcdef", stem.size() - kTagBytes + 1) != std::string::npos)
    return copyName;
  return stem.substr(0, stem.size() - kTagBytes) + extension;
}

std::map<std::string, std::string> CopiesByWantedName(const platform::FileSystem& files,
                                                      const std::string& copyFolder) {
  std::map<std::string, std::string> copies;
  const bool keepsOrigins = files.KeepsOrigins(copyFolder);
  // Two files that strip to the same wanted name leave only one of them in the map.
  for (const std::string& name : FolderEntries(copyFolder))
    copies[WantedNameOf(name, keepsOrigins)] = ReadFile(platform::JoinPath(copyFolder, name));
  return copies;
}

}  // namespace kestrow::test
