#include "engine/storage/support/buffer_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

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
}

}  // namespace
}  // namespace korval
