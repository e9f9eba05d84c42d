// Paths and names as plain text, in both spellings: POSIX, where only "/" separates, and Windows,
// where "\" does too and a path may start with a drive or a server's share.
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrow::platform {
namespace {

constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

// Labels a failing case in the messages the loops below stream after each EXPECT_EQ; any style
// other than kPosix reads as "windows".
const char* NameOf(PathStyle style) { return style == kPosix ? "posix" : "windows"; }

TEST(PathStyleTest, TheNativeStyleIsTheBuildsSystems) {
#ifdef _WIN32
  EXPECT_EQ(kNativePathStyle, kWindows);
#else
  EXPECT_EQ(kNativePathStyle, kPosix);
#endif
}

// Only the style decides: ':' is no separator even on Windows, where a drive letter's colon
// belongs to the root instead.
TEST(IsSeparatorTest, BackslashSeparatesOnlyOnWindows) {
  EXPECT_TRUE(IsSeparator('/', kPosix));
  EXPECT_TRUE(IsSeparator('/', kWindows));
  EXPECT_FALSE(IsSeparator('\\', kPosix));
  EXPECT_TRUE(IsSeparator('\\', kWindows));
  EXPECT_FALSE(IsSeparator(':', kWindows));
  EXPECT_FALSE(IsSeparator('a', kPosix));
}

// Each case gives where a path's root ends: a Windows share's root runs through the separator
// after the share, so "\\server\share\cache2" gives 15, a lone "\\server" counts whole as 8, and
// "C:cache2" keeps only its drive, 2. POSIX reads drive and share spellings as plain names with no
// root.
TEST(RootLengthTest, KnowsDrivesSharesAndTheSlash) {
  struct Case {
    PathStyle style;
    std::string path;
    std::size_t root;
  };
  const Case cases[] = {
      {kPosix, "/home/me", 1},
      {kPosix, "cache2", 0},
      {kPosix, "", 0},
      {kPosix, "C:\\Users", 0},
      {kPosix, "\\\\server\\share", 0},
      {kWindows, "C:\\Users\\me", 3},
      {kWindows, "c:/Users/me", 3},
      {kWindows, "C:", 2},
      {kWindows, "C:cache2", 2},
      {kWindows, "\\\\server\\share\\cache2", 15},
      {kWindows, "//server/share/cache2", 15},
      {kWindows, "\\\\server\\share", 14},
      {kWindows, "\\\\server", 8},
      {kWindows, "\\Users", 1},
      {kWindows, "cache2", 0},
      {kWindows, "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RootLength(c.path, c.style), c.root) << NameOf(c.style) << " " << c.path;
}

TEST(JoinPathTest, AddsTheSystemsSeparatorUnlessTheFolderEndsWithOne) {
  struct Case {
    PathStyle style;
    std::string folder, joined;
  };
  // An empty folder still gets the separator, so the name lands at the root; a bare drive "C:"
  // gains "\" too, and on POSIX a trailing "\" is part of the folder's name, kept before the added
  // "/".
  const Case cases[] = {
      {kPosix, "/cache", "/cache/a.jpg"},
      {kPosix, "/cache/", "/cache/a.jpg"},
      {kPosix, "/", "/a.jpg"},
      {kPosix, "", "/a.jpg"},
      {kPosix, "/odd\\", "/odd\\/a.jpg"},
      {kWindows, "C:\\cache", "C:\\cache\\a.jpg"},
      {kWindows, "C:\\cache\\", "C:\\cache\\a.jpg"},
      {kWindows, "C:/cache/", "C:/cache/a.jpg"},
      {kWindows, "C:\\", "C:\\a.jpg"},
      {kWindows, "C:", "C:\\a.jpg"},
      {kWindows, "\\\\server\\share", "\\\\server\\share\\a.jpg"},
      {kWindows, "\\\\server\\share\\", "\\\\server\\share\\a.jpg"},
      {kWindows, "", "\\a.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.folder, "a.jpg", c.style), c.joined) << NameOf(c.style) << " " << c.folder;
}

TEST(JoinPathTest, TheNativeStyleIsTheDefault) {
  // The two-argument call has to agree with the native style, whichever system the test is built
  // for.
  EXPECT_EQ(JoinPath("dir", "a.jpg"), JoinPath("dir", "a.jpg", kNativePathStyle));
}

// The cache folders the README gives, as a user types them or the folder browser returns them.
TEST(LastNameOfTest, TakesTheLastNameOfEverySpelling) {
  struct Case {
    PathStyle style;
    std::string path, last;
  };
  // Trailing separators, one or several, are dropped before the last name is taken. A path that is
  // all root gives "": on Windows "\\server\cache2" names the share itself, which is root, not a
  // folder.
  const Case cases[] = {
      {kPosix, "/home/me/.cache/mozilla/firefox/abc.default/cache2", "cache2"},
      {kPosix, "/home/me/.cache/chromium/Default/Cache/", "Cache"},
      {kPosix, "/home/me/.cache/chromium/Default/Cache//", "Cache"},
      {kPosix, "cache2", "cache2"},
      {kPosix, "/", ""},
      {kPosix, "", ""},
      {kPosix, "/home/me/odd\\cache2", "odd\\cache2"},
      {kWindows, "C:\\Users\\me\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\abc.default\\cache2",
       "cache2"},
      {kWindows, "C:\\Users\\me\\AppData\\Local\\Chromium\\User Data\\Default\\Cache", "Cache"},
      {kWindows, "C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache\\",
       "Cache"},
      {kWindows, "C:/Users/me/AppData/Local/Microsoft/Edge/User Data/Default/Cache", "Cache"},
      {kWindows, "Z:\\home\\me\\.cache\\mozilla\\firefox\\abc.default/cache2", "cache2"},
      {kWindows, "\\\\server\\share\\profiles\\me\\cache2", "cache2"},
      {kWindows, "\\\\server\\cache2", ""},
      {kWindows, "\\\\server\\cache2\\", ""},
      {kWindows, "C:cache2", "cache2"},
      {kWindows, "C:\\", ""},
      {kWindows, "C:", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LastNameOf(c.path, c.style), c.last) << NameOf(c.style) << " " << c.path;
}

// The long form's 32767 UTF-16 units less its null and its longest prefix ("\\?\UNC\"), of
// which the folder and a separator take their share: a folder far beyond MAX_PATH leaves room.
TEST(NameRoomInTest, LeavesWhatLongPathsAllowOnWindowsOnly) {
  // 32758 units. Each expected value takes off the folder plus one separator, unless the folder
  // already ends with one: "C:\copies" is 9 units and 10 with its separator, as is "C:\copies\".
  constexpr std::size_t kLongest = 32767 - 1 - 8;
  // POSIX sets no limit here, shown as SIZE_MAX whatever the folder's length.
  EXPECT_EQ(NameRoomIn("/home/me/copies", kPosix), SIZE_MAX);
  EXPECT_EQ(NameRoomIn(std::string(300, 'a'), kPosix), SIZE_MAX);
  EXPECT_EQ(NameRoomIn("C:\\copies", kWindows), kLongest - 10u);
  EXPECT_EQ(NameRoomIn("C:\\copies\\", kWindows), kLongest - 10u) << "its own separator";
  EXPECT_EQ(NameRoomIn("C:\\", kWindows), kLongest - 3u);
  EXPECT_EQ(NameRoomIn("\\\\server\\share", kWindows), kLongest - 15u);
  EXPECT_EQ(NameRoomIn("C:\\" + std::string(297, 'a'), kWindows), kLongest - 301u)
      << "a folder of 300 characters";
  EXPECT_EQ(NameRoomIn("C:\\写真", kWindows), kLongest - 6u) << "one unit for each character";
  EXPECT_EQ(NameRoomIn("C:\\\xF0\x9F\x93\xB7", kWindows), kLongest - 6u)
      << "two beyond the basic plane";
  // A folder whose length plus separator equals kLongest leaves exactly 0; the 40000 case shows a
  // longer one also gives 0 rather than wrapping below zero.
  EXPECT_EQ(NameRoomIn("C:\\" + std::string(kLongest - 4, 'a'), kWindows), 0u);
  EXPECT_EQ(NameRoomIn("C:\\" + std::string(40000, 'a'), kWindows), 0u);
}

TEST(ExtensionOfTest, TakesTheTextFromTheLastDot) {
  struct Case {
    std::string name, extension;
  };
  // The extension keeps its dot and its case, a name starting with its only dot is all extension,
  // and only the last dot counts, so "a.tar.gz" gives ".gz"; the half-width katakana name puts
  // bytes of UTF-8 before the dot.
  const Case cases[] = {{"a.jpg", ".jpg"}, {"a.tar.gz", ".gz"}, {"noext", ""},
                        {"a.", "."},       {".jpg", ".jpg"},    {"ｺﾋﾟｰ.Jpeg", ".Jpeg"}};
  for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace kestrow::platform
