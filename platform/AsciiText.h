// Text as the whole program understands it: only the ASCII letters have a case, so bytes of
// multi-byte characters are never changed or folded, and trimming takes only control bytes and
// the blank.
#pragma once

#include <string>

namespace kestrow::platform {

inline constexpr char UpperCaseAsciiByte(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

inline constexpr char LowerCaseAsciiByte(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// ASCII letters a to z upper-cased; every other byte unchanged.
std::string UpperCaseAscii(std::string text);

// Bytes of value 0x20 or less removed from both ends.
std::string TrimControlAndBlank(const std::string& text);

}  // namespace kestrow::platform
