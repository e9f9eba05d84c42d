// Chromium simple-cache entries: a header with the key, the body, and after it the response head
// between end records, read from the file's head and tail. Every offset is checked against the
// file's size before it is used, and no read exceeds a fixed bound whatever the file claims.
#include "engine/cache/ChromiumSimpleEntry.h"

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
  return entry;
}

}  // namespace kestrow::engine
