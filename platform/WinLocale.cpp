// Number separators from the thread locale (GetLocaleInfoW), taken into UTF-8.
#include <windows.h>

#include "platform/Locale.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The first character of the locale's value, whole (a surrogate pair is one character);
// `fallback` for an empty value or one that cannot be read.
std::string FirstCharacterOr(LCTYPE type, const char* fallback) {
  wchar_t value[8] = {};
  if (GetLocaleInfoW(GetThreadLocale(), type, value, static_cast<int>(std::size(value))) == 0 ||
      value[0] == L'\0')
    return fallback;
  const std::size_t length = IsHighSurrogate(value[0]) ? 2 : 1;
  return Utf8FromWide(std::wstring_view(value, length)).value_or(fallback);
}

}  // namespace

NumberSeparators ReadNumberSeparators() {
  return {FirstCharacterOr(LOCALE_STHOUSAND, ","), FirstCharacterOr(LOCALE_SDECIMAL, ".")};
}

}  // namespace kestrow::platform
