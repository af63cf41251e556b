#include "engine/storage/values/data_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/values/locale_collation.h"

namespace korval {
namespace {

// A collation that orders letters before digits before everything else, to
// show how a listed locale's character map is built.
class TLettersFirstCollation : public TLocaleCollation {
public:
  static int Rank(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0;
    if (c >= '0' && c <= '9') return 1;
    return 2;
  }
  int CompareStr(std::string_view, std::string_view, bool) const override { return 0; }
  int CompareChars(uint8_t left, uint8_t right) const override {
    const int a = Rank(left);
    const int b = Rank(right);
    return (a > b) - (a < b);
  }
  void UpperCase(char*, size_t) const override {}
  void LowerCase(char*, size_t) const override {}
};

TEST(DataLocale, CharMapKeepsControlsAndSortsTheRestByCollation) {
  TLettersFirstCollation collation;
  TDataLocale locale(nullptr, 0x0999, "Test", "TST", &collation);
  const TLocaleCharMap& map = locale.GetCharMap();
  EXPECT_EQ(&map, &locale.GetCharMap());  // built once
  for (int i = 0; i < 32; ++i) EXPECT_EQ(map[i], i);
  // Letters first (equal ones in code order), then digits, then the rest.
  EXPECT_EQ(map[32], 'A');
  EXPECT_EQ(map[32 + 25], 'Z');
  EXPECT_EQ(map[32 + 26], 'a');
  EXPECT_EQ(map[32 + 52], '0');
  EXPECT_EQ(map[32 + 61], '9');
  EXPECT_EQ(map[32 + 62], ' ');
  EXPECT_EQ(map[255], 255);
  // Still a permutation of all 256 characters.
  std::vector<int> seen(256, 0);
  for (uint8_t c : map) ++seen[c];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);

  TDataLocale builtIn(nullptr, 0, "ANSI Standard", "ANSI", nullptr);
  EXPECT_EQ(builtIn.GetCharMap(), IdentityCharMap());
}

}  // namespace
}  // namespace korval
