// Passes over the media caches the real browsers wrote (tests/fixtures/browser-caches/media, made
// by make_media.sh): in each of Firefox's cache and Chromium's simple, block-file and SQL caches,
// every media body the server sent whole in one answer arrives byte-identical under its URL's
// name, once; one it sent in several answers may arrive (the browser may drop a range it stopped
// reading), byte-identical too; no other does, and the video loaded only in part never arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

std::string MediaFolder() { return test::BrowserFixturesFolder() + "/media"; }

std::string LastSegmentOf(const std::string& url) { return url.substr(url.rfind('/') + 1); }

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The media files as served: by the last segment of their URL, their sha256.
std::map<std::string, std::string> ServedDigests() {
  std::map<std::string, std::string> digests;
  for (const std::string& line : LinesOf(MediaFolder() + "/EXPECTED")) {
    std::istringstream fields(line);
    std::string url, length, digest;
    fields >> url >> length >> digest;
    digests[LastSegmentOf(url)] = digest;
  }
  return digests;
}

struct MediaCache {
  const char* Name;  // the fixture's folder under media/
  const char* Root;  // the cache root inside it, as the user would choose it
};

class MediaFixturesTest : public ::testing::TestWithParam<MediaCache> {
 protected:
  void SetUp() override {
    const std::string fixture = MediaFolder() + "/" + GetParam().Name;
    if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "no fixture " << fixture;
    std::filesystem::copy(fixture, work.Path(), std::filesystem::copy_options::recursive);
    settings.CacheFolder = work / GetParam().Root;
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 100000;
    settings.OldCacheCopy = true;
    PrepareRun(settings, state, *files);
  }

  // The copies after a pass, by the names their entries wanted (a copy folder that keeps no
  // origins gives every entry's copy its URL's tag).
  std::map<std::string, std::string> Pass() {
    ScanAndCopy(settings, state, PassServices{*files, observer, {}});
    return test::CopiesByWantedName(*files, copy.Path());
  }

  // The media whose every byte the server sent while this browser ran, by their names: in one
  // answer (WHOLE) or in the answers together (COVERED).
  std::set<std::string> Sent(const std::string& list) const {
    std::set<std::string> names;
    for (const std::string& url : LinesOf(work / list)) names.insert(LastSegmentOf(url));
    return names;
  }

  test::TempDir work;
  test::TempDir copy;
  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  test::RecordingObserver observer;
  CopySettings settings;
  RunState state;
};

TEST_P(MediaFixturesTest, EveryBodyHeldWholeArrivesByteForByteOnceAndNoPartOne) {
  const std::map<std::string, std::string> served = ServedDigests();
  const std::set<std::string> sentWhole = Sent("WHOLE");
  const std::set<std::string> covered = Sent("COVERED");
  ASSERT_FALSE(sentWhole.empty());
  EXPECT_EQ(covered.count("long.webm"), 0u) << "the long video was to be loaded in part";

  const std::map<std::string, std::string> copies = Pass();
  std::set<std::string> media;
  for (const auto& [name, bytes] : copies) {
    const auto digest = served.find(name);
    if (digest == served.end()) continue;  // the page
    media.insert(name);
    EXPECT_EQ(test::Sha256Hex(bytes), digest->second) << name;
  }
  for (const std::string& name : sentWhole) EXPECT_EQ(media.count(name), 1u) << name;
  for (const std::string& name : media) EXPECT_EQ(covered.count(name), 1u) << name;
  EXPECT_EQ(Pass(), copies);
  EXPECT_EQ(state.CopiedCount, static_cast<std::int32_t>(copies.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Caches, MediaFixturesTest,
    ::testing::Values(MediaCache{"firefox", "cache2"}, MediaCache{"chromium", "Cache_Data"},
                      MediaCache{"chromium-blockfile", "Cache_Data"},
                      MediaCache{"chromium-sql", "Cache_Data"}),
    [](const ::testing::TestParamInfo<MediaCache>& info) {
      std::string name = info.param.Name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace kestrow::engine
