// libFuzzer entry for the block-file cache reader. The fuzzer's bytes are the cache folder's files,
// written as pieces so that a few bytes can stand for large, mostly empty files: each piece is a
// file number (index, data_0 .. data_3, f_000001, f_000002), a 32-bit offset, a 16-bit length and
// that many bytes; a file is as long as its farthest piece and holds zeros between pieces. Whatever
// the files say, listing must end, every listed entry must be sound, and a body given must be as
// long as its listing said.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/cache/ChromiumBlockFileCache.h"
#include "fuzz/ReadOnlyFileSystem.h"
#include "platform/FileSystem.h"

namespace {

using namespace kestrow;

constexpr std::array<const char*, 7> kFileNames = {"index",  "data_0",   "data_1",  "data_2",
                                                   "data_3", "f_000001", "f_000002"};
// Keeps every file under 4 MiB, as the reader's own bounds would let it read them whole.
constexpr std::uint32_t kMaxOffset = std::uint32_t{1} << 22;

struct Piece {
  std::size_t Offset;
  const std::uint8_t* Bytes;
  std::size_t Length;
};

class PieceFile final : public platform::SharedReadFile {
 public:
  explicit PieceFile(const std::vector<Piece>& pieces) : pieces_(pieces) {
    for (const Piece& piece : pieces_) size_ = std::max(size_, piece.Offset + piece.Length);
  }
  std::optional<std::int64_t> Size() const override { return static_cast<std::int64_t>(size_); }
  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    if (offset < 0) std::abort();  // a reader must never ask before the start
    const auto from = static_cast<std::size_t>(offset);
    if (from >= size_) return 0;
    // Short reads now and then, as a real file may give.
    const std::size_t given = std::min({count, size_ - from, std::size_t{70000}});
    std::memset(buffer, 0, given);
    for (const Piece& piece : pieces_) {
      const std::size_t start = std::max(from, piece.Offset);
      const std::size_t end = std::min(from + given, piece.Offset + piece.Length);
      if (start < end)
        std::memcpy(buffer + (start - from), piece.Bytes + (start - piece.Offset), end - start);
    }
    return given;
  }

 private:
  const std::vector<Piece>& pieces_;
  std::size_t size_ = 0;
};

// Only OpenSharedRead is ever asked for by the reader.
class PieceFileSystem final : public fuzz::ReadOnlyFileSystem {
 public:
  explicit PieceFileSystem(std::map<std::string, std::vector<Piece>> files)
      : files_(std::move(files)) {}
  std::unique_ptr<platform::SharedReadFile> OpenSharedRead(const std::string& path) const override {
    const auto file = files_.find(path);
    if (file == files_.end()) return nullptr;
    return std::make_unique<PieceFile>(file->second);
  }

 private:
  std::map<std::string, std::vector<Piece>> files_;
};

class CountingSink final : public platform::ByteSink {
 public:
  bool Write(const unsigned char*, std::size_t count) override {
    bytes += count;
    return true;
  }
  std::int64_t bytes = 0;
};

std::uint32_t Take(const std::uint8_t*& at, const std::uint8_t* end, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width && at < end; ++i, ++at) value |= std::uint32_t{*at} << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::map<std::string, std::vector<Piece>> files;
  for (const std::uint8_t *at = data, *end = data + size; at < end;) {
    const std::string name =
        std::string("cache/") + kFileNames[Take(at, end, 1) % kFileNames.size()];
    const std::size_t offset = Take(at, end, 4) % kMaxOffset;
    const std::size_t length = std::min<std::size_t>(Take(at, end, 2), end - at);
    files[name].push_back(Piece{offset, at, length});
    at += length;
  }
  const PieceFileSystem fileSystem(std::move(files));
  engine::IsChromiumBlockFileCache(fileSystem, "cache");
  const engine::ChromiumBlockFileCache store(fileSystem, "cache");
  if (const auto count = store.CountEntries(); count && *count < 0) std::abort();
  const auto entries = store.ListEntries();
  if (!entries) return 0;
  for (const engine::StoredEntry& entry : entries->Entries) {
    if (entry.Id.empty() || entry.Entry.Url.empty() || entry.Entry.BodyLength < 0 ||
        entry.Entry.BodyOffset < 0 || entry.LastWriteNs < 0)
      std::abort();
    CountingSink sink;
    if (store.ReadBody(entry, sink) && sink.bytes != entry.Entry.BodyLength) std::abort();
  }
  return 0;
}
