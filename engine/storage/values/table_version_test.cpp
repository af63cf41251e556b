/*
 * Pins the text of each version byte in order and checks that 7, 8 and 255, the top of the byte
 * range, are refused with an empty text.
 */
#include "engine/storage/values/table_version.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

TEST(TableVersion, TextsOfTheVersionBytes) {
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t b = 0; b < 7; ++b) {
    EXPECT_TRUE(ValidVersion(b));
    EXPECT_EQ(VersionToStr(b), texts[b]);
  }
  for (int b : {7, 8, 255}) {
    EXPECT_FALSE(ValidVersion(static_cast<uint8_t>(b)));
    EXPECT_EQ(VersionToStr(static_cast<uint8_t>(b)), "");
  }
  EXPECT_EQ(VersionToStr(CURRENT_TABLE_VERSION), "4.00");
}

}  // namespace
}  // namespace korval
