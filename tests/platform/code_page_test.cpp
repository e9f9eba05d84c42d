// UTF-8 to code page 932: the bytes each kind of character becomes, and no bytes at all for text
// the code page cannot hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace kestrow::platform {
namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::optional<std::string> expected;
};

TEST(Utf8ToCp932, ConvertsWhatTheCodePageHoldsAndNothingElse) {
  const std::vector<ConversionCase> cases = {
      {"empty", "", ""},
      {"ASCII", "12 ab$", "12 ab$"},
      {"full-width digits", "１２３", Bytes({0x82, 0x50, 0x82, 0x51, 0x82, 0x52})},
      {"full-width minus and space", "－　", Bytes({0x81, 0x7C, 0x81, 0x40})},
      {"half-width katakana", "ｷｬｯｼｭ", Bytes({0xB7, 0xAC, 0xAF, 0xBC, 0xAD})},
      {"kanji", "設定", Bytes({0x90, 0xDD, 0x92, 0xE8})},
      {"NEC special character", "①", Bytes({0x87, 0x40})},
      {"emoji", "1😀", std::nullopt},
      {"accented Latin", "é", std::nullopt},
      {"Hangul", "한", std::nullopt},
      {"invalid UTF-8", Bytes({0x31, 0xFF}), std::nullopt},
      {"cut multi-byte character", Bytes({0xEF, 0xBC}), std::nullopt},
  };
  for (const ConversionCase& c : cases) EXPECT_EQ(Utf8ToCp932(c.utf8), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrow::platform
