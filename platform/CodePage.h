// Conversion of the program's UTF-8 text to code page 932 (Shift-JIS as Windows has it), the byte
// text the numeric entry rules are written for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrow::platform {

// The code page 932 bytes of `utf8`, by the system's CP932 table. Nothing when the text is not
// valid UTF-8 or holds a character that table cannot hold: nothing is transliterated.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

}  // namespace kestrow::platform
