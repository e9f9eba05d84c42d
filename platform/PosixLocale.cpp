// Number separators from localeconv().
#include "platform/Locale.h"

#include <clocale>
#include <cstring>

namespace kestrow::platform {
namespace {

char SingleCharacterOr(const char* value, char fallback) {
  return value != nullptr && std::strlen(value) == 1 ? value[0] : fallback;
}

}  // namespace

NumberSeparators ReadNumberSeparators() {
  const std::lconv* conventions = std::localeconv();
  NumberSeparators separators;
  separators.Thousands = SingleCharacterOr(conventions->thousands_sep, separators.Thousands);
  separators.Decimal = SingleCharacterOr(conventions->decimal_point, separators.Decimal);
  return separators;
}

}  // namespace kestrow::platform
