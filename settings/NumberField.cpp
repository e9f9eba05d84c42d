// Numeric entry fields: the trim, the full-width fold of code page 932 and the signed 32-bit rules.
#include "settings/NumberField.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "platform/AsciiText.h"
#include "engine/RunPreparation.h"
#include "platform/CodePage.h"

namespace kestrow::settings {
namespace {

// The lead bytes of code page 932: each begins a two-byte character.
bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Full-width signs an input method gives where ASCII was meant.
constexpr std::array<std::pair<std::uint16_t, char>, 36> kFoldedSigns{{
    {0x8140, ' '}, {0x8143, ','}, {0x8144, '.'}, {0x8146, ':'},  {0x8147, ';'}, {0x8148, '?'},
    {0x8149, '!'}, {0x814F, '^'}, {0x815E, '/'}, {0x8160, '~'},  {0x8162, '|'}, {0x8165, '\''},
    {0x8166, '\''}, {0x8167, '"'}, {0x8168, '"'}, {0x8169, '('}, {0x816A, ')'}, {0x816D, '['},
    {0x816E, ']'}, {0x816F, '{'}, {0x8170, '}'}, {0x817B, '+'},  {0x817C, '-'}, {0x8181, '='},
    {0x8183, '<'}, {0x8184, '>'}, {0x818C, '\''}, {0x818D, '"'}, {0x818F, '\\'}, {0x8190, '$'},
    {0x8193, '%'}, {0x8194, '#'}, {0x8195, '&'}, {0x8196, '*'}, {0x8197, '@'}, {0x81AC, '='},
}};

// The ASCII twin of a two-byte character, when it has one.
std::optional<char> HalfWidthOf(std::uint16_t code) {
  if (code >= 0x824F && code <= 0x8258) return static_cast<char>('0' + (code - 0x824F));
  if (code >= 0x8260 && code <= 0x8279) return static_cast<char>('A' + (code - 0x8260));
  if (code >= 0x8281 && code <= 0x829A) return static_cast<char>('A' + (code - 0x8281));
  for (const auto& [sign, ascii] : kFoldedSigns)
    if (sign == code) return ascii;
  return std::nullopt;
}

// The whole of `digits` as one unsigned number in `base`; nothing for no digits, any other
// character (a sign included: from_chars takes none for an unsigned type), or a value beyond 64
// bits.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseHexadecimal(std::string_view digits) {
  const std::optional<std::uint64_t> value = ParseDigits(digits, 16);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::optional<std::int32_t> ParseDecimal(std::string_view digits, bool negative) {
  const std::optional<std::uint64_t> magnitude = ParseDigits(digits, 10);
  constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
  if (!magnitude || *magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.starts_with('$')) return ParseHexadecimal(text.substr(1));
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return ParseDecimal(text, negative);
}

std::string FoldToHalfWidth(std::string_view cp932) {
  std::string folded;
  folded.reserve(cp932.size());
  for (std::size_t i = 0; i < cp932.size();) {
    const auto byte = static_cast<unsigned char>(cp932[i]);
    if (!IsLeadByte(byte)) {
      folded += platform::UpperCaseAsciiByte(cp932[i]);
      ++i;
    } else if (i + 1 == cp932.size()) {
      folded += cp932[i];
      ++i;
    } else {
      const auto code =
          static_cast<std::uint16_t>(byte << 8 | static_cast<unsigned char>(cp932[i + 1]));
      const std::optional<char> ascii = HalfWidthOf(code);
      folded += ascii ? std::string(1, *ascii) : std::string(cp932.substr(i, 2));
      i += 2;
    }
  }
  return folded;
}

std::int32_t ParseNumberField(std::string_view cp932, std::int32_t fallback) {
  const std::string trimmed = platform::TrimControlAndBlank(std::string(cp932));
  return ParseInteger(FoldToHalfWidth(trimmed)).value_or(fallback);
}

std::int32_t ParseNumberFieldUtf8(std::string_view utf8, std::int32_t fallback) {
  const std::optional<std::string> cp932 = platform::Utf8ToCp932(utf8);
  return cp932 ? ParseNumberField(*cp932, fallback) : fallback;
}

}  // namespace kestrow::settings
