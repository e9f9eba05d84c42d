// UTF-8 to code page 932 and back: the bytes each kind of character becomes, and no text at all
// for what the other side cannot hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace kestrow::platform {
namespace {

// Builds a string from byte values, so that bytes which are not valid text can be written out.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An expected value of nullopt means the whole conversion must give no text, rather than part of
// it.
struct ConversionCase {
  const char* name;
  std::string input;
  std::optional<std::string> expected;
};

// Characters outside code page 932, invalid UTF-8 and a cut sequence each make the whole result
// nullopt.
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
  for (const ConversionCase& c : cases) EXPECT_EQ(Utf8ToCp932(c.input), c.expected) << c.name;
}

// In 0x95 0x5C the second byte equals an ASCII backslash. It must be read as the trail of one
// character, not as a separate byte.
TEST(Cp932ToUtf8, ReadsWhatTheCodePageHoldsAndNothingElse) {
  const std::vector<ConversionCase> cases = {
      {"empty", "", ""},
      {"ASCII", "a.jpg", "a.jpg"},
      {"kanji", Bytes({0x8E, 0xCA, 0x90, 0x5E}), "写真"},
      {"trail byte of a backslash", Bytes({0x95, 0x5C}), "表"},
      {"half-width katakana", Bytes({0xB7, 0xAC, 0xAF, 0xBC, 0xAD}), "ｷｬｯｼｭ"},
      {"NEC special character", Bytes({0x87, 0x40}), "①"},
      {"lead byte alone at the end", Bytes({0x61, 0x8E}), std::nullopt},
      {"lead byte before ASCII that is no trail", Bytes({0x8E, 0x20}), std::nullopt},
  };
  for (const ConversionCase& c : cases) EXPECT_EQ(Cp932ToUtf8(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrow::platform
