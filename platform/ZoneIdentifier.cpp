// The Zone.Identifier text: the same section and keys Windows and its browsers write, lines ended
// by CR LF, read back whether its lines end so or by LF alone.
#include "platform/ZoneIdentifier.h"

#include <algorithm>

namespace kestrow::platform {

std::string ZoneIdentifierText(std::string_view url) {
  std::string text = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=";
  text.append(url);
  text.append("\r\n");
  return text;
}

std::optional<std::string> HostUrlOf(std::string_view text) {
  constexpr std::string_view kKey = "HostUrl=";
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kKey)) return std::string(line.substr(kKey.size()));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kestrow::platform
