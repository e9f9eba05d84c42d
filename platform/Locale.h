// The user's number separators, read once from the C locale after setlocale(LC_ALL, "").
#pragma once

namespace kestrow::platform {

struct NumberSeparators {
  char Thousands = ',';
  char Decimal = '.';
};

// The separators of the current C locale; "," and "." where the locale gives no one-character value.
NumberSeparators ReadNumberSeparators();

}  // namespace kestrow::platform
