// Paths as plain text, in the spelling of the system the program runs on or of the one asked for.
#include "platform/Paths.h"

#include <cstdint>

namespace kestrow::platform {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share\": the two leading separators, the server, the share and the separator after it.
std::size_t ShareRootLength(const std::string& path) {
  const auto nextSeparator = [&path](std::size_t from) {
    std::size_t at = from;
    while (at < path.size() && !IsSeparator(path[at], PathStyle::Windows)) ++at;
    return at;
  };
  const std::size_t server = nextSeparator(2);
  if (server == path.size()) return path.size();
  const std::size_t share = nextSeparator(server + 1);
  return share == path.size() ? share : share + 1;
}

// The longest path Windows's file calls take in their long form ("\\?\..."), less the terminating
// null and the longer of the two prefixes that form adds ("\\?\UNC\" before a share).
constexpr std::size_t kLongestWindowsPath = 32767 - 1 - 8;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool StartsFourByteCharacter(char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; }

// A character beyond the basic plane takes two UTF-16 units.
std::size_t Utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    if (!IsUtf8Continuation(c)) ++units;
    if (StartsFourByteCharacter(c)) ++units;
  }
  return units;
}

}  // namespace

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::size_t RootLength(const std::string& path, PathStyle style) {
  if (style == PathStyle::Posix) return !path.empty() && path[0] == '/' ? 1 : 0;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':')
    return path.size() >= 3 && IsSeparator(path[2], style) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0], style) && IsSeparator(path[1], style))
    return ShareRootLength(path);
  return !path.empty() && IsSeparator(path[0], style) ? 1 : 0;
}

std::string JoinPath(const std::string& folder, const std::string& name, PathStyle style) {
  const char separator = style == PathStyle::Windows ? '\\' : '/';
  if (!folder.empty() && IsSeparator(folder.back(), style)) return folder + name;
  return folder + separator + name;
}

std::string LastNameOf(const std::string& path, PathStyle style) {
  const std::size_t root = RootLength(path, style);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1], style)) --end;
  std::size_t start = end;
  while (start > root && !IsSeparator(path[start - 1], style)) --start;
  return path.substr(start, end - start);
}

std::size_t NameRoomIn(const std::string& folder, PathStyle style) {
  if (style == PathStyle::Posix) return SIZE_MAX;
  const std::size_t used = Utf16Length(JoinPath(folder, std::string(), style));
  return used < kLongestWindowsPath ? kLongestWindowsPath - used : 0;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace kestrow::platform
