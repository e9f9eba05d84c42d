// Tests of the picture dimension filter: the JPEG and GIF byte rules on crafted bytes and on real
// pictures, the pixel limits, and how the probe reads its file (through a buffer, with sharing,
// absorbing every failure).
#include "engine/PictureProbe.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

using test::TempDir;
using test::WriteFile;

// Each int is narrowed to a char, so values above 0x7F keep their bit pattern: 0xFF becomes the
// byte FF.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Only the low 16 bits of the word survive in either order; for example, BigEndian(0x0102) gives
// 01 02 and LittleEndian(40) gives 28 00.
std::string BigEndian(int word) { return Bytes({(word >> 8) & 0xFF, word & 0xFF}); }
std::string LittleEndian(int word) { return Bytes({word & 0xFF, (word >> 8) & 0xFF}); }

const std::string kStartOfImage = Bytes({0xFF, 0xD8});

// A one-component frame header with the given marker code.
std::string Frame(int code, int height, int width) {
  // The length field 0x000B counts eleven bytes: itself (2), the precision byte (1), height and
  // width (4), the component count (1) and one component's three bytes. The whole header is
  // thirteen bytes, and since height precedes width, Frame(0xC0, 30, 40) measures as "40x30".
  return Bytes({0xFF, code, 0x00, 0x0B, 0x08}) + BigEndian(height) + BigEndian(width) +
         Bytes({0x01, 0x01, 0x11, 0x00});
}

// A segment whose length field counts itself and the payload.
std::string Segment(int code, const std::string& payload) {
  // A payload of ten bytes gets the length 12, for example. Payloads above 65533 bytes would lose
  // the high bits of their length in BigEndian.
  return Bytes({0xFF, code}) + BigEndian(static_cast<int>(payload.size()) + 2) + payload;
}

// Ten bytes: the three letters, the three version bytes, then width and height little-endian, in
// the opposite order to a JPEG frame's height and width.
std::string GifHeader(const std::string& version, int width, int height) {
  return "GIF" + version + LittleEndian(width) + LittleEndian(height);
}

// Fifteen bytes: start of image at 0-1, marker at 2-3, length at 4-5, precision at 6, height at
// 7-8, width at 9-10. That is why substr(0, 8) cuts inside the height and substr(0, 9) already
// holds a full height of 30.
const std::string kJpeg40x30 = kStartOfImage + Frame(0xC0, 30, 40);
// Width sits at bytes 6-7 and height at 8-9, so substr(0, 8) holds the width and no height, which
// measures as "40x0".
const std::string kGif40x30 = GifHeader("89a", 40, 30);

// Width comes first, so "0x30" reads as no width found but a height of 30, the shape a probe cut
// off between its two fields leaves.
std::string Text(PictureSize size) {
  return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

enum class Probe { Jpeg, Gif };

// Lets one case table drive either reader against the same file system and path.
PictureSize Measure(Probe probe, const platform::FileSystem& files, const std::string& path) {
  return probe == Probe::Jpeg ? ReadJpegSize(files, path) : ReadGifSize(files, path);
}

// KESTROW_SOURCE_DIR must be defined by the build; the pictures are read in place from the source
// tree.
std::string FixturePath(const std::string& name) {
  return std::string(KESTROW_SOURCE_DIR) + "/tests/fixtures/pictures/" + name;
}

// How a wrapped file hands out its bytes, and what it was asked for: short reads like a slow
// device gives them, a read or size query that fails or throws, counts of reads and bytes.
struct ReadScript {
  // Caps the count handed to the real ReadAt, so one call gives back at most this many bytes; the
  // maximum means no cap.
  std::size_t maxBytesPerRead = std::numeric_limits<std::size_t>::max();
  std::size_t failingRead = 0;  // the 1-based ReadAt call that fails; 0 for none
  // When set, the failing read throws instead of returning nullopt, so the probe's handling of
  // exceptions is tested as well as that of empty results.
  bool failureThrows = false;
  // Makes Size answer nullopt, as if the file's length could not be learned.
  bool sizeFails = false;
  // Makes OpenSharedRead throw before the real file system is asked.
  bool openThrows = false;
  // The offset of every ReadAt call in call order, including the one that fails.
  std::vector<std::int64_t> readOffsets{};
  // Sum of the bytes the successful reads gave back; matching the file size means no byte was
  // handed out twice or skipped.
  std::int64_t bytesHanded = 0;
  int sizeQueries = 0;

  // Counts every call, failing ones too, which is what makes it the 1-based call number ReadAt
  // compares with failingRead.
  std::size_t Reads() const { return readOffsets.size(); }
};

// Holds the script by reference, so the script must outlive the file; the const methods record
// into it through that reference.
class ScriptedFile final : public platform::SharedReadFile {
 public:
  ScriptedFile(std::unique_ptr<platform::SharedReadFile> real, ReadScript& script)
      : real_(std::move(real)), script_(script) {}

  // Each query is counted before the failure check, so a failing query still shows up in
  // sizeQueries.
  std::optional<std::int64_t> Size() const override {
    ++script_.sizeQueries;
    if (script_.sizeFails) return std::nullopt;
    return real_->Size();
  }

  // The offset is pushed before the failure test, so right after the push Reads() is this call's
  // own number; with failingRead 10, the tenth call fails without touching the real file.
  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    script_.readOffsets.push_back(offset);
    if (script_.Reads() == script_.failingRead) {
      if (script_.failureThrows) throw std::runtime_error("injected read failure");
      return std::nullopt;
    }
    // Short reads come from shrinking the request, never from the real file, so the probe must
    // loop to fill what it wants.
    const auto got = real_->ReadAt(offset, buffer, std::min(count, script_.maxBytesPerRead));
    if (got) script_.bytesHanded += static_cast<std::int64_t>(*got);
    return got;
  }

 private:
  std::unique_ptr<platform::SharedReadFile> real_;
  ReadScript& script_;
};

// The POSIX file system, with every shared open handing out a file that follows the script.
class ScriptedFileSystem final : public platform::FileSystem {
 public:
  // Only OpenSharedRead differs from the real file system; every other override below forwards its
  // arguments unchanged.
  explicit ScriptedFileSystem(ReadScript& script)
      : real_(platform::MakeSystemFileSystem()), script_(script) {}

  std::vector<platform::ListedFile> ListNormalFiles(const std::string& folder) const override {
    return real_->ListNormalFiles(folder);
  }
  std::vector<std::string> ListSubfolders(const std::string& folder) const override {
    return real_->ListSubfolders(folder);
  }
  bool FolderExists(const std::string& path) const override { return real_->FolderExists(path); }
  std::optional<platform::FolderIdentity> FolderIdentityOf(const std::string& path) const override {
    return real_->FolderIdentityOf(path);
  }
  std::int64_t ExclusiveSizeTotal(const std::string& folder) const override {
    return real_->ExclusiveSizeTotal(folder);
  }
  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(
      const std::string& path) const override {
    return real_->ExclusiveFileSize(path);
  }
  platform::CopyResult CopyReplacing(const std::string& from,
                                     const std::string& to) const override {
    return real_->CopyReplacing(from, to);
  }
  platform::CopyResult WriteReplacing(const std::string& from, const std::string& to,
                                      const std::string& origin,
                                      const platform::FillFromSource& fill) const override {
    return real_->WriteReplacing(from, to, origin, fill);
  }
  platform::CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                                         std::int64_t lastWriteNs,
                                         const platform::FillTarget& fill) const override {
    return real_->WriteNewReplacing(to, origin, lastWriteNs, fill);
  }
  bool KeepsOrigins(const std::string& folder) const override {
    return real_->KeepsOrigins(folder);
  }
  platform::FileOrigin OriginOf(const std::string& path) const override {
    return real_->OriginOf(path);
  }
  std::optional<std::int64_t> FreeSpace(const std::string& folder) const override {
    return real_->FreeSpace(folder);
  }
  void ClearStaleTemporaries(const std::string& folder) const override {
    real_->ClearStaleTemporaries(folder);
  }
  platform::LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const override {
    return real_->StampTimeOf(lastWriteNs);
  }
  // Every file opened here records into the one script, so counts add up across opens. A real open
  // that fails yields nullptr unwrapped, as a missing file would.
  std::unique_ptr<platform::SharedReadFile> OpenSharedRead(const std::string& path) const override {
    if (script_.openThrows) throw std::runtime_error("injected open failure");
    auto file = real_->OpenSharedRead(path);
    if (!file) return nullptr;
    return std::make_unique<ScriptedFile>(std::move(file), script_);
  }
  bool MayRead(const std::string& path) const override { return real_->MayRead(path); }

 private:
  std::unique_ptr<platform::FileSystem> real_;
  ReadScript& script_;
};

// ---------------------------------------------------------------------------------------------
// Real pictures made once with an image tool and committed beside these tests.

struct FixtureCase {
  const char* file;
  Probe probe;
  const char* expected;
};

// The last two cases cross each probe with the other format's picture, expecting "0x0" rather than
// a wrong size.
TEST(PictureProbeTest, MeasuresRealPictures) {
  const FixtureCase cases[] = {
      {"baseline.jpg", Probe::Jpeg, "37x23"},
      {"progressive.jpg", Probe::Jpeg, "41x19"},
      // The 16x12 thumbnail sits inside the APP1 segment, which is jumped over by its length.
      {"exif-thumbnail.jpg", Probe::Jpeg, "64x48"},
      {"preamble.jpg", Probe::Jpeg, "29x17"},
      {"gif87a.gif", Probe::Gif, "13x7"},
      {"gif89a.gif", Probe::Gif, "23x11"},
      {"one-pixel.gif", Probe::Gif, "1x1"},
      {"widest.gif", Probe::Gif, "65535x1"},
      {"baseline.jpg", Probe::Gif, "0x0"},
      {"gif89a.gif", Probe::Jpeg, "0x0"},
  };
  const auto files = platform::MakeSystemFileSystem();
  for (const auto& c : cases) {
    EXPECT_EQ(Text(Measure(c.probe, *files, FixturePath(c.file))), c.expected)
        << c.file << (c.probe == Probe::Jpeg ? " as JPEG" : " as GIF");
  }
}

// ---------------------------------------------------------------------------------------------
// Crafted bytes, each read whole and a byte per read: the same bytes must decide the outcome
// however the file hands them out.

struct ByteCase {
  const char* what;
  Probe probe;
  std::string bytes;
  const char* expected;
};

// The scan header is a six-byte payload, so Segment gives it the length 8. The cut cases use
// offsets of kJpeg40x30, where the height is complete after byte 8.
std::vector<ByteCase> JpegByteCases() {
  const std::string scanHeader = Bytes({0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  return {
      {"frame header right after the start of image", Probe::Jpeg, kJpeg40x30, "40x30"},
      {"height first, then width, both big-endian", Probe::Jpeg,
       kStartOfImage + Frame(0xC0, 0x0102, 0x0304), "772x258"},
      {"dimensions up to 65535", Probe::Jpeg, kStartOfImage + Frame(0xC2, 65535, 65535),
       "65535x65535"},
      {"segment contents are jumped over, not scanned", Probe::Jpeg,
       kStartOfImage + Segment(0xE0, "JFIF" + std::string(10, '\0')) +
           Segment(0xDB, std::string(65, '\xFF')) + Frame(0xC0, 30, 40),
       "40x30"},
      {"a thumbnail frame inside APP1 is never seen", Probe::Jpeg,
       kStartOfImage + Segment(0xE1, std::string("Exif\0\0", 6) + kStartOfImage +
                                         Frame(0xC0, 12, 16)) +
           Frame(0xC0, 48, 64),
       "64x48"},
      {"code 0x01 carries a length and its segment is jumped over", Probe::Jpeg,
       kStartOfImage + Segment(0x01, Frame(0xC0, 1, 1)) + Frame(0xC0, 30, 40), "40x30"},
      {"bytes other than 0xFF between segments are passed over", Probe::Jpeg,
       kStartOfImage + Bytes({0x00, 0x11, 0x22}) + Frame(0xC0, 30, 40), "40x30"},
      {"a further start of image is passed over", Probe::Jpeg, kStartOfImage + kJpeg40x30,
       "40x30"},
      {"a preamble with stray 0xFF bytes before the start of image", Probe::Jpeg,
       "GIF89a saved page " + Bytes({0xFF, 0x00, 0xFF, 0xFF, 0x41}) + kJpeg40x30, "40x30"},
      {"a run of 0xFF before 0xD8", Probe::Jpeg, Bytes({0xFF, 0xFF, 0xFF, 0xD8}) +
                                                     Frame(0xC0, 30, 40), "40x30"},
      {"a fill byte between 0xFF and the marker code stops the scan", Probe::Jpeg,
       kStartOfImage + Bytes({0xFF}) + Frame(0xC0, 30, 40), "0x0"},
      {"no start of image", Probe::Jpeg, "<html>not a picture</html>" + Frame(0xC0, 30, 40),
       "0x0"},
      {"0xD8 without 0xFF before it", Probe::Jpeg, Bytes({0xD8}) + Frame(0xC0, 30, 40), "0x0"},
      {"start of image and nothing more", Probe::Jpeg, kStartOfImage, "0x0"},
      {"end of image is taken to carry a length", Probe::Jpeg,
       kStartOfImage + Bytes({0xFF, 0xD9}) + Frame(0xC0, 30, 40), "0x0"},
      {"start of scan before any frame: a stuffed FF 00 ends the scan", Probe::Jpeg,
       kStartOfImage + Segment(0xDA, scanHeader) + Bytes({0x12, 0x34, 0xFF, 0x00, 0x56}) +
           Frame(0xC0, 30, 40),
       "0x0"},
      {"start of scan before any frame: a frame met first is read", Probe::Jpeg,
       kStartOfImage + Segment(0xDA, scanHeader) + Bytes({0x12, 0x34, 0x56}) +
           Frame(0xC0, 30, 40),
       "40x30"},
      {"length 0 moves back into the length field and goes on", Probe::Jpeg,
       kStartOfImage + Bytes({0xFF, 0xE0, 0x00, 0x00}) + Frame(0xC0, 30, 40), "40x30"},
      {"length 1 moves back into the length field and goes on", Probe::Jpeg,
       kStartOfImage + Bytes({0xFF, 0xE0, 0x00, 0x01}) + Frame(0xC0, 30, 40), "40x30"},
      {"a jump beyond the end", Probe::Jpeg, kStartOfImage + Bytes({0xFF, 0xE1, 0xFF, 0xFF}) +
                                                 Frame(0xC0, 30, 40), "0x0"},
      {"cut after the marker's 0xFF", Probe::Jpeg, kStartOfImage + Bytes({0xFF}), "0x0"},
      {"cut inside a segment length", Probe::Jpeg, kStartOfImage + Bytes({0xFF, 0xE0, 0x00}),
       "0x0"},
      {"cut inside the height", Probe::Jpeg, kJpeg40x30.substr(0, 8), "0x0"},
      {"cut between height and width", Probe::Jpeg, kJpeg40x30.substr(0, 9), "0x30"},
      {"cut inside the width", Probe::Jpeg, kJpeg40x30.substr(0, 10), "0x30"},
      {"empty file", Probe::Jpeg, "", "0x0"},
  };
}

// The first case shows the order: "GIF89a" followed by 01 02 03 04 gives a width of 0x0201 = 513
// and a height of 0x0403 = 1027.
std::vector<ByteCase> GifByteCases() {
  return {
      {"GIF89a, little-endian words", Probe::Gif, "GIF89a" + Bytes({0x01, 0x02, 0x03, 0x04}),
       "513x1027"},
      {"GIF87a", Probe::Gif, GifHeader("87a", 40, 30), "40x30"},
      {"the version bytes are not looked at", Probe::Gif, GifHeader("xyz", 5, 6), "5x6"},
      {"width 0 and height 0", Probe::Gif, GifHeader("89a", 0, 0), "0x0"},
      {"65535 wide", Probe::Gif, GifHeader("89a", 65535, 1), "65535x1"},
      {"9 bytes: cut inside the height", Probe::Gif, kGif40x30.substr(0, 9), "40x0"},
      {"8 bytes: cut after the width", Probe::Gif, kGif40x30.substr(0, 8), "40x0"},
      {"7 bytes: cut inside the width", Probe::Gif, kGif40x30.substr(0, 7), "0x0"},
      {"the letters only", Probe::Gif, "GIF", "0x0"},
      {"first letter wrong", Probe::Gif, "XIF89a" + kGif40x30.substr(6), "0x0"},
      {"second letter wrong", Probe::Gif, "GXF89a" + kGif40x30.substr(6), "0x0"},
      {"third letter wrong", Probe::Gif, "GIX89a" + kGif40x30.substr(6), "0x0"},
      {"lower-case letters", Probe::Gif, "gif89a" + kGif40x30.substr(6), "0x0"},
      {"a JPEG", Probe::Gif, kJpeg40x30, "0x0"},
      {"empty file", Probe::Gif, "", "0x0"},
  };
}

struct ReadingStyle {
  const char* name;
  std::size_t maxBytesPerRead;
};

// One byte per read makes every byte boundary a read boundary, so a probe that assumes it got all
// it asked for in one call gives a different answer.
constexpr ReadingStyle kReadingStyles[] = {
    {"whole reads", std::numeric_limits<std::size_t>::max()},
    {"one byte per read", 1},
};

// The one path is rewritten for each case. A fresh script and file system per style keep the
// counts of one run out of the next.
void ExpectByteCases(const std::vector<ByteCase>& cases) {
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "probe.bin";
    WriteFile(path, c.bytes);
    for (const auto& style : kReadingStyles) {
      ReadScript script{.maxBytesPerRead = style.maxBytesPerRead};
      const ScriptedFileSystem files(script);
      EXPECT_EQ(Text(Measure(c.probe, files, path)), c.expected) << c.what << ", " << style.name;
    }
  }
}

TEST(PictureProbeTest, JpegByteRules) { ExpectByteCases(JpegByteCases()); }

TEST(PictureProbeTest, GifByteRules) { ExpectByteCases(GifByteCases()); }

// Every marker code in front of a segment of length 11 that would read as 6x5, followed by a
// 40x30 frame: the code decides whether the first is read, jumped over, or ends the scan.
TEST(PictureProbeTest, EveryMarkerCodeFollowsItsRule) {
  // The ten codes whose segment is read as a frame header; 0xC4, 0xC8 and 0xCC lie between them
  // but are not read as frames.
  const std::vector<int> frameCodes = {0xC0, 0xC1, 0xC2, 0xC3, 0xC9,
                                       0xCA, 0xCB, 0xCD, 0xCE, 0xCF};
  TempDir dir;
  const std::string path = dir / "codes.jpg";
  const auto files = platform::MakeSystemFileSystem();
  for (int code = 0x00; code <= 0xFF; ++code) {
    const bool isFrame =
        std::find(frameCodes.begin(), frameCodes.end(), code) != frameCodes.end();
    // Codes 0x00, 0x02 to 0xBF and 0xFF end the scan. Every other non-frame code, 0x01 included,
    // is expected to let the scan reach the 40x30 frame, past the eleven-byte first segment.
    const bool stops = code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF;
    const char* expected = isFrame ? "6x5" : stops ? "0x0" : "40x30";
    // The first frame measures 6 wide and 5 high, distinct from the 40x30 behind it, so the result
    // shows which frame was read.
    WriteFile(path, kStartOfImage + Frame(code, 5, 6) + Frame(0xC0, 30, 40));
    EXPECT_EQ(Text(ReadJpegSize(*files, path)), expected) << "marker code " << code;
  }
}

// ---------------------------------------------------------------------------------------------
// How the probe reads: through a buffer, lazily, and never more than the file holds.

TEST(PictureProbeTest, ALargeNonPictureIsReadOnceInLargeBlocks) {
  TempDir dir;
  const std::string path = dir / "page.jpg";
  // One MiB and one byte of 'A', with no 0xFF anywhere, so the scan has to run to the very end.
  const std::int64_t size = 1024 * 1024 + 1;
  WriteFile(path, std::string(static_cast<std::size_t>(size), 'A'));
  ReadScript script;
  const ScriptedFileSystem files(script);

  EXPECT_EQ(Text(ReadJpegSize(files, path)), "0x0");
  // A reader making a call per byte would make a million.
  EXPECT_LE(script.Reads(), static_cast<std::size_t>(size / 4096 + 2));
  // The bound 1048577 / 4096 + 2 is 258 calls, so reads must average about 4096 bytes or more.
  EXPECT_EQ(script.bytesHanded, size) << "every byte read exactly once";
}

TEST(PictureProbeTest, JumpsInsideTheBufferCostNoRead) {
  TempDir dir;
  const std::string path = dir / "many-segments.jpg";
  std::string bytes = kStartOfImage;
  // Each segment is 104 bytes, so the file is 20815 bytes with the frame at its end. One read
  // means the first read has to bring in all of them.
  for (int i = 0; i < 200; ++i) bytes += Segment(0xE2, std::string(100, '\xFF'));
  WriteFile(path, bytes + Frame(0xC0, 30, 40));
  ReadScript script;
  const ScriptedFileSystem files(script);

  EXPECT_EQ(Text(ReadJpegSize(files, path)), "40x30");
  EXPECT_EQ(script.Reads(), 1u);
  // A single size query means the probe learns the length once and reuses it for every end test.
  EXPECT_EQ(script.sizeQueries, 1) << "the size is learned once per probe";
}

TEST(PictureProbeTest, JumpsOutsideTheBufferReadOnlyWhereTheyLand) {
  TempDir dir;
  const std::string path = dir / "long-segments.jpg";
  const int jumps = 3;
  std::string bytes = kStartOfImage;
  // A payload of 65533 makes the length field 65535, the largest it holds, so each jump lands well
  // outside any earlier read. The bytesHanded bound shows the skipped bytes are never read.
  for (int i = 0; i < jumps; ++i) bytes += Segment(0xE1, std::string(65533, '\xFF'));
  bytes += Frame(0xC0, 30, 40);
  WriteFile(path, bytes);
  ReadScript script;
  const ScriptedFileSystem files(script);

  EXPECT_EQ(Text(ReadJpegSize(files, path)), "40x30");
  EXPECT_EQ(script.Reads(), 1u + jumps) << "one read at the start, one where each jump lands";
  EXPECT_LE(script.bytesHanded, static_cast<std::int64_t>(bytes.size()));
}

TEST(PictureProbeTest, AJumpPastTheEndReadsNothingMore) {
  TempDir dir;
  const std::string path = dir / "jump.jpg";
  // The length 0xFFFF points far beyond the nine-byte file. One read means the probe sees from the
  // known size that the landing is past the end, without reading there.
  WriteFile(path, kStartOfImage + Bytes({0xFF, 0xE1, 0xFF, 0xFF}) + "abc");
  ReadScript script;
  const ScriptedFileSystem files(script);

  EXPECT_EQ(Text(ReadJpegSize(files, path)), "0x0");
  EXPECT_EQ(script.Reads(), 1u);
}

// Read a byte per call, the offsets asked for trace the position as an unbuffered reader would
// move it: a short length sends the scan back over its own length bytes. Going back one byte
// lands on the byte still held from the last read, which costs no read.
TEST(PictureProbeTest, ALengthBelowTwoGoesBackIntoTheLengthField) {
  // The frame starts at offset 6, so offsets 6 to 14 cover its marker, length, precision, height
  // and width. The component bytes at 15-18 are never asked for, since the width ends the probe.
  const std::vector<std::int64_t> frameOffsets = {6, 7, 8, 9, 10, 11, 12, 13, 14};
  // Length 0 lands back at offset 4, so 4 and 5 are read again and passed over as zero bytes.
  // Length 1 lands at 5, the byte still held, and length 2 does not move at all.
  const struct {
    int length;
    std::vector<std::int64_t> before;
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 4, 5}},
      {1, {0, 1, 2, 3, 4, 5}},
      {2, {0, 1, 2, 3, 4, 5}},
  };
  TempDir dir;
  const std::string path = dir / "short-length.jpg";
  for (const auto& c : cases) {
    WriteFile(path, kStartOfImage + Bytes({0xFF, 0xE0}) + BigEndian(c.length) +
                        Frame(0xC0, 30, 40));
    // A fresh script per case, so readOffsets holds only this case's calls.
    ReadScript script{.maxBytesPerRead = 1};
    const ScriptedFileSystem files(script);
    std::vector<std::int64_t> expected = c.before;
    expected.insert(expected.end(), frameOffsets.begin(), frameOffsets.end());

    EXPECT_EQ(Text(ReadJpegSize(files, path)), "40x30") << "length " << c.length;
    EXPECT_EQ(script.readOffsets, expected) << "length " << c.length;
  }
}

// ---------------------------------------------------------------------------------------------
// Failures: each ends the probe with what it had stored, and nothing leaves it.

struct FaultCase {
  const char* what;
  Probe probe;
  std::string bytes;
  ReadScript script;
  const char* expected;
};

// Read 10 is the first width byte, so the stored height of 30 survives. GIF read 7 is the second
// height byte, after the width of 40 was stored.
TEST(PictureProbeTest, FailuresKeepWhatWasStored) {
  // With a byte per read, JPEG 40x30 takes reads 1-2 for FF D8, 3-4 for FF C0, 5-6 for the
  // length, 7 for the precision, 8-9 for the height and 10-11 for the width; the GIF header
  // takes 1-3 for the letters, then 4-5 for the width and 6-7 for the height after the jump.
  const FaultCase cases[] = {
      {"size unknown: the JPEG marker scan ends at its first end test", Probe::Jpeg, kJpeg40x30,
       {.sizeFails = true}, "0x0"},
      {"size unknown: the GIF probe never asks for it", Probe::Gif, kGif40x30,
       {.sizeFails = true}, "40x30"},
      {"JPEG read failing inside the width", Probe::Jpeg, kJpeg40x30,
       {.maxBytesPerRead = 1, .failingRead = 10}, "0x30"},
      {"JPEG read throwing inside the width", Probe::Jpeg, kJpeg40x30,
       {.maxBytesPerRead = 1, .failingRead = 10, .failureThrows = true}, "0x30"},
      {"GIF read failing inside the height", Probe::Gif, kGif40x30,
       {.maxBytesPerRead = 1, .failingRead = 7}, "40x0"},
      {"GIF read throwing inside the height", Probe::Gif, kGif40x30,
       {.maxBytesPerRead = 1, .failingRead = 7, .failureThrows = true}, "40x0"},
      {"the first read failing", Probe::Jpeg, kJpeg40x30, {.failingRead = 1}, "0x0"},
      {"the open throwing", Probe::Gif, kGif40x30, {.openThrows = true}, "0x0"},
  };
  TempDir dir;
  const std::string path = dir / "fault.bin";
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    // A copy, so the case table stays untouched and the counts start from the case's own values.
    ReadScript script = c.script;
    const ScriptedFileSystem files(script);
    PictureSize size;
    // Thrown read and open failures are expected to stay inside the probe; the size is then
    // compared with what it had stored.
    EXPECT_NO_THROW(size = Measure(c.probe, files, path)) << c.what;
    EXPECT_EQ(Text(size), c.expected) << c.what;
  }
}

// Opening fails on the real file system, and both probes are expected to answer "0x0" rather than
// throw.
TEST(PictureProbeTest, AMissingFileMeasuresNothing) {
  TempDir dir;
  const auto files = platform::MakeSystemFileSystem();
  EXPECT_EQ(Text(ReadJpegSize(*files, dir / "gone.jpg")), "0x0") << "JPEG";
  EXPECT_EQ(Text(ReadGifSize(*files, dir / "gone.gif")), "0x0") << "GIF";
}

// The contents and last-write time are checked after a probe, so measuring must neither write to
// the file nor touch its timestamp.
TEST(PictureProbeTest, ProbingLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "picture.jpg";
  WriteFile(path, kJpeg40x30);
  test::SetLastWrite(path, 1000000000);
  const auto files = platform::MakeSystemFileSystem();

  EXPECT_EQ(Text(ReadJpegSize(*files, path)), "40x30");
  EXPECT_EQ(test::ReadFile(path), kJpeg40x30) << "contents";
  EXPECT_EQ(test::LastWrite(path), 1000000000) << "last-write time";
}

// ---------------------------------------------------------------------------------------------
// The filter: which names are probed, and the limits.

struct Limits {
  std::int32_t minWidth, maxWidth, minHeight, maxHeight;
};

constexpr Limits kWide{1, 2000, 1, 2000};
constexpr Limits kOneNarrower{1, 39, 1, 2000};  // one pixel less than 40 wide
// Each minimum lies above its maximum, so no measured size can pass. The cases show that sizes the
// probe could not measure still pass.
constexpr Limits kExcludeAll{10, 5, 10, 5};

// CacheFolder is the folder the filter joins each name with before opening it.
CopySettings SettingsWith(const std::string& cacheFolder, bool picSize, Limits limits) {
  CopySettings settings;
  settings.CacheFolder = cacheFolder;
  settings.PicSize = picSize;
  settings.MinWidth = limits.minWidth;
  settings.MaxWidth = limits.maxWidth;
  settings.MinHeight = limits.minHeight;
  settings.MaxHeight = limits.maxHeight;
  return settings;
}

// opens is the expected count of OpenSharedRead calls; 0 marks names the filter passes without
// looking inside.
struct LimitCase {
  const char* what;
  const char* name;
  bool picSize;
  Limits limits;
  bool passes;
  int opens;
};

TEST(PictureProbeTest, PictureLimits) {
  TempDir dir;
  for (const char* name :
       {"a.jpg", "a.JPG", "a.Jpeg", "a.jpeg", "a.jpe", "a.jfif", "a.png", "a.bmp", "a"})
    WriteFile(dir / name, kJpeg40x30);
  for (const char* name : {"a.gif", "a.GIF", "a.Gif", "b.jpg.gif", "b.gif.jpg"})
    WriteFile(dir / name, kGif40x30);
  WriteFile(dir / "page.jpg", "<html>not a picture</html>");
  WriteFile(dir / "zero.gif", GifHeader("89a", 0, 0));
  WriteFile(dir / "short.gif", kGif40x30.substr(0, 8));
  WriteFile(dir / "wide.gif", GifHeader("89a", 65535, 1));

  // Limits are inclusive at both ends. A 0x0 result passes under any limits, but one zero
  // dimension beside a measured one is judged like any other value, as the 40x0 cases show.
  std::vector<LimitCase> cases = {
      {"PicSize off: passes unopened", "a.jpg", false, kExcludeAll, true, 0},
      {"exactly MaxWidth wide and MinHeight high", "a.jpg", true, {1, 40, 30, 2000}, true, 1},
      {"exactly MinWidth wide and MaxHeight high", "a.jpg", true, {40, 2000, 1, 30}, true, 1},
      {"one pixel wider than MaxWidth", "a.jpg", true, kOneNarrower, false, 1},
      {"one pixel narrower than MinWidth", "a.jpg", true, {41, 2000, 1, 2000}, false, 1},
      {"one pixel shorter than MinHeight", "a.jpg", true, {1, 2000, 31, 2000}, false, 1},
      {"one pixel taller than MaxHeight", "a.jpg", true, {1, 2000, 1, 29}, false, 1},
      {".JPG is probed", "a.JPG", true, kOneNarrower, false, 1},
      {".Jpeg is probed", "a.Jpeg", true, kOneNarrower, false, 1},
      {".jpeg is probed", "a.jpeg", true, kOneNarrower, false, 1},
      {".gif is probed", "a.gif", true, kOneNarrower, false, 1},
      {".GIF is probed", "a.GIF", true, kOneNarrower, false, 1},
      {".Gif is probed", "a.Gif", true, kOneNarrower, false, 1},
      {".jpe is not probed", "a.jpe", true, kOneNarrower, true, 0},
      {".jfif is not probed", "a.jfif", true, kOneNarrower, true, 0},
      {".png is not probed", "a.png", true, kOneNarrower, true, 0},
      {".bmp is not probed", "a.bmp", true, kOneNarrower, true, 0},
      {"no extension is not probed", "a", true, kOneNarrower, true, 0},
      {"the last extension decides: GIF probe", "b.jpg.gif", true, kOneNarrower, false, 1},
      {"the last extension decides: JPEG probe finds nothing", "b.gif.jpg", true, kOneNarrower,
       true, 1},
      {"limits that exclude everything: measured picture", "a.jpg", true, kExcludeAll, false, 1},
      {"limits that exclude everything: unmeasurable picture", "page.jpg", true, kExcludeAll,
       true, 1},
      {"limits that exclude everything: GIF of 0x0", "zero.gif", true, kExcludeAll, true, 1},
      {"limits that exclude everything: missing file", "gone.jpg", true, kExcludeAll, true, 1},
      {"40x0 with MinHeight 1", "short.gif", true, kWide, false, 1},
      {"40x0 with MinHeight 0, judged by its width", "short.gif", true, {1, 2000, 0, 2000},
       true, 1},
      {"40x0 with MinHeight -5, judged by its width", "short.gif", true, {1, 2000, -5, 2000},
       true, 1},
      {"40x0 with MinHeight 0, too wide", "short.gif", true, {1, 39, 0, 2000}, false, 1},
      {"65535 wide within MaxWidth 65535", "wide.gif", true, {1, 65535, 1, 1}, true, 1},
      {"65535 wide beyond MaxWidth 65534", "wide.gif", true, {1, 65534, 1, 1}, false, 1},
  };
#ifndef _WIN32
  // Links to files are made on Windows only with a privilege a test does not have.
  ASSERT_EQ(symlink("a.jpg", (dir / "link.jpg").c_str()), 0);
  // The link is opened once yet passes limits that reject a.jpg's 40 width, so nothing is measured
  // through it.
  cases.push_back({"a link to a picture is not followed", "link.jpg", true, kOneNarrower, true, 1});
#endif
  for (const auto& c : cases) {
    // A fresh wrapper per case, so its call counts start at zero.
    const test::WrappedFileSystem files;
    const CopySettings settings = SettingsWith(dir.Path(), c.picSize, c.limits);
    EXPECT_EQ(IsWithinPictureLimits(settings, files, c.name), c.passes) << c.what;
    EXPECT_EQ(files.CallCount("OpenSharedRead"), c.opens) << c.what;
    // The one open must be of the cache folder joined with the name, not of the bare name.
    EXPECT_EQ(files.CallCount("OpenSharedRead", dir / c.name), c.opens)
        << c.what << ": opened as the cache folder joined with the name";
  }
}

TEST(PictureProbeTest, AFileHeldOpenByAWriterIsStillProbed) {
  TempDir dir;
  const std::string path = dir / "downloading.jpg";
  WriteFile(path, kJpeg40x30);
  // The writer keeps the file open for writing while the probe and the filter read it through
  // their shared open.
  test::HeldOpen writer(path, test::HeldOpen::Access::Write);
  ASSERT_TRUE(writer.Holding());
  const auto files = platform::MakeSystemFileSystem();

  EXPECT_EQ(Text(ReadJpegSize(*files, path)), "40x30") << "measured while held open";
  EXPECT_FALSE(IsWithinPictureLimits(SettingsWith(dir.Path(), true, kOneNarrower), *files,
                                     "downloading.jpg"))
      << "judged while held open";
}

}  // namespace
}  // namespace kestrow::engine
