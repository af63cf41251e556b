#include "engine/storage/support/buffer_utils.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/numeric_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

namespace korval {
namespace {

TEST(ScrambleBuffer, GoldenBytesWithWrappingKeys) {
  // lo starts at FF and wraps to 00; hi starts at 01 and wraps to FF.
  uint8_t buffer[] = {0x00, 0x00, 0x00, 0x41};
  ScrambleBuffer(buffer, 4, 0xFF, 0x01);
  const uint8_t expected[] = {0xFE, 0x00, 0xFE, 0xBD};
  EXPECT_EQ(0, std::memcmp(buffer, expected, 4));
}

TEST(ScrambleBuffer, TwiceRestoresAndLengthsWithZeroLowWordAreSkipped) {
  std::vector<uint8_t> original(65537);
  std::mt19937 random(7);
  for (uint8_t& b : original) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> buffer = original;

  ScrambleBuffer(buffer.data(), 65536, 0x12, 0x34);  // low 16 bits zero: untouched
  EXPECT_EQ(buffer, original);
  ScrambleBuffer(buffer.data(), 0, 0x12, 0x34);
  EXPECT_EQ(buffer, original);

  ScrambleBuffer(buffer.data(), 65537, 0x12, 0x34);  // every byte
  EXPECT_NE(buffer, original);
  // Byte 65536 sees the keys again after 65536 steps: lo 12, hi 34.
  EXPECT_EQ(buffer.back(), original.back() ^ 0x12 ^ 0x34);
  ScrambleBuffer(buffer.data(), 65537, 0x12, 0x34);
  EXPECT_EQ(buffer, original);
}

TEST(BufferUtils, KeyPrefixAndSuffixCounts) {
  uint8_t a[300], b[300];
  std::iota(a, a + 300, 0);
  std::memcpy(b, a, 300);
  EXPECT_EQ(CountEqualLeadingBytes(a, b, 10), 10);
  EXPECT_EQ(CountEqualLeadingBytes(a, b, 300), 254);  // capped to fit one byte
  b[5] = 99;
  EXPECT_EQ(CountEqualLeadingBytes(a, b, 10), 5);
  EXPECT_EQ(CountEqualLeadingBytes(a, b, 0), 0);

  uint8_t key[300] = {};
  key[2] = 7;
  EXPECT_EQ(CountTrailingZeroBytes(key + 9, 10), 7);
  EXPECT_EQ(CountTrailingZeroBytes(key + 299, 300), 254);
  EXPECT_EQ(CountTrailingZeroBytes(key + 2, 3), 0);

  uint8_t fill[4] = {1, 2, 3, 4};
  ZeroFillBytes(fill, 3);
  EXPECT_EQ(fill[2], 0);
  EXPECT_EQ(fill[3], 4);

  int x = 1, y = 2;
  std::vector<int*> source{&x, &y};
  source.reserve(50);
  std::vector<int*> dest{&y};
  CopyPointerList(source, dest);
  EXPECT_EQ(dest, source);
  EXPECT_GE(dest.capacity(), 50u);
}

TEST(NumericUtils, CountersRoundingAndFlags) {
  EXPECT_EQ(IncrementWrapped(5), 6);
  EXPECT_EQ(IncrementWrapped(INT32_MAX), 1);
  EXPECT_EQ(NegateInteger(5), -5);
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
  struct Round {
    int64_t n, unit, expected;
  };
  for (const Round& r : {Round{16, 8, 16}, Round{17, 8, 24}, Round{1, 512, 512}, Round{0, 8, 0},
                         Round{-3, 4, 0}, Round{-8, 4, -8}, Round{7, 0, 7}}) {
    EXPECT_EQ(RoundUpToMultiple(r.n, r.unit), r.expected) << r.n << " " << r.unit;
  }
  int32_t flags = 0;
  AssignFlagBit(flags, 3, true);
  AssignFlagBit(flags, 31, true);
  EXPECT_EQ(flags, static_cast<int32_t>(0x80000008u));
  EXPECT_TRUE(TestFlagBit(flags, 3));
  EXPECT_TRUE(TestFlagBit(flags, 35));  // modulo 32
  EXPECT_FALSE(TestFlagBit(flags, 4));
  AssignFlagBit(flags, 35, false);
  EXPECT_EQ(flags, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(IntegerMax(-1, 3), 3);
  EXPECT_EQ(LargeIntMin(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(WordMax(65535, 1), 65535);
  EXPECT_EQ(SmallIntMin(-32768, 32767), -32768);
  EXPECT_EQ(FloatMax(-1.5, -2.5), -1.5);
  EXPECT_EQ(ByteMin(0, 255), 0);
}

TEST(CharSets, RoundTripAndClasses) {
  TCharSet set =
      StringToCharSet(std::string("cab\0\xFF"
                                  "a",
                                  6));
  EXPECT_TRUE(set.Contains(0));
  EXPECT_EQ(CharSetToString(set), "abc\xFF");  // 0 is never listed
  EXPECT_EQ(set.Bits[0xFF / 8], 0x80);         // bit c mod 8 of byte c div 8
  EXPECT_EQ(set.Bits['a' / 8], (1 << ('a' % 8)) | (1 << ('b' % 8)) | (1 << ('c' % 8)));
  TCharSet all;
  for (int c = 0; c < 256; ++c) all.Include(static_cast<uint8_t>(c));
  EXPECT_EQ(CharSetToString(all).size(), 255u);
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
