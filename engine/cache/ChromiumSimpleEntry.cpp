// Chromium simple-cache entries: a header with the key, the body, and after it the response head
// between end records, read from the file's head and tail. Every offset is checked against the
// file's size before it is used, and no read exceeds a fixed bound whatever the file claims.
#include "engine/cache/ChromiumSimpleEntry.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <zlib.h>

#include "engine/cache/BodyRanges.h"
#include "engine/cache/ChromiumResponse.h"
#include "engine/cache/EntryBytes.h"

namespace kestrow::engine {
namespace {

// Chromium: a 24-byte file header, and a 24-byte end record after each stream.
constexpr std::uint64_t kChromiumHeaderMagic = 0xfcfb6d1ba7725c30;
constexpr std::uint64_t kChromiumEndMagic = 0xf4fa6f45970d41d8;
constexpr std::uint32_t kChromiumVersion = 5;
constexpr std::int64_t kChromiumRecordBytes = 24;
constexpr std::uint32_t kChromiumHasKeyHash = 2;
constexpr std::int64_t kChromiumKeyHashBytes = 32;

// The ranges file: the same 24-byte header and the key, then records of a 32-byte header (magic,
// offset in the body, length, CRC-32 of the data, padding) each followed by its data.
constexpr std::uint64_t kRangeMagic = 0xeb97bf016553676b;
constexpr std::int64_t kRangeHeaderBytes = 32;
constexpr std::size_t kRangeOffsetAt = 8;
constexpr std::size_t kRangeLengthAt = 16;
constexpr std::size_t kRangeCrcAt = 24;
constexpr std::int64_t kRangePieceBytes = std::int64_t{64} << 10;

struct RangeRecord {
  std::int64_t DataAt = 0;  // in the ranges file
  std::uint32_t Crc = 0;
};

struct RangeRecords {
  std::vector<HeldRange> Pieces;
  std::vector<RangeRecord> Records;
};

// Every record of the ranges file, in file order; nothing when the file is not one, or when a
// record does not add up or is cut short (the browser may be appending one).
std::optional<RangeRecords> ReadRangeRecords(const platform::SharedReadFile& file) {
  const auto size = file.Size();
  const auto header = ReadExactly(file, 0, kChromiumRecordBytes);
  if (!size || !header || LittleEndian64(header->data()) != kChromiumHeaderMagic) return std::nullopt;
  const std::int64_t keyLength = LittleEndian32(header->data() + 12);
  if (keyLength > kMaxKeyBytes) return std::nullopt;
  RangeRecords ranges;
  for (std::int64_t at = kChromiumRecordBytes + keyLength; at != *size;) {
    const auto record = ReadExactly(file, at, kRangeHeaderBytes);
    if (!record || LittleEndian64(record->data()) != kRangeMagic) return std::nullopt;
    const auto offset = static_cast<std::int64_t>(LittleEndian64(record->data() + kRangeOffsetAt));
    const auto length = static_cast<std::int64_t>(LittleEndian64(record->data() + kRangeLengthAt));
    const std::int64_t dataAt = at + kRangeHeaderBytes;
    if (offset < 0 || length < 0 || length > *size - dataAt ||
        offset > std::numeric_limits<std::int64_t>::max() - length)
      return std::nullopt;
    ranges.Pieces.push_back(HeldRange{offset, length});
    ranges.Records.push_back(RangeRecord{dataAt, LittleEndian32(record->data() + kRangeCrcAt)});
    at = dataAt + length;
  }
  return ranges;
}

// The record's data, whole, in pieces, checked against its CRC-32 once all of it has passed.
bool WriteRangeRecord(const platform::SharedReadFile& file, const HeldRange& piece,
                      const RangeRecord& record, platform::ByteSink& target) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::int64_t done = 0; done < piece.Length;) {
    const auto bytes =
        ReadExactly(file, record.DataAt + done, std::min(kRangePieceBytes, piece.Length - done));
    if (!bytes) return false;
    crc = crc32(crc, bytes->data(), static_cast<uInt>(bytes->size()));
    if (!target.Write(bytes->data(), bytes->size())) return false;
    done += std::ssize(*bytes);
  }
  return static_cast<std::uint32_t>(crc) == record.Crc;
}

}  // namespace

bool HasChromiumFileName(const std::string& name) {
  return name == "index" || (name.size() >= 18 && name[16] == '_' &&
                             IsHexDigits(std::string_view(name).substr(0, 16), false));
}

bool HasChromiumEntryName(const std::string& name) {
  return name.size() == 18 && name.ends_with("_0") && HasChromiumFileName(name);
}

std::optional<CacheEntry> ReadChromiumEntry(const platform::SharedReadFile& file) {
  const auto size = file.Size();
  if (!size || *size < 3 * kChromiumRecordBytes) return std::nullopt;
  const auto header = ReadExactly(file, 0, kChromiumRecordBytes);
  if (!header || LittleEndian64(header->data()) != kChromiumHeaderMagic ||
      LittleEndian32(header->data() + 8) != kChromiumVersion)
    return std::nullopt;
  const std::int64_t keyLength = LittleEndian32(header->data() + 12);
  const std::int64_t bodyAt = kChromiumRecordBytes + keyLength;

  const auto lastRecord = ReadExactly(file, *size - kChromiumRecordBytes, kChromiumRecordBytes);
  if (!lastRecord || LittleEndian64(lastRecord->data()) != kChromiumEndMagic) return std::nullopt;
  const std::uint32_t flags = LittleEndian32(lastRecord->data() + 8);
  const std::int64_t headLength = LittleEndian32(lastRecord->data() + 16);
  if (headLength > kMaxMetadataBytes) return std::nullopt;
  const std::int64_t keyHash = (flags & kChromiumHasKeyHash) != 0 ? kChromiumKeyHashBytes : 0;
  // The body's end record, the response head and the key's hash, before the last end record.
  const std::int64_t tailLength = kChromiumRecordBytes + headLength + keyHash;
  const std::int64_t bodyLength = *size - kChromiumRecordBytes - tailLength - bodyAt;
  if (bodyLength < 0) return std::nullopt;
  const auto tail = ReadExactly(file, bodyAt + bodyLength, tailLength);
  if (!tail || LittleEndian64(tail->data()) != kChromiumEndMagic) return std::nullopt;
  if (keyLength > kMaxKeyBytes) {
    CacheEntry unread;
    unread.KeyTooLong = true;
    return unread;
  }

  const auto key = ReadExactly(file, kChromiumRecordBytes, keyLength);
  if (!key) return std::nullopt;
  const std::string_view keyText = TextOf(*key, 0, key->size());
  CacheEntry entry;
  if (!TakeChromiumResponse(TextOf(*tail, kChromiumRecordBytes, static_cast<std::size_t>(headLength)),
                            entry))
    return std::nullopt;
  entry.Url = UrlOfChromiumKey(keyText);
  if (entry.Url.empty()) return std::nullopt;
  entry.BodyOffset = bodyAt;
  entry.BodyLength = bodyLength;
  entry.HeldInRanges = bodyLength == 0 && WholeRangeTotal(entry).has_value();
  return entry;
}

std::string ChromiumRangesFileOf(const std::string& entryFile) {
  return entryFile.substr(0, entryFile.size() - 2) + "_s";
}

bool ChromiumRangesHoldWhole(const platform::SharedReadFile& ranges, std::int64_t total) {
  const std::optional<RangeRecords> records = ReadRangeRecords(ranges);
  return records && CoversWhole(records->Pieces, total);
}

bool JoinChromiumRanges(const platform::SharedReadFile& ranges, std::int64_t total,
                        platform::ByteSink& target) {
  const std::optional<RangeRecords> records = ReadRangeRecords(ranges);
  return records && JoinPieces(
                        records->Pieces, total,
                        [&](std::size_t index, platform::ByteSink& pieceTarget) {
                          return WriteRangeRecord(ranges, records->Pieces[index],
                                                  records->Records[index], pieceTarget);
                        },
                        target);
}

}  // namespace kestrow::engine
