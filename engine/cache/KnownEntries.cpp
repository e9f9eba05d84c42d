// The survey of a cache folder's browser files, what was learned of each kept while the file is
// unchanged, and the bodies of entries measured and written through their decoders.
#include "engine/cache/KnownEntries.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiText.h"
#include "engine/cache/EntryNames.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Pieces of the stored body, in order, then an empty one.
class StoredBody {
 public:
  StoredBody(const platform::SharedReadFile& file, const CacheEntry& entry)
      : file_(file), next_(entry.BodyOffset), end_(entry.BodyOffset + entry.BodyLength) {}

  std::optional<BodyPiece> Next() {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(end_ - next_, static_cast<std::int64_t>(buffer_.size())));
    if (wanted == 0) return BodyPiece{buffer_.data(), 0};
    const auto got = file_.ReadAt(next_, buffer_.data(), wanted);
    if (!got || *got == 0) return std::nullopt;
    next_ += static_cast<std::int64_t>(*got);
    return BodyPiece{buffer_.data(), *got};
  }

 private:
  const platform::SharedReadFile& file_;
  std::int64_t next_;
  std::int64_t end_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kPieceBytes);
};

bool DecodeStored(const platform::SharedReadFile& file, const KnownCacheFile& known,
                  platform::ByteSink& sink) {
  StoredBody body(file, known.Entry);
  return Decode(known.Coding, [&] { return body.Next(); }, sink);
}

// Keeps the first bytes it is given, up to a bound, then wants no more.
class HeadSink final : public platform::ByteSink {
 public:
  bool Write(const unsigned char* bytes, std::size_t count) override {
    const std::size_t taken = std::min(count, kSniffBytes - head.size());
    head.append(reinterpret_cast<const char*>(bytes), taken);
    return head.size() < kSniffBytes;
  }
  std::string head;
};

// Counts what it is given, refusing more once the count is past its limit.
class CountingSink final : public platform::ByteSink {
 public:
  explicit CountingSink(std::int64_t limit) : limit_(limit) {}
  bool Write(const unsigned char*, std::size_t count) override {
    bytes += static_cast<std::int64_t>(count);
    return bytes <= limit_;
  }
  std::int64_t bytes = 0;

 private:
  std::int64_t limit_;
};

// Hands bytes on, counting them.
class CountedSink final : public platform::ByteSink {
 public:
  explicit CountedSink(platform::ByteSink& target) : target_(target) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    this->bytes += static_cast<std::int64_t>(count);
    return target_.Write(bytes, count);
  }
  std::int64_t bytes = 0;

 private:
  platform::ByteSink& target_;
};

// The first bytes of the body as the copy will hold them: a coded body's first piece is decoded
// as far as it goes.
std::string BodyHead(const platform::SharedReadFile& file, const KnownCacheFile& known) {
  StoredBody body(file, known.Entry);
  bool given = false;
  HeadSink sink;
  Decode(known.Coding,
         [&]() -> std::optional<BodyPiece> {
           if (std::exchange(given, true)) return BodyPiece{};
           return body.Next();
         },
         sink);
  return sink.head;
}

// Reads what a browser cache file is; nothing when it cannot be opened now, so that a later pass
// tries again.
std::optional<KnownCacheFile> Learn(const platform::FileSystem& files, const std::string& path,
                                    const platform::FileVersion& version,
                                    const std::string& name) {
  const auto file = files.OpenSharedRead(path);
  if (!file) return std::nullopt;
  CacheFileReading reading = ReadCacheFile(name, *file);
  KnownCacheFile known;
  known.Version = version;
  known.Kind = reading.Kind;
  known.Entry = std::move(reading.Entry);
  if (known.Kind != CacheFileKind::Entry || !IsWorthAFile(known.Entry)) return known;
  const std::optional<ContentCoding> coding = CodingNamed(known.Entry.ContentEncoding);
  if (!coding) return known;
  known.Coding = *coding;
  known.WorthCopying = true;
  known.Name = EntryFileName(known.Entry.Url, known.Entry.ContentType, BodyHead(*file, known));
  return known;
}

// Entries of different URLs that would share a name take their URL's tag, all of them, so that
// no name depends on which entry the folder lists first.
void GiveCopyNames(const std::vector<KnownCacheFile*>& entries) {
  struct Claim {
    const std::string* Url;
    bool Shared;
  };
  std::unordered_map<std::string, Claim> claims;
  claims.reserve(entries.size());
  for (const KnownCacheFile* entry : entries) {
    const auto [claim, first] = claims.try_emplace(platform::UpperCaseAscii(entry->Name), Claim{&entry->Entry.Url, false});
    if (!first && *claim->second.Url != entry->Entry.Url) claim->second.Shared = true;
  }
  for (KnownCacheFile* entry : entries) {
    const bool shared = claims.find(platform::UpperCaseAscii(entry->Name))->second.Shared;
    entry->CopyName = shared ? TaggedName(entry->Name, entry->Entry.Url) : entry->Name;
  }
}

bool IsFolderNamed(const std::string& folder, const std::string& name) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed == name || trimmed.ends_with("/" + name);
}

}  // namespace

std::vector<CacheItem> KnownEntries::Survey(const platform::FileSystem& files,
                                            const std::string& folder,
                                            const std::vector<platform::ListedFile>& listing) {
  std::unordered_map<std::string, KnownCacheFile> current;
  std::vector<KnownCacheFile*> knownOf(listing.size(), nullptr);
  std::vector<KnownCacheFile*> copyable;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const platform::ListedFile& file = listing[i];
    if (!HasBrowserCacheName(file.Name)) continue;
    auto node = known_.extract(file.Name);
    if (!node.empty() && node.mapped().Version == file.Version) {
      knownOf[i] = &current.insert(std::move(node)).position->second;
    } else if (auto learned = Learn(files, platform::JoinPath(folder, file.Name), file.Version, file.Name)) {
      knownOf[i] = &current.emplace(file.Name, std::move(*learned)).first->second;
    }
    if (knownOf[i] != nullptr && knownOf[i]->WorthCopying) copyable.push_back(knownOf[i]);
  }
  GiveCopyNames(copyable);
  known_ = std::move(current);

  std::vector<CacheItem> items(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    KnownCacheFile* known = knownOf[i];
    if (known == nullptr) {
      // Unread because it could not be opened: left for a later pass.
      if (!HasBrowserCacheName(listing[i].Name)) items[i].Name = &listing[i].Name;
    } else if (known->Kind == CacheFileKind::Plain) {
      items[i].Name = &listing[i].Name;
    } else if (known->WorthCopying) {
      items[i] = CacheItem{&known->CopyName, known};
    }
  }
  return items;
}

std::string EntriesFolderOf(const platform::FileSystem& files, const std::string& cacheFolder) {
  for (const auto& [root, entries] : {std::pair{"cache2", "entries"}, std::pair{"Cache", "Cache_Data"}}) {
    if (!IsFolderNamed(cacheFolder, root)) continue;
    const std::string inner = platform::JoinPath(cacheFolder, entries);
    if (files.FolderExists(inner)) return inner;
  }
  return cacheFolder;
}

std::optional<std::int64_t> CopySizeOf(const platform::FileSystem& files, const std::string& path,
                                       KnownCacheFile& entry, std::int64_t limit) {
  if (entry.Undecodable) return std::nullopt;
  if (entry.Coding == ContentCoding::Identity) return entry.Entry.BodyLength;
  if (entry.DecodedWhole || entry.DecodedBytes > limit) return entry.DecodedBytes;
  const auto file = files.OpenSharedRead(path);
  if (!file) return std::nullopt;
  CountingSink counter(limit);
  const bool whole = DecodeStored(*file, entry, counter);
  if (!whole && counter.bytes <= limit) {
    entry.Undecodable = true;
    return std::nullopt;
  }
  entry.DecodedBytes = counter.bytes;
  entry.DecodedWhole = whole;
  return counter.bytes;
}

bool WriteEntryBody(const platform::SharedReadFile& source, const KnownCacheFile& entry,
                    platform::ByteSink& target) {
  CountedSink counted(target);
  const std::int64_t expected =
      entry.Coding == ContentCoding::Identity ? entry.Entry.BodyLength : entry.DecodedBytes;
  return DecodeStored(source, entry, counted) && counted.bytes == expected;
}

}  // namespace kestrow::engine
