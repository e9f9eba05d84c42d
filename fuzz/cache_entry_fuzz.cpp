// libFuzzer entry for the browser cache entry readers: any bytes, under a Firefox and a Chromium
// entry name, are read as an entry; whatever comes of it must lie inside the file, be named safely,
// and decode within bounds under every coding. The same bytes read as a Chromium ranges file join
// into a body of exactly the length asked for, or into none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cache/CacheFiles.h"
#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/FirefoxEntry.h"
#include "engine/cache/ContentCoding.h"
#include "engine/cache/EntryNames.h"
#include "platform/FileSystem.h"

namespace {

using namespace kestrow::engine;

// The fuzzer's bytes, handed out a few at a time so that short reads are met too.
class FuzzFile final : public kestrow::platform::SharedReadFile {
 public:
  FuzzFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::optional<std::int64_t> Size() const override { return static_cast<std::int64_t>(size_); }
  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    if (offset < 0) std::abort();  // a reader must never ask before the start
    if (static_cast<std::size_t>(offset) >= size_) return 0;
    const std::size_t given =
        std::min({count, size_ - static_cast<std::size_t>(offset), std::size_t{1000}});
    std::memcpy(buffer, data_ + offset, given);
    return given;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Counts what a decoder gives, up to a bound that keeps a run short.
class BoundedSink final : public kestrow::platform::ByteSink {
 public:
  bool Write(const unsigned char*, std::size_t count) override {
    bytes += count;
    return bytes <= (std::size_t{1} << 22);
  }
  std::size_t bytes = 0;
};

void CheckSafeName(const std::string& name) {
  const bool unsafe =
      name.empty() || name.size() > 120 || name.front() == '.' ||
      std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\';
      });
  if (unsafe) std::abort();
}

void CheckEntry(const CacheEntry& entry, const std::uint8_t* data, std::size_t size) {
  if (entry.BodyOffset < 0 || entry.BodyLength < 0 ||
      entry.BodyOffset + entry.BodyLength > static_cast<std::int64_t>(size))
    std::abort();
  const auto* body = reinterpret_cast<const char*>(data) + entry.BodyOffset;
  const std::string head(body, static_cast<std::size_t>(
                                   std::min<std::int64_t>(entry.BodyLength, kSniffBytes)));
  const std::string name = EntryFileName(entry.Url, entry.ContentType, head);
  CheckSafeName(name);
  CheckSafeName(TaggedName(name, entry.Url));
  IsWorthAFile(entry);
  for (const ContentCoding coding : {ContentCoding::Identity, ContentCoding::Gzip,
                                     ContentCoding::Deflate, ContentCoding::Brotli,
                                     ContentCoding::Zstd}) {
    bool given = false;
    BoundedSink sink;
    Decode(coding,
           [&]() -> std::optional<BodyPiece> {
             if (given) return BodyPiece{};
             given = true;
             return BodyPiece{reinterpret_cast<const unsigned char*>(body),
                              static_cast<std::size_t>(entry.BodyLength)};
           },
           sink);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzFile file(data, size);
  for (const char* name : {"1D2E9B04A8D3082A22243FD41EC06B077358E76B", "cfd6175bd870b607_0",
                           "cfd6175bd870b607_1", "index"}) {
    const CacheFileReading reading = ReadCacheFile(name, file);
    if (reading.Kind == CacheFileKind::Entry) CheckEntry(reading.Entry, data, size);
  }
  for (const std::int64_t total : {std::int64_t{1}, std::int64_t{1000}, std::int64_t{1} << 20}) {
    BoundedSink joined;
    if (JoinChromiumRanges(file, total, joined) &&
        (joined.bytes != static_cast<std::size_t>(total) || !ChromiumRangesHoldWhole(file, total)))
      std::abort();
  }
  return 0;
}
