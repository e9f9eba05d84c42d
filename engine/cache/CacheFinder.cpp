// The folders each browser keeps its profiles in, on Linux (its own, Flatpak and Snap installs)
// and on Windows, and what a cache folder holds. A folder the environment does not name on this
// system is empty, so each system looks only in its own places.
#include "engine/cache/CacheFinder.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/cache/CacheFiles.h"
#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/ChromiumSqlCache.h"
#include "engine/cache/EntryStores.h"
#include "engine/cache/FirefoxEntry.h"
#include "engine/cache/KnownEntries.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

enum class Base { CacheHome, Home, LocalAppData, AppData };
// Whether the browser's folder holds one folder per profile, or is itself its one profile.
enum class Layout { Profiles, OneProfile };

struct BrowserHome {
  const char* Browser;
  Base From;
  const char* Folder;
  Layout Profiles;
};

constexpr BrowserHome kBrowserHomes[] = {
    {"Firefox", Base::CacheHome, "mozilla/firefox", Layout::Profiles},
    {"Firefox (Flatpak)", Base::Home, ".var/app/org.mozilla.firefox/cache/mozilla/firefox",
     Layout::Profiles},
    {"Firefox (Snap)", Base::Home, "snap/firefox/common/.cache/mozilla/firefox", Layout::Profiles},
    {"Firefox", Base::LocalAppData, "Mozilla/Firefox/Profiles", Layout::Profiles},
    {"Google Chrome", Base::CacheHome, "google-chrome", Layout::Profiles},
    {"Google Chrome Beta", Base::CacheHome, "google-chrome-beta", Layout::Profiles},
    {"Google Chrome (Flatpak)", Base::Home, ".var/app/com.google.Chrome/cache/google-chrome",
     Layout::Profiles},
    {"Google Chrome", Base::LocalAppData, "Google/Chrome/User Data", Layout::Profiles},
    {"Chromium", Base::CacheHome, "chromium", Layout::Profiles},
    {"Chromium (Flatpak)", Base::Home, ".var/app/org.chromium.Chromium/cache/chromium",
     Layout::Profiles},
    {"Chromium (Snap)", Base::Home, "snap/chromium/common/.cache/chromium", Layout::Profiles},
    {"Chromium", Base::LocalAppData, "Chromium/User Data", Layout::Profiles},
    {"Microsoft Edge", Base::CacheHome, "microsoft-edge", Layout::Profiles},
    {"Microsoft Edge (Flatpak)", Base::Home, ".var/app/com.microsoft.Edge/cache/microsoft-edge",
     Layout::Profiles},
    {"Microsoft Edge", Base::LocalAppData, "Microsoft/Edge/User Data", Layout::Profiles},
    {"Brave", Base::CacheHome, "BraveSoftware/Brave-Browser", Layout::Profiles},
    {"Brave (Flatpak)", Base::Home, ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser",
     Layout::Profiles},
    {"Brave (Snap)", Base::Home, "snap/brave/common/.cache/BraveSoftware/Brave-Browser",
     Layout::Profiles},
    {"Brave", Base::LocalAppData, "BraveSoftware/Brave-Browser/User Data", Layout::Profiles},
    {"Vivaldi", Base::CacheHome, "vivaldi", Layout::Profiles},
    {"Vivaldi (Flatpak)", Base::Home, ".var/app/com.vivaldi.Vivaldi/cache/vivaldi",
     Layout::Profiles},
    {"Vivaldi", Base::LocalAppData, "Vivaldi/User Data", Layout::Profiles},
    {"Opera", Base::CacheHome, "opera", Layout::OneProfile},
    {"Opera (Flatpak)", Base::Home, ".var/app/com.opera.Opera/cache/opera", Layout::OneProfile},
    {"Opera (Snap)", Base::Home, "snap/opera/common/.cache/opera", Layout::OneProfile},
    {"Opera", Base::LocalAppData, "Opera Software/Opera Stable", Layout::OneProfile},
    {"Opera", Base::AppData, "Opera Software/Opera Stable", Layout::OneProfile},
};

// The names a browser gives the folder of a profile's cache.
constexpr const char* kCacheFolderNames[] = {"cache2", "Cache"};

const std::string& BaseFolder(const UserFolders& folders, Base base) {
  switch (base) {
    case Base::CacheHome: return folders.CacheHome;
    case Base::Home: return folders.Home;
    case Base::LocalAppData: return folders.LocalAppData;
    case Base::AppData: return folders.AppData;
  }
  return folders.Home;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How many of the listed files count as entries, for the formats that keep one file per entry.
std::int64_t EntryFilesOf(const std::vector<platform::ListedFile>& listing, CacheFormat format) {
  const auto isEntry = format == CacheFormat::FirefoxEntries ? HasFirefoxEntryName
                                                             : HasChromiumEntryName;
  return std::count_if(listing.begin(), listing.end(),
                       [&](const platform::ListedFile& file) { return isEntry(file.Name); });
}

std::optional<CacheFormat> FormatOfListing(const std::string& folder,
                                           const std::vector<platform::ListedFile>& listing) {
  std::vector<std::string> names;
  names.reserve(listing.size());
  for (const platform::ListedFile& file : listing) names.push_back(file.Name);
  if (platform::LastNameOf(folder) == "cache2" ||
      std::any_of(names.begin(), names.end(), HasFirefoxEntryName))
    return CacheFormat::FirefoxEntries;
  if (HoldsChromiumSqlCache(listing)) return CacheFormat::ChromiumSql;
  if (Holds(names, "index") && Holds(names, "data_0")) return CacheFormat::ChromiumBlockFile;
  if (platform::LastNameOf(folder) == "Cache" ||
      std::any_of(names.begin(), names.end(), HasChromiumFileName))
    return CacheFormat::ChromiumSimple;
  return std::nullopt;
}

// What the cache `folder` is and holds; nothing when it is no browser cache.
std::optional<FoundCache> Inspect(const platform::FileSystem& files, const std::string& folder) {
  const std::string entriesFolder = EntriesFolderOf(files, folder);
  const std::vector<platform::ListedFile> listing = files.ListNormalFiles(entriesFolder);
  const std::optional<CacheFormat> format = FormatOfListing(folder, listing);
  if (!format) return std::nullopt;
  FoundCache found;
  found.Format = *format;
  found.Path = folder;
  for (const platform::ListedFile& file : listing) found.Bytes += file.Version.Size;
  if (*format == CacheFormat::FirefoxEntries || *format == CacheFormat::ChromiumSimple) {
    found.Entries = EntryFilesOf(listing, *format);
  } else if (const std::unique_ptr<EntryStore> store = OpenEntryStore(files, entriesFolder, listing)) {
    found.Entries = store->CountEntries().value_or(0);
  }
  return found;
}

// The cache of the profile in `profile`, when it has one as a folder of its own (not a link).
std::optional<FoundCache> CacheOfProfile(const platform::FileSystem& files,
                                         const std::string& profile) {
  const std::vector<std::string> subfolders = files.ListSubfolders(profile);
  for (const char* name : kCacheFolderNames)
    if (Holds(subfolders, name))
      if (auto found = Inspect(files, platform::JoinPath(profile, name))) return found;
  return std::nullopt;
}

std::vector<std::string> SortedSubfolders(const platform::FileSystem& files,
                                          const std::string& folder) {
  std::vector<std::string> names = files.ListSubfolders(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// Each profile of the browser whose folder is `root`, with the profile's name (empty for a browser
// that keeps one profile).
void ForEachProfile(const platform::FileSystem& files, const BrowserHome& home,
                    const std::string& root,
                    const std::function<void(const std::string&, const std::string&)>& visit) {
  if (home.Profiles == Layout::OneProfile) return visit(root, std::string());
  for (const std::string& profile : SortedSubfolders(files, root))
    visit(platform::JoinPath(root, profile), profile);
}

void FindIn(const platform::FileSystem& files, const BrowserHome& home, const std::string& root,
            std::vector<FoundCache>& found) {
  ForEachProfile(files, home, root, [&](const std::string& profile, const std::string& name) {
    if (auto cache = CacheOfProfile(files, profile)) {
      cache->Browser = home.Browser;
      cache->Profile = name;
      found.push_back(std::move(*cache));
    }
  });
}

// The browser's folder below `base`, when every folder on the way there exists: a missing folder is
// looked for in the folder above it only, which a change watch can watch.
std::optional<std::string> ExistingFolderBelow(const platform::FileSystem& files, std::string base,
                                               std::string_view relative) {
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    base = platform::JoinPath(base, std::string(relative.substr(0, slash)));
    if (!files.FolderExists(base)) return std::nullopt;
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return base;
}

// The caches directly in `folder`, under a cache folder's name.
std::vector<std::string> CachesIn(const platform::FileSystem& files, const std::string& folder,
                                  const std::vector<std::string>& subfolders) {
  std::vector<std::string> caches;
  for (const char* name : kCacheFolderNames) {
    if (!Holds(subfolders, name)) continue;
    const std::string path = platform::JoinPath(folder, name);
    if (CacheFormatOf(files, path)) caches.push_back(path);
  }
  return caches;
}

// The caches below `folder`, whose subfolders are `subfolders` (see CachesBelow).
std::vector<std::string> CachesBelowListed(const platform::FileSystem& files,
                                           const std::string& folder,
                                           const std::vector<std::string>& subfolders) {
  std::vector<std::string> caches = CachesIn(files, folder, subfolders);
  // A profile's own cache is one level down; a browser's profiles hold theirs one level further.
  if (caches.empty()) {
    for (const std::string& subfolder : subfolders) {
      const std::string path = platform::JoinPath(folder, subfolder);
      for (std::string& cache : CachesIn(files, path, files.ListSubfolders(path)))
        caches.push_back(std::move(cache));
    }
  }
  return caches;
}

}  // namespace

UserFolders UserFoldersFrom(
    const std::function<std::optional<std::string>(const std::string&)>& environment) {
  UserFolders folders;
  folders.Home = environment("HOME").value_or(std::string());
  const std::optional<std::string> cacheHome = environment("XDG_CACHE_HOME");
  // An XDG folder must be absolute; a relative one is to be ignored.
  if (cacheHome && cacheHome->starts_with('/'))
    folders.CacheHome = *cacheHome;
  else if (!folders.Home.empty())
    folders.CacheHome = platform::JoinPath(folders.Home, ".cache");
  folders.LocalAppData = environment("LOCALAPPDATA").value_or(std::string());
  folders.AppData = environment("APPDATA").value_or(std::string());
  return folders;
}

std::vector<FoundCache> FindBrowserCaches(const platform::FileSystem& files,
                                          const UserFolders& folders) {
  std::vector<FoundCache> found;
  for (const BrowserHome& home : kBrowserHomes) {
    const std::string& base = BaseFolder(folders, home.From);
    if (base.empty()) continue;
    if (const auto root = ExistingFolderBelow(files, base, home.Folder))
      FindIn(files, home, *root, found);
  }
  return found;
}

std::optional<CacheFormat> CacheFormatOf(const platform::FileSystem& files,
                                         const std::string& folder) {
  return FormatOfListing(folder, files.ListNormalFiles(EntriesFolderOf(files, folder)));
}

std::vector<std::string> CachesBelow(const platform::FileSystem& files, const std::string& folder) {
  return CachesBelowListed(files, folder, SortedSubfolders(files, folder));
}

std::vector<std::string> BrowserCachesWithin(const platform::FileSystem& files,
                                             const std::string& folder) {
  const std::vector<std::string> subfolders = SortedSubfolders(files, folder);
  std::vector<std::string> caches;
  for (const BrowserHome& home : kBrowserHomes) {
    // Only the homes of the folders a user may pick as a whole: Flatpak and Snap keep their
    // caches in the home folder, among the user's own files.
    if (home.From == Base::Home) continue;
    const std::string_view relative = home.Folder;
    const std::size_t slash = relative.find('/');
    const std::string first(relative.substr(0, slash));
    if (!Holds(subfolders, first)) continue;
    const auto root = ExistingFolderBelow(
        files, platform::JoinPath(folder, first),
        slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1));
    if (!root) continue;
    ForEachProfile(files, home, *root, [&](const std::string& profile, const std::string&) {
      for (std::string& cache : CachesIn(files, profile, files.ListSubfolders(profile)))
        if (!Holds(caches, cache)) caches.push_back(std::move(cache));
    });
  }
  if (caches.empty()) return CachesBelowListed(files, folder, subfolders);
  return caches;
}

std::optional<CachesTogether> FindCachesTogether(const platform::FileSystem& files,
                                                 const UserFolders& folders,
                                                 const std::vector<FoundCache>& found) {
  CachesTogether together;
  together.Path = folders.LocalAppData.empty() ? folders.CacheHome : folders.LocalAppData;
  if (together.Path.empty()) return std::nullopt;
  const std::vector<std::string> within = BrowserCachesWithin(files, together.Path);
  for (const FoundCache& cache : found) {
    if (!Holds(within, cache.Path)) continue;
    ++together.Caches;
    together.Entries += cache.Entries;
    together.Bytes += cache.Bytes;
  }
  if (together.Caches == 0) return std::nullopt;
  return together;
}

}  // namespace kestrow::engine
