// The file name a cached response is copied under: made from its URL, safe in any folder, with an
// extension that matches what the body holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrow::engine {

// The most bytes a copy's name takes: room for it in any file system, with the folder's path in
// front of it.
inline constexpr std::size_t kMaxNameBytes = 120;
// The fewest bytes a copy's name is cut to, however little room its folder leaves: a folder with
// less room takes no copy at all, as the copy's temporary file alone needs more.
inline constexpr std::size_t kFewestNameBytes = 32;

// How many bytes of a body the content sniffing looks at.
inline constexpr std::size_t kSniffBytes = 512;

// The extension, "." included, of the picture kinds known by their first bytes: JPEG, GIF, PNG,
// WebP, AVIF, BMP, ICO and SVG. Empty for anything else.
std::string SniffedExtension(std::string_view head);

// The usual extension of a media type ("text/html" gives ".html"); empty when none is known.
std::string ExtensionOfMediaType(const std::string& mediaType);

// The URL's last path segment, without query or fragment, percent-decoded to text (see
// NameTextOf: always valid UTF-8), made safe for a file name on any system: no "/" or "\", no
// control or hiding character (see WithoutHiddenCharacters) and none of the characters a Windows
// name refuses (each becomes "_"), no leading "." and no dot or blank at the end, no device name of
// Windows ("con.txt" becomes "con_.txt"), and no more than kMaxNameBytes. "index" for a URL whose
// path ends in "/".
std::string SafeLastSegment(const std::string& url);

// The name a body is copied under: the safe last segment of its URL with the extension that the
// body's first bytes show, else the one its media type has, else the URL's own. An extension of
// the URL that already names the same kind of content (".jpeg" for a JPEG, ".htm" for a page) is
// kept as it is.
std::string EntryFileName(const std::string& url, const std::string& mediaType,
                          std::string_view head);

// `name`, made by EntryFileName, within `limit` bytes (kept between kFewestNameBytes and
// kMaxNameBytes): shortened in its stem so that its extension survives.
std::string FittedName(const std::string& name, std::size_t limit);

// What naming needs of a URL once its name is made, in a few bytes however long the URL: the tag
// TaggedName gives it, and enough more to tell it from another URL.
struct UrlDigest {
  std::uint32_t Tag = 0;
  std::uint64_t Hash = 0;
  std::uint64_t Length = 0;
  bool operator==(const UrlDigest&) const = default;
};
UrlDigest DigestOf(std::string_view url);

// `name` with a short tag made from the URL before its extension ("logo.png" becomes
// "logo-1f2e3d4c.png"), within `limit` bytes as FittedName keeps it: the same URL always gets the
// same tag.
std::string TaggedName(const std::string& name, const std::string& url,
                       std::size_t limit = kMaxNameBytes);
std::string TaggedName(const std::string& name, const UrlDigest& url,
                       std::size_t limit = kMaxNameBytes);

// TaggedName with another tag of the URL, for the rare copy whose first tagged name a file of
// another origin holds.
std::string SecondTaggedName(const std::string& name, const UrlDigest& url,
                             std::size_t limit = kMaxNameBytes);

// The most bytes of the origin a copy records: what any file system that keeps such records holds.
inline constexpr std::size_t kMaxOriginBytes = 2000;

// The origin a copy of the body from `url` records: the URL itself, control bytes percent-escaped,
// when it is shorter than kMaxOriginBytes; otherwise its start, cut to leave room, and a fragment
// with the whole URL's hash and length, so that URLs that begin alike still record apart.
std::string OriginRecordOf(std::string_view url);

}  // namespace kestrow::engine
