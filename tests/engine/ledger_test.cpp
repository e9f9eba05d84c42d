// The copied ledger: its case-insensitive order with case twins kept apart, the split of entries at
// their last ",", and the name index answering as a walk from the first entry would.
#include "engine/Ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestrow::engine {
namespace {

std::vector<std::string> EntriesOf(const Ledger& ledger) {
  std::vector<std::string> entries;
  ledger.ForEach([&](const std::string& entry) { entries.push_back(entry); });
  return entries;
}

// What the already-copied test would find by walking the ledger from its first entry.
std::optional<std::string> StampByWalking(const Ledger& ledger, const std::string& name) {
  std::optional<std::string> stamp;
  ledger.ForEach([&](const std::string& entry) {
    if (!stamp && Ledger::NamePart(entry) == name) stamp = std::string(Ledger::StampPart(entry));
  });
  return stamp;
}

std::optional<std::string> StampByIndex(const Ledger& ledger, const std::string& name) {
  const auto stamp = ledger.StampOf(name);
  return stamp ? std::optional<std::string>(*stamp) : std::nullopt;
}

TEST(LedgerOrderTest, FoldsAsciiLettersComparesUnsignedBytesAndSeparatesCaseTwins) {
  struct Case {
    std::string left, right;
    bool less;
  };
  const Case cases[] = {
      {"abc", "ABD", true},
      {"ABD", "abc", false},
      // Equal but for letter case: the exact bytes decide, at the first byte that differs.
      {"abc", "ABC", false},
      {"ABC", "abc", true},
      {"aBc", "Abc", false},
      {"Abc", "aBc", true},
      {"abc", "abc", false},
      // Folding decides before the length, the length before letter case.
      {"ab", "ABC", true},
      {"ABC", "ab", false},
      {"abd", "ABC", false},
      {"ab", "abc", true},
      {"", "a", true},
      // Letters fold to upper case, so "_" (0x5F) sorts after every letter.
      {"z", "_", true},
      {"Z", "_", true},
      // Bytes of multi-byte characters are unsigned: above every ASCII byte.
      {"z", "\xE3\x81\x82", true},
      {"\xE3\x81\x82", "z", false},
      // Only ASCII letters fold: the full-width a and A stay distinct.
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", false},
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},
  };
  const LedgerOrder less;
  for (const Case& c : cases)
    EXPECT_EQ(less(c.left, c.right), c.less) << '"' << c.left << "\" < \"" << c.right << '"';
}

TEST(LedgerTest, KeepsEntriesInCaseInsensitiveOrder) {
  Ledger ledger;
  EXPECT_TRUE(ledger.Add("b.jpg", "2002/03/04 05/06/06"));
  EXPECT_TRUE(ledger.Add("A.gif", "2002/03/04 05/06/06"));
  EXPECT_TRUE(ledger.Add("c.htm", "2001/01/01 00/00/00"));
  EXPECT_TRUE(ledger.Add("a.jpg", "2002/03/04 05/06/06"));
  EXPECT_EQ(ledger.Count(), 4u);
  EXPECT_EQ(EntriesOf(ledger),
            (std::vector<std::string>{"A.gif,2002/03/04 05/06/06", "a.jpg,2002/03/04 05/06/06",
                                      "b.jpg,2002/03/04 05/06/06", "c.htm,2001/01/01 00/00/00"}));
}

TEST(LedgerTest, KeepsCaseTwinsApartAndRefusesOnlyAnEntryItHolds) {
  Ledger ledger;
  ASSERT_TRUE(ledger.Add("photo.jpg", "2002/03/04 05/06/06"));
  EXPECT_TRUE(ledger.Add("Photo.JPG", "2002/03/04 05/06/06")) << "case twin";
  EXPECT_TRUE(ledger.Add("b.jpg", "2002/03/04 05/06/06"));
  EXPECT_FALSE(ledger.Add("Photo.JPG", "2002/03/04 05/06/06")) << "exact duplicate";
  EXPECT_EQ(EntriesOf(ledger),
            (std::vector<std::string>{"b.jpg,2002/03/04 05/06/06", "Photo.JPG,2002/03/04 05/06/06",
                                      "photo.jpg,2002/03/04 05/06/06"}));
  EXPECT_EQ(StampByIndex(ledger, "photo.jpg"), "2002/03/04 05/06/06");
  EXPECT_EQ(StampByIndex(ledger, "Photo.JPG"), "2002/03/04 05/06/06");
  EXPECT_EQ(StampByIndex(ledger, "PHOTO.JPG"), std::nullopt) << "a third spelling is unknown";
  ledger.Remove("Photo.JPG");
  EXPECT_EQ(EntriesOf(ledger), (std::vector<std::string>{"b.jpg,2002/03/04 05/06/06",
                                                         "photo.jpg,2002/03/04 05/06/06"}))
      << "removing one twin keeps the other";
}

TEST(LedgerTest, SplitsEntriesAtTheLastComma) {
  struct Case {
    std::string entry, name, stamp;
  };
  const Case cases[] = {
      {"a.jpg,2002/03/04 05/06/06", "a.jpg", "2002/03/04 05/06/06"},
      {"a,b.jpg,2002/03/04 05/06/06", "a,b.jpg", "2002/03/04 05/06/06"},
      {",,2002/03/04 05/06/06", ",", "2002/03/04 05/06/06"},
      {"a.jpg,", "a.jpg", ""},
      {"no comma", "no comma", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ledger::NamePart(c.entry), c.name) << c.entry;
    EXPECT_EQ(Ledger::StampPart(c.entry), c.stamp) << c.entry;
  }
}

TEST(LedgerTest, FindsAndRemovesByExactName) {
  Ledger ledger;
  ledger.Add("a,b.jpg", "2002/03/04 05/06/06");
  ledger.Add("a", "2003/01/01 00/00/00");
  ledger.Add("Case.gif", "2002/03/04 05/06/06");

  EXPECT_EQ(StampByIndex(ledger, "a,b.jpg"), "2002/03/04 05/06/06") << "name holding a comma";
  EXPECT_EQ(StampByIndex(ledger, "a"), "2003/01/01 00/00/00") << "name that prefixes another";
  EXPECT_EQ(StampByIndex(ledger, "case.gif"), std::nullopt) << "letter case matters";
  EXPECT_EQ(StampByIndex(ledger, "a,b"), std::nullopt) << "part of a name";

  ledger.Remove("case.gif");
  EXPECT_EQ(ledger.Count(), 3u) << "removing an unknown name changes nothing";
  ledger.Remove("a,b.jpg");
  EXPECT_EQ(ledger.Count(), 2u);
  EXPECT_EQ(StampByIndex(ledger, "a,b.jpg"), std::nullopt);
  EXPECT_EQ(EntriesOf(ledger),
            (std::vector<std::string>{"a,2003/01/01 00/00/00", "Case.gif,2002/03/04 05/06/06"}));
  EXPECT_TRUE(ledger.Add("a,b.jpg", "2004/01/01 00/00/00")) << "a removed name can come back";
  EXPECT_EQ(StampByIndex(ledger, "a,b.jpg"), "2004/01/01 00/00/00");
}

TEST(LedgerTest, NameSharedByTwoStampsAnswersWithTheEarlierEntry) {
  Ledger ledger;
  ledger.Add("x.jpg", "2003/01/01 00/00/00");
  ledger.Add("x.jpg", "2002/01/01 00/00/00");
  EXPECT_EQ(StampByIndex(ledger, "x.jpg"), "2002/01/01 00/00/00");
  ledger.Remove("x.jpg");
  EXPECT_EQ(EntriesOf(ledger), std::vector<std::string>{"x.jpg,2003/01/01 00/00/00"});
  EXPECT_EQ(StampByIndex(ledger, "x.jpg"), "2003/01/01 00/00/00");
}

// Random names from a small alphabet of letters in both cases and ",", so that case twins, commas
// and names prefixing each other are common; after every change the index must agree with a walk.
TEST(LedgerTest, IndexAgreesWithAWalkThroughRandomChanges) {
  std::mt19937 random(20020304);
  const std::string alphabet = "aAbB,.";
  const auto randomText = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    return text;
  };
  Ledger ledger;
  for (int step = 0; step < 3000; ++step) {
    const std::string name = randomText(1 + random() % 3);
    const std::string stamp = std::to_string(random() % 3);
    if (random() % 4 == 0)
      ledger.Remove(name);
    else
      ledger.Add(name, stamp);
    const std::string probe = randomText(1 + random() % 3);
    ASSERT_EQ(StampByIndex(ledger, probe), StampByWalking(ledger, probe))
        << "step " << step << ", name \"" << probe << '"';
  }
}

}  // namespace
}  // namespace kestrow::engine
