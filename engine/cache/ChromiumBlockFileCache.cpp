// The block-file cache read through its own records only. An address (32 bits) names a place: an
// external file `f_<hex>`, or a run of 1 to 4 blocks in a block file `data_<n>` whose header says
// how large its blocks are. The index's hash table holds the first entry address of each bucket;
// each entry record holds the next one of its bucket, the address of its rankings node (when it
// was last modified, whether it is open now) and the sizes and addresses of its streams. Every
// address and size is checked against what the place can hold before it is read, a chain that
// comes back on itself ends, and no read exceeds a fixed bound whatever the files claim.
#include "engine/cache/ChromiumBlockFileCache.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "engine/cache/ChromiumResponse.h"
#include "engine/cache/EntryBytes.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

constexpr std::uint32_t kIndexMagic = 0xC103CAC3;
constexpr std::int64_t kIndexHeaderBytes = 368;
constexpr std::size_t kEntryCountAt = 8;
constexpr std::size_t kTableLengthAt = 28;
// Far more buckets than a browser makes; a table claiming more is not read.
constexpr std::uint32_t kMaxTableLength = std::uint32_t{1} << 21;

constexpr std::uint32_t kBlockFileMagic = 0xC104CAC3;
constexpr std::int64_t kBlockFileHeaderBytes = 8192;
constexpr std::size_t kBlockFileNumberAt = 8;
constexpr std::size_t kBlockFileBlockBytesAt = 12;

// An address: set or not, the kind of place, and for a block file the number of blocks less one,
// the file's number and the first block.
constexpr std::uint32_t kAddressSet = 0x80000000u;
constexpr std::uint32_t kAddressReserved = 0x0C000000u;
constexpr std::uint32_t kExternalFileNumber = 0x0FFFFFFFu;
// The block size of each kind of place; kind 0 is an external file, kinds above 4 hold no entry.
constexpr std::int64_t kBlockBytes[] = {0, 36, 256, 1024, 4096};
constexpr std::int64_t kRankingsBytes = 36;
constexpr std::int64_t kEntryBlockBytes = 256;

// The entry record: its fields, then the key when it fits in the record's blocks.
constexpr std::size_t kRecordHashAt = 0;
constexpr std::size_t kRecordNextAt = 4;
constexpr std::size_t kRecordRankingsAt = 8;
constexpr std::size_t kRecordStateAt = 20;
constexpr std::size_t kRecordKeyLengthAt = 32;
constexpr std::size_t kRecordLongKeyAt = 36;
constexpr std::size_t kRecordStreamSizesAt = 40;
constexpr std::size_t kRecordStreamAddressesAt = 56;
constexpr std::size_t kRecordFlagsAt = 72;
// What tells one writing of the entry from another: from its state up to (not with) the record's
// own check sum, which also covers the use counts that change on every read.
constexpr std::size_t kRecordWrittenFrom = 20;
constexpr std::size_t kRecordWrittenTo = 92;
constexpr std::size_t kRecordKeyAt = 96;
constexpr std::uint32_t kStateNormal = 0;
// Parts of a sparse entry (range requests of media), which hold no whole body.
constexpr std::uint32_t kSparseFlags = 3;

// The rankings node: times in microseconds since 1601, and the entry it ranks.
constexpr std::size_t kRankingsModifiedAt = 8;
constexpr std::size_t kRankingsEntryAt = 24;
constexpr std::size_t kRankingsOpenAt = 28;
constexpr std::int64_t kMicrosecondsFrom1601To1970 = std::int64_t{11644473600} * 1000000;

constexpr std::int64_t kBodyPieceBytes = std::int64_t{64} << 10;

// Where an address points: a file of the folder, the offset there, and how many bytes the place
// holds (for an external file, as many as the file has).
struct Place {
  std::string FileName;
  std::int64_t Offset = 0;
  std::int64_t Capacity = std::numeric_limits<std::int64_t>::max();
  std::int64_t BlockBytes = 0;  // 0 for an external file
};

std::optional<Place> PlaceOf(std::uint32_t address) {
  if ((address & kAddressSet) == 0) return std::nullopt;
  const std::uint32_t kind = (address >> 28) & 7;
  if (kind == 0) {
    char name[16];
    std::snprintf(name, sizeof name, "f_%06x", address & kExternalFileNumber);
    return Place{name};
  }
  if (kind >= std::size(kBlockBytes) || (address & kAddressReserved) != 0) return std::nullopt;
  const std::int64_t blockBytes = kBlockBytes[kind];
  const std::int64_t blocks = ((address >> 24) & 3) + 1;
  return Place{"data_" + std::to_string((address >> 16) & 0xFF),
               kBlockFileHeaderBytes + (address & 0xFFFF) * blockBytes, blocks * blockBytes,
               blockBytes};
}

// The cache's files, each opened once when first needed; a block file only when its header says
// it is the file of that name with blocks of that size.
class StoreFiles {
 public:
  StoreFiles(const platform::FileSystem& files, const std::string& folder)
      : files_(files), folder_(folder) {}

  const platform::SharedReadFile* Open(const Place& place) {
    auto [known, added] = opened_.try_emplace(place.FileName);
    if (added) {
      known->second = files_.OpenSharedRead(platform::JoinPath(folder_, place.FileName));
      if (known->second && place.BlockBytes != 0 && !IsBlockFile(*known->second, place))
        known->second.reset();
    }
    return known->second.get();
  }

  // The first `count` bytes at `address`, or nothing when the place cannot hold them or they
  // cannot be read.
  std::optional<Bytes> Read(std::uint32_t address, std::int64_t count) {
    const auto place = PlaceOf(address);
    if (!place || count < 0 || count > place->Capacity) return std::nullopt;
    const platform::SharedReadFile* file = Open(*place);
    if (file == nullptr) return std::nullopt;
    return ReadExactly(*file, place->Offset, count);
  }

 private:
  static bool IsBlockFile(const platform::SharedReadFile& file, const Place& place) {
    const auto header = ReadExactly(file, 0, 16);
    return header && LittleEndian32(header->data()) == kBlockFileMagic &&
           "data_" + std::to_string(header->at(kBlockFileNumberAt) |
                                    header->at(kBlockFileNumberAt + 1) << 8) ==
               place.FileName &&
           LittleEndian32(header->data() + kBlockFileBlockBytesAt) == place.BlockBytes;
  }

  const platform::FileSystem& files_;
  const std::string& folder_;
  std::map<std::string, std::unique_ptr<platform::SharedReadFile>> opened_;
};

struct Stream {
  std::uint32_t Address = 0;
  std::int64_t Size = 0;
};

// An entry record as it stands now.
struct Record {
  std::uint32_t Hash = 0;
  std::uint32_t Next = 0;
  // Normal, not sparse, closed, with a key and a response info, every stream where it fits.
  bool Complete = false;
  // Normal and closed, but with a key longer than any read.
  bool KeyTooLong = false;
  std::string Key;
  Stream Response;
  Stream Body;
  std::int64_t LastModifiedUs = 0;
  std::uint64_t Version = 0;
};

std::uint64_t HashBytes(std::uint64_t hash, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

bool FitsItsPlace(const Stream& stream) {
  if (stream.Size == 0) return true;
  const auto place = PlaceOf(stream.Address);
  return place && stream.Size <= place->Capacity;
}

Stream StreamOf(const Bytes& record, int index) {
  return Stream{
      LittleEndian32(record.data() + kRecordStreamAddressesAt + 4 * index),
      static_cast<std::int32_t>(LittleEndian32(record.data() + kRecordStreamSizesAt + 4 * index))};
}

// The record at `address`, or nothing when its blocks cannot be read (then the chain through it
// is lost too). A record that can be read but is not complete still gives the next address.
std::optional<Record> ReadRecord(StoreFiles& store, std::uint32_t address) {
  const auto place = PlaceOf(address);
  if (!place || place->BlockBytes != kEntryBlockBytes) return std::nullopt;
  const auto bytes = store.Read(address, place->Capacity);
  if (!bytes) return std::nullopt;
  Record record;
  record.Hash = LittleEndian32(bytes->data() + kRecordHashAt);
  record.Next = LittleEndian32(bytes->data() + kRecordNextAt);
  if (LittleEndian32(bytes->data() + kRecordStateAt) != kStateNormal ||
      (LittleEndian32(bytes->data() + kRecordFlagsAt) & kSparseFlags) != 0)
    return record;

  const std::uint32_t rankingsAddress = LittleEndian32(bytes->data() + kRecordRankingsAt);
  const auto rankingsPlace = PlaceOf(rankingsAddress);
  if (!rankingsPlace || rankingsPlace->BlockBytes != kRankingsBytes) return record;
  const auto rankings = store.Read(rankingsAddress, kRankingsBytes);
  if (!rankings || LittleEndian32(rankings->data() + kRankingsEntryAt) != address ||
      LittleEndian32(rankings->data() + kRankingsOpenAt) != 0)
    return record;
  record.LastModifiedUs =
      static_cast<std::int64_t>(LittleEndian64(rankings->data() + kRankingsModifiedAt));

  const std::int64_t keyLength =
      static_cast<std::int32_t>(LittleEndian32(bytes->data() + kRecordKeyLengthAt));
  const std::uint32_t longKey = LittleEndian32(bytes->data() + kRecordLongKeyAt);
  record.KeyTooLong = keyLength > kMaxKeyBytes;
  if (keyLength <= 0 || record.KeyTooLong) return record;
  if ((longKey & kAddressSet) != 0) {
    const auto key = store.Read(longKey, keyLength);
    if (!key) return record;
    record.Key.assign(key->begin(), key->end());
  } else {
    if (keyLength >= place->Capacity - static_cast<std::int64_t>(kRecordKeyAt)) return record;
    record.Key = TextOf(*bytes, kRecordKeyAt, static_cast<std::size_t>(keyLength));
  }

  record.Response = StreamOf(*bytes, 0);
  record.Body = StreamOf(*bytes, 1);
  if (record.Response.Size <= 0 || record.Response.Size > kMaxMetadataBytes ||
      record.Body.Size < 0 || !FitsItsPlace(record.Response) || !FitsItsPlace(record.Body))
    return record;

  std::uint64_t version = 0xcbf29ce484222325u;
  version =
      HashBytes(version, bytes->data() + kRecordWrittenFrom, kRecordWrittenTo - kRecordWrittenFrom);
  version = HashBytes(version, reinterpret_cast<const unsigned char*>(record.Key.data()),
                      record.Key.size());
  version = HashBytes(version, rankings->data() + kRankingsModifiedAt, 8);
  record.Version = version;
  record.Complete = true;
  return record;
}

std::int64_t NanosecondsSince1970(std::int64_t microsecondsSince1601) {
  const std::int64_t since1970 = microsecondsSince1601 - kMicrosecondsFrom1601To1970;
  if (microsecondsSince1601 < kMicrosecondsFrom1601To1970 ||
      since1970 > std::numeric_limits<std::int64_t>::max() / 1000)
    return 0;
  return since1970 * 1000;
}

std::string IdOf(std::uint32_t address) {
  char id[9];
  std::snprintf(id, sizeof id, "%08x", address);
  return id;
}

std::optional<std::uint32_t> AddressOf(const std::string& id) {
  std::uint32_t address = 0;
  if (id.size() != 8 || !IsHexDigits(id, false) ||
      std::from_chars(id.data(), id.data() + id.size(), address, 16).ec != std::errc())
    return std::nullopt;
  return address;
}

// The listed entry of a complete record whose response is worth a file.
std::optional<StoredEntry> Describe(StoreFiles& store, std::uint32_t address,
                                    const Record& record) {
  if (!record.Complete) return std::nullopt;
  const auto response = store.Read(record.Response.Address, record.Response.Size);
  StoredEntry stored;
  if (!response || !TakeChromiumResponse(TextOf(*response, 0, response->size()), stored.Entry))
    return std::nullopt;
  stored.Entry.Url = UrlOfChromiumKey(record.Key);
  if (record.Body.Size > 0) stored.Entry.BodyOffset = PlaceOf(record.Body.Address)->Offset;
  stored.Entry.BodyLength = record.Body.Size;
  if (stored.Entry.Url.empty() || !IsWorthAFile(stored.Entry)) return std::nullopt;
  stored.Id = IdOf(address);
  stored.Version = record.Version;
  stored.LastWriteNs = NanosecondsSince1970(record.LastModifiedUs);
  return stored;
}

bool CopyStream(StoreFiles& store, const Stream& stream, platform::ByteSink& target) {
  if (stream.Size == 0) return true;
  const auto place = PlaceOf(stream.Address);
  const platform::SharedReadFile* file = place ? store.Open(*place) : nullptr;
  if (file == nullptr) return false;
  for (std::int64_t done = 0; done < stream.Size;) {
    const auto piece =
        ReadExactly(*file, place->Offset + done, std::min(kBodyPieceBytes, stream.Size - done));
    if (!piece || !target.Write(piece->data(), piece->size())) return false;
    done += static_cast<std::int64_t>(piece->size());
  }
  return true;
}

bool IsDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The index's header, when `index` opened and begins as an index does.
std::optional<Bytes> IndexHeader(const platform::SharedReadFile* index) {
  const auto header = index ? ReadExactly(*index, 0, kIndexHeaderBytes) : std::nullopt;
  if (!header || LittleEndian32(header->data()) != kIndexMagic) return std::nullopt;
  return header;
}

}  // namespace

bool IsChromiumBlockFileCache(const platform::FileSystem& files, const std::string& folder) {
  const auto index = files.OpenSharedRead(platform::JoinPath(folder, "index"));
  const auto magic = index ? ReadExactly(*index, 0, 4) : std::nullopt;
  return magic && LittleEndian32(magic->data()) == kIndexMagic;
}

ChromiumBlockFileCache::ChromiumBlockFileCache(const platform::FileSystem& files,
                                               std::string folder)
    : files_(files), folder_(std::move(folder)) {}

bool ChromiumBlockFileCache::IsStoreFile(const std::string& name) const {
  const std::string_view text(name);
  return name == "index" || (text.starts_with("data_") && IsDecimal(text.substr(5))) ||
         (text.starts_with("f_") && text.size() > 2 && IsHexDigits(text.substr(2), false));
}

std::optional<StoreListing> ChromiumBlockFileCache::ListEntries() const {
  // The hash table, read at once: the index is not held open while the entries are read.
  const auto table = [&]() -> std::optional<Bytes> {
    const auto index = files_.OpenSharedRead(platform::JoinPath(folder_, "index"));
    const auto header = IndexHeader(index.get());
    if (!header) return std::nullopt;
    const std::uint32_t length = LittleEndian32(header->data() + kTableLengthAt);
    if (length == 0 || length > kMaxTableLength || (length & (length - 1)) != 0)
      return std::nullopt;
    return ReadExactly(*index, kIndexHeaderBytes, std::int64_t{4} * length);
  }();
  if (!table) return std::nullopt;
  const auto tableLength = static_cast<std::uint32_t>(table->size() / 4);

  StoreFiles store(files_, folder_);
  StoreListing listing;
  std::vector<StoredEntry>& entries = listing.Entries;
  std::set<std::uint32_t> seen;
  for (std::uint32_t bucket = 0; bucket < tableLength; ++bucket) {
    // A record of another bucket, or one met before, means the chain is damaged: it ends there.
    for (std::uint32_t address = LittleEndian32(table->data() + 4 * bucket);
         address != 0 && seen.insert(address).second;) {
      const auto record = ReadRecord(store, address);
      if (!record || (record->Hash & (tableLength - 1)) != bucket) break;
      if (record->KeyTooLong) {
        ++listing.UnreadParts;
      } else if (auto stored = Describe(store, address, *record)) {
        entries.push_back(std::move(*stored));
      }
      address = record->Next;
    }
  }
  return listing;
}

std::optional<std::int64_t> ChromiumBlockFileCache::CountEntries() const {
  const auto index = files_.OpenSharedRead(platform::JoinPath(folder_, "index"));
  const auto header = IndexHeader(index.get());
  if (!header) return std::nullopt;
  // A signed count in the header: a negative one is damage.
  const auto count = static_cast<std::int32_t>(LittleEndian32(header->data() + kEntryCountAt));
  if (count < 0) return std::nullopt;
  return count;
}

bool ChromiumBlockFileCache::ReadBody(const StoredEntry& entry, platform::ByteSink& target) const {
  const auto address = AddressOf(entry.Id);
  if (!address) return false;
  StoreFiles store(files_, folder_);
  const auto isAsListed = [&](const std::optional<Record>& record) {
    return record && record->Complete && record->Version == entry.Version &&
           record->Body.Size == entry.Entry.BodyLength;
  };
  // The body as it stood when its record held still from before the first byte to after the
  // last: the browser rewrites a record whenever it changes the entry's streams.
  const auto before = ReadRecord(store, *address);
  return isAsListed(before) && CopyStream(store, before->Body, target) &&
         isAsListed(ReadRecord(store, *address));
}

}  // namespace kestrow::engine
