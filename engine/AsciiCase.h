// Letter case as the engine understands it: only the ASCII letters have a case, so bytes of
// multi-byte characters are never changed or folded.
#pragma once

namespace kestrow::engine {

inline constexpr char UpperCaseAsciiByte(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

inline constexpr char LowerCaseAsciiByte(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace kestrow::engine
