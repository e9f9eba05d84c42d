// The number separators read from real locales: the C locale's defaults and fr_FR's narrow
// no-break space, a separator of three bytes, from a locale built for the test with localedef.
#include "platform/Locale.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#endif

namespace kestrow::platform {
namespace {

#ifdef _WIN32
// Puts the thread locale, where Windows reads the separators from, back when a case ends.
class ScopedLocale {
 public:
  ScopedLocale() : saved_(GetThreadLocale()) {}
  ~ScopedLocale() { SetThreadLocale(saved_); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool Use(LCID locale) { return SetThreadLocale(locale); }

 private:
  LCID saved_;
};
#else
using test::ScopedEnv;
using test::TempDir;

// Puts the locale of the C library back to what it was when a case ends.
class ScopedLocale {
 public:
  ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool Use(const std::string& name) { return std::setlocale(LC_ALL, name.c_str()) != nullptr; }

 private:
  std::string saved_;
};

// fr_FR.UTF-8 built into `folder` with localedef, which takes seconds: only the case that reads it
// builds it, as each case runs in a process of its own.
bool BuildFrenchLocale(const TempDir& folder) {
  const std::string command =
      "localedef -i fr_FR -f UTF-8 " + (folder / "fr_FR.UTF-8") + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
#endif

TEST(LocaleTest, TheCLocaleGivesTheDefaults) {
  ScopedLocale locale;
#ifdef _WIN32
  // Windows's counterpart of the C locale.
  ASSERT_TRUE(locale.Use(LOCALE_INVARIANT));
#else
  ASSERT_TRUE(locale.Use("C"));
#endif
  const NumberSeparators separators = ReadNumberSeparators();
  EXPECT_EQ(separators.Thousands, ",") << "C has no thousands separator";
  EXPECT_EQ(separators.Decimal, ".");
}

// localedef builds POSIX locales; Windows's French, with its separator of several bytes, is read in
// tests/windows.
#ifndef _WIN32
TEST(LocaleTest, TakesAMultiByteSeparatorWhole) {
  const TempDir folder;
  if (!BuildFrenchLocale(folder))
    GTEST_SKIP() << "localedef could not build fr_FR.UTF-8 (package locales missing?)";
  const ScopedEnv path("LOCPATH", folder.Path());
  ScopedLocale locale;
  ASSERT_TRUE(locale.Use("fr_FR.UTF-8"));
  ASSERT_STREQ(std::localeconv()->thousands_sep, "\u202F") << "the locale as built";
  const NumberSeparators separators = ReadNumberSeparators();
  EXPECT_EQ(separators.Thousands, "\u202F");
  EXPECT_EQ(separators.Decimal, ",");
}
#endif

}  // namespace
}  // namespace kestrow::platform
