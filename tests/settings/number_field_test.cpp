// Numeric entry fields on code page 932 bytes built by hand: the trim, the full-width fold, the
// signed 32-bit rules with their bounds, and the default for everything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "settings/NumberField.h"

namespace kestrow::settings {
namespace {

// No case's text spells 77, so a case expecting the default cannot pass by parsing a number.
constexpr std::int32_t kFallback = 77;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Raw bytes, so code page 932 lead and trail bytes above 0x7F are written without depending on how
// the source file is encoded.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Full-width digits ０ to ９ are 0x82 0x4F to 0x82 0x58.
std::string FullWidthDigits(std::string_view digits) {
  std::string text;
  // Each ASCII digit d becomes the pair 0x82, 0x4F + d; for example '3' gives 0x82 0x52.
  for (const char digit : digits)
    text += Bytes({0x82, static_cast<unsigned char>(0x4F + digit - '0')});
  return text;
}

// Each sign below is one lead byte followed by one trail byte; the cases join them with ASCII to
// mix widths within one field.
const std::string kFullSpace = Bytes({0x81, 0x40});
const std::string kFullPlus = Bytes({0x81, 0x7B});
const std::string kFullMinus = Bytes({0x81, 0x7C});
const std::string kFullDollar = Bytes({0x81, 0x90});
const std::string kFullComma = Bytes({0x81, 0x43});
const std::string kFullUpperF = Bytes({0x82, 0x65});
const std::string kFullLowerF = Bytes({0x82, 0x86});

struct FieldCase {
  const char* name;
  std::string text;
  std::int32_t expected;
};

// Taken together, the cases fix these rules. ASCII blanks and control characters are trimmed at
// both ends, but a full-width space only at the start. One optional sign may stand directly before
// decimal digits. A '$' with no sign before it starts hex of any width, with at most eight
// significant digits read as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is kMin. Decimal
// must fit a signed 32-bit value. Anything else gives the default.
TEST(ParseNumberField, GivesTheNumberOrTheDefault) {
  const std::vector<FieldCase> cases = {
      {"empty", "", kFallback},
      {"all spaces", "   ", kFallback},
      {"only control characters", "\t\r\n", kFallback},
      {"plain", "123", 123},
      {"full-width digits", FullWidthDigits("123"), 123},
      {"full-width minus", kFullMinus + FullWidthDigits("5"), -5},
      {"full-width plus", kFullPlus + "7", 7},
      {"leading full-width space", kFullSpace + "12", 12},
      {"trailing full-width space", "12" + kFullSpace, kFallback},
      {"trailing spaces, tab and line break trimmed", "12 \t\r\n", 12},
      {"control characters around", "\x01 12 \x1F", 12},
      {"space inside", "1 000", kFallback},
      {"thousands separator", "1,000", kFallback},
      {"full-width thousands separator", "1" + kFullComma + "000", kFallback},
      {"decimal point", "1.5", kFallback},
      {"hex lower case", "$ff", 255},
      {"hex upper case", "$FF", 255},
      {"hex full-width upper", kFullDollar + kFullUpperF + kFullUpperF, 255},
      {"hex full-width lower", kFullDollar + kFullLowerF + kFullLowerF, 255},
      {"lone dollar", "$", kFallback},
      {"eight F digits", "$FFFFFFFF", -1},
      {"8 and seven zeros", "$80000000", kMin},
      {"leading zeros do not count", "$000000000001", 1},
      {"nine significant hex digits", "$100000000", kFallback},
      {"hex digit out of range", "$FG", kFallback},
      {"largest", "2147483647", kMax},
      {"one above largest", "2147483648", kFallback},
      {"smallest", "-2147483648", kMin},
      {"one below smallest", "-2147483649", kFallback},
      {"far beyond 64 bits", "99999999999999999999999", kFallback},
      {"leading zeros", "0000000000012", 12},
      {"zero", "0", 0},
      {"negative zero", "-0", 0},
      {"negative", "-5", -5},
      {"sign then space", "- 5", kFallback},
      {"two signs", "--5", kFallback},
      {"plus minus", "+-5", kFallback},
      {"sign before dollar", "-$5", kFallback},
      {"plus before dollar", "+$5", kFallback},
      {"lone sign", "-", kFallback},
      {"0x is no prefix here", "0x1F", kFallback},
      {"half-width katakana", Bytes({0xB1}), kFallback},
      {"digit then half-width katakana", "1" + Bytes({0xB1}), kFallback},
      {"kanji", Bytes({0x90, 0xDD}), kFallback},
      {"lead byte takes the digit after it", Bytes({0x82, 0x31}), kFallback},
      {"lone lead byte at the end", "12" + Bytes({0x82}), kFallback},
  };
  // The case name in the failure message tells which row failed, since all rows run in one test.
  for (const FieldCase& c : cases)
    EXPECT_EQ(ParseNumberField(c.text, kFallback), c.expected) << c.name;
}

// A code page 932 input and the exact bytes FoldToHalfWidth must return for it.
struct FoldCase {
  const char* name;
  std::string cp932;
  std::string expected;
};

TEST(FoldToHalfWidth, FoldsTheListedCharactersOnly) {
  // Full-width digits and letters fold to ASCII, with full-width lower-case letters becoming
  // upper-case, as the expected "09AZAZ" shows. ASCII letters are upper-cased. Unlisted two-byte
  // characters, kanji and half-width katakana pass unchanged. The byte after a lead byte is never
  // folded, but 0x80 and 0xFD stand alone, so the 'a' after them is. A lead byte at the very end
  // stays as it is.
  const std::vector<FoldCase> cases = {
      {"digits and letters",
       FullWidthDigits("09") + Bytes({0x82, 0x60, 0x82, 0x79, 0x82, 0x81, 0x82, 0x9A}), "09AZAZ"},
      {"ASCII letters upper-cased", "abc xyz{", "ABC XYZ{"},
      {"not listed: middle dot, low line, backslash, parallel",
       Bytes({0x81, 0x45, 0x81, 0x51, 0x81, 0x5F, 0x81, 0x61}),
       Bytes({0x81, 0x45, 0x81, 0x51, 0x81, 0x5F, 0x81, 0x61})},
      {"kanji", Bytes({0x90, 0xDD, 0x92, 0xE8}), Bytes({0x90, 0xDD, 0x92, 0xE8})},
      {"half-width katakana", Bytes({0xB1, 0xDF}), Bytes({0xB1, 0xDF})},
      {"second byte never folded", Bytes({0xE0, 0x61}), Bytes({0xE0, 0x61})},
      {"0xFD is a character of its own", Bytes({0xFD, 0x61}), Bytes({0xFD, 0x41})},
      {"0x80 is a character of its own", Bytes({0x80, 0x61}), Bytes({0x80, 0x41})},
      {"lone lead byte at the end", Bytes({0x61, 0x82}), Bytes({0x41, 0x82})},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(FoldToHalfWidth(c.cp932), c.expected) << c.name;
}

// The signs come from the system's code page table, not from the table under test.
TEST(FoldToHalfWidth, FoldsEveryListedSign) {
  // The input is UTF-8 converted by the platform's table, so the test fails if that table and the
  // fold disagree on any sign's bytes.
  const std::optional<std::string> signs = platform::Utf8ToCp932(
      "　，．：；？！＾／～｜‘’“”（）［］｛｝＋－＝＜＞′″￥＄％＃＆＊＠〓");
  ASSERT_TRUE(signs.has_value());
  // Each of the 36 signs converts to two bytes, giving 72; a sign missing from the table would
  // shorten this.
  ASSERT_EQ(signs->size(), 72u) << "36 two-byte characters";
  // The output follows the input sign by sign. Both single quotation marks fold to ', both double
  // ones to ", prime and double prime to ' and ", the yen sign to a backslash, and the last sign
  // to '='.
  EXPECT_EQ(FoldToHalfWidth(*signs), " ,.:;?!^/~|''\"\"()[]{}+-=<>'\"\\$%#&*@=");
}

TEST(ParseNumberFieldUtf8, ConvertsThenParses) {
  // The text is converted to code page 932 before it is parsed. Text that cannot be converted,
  // such as an emoji or invalid UTF-8, falls back as a whole, even when valid digits come first.
  // Half-width katakana converts but is no digit.
  const std::vector<FieldCase> cases = {
      {"full-width digits", "１２３", 123},
      {"full-width minus", "－５", -5},
      {"leading full-width space", "　12", 12},
      {"full-width hex", "＄ｆｆ", 255},
      {"emoji", "😀", kFallback},
      {"digits then emoji", "12😀", kFallback},
      {"half-width katakana", "ｱ", kFallback},
      {"invalid UTF-8", Bytes({0x31, 0xFF}), kFallback},
  };
  // The default is passed through unchanged, so every failed conversion must come back as
  // kFallback.
  for (const FieldCase& c : cases)
    EXPECT_EQ(ParseNumberFieldUtf8(c.text, kFallback), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrow::settings
