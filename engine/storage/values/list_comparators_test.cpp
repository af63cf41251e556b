#include "engine/storage/values/list_comparators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korval {
namespace {

TEST(ListComparators, NamesTrimmedAndWithoutCase) {
  EXPECT_EQ(CompareFileNames(" C:\\Data\\KAMOKU.DAT ", "c:\\data\\kamoku.dat"), 0);
  EXPECT_EQ(CompareFileNames("a.dat", "b.dat"), -1);
  EXPECT_EQ(CompareFileNames("b", "A"), 1);
  // Trail bytes compare as they are: ハ (83 6E) is not ク (83 4E).
  EXPECT_EQ(CompareTableNames("\x83\x6E", "\x83\x4E"), 1);
  EXPECT_EQ(CompareTableNames("Kamoku ", " kamoku"), 0);
  EXPECT_EQ(CompareTableNames("kamoku", "kamoku2"), -1);
  // Locale names keep case.
  EXPECT_EQ(CompareLocaleNames("ANSI Standard", "ansi standard"), -1);
  EXPECT_EQ(CompareLocaleNames("Japanese", "Japanese"), 0);
  EXPECT_EQ(CompareLocaleCharItems(0, 0xE0, 0x41), 1);
}

TEST(ListComparators, NumbersAndTableOrder) {
  EXPECT_EQ(CompareLockOffsets(INT64_MIN, INT64_MAX), -1);
  EXPECT_EQ(CompareLockOffsets(0xFFFFFFFFll, 0xFFFFFFFEll), 1);
  EXPECT_EQ(CompareBufferNumbers(7, 7), 0);
  EXPECT_EQ(CompareRecordIDs(-1, 1), -1);
  EXPECT_EQ(CompareRecordIDs(INT32_MAX, INT32_MIN), 1);

  // Tables without a lock-file entry come first, then ascending IDs.
  std::vector<std::optional<int32_t>> tables = {5, std::nullopt, 0, 3, std::nullopt, 1};
  std::sort(tables.begin(), tables.end(), [](auto a, auto b) { return CompareTableIDs(a, b) < 0; });
  const std::vector<std::optional<int32_t>> expected = {std::nullopt, std::nullopt, 0, 1, 3, 5};
  EXPECT_EQ(tables, expected);
  EXPECT_EQ(CompareTableIDs(std::nullopt, std::nullopt), 0);
}

}  // namespace
}  // namespace korval
