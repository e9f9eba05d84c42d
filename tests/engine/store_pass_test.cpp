// The pass over caches that keep many entries in a few files of their own (Chromium's block-file
// and SQL caches, as the real browser wrote them): every body the browser kept arrives once, named
// by its URL, decoded, and the cache's own files never arrive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "engine/cache/ContentCoding.h"
#include "engine/cache/EntryNames.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/StringSink.h"

namespace kestrow::engine {
namespace {

using test::StringSink;

std::string Gunzipped(const std::string& coded) {
  StringSink plain;
  DecodingSink decoding(ContentCoding::Gzip, plain);
  EXPECT_TRUE(decoding.Write(reinterpret_cast<const unsigned char*>(coded.data()), coded.size()));
  EXPECT_TRUE(decoding.Whole());
  return plain.text;
}

// A copy of the fixture's cache folder in a temporary folder, passed over with every extension
// wanted, any size up to 1000 KB and files of any age.
class StoreBench {
 public:
  explicit StoreBench(const std::string& fixture) {
    std::filesystem::create_directories(cacheRoot());
    std::filesystem::copy(test::BrowserFixturesFolder() + "/" + fixture + "/Cache_Data",
                          cacheRoot() + "/Cache_Data", std::filesystem::copy_options::recursive);
    settings.CacheFolder = cacheRoot();
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 1000;
    settings.OldCacheCopy = true;
    PrepareRun(settings, state, *files);
  }

  // The copies by the names their entries wanted.
  std::map<std::string, std::string> PassAndRead() {
    ScanAndCopy(settings, state, PassServices{*files, observer, {}});
    return test::CopiesByWantedName(*files, copy.Path());
  }

  std::string cacheRoot() const { return work / "Cache"; }

  test::TempDir work;
  test::TempDir copy;
  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  test::RecordingObserver observer;
  CopySettings settings;
  RunState state;
};

std::string SiteFile(const std::string& fixture, const std::string& name) {
  return test::ReadFile(test::BrowserFixturesFolder() + "/" + fixture + "/site/" + name);
}

TEST(StorePassTest, ABlockFileCacheGivesEveryBodyOnceByItsUrlAndNothingElse) {
  StoreBench bench("chromium-blockfile");
  const std::map<std::string, std::string> expected = {
      {"index.html", SiteFile("chromium-blockfile", "index.html")},
      {"photo.jpg", SiteFile("chromium-blockfile", "img/photo.jpg")},
      {"app.js", Gunzipped(SiteFile("chromium-blockfile", "app.js.gz"))},
      {"big.txt", SiteFile("chromium-blockfile", "big.txt")},
  };

  EXPECT_EQ(bench.PassAndRead(), expected);
  EXPECT_EQ(bench.state.CopiedCount, 4);
  EXPECT_EQ(bench.PassAndRead(), expected) << "a second pass copies nothing again";
  EXPECT_EQ(bench.state.CopiedCount, 4);
  // Where the copy folder keeps origins, each copy records the URL its entry had.
  if (!bench.files->KeepsOrigins(bench.copy.Path())) return;
  std::set<std::string> origins;
  for (const std::string& name : test::FolderEntries(bench.copy.Path())) {
    const std::optional<std::string> origin = bench.files->OriginOf(bench.copy / name).Url;
    ASSERT_TRUE(origin.has_value()) << name;
    EXPECT_TRUE(origin->starts_with("http://")) << *origin;
    EXPECT_EQ(SafeLastSegment(*origin), SafeLastSegment("http://h/" + name)) << *origin;
    origins.insert(*origin);
  }
  EXPECT_EQ(origins.size(), 4u);
}

#if KESTROW_HAVE_SQLITE
TEST(StorePassTest, ASqlCacheGivesEveryBodyOnceByItsUrlAndNothingElse) {
  StoreBench bench("chromium-sql");

  const std::map<std::string, std::string> copies = bench.PassAndRead();

  std::vector<std::string> names;
  for (const auto& [name, bytes] : copies) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"app.js", "big.txt", "index.html", "tiny.jpg"}));
  // The digests of the bodies as the site sent them; the script was sent gzip-coded.
  EXPECT_EQ(test::Sha256Hex(copies.at("big.txt")),
            "c30744fc70ce22238d6a05f296992068f13b1b2b61791b30c8558b1981caf576");
  EXPECT_EQ(test::Sha256Hex(copies.at("index.html")),
            "0d83da9419748e5549f85ac7cb5dd8cb4c55792cf8a801bedb5f1d9bea7ad5ce");
  EXPECT_EQ(test::Sha256Hex(copies.at("tiny.jpg")),
            "ea3dfbc7eda8eb569eab00c8b87a0e0b96645fdc6cc3c1081a3cc420f3b6d9de");
  EXPECT_TRUE(copies.at("app.js").starts_with("function step1(x) { return x + 1; }\n")) << "decoded";
  EXPECT_EQ(bench.state.CopiedCount, 4);
}

// A database that cannot be read, or is missing, costs only its own entries: the other databases'
// bodies arrive, what could not be read is said in the status line, and no file of the cache's
// own (a database, a journal, the index) is ever copied as it is.
TEST(StorePassTest, ASqlCacheWithADamagedOrMissingDatabaseGivesTheOthersBodiesNeverItsFiles) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& data)> Damage;
    std::vector<std::string> Copied;
    const char* Failures;  // the end of the status line
  };
  const std::vector<Case> cases = {
      {"sqldb1 empty", [](const std::string& data) { test::WriteFile(data + "/sqldb1", ""); },
       {"big.txt", "index.html", "tiny.jpg"}, "ｺﾋﾟｰ失敗:1(読み取り不可)"},
      {"sqldb1 garbage",
       [](const std::string& data) { test::WriteFile(data + "/sqldb1", std::string(5000, 'g')); },
       {"big.txt", "index.html", "tiny.jpg"}, "ｺﾋﾟｰ失敗:1(読み取り不可)"},
      {"sqldb0 gone",
       [](const std::string& data) { std::filesystem::remove(data + "/sqldb0"); },
       {"app.js", "index.html", "tiny.jpg"}, nullptr},
#ifndef _WIN32
      {"sqldb0 a FIFO",
       [](const std::string& data) {
         std::filesystem::remove(data + "/sqldb0");
         ASSERT_EQ(::mkfifo((data + "/sqldb0").c_str(), 0600), 0);
       },
       {"app.js", "index.html", "tiny.jpg"}, nullptr},
#endif
      {"a database numbered past any shard",
       [](const std::string& data) {
         std::filesystem::copy_file(data + "/sqldb1", data + "/sqldb99999999999");
         std::filesystem::copy_file(data + "/sqldb1-journal", data + "/sqldb99999999999-journal");
       },
       {"app.js", "big.txt", "index.html", "tiny.jpg"}, "ｺﾋﾟｰ失敗:1(読み取り不可)"},
  };
  for (const Case& damage : cases) {
    SCOPED_TRACE(damage.Name);
    StoreBench bench("chromium-sql");
    damage.Damage(bench.cacheRoot() + "/Cache_Data");

    const std::map<std::string, std::string> copies = bench.PassAndRead();

    std::vector<std::string> names;
    for (const auto& [name, bytes] : copies) names.push_back(name);
    EXPECT_EQ(names, damage.Copied);
    const std::string& status = bench.observer.statusLine;
    if (damage.Failures != nullptr) {
      EXPECT_TRUE(status.ends_with(damage.Failures)) << status;
    } else {
      EXPECT_EQ(status.find("ｺﾋﾟｰ失敗"), std::string::npos) << status;
    }
  }
}
#endif

}  // namespace
}  // namespace kestrow::engine
