// Passes over the media caches the real browsers wrote (tests/fixtures/browser-caches/media, made
// by make_media.sh): in each of Firefox's cache and Chromium's simple, block-file and SQL caches,
// every media body the server sent whole in one answer arrives byte-identical under its URL's
// name, once; one it sent in several answers may arrive (the browser may drop a range it stopped
// reading), byte-identical too; no other does, and the video loaded only in part never arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <set>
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

using test::MediaFixturesFolder;
using test::MediaPassSettings;
using test::ServedMediaDigests;

std::string LastSegmentOf(const std::string& url) { return url.substr(url.rfind('/') + 1); }

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct MediaCache {
  const char* Name;  // the fixture's folder under media/
  const char* Root;  // the cache root inside it, as the user would choose it
};

class MediaFixturesTest : public ::testing::TestWithParam<MediaCache> {
 protected:
  void SetUp() override {
    const std::string fixture = MediaFixturesFolder() + "/" + GetParam().Name;
    if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "no fixture " << fixture;
    std::filesystem::copy(fixture, work.Path(), std::filesystem::copy_options::recursive);
    settings = MediaPassSettings(work / GetParam().Root, copy.Path());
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
  const std::map<std::string, std::string> served = ServedMediaDigests();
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

namespace kestrow::engine {
namespace {

// The block-file cache holds a media body only as far as each child's bitmap vouches: the same
// data with one bit cleared, or with the partly written last block said to be a byte shorter,
// holds that body no longer, though its bytes are still in the data files.
class MediaBitmapTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kLastBlockAt = 16;
  static constexpr std::size_t kBitmapAt = 64;

  MediaBitmapTest() {
    std::filesystem::copy(MediaFixturesFolder() + "/chromium-blockfile", work.Path(),
                          std::filesystem::copy_options::recursive);
    settings = MediaPassSettings(work / "Cache_Data", copy.Path());
  }

  std::string data1() const { return work / "Cache_Data/data_1"; }

  // Where the children's sparse headers lie in data_1: a signature, the magic, and a partly
  // written block of their own (a parent's reads 0, 0).
  std::vector<std::size_t> ChildHeaders(const std::string& bytes) const {
    std::vector<std::size_t> headers;
    const std::string magic("\xC3\xCA\x03\xC1", 4);
    for (std::size_t at = bytes.find(magic, 8); at != std::string::npos; at = bytes.find(magic, at + 1)) {
      const std::size_t header = at - 8;
      if (bytes.size() >= header + kBitmapAt + 128 &&
          bytes.compare(header + kLastBlockAt, 8, std::string(8, '\0')) != 0)
        headers.push_back(header);
    }
    return headers;
  }

  // The media that arrive from a fresh copy of the cache with `edit` made to data_1.
  std::set<std::string> MediaAfter(const std::function<void(std::string&)>& edit) {
    std::string bytes = test::ReadFile(data1());
    edit(bytes);
    test::WriteFile(data1(), bytes);
    for (const std::string& name : test::FolderEntries(copy.Path()))
      std::filesystem::remove(copy / name);
    RunState state;
    PrepareRun(settings, state, *files);
    ScanAndCopy(settings, state, PassServices{*files, observer, {}});
    std::set<std::string> media;
    const std::map<std::string, std::string> served = ServedMediaDigests();
    for (const auto& [name, bytesCopied] : test::CopiesByWantedName(*files, copy.Path()))
      if (served.count(name) != 0) media.insert(name);
    return media;
  }

  test::TempDir work;
  test::TempDir copy;
  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  test::RecordingObserver observer;
  CopySettings settings;
};

TEST_F(MediaBitmapTest, OnlyWhatTheBitmapVouchesForIsHeld) {
  const std::string original = test::ReadFile(data1());
  const std::set<std::string> whole = MediaAfter([](std::string&) {});
  ASSERT_FALSE(whole.empty());
  const std::vector<std::size_t> headers = ChildHeaders(original);
  ASSERT_FALSE(headers.empty());
  std::set<std::string> lostToABit, lostToTheLastBlock;
  for (const std::size_t header : headers) {
    const std::set<std::string> withoutBit0 = MediaAfter([&](std::string& bytes) {
      bytes = original;
      bytes[header + kBitmapAt] = static_cast<char>(bytes[header + kBitmapAt] & ~1);
    });
    const std::set<std::string> shorterLastBlock = MediaAfter([&](std::string& bytes) {
      bytes = original;
      const std::size_t length = header + kLastBlockAt + 4;
      if (bytes.compare(header + kLastBlockAt, 4, "\xFF\xFF\xFF\xFF", 4) != 0 && bytes[length] != 0)
        bytes[length] = static_cast<char>(bytes[length] - 1);
    });
    for (const auto& [after, lost] : {std::pair{&withoutBit0, &lostToABit},
                                      std::pair{&shorterLastBlock, &lostToTheLastBlock}}) {
      EXPECT_TRUE(std::includes(whole.begin(), whole.end(), after->begin(), after->end()));
      EXPECT_LE(whole.size() - after->size(), 1u);
      for (const std::string& name : whole)
        if (after->count(name) == 0) lost->insert(name);
    }
  }
  // Every whole body starts in a child whose first block is vouched for by its bit alone; and
  // some end in a block vouched for only as the partly written one.
  EXPECT_EQ(lostToABit, whole);
  EXPECT_FALSE(lostToTheLastBlock.empty());
}

}  // namespace
}  // namespace kestrow::engine
