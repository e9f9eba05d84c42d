// The browser-cache fixtures made by the real browsers (tests/fixtures/browser-caches): their
// manifest, and copies of each browser's cache laid into a temporary folder for a test to use.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "platform/FileSystem.h"

namespace kestrow::test {

// One line of the manifest: a sampled file of one browser's cache.
struct FixtureEntry {
  std::string Browser;   // "firefox" or "chromium"
  std::string File;      // its name in the entries folder
  bool Copied = false;   // its body is to come out as a file
  std::string Original;  // for a copied entry, the original under site/; else why it is not
  std::string Url;       // "-" for a file that holds none
};

struct BrowserCache {
  const char* Browser;
  const char* Root;          // the cache root as the browser names it
  const char* EntriesFolder; // inside the root
};

// Firefox's cache2/entries and Chromium's Cache/Cache_Data.
const std::vector<BrowserCache>& BrowserCaches();

std::string BrowserFixturesFolder();
// The entries folder of a browser's sample in the source tree.
std::string FixtureEntriesFolder(const BrowserCache& cache);
// The original file, under site/, that a copied entry's body must equal.
std::string OriginalPath(const FixtureEntry& entry);

// Every line of the manifest, or only those of one browser.
std::vector<FixtureEntry> FixtureManifest();
std::vector<FixtureEntry> FixtureManifest(const std::string& browser);

// The name an entry wanted for the copy named `copyName`: where the copy folder keeps no origins,
// every entry's copy takes its URL's tag ("logo-1f2e3d4c.png" wanted "logo.png"); elsewhere the
// name itself.
std::string WantedNameOf(const std::string& copyName, bool folderKeepsOrigins);

// The files of `copyFolder`, by the names their entries wanted, with their bytes.
std::map<std::string, std::string> CopiesByWantedName(const platform::FileSystem& files,
                                                      const std::string& copyFolder);

// The media fixtures (media/, made by make_media.sh): each browser's cache with the server's log.
std::string MediaFixturesFolder();
// The media files as served (media/EXPECTED), by the last segment of their URL: their sha256.
std::map<std::string, std::string> ServedMediaDigests();
// Settings for a pass from `cacheFolder` into `copyFolder` that leaves no media file out: every
// extension wanted, any size up to 100 MB, files of any age.
engine::CopySettings MediaPassSettings(const std::string& cacheFolder,
                                       const std::string& copyFolder);

// A real Firefox entry (the bytes of its file) with its key's URL replaced by `url`.
std::string FirefoxEntryForUrl(const std::string& entry, const std::string& url);

// A real Chromium simple-cache entry (the bytes of its file) with its key replaced by `key`.
std::string ChromiumEntryForKey(const std::string& entry, const std::string& key);

// Copies a browser's sample (its root, entries folder and all) into `folder`; gives the root's
// path there.
std::string LayBrowserCache(const BrowserCache& cache, const std::string& folder);

}  // namespace kestrow::test
