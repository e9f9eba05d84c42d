// The record Windows keeps of where a file came from: a "Zone.Identifier" stream beside its
// contents, as browsers write it for a download. Only its text, so that both systems can test it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrow::platform {

// The stream's name, after the file's own and a ":".
inline constexpr char kZoneIdentifierStream[] = "Zone.Identifier";

// The stream's text for a file from `url`: the internet zone (3), and the URL.
std::string ZoneIdentifierText(std::string_view url);

// The URL a stream's text records (its HostUrl line); nothing when it records none.
std::optional<std::string> HostUrlOf(std::string_view text);

}  // namespace kestrow::platform
