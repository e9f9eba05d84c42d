// Where the browsers installed for a user keep their caches: found by looking only in the folders
// each browser uses, so that a new user can pick one without knowing where browsers hide them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace kestrow::engine {

// The folders a user's browsers keep their data under, as the environment names them; a folder
// the environment does not name is empty and looked in by no browser.
struct UserFolders {
  std::string Home;          // HOME
  std::string CacheHome;     // XDG_CACHE_HOME, else HOME/.cache
  std::string LocalAppData;  // LOCALAPPDATA (Windows)
  std::string AppData;       // APPDATA (Windows)
};

// The user's folders from an environment lookup (nothing for a variable that is not set).
UserFolders UserFoldersFrom(
    const std::function<std::optional<std::string>(const std::string&)>& environment);

enum class CacheFormat { FirefoxEntries, ChromiumSimple, ChromiumBlockFile, ChromiumSql };

struct FoundCache {
  std::string Browser;  // the browser's own name, such as "Google Chrome"
  std::string Profile;  // the profile's folder; empty for a browser that keeps one profile
  CacheFormat Format = CacheFormat::ChromiumSimple;
  std::string Path;          // the folder the cache folder setting takes
  std::int64_t Entries = 0;  // the entries the cache holds now
  std::int64_t Bytes = 0;    // the size of the files that hold them
};

// Every cache of every browser the user has, browser by browser, profiles in the order their
// folders give them. Looks only where browsers keep caches and follows no link out of them.
std::vector<FoundCache> FindBrowserCaches(const platform::FileSystem& files,
                                          const UserFolders& folders);

// The format of the cache `folder` (a "cache2" or "Cache" folder, or the folder its entries are
// listed from); nothing when it is no browser cache.
std::optional<CacheFormat> CacheFormatOf(const platform::FileSystem& files,
                                         const std::string& folder);

// The caches below `folder` (a profile folder, or a browser's folder of profiles): those one level
// down, or when there are none, those two levels down.
std::vector<std::string> CachesBelow(const platform::FileSystem& files, const std::string& folder);

// The caches a cache folder of no cache of its own stands for: read as the user's cache home or
// %LOCALAPPDATA%, every cache of every profile where each browser keeps them there (nothing else
// below it); where no browser keeps one there, the caches below it (CachesBelow).
std::vector<std::string> BrowserCachesWithin(const platform::FileSystem& files,
                                             const std::string& folder);

// The found caches a user may take all together, as one cache folder.
struct CachesTogether {
  std::string Path;  // the folder that holds them: the cache home, or %LOCALAPPDATA% on Windows
  std::size_t Caches = 0;
  std::int64_t Entries = 0;
  std::int64_t Bytes = 0;
};

// Those of `found` that the user's cache home (on Windows, %LOCALAPPDATA%) holds, as the pass
// reads that folder; nothing when it holds none, or the environment names neither. Flatpak and
// Snap caches lie outside it.
std::optional<CachesTogether> FindCachesTogether(const platform::FileSystem& files,
                                                 const UserFolders& folders,
                                                 const std::vector<FoundCache>& found);

}  // namespace kestrow::engine
