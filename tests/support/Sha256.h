// SHA-256 of test data, in lower-case hex, for fixtures whose expected bodies are listed by digest
// rather than kept as files of their own.
#pragma once

#include <string>
#include <string_view>

namespace kestrow::test {

std::string Sha256Hex(std::string_view bytes);

}  // namespace kestrow::test
