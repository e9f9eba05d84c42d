// The user's number separators: on POSIX from the C locale after setlocale(LC_ALL, ""), on Windows
// from the thread locale.
#pragma once

namespace kestrow::platform {

struct NumberSeparators {
  char Thousands = ',';
  char Decimal = '.';
};

// The separators of the current locale; "," and "." where the locale gives no one-character value.
NumberSeparators ReadNumberSeparators();

}  // namespace kestrow::platform
