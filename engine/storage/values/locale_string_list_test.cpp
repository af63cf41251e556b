#include "engine/storage/values/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

TEST(TLocaleStringList, SortedWithoutCaseAndWithoutDuplicates) {
  TLocaleStringList list;
  for (const char* word : {"the", "Establish", "and", "ESTABLISH", "zoo", "\x83\x6E", "\x83\x4E"})
    list.Add(word);
  const std::vector<std::string> expected = {"and", "Establish", "the",
                                             "zoo", "\x83\x4E",  "\x83\x6E"};
  EXPECT_EQ(list.Items(), expected);

  size_t index = 99;
  EXPECT_TRUE(list.Find("ESTABLISH", index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(list.Find("bee", index));
  EXPECT_EQ(index, 1u);  // insertion position
  EXPECT_FALSE(list.Find("zz", index));
  EXPECT_EQ(index, 4u);
  EXPECT_TRUE(list.Find("\x83\x6E", index));
  EXPECT_EQ(index, 5u);
  EXPECT_FALSE(
      list.Find("\x83\x6E"
                "x",
                index));
  EXPECT_EQ(CompareLocaleListItems(list, 0, 1), -1);
  EXPECT_EQ(CompareLocaleListItems(list, 1, 1), 0);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 5u);
  list.Delete(42);  // out of range: nothing
  EXPECT_EQ(list.Count(), 5u);
}

TEST(TLocaleStringList, PartialSearches) {
  TLocaleStringList list;
  for (const char* word : {"establish*", "ab", "abc", "abd", "x"}) list.Add(word);
  size_t index = 0;
  EXPECT_TRUE(list.FindUsingPartials("establishment", index));
  EXPECT_EQ(list[index], "establish*");
  EXPECT_TRUE(list.FindUsingPartials("ESTABLISH", index));
  EXPECT_FALSE(list.Find("establishment", index));
  EXPECT_FALSE(list.FindUsingPartials("establis", index));

  // The first entry whose first two bytes match, searching from a position.
  index = 0;
  EXPECT_TRUE(list.FindPartial("AB", index, 2));
  EXPECT_EQ(index, 0u);
  index = 1;
  EXPECT_TRUE(list.FindPartial("abz", index, 2));
  EXPECT_EQ(index, 1u);
  index = 3;
  EXPECT_FALSE(list.FindPartial("ab", index, 2));
  EXPECT_EQ(index, 3u);
  index = 0;
  EXPECT_FALSE(list.FindPartial("w", index, 1));
  EXPECT_EQ(index, 4u);
}

// CP932 names.
const std::string Kamoku = "\x89\xC8\x96\xDA";   // 科目
const std::string Bumon = "\x95\x94\x96\xE5";    // 部門
const std::string Denpyou = "\x93\x60\x95\x5B";  // 伝票 (trail byte 0x5B)
const std::string KanaA = "\x83\x41";            // ア: trail byte is "A"
const std::string KanaYa = "\x83\x61";           // ャ: trail byte is "a"
const std::string HalfA = "\xB1";                // ｱ, one byte

std::vector<std::string> Listed(const TLocaleStringList& list) { return list.Items(); }

TEST(TLocaleStringList, SortsByBytesWithAsciiCaseFoldedOnly) {
  TLocaleStringList list;
  for (const std::string& s : {Bumon, std::string("abc"), HalfA, Kamoku, KanaYa, std::string("ABD"),
                               Denpyou, KanaA, std::string("Abc"), std::string("a")}) {
    list.Add(s);
  }
  // "Abc" is "abc" without regard to case and is not added again; ア and ャ
  // differ only in a trail byte that is never folded, so both stay.
  EXPECT_EQ(Listed(list), (std::vector<std::string>{"a", "abc", "ABD", KanaA, KanaYa, Kamoku,
                                                    Denpyou, Bumon, HalfA}));
  EXPECT_EQ(list.Add("ABC"), 1u);  // the position of the text it matches
  EXPECT_EQ(list.Count(), 9u);
}

TEST(TLocaleStringList, FindIgnoresAsciiCase) {
  TLocaleStringList list;
  for (const char* s : {"establish", "estate", "fund", "Zebra"}) list.Add(s);
  list.Add(Kamoku);
  const struct {
    std::string text;
    bool found;
    size_t index;
  } cases[] = {
      {"ESTABLISH", true, 0}, {"Estate", true, 1}, {"zebra", true, 3},          {Kamoku, true, 4},
      {"", false, 0},         {"est", false, 0},   {"establishment", false, 1}, {"g", false, 3},
      {"zz", false, 4},       {Bumon, false, 5},
  };
  for (const auto& c : cases) {
    size_t index = 99;
    EXPECT_EQ(list.Find(c.text, index), c.found) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
}

TEST(TLocaleStringList, FindUsingPartialsMatchesEntriesEndingInAStar) {
  TLocaleStringList list;
  for (const char* s : {"and", "establish*", "the", "with"}) list.Add(s);
  list.Add(Kamoku.substr(0, 2) + "*");  // 科*
  const struct {
    std::string text;
    bool found;
  } cases[] = {
      {"establishment", true}, {"ESTABLISHED", true}, {"establish", true}, {"establis", false},
      {"estate", false},       {"the", true},         {"then", false},     {Kamoku, true},
      {Bumon, false},          {"", false},
  };
  for (const auto& c : cases) {
    size_t index = 0;
    EXPECT_EQ(list.FindUsingPartials(c.text, index), c.found) << c.text;
    if (c.found) {
      EXPECT_LT(index, list.Count());
    }
  }
  size_t index = 0;
  ASSERT_TRUE(list.FindUsingPartials("establishment", index));
  EXPECT_EQ(list[index], "establish*");
  // Find itself treats the star as a character.
  EXPECT_FALSE(list.Find("establishment", index));

  TLocaleStringList all;
  all.Add("*");
  EXPECT_TRUE(all.FindUsingPartials("anything", index));
  EXPECT_EQ(index, 0u);
}

TEST(TLocaleStringList, FindPartialComparesLeadingBytesFromAStartIndex) {
  TLocaleStringList list;
  for (const char* s : {"abacus", "abbey", "abc", "abd", "b"}) list.Add(s);
  list.Add(Kamoku);
  list.Add(Kamoku + "1");
  const struct {
    std::string text;
    size_t start;
    uint16_t length;
    bool found;
    size_t index;
  } cases[] = {
      {"abz", 0, 2, true, 0},   // first entry beginning "ab"
      {"ABZ", 0, 2, true, 0},   // case aside
      {"abz", 2, 2, true, 2},   // the search starts at the given index
      {"abz", 0, 3, false, 4},  // "abz" sorts before "b"
      {"abd", 0, 3, true, 3},        {"c", 0, 1, false, 5},
      {Kamoku + "9", 0, 4, true, 5},  // 科目 over its four bytes
      {"x", 99, 1, false, 7},         // a start beyond the end is the end
      {"abz", 1, 0, true, 1},         // no byte to compare: the start matches
  };
  for (const auto& c : cases) {
    size_t index = c.start;
    EXPECT_EQ(list.FindPartial(c.text, index, c.length), c.found) << c.text << " " << c.start;
    EXPECT_EQ(index, c.index) << c.text << " " << c.start;
  }
}

TEST(TLocaleStringList, AnUnlistedLocaleIsRefusedAndTheListKept) {
  TLocaleStringList list;
  list.Add("b");
  list.Add("a");
  try {
    list.SetLocaleID(0x0411);
    FAIL() << "an unlisted locale was accepted";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_CANNOTLOADLDDRV);
  }
  EXPECT_EQ(list.LocaleID(), 0);
  EXPECT_EQ(Listed(list), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace korval
