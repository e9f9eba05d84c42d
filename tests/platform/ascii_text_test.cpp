// Letter case and trimming of the ASCII range, as every layer uses them.
#include "platform/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrow::platform {
namespace {

TEST(UpperCaseAsciiTest, ChangesOnlyAsciiLetters) {
  struct Case {
    std::string text, upper;
  };
  const Case cases[] = {
      {"htm,Jpg,gif", "HTM,JPG,GIF"},
      {"az AZ 09 @[`{", "AZ AZ 09 @[`{"},
      // Full-width "ｊｐｇ" and the half-width katakana stay as they are.
      {"\xEF\xBD\x8A\xEF\xBD\x90\xEF\xBD\x87", "\xEF\xBD\x8A\xEF\xBD\x90\xEF\xBD\x87"},
      {"ｺﾋﾟｰ.jpg", "ｺﾋﾟｰ.JPG"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCaseAscii(c.text), c.upper) << c.text;
}

TEST(TrimControlAndBlankTest, RemovesBytesUpToBlankFromBothEnds) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"  jpg  ", "jpg"},
      {"\t\r\n\x01jpg\x1f ", "jpg"},
      {"j p g", "j p g"},
      {"   ", ""},
      {"", ""},
      // "!" (0x21) and DEL (0x7F) are above the blank and stay.
      {"!jpg\x7f", "!jpg\x7f"},
      // The full-width blank is no blank byte.
      {"\xE3\x80\x80jpg\xE3\x80\x80", "\xE3\x80\x80jpg\xE3\x80\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimControlAndBlank(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kestrow::platform
