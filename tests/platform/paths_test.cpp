// Paths and names as plain text.
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrow::platform {
namespace {

TEST(JoinPathTest, JoinsWithASlashAsPlainText) {
  EXPECT_EQ(JoinPath("/cache", "a.jpg"), "/cache/a.jpg");
  EXPECT_EQ(JoinPath("", "a.jpg"), "/a.jpg") << "empty folder is the root";
  EXPECT_EQ(JoinPath("/cache/", "a.jpg"), "/cache//a.jpg") << "no folder text is changed";
}

TEST(LastNameOfTest, TakesTheLastNameTrailingSlashesAside) {
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {{"/a/Cache", "Cache"}, {"/a/Cache//", "Cache"}, {"Cache", "Cache"},
                        {"/", ""},             {"", ""},               {"/a/b.c/x", "x"}};
  for (const Case& c : cases) EXPECT_EQ(LastNameOf(c.path), c.name) << c.path;
}

TEST(ExtensionOfTest, TakesTheTextFromTheLastDot) {
  struct Case {
    std::string name, extension;
  };
  const Case cases[] = {{"a.jpg", ".jpg"}, {"a.tar.gz", ".gz"}, {"noext", ""},
                        {"a.", "."},       {".jpg", ".jpg"},    {"ｺﾋﾟｰ.Jpeg", ".Jpeg"}};
  for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace kestrow::platform
