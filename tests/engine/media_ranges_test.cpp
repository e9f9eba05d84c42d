// Media bodies kept as the answers to range requests: a 206 spanning the whole body is a whole
// body; pieces join in order of offset whatever order they were kept in, each checked, and a body
// with a gap, a failed check or a torn record gives nothing; Chromium's simple cache keeps the
// pieces in the `_s` file beside the entry, and a pass copies such a body once it is whole, once.
#include "engine/cache/BodyRanges.h"
#include "engine/cache/CacheEntry.h"
#include "engine/cache/ChromiumSimpleEntry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/RunPreparation.h"
#include "engine/ScanAndCopy.h"
#include "platform/BytesFile.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/StringSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

using test::StringSink;

// A body whose every byte tells where it lies.
std::string BodyOf(std::size_t length) {
  std::string body(length, '\0');
  for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

// `value` in `bytes` bytes, least significant first; bytes past the eighth are padding, zero.
std::string LittleEndian(std::uint64_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text.push_back(static_cast<char>(i < 8 ? value >> (8 * i) : 0));
  return text;
}

// The CRC-32 Chromium keeps of each range, worked out bit by bit.
std::uint32_t Crc32Of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

const std::string kUrl = "http://127.0.0.1:8767/media/clip.webm";
const std::string kKey = "1/0/_dk_http://127.0.0.1 http://127.0.0.1 " + kUrl;

// One record of a ranges file: the bytes [Offset, Offset + Length) of the body, and the CRC the
// record claims (the right one unless told).
struct Range {
  std::size_t Offset = 0;
  std::size_t Length = 0;
  std::optional<std::uint32_t> Crc = std::nullopt;
};

// A `_s` file as Chromium's simple cache writes it: a header, the key, then the records in the
// order given.
std::string RangesFile(const std::string& body, const std::vector<Range>& ranges) {
  std::string file = LittleEndian(0xfcfb6d1ba7725c30u, 8) + LittleEndian(9, 4) +
                     LittleEndian(kKey.size(), 4) + LittleEndian(0, 8) + kKey;
  for (const Range& range : ranges) {
    const std::string data = body.substr(range.Offset, range.Length);
    file += LittleEndian(0xeb97bf016553676bu, 8) + LittleEndian(range.Offset, 8) +
            LittleEndian(range.Length, 8) + LittleEndian(range.Crc.value_or(Crc32Of(data)), 4) +
            LittleEndian(0, 4) + data;
  }
  return file;
}

// A `_0` file whose response head is `head` ("\0"-separated lines, without the last "\0") and
// whose body stream is empty; `flags` go into the response info.
std::string EntryFile(const std::string& head, std::uint32_t flags = 0) {
  const std::string endRecord = LittleEndian(0xf4fa6f45970d41d8u, 8) + LittleEndian(0, 16);
  const std::string block = head + std::string("\0\0", 2);
  const std::string info = LittleEndian(0, 4) + LittleEndian(flags, 4) + LittleEndian(0, 16) +
                           LittleEndian(block.size(), 4) + block;
  return LittleEndian(0xfcfb6d1ba7725c30u, 8) + LittleEndian(5, 4) +
         LittleEndian(kKey.size(), 4) + LittleEndian(0, 8) + kKey + endRecord + info +
         LittleEndian(0xf4fa6f45970d41d8u, 8) + LittleEndian(0, 8) + LittleEndian(info.size(), 4) +
         LittleEndian(0, 4);
}

std::string MediaHead(std::size_t total, const std::string& range = "") {
  const std::string spanned = range.empty() ? "0-" + std::to_string(total - 1) : range;
  return std::string("HTTP/1.1 206 Partial Content") + '\0' + "Content-Type: video/webm" + '\0' +
         "Content-Range: bytes " + spanned + "/" + std::to_string(total) + '\0' +
         "Content-Length: " + std::to_string(total);
}

TEST(MediaRangesTest, PiecesCoverTheBodyOnlyWithoutAGap) {
  struct Case {
    const char* name;
    std::vector<HeldRange> pieces;
    std::int64_t total;
    bool whole;
  };
  const Case cases[] = {
      {"one piece", {{0, 100}}, 100, true},
      {"in order", {{0, 40}, {40, 60}}, 100, true},
      {"out of order", {{50, 50}, {0, 30}, {30, 20}}, 100, true},
      {"overlapping", {{0, 60}, {20, 50}, {70, 30}}, 100, true},
      {"past the end", {{0, 60}, {50, 80}}, 100, true},
      {"a gap", {{0, 40}, {41, 59}}, 100, false},
      {"no start", {{1, 99}}, 100, false},
      {"short of the end", {{0, 99}}, 100, false},
      {"nothing", {}, 100, false},
      {"nothing to cover", {{0, 10}}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CoversWhole(c.pieces, c.total), c.whole) << c.name;
}

TEST(MediaRangesTest, JoiningWritesEachByteOnceInOrderAndReadsWholePiecesOnly) {
  const std::string body = BodyOf(100);
  const std::vector<HeldRange> pieces = {{50, 50}, {0, 30}, {20, 40}, {10, 5}, {60, 10}};
  std::vector<std::size_t> read;
  StringSink joined;
  ASSERT_TRUE(JoinPieces(
      pieces, 100,
      [&](std::size_t index, platform::ByteSink& target) {
        read.push_back(index);
        const std::string piece = body.substr(pieces[index].Offset, pieces[index].Length);
        return target.Write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      },
      joined));
  EXPECT_EQ(joined.text, body);
  // Those that add nothing ({10, 5} inside the first, {60, 10} inside the third) are not read.
  EXPECT_EQ(read, (std::vector<std::size_t>{1, 2, 0}));
}

TEST(MediaRangesTest, JoiningStopsAtAGapAFailedPieceOrAPieceOfAnotherLength) {
  const std::string body = BodyOf(100);
  struct Case {
    const char* name;
    std::vector<HeldRange> pieces;
    std::size_t failing;   // the piece whose writer fails
    std::size_t shortOne;  // the piece whose writer gives a byte less
  };
  const Case cases[] = {
      {"gap", {{0, 40}, {41, 59}}, 9, 9},
      {"piece fails", {{0, 40}, {40, 60}}, 1, 9},
      {"piece short", {{0, 40}, {40, 60}}, 9, 0},
  };
  for (const Case& c : cases) {
    StringSink joined;
    const bool whole = JoinPieces(
        c.pieces, 100,
        [&](std::size_t index, platform::ByteSink& target) {
          const std::size_t length = c.pieces[index].Length - (index == c.shortOne ? 1 : 0);
          const std::string piece = body.substr(c.pieces[index].Offset, length);
          return index != c.failing &&
                 target.Write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        },
        joined);
    EXPECT_FALSE(whole) << c.name;
  }
}

TEST(MediaRangesTest, AWholeSpanning206IsAWholeBodyAndNoOtherIs) {
  struct Case {
    const char* name;
    std::string head;
    std::int64_t bodyLength;
    std::optional<std::int64_t> total;
    bool worth;
  };
  const std::string ok206 = "HTTP/1.1 206 Partial Content";
  const auto head = [&](const std::string& range, const std::string& length) {
    return ok206 + "\r\nContent-Range: " + range + (length.empty() ? "" : "\r\nContent-Length: " + length);
  };
  const Case cases[] = {
      {"whole", head("bytes 0-999/1000", "1000"), 1000, 1000, true},
      {"unit in capitals, blanks", head("BYTES 0 - 999 / 1000", ""), 1000, 1000, true},
      {"body cut short", head("bytes 0-999/1000", ""), 999, 1000, false},
      {"the first part only", head("bytes 0-499/1000", "500"), 500, std::nullopt, false},
      {"a later part", head("bytes 500-999/1000", "500"), 500, std::nullopt, false},
      {"total unknown", head("bytes 0-999/*", "1000"), 1000, std::nullopt, false},
      {"past the total", head("bytes 0-1000/1000", "1001"), 1001, std::nullopt, false},
      {"another unit", head("items 0-999/1000", "1000"), 1000, std::nullopt, false},
      {"no range", ok206, 1000, std::nullopt, false},
      {"a 200 with a range", "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-999/1000", 1000,
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    CacheEntry entry;
    ASSERT_TRUE(TakeResponseHead(c.head, "\r\n", entry)) << c.name;
    entry.BodyLength = c.bodyLength;
    EXPECT_EQ(WholeRangeTotal(entry), c.total) << c.name;
    EXPECT_EQ(IsWorthAFile(entry), c.worth) << c.name;
  }
}

TEST(MediaRangesTest, ARangesFileJoinsWholeOnlyWhenEveryRecordHoldsAndNoByteIsMissing) {
  const std::string body = BodyOf(70000);
  struct Case {
    const char* name;
    std::vector<Range> ranges;
    std::size_t cutFromEnd;  // bytes of the file missing, as while the browser appends
    bool covers;
    bool joins;
  };
  const Case cases[] = {
      {"in order", {{0, 32768}, {32768, 32768}, {65536, 4464}}, 0, true, true},
      {"out of order", {{65536, 4464}, {0, 32768}, {32768, 32768}}, 0, true, true},
      {"overlapping", {{0, 40000}, {16384, 32768}, {49152, 20848}}, 0, true, true},
      {"a gap", {{0, 32768}, {32769, 37231}}, 0, false, false},
      {"short of the end", {{0, 32768}, {32768, 37000}}, 0, false, false},
      {"a bad CRC", {{0, 32768}, {32768, 37232, 0x12345678u}}, 0, true, false},
      {"a bad CRC in a piece partly used", {{0, 40000}, {16384, 53616, 1u}}, 0, true, false},
      {"a torn record", {{0, 32768}, {32768, 37232}}, 100, false, false},
      {"a torn header", {{0, 32768}, {32768, 37232}}, 37232 + 20, false, false},
  };
  for (const Case& c : cases) {
    std::string file = RangesFile(body, c.ranges);
    file.resize(file.size() - c.cutFromEnd);
    const platform::BytesFile ranges(file);
    EXPECT_EQ(ChromiumRangesHoldWhole(ranges, 70000), c.covers) << c.name;
    StringSink joined;
    const bool joins = JoinChromiumRanges(ranges, 70000, joined);
    EXPECT_EQ(joins, c.joins) << c.name;
    if (joins) {
      EXPECT_TRUE(joined.text == body) << c.name;
    }
  }
}

TEST(MediaRangesTest, ARangesFileThatIsNoneJoinsNothing) {
  const std::string body = BodyOf(1000);
  std::string wrongMagic = RangesFile(body, {{0, 1000}});
  wrongMagic[0] ^= 1;
  std::string wrongRecordMagic = RangesFile(body, {{0, 1000}});
  wrongRecordMagic[24 + kKey.size()] ^= 1;
  std::string hugeLength = RangesFile(body, {{0, 1000}});
  hugeLength.replace(24 + kKey.size() + 16, 8, LittleEndian(~std::uint64_t{0} >> 1, 8));
  for (const std::string& file : {std::string(), wrongMagic, wrongRecordMagic, hugeLength}) {
    StringSink joined;
    EXPECT_FALSE(ChromiumRangesHoldWhole(platform::BytesFile(file), 1000));
    EXPECT_FALSE(JoinChromiumRanges(platform::BytesFile(file), 1000, joined));
  }
}

TEST(MediaRangesTest, AnEntryOfAWholeSpanning206WithNoBodyStreamIsHeldInRanges) {
  const auto held = ReadChromiumEntry(platform::BytesFile(EntryFile(MediaHead(70000))));
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(held->HeldInRanges);
  EXPECT_EQ(held->BodyLength, 0);
  EXPECT_EQ(held->Url, kUrl);
  const auto part = ReadChromiumEntry(platform::BytesFile(EntryFile(MediaHead(70000, "0-999"))));
  ASSERT_TRUE(part.has_value());
  EXPECT_FALSE(part->HeldInRanges);
  EXPECT_EQ(ChromiumRangesFileOf("/x/Cache_Data/0123456789abcdef_0"),
            "/x/Cache_Data/0123456789abcdef_s");
}

// A simple cache folder holding one media entry, and an empty copy folder, passed over with every
// extension wanted and any size up to 1000 KB.
class MediaPass : public ::testing::Test {
 protected:
  MediaPass() {
    test::MakeFolder(cache());
    settings.CacheFolder = cache();
    settings.CopyFolder = copy.Path();
    settings.ExtendAll = true;
    settings.MaxSize = 1000;
    settings.OldCacheCopy = true;
    PrepareRun(settings, state, files);
  }

  std::string cache() const { return work / "Cache_Data"; }
  std::string entryPath() const { return cache() + "/0123456789abcdef_0"; }
  std::string rangesPath() const { return cache() + "/0123456789abcdef_s"; }

  void Lay(const std::vector<Range>& ranges, std::uint32_t flags = 0) {
    test::WriteFile(entryPath(), EntryFile(MediaHead(body.size()), flags));
    test::WriteFile(rangesPath(), RangesFile(body, ranges));
  }

  // The copies after a pass, by the names their entries wanted (a copy folder that keeps no
  // origins gives every entry's copy its URL's tag).
  std::map<std::string, std::string> Pass() {
    ScanAndCopy(settings, state, PassServices{files, observer, {}});
    return test::CopiesByWantedName(files, copy.Path());
  }

  const std::string body = BodyOf(70000);
  test::TempDir work;
  test::TempDir copy;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  CopySettings settings;
  RunState state;
};

TEST_F(MediaPass, AWholeBodyArrivesByteForByteOnceAndASteadyPassReadsNoRange) {
  Lay({{32768, 32768}, {0, 32768}, {65536, 4464}});
  const std::map<std::string, std::string> copies = Pass();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies.at("clip.webm") == body);
  EXPECT_EQ(state.CopiedCount, 1);
  const int opens = files.CallCount("OpenSharedRead", rangesPath());
  EXPECT_EQ(Pass(), copies);
  EXPECT_EQ(state.CopiedCount, 1);
  EXPECT_EQ(files.CallCount("OpenSharedRead", rangesPath()), opens);
}

TEST_F(MediaPass, APartBodyNeverArrivesAndTheWholeOneDoesOnceTheBrowserFillsTheGap) {
  Lay({{0, 32768}, {65536, 4464}});
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(Pass().empty());
  test::WriteFile(rangesPath(), RangesFile(body, {{0, 32768}, {65536, 4464}, {32768, 32768}}));
  const std::map<std::string, std::string> copies = Pass();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies.at("clip.webm") == body);
}

TEST_F(MediaPass, ABodyMarkedCutShortOrWithABadRecordNeverArrives) {
  Lay({{0, 32768}, {32768, 37232}}, 1u << 12);
  EXPECT_TRUE(Pass().empty());
  Lay({{0, 32768}, {32768, 37232, 7u}});
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(state.CopiedCount, 0);
}

TEST_F(MediaPass, TheSizeFilterSeesTheJoinedBody) {
  Lay({{0, 32768}, {32768, 37232}});
  settings.MaxSize = 50;  // KB: the joined body is 70000 bytes
  PrepareRun(settings, state, files);
  EXPECT_TRUE(Pass().empty());
  settings.MaxSize = 100;
  PrepareRun(settings, state, files);
  EXPECT_EQ(Pass().count("clip.webm"), 1u);
}

}  // namespace
}  // namespace kestrow::engine
