/*
 * Checks a sorted string list through its public calls. Words go in out of order, then are looked
 * up whole, by starred entry or by leading bytes. Find and FindPartial also set the index on a
 * miss, to where the word would go.
 */
#include "engine/storage/locale_string_list.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

TEST(TLocaleStringList, SortedWithoutCaseAndWithoutDuplicates) {
  TLocaleStringList list;
  // 0x6E and 0x4E are ASCII n and N, so folding case byte by byte would merge the two double-byte
  // words.
  for (const char* word : {"the", "Establish", "and", "ESTABLISH", "zoo", "\x83\x6E", "\x83\x4E"}) list.Add(word);
  const std::vector<std::string> expected = {"and", "Establish", "the", "zoo", "\x83\x4E", "\x83\x6E"};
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
  EXPECT_FALSE(list.Find("\x83\x6E" "x", index));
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
  // The star also matches an empty rest.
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
  // Starting past ab, abc and abd (0 to 2) leaves no match.
  index = 3;
  EXPECT_FALSE(list.FindPartial("ab", index, 2));
  EXPECT_EQ(index, 3u);
  index = 0;
  // The miss moves index from 0 to 4, the place of x.
  EXPECT_FALSE(list.FindPartial("w", index, 1));
  EXPECT_EQ(index, 4u);
}

}  // namespace
}  // namespace korval
