// A cache folder where several browsers keep their caches (the user's cache home, a browser's
// folder of profiles) read as all of them together, on a home laid out as the browsers lay theirs
// out with the caches the real browsers wrote: every body of every cache arrives once, nothing
// else below the folder arrives, the status line counts every cache's entries, and a browser or a
// profile that appears later is read from the next tick on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/RunController.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "platform/ChangeWatch.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

using test::TempDir;

const test::BrowserCache& Sample(const std::string& browser) {
  for (const test::BrowserCache& cache : test::BrowserCaches())
    if (browser == cache.Browser) return cache;
  throw std::runtime_error("no sample of " + browser);
}

// The caches the real browsers wrote, each laid into a profile folder as its browser lays it.
enum class Written { Firefox, ChromiumSimple, ChromiumBlockFile, ChromiumSql };

void LayCache(Written written, const std::string& profile) {
  std::filesystem::create_directories(profile);
  switch (written) {
    case Written::Firefox: test::LayBrowserCache(Sample("firefox"), profile); return;
    case Written::ChromiumSimple: test::LayBrowserCache(Sample("chromium"), profile); return;
    case Written::ChromiumBlockFile:
    case Written::ChromiumSql: {
      const std::string fixture =
          written == Written::ChromiumSql ? "chromium-sql" : "chromium-blockfile";
      std::filesystem::create_directories(profile + "/Cache");
      std::filesystem::copy(test::BrowserFixturesFolder() + "/" + fixture + "/Cache_Data",
                            profile + "/Cache/Cache_Data",
                            std::filesystem::copy_options::recursive);
      return;
    }
  }
}

// The URLs whose bodies a cache the browser wrote holds, as its fixture lists them.
std::set<std::string> UrlsOf(Written written) {
  std::set<std::string> urls;
  if (written == Written::Firefox || written == Written::ChromiumSimple) {
    for (const test::FixtureEntry& entry :
         test::FixtureManifest(written == Written::Firefox ? "firefox" : "chromium"))
      if (entry.Copied) urls.insert(entry.Url);
    return urls;
  }
  const std::string fixture =
      written == Written::ChromiumSql ? "chromium-sql" : "chromium-blockfile";
  std::istringstream expected(test::ReadFile(test::BrowserFixturesFolder() + "/" + fixture +
                                             "/EXPECTED"));
  for (std::string line; std::getline(expected, line);)
    if (!line.empty() && line[0] != '#') urls.insert(line.substr(0, line.find('\t')));
  return urls;
}

std::vector<Written> StoresThisBuildReads() {
  std::vector<Written> stores = {Written::ChromiumBlockFile};
#if KESTROW_HAVE_SQLITE
  stores.push_back(Written::ChromiumSql);
#endif
  return stores;
}

// The entries count the status line gives the cache folder.
std::int64_t ListedOnStatusLine(const std::string& statusLine) {
  const std::string label = "ｷｬｯｼｭﾌｫﾙﾀﾞ:";
  const std::size_t at = statusLine.find(label);
  EXPECT_NE(at, std::string::npos) << statusLine;
  return std::stoll(statusLine.substr(at + label.size()));
}

// A home folder, a copy folder, and passes over a cache folder there with every extension wanted,
// any size up to 1000 KB and files of any age.
struct Home {
  Home() {
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 1000;
    settings.OldCacheCopy = true;
  }

  std::string CacheHome() const { return home / ".cache"; }

  void Pass(const std::string& cacheFolder) {
    settings.CacheFolder = cacheFolder;
    PrepareRun(settings, state, files);
    ScanAndCopy(settings, state, PassServices{files, observer, {}});
  }

  // The origin each copy records; empty where the copy folder keeps none.
  std::multiset<std::string> Origins() const {
    std::multiset<std::string> origins;
    for (const std::string& name : test::FolderEntries(copy.Path()))
      origins.insert(files.OriginOf(copy / name).Url.value_or(std::string()));
    return origins;
  }

  std::size_t Copies() const { return test::FolderEntries(copy.Path()).size(); }

  TempDir home;
  TempDir copy;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  CopySettings settings;
  RunState state;
};

// Writes the file, with the folders it lies in.
void Write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test::WriteFile(path, bytes);
}

// What other programs keep in the cache home: their own files, and a cache of Firefox's kind where
// no browser keeps one, whose body (of a URL no browser's cache holds) must not arrive.
void LayOtherProgramsFiles(const std::string& cacheHome) {
  Write(cacheHome + "/a.jpg", "a picture the user left there");
  Write(cacheHome + "/fontconfig/0123-le64.cache-9", "fonts");
  for (const test::FixtureEntry& entry : test::FixtureManifest("firefox")) {
    if (!entry.Copied) continue;
    const std::string bytes =
        test::ReadFile(test::FixtureEntriesFolder(Sample("firefox")) + "/" + entry.File);
    Write(cacheHome + "/some-editor/cache2/entries/" + std::string(40, '1'),
          test::FirefoxEntryForUrl(bytes, "http://127.0.0.1:8765/no-browsers.png"));
    return;
  }
}

TEST(AllCachesTest, EveryBodyOfEveryCacheInTheCacheHomeArrivesOnceAndNothingElse) {
  Home home;
  const std::string cacheHome = home.CacheHome();
  LayCache(Written::Firefox, cacheHome + "/mozilla/firefox/abcd1234.default-release");
  LayCache(Written::ChromiumSimple, cacheHome + "/chromium/Default");
  LayCache(Written::ChromiumSimple, cacheHome + "/chromium/Profile 1");
  const std::vector<Written> stores = StoresThisBuildReads();
  const char* storeBrowsers[] = {"google-chrome", "microsoft-edge"};
  for (std::size_t i = 0; i < stores.size(); ++i)
    LayCache(stores[i], cacheHome + "/" + storeBrowsers[i] + "/Default");
  LayOtherProgramsFiles(cacheHome);
  std::set<std::string> urls = UrlsOf(Written::Firefox);
  urls.merge(UrlsOf(Written::ChromiumSimple));
  for (Written written : stores) urls.merge(UrlsOf(written));

  home.Pass(cacheHome);

  EXPECT_EQ(home.Copies(), urls.size()) << "one copy per URL, of nothing but the browsers' caches";
  EXPECT_EQ(home.state.CopiedCount, static_cast<std::int32_t>(urls.size()));
  if (home.files.KeepsOrigins(home.copy.Path())) {
    const std::multiset<std::string> origins = home.Origins();
    EXPECT_EQ(std::set<std::string>(origins.begin(), origins.end()), urls);
  }
  // Each body the site sent through the simple and Firefox caches, as it was sent (another URL of
  // the other site may have sent the same bytes).
  std::set<std::string> held;
  for (const std::string& name : test::FolderEntries(home.copy.Path()))
    held.insert(test::ReadFile(home.copy / name));
  for (const test::FixtureEntry& entry : test::FixtureManifest()) {
    if (!entry.Copied) continue;
    EXPECT_TRUE(held.contains(test::ReadFile(test::OriginalPath(entry)))) << entry.Original;
  }
  EXPECT_EQ(home.observer.statusLine.find("ﾌﾞﾗｳｻﾞのｷｬｯｼｭ"), std::string::npos)
      << home.observer.statusLine;

  home.Pass(cacheHome);
  EXPECT_EQ(home.Copies(), urls.size()) << "a second pass copies nothing again";
}

TEST(AllCachesTest, TheStatusLineCountsTheEntriesOfEveryCacheTogether) {
  Home alone;
  LayCache(Written::ChromiumSimple, alone.CacheHome() + "/chromium/Default");
  alone.Pass(alone.CacheHome() + "/chromium/Default/Cache");
  const std::int64_t oneCache = ListedOnStatusLine(alone.observer.statusLine);
  ASSERT_GT(oneCache, 0);

  Home together;
  for (const char* profile : {"Default", "Profile 1", "Profile 2"})
    LayCache(Written::ChromiumSimple, together.CacheHome() + "/chromium/" + profile);
  together.Pass(together.CacheHome());

  EXPECT_EQ(ListedOnStatusLine(together.observer.statusLine), 3 * oneCache);
}

TEST(AllCachesTest, AFolderOfProfilesGivesEveryProfilesBodiesOnce) {
  Home home;
  const std::string profiles = home.CacheHome() + "/chromium";
  LayCache(Written::ChromiumSimple, profiles + "/Default");
  LayCache(Written::ChromiumBlockFile, profiles + "/Profile 1");
  LayCache(Written::ChromiumSimple, profiles + "/Profile 2");
  LayCache(Written::Firefox, home.CacheHome() + "/mozilla/firefox/a.default");  // not below it
  std::set<std::string> urls = UrlsOf(Written::ChromiumSimple);
  urls.merge(UrlsOf(Written::ChromiumBlockFile));

  home.Pass(profiles);

  EXPECT_EQ(home.Copies(), urls.size());
  if (home.files.KeepsOrigins(home.copy.Path())) {
    const std::multiset<std::string> origins = home.Origins();
    EXPECT_EQ(std::set<std::string>(origins.begin(), origins.end()), urls);
  }
}

// A plain folder, and one whose folders hold no browser cache, are read as they always were.
TEST(AllCachesTest, APlainFolderKeepsItsBehaviour) {
  Home home;
  const std::string plain = home.home / "pictures";
  Write(plain + "/a.jpg", "jpeg");
  Write(plain + "/b.css", "body{}");
  Write(plain + "/old/c.jpg", "old jpeg");

  home.Pass(plain);

  EXPECT_EQ(test::FolderEntries(home.copy.Path()), (std::vector<std::string>{"a.jpg", "b.css"}));
  EXPECT_EQ(ListedOnStatusLine(home.observer.statusLine), 2);
  EXPECT_EQ(home.observer.statusLine.find("ﾌﾞﾗｳｻﾞのｷｬｯｼｭ"), std::string::npos);
}

// Ticks on change notice over the cache home, with the system's change watch.
struct Ticks {
  Ticks() {
    settings.CacheFolder = home / ".cache";
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 1000;
    settings.OldCacheCopy = true;
    controller = std::make_unique<RunController>(settings, state, timer, clock,
                                                 PassServices{files, observer, {}},
                                                 platform::MakeSystemChangeWatch());
  }

  std::string CacheHome() const { return home / ".cache"; }
  std::int64_t Listed() const { return ListedOnStatusLine(observer.statusLine); }

  TempDir home;
  TempDir copy;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  test::FakeTimer timer;
  test::FakeClock clock;
  CopySettings settings;
  RunState state;
  std::unique_ptr<RunController> controller;
};

TEST(AllCachesTest, AProfileOrABrowserThatAppearsLaterIsReadAtTheNextTick) {
  Ticks ticks;
  LayCache(Written::ChromiumSimple, ticks.CacheHome() + "/chromium/Default");
  ticks.controller->StartRun();
  ticks.controller->OnTick();  // the copies' own changes to the copy folder
  const std::int64_t oneCache = ticks.Listed();
  const std::int32_t copied = ticks.state.CopiedCount;
  ASSERT_GT(copied, 0);
  ticks.files.calls.clear();
  ticks.controller->OnTick();
  EXPECT_EQ(ticks.files.calls, std::vector<std::string>{}) << "every folder looked in is watched";

  LayCache(Written::ChromiumSimple, ticks.CacheHome() + "/chromium/Profile 1");
  ticks.controller->OnTick();
  EXPECT_EQ(ticks.Listed(), 2 * oneCache) << "the new profile's entries";
  EXPECT_EQ(ticks.state.CopiedCount, copied) << "of URLs copied already";

  LayCache(Written::ChromiumBlockFile, ticks.CacheHome() + "/google-chrome/Default");
  ticks.controller->OnTick();
  EXPECT_EQ(ticks.state.CopiedCount,
            copied + static_cast<std::int32_t>(UrlsOf(Written::ChromiumBlockFile).size()))
      << "the new browser's bodies";

  test::WriteFile(ticks.CacheHome() + "/a.jpg", "a picture the user left there");
  ticks.controller->OnTick();
  EXPECT_EQ(ticks.state.CopiedCount,
            copied + static_cast<std::int32_t>(UrlsOf(Written::ChromiumBlockFile).size()))
      << "another program's files are no browser's";
}

}  // namespace
}  // namespace kestrow::engine
