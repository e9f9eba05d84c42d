// File names for cached responses: the URL's last segment made safe, and an extension chosen from
// the body's first bytes, its media type or the URL, in that order of trust.
#include "engine/cache/EntryNames.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "engine/RunPreparation.h"
#include "engine/cache/NameText.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

// An extension longer than this is no extension worth keeping apart when a name is shortened.
constexpr std::size_t kMaxKeptExtensionBytes = 12;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The header sizes the BMP format has had; "BM" alone begins too many texts.
bool IsBmp(std::string_view head) {
  if (head.size() < 18 || !StartsWith(head, "BM")) return false;
  const std::uint32_t infoSize = LittleEndian32(head, 14);
  return infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
         infoSize == 108 || infoSize == 124;
}

bool IsIco(std::string_view head) {
  return head.size() >= 6 && StartsWith(head, std::string_view("\0\0\1\0", 4)) &&
         (head[4] != '\0' || head[5] != '\0');
}

bool IsAvif(std::string_view head) {
  return head.size() >= 12 && head.substr(4, 4) == "ftyp" &&
         (head.substr(8, 4) == "avif" || head.substr(8, 4) == "avis");
}

// An SVG document starts with its root element, or with an XML declaration, a comment or a
// document type before it.
bool IsSvg(std::string_view head) {
  if (StartsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  head.remove_prefix(start);
  if (StartsWith(head, "<svg")) return true;
  return (StartsWith(head, "<?xml") || StartsWith(head, "<!--") || StartsWith(head, "<!DOCTYPE")) &&
         head.find("<svg") != std::string_view::npos;
}

struct MediaTypeExtension {
  std::string_view MediaType;
  std::string_view Extension;
};

constexpr std::array kMediaTypeExtensions = std::to_array<MediaTypeExtension>({
    {"text/html", ".html"},         {"application/xhtml+xml", ".xhtml"},
    {"text/css", ".css"},           {"text/javascript", ".js"},
    {"application/javascript", ".js"}, {"application/x-javascript", ".js"},
    {"application/json", ".json"},  {"text/plain", ".txt"},
    {"text/xml", ".xml"},           {"application/xml", ".xml"},
    {"image/jpeg", ".jpg"},         {"image/gif", ".gif"},
    {"image/png", ".png"},          {"image/webp", ".webp"},
    {"image/avif", ".avif"},        {"image/bmp", ".bmp"},
    {"image/x-icon", ".ico"},       {"image/vnd.microsoft.icon", ".ico"},
    {"image/svg+xml", ".svg"},      {"font/woff", ".woff"},
    {"font/woff2", ".woff2"},       {"font/ttf", ".ttf"},
    {"font/otf", ".otf"},           {"application/wasm", ".wasm"},
    {"application/pdf", ".pdf"},    {"video/mp4", ".mp4"},
    {"video/webm", ".webm"},        {"audio/mpeg", ".mp3"},
    {"audio/ogg", ".ogg"},
});

// Spellings that name one kind of content; the first is the one this program gives.
constexpr std::array<std::array<std::string_view, 4>, 4> kSameKind = {{
    {".JPG", ".JPEG", ".JPE", ".JFIF"},
    {".HTML", ".HTM", "", ""},
    {".JS", ".MJS", "", ""},
    {".OGG", ".OPUS", ".OGA", ".OGV"},
}};

bool NameTheSameKind(const std::string& urlExtension, const std::string& chosen) {
  const std::string url = platform::UpperCaseAscii(urlExtension);
  const std::string given = platform::UpperCaseAscii(chosen);
  if (url.empty() || url == given) return !url.empty();
  return std::any_of(kSameKind.begin(), kSameKind.end(), [&](const auto& spellings) {
    return spellings[0] == given && std::find(spellings.begin(), spellings.end(), url) !=
                                        spellings.end();
  });
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

// The path of an absolute URL ("scheme://authority/path"), or what follows the scheme of any other.
std::string_view PathOf(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  const std::size_t authority = url.find("://");
  if (authority != std::string_view::npos) {
    const std::size_t path = url.find('/', authority + 3);
    return path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  const std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? url : url.substr(colon + 1);
}

// Controls are gone already (see WithoutHiddenCharacters).
bool IsRefusedInName(char byte) {
  return std::string_view("/\\<>:\"|?*").find(byte) != std::string_view::npos;
}

// The names Windows keeps for its devices, whatever follows them after a "." and in any letter
// case; no file can be made under them. Superscript digits count as digits there.
constexpr std::array<std::string_view, 6> kDeviceNames = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kNumberedDeviceNames = {"COM", "LPT"};
constexpr std::array<std::string_view, 13> kDeviceDigits = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool IsDeviceName(std::string_view word) {
  const std::string upper = platform::UpperCaseAscii(std::string(word));
  const std::string_view text(upper);
  const auto listed = [](const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  return listed(kDeviceNames, text) || (text.size() > 3 && listed(kNumberedDeviceNames, text.substr(0, 3)) &&
                                        listed(kDeviceDigits, text.substr(3)));
}

// A name whose part before its first "." is a device's, blanks after it aside, gets "_" after the
// device's name: "con.txt" becomes "con_.txt", as a refused character becomes "_".
std::string WithoutDeviceName(std::string name) {
  const std::string_view base = std::string_view(name).substr(0, name.find('.'));
  const std::size_t wordEnd = base.find_last_not_of(' ') + 1;
  if (!IsDeviceName(base.substr(0, wordEnd))) return name;
  return name.substr(0, wordEnd) + "_" + name.substr(wordEnd);
}

// Blanks and dots at the end of a name are dropped by Windows, which would then find another file.
std::string WithoutTrailingDotsAndBlanks(std::string name) {
  name.erase(name.find_last_not_of(". ") + 1);
  return name;
}

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Cut to at most `limit` bytes, never inside a multi-byte character. A character has at most three
// continuation bytes, so the cut moves back no further: a run of stray continuation bytes from a
// URL is cut where it stands rather than emptied, which would leave only the extension's ".".
std::string CutAtCharacter(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 0 && IsUtf8Continuation(text[end]); ++back) --end;
  text.resize(end);
  return text;
}

// `stem` cut so that `stem` + `suffix` fits in `limit` bytes, `suffix` whole.
std::string JoinBounded(const std::string& stem, const std::string& suffix, std::size_t limit) {
  return CutAtCharacter(stem, limit - std::min(suffix.size(), limit)) + suffix;
}

// Shortened in its stem, so that the extension survives; a cut leaves no dot or blank at the end.
std::string Bounded(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  const std::string extension = platform::ExtensionOf(name);
  if (extension.size() > kMaxKeptExtensionBytes || extension.size() == name.size())
    return WithoutTrailingDotsAndBlanks(CutAtCharacter(name, limit));
  return JoinBounded(name.substr(0, name.size() - extension.size()), extension, limit);
}

std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : text) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

// `digits` lower-case hex digits of `value`, the most significant first.
void AppendHex(std::string& text, std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    text.push_back(kDigits[(value >> shift) & 0xF]);
}

// `name` with "-" and `tag` before its extension, within `limit` as FittedName keeps it.
std::string WithTag(const std::string& name, std::uint32_t tag, std::size_t limit) {
  limit = std::clamp(limit, kFewestNameBytes, kMaxNameBytes);
  std::string suffix = "-";
  AppendHex(suffix, tag, 8);
  const std::string extension = platform::ExtensionOf(name);
  // An extension too long to keep whole may push the tag past the bound: cut the whole name then.
  return Bounded(JoinBounded(name.substr(0, name.size() - extension.size()), suffix + extension,
                             limit),
                 limit);
}

}  // namespace

std::string SniffedExtension(std::string_view head) {
  if (StartsWith(head, "\xFF\xD8\xFF")) return ".jpg";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return ".gif";
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return ".png";
  if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return ".webp";
  if (IsAvif(head)) return ".avif";
  if (IsBmp(head)) return ".bmp";
  if (IsIco(head)) return ".ico";
  if (IsSvg(head)) return ".svg";
  return {};
}

std::string ExtensionOfMediaType(const std::string& mediaType) {
  for (const MediaTypeExtension& known : kMediaTypeExtensions)
    if (known.MediaType == mediaType) return std::string(known.Extension);
  return {};
}

std::string SafeLastSegment(const std::string& url) {
  const std::string_view path = PathOf(url);
  // Decoded to text before anything is replaced: a Shift_JIS character's second byte may be "\\".
  std::string segment =
      WithoutHiddenCharacters(NameTextOf(PercentDecoded(path.substr(path.rfind('/') + 1))));
  std::replace_if(segment.begin(), segment.end(), IsRefusedInName, '_');
  // A leading "." hides a file.
  segment.erase(0, segment.find_first_not_of('.'));
  segment = WithoutTrailingDotsAndBlanks(std::move(segment));
  if (segment.empty()) return "index";
  return Bounded(WithoutDeviceName(std::move(segment)), kMaxNameBytes);
}

std::string EntryFileName(const std::string& url, const std::string& mediaType,
                          std::string_view head) {
  const std::string segment = SafeLastSegment(url);
  const std::string urlExtension = platform::ExtensionOf(segment);
  std::string chosen = SniffedExtension(head);
  if (chosen.empty()) chosen = ExtensionOfMediaType(mediaType);
  if (chosen.empty() || NameTheSameKind(urlExtension, chosen)) return segment;
  return Bounded(segment.substr(0, segment.size() - urlExtension.size()) + chosen, kMaxNameBytes);
}

std::string FittedName(const std::string& name, std::size_t limit) {
  return Bounded(name, std::clamp(limit, kFewestNameBytes, kMaxNameBytes));
}

UrlDigest DigestOf(std::string_view url) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char byte : url) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211u;
  }
  return UrlDigest{Fnv1a(url), hash, url.size()};
}

std::string TaggedName(const std::string& name, const std::string& url, std::size_t limit) {
  return TaggedName(name, DigestOf(url), limit);
}

std::string TaggedName(const std::string& name, const UrlDigest& url, std::size_t limit) {
  return WithTag(name, url.Tag, limit);
}

std::string SecondTaggedName(const std::string& name, const UrlDigest& url, std::size_t limit) {
  return WithTag(name, static_cast<std::uint32_t>(url.Hash >> 32), limit);
}

std::string OriginRecordOf(std::string_view url) {
  std::string record;
  record.reserve(std::min(url.size(), kMaxOriginBytes));
  for (const char byte : url) {
    if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F) {
      record.push_back(byte);
    } else {
      record.push_back('%');
      AppendHex(record, static_cast<unsigned char>(byte), 2);
    }
    if (record.size() >= kMaxOriginBytes) break;
  }
  if (record.size() < kMaxOriginBytes) return record;
  const UrlDigest digest = DigestOf(url);
  std::string mark = "#";
  AppendHex(mark, digest.Hash, 16);
  AppendHex(mark, digest.Length, 16);
  return CutAtCharacter(std::move(record), kMaxOriginBytes - mark.size()) + mark;
}

}  // namespace kestrow::engine
