// Firefox cache2 entries: the body from the start of the file, the metadata after it, and the
// metadata's offset in the last four bytes. Every offset is checked against the file's size before
// it is used, and no read exceeds a fixed bound whatever the file claims.
#include "engine/cache/FirefoxEntry.h"

#include <charconv>

#include "engine/cache/EntryBytes.h"

namespace kestrow::engine {
namespace {

// Firefox: one 2-byte hash per 256 KiB chunk of the body, then eight 32-bit fields.
constexpr std::int64_t kFirefoxChunkBytes = 262144;
constexpr std::int64_t kFirefoxHeaderBytes = 32;
constexpr std::uint32_t kFirefoxVersion = 4;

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

// The response's own body ends where Firefox's alt-data begins: "<version>;<offset>,<type>", and
// what lies from that offset on is what it made of the body (a script's compiled bytecode).
std::optional<std::int64_t> AltDataOffset(std::string_view altData) {
  const std::size_t semicolon = altData.find(';');
  const std::size_t comma = altData.find(',');
  if (semicolon == std::string_view::npos || comma == std::string_view::npos || comma < semicolon)
    return std::nullopt;
  std::int64_t offset = 0;
  const char* first = altData.data() + semicolon + 1;
  const char* last = altData.data() + comma;
  const auto [end, error] = std::from_chars(first, last, offset);
  if (error != std::errc() || end != last || first == last || offset < 0) return std::nullopt;
  return offset;
}

// name 0 value 0, repeated; an empty name or a missing 0 ends them.
void TakeFirefoxElements(std::string_view elements, std::string_view& responseHead,
                         std::string_view& method, std::optional<std::string_view>& altData) {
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
    if (name == "alt-data") altData = value;
    at = valueEnd + 1;
  }
}

}  // namespace

bool HasFirefoxEntryName(const std::string& name) {
  return name.size() == 40 && IsHexDigits(name, true);
}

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

  const std::int64_t chunks = (bodyLength + kFirefoxChunkBytes - 1) / kFirefoxChunkBytes;
  const std::int64_t headerAt = 4 + 2 * chunks;
  const std::int64_t elementsEnd = metadataLength - 4;
  if (headerAt + kFirefoxHeaderBytes > elementsEnd) return std::nullopt;
  const unsigned char* header = metadata->data() + headerAt;
  if (BigEndian32(header) != kFirefoxVersion) return std::nullopt;
  const std::int64_t keyAt = headerAt + kFirefoxHeaderBytes;
  const std::int64_t keyLength = BigEndian32(header + 24);
  if (keyLength >= elementsEnd - keyAt || (*metadata)[keyAt + keyLength] != 0) return std::nullopt;

  const auto url = UrlOfFirefoxKey(
      TextOf(*metadata, static_cast<std::size_t>(keyAt), static_cast<std::size_t>(keyLength)));
  if (!url) return std::nullopt;
  std::string_view responseHead;
  std::string_view method = "GET";
  std::optional<std::string_view> altData;
  const std::int64_t elementsAt = keyAt + keyLength + 1;
  TakeFirefoxElements(TextOf(*metadata, static_cast<std::size_t>(elementsAt),
                             static_cast<std::size_t>(elementsEnd - elementsAt)),
                      responseHead, method, altData);
  // Without a readable end of the body, what follows it would land in a copy.
  std::int64_t responseBodyLength = bodyLength;
  if (altData) {
    const std::optional<std::int64_t> altDataAt = AltDataOffset(*altData);
    if (!altDataAt || *altDataAt > bodyLength) return std::nullopt;
    responseBodyLength = *altDataAt;
  }
  CacheEntry entry;
  if (!TakeResponseHead(responseHead, "\r\n", entry)) return std::nullopt;
  entry.Url = *url;
  entry.Method = method;
  entry.BodyOffset = 0;
  entry.BodyLength = responseBodyLength;
  return entry;
}

}  // namespace kestrow::engine
