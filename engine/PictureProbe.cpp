// The picture dimension filter: JPEG frame headers and GIF screen descriptors read from the cache
// file through a buffered, positioned reader over a shared open.
#include "engine/PictureProbe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunPreparation.h"
#include "platform/AsciiText.h"
#include "platform/BytesFile.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

// A probe moves through its file a byte at a time; the buffer lets a non-picture saved under a
// .jpg name cost one pass over the file rather than one system call per byte.
constexpr std::size_t kBufferBytes = 64 * 1024;

// A current position over the open file, read byte by byte as an unbuffered file would be. The
// readers give nothing at the end of the file or when a read fails, and the probes then end with
// what they had stored.
class PictureReader {
 public:
  explicit PictureReader(const platform::SharedReadFile& file) : file_(file) {}

  std::optional<std::uint8_t> ReadByte();
  // Reads up to and including the next byte of value `wanted`; false when the end of the file or
  // a failed read comes first. The outcome of ReadByte in a loop, without a step per byte.
  bool ReadPast(std::uint8_t wanted);
  // first + 256 * second.
  std::optional<std::uint16_t> ReadWordLE();
  // 256 * first + second.
  std::optional<std::uint16_t> ReadWordBE();

  std::int64_t Position() const { return position_; }
  // Costs nothing by itself: a target outside the buffer is read only when a byte is asked for
  // there, so a jump past the end of the file reads nothing.
  void MoveTo(std::int64_t position) { position_ = position; }

  // True at or past the end of the file; nothing when its size cannot be learned.
  std::optional<bool> AtEnd();

 private:
  bool BufferHolds(std::int64_t position) const;
  bool FillBufferAt(std::int64_t position);

  const platform::SharedReadFile& file_;
  std::vector<unsigned char> buffer_;
  std::int64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::int64_t position_ = 0;
  std::optional<std::int64_t> size_;
};

std::optional<std::uint8_t> PictureReader::ReadByte() {
  if (!BufferHolds(position_) && !FillBufferAt(position_)) return std::nullopt;
  const std::uint8_t byte = buffer_[static_cast<std::size_t>(position_ - bufferStart_)];
  ++position_;
  return byte;
}

bool PictureReader::ReadPast(std::uint8_t wanted) {
  for (;;) {
    if (!BufferHolds(position_) && !FillBufferAt(position_)) return false;
    const unsigned char* from = buffer_.data() + (position_ - bufferStart_);
    const std::size_t left = bufferLength_ - static_cast<std::size_t>(position_ - bufferStart_);
    const void* found = std::memchr(from, wanted, left);
    if (found != nullptr) {
      position_ += static_cast<const unsigned char*>(found) - from + 1;
      return true;
    }
    position_ += static_cast<std::int64_t>(left);
  }
}

std::optional<std::uint16_t> PictureReader::ReadWordLE() {
  const auto first = ReadByte();
  if (!first) return std::nullopt;
  const auto second = ReadByte();
  if (!second) return std::nullopt;
  return static_cast<std::uint16_t>(*first + 256 * *second);
}

std::optional<std::uint16_t> PictureReader::ReadWordBE() {
  const auto first = ReadByte();
  if (!first) return std::nullopt;
  const auto second = ReadByte();
  if (!second) return std::nullopt;
  return static_cast<std::uint16_t>(256 * *first + *second);
}

// The size is learned at the first end test and kept for the rest of the probe: one query per
// probe instead of one per marker, and a file the browser is still extending is judged by the
// length it had when the marker scan began.
std::optional<bool> PictureReader::AtEnd() {
  if (!size_) size_ = file_.Size();
  if (!size_) return std::nullopt;
  return position_ >= *size_;
}

bool PictureReader::BufferHolds(std::int64_t position) const {
  return position >= bufferStart_ &&
         position - bufferStart_ < static_cast<std::int64_t>(bufferLength_);
}

bool PictureReader::FillBufferAt(std::int64_t position) {
  if (buffer_.empty()) buffer_.resize(kBufferBytes);
  bufferStart_ = position;
  bufferLength_ = 0;
  const auto got = file_.ReadAt(position, buffer_.data(), buffer_.size());
  if (!got || *got == 0) return false;
  bufferLength_ = *got;
  return true;
}

void ReadGifScreenSize(PictureReader& reader, PictureSize& size) {
  for (const std::uint8_t letter : {'G', 'I', 'F'}) {
    const auto byte = reader.ReadByte();
    if (!byte || *byte != letter) return;
  }
  reader.MoveTo(reader.Position() + 3);  // the version, "87a" or "89a", is not looked at
  const auto width = reader.ReadWordLE();
  if (!width) return;
  size.Width = *width;
  const auto height = reader.ReadWordLE();
  if (!height) return;
  size.Height = *height;
}

// Any run of 0xFF followed by 0xD8, anywhere in the file, so that a preamble does not hide the
// picture. Only the end of the file stops the search.
bool FindStartOfImage(PictureReader& reader) {
  for (;;) {
    if (!reader.ReadPast(0xFF)) return false;
    std::optional<std::uint8_t> byte;
    do {
      byte = reader.ReadByte();
      if (!byte) return false;
    } while (*byte == 0xFF);
    if (*byte == 0xD8) return true;
  }
}

bool IsFrameHeader(std::uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC9 && marker <= 0xCB) ||
         (marker >= 0xCD && marker <= 0xCF);
}

// Every code the marker loop takes to be followed by a segment length.
bool HasSegmentLength(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xC0 && marker <= 0xFE);
}

// JPEG order: sample precision, then lines (the height), then samples per line (the width).
void ReadFrameSize(PictureReader& reader, PictureSize& size) {
  if (!reader.ReadByte()) return;
  const auto height = reader.ReadWordBE();
  if (!height) return;
  size.Height = *height;
  const auto width = reader.ReadWordBE();
  if (!width) return;
  size.Width = *width;
}

enum class MarkerScan { GoOn, Stop };

// One step of the marker loop: a byte other than 0xFF is passed over, a further start of image is
// passed over, a frame header is read, any other segment is jumped over by its length.
MarkerScan ReadMarkerStep(PictureReader& reader, PictureSize& size) {
  const auto lead = reader.ReadByte();
  if (!lead) return MarkerScan::Stop;
  if (*lead != 0xFF) return MarkerScan::GoOn;
  const auto marker = reader.ReadByte();
  if (!marker) return MarkerScan::Stop;
  if (*marker == 0xD8) return MarkerScan::GoOn;
  if (!HasSegmentLength(*marker)) return MarkerScan::Stop;
  const auto length = reader.ReadWordBE();
  if (!length) return MarkerScan::Stop;
  if (IsFrameHeader(*marker)) {
    ReadFrameSize(reader, size);
    return MarkerScan::Stop;
  }
  // The length counts its own two bytes. A length below 2 lands inside the length field, and the
  // scan goes on forward from there: each step still gains at least two bytes, so the scan ends.
  reader.MoveTo(reader.Position() + *length - 2);
  return MarkerScan::GoOn;
}

void ReadJpegFrameSize(PictureReader& reader, PictureSize& size) {
  if (!FindStartOfImage(reader)) return;
  for (;;) {
    const auto atEnd = reader.AtEnd();
    if (!atEnd || *atEnd) return;
    if (ReadMarkerStep(reader, size) == MarkerScan::Stop) return;
  }
}

// The stretch of a file that holds a picture, seen as a file of its own.
class FileStretch final : public platform::SharedReadFile {
 public:
  FileStretch(std::unique_ptr<platform::SharedReadFile> file, std::int64_t offset,
              std::int64_t length)
      : file_(std::move(file)), offset_(offset), length_(length) {}

  std::optional<std::int64_t> Size() const override { return length_; }

  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    if (offset >= length_) return 0;
    const auto within = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), length_ - offset));
    return file_->ReadAt(offset_ + offset, buffer, within);
  }

 private:
  std::unique_ptr<platform::SharedReadFile> file_;
  std::int64_t offset_;
  std::int64_t length_;
};

// How much of a coded body is decoded for the probe: a JPEG's frame header comes after its
// metadata segments (each at most 64 KiB), a GIF's screen size at its start.
constexpr std::size_t kDecodedProbeBytes = 256 * 1024;

std::unique_ptr<platform::SharedReadFile> OpenPicture(const platform::FileSystem& files,
                                                      const PictureSource& source) {
  auto file = files.OpenSharedRead(source.Path);
  if (!file || !source.Length) return file;
  return std::make_unique<FileStretch>(std::move(file), source.Offset, *source.Length);
}

// Opens the file with sharing and runs `probe` over it. Whatever goes wrong on the way, an
// exception from the platform included, ends the probe with the dimensions stored so far: the
// filter must never disturb the pass.
template <typename Open, typename Probe>
PictureSize Measure(Open open, Probe probe) {
  PictureSize size;
  try {
    const std::unique_ptr<platform::SharedReadFile> file = open();
    if (!file) return size;
    PictureReader reader(*file);
    probe(reader, size);
  } catch (...) {
    // Absorbed by design: an unreadable picture passes with what was learned.
  }
  return size;
}

// The probe the name's extension calls for; nothing for a name that is no JPEG or GIF.
using Probe = void (*)(PictureReader&, PictureSize&);
Probe ProbeFor(const std::string& name) {
  const std::string extension = platform::UpperCaseAscii(platform::ExtensionOf(name));
  if (extension == ".JPG" || extension == ".JPEG") return ReadJpegFrameSize;
  if (extension == ".GIF") return ReadGifScreenSize;
  return nullptr;
}

bool IsBetween(std::int32_t low, std::uint16_t value, std::int32_t high) {
  return low <= value && value <= high;
}

bool IsWithinLimits(const CopySettings& settings, const PictureSize& size) {
  if (size.Width == 0 && size.Height == 0) return true;
  return IsBetween(settings.MinWidth, size.Width, settings.MaxWidth) &&
         IsBetween(settings.MinHeight, size.Height, settings.MaxHeight);
}

}  // namespace

PictureSize ReadJpegSize(const platform::FileSystem& files, const PictureSource& source) {
  return Measure([&] { return OpenPicture(files, source); }, ReadJpegFrameSize);
}

PictureSize ReadGifSize(const platform::FileSystem& files, const PictureSource& source) {
  return Measure([&] { return OpenPicture(files, source); }, ReadGifScreenSize);
}

PictureSize ReadJpegSize(const platform::FileSystem& files, const std::string& path) {
  return ReadJpegSize(files, WholeFile(path));
}

PictureSize ReadGifSize(const platform::FileSystem& files, const std::string& path) {
  return ReadGifSize(files, WholeFile(path));
}

bool IsWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                           const std::string& name) {
  return IsWithinPictureLimits(settings, files, name,
                               WholeFile(platform::JoinPath(settings.CacheFolder, name)));
}

bool IsWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                           const std::string& name, const PictureSource& source) {
  const Probe probe = ProbeFor(name);
  if (!settings.PicSize || probe == nullptr) return true;
  return IsWithinLimits(settings, Measure([&] { return OpenPicture(files, source); }, probe));
}

bool IsWithinPictureLimits(const CopySettings& settings, const std::string& name,
                           const BodySource& body, ContentCoding coding) {
  const Probe probe = ProbeFor(name);
  if (!settings.PicSize || probe == nullptr) return true;
  const auto open = [&]() -> std::unique_ptr<platform::SharedReadFile> {
    return std::make_unique<platform::BytesFile>(DecodedStart(body, coding, kDecodedProbeBytes));
  };
  return IsWithinLimits(settings, Measure(open, probe));
}

}  // namespace kestrow::engine
