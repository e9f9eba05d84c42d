// The Zone.Identifier text a copy on Windows records its URL in, and its reading back.
#include "platform/ZoneIdentifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrow::platform {
namespace {

// The written text is three lines, each ended by CR LF: the section header, zone 3, and the URL
// exactly as given, query string included.
TEST(ZoneIdentifierTest, WritesTheInternetZoneAndTheUrl) {
  EXPECT_EQ(ZoneIdentifierText("https://h.example/img.php?id=3"),
            "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://h.example/img.php?id=3\r\n");
}

// HostUrlOf finds a HostUrl line whether lines end in CR LF or LF, with or without a final line
// end, and among other keys. No such line, an empty text, or a key that only ends in HostUrl gives
// no URL.
TEST(ZoneIdentifierTest, ReadsBackTheUrlOfWhatEverWroteIt) {
  struct Case {
    std::string text;
    std::optional<std::string> url;
  };
  const std::string url = "https://h.example/a/logo.png?v=2";
  for (const Case& c : std::initializer_list<Case>{
           {ZoneIdentifierText(url), url},
           {"[ZoneTransfer]\nZoneId=3\nReferrerUrl=https://h.example/\nHostUrl=" + url + "\n", url},
           {"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + url, url},
           {"[ZoneTransfer]\r\nZoneId=3\r\n", std::nullopt},
           {"", std::nullopt},
           {"[ZoneTransfer]\r\nZoneId=3\r\nXHostUrl=" + url + "\r\n", std::nullopt},
       })
    EXPECT_EQ(HostUrlOf(c.text), c.url) << c.text;
}

}  // namespace
}  // namespace kestrow::platform
