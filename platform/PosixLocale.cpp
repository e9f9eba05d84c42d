// Number separators from localeconv(), taken from the locale's own encoding into UTF-8.
#include "platform/Locale.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace kestrow::platform {
namespace {

std::string Utf8Of(std::uint32_t c) {
  const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
  const auto continuation = [&](int shift) { return byte(0x80 | ((c >> shift) & 0x3F)); };
  if (c < 0x80) return {byte(c)};
  if (c < 0x800) return {byte(0xC0 | c >> 6), continuation(0)};
  if (c < 0x10000) return {byte(0xE0 | c >> 12), continuation(6), continuation(0)};
  return {byte(0xF0 | c >> 18), continuation(12), continuation(6), continuation(0)};
}

// The first character of a localeconv() value, in the encoding of LC_CTYPE, however many bytes it
// takes there; `fallback` for an empty value or one that encoding cannot read.
std::string FirstCharacterOr(const char* value, const char* fallback) {
  if (value == nullptr) return fallback;
  wchar_t character = 0;
  std::mbstate_t state{};
  const std::size_t length = std::mbrtowc(&character, value, std::strlen(value), &state);
  if (length == 0 || length == static_cast<std::size_t>(-1) ||
      length == static_cast<std::size_t>(-2))
    return fallback;
  return Utf8Of(static_cast<std::uint32_t>(character));
}

}  // namespace

NumberSeparators ReadNumberSeparators() {
  const std::lconv* conventions = std::localeconv();
  return {FirstCharacterOr(conventions->thousands_sep, ","),
          FirstCharacterOr(conventions->decimal_point, ".")};
}

}  // namespace kestrow::platform
