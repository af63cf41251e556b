/*
 * Checks the set's stored bits and text conversions, then compares each character class with a
 * plain rule over all 256 byte values.
 */
#include "engine/storage/support/char_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korval {
namespace {

TEST(CharSets, RoundTripAndClasses) {
  // The length 6 keeps the embedded zero, and the split literal stops the hex escape from
  // swallowing the last "a".
  TCharSet set =
      StringToCharSet(std::string("cab\0\xFF"
                                  "a",
                                  6));
  EXPECT_TRUE(set.Contains(0));
  EXPECT_EQ(CharSetToString(set), "abc\xFF");  // 0 is never listed
  EXPECT_EQ(set.Bits[0xFF / 8], 0x80);         // bit c mod 8 of byte c div 8
  // "a" is 97, so byte 12 holds bits 1 to 3, which makes 0x0E.
  EXPECT_EQ(set.Bits['a' / 8], (1 << ('a' % 8)) | (1 << ('b' % 8)) | (1 << ('c' % 8)));
  TCharSet all;
  for (int c = 0; c < 256; ++c) all.Include(static_cast<uint8_t>(c));
  EXPECT_EQ(CharSetToString(all).size(), 255u);
  // The zero is added back because the listing leaves it out.
  EXPECT_EQ(StringToCharSet(CharSetToString(all) + std::string(1, '\0')), all);

  for (int c = 0; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(IsIdentStartChar(b), letter || c == '_' || (c >= 128 && c <= 254)) << c;
    EXPECT_EQ(IsIdentChar(b), IsIdentStartChar(b) || (c >= '0' && c <= '9')) << c;
    EXPECT_EQ(IsExtraIdentChar(b), c == '!' || c == '$' || c == '@') << c;
    EXPECT_EQ(
        IsDefaultSpaceChar(b),
        std::string_view("*+,-./:;<=>\\`").find(static_cast<char>(c)) != std::string_view::npos)
        << c;
  }
  EXPECT_FALSE(IsIdentStartChar(255));
}

}  // namespace
}  // namespace korval
