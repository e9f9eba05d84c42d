// Firefox cache2 and Chromium simple-cache entries read from their head and tail. These files come
// from outside and may be half written, so every offset is checked against the file's size before
// it is used, and no read exceeds a fixed bound whatever the file claims.
#include "engine/CacheEntries.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/AsciiCase.h"

namespace kestrow::engine {
namespace {

using Bytes = std::vector<unsigned char>;

// More than any response head or key seen; an entry claiming more is not read.
constexpr std::int64_t kMaxMetadataBytes = std::int64_t{1} << 20;
// A Chromium key length above 64 KiB rejects the entry before any key bytes are read.
constexpr std::int64_t kMaxKeyBytes = std::int64_t{64} << 10;

// Firefox: one 2-byte hash per 256 KiB chunk of the body, then eight 32-bit fields.
constexpr std::int64_t kFirefoxChunkBytes = 262144;
// The version is checked against the header's first field, and the key length is read from its
// seventh field, at byte 24.
constexpr std::int64_t kFirefoxHeaderBytes = 32;
constexpr std::uint32_t kFirefoxVersion = 4;

// Chromium: a 24-byte file header, and a 24-byte end record after each stream.
constexpr std::uint64_t kChromiumHeaderMagic = 0xfcfb6d1ba7725c30;
constexpr std::uint64_t kChromiumEndMagic = 0xf4fa6f45970d41d8;
constexpr std::uint32_t kChromiumVersion = 5;
constexpr std::int64_t kChromiumRecordBytes = 24;
// A bit of the last end record's flags. When set, a key hash of kChromiumKeyHashBytes lies between
// the response head and that record.
constexpr std::uint32_t kChromiumHasKeyHash = 2;
constexpr std::int64_t kChromiumKeyHashBytes = 32;
// In the stored response's flags: the body was cut short.
constexpr std::uint32_t kChromiumTruncated = 1u << 12;

// Loops because ReadAt may return fewer bytes than asked. A failed read or a zero-byte read, as at
// end of file, gives nullopt, so a file that ends early yields nothing rather than a buffer padded
// with zeros.
std::optional<Bytes> ReadExactly(const platform::SharedReadFile& file, std::int64_t offset,
                                 std::int64_t count) {
  Bytes bytes(static_cast<std::size_t>(count));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = file.ReadAt(offset + static_cast<std::int64_t>(done), bytes.data() + done,
                                 bytes.size() - done);
    if (!got || *got == 0) return std::nullopt;
    done += *got;
  }
  return bytes;
}

std::uint32_t BigEndian32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

std::uint32_t LittleEndian32(const unsigned char* at) {
  return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 |
         at[0];
}

std::uint64_t LittleEndian64(const unsigned char* at) {
  return std::uint64_t{LittleEndian32(at + 4)} << 32 | LittleEndian32(at);
}

// A view into the vector's bytes, valid only while that vector lives. Each caller keeps the vector
// alive while the view is parsed and copies what it keeps into strings.
std::string_view TextOf(const Bytes& bytes, std::size_t from, std::size_t count) {
  return {reinterpret_cast<const char*>(bytes.data()) + from, count};
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Drops every byte found in dropped and lower-cases the rest, ASCII only: "GZip, BR" with " \t"
// gives "gzip,br".
std::string LowerCaseWithout(std::string_view text, std::string_view dropped) {
  std::string lowered;
  for (const char byte : text)
    if (dropped.find(byte) == std::string_view::npos) lowered.push_back(LowerCaseAsciiByte(byte));
  return lowered;
}

bool SameNameIgnoringCase(std::string_view left, std::string_view right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return LowerCaseAsciiByte(a) == LowerCaseAsciiByte(b); });
}

// "HTTP/1.1 200 OK": the three digits after the first blank.
std::optional<int> StatusOf(std::string_view statusLine) {
  // "HTTP/1.1 200 OK" has its blank at 8 and gives 200. "HTTP/1.1 20" is too short for three
  // characters after the blank and gives nothing.
  if (statusLine.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos || statusLine.size() < blank + 4) return std::nullopt;
  int status = 0;
  const char* first = statusLine.data() + blank + 1;
  const auto [end, error] = std::from_chars(first, first + 3, status);
  if (error != std::errc() || end != first + 3) return std::nullopt;
  return status;
}

// Only three headers are kept, matched by name in any ASCII case. A line without a colon is
// skipped, and a later copy of a header overwrites an earlier one. "Image/JPEG; charset=x" is kept
// as "image/jpeg".
void TakeHeader(std::string_view line, CacheEntry& entry) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(line.substr(0, colon));
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (SameNameIgnoringCase(name, "Content-Type")) {
    entry.ContentType = LowerCaseWithout(TrimBlanks(value.substr(0, value.find(';'))), "");
  } else if (SameNameIgnoringCase(name, "Content-Encoding")) {
    entry.ContentEncoding = LowerCaseWithout(value, " \t");
  } else if (SameNameIgnoringCase(name, "Content-Length")) {
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A Content-Length that is not a whole non-negative number stays unset, which IsWorthAFile
    // takes as no claim about the length.
    if (error == std::errc() && end == value.data() + value.size() && length >= 0)
      entry.ContentLength = length;
  }
}

// A status line and header lines, each ended by `separator`; false without a valid status line.
bool TakeResponseHead(std::string_view head, std::string_view separator, CacheEntry& entry) {
  // With no separator, the whole head is the status line. Each later piece runs to the next
  // separator or to the end. Empty pieces, such as the one after a final separator, have no colon
  // and are skipped by TakeHeader. An empty head gives false.
  std::size_t lineEnd = head.find(separator);
  const auto status = StatusOf(head.substr(0, lineEnd));
  if (!status) return false;
  entry.Status = *status;
  while (lineEnd != std::string_view::npos) {
    const std::size_t lineStart = lineEnd + separator.size();
    lineEnd = head.find(separator, lineStart);
    TakeHeader(head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                         : lineEnd - lineStart),
               entry);
  }
  return true;
}

// A Firefox key: tags, each ended by ",", then ":" and the URL. ",," is a comma inside a tag.
std::optional<std::string> UrlOfFirefoxKey(std::string_view key) {
  std::size_t at = 0;
  while (at < key.size() && key[at] != ':') {
    std::size_t comma = key.find(',', at);
    while (comma != std::string_view::npos && comma + 1 < key.size() && key[comma + 1] == ',')
      comma = key.find(',', comma + 2);
    if (comma == std::string_view::npos) return std::nullopt;
    at = comma + 1;
  }
  if (at >= key.size()) return std::nullopt;
  return std::string(key.substr(at + 1));
}

// name 0 value 0, repeated; an empty name or a missing 0 ends them.
void TakeFirefoxElements(std::string_view elements, std::string_view& responseHead,
                         std::string_view& method) {
  // Later pairs with the same name overwrite earlier ones, and a name never seen leaves its output
  // as the caller set it, which is how method stays "GET".
  std::size_t at = 0;
  while (at < elements.size()) {
    const std::size_t nameEnd = elements.find('\0', at);
    if (nameEnd == std::string_view::npos || nameEnd == at) return;
    const std::size_t valueEnd = elements.find('\0', nameEnd + 1);
    if (valueEnd == std::string_view::npos) return;
    const std::string_view name = elements.substr(at, nameEnd - at);
    const std::string_view value = elements.substr(nameEnd + 1, valueEnd - nameEnd - 1);
    if (name == "response-head") responseHead = value;
    if (name == "request-method") method = value;
    at = valueEnd + 1;
  }
}

bool IsHexDigits(std::string_view text, bool upperCase) {
  return std::all_of(text.begin(), text.end(), [upperCase](char c) {
    return (c >= '0' && c <= '9') || (upperCase ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
  });
}

bool HasFirefoxEntryName(const std::string& name) {
  return name.size() == 40 && IsHexDigits(name, true);
}

bool HasChromiumFileName(const std::string& name) {
  return name == "index" || (name.size() >= 18 && name[16] == '_' &&
                             IsHexDigits(std::string_view(name).substr(0, 16), false));
}

// Only the 18-byte names ending in "_0" are read as entries; other Chromium names, "index" among
// them, are checked only for the magic.
bool HasChromiumEntryName(const std::string& name) {
  return name.size() == 18 && name.ends_with("_0") && HasChromiumFileName(name);
}

bool StartsWithChromiumMagic(const platform::SharedReadFile& file) {
  const auto head = ReadExactly(file, 0, 8);
  return head && LittleEndian64(head->data()) == kChromiumHeaderMagic;
}

// The stored response of a Chromium entry: a pickle of 32-bit fields whose second holds the
// flags, and, among later fields, the header block as a length and "HTTP/..." lines each ended
// by a 0 byte, the last followed by one more.
bool TakeChromiumResponse(std::string_view stream, CacheEntry& entry) {
  // Each "HTTP/" from byte 8 on is a candidate whose length is the 32-bit field just before it. A
  // candidate is accepted only if that length is at least 2, fits in the rest of the stream and
  // ends in two zero bytes, so a stray "HTTP/" elsewhere is passed over. Example: length 40 at
  // offset 60 needs bytes 60 to 99, ending in two zeros.
  if (stream.size() < 8) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  entry.Truncated = (LittleEndian32(bytes + 4) & kChromiumTruncated) != 0;
  for (std::size_t at = stream.find("HTTP/", 8); at != std::string_view::npos;
       at = stream.find("HTTP/", at + 1)) {
    const std::size_t length = LittleEndian32(bytes + at - 4);
    if (length < 2 || length > stream.size() - at) continue;
    const std::string_view block = stream.substr(at, length);
    if (!block.ends_with(std::string_view("\0\0", 2))) continue;
    // Dropping the last byte leaves every line, the final one included, ended by one zero byte.
    return TakeResponseHead(block.substr(0, length - 1), std::string_view("\0", 1), entry);
  }
  return false;
}

}  // namespace

bool HasBrowserCacheName(const std::string& name) {
  return HasFirefoxEntryName(name) || HasChromiumFileName(name);
}

// The last four bytes, read big-endian, give the body's length, which is also where the metadata
// starts; the metadata runs to the end of the file. Example: a 1000-byte file ending in 700 gives
// 300 bytes of metadata read from offset 700. A length past the file's size makes metadataLength
// negative and is refused.
std::optional<CacheEntry> ReadFirefoxEntry(const platform::SharedReadFile& file) {
  const auto size = file.Size();
  if (!size || *size < 4) return std::nullopt;
  const auto offsetBytes = ReadExactly(file, *size - 4, 4);
  if (!offsetBytes) return std::nullopt;
  const std::int64_t bodyLength = BigEndian32(offsetBytes->data());
  const std::int64_t metadataLength = *size - bodyLength;
  if (metadataLength < 4 || metadataLength > kMaxMetadataBytes) return std::nullopt;
  const auto metadata = ReadExactly(file, bodyLength, metadataLength);
  if (!metadata) return std::nullopt;

  // Rounded up: a 700-byte body has one chunk hash and its header at byte 6, an empty body has
  // none and its header at 4, and a 262145-byte body has two and its header at 8.
  const std::int64_t chunks = (bodyLength + kFirefoxChunkBytes - 1) / kFirefoxChunkBytes;
  const std::int64_t headerAt = 4 + 2 * chunks;
  const std::int64_t elementsEnd = metadataLength - 4;
  if (headerAt + kFirefoxHeaderBytes > elementsEnd) return std::nullopt;
  const unsigned char* header = metadata->data() + headerAt;
  if (BigEndian32(header) != kFirefoxVersion) return std::nullopt;
  const std::int64_t keyAt = headerAt + kFirefoxHeaderBytes;
  const std::int64_t keyLength = BigEndian32(header + 24);
  // The key must be followed by a zero byte inside the elements area. Requiring keyLength below
  // elementsEnd - keyAt keeps that byte's index in range.
  if (keyLength >= elementsEnd - keyAt || (*metadata)[keyAt + keyLength] != 0) return std::nullopt;

  const auto url = UrlOfFirefoxKey(
      TextOf(*metadata, static_cast<std::size_t>(keyAt), static_cast<std::size_t>(keyLength)));
  if (!url) return std::nullopt;
  std::string_view responseHead;
  std::string_view method = "GET";
  const std::int64_t elementsAt = keyAt + keyLength + 1;
  TakeFirefoxElements(TextOf(*metadata, static_cast<std::size_t>(elementsAt),
                             static_cast<std::size_t>(elementsEnd - elementsAt)),
                      responseHead, method);
  CacheEntry entry;
  // An entry with no response-head element leaves an empty head, which fails here, so no entry is
  // returned.
  if (!TakeResponseHead(responseHead, "\r\n", entry)) return std::nullopt;
  entry.Url = *url;
  entry.Method = method;
  entry.BodyOffset = 0;
  entry.BodyLength = bodyLength;
  return entry;
}

std::optional<CacheEntry> ReadChromiumEntry(const platform::SharedReadFile& file) {
  const auto size = file.Size();
  if (!size || *size < 3 * kChromiumRecordBytes) return std::nullopt;
  const auto header = ReadExactly(file, 0, kChromiumRecordBytes);
  if (!header || LittleEndian64(header->data()) != kChromiumHeaderMagic ||
      LittleEndian32(header->data() + 8) != kChromiumVersion)
    return std::nullopt;
  // The file is read as header, key, body, the body's end record, response head, key hash when
  // flagged, and last end record.
  const std::int64_t keyLength = LittleEndian32(header->data() + 12);
  if (keyLength > kMaxKeyBytes) return std::nullopt;
  const std::int64_t bodyAt = kChromiumRecordBytes + keyLength;

  const auto lastRecord = ReadExactly(file, *size - kChromiumRecordBytes, kChromiumRecordBytes);
  if (!lastRecord || LittleEndian64(lastRecord->data()) != kChromiumEndMagic) return std::nullopt;
  const std::uint32_t flags = LittleEndian32(lastRecord->data() + 8);
  const std::int64_t headLength = LittleEndian32(lastRecord->data() + 16);
  if (headLength > kMaxMetadataBytes) return std::nullopt;
  const std::int64_t keyHash = (flags & kChromiumHasKeyHash) != 0 ? kChromiumKeyHashBytes : 0;
  // The body's end record, the response head and the key's hash, before the last end record.
  const std::int64_t tailLength = kChromiumRecordBytes + headLength + keyHash;
  // Example: size 5000 and key 100 give bodyAt 124; a head of 300 with the hash flag set gives a
  // tail of 356. The body is then 5000 - 24 - 356 - 124 = 4496 bytes.
  const std::int64_t bodyLength = *size - kChromiumRecordBytes - tailLength - bodyAt;
  if (bodyLength < 0) return std::nullopt;
  // The tail must start with an end record exactly where the computed body ends, which confirms
  // the lengths read from the last record.
  const auto tail = ReadExactly(file, bodyAt + bodyLength, tailLength);
  if (!tail || LittleEndian64(tail->data()) != kChromiumEndMagic) return std::nullopt;

  const auto key = ReadExactly(file, kChromiumRecordBytes, keyLength);
  if (!key) return std::nullopt;
  const std::string_view keyText = TextOf(*key, 0, key->size());
  CacheEntry entry;
  if (!TakeChromiumResponse(TextOf(*tail, kChromiumRecordBytes, static_cast<std::size_t>(headLength)),
                            entry))
    return std::nullopt;
  // "1/0/_dk_<site> <site> <URL>": the URL is the last part.
  const std::size_t blank = keyText.rfind(' ');
  entry.Url = std::string(blank == std::string_view::npos ? keyText : keyText.substr(blank + 1));
  if (entry.Url.empty()) return std::nullopt;
  entry.BodyOffset = bodyAt;
  entry.BodyLength = bodyLength;
  return entry;
}

// A Firefox name decides alone, with no content check. Any other name needs both the Chromium form
// and the magic, or it stays Plain. With the magic, only an "_0" file that reads as a full entry
// becomes Entry; the rest are NotCopied.
CacheFileReading ReadCacheFile(const std::string& name, const platform::SharedReadFile& file) {
  CacheFileReading reading;
  if (HasFirefoxEntryName(name)) {
    const auto entry = ReadFirefoxEntry(file);
    reading.Kind = entry ? CacheFileKind::Entry : CacheFileKind::NotCopied;
    if (entry) reading.Entry = *entry;
    return reading;
  }
  if (!HasChromiumFileName(name) || !StartsWithChromiumMagic(file)) return reading;
  const auto entry = HasChromiumEntryName(name) ? ReadChromiumEntry(file) : std::nullopt;
  reading.Kind = entry ? CacheFileKind::Entry : CacheFileKind::NotCopied;
  if (entry) reading.Entry = *entry;
  return reading;
}

// Method is compared exactly, so "get" does not pass. Example: a 200 with Content-Length 5000 and
// a 4496-byte body fails, while a 200 with no Content-Length passes on length.
bool IsWorthAFile(const CacheEntry& entry) {
  const bool wholeContent =
      entry.Status >= 200 && entry.Status < 300 && entry.Status != 204 && entry.Status != 205 &&
      entry.Status != 206;
  return entry.Method == "GET" && wholeContent && !entry.Truncated &&
         (!entry.ContentLength || *entry.ContentLength == entry.BodyLength);
}

}  // namespace kestrow::engine
