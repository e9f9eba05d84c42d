// The search for a user's browser caches, on a home folder laid out as the browsers lay theirs
// out, with the caches the real browsers wrote; and the one cache below a folder picked by hand.
#include "engine/cache/CacheFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

// Returns the first sampled cache of `browser`; an unknown name throws, which fails the test that
// asked.
const test::BrowserCache& Sample(const std::string& browser) {
  for (const test::BrowserCache& cache : test::BrowserCaches())
    if (browser == cache.Browser) return cache;
  throw std::runtime_error("no sample of " + browser);
}

// Lays the browser's sample cache into the profile folder `profile`; gives the cache's path.
std::string LayCache(const std::string& browser, const std::string& profile) {
  // The profile folder is made first, so laying the cache has somewhere to go even for a profile
  // with no other files.
  std::filesystem::create_directories(profile);
  return test::LayBrowserCache(Sample(browser), profile);
}

// Turns a format into the short name used in Described lines; a value outside the four cases gives
// "unknown".
std::string FormatName(CacheFormat format) {
  switch (format) {
    case CacheFormat::FirefoxEntries: return "firefox";
    case CacheFormat::ChromiumSimple: return "chromium-simple";
    case CacheFormat::ChromiumBlockFile: return "chromium-blockfile";
    case CacheFormat::ChromiumSql: return "chromium-sql";
  }
  return "unknown";
}

// "browser|profile|format|path below the home folder" for each cache found.
std::vector<std::string> Described(const std::vector<FoundCache>& found, const std::string& home) {
  std::vector<std::string> lines;
  for (const FoundCache& cache : found)
    lines.push_back(cache.Browser + "|" + cache.Profile + "|" + FormatName(cache.Format) + "|" +
                    test::Slashed(cache.Path.substr(home.size())));
  return lines;
}

// A folder, and the caches it stands for.
struct FolderCase {
  std::string folder;
  std::vector<std::string> caches;
};

// Normalises separators so expected and found lists compare the same on every platform.
std::vector<std::string> Slashed(std::vector<std::string> paths) {
  for (std::string& path : paths) path = test::Slashed(path);
  return paths;
}

class CacheFinderTest : public ::testing::Test {
 protected:
  // Each test gets the real file system and its own empty temporary home folder.
  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  test::TempDir home;
};

TEST_F(CacheFinderTest, FindsEachBrowsersCachesWhereItKeepsThemAndNothingElse) {
  LayCache("firefox", home / ".cache/mozilla/firefox/abcd1234.default-esr");
  LayCache("firefox", home / ".var/app/org.mozilla.firefox/cache/mozilla/firefox/x.default");
  LayCache("chromium", home / ".cache/chromium/Default");
  LayCache("chromium", home / ".cache/chromium/Profile 1");
  LayCache("chromium", home / ".cache/opera");
  // These folders lie where browsers keep things yet hold no cache: the GPU folder of a system
  // profile and an empty Firefox profile must not be listed.
  std::filesystem::create_directories(home / ".cache/chromium/System Profile/GPUCache");
  std::filesystem::create_directories(home / ".cache/mozilla/firefox/empty.profile");
  LayCache("chromium", home / "Downloads/Default");  // no browser keeps a cache there
  const std::string local = home / "AppData/Local";
  LayCache("chromium", local + "/Google/Chrome/User Data/Default");

  UserFolders folders;
  folders.Home = home.Path();
  folders.CacheHome = home / ".cache";
  folders.LocalAppData = local;

  // The order is part of the expectation: Firefox, then its Flatpak, then Chrome under
  // LocalAppData, then Chromium's profiles and Opera. Opera's profile is empty because its cache
  // lies directly in its folder.
  EXPECT_EQ(Described(FindBrowserCaches(*files, folders), home.Path()),
            (std::vector<std::string>{
                "Firefox|abcd1234.default-esr|firefox|/.cache/mozilla/firefox/abcd1234.default-esr/cache2",
                "Firefox (Flatpak)|x.default|firefox|/.var/app/org.mozilla.firefox/cache/mozilla/firefox/x.default/cache2",
                "Google Chrome|Default|chromium-simple|/AppData/Local/Google/Chrome/User Data/Default/Cache",
                "Chromium|Default|chromium-simple|/.cache/chromium/Default/Cache",
                "Chromium|Profile 1|chromium-simple|/.cache/chromium/Profile 1/Cache",
                "Opera||chromium-simple|/.cache/opera/Cache",
            }));
}

TEST_F(CacheFinderTest, CountsTheEntriesAndTheSizeOfTheFilesThatHoldThem) {
  const std::string data = home / ".cache/chromium/Default/Cache/Cache_Data";
  std::filesystem::create_directories(data);
  // Two files end in _0, so Entries is 2. Bytes adds every file's size, 100 + 200 + 30 + 24 = 354,
  // and the index-dir folder adds nothing.
  test::WriteFile(data + "/0123456789abcdef_0", std::string(100, 'a'));
  test::WriteFile(data + "/fedcba9876543210_0", std::string(200, 'b'));
  test::WriteFile(data + "/fedcba9876543210_1", std::string(30, 'c'));
  test::WriteFile(data + "/index", std::string(24, 'i'));
  std::filesystem::create_directories(home / ".cache/chromium/Default/Cache/Cache_Data/index-dir");
  UserFolders folders;
  folders.CacheHome = home / ".cache";

  const std::vector<FoundCache> found = FindBrowserCaches(*files, folders);

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Entries, 2);
  EXPECT_EQ(found[0].Bytes, 354);
}

TEST_F(CacheFinderTest, CountsAStoresEntriesFromItsBookkeepingWithoutListingThem) {
  // The block-file index counts seven entries, the SQL databases hold six rows: each more than the
  // four answers worth a file that a pass lists.
  const std::pair<const char*, std::int64_t> stores[] = {{"chromium-blockfile", 7},
                                                         {"chromium-sql", 6}};
  for (const auto& [store, entries] : stores) {
    SCOPED_TRACE(store);
    // Each store is laid at chromium/Default/Cache below a cache home that is the temporary home
    // itself.
    std::filesystem::create_directories(home / "chromium/Default/Cache");
    std::filesystem::copy(test::BrowserFixturesFolder() + "/" + store + "/Cache_Data",
                          home / "chromium/Default/Cache/Cache_Data",
                          std::filesystem::copy_options::recursive);
    UserFolders folders;
    folders.CacheHome = home.Path();

    const std::vector<FoundCache> found = FindBrowserCaches(*files, folders);

    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Entries, entries);
    // Removing the copy lets the next store be laid in the same place without the files of the one
    // before.
    std::filesystem::remove_all(home / "chromium");
  }
}

TEST_F(CacheFinderTest, TellsTheFormatsOfChromiumsStoresFromTheirFiles) {
  struct Case {
    std::vector<std::string> files;
    CacheFormat format;
  };
  // Each format is told from file names alone: block files by data_ and f_ files, SQL by sqldb
  // files, and simple by an entry name beside the index. Every file holds one byte.
  const Case cases[] = {
      {{"index", "data_0", "data_1", "f_000001"}, CacheFormat::ChromiumBlockFile},
      {{"index", "sqldb0", "sqldb1"}, CacheFormat::ChromiumSql},
      {{"index", "0123456789abcdef_0"}, CacheFormat::ChromiumSimple},
  };
  for (const Case& c : cases) {
    test::TempDir profile;
    const std::string data = profile / "Cache/Cache_Data";
    std::filesystem::create_directories(data);
    for (const std::string& name : c.files) test::WriteFile(data + "/" + name, "x");
    // A failure names the case by its second file name.
    EXPECT_EQ(CacheFormatOf(*files, profile / "Cache"), c.format) << c.files[1];
  }
  // A folder without any of these files has no format.
  EXPECT_EQ(CacheFormatOf(*files, home.Path()), std::nullopt) << "an empty folder";
}

#ifndef _WIN32
TEST_F(CacheFinderTest, FollowsNoLinkOutOfTheFoldersItLooksIn) {
  test::TempDir elsewhere;
  LayCache("chromium", elsewhere / "Default");
  std::filesystem::create_directories(home / ".cache/chromium/Profile 2");
  // One link replaces a whole profile, the other only a profile's cache folder. The finder must
  // list neither, though a real cache lies behind both.
  std::filesystem::create_directory_symlink(elsewhere / "Default", home / ".cache/chromium/Default");
  std::filesystem::create_directory_symlink(elsewhere / "Default/Cache",
                                            home / ".cache/chromium/Profile 2/Cache");
  UserFolders folders;
  folders.CacheHome = home / ".cache";

  EXPECT_TRUE(FindBrowserCaches(*files, folders).empty());
}
#endif

TEST(UserFoldersTest, TakesTheFoldersTheEnvironmentNames) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string cacheHome;
  };
  const Case cases[] = {
      {"XDG_CACHE_HOME", {{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}}, "/c"},
      {"a relative XDG_CACHE_HOME is ignored", {{"HOME", "/h"}, {"XDG_CACHE_HOME", "c"}}, "/h/.cache"},
      {"HOME alone", {{"HOME", "/h"}}, "/h/.cache"},
      {"nothing", {}, ""},
  };
  // An absolute XDG_CACHE_HOME is taken as it is. A relative one falls back to HOME plus .cache,
  // and with neither the cache home stays empty.
  for (const Case& c : cases) {
    // The environment is given as a lookup function, so each case is a map and no real variable is
    // read.
    const UserFolders folders = UserFoldersFrom([&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(test::Slashed(folders.CacheHome), c.cacheHome) << c.what;
  }
  const UserFolders windows = UserFoldersFrom([](const std::string& name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return "C:/Users/u/AppData/Local";
    if (name == "APPDATA") return "C:/Users/u/AppData/Roaming";
    return std::nullopt;
  });
  // With only the Windows variables set, both AppData folders are taken as given and no cache home
  // is made up.
  EXPECT_EQ(windows.LocalAppData, "C:/Users/u/AppData/Local");
  EXPECT_EQ(windows.AppData, "C:/Users/u/AppData/Roaming");
  EXPECT_EQ(windows.CacheHome, "");
}

TEST_F(CacheFinderTest, FindsTheCachesBelowAProfileOrABrowsersFolder) {
  const std::string firefoxProfile = home / "firefox/a.default";
  const std::string firefoxCache = LayCache("firefox", firefoxProfile);
  const std::string chromiumCache = LayCache("chromium", home / "chromium/Default");
  const std::string secondCaches[] = {LayCache("chromium", home / "two/Default"),
                                      LayCache("chromium", home / "two/Profile 1")};
  std::filesystem::create_directories(home / "plain/pictures");
  test::WriteFile(home / "plain/a.jpg", "jpeg");

  // The cases cover a profile, the browser folder above it, a folder of two profiles and folders
  // with no cache. Two profiles come back in the order Default then Profile 1, and a missing
  // folder gives none.
  const FolderCase cases[] = {
      {firefoxProfile, {firefoxCache}},
      {home / "firefox", {firefoxCache}},
      {home / "chromium", {chromiumCache}},
      {home / "chromium/Default", {chromiumCache}},
      {home / "two", {secondCaches[0], secondCaches[1]}},
      {home / "plain", {}},
      {home / "missing", {}},
  };
  for (const FolderCase& c : cases)
    EXPECT_EQ(Slashed(CachesBelow(*files, c.folder)), Slashed(c.caches)) << c.folder;
}

// A folder where several browsers keep their caches stands for those caches alone; a folder where
// none keeps one, for the caches below it as before.
TEST_F(CacheFinderTest, FindsEveryBrowsersCachesWithinACacheHomeOrLocalAppDataAndNothingElse) {
  const std::string cacheHome = home / ".cache";
  const std::string firefox = LayCache("firefox", cacheHome + "/mozilla/firefox/a.default");
  const std::string chromium[] = {LayCache("chromium", cacheHome + "/chromium/Default"),
                                  LayCache("chromium", cacheHome + "/chromium/Profile 1")};
  const std::string opera = LayCache("chromium", cacheHome + "/opera");
  LayCache("chromium", cacheHome + "/some-editor");  // no browser keeps a cache there
  const std::string local = home / "AppData/Local";
  const std::string chrome = LayCache("chromium", local + "/Google/Chrome/User Data/Default");
  LayCache("chromium", local + "/Temp/Default");
  const std::string lone = LayCache("chromium", home / "lone/Default");

  // In the cache home only the folders browsers use are taken, so some-editor is left out; in
  // LocalAppData, Temp is left out. A folder no browser uses, like lone, is searched below as
  // before.
  const FolderCase cases[] = {
      {cacheHome, {firefox, chromium[0], chromium[1], opera}},
      {local, {chrome}},
      {cacheHome + "/chromium", {chromium[0], chromium[1]}},
      {home / "lone", {lone}},
      {home / "missing", {}},
  };
  for (const FolderCase& c : cases)
    EXPECT_EQ(Slashed(BrowserCachesWithin(*files, c.folder)), Slashed(c.caches)) << c.folder;
}

TEST_F(CacheFinderTest, TakesTheCachesOfTheCacheHomeTogetherAndNoneOutsideIt) {
  LayCache("chromium", home / ".cache/chromium/Default");
  LayCache("chromium", home / ".cache/chromium/Profile 1");
  LayCache("firefox", home / ".var/app/org.mozilla.firefox/cache/mozilla/firefox/x.default");
  UserFolders folders;
  folders.Home = home.Path();
  folders.CacheHome = home / ".cache";
  const std::vector<FoundCache> found = FindBrowserCaches(*files, folders);
  // Going by the order the first test expects, found holds the Flatpak cache first and the two
  // Chromium caches after it.
  ASSERT_EQ(found.size(), 3u);

  const std::optional<CachesTogether> together = FindCachesTogether(*files, folders, found);

  ASSERT_TRUE(together.has_value());
  EXPECT_EQ(together->Path, folders.CacheHome);
  EXPECT_EQ(together->Caches, 2u) << "the Flatpak cache lies outside the cache home";
  // The sums run over found[1] and found[2], the two caches that lie within the cache home.
  EXPECT_EQ(together->Entries, found[1].Entries + found[2].Entries);
  EXPECT_EQ(together->Bytes, found[1].Bytes + found[2].Bytes);

  // Once LocalAppData is set, it is the folder checked, and since none of the found caches lies
  // there, no folder is given.
  folders.LocalAppData = home / "AppData/Local";
  EXPECT_FALSE(FindCachesTogether(*files, folders, found).has_value())
      << "on Windows, the folder is %LOCALAPPDATA%, which holds none of them";
}

}  // namespace
}  // namespace kestrow::engine
