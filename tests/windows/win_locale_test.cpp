// Text at the Windows boundary: the number separators of the user's locale (CTest runs this program
// under several; wine takes the locale from LC_ALL), and UTF-8 to UTF-16 and back. Code page 932 has
// its own test, which runs here as on POSIX.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

// French groups digits with a no-break space: U+00A0 in wine's and older Windows's tables, the
// narrow U+202F in newer ones. Either way it is one character of several UTF-8 bytes, taken whole.
TEST(WinLocale, SeparatorsAreTheUserLocales) {
  const std::multimap<std::wstring, NumberSeparators> known = {
      {L"en-US", {",", "."}},      {L"ja-JP", {",", "."}},      {L"de-DE", {".", ","}},
      {L"fr-FR", {"\u00A0", ","}}, {L"fr-FR", {"\u202F", ","}},
  };
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  const std::string shown = Utf8FromWide(name).value_or("?");
  const auto [first, last] = known.equal_range(name);
  ASSERT_NE(first, last) << "no expectation for the locale " << shown;
  const NumberSeparators separators = ReadNumberSeparators();
  EXPECT_TRUE(std::any_of(first, last, [&](const auto& expected) {
    return separators.Thousands == expected.second.Thousands &&
           separators.Decimal == expected.second.Decimal;
  })) << shown << ": thousands \"" << separators.Thousands << "\", decimal \""
      << separators.Decimal << "\"";
}

TEST(WinText, Utf8AndUtf16CarryEveryCharacterAndRefuseBrokenText) {
  EXPECT_EQ(WideFromUtf8("a\xE6\x97\xA5\xF0\x9F\x98\x80"), std::wstring(L"a\u65E5\U0001F600"));
  EXPECT_EQ(Utf8FromWide(L"a\u65E5\U0001F600"), std::string("a\xE6\x97\xA5\xF0\x9F\x98\x80"));
  EXPECT_EQ(WideFromUtf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(WideFromUtf8(""), std::wstring());
  EXPECT_FALSE(WideFromUtf8("\xC3").has_value()) << "cut short";
  EXPECT_FALSE(WideFromUtf8("\xED\xA0\x80").has_value()) << "an encoded surrogate";
  EXPECT_FALSE(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))).has_value())
      << "an unpaired surrogate";
}

}  // namespace
}  // namespace kestrow::platform
