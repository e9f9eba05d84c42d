// Conversion between the program's UTF-8 text and code page 932 (Shift-JIS as Windows has it): the
// byte text the numeric entry rules are written for, and the one older Japanese sites name files in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrow::platform {

// The code page 932 bytes of `utf8`, by the system's CP932 table. Nothing when the text is not
// valid UTF-8 or holds a character that table cannot hold: nothing is transliterated.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// The UTF-8 text of the code page 932 bytes `cp932`, by the system's CP932 table. Nothing when the
// bytes are not valid there: a lead byte without its trail byte, or a byte the table leaves out
// (Windows's table gives some of those, and the user-defined codes, private-use characters).
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

}  // namespace kestrow::platform
