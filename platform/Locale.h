// The user's number separators: on POSIX from the C locale after setlocale(LC_ALL, ""), on Windows
// from the thread locale.
#pragma once

#include <string>

namespace kestrow::platform {

// Each separator is one character in UTF-8, the program's text encoding, so it may take several
// bytes (fr_FR groups digits with a narrow no-break space, three bytes).
struct NumberSeparators {
  std::string Thousands = ",";
  std::string Decimal = ".";
};

// The first character, whole, of the current locale's thousands separator and decimal point (on
// Windows the thread locale's); "," and "." where the locale gives none.
NumberSeparators ReadNumberSeparators();

}  // namespace kestrow::platform
