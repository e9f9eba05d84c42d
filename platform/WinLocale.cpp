// Number separators from the thread locale (GetLocaleInfoW).
#include <windows.h>

#include "platform/Locale.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

// The locale's value when it is one character that the program's UTF-8 text holds in one byte.
char SingleCharacterOr(LCTYPE type, char fallback) {
  wchar_t value[8] = {};
  if (GetLocaleInfoW(GetThreadLocale(), type, value, static_cast<int>(std::size(value))) == 0)
    return fallback;
  const std::optional<std::string> text = Utf8FromWide(value);
  return text && text->size() == 1 ? (*text)[0] : fallback;
}

}  // namespace

NumberSeparators ReadNumberSeparators() {
  NumberSeparators separators;
  separators.Thousands = SingleCharacterOr(LOCALE_STHOUSAND, separators.Thousands);
  separators.Decimal = SingleCharacterOr(LOCALE_SDECIMAL, separators.Decimal);
  return separators;
}

}  // namespace kestrow::platform
