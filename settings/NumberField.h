// Numeric entry fields: trimmed, full-width characters folded to ASCII, parsed as a signed 32-bit
// number, the field's default when the text is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::settings {

// The number `text` holds by the integer rules that stored values and entry fields share: leading
// spaces, then "-" or "+" and decimal digits, or "$" and up to eight significant hexadecimal digits
// read as a signed 32-bit pattern, then nothing more. Nothing when it holds no number or one out of
// range.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// Code page 932 text with the full-width signs, digits and letters of the table folded to their
// ASCII twins and a to z upper-cased; every other character unchanged.
std::string FoldToHalfWidth(std::string_view cp932);

// The number a code page 932 entry holds, or `fallback` when it holds none.
std::int32_t ParseNumberField(std::string_view cp932, std::int32_t fallback);

// The same for UTF-8 text from the window; a character code page 932 cannot hold gives `fallback`.
std::int32_t ParseNumberFieldUtf8(std::string_view utf8, std::int32_t fallback);

}  // namespace kestrow::settings
