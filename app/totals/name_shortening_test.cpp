/*
 * Runs a table of names through surashdori: the prefix up to the first full-width solidus goes,
 * full-width or half-width indentation stays, and a failure prints its input.
 */
#include "app/totals/name_shortening.h"

#include <gtest/gtest.h>

namespace app::totals {
namespace {

TEST(Surashdori, KeepsTheIndentAndDropsThePrefix) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"　　現金／預金", "　　預金"},
      {"  現金／預金", "  預金"},
      {"現金預金", "現金預金"},
      {"　　現金預金", "　　現金預金"},
      {"／預金", "預金"},
      {"　／預金", "　預金"},
      {"Ａ／Ｂ／Ｃ", "Ｂ／Ｃ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(surashdori(c.In), c.Out) << c.In;
}

}  // namespace
}  // namespace app::totals
