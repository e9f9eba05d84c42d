// The survey of a cache folder's browser files, what was learned of each kept while the file is
// unchanged, and the bodies of entries measured and written through their decoders.
#include "engine/cache/KnownEntries.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiText.h"
#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/EntryNames.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Pieces of the stored body, in order, handed to `target`.
bool HandStoredBody(const platform::SharedReadFile& file, const CacheEntry& entry,
                    platform::ByteSink& target) {
  std::vector<unsigned char> buffer(kPieceBytes);
  const std::int64_t end = entry.BodyOffset + entry.BodyLength;
  for (std::int64_t next = entry.BodyOffset; next < end;) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(end - next, static_cast<std::int64_t>(buffer.size())));
    const auto got = file.ReadAt(next, buffer.data(), wanted);
    if (!got || *got == 0 || !target.Write(buffer.data(), *got)) return false;
    next += static_cast<std::int64_t>(*got);
  }
  return true;
}

// The body as the copy holds it: true when it came out whole.
bool DecodeBody(const BodySource& body, ContentCoding coding, platform::ByteSink& sink) {
  DecodingSink decoding(coding, sink);
  return body(decoding) && decoding.Whole();
}

// Keeps the first bytes it is given, up to a bound, then wants no more.
class HeadSink final : public platform::ByteSink {
 public:
  explicit HeadSink(std::size_t limit) : limit_(limit) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    const std::size_t taken = std::min(count, limit_ - head.size());
    head.append(reinterpret_cast<const char*>(bytes), taken);
    return head.size() < limit_;
  }
  std::string head;

 private:
  std::size_t limit_;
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


// What an entry is worth: a complete answer with a coding this build undoes gets the name its
// body and URL give it.
void Judge(KnownCacheFile& known, const BodySource& body) {
  if (known.Kind != CacheFileKind::Entry || !IsWorthAFile(known.Entry)) return;
  const std::optional<ContentCoding> coding = CodingNamed(known.Entry.ContentEncoding);
  if (!coding) return;
  known.Coding = *coding;
  known.WorthCopying = true;
  known.Name = EntryFileName(known.Entry.Url, known.Entry.ContentType,
                             DecodedStart(body, *coding, kSniffBytes));
}

// Once the name is made, the URL is kept only as its digest and, for a copy to record, its bounded
// origin: what is learned is kept for the run. An entry of a store keeps its record as the store
// gave it, which the store checks a body against.
void KeepTheUrlBounded(KnownCacheFile& known) {
  known.Url = DigestOf(known.Entry.Url);
  if (known.WorthCopying) known.Origin = OriginRecordOf(known.Entry.Url);
  std::string().swap(known.Entry.Url);
}

// An entry whose body is held in ranges has it whole when the ranges file the folder lists covers
// it; then the body is as long as the range's total. Otherwise it stays empty, not worth a file,
// until the browser has fetched the rest (the ranges file then changes, and the entry is read
// again).
void TakeHeldRanges(const platform::FileSystem& files, const std::string& path,
                    const std::optional<platform::FileVersion>& rangesVersion, CacheEntry& entry) {
  if (!entry.HeldInRanges || !rangesVersion) return;
  const auto ranges = files.OpenSharedRead(ChromiumRangesFileOf(path));
  const std::optional<std::int64_t> total = WholeRangeTotal(entry);
  if (ranges && total && ChromiumRangesHoldWhole(*ranges, *total)) entry.BodyLength = *total;
}

// Reads what a browser cache file is; nothing when it cannot be opened now, so that a later pass
// tries again.
std::optional<KnownCacheFile> Learn(const platform::FileSystem& files, const std::string& path,
                                    const platform::ListedFile& listed,
                                    const std::optional<platform::FileVersion>& rangesVersion) {
  const auto file = files.OpenSharedRead(path);
  if (!file) return std::nullopt;
  CacheFileReading reading = ReadCacheFile(listed.Name, *file);
  KnownCacheFile known;
  known.Version = listed.Version;
  known.RangesVersion = rangesVersion;
  known.Kind = reading.Kind;
  known.Entry = std::move(reading.Entry);
  TakeHeldRanges(files, path, rangesVersion, known.Entry);
  Judge(known, known.Entry.HeldInRanges ? BodyAt(files, path, known.Entry)
                                        : BodyInFile(*file, known.Entry));
  KeepTheUrlBounded(known);
  return known;
}

// The versions of the ranges files the listing holds, by the name of the entry file they belong
// to.
std::unordered_map<std::string, platform::FileVersion> RangesFilesOf(
    const std::vector<platform::ListedFile>& listing) {
  std::unordered_map<std::string, platform::FileVersion> ranges;
  for (const platform::ListedFile& file : listing)
    if (file.Name.ends_with("_s") && HasChromiumFileName(file.Name))
      ranges.emplace(file.Name.substr(0, file.Name.size() - 2) + "_0", file.Version);
  return ranges;
}

std::optional<platform::FileVersion> RangesVersionOf(
    const std::unordered_map<std::string, platform::FileVersion>& ranges, const std::string& name) {
  const auto found = ranges.find(name);
  if (found == ranges.end()) return std::nullopt;
  return found->second;
}

KnownCacheFile LearnStored(const EntryStore& store, StoredEntry stored) {
  KnownCacheFile known;
  known.Kind = CacheFileKind::Entry;
  known.Entry = stored.Entry;
  known.Stored = std::move(stored);
  Judge(known, BodyInStore(store, *known.Stored));
  KeepTheUrlBounded(known);
  return known;
}

// Entries of different URLs that would share a name take their URL's tag, all of them, so that
// no name depends on which entry the folder lists first. Names are compared as they are cut to fit.
void GiveCopyNames(const std::vector<KnownCacheFile*>& entries, std::size_t nameRoom) {
  struct Claim {
    const UrlDigest* Url;
    bool Shared;
  };
  std::unordered_map<std::string, Claim> claims;
  claims.reserve(entries.size());
  for (KnownCacheFile* entry : entries) {
    entry->CopyName = FittedName(entry->Name, nameRoom);
    const auto [claim, first] = claims.try_emplace(platform::UpperCaseAscii(entry->CopyName),
                                                   Claim{&entry->Url, false});
    if (!first && *claim->second.Url != entry->Url) claim->second.Shared = true;
  }
  for (KnownCacheFile* entry : entries) {
    if (claims.find(platform::UpperCaseAscii(entry->CopyName))->second.Shared)
      entry->CopyName = TaggedName(entry->Name, entry->Url, nameRoom);
  }
}

bool IsStoreFile(const EntryStore* store, const std::string& name) {
  return store != nullptr && store->IsStoreFile(name);
}

}  // namespace

std::vector<std::vector<CacheItem>> KnownEntries::Survey(const platform::FileSystem& files,
                                                         const std::vector<ListedCache>& caches,
                                                         std::size_t nameRoom) {
  std::unordered_map<std::string, CacheKnown> current;
  std::vector<KnownCacheFile*> copyable;
  unreadStoreParts_ = 0;
  std::vector<std::vector<CacheItem>> items;
  items.reserve(caches.size());
  for (const ListedCache& cache : caches) {
    auto node = caches_.extract(cache.Folder);
    CacheKnown& known = node.empty() ? current[cache.Folder]
                                     : current.insert(std::move(node)).position->second;
    items.push_back(SurveyCache(files, cache, known, copyable));
  }
  caches_ = std::move(current);
  GiveCopyNames(copyable, nameRoom);
  return items;
}

std::vector<CacheItem> KnownEntries::SurveyCache(const platform::FileSystem& files,
                                                 const ListedCache& cache, CacheKnown& known,
                                                 std::vector<KnownCacheFile*>& copyable) {
  const std::vector<platform::ListedFile>& listing = *cache.Listing;
  const EntryStore* store = cache.Store;
  std::unordered_map<std::string, KnownCacheFile> current;
  std::vector<KnownCacheFile*> knownOf(listing.size(), nullptr);
  const auto rangesFiles = RangesFilesOf(listing);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const platform::ListedFile& file = listing[i];
    if (!HasBrowserCacheName(file.Name) || IsStoreFile(store, file.Name)) continue;
    const std::optional<platform::FileVersion> rangesVersion = RangesVersionOf(rangesFiles, file.Name);
    auto node = known.Files.extract(file.Name);
    if (!node.empty() && node.mapped().Version == file.Version &&
        node.mapped().RangesVersion == rangesVersion) {
      knownOf[i] = &current.insert(std::move(node)).position->second;
    } else if (auto learned = Learn(files, platform::JoinPath(cache.Folder, file.Name), file,
                                    rangesVersion)) {
      knownOf[i] = &current.emplace(file.Name, std::move(*learned)).first->second;
    }
    if (knownOf[i] != nullptr && knownOf[i]->WorthCopying) copyable.push_back(knownOf[i]);
  }
  known.Files = std::move(current);
  const std::vector<KnownCacheFile*> storedOf = SurveyStore(store, known);
  for (KnownCacheFile* stored : storedOf)
    if (stored->WorthCopying) copyable.push_back(stored);

  std::vector<CacheItem> items(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const platform::ListedFile& file = listing[i];
    KnownCacheFile* entry = knownOf[i];
    items[i].File = &file;
    if (IsStoreFile(store, file.Name)) continue;
    if (entry == nullptr) {
      // Unread because it could not be opened: left for a later pass.
      if (!HasBrowserCacheName(file.Name)) items[i].Name = &file.Name;
      items[i].Unopened = HasBrowserCacheName(file.Name);
    } else if (entry->Kind == CacheFileKind::Plain) {
      items[i].Name = &file.Name;
    } else if (entry->Entry.KeyTooLong) {
      items[i].Unreadable = true;
    } else if (entry->WorthCopying) {
      items[i].Name = &entry->CopyName;
      items[i].Entry = entry;
    }
  }
  for (KnownCacheFile* stored : storedOf)
    items.push_back(CacheItem{stored->WorthCopying ? &stored->CopyName : nullptr, stored, nullptr});
  return items;
}

std::vector<KnownCacheFile*> KnownEntries::SurveyStore(const EntryStore* store, CacheKnown& known) {
  std::vector<KnownCacheFile*> surveyed;
  std::optional<StoreListing> listing;
  // The store's files stay open from the listing through the looks at the new entries' bodies.
  const std::unique_ptr<StoreHold> hold = store != nullptr ? store->HoldOpen() : nullptr;
  if (store != nullptr) listing = store->ListEntries();
  if (listing) unreadStoreParts_ += listing->UnreadParts;
  if (!listing) {
    // Records that cannot be read now are read again by a later pass; what was learned stays.
    if (store == nullptr) known.Stored.clear();
    return surveyed;
  }
  std::vector<StoredEntry>& entries = listing->Entries;
  std::unordered_map<std::string, KnownCacheFile> current;
  current.reserve(entries.size());
  surveyed.reserve(entries.size());
  for (StoredEntry& entry : entries) {
    auto node = known.Stored.extract(entry.Id);
    const std::string id = entry.Id;
    if (!node.empty() && node.mapped().Stored->Version == entry.Version) {
      surveyed.push_back(&current.insert(std::move(node)).position->second);
    } else {
      surveyed.push_back(
          &current.insert_or_assign(id, LearnStored(*store, std::move(entry))).first->second);
    }
  }
  known.Stored = std::move(current);
  return surveyed;
}

std::string EntriesFolderOf(const platform::FileSystem& files, const std::string& cacheFolder,
                            platform::PathStyle style) {
  // Windows finds a folder whatever the letter case of the name it is given.
  const auto spelled = [style](const std::string& name) {
    return style == platform::PathStyle::Windows ? platform::UpperCaseAscii(name) : name;
  };
  const std::string last = spelled(platform::LastNameOf(cacheFolder, style));
  for (const auto& [root, entries] : {std::pair{"cache2", "entries"}, std::pair{"Cache", "Cache_Data"}}) {
    if (last != spelled(root)) continue;
    const std::string inner = platform::JoinPath(cacheFolder, entries, style);
    if (files.FolderExists(inner)) return inner;
  }
  return cacheFolder;
}

BodySource BodyInFile(const platform::SharedReadFile& file, const CacheEntry& entry) {
  return [&file, &entry](platform::ByteSink& target) {
    return HandStoredBody(file, entry, target);
  };
}

BodySource BodyAt(const platform::FileSystem& files, const std::string& path,
                  const CacheEntry& entry) {
  return [&files, &path, &entry](platform::ByteSink& target) {
    if (entry.HeldInRanges) {
      const auto ranges = files.OpenSharedRead(ChromiumRangesFileOf(path));
      return ranges != nullptr && JoinChromiumRanges(*ranges, entry.BodyLength, target);
    }
    const std::unique_ptr<platform::SharedReadFile> file = files.OpenSharedRead(path);
    return file != nullptr && HandStoredBody(*file, entry, target);
  };
}

BodySource BodyInStore(const EntryStore& store, const StoredEntry& entry) {
  return [&store, &entry](platform::ByteSink& target) { return store.ReadBody(entry, target); };
}

std::string DecodedStart(const BodySource& body, ContentCoding coding, std::size_t bytes) {
  HeadSink sink(bytes);
  DecodeBody(body, coding, sink);
  return sink.head;
}

std::optional<std::int64_t> CopySizeOf(const BodySource& body, KnownCacheFile& entry,
                                       std::int64_t limit) {
  if (entry.Undecodable) return std::nullopt;
  if (entry.Coding == ContentCoding::Identity) return entry.Entry.BodyLength;
  if (entry.DecodedWhole || entry.DecodedBytes > limit) return entry.DecodedBytes;
  CountingSink counter(limit);
  const bool whole = DecodeBody(body, entry.Coding, counter);
  if (!whole && counter.bytes <= limit) {
    entry.Undecodable = true;
    return std::nullopt;
  }
  entry.DecodedBytes = counter.bytes;
  entry.DecodedWhole = whole;
  return counter.bytes;
}

bool WriteEntryBody(const BodySource& body, const KnownCacheFile& entry,
                    platform::ByteSink& target) {
  CountedSink counted(target);
  const std::int64_t expected =
      entry.Coding == ContentCoding::Identity ? entry.Entry.BodyLength : entry.DecodedBytes;
  return DecodeBody(body, entry.Coding, counted) && counted.bytes == expected;
}

}  // namespace kestrow::engine
