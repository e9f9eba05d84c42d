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
#include <functional>
#include <set>
#include <unordered_map>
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
// A sparse entry (the answers to a media player's range requests) is a parent, which holds the
// response, and children, one per MiB of the body, each holding that MiB in its stream 1 and in
// stream 2 a header and a bitmap of the KiB blocks it holds.
constexpr std::uint32_t kParentEntry = 1;
constexpr std::uint32_t kChildEntry = 2;
constexpr std::int64_t kChildBodyBytes = std::int64_t{1} << 20;
constexpr std::int64_t kChildBlockBytes = 1024;
// The sparse header: the signature parent and children share, a magic, the parent key's length,
// the one partly written block and how much of it is written; the bitmap follows at 64.
constexpr std::size_t kSparseSignatureAt = 0;
constexpr std::size_t kSparseMagicAt = 8;
constexpr std::size_t kSparseLastBlockAt = 16;
constexpr std::size_t kSparseLastBlockLengthAt = 20;
constexpr std::int64_t kSparseHeaderBytes = 64;
constexpr std::int64_t kChildBitmapBytes = kChildBodyBytes / kChildBlockBytes / 8;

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
  // Normal, closed, with a key, a response info (but for a sparse child), every stream where it
  // fits.
  bool Complete = false;
  // Normal and closed, but with a key longer than any read.
  bool KeyTooLong = false;
  std::uint32_t Flags = 0;  // kParentEntry, kChildEntry or neither
  std::string Key;
  Stream Response;
  Stream Body;
  Stream Sparse;  // stream 2: a sparse entry's header and bitmap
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
  record.Flags = LittleEndian32(bytes->data() + kRecordFlagsAt) & (kParentEntry | kChildEntry);
  if (LittleEndian32(bytes->data() + kRecordStateAt) != kStateNormal ||
      record.Flags == (kParentEntry | kChildEntry))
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
  record.Sparse = StreamOf(*bytes, 2);
  const bool hasResponse = record.Response.Size > 0 && record.Response.Size <= kMaxMetadataBytes;
  if (hasResponse == (record.Flags == kChildEntry) || record.Body.Size < 0 ||
      record.Sparse.Size < 0 || !FitsItsPlace(record.Response) || !FitsItsPlace(record.Body) ||
      !FitsItsPlace(record.Sparse))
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

std::string HexOf(std::uint64_t value) {
  std::string hex;
  do {
    hex.insert(hex.begin(), "0123456789abcdef"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return hex;
}

// A child's key: "Range_", the parent's key, the signature and the child's number in hex.
std::string ChildKeyOf(const std::string& parentKey, std::uint64_t signature, std::int64_t child) {
  return "Range_" + parentKey + ":" + HexOf(signature) + ":" +
         HexOf(static_cast<std::uint64_t>(child));
}

// True when the child's bitmap vouches for its first `needed` bytes: every whole KiB block has
// its bit, and a last block cut short has its bit or is the partly written block the header
// names, written at least as far. Bytes the data file holds past that do not count.
bool VouchesFor(const Bytes& sparse, std::int64_t needed) {
  const auto hasBit = [&](std::int64_t block) {
    return (sparse[static_cast<std::size_t>(kSparseHeaderBytes + block / 8)] >> (block % 8) & 1) !=
           0;
  };
  const std::int64_t wholeBlocks = needed / kChildBlockBytes;
  for (std::int64_t block = 0; block < wholeBlocks; ++block)
    if (!hasBit(block)) return false;
  const std::int64_t rest = needed % kChildBlockBytes;
  if (rest == 0 || hasBit(wholeBlocks)) return true;
  const auto lastBlock =
      static_cast<std::int32_t>(LittleEndian32(sparse.data() + kSparseLastBlockAt));
  const auto lastBlockLength =
      static_cast<std::int32_t>(LittleEndian32(sparse.data() + kSparseLastBlockLengthAt));
  return lastBlock == wholeBlocks && lastBlockLength >= rest;
}

// The children a sparse entry's body lies in, with how many bytes of each one's data the body
// takes, and what tells this state of the parent and them all from another.
struct SparseBody {
  std::vector<std::uint32_t> Addresses;
  std::vector<Stream> Data;
  std::vector<std::int64_t> Taken;
  std::uint64_t Version = 0;
};

// The address of child number `child`, whose key is `key`, when it is known.
using ChildFinder =
    std::function<std::optional<std::uint32_t>(std::int64_t child, const std::string& key)>;

// The body of `total` bytes of the sparse entry `parent` as its children hold it; nothing when
// one is missing, not complete, of another signature, or does not vouch for all the body takes
// of it.
std::optional<SparseBody> ReadSparseBody(StoreFiles& store, const Record& parent,
                                         std::int64_t total, const ChildFinder& findChild) {
  if (parent.Flags != kParentEntry || parent.Sparse.Size < kSparseHeaderBytes) return std::nullopt;
  const auto header = store.Read(parent.Sparse.Address, kSparseHeaderBytes);
  if (!header || LittleEndian32(header->data() + kSparseMagicAt) != kIndexMagic)
    return std::nullopt;
  const std::uint64_t signature = LittleEndian64(header->data() + kSparseSignatureAt);
  SparseBody body;
  body.Version = parent.Version;
  for (std::int64_t child = 0; child * kChildBodyBytes < total; ++child) {
    const std::string key = ChildKeyOf(parent.Key, signature, child);
    const auto address = findChild(child, key);
    const auto record = address ? ReadRecord(store, *address) : std::nullopt;
    if (!record || !record->Complete || record->Flags != kChildEntry || record->Key != key ||
        record->Sparse.Size < kSparseHeaderBytes + kChildBitmapBytes)
      return std::nullopt;
    const auto sparse = store.Read(record->Sparse.Address, kSparseHeaderBytes + kChildBitmapBytes);
    const std::int64_t taken = std::min(kChildBodyBytes, total - child * kChildBodyBytes);
    if (!sparse || LittleEndian64(sparse->data() + kSparseSignatureAt) != signature ||
        LittleEndian32(sparse->data() + kSparseMagicAt) != kIndexMagic ||
        record->Body.Size < taken || !VouchesFor(*sparse, taken))
      return std::nullopt;
    body.Addresses.push_back(*address);
    body.Data.push_back(record->Body);
    body.Taken.push_back(taken);
    body.Version = HashBytes(body.Version, reinterpret_cast<const unsigned char*>(&record->Version),
                             sizeof record->Version);
    body.Version = HashBytes(body.Version, sparse->data(), sparse->size());
  }
  return body;
}

// The listed entry of a complete record whose response is worth a file. A sparse entry's body
// is what its children hold: it is listed only when they hold it whole.
std::optional<StoredEntry> Describe(StoreFiles& store, std::uint32_t address, const Record& record,
                                    const ChildFinder& findChild) {
  if (!record.Complete || record.Flags == kChildEntry) return std::nullopt;
  const auto response = store.Read(record.Response.Address, record.Response.Size);
  StoredEntry stored;
  if (!response || !TakeChromiumResponse(TextOf(*response, 0, response->size()), stored.Entry))
    return std::nullopt;
  stored.Entry.Url = UrlOfChromiumKey(record.Key);
  if (record.Body.Size > 0) stored.Entry.BodyOffset = PlaceOf(record.Body.Address)->Offset;
  stored.Entry.BodyLength = record.Body.Size;
  stored.Version = record.Version;
  if (record.Flags == kParentEntry) {
    const std::optional<std::int64_t> total = WholeRangeTotal(stored.Entry);
    const auto body = total && !stored.Entry.Truncated
                          ? ReadSparseBody(store, record, *total, findChild)
                          : std::nullopt;
    if (!body) return std::nullopt;
    stored.Entry.HeldInRanges = true;
    stored.Entry.BodyLength = *total;
    stored.Version = body->Version;
    stored.Pieces = body->Addresses;
  }
  if (stored.Entry.Url.empty() || !IsWorthAFile(stored.Entry)) return std::nullopt;
  stored.Id = IdOf(address);
  stored.LastWriteNs = NanosecondsSince1970(record.LastModifiedUs);
  return stored;
}

// The first `count` bytes of the stream.
bool CopyStream(StoreFiles& store, const Stream& stream, std::int64_t count,
                platform::ByteSink& target) {
  if (count == 0) return true;
  const auto place = PlaceOf(stream.Address);
  const platform::SharedReadFile* file = place ? store.Open(*place) : nullptr;
  if (file == nullptr || count > stream.Size) return false;
  for (std::int64_t done = 0; done < count;) {
    const auto piece =
        ReadExactly(*file, place->Offset + done, std::min(kBodyPieceBytes, count - done));
    if (!piece || !target.Write(piece->data(), piece->size())) return false;
    done += static_cast<std::int64_t>(piece->size());
  }
  return true;
}

// The sparse entry's body joined from its children in order, as it stood when the parent and
// every child held still from before the first byte to after the last.
bool CopySparseBody(StoreFiles& store, std::uint32_t address, const StoredEntry& entry,
                    platform::ByteSink& target) {
  const ChildFinder listed = [&](std::int64_t child, const std::string&) {
    const auto index = static_cast<std::size_t>(child);
    return index < entry.Pieces.size() ? std::optional(entry.Pieces[index]) : std::nullopt;
  };
  const auto asListed = [&]() -> std::optional<SparseBody> {
    const auto parent = ReadRecord(store, address);
    auto body = parent && parent->Complete
                    ? ReadSparseBody(store, *parent, entry.Entry.BodyLength, listed)
                    : std::nullopt;
    if (!body || body->Version != entry.Version) return std::nullopt;
    return body;
  };
  const auto before = asListed();
  if (!before) return false;
  for (std::size_t child = 0; child < before->Data.size(); ++child)
    if (!CopyStream(store, before->Data[child], before->Taken[child], target)) return false;
  return asListed().has_value();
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
  // A sparse entry is described once every record is met, its children among them.
  std::vector<std::pair<std::uint32_t, Record>> parents;
  std::unordered_map<std::string, std::uint32_t> children;
  const ChildFinder findChild = [&](std::int64_t, const std::string& key) {
    const auto found = children.find(key);
    return found == children.end() ? std::nullopt : std::optional(found->second);
  };
  for (std::uint32_t bucket = 0; bucket < tableLength; ++bucket) {
    // A record of another bucket, or one met before, means the chain is damaged: it ends there.
    for (std::uint32_t address = LittleEndian32(table->data() + 4 * bucket);
         address != 0 && seen.insert(address).second;) {
      auto record = ReadRecord(store, address);
      if (!record || (record->Hash & (tableLength - 1)) != bucket) break;
      const std::uint32_t next = record->Next;
      if (record->KeyTooLong) {
        ++listing.UnreadParts;
      } else if (record->Complete && record->Flags == kChildEntry) {
        children.emplace(std::move(record->Key), address);
      } else if (record->Complete && record->Flags == kParentEntry) {
        parents.emplace_back(address, std::move(*record));
      } else if (auto stored = Describe(store, address, *record, findChild)) {
        entries.push_back(std::move(*stored));
      }
      address = next;
    }
  }
  for (const auto& [address, record] : parents)
    if (auto stored = Describe(store, address, record, findChild))
      entries.push_back(std::move(*stored));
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
  if (entry.Entry.HeldInRanges) return CopySparseBody(store, *address, entry, target);
  const auto before = ReadRecord(store, *address);
  return isAsListed(before) && CopyStream(store, before->Body, before->Body.Size, target) &&
         isAsListed(ReadRecord(store, *address));
}

}  // namespace kestrow::engine
