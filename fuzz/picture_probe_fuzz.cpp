// libFuzzer entry for the picture probe: any bytes, served from memory, go through the JPEG and
// GIF probes and the filter. A probe must end, stay within a bounded number of reads and bytes,
// and give the same answer however the file hands out its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/PictureProbe.h"
#include "fuzz/ReadOnlyFileSystem.h"
#include "platform/FileSystem.h"

namespace {

using kestrow::engine::PictureSize;

// A probe reads forward, except that a segment length below 2 gives back at most two of the four
// bytes its step read, so no probe needs more than two reads per byte of the file plus the frame
// header and the read that meets the end. Going past these limits means a probe is looping.
std::size_t ReadLimit(std::size_t size) { return 2 * size + 16; }

struct ReadCounts {
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

class MemoryFile final : public kestrow::platform::SharedReadFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size, std::size_t maxBytesPerRead,
             ReadCounts& counts)
      : data_(data), size_(size), maxBytesPerRead_(maxBytesPerRead), counts_(counts) {}

  std::optional<std::int64_t> Size() const override { return static_cast<std::int64_t>(size_); }

  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    if (offset < 0 || ++counts_.calls > ReadLimit(size_)) std::abort();
    const auto start = static_cast<std::uint64_t>(offset);
    if (start >= size_) return 0;
    const std::size_t handed = std::min({count, size_ - static_cast<std::size_t>(start),
                                         maxBytesPerRead_});
    std::memcpy(buffer, data_ + start, handed);
    counts_.bytes += handed;
    if (counts_.bytes > ReadLimit(size_)) std::abort();
    return handed;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t maxBytesPerRead_;
  ReadCounts& counts_;
};

// Every shared open, whatever the path, gives the fuzzer's bytes; nothing touches the disk.
class MemoryFileSystem final : public kestrow::fuzz::ReadOnlyFileSystem {
 public:
  MemoryFileSystem(const std::uint8_t* data, std::size_t size, std::size_t maxBytesPerRead)
      : data_(data), size_(size), maxBytesPerRead_(maxBytesPerRead) {}

  std::unique_ptr<kestrow::platform::SharedReadFile> OpenSharedRead(
      const std::string&) const override {
    counts_ = {};  // the limits hold per probe
    return std::make_unique<MemoryFile>(data_, size_, maxBytesPerRead_, counts_);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t maxBytesPerRead_;
  mutable ReadCounts counts_;
};

bool operator==(PictureSize left, PictureSize right) {
  return left.Width == right.Width && left.Height == right.Height;
}

// One byte per read first, as an unbuffered file gives them: there every byte a probe takes costs
// a read, so a probe that loops is caught by the read limit rather than by the time-out. Then
// reads cut short at odd places, then whole reads.
constexpr std::size_t kReadSizes[] = {1, 3, std::numeric_limits<std::size_t>::max()};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<PictureSize> jpeg;
  std::optional<PictureSize> gif;
  for (const std::size_t readSize : kReadSizes) {
    const MemoryFileSystem files(data, size, readSize);
    const PictureSize jpegNow = kestrow::engine::ReadJpegSize(files, "x.jpg");
    const PictureSize gifNow = kestrow::engine::ReadGifSize(files, "x.gif");
    if ((jpeg && !(*jpeg == jpegNow)) || (gif && !(*gif == gifNow))) std::abort();
    jpeg = jpegNow;
    gif = gifNow;
  }

  kestrow::engine::CopySettings settings = kestrow::engine::CopySettings::WithDefaults();
  settings.PicSize = true;
  const MemoryFileSystem files(data, size, std::numeric_limits<std::size_t>::max());
  kestrow::engine::IsWithinPictureLimits(settings, files, "x.jpg");
  kestrow::engine::IsWithinPictureLimits(settings, files, "x.gif");
  return 0;
}
