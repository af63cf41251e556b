/*
 * Exercises the bitmap in two ways: hand-worked cases with literal bit numbers, and random bitmaps
 * compared with a std::vector<bool>. In the random part both sides are filled alike, the same
 * change or search is applied to each, and the results must agree. The reference works one bit at
 * a time without words or masks, so a mistake at a word edge in the bitmap shows up as a
 * difference. The comparison also checks that the unused bits of the last word are 0.
 */
#include "engine/storage/support/data_bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace korval {
namespace {

// The count is set first because SetBit accepts only numbers from 1 to the current count.
TDataBitmap MakeBitmap(int32_t bitCount, std::initializer_list<int32_t> setBits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(bitCount);
  for (int32_t n : setBits) bitmap.SetBit(n);
  return bitmap;
}

TEST(DataBitmap, FortyBitsUseTwoWordsAndKeepTheUpperBitsClear) {
  TDataBitmap bitmap;
  // (40 + 31) / 32 gives 2 words, and 40 mod 32 leaves 8 bits in use in the second, hence the mask
  // 0xFF below.
  bitmap.SetBitCount(40);
  EXPECT_EQ(bitmap.NumOfWords(), 2);
  bitmap.SetBits();
  EXPECT_EQ(bitmap.Words()[0], 0xFFFFFFFFu);
  EXPECT_EQ(bitmap.Words()[1], 0x000000FFu) << "bits 41-64 stay 0";
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
  // Inverting turns the second word into 0xFFFFFF00, and ClearEdge then masks it to 0. Without
  // that step the total would be 24 instead of 0.
  bitmap.NotBits();
  EXPECT_EQ(bitmap.Words()[0], 0u);
  EXPECT_EQ(bitmap.Words()[1], 0u);
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
}

TEST(DataBitmap, ShrinkingClearsTheBitsAboveAndZeroFreesTheWords) {
  TDataBitmap bitmap = MakeBitmap(100, {1, 50, 51, 64, 65, 99, 100});
  int32_t allocated = bitmap.BitmapSize();
  // Bits 51 and 64 share a word with bit 50 and go by the edge mask, which keeps the low 50 mod 32
  // = 18 bits. Bits 65, 99 and 100 lie in later words, which are zeroed whole.
  bitmap.SetBitCount(50);
  EXPECT_EQ(bitmap.TotalBitsSet(), 2);
  EXPECT_EQ(bitmap.BitmapSize(), allocated) << "the words are kept";
  // Growing back reuses the kept words without clearing them, so any bit the shrink had left
  // behind would reappear here.
  bitmap.SetBitCount(100);
  for (int32_t n : {51, 64, 65, 99, 100}) EXPECT_FALSE(bitmap.BitSet(n)) << n;
  EXPECT_TRUE(bitmap.BitSet(1));
  EXPECT_TRUE(bitmap.BitSet(50));

  bitmap.SetBitCount(0);
  EXPECT_EQ(bitmap.BitmapSize(), 0);
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  bitmap.SetBitCount(33);
  EXPECT_EQ(bitmap.TotalBitsSet(), 0);
  int32_t value = 0;
  EXPECT_FALSE(bitmap.NextBitSet(value));
}

TEST(DataBitmap, MovingBySeveralBits) {
  const TDataBitmap bitmap = MakeBitmap(100, {5, 40, 41, 70});
  // Where found is false, result repeats start, because a failed search leaves value alone. As an
  // example, "next" from 0 by 3 finds only bit 5 in the first word, carries the remaining 2 into
  // the second word and stops at its second set bit, 41.
  struct Case {
    const char* op;
    int32_t start, numBits;
    bool found;
    int32_t result;
  } cases[] = {
      {"next", 0, 3, true, 41},     {"next", 0, 5, false, 0},  // only four set: value unchanged
      {"next", 0, 1, true, 5},      {"next", 5, 1, true, 40},  // strictly after the start
      {"next", 41, 1, true, 70},    {"next", 70, 1, false, 70},
      {"next", 100, 1, false, 100},                               // value + 1 beyond BitCount
      {"prior", 1, 1, false, 1},    {"prior", 101, 1, true, 70},  // BitCount + 1 finds the last
      {"prior", 101, 4, true, 5},   {"prior", 70, 2, true, 40},
      {"prior", 5, 1, false, 5},    {"clear", 0, 1, true, 1},
      {"clear", 4, 1, true, 6},                                  // skips bit 5
      {"clear", 39, 1, true, 42},                                // skips bits 40 and 41
      {"clear", 0, 96, true, 100},  {"clear", 0, 97, false, 0},  // 96 clear bits only
      {"clear", 99, 1, true, 100},  {"clear", 100, 1, false, 100},
  };
  for (const Case& c : cases) {
    int32_t value = c.start;
    bool found = false;
    std::string op = c.op;
    if (op == "next") found = bitmap.NextBitsSet(value, c.numBits);
    if (op == "prior") found = bitmap.PriorBitsSet(value, c.numBits);
    if (op == "clear") found = bitmap.NextBitsClear(value, c.numBits);
    EXPECT_EQ(found, c.found) << op << " from " << c.start << " by " << c.numBits;
    EXPECT_EQ(value, c.result) << op << " from " << c.start << " by " << c.numBits;
  }
  // A default bitmap has no words at all, so each search must return before it indexes them.
  TDataBitmap empty;
  int32_t value = 0;
  EXPECT_FALSE(empty.NextBitSet(value));
  EXPECT_FALSE(empty.NextBitClear(value));
  value = 1;
  EXPECT_FALSE(empty.PriorBitSet(value));
}

TEST(DataBitmap, AssignTakesCountAndBits) {
  TDataBitmap target = MakeBitmap(200, {3, 150, 199});
  const TDataBitmap source = MakeBitmap(70, {1, 33, 70});
  target.Assign(source);
  EXPECT_EQ(target.BitCount(), 70);
  EXPECT_EQ(target.TotalBitsSet(), 3);
  for (int32_t n : {1, 33, 70}) EXPECT_TRUE(target.BitSet(n)) << n;
  // Bits 150 and 199 sat in words 4 and 6, which the three-word copy does not overwrite. They are
  // gone only because Assign shrinks the target through SetBitCount first.
  target.SetBitCount(200);
  EXPECT_EQ(target.TotalBitsSet(), 3) << "nothing of the old bits above 70 comes back";

  TDataBitmap grown;  // an empty target grows to the source
  grown.Assign(source);
  EXPECT_EQ(grown.TotalBitsSet(), 3);
  grown.Assign(grown);
  EXPECT_EQ(grown.TotalBitsSet(), 3);
}

// Random bitmaps against a plain vector<bool>, with a fixed seed, across word
// boundaries and partial last words.
class DataBitmapAgainstReference : public testing::TestWithParam<int32_t> {};

using Reference = std::vector<bool>;  // index n - 1 holds bit n

// Density is a percentage: 0 sets no bit and 100 sets every one, as the remainder runs from 0 to
// 99. The bitmap must come in clear, since SetBitCount keeps bits within the new count while the
// reference is reset.
void Fill(TDataBitmap& bitmap, Reference& reference, int32_t bitCount, std::mt19937& random,
          int density) {
  bitmap.SetBitCount(bitCount);
  reference.assign(bitCount, false);
  for (int32_t n = 1; n <= bitCount; ++n) {
    if (static_cast<int>(random() % 100) < density) {
      bitmap.SetBit(n);
      reference[n - 1] = true;
    }
  }
}

void ExpectSame(const TDataBitmap& bitmap, const Reference& reference, const char* what) {
  int32_t count = static_cast<int32_t>(reference.size());
  // Checked before the loop, since BitSet must not be asked for a number above the bitmap's count.
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(bitmap.BitCount(), count) << what;
  int32_t total = 0;
  for (int32_t n = 1; n <= count; ++n) {
    ASSERT_EQ(bitmap.BitSet(n), reference[n - 1]) << what << " bit " << n;
    total += reference[n - 1];
  }
  EXPECT_EQ(bitmap.TotalBitsSet(), total) << what;
  // The invariant that whole-word counting depends on.
  if (count % 32 != 0 && bitmap.NumOfWords() > 0) {
    // With 40 bits the last word is shifted right by 8 and must be 0. Full last words are skipped,
    // as they have no unused bits.
    EXPECT_EQ(bitmap.Words()[bitmap.NumOfWords() - 1] >> (count % 32), 0u) << what;
  }
}

// The reference's answer for moving by numBits bits of the given state.
bool ReferenceMove(const Reference& reference, int32_t& value, int32_t numBits, int direction,
                   bool state) {
  int32_t count = static_cast<int32_t>(reference.size());
  int32_t seen = 0;
  // Starts one step past value, so the start itself is never counted, and value is written only on
  // success, matching the bitmap's searches.
  for (int32_t n = value + direction; n >= 1 && n <= count; n += direction) {
    if (reference[n - 1] == state && ++seen == numBits) {
      value = n;
      return true;
    }
  }
  return false;
}

// The reference's farthest set bit: a walk bit by bit that gives up after
// more than maxGap clear bits in a row.
int32_t ReferenceFarthest(const Reference& reference, int32_t from, int32_t step, int32_t reach,
                          int32_t maxGap) {
  const auto count = static_cast<int32_t>(reference.size());
  int32_t last = from, gap = 0;
  // With bits 12 and 16 set, from 10, step 1, reach 8 and maxGap 2, the walk passes 12, then
  // counts 13, 14 and 15 as clear, gives up and returns 12.
  for (int32_t n = from + step; n >= 1 && n <= count && std::abs(n - from) <= reach; n += step) {
    if (reference[n - 1]) {
      last = n;
      gap = 0;
    } else if (++gap > maxGap) {
      break;
    }
  }
  return last;
}

TEST_P(DataBitmapAgainstReference, SetOperationsAndSearches) {
  const int32_t bitCount = GetParam();
  // The size is part of the seed, so each size gets its own bits and a failure repeats on the next
  // run.
  std::mt19937 random(20261212u + static_cast<uint32_t>(bitCount));
  // The extremes give empty and full words, which make the searches skip whole words; the middle
  // values mix set and clear bits within a word.
  for (int density : {0, 3, 50, 97, 100}) {
    SCOPED_TRACE(testing::Message() << "density " << density);
    TDataBitmap a, b;
    Reference ra, rb;
    Fill(a, ra, bitCount, random, density);
    Fill(b, rb, bitCount, random, 50);
    ExpectSame(a, ra, "fill");

    TDataBitmap x;
    // Each operation starts again from a copy, because a itself must still match ra for the
    // searches below.
    x.Assign(a);
    x.AndBits(b);
    Reference rx(bitCount);
    for (int32_t i = 0; i < bitCount; ++i) rx[i] = ra[i] && rb[i];
    ExpectSame(x, rx, "and");

    x.Assign(a);
    x.OrBits(b);
    for (int32_t i = 0; i < bitCount; ++i) rx[i] = ra[i] || rb[i];
    ExpectSame(x, rx, "or");

    x.Assign(a);
    x.XorBits(b);
    for (int32_t i = 0; i < bitCount; ++i) rx[i] = ra[i] != rb[i];
    ExpectSame(x, rx, "xor");

    x.Assign(a);
    x.NotBits();
    for (int32_t i = 0; i < bitCount; ++i) rx[i] = !ra[i];
    ExpectSame(x, rx, "not");

    x.SetBits();
    ExpectSame(x, Reference(bitCount, true), "set all");
    x.ClearBits();
    ExpectSame(x, Reference(bitCount, false), "clear all");

    // Searches from every start, by a few distances.
    for (int32_t numBits : {1, 2, 7, 33}) {
      // Start 0 lets a forward search find bit 1, and bitCount + 1 lets a backward search find the
      // last bit. A distance of 33 exceeds what one word can hold, so those searches must carry a
      // count across words.
      for (int32_t start = 0; start <= bitCount + 1; ++start) {
        int32_t got = start, want = start;
        bool found = a.NextBitsSet(got, numBits);
        ASSERT_EQ(found, ReferenceMove(ra, want, numBits, +1, true)) << "next " << start;
        ASSERT_EQ(got, want) << "next " << start << " by " << numBits;

        got = want = start;
        found = a.PriorBitsSet(got, numBits);
        ASSERT_EQ(found, ReferenceMove(ra, want, numBits, -1, true)) << "prior " << start;
        ASSERT_EQ(got, want) << "prior " << start << " by " << numBits;

        got = want = start;
        found = a.NextBitsClear(got, numBits);
        ASSERT_EQ(found, ReferenceMove(ra, want, numBits, +1, false)) << "clear " << start;
        ASSERT_EQ(got, want) << "clear " << start << " by " << numBits;
      }
    }

    // Read-ahead reaches from every start, both ways, with gaps on either
    // side of a word's width.
    for (const auto& [reach, maxGap] : {std::pair{1, 0}, std::pair{8, 2}, std::pair{40, 5},
                                        std::pair{70, 31}, std::pair{300, 40}, std::pair{5, 100}}) {
      // From a maxGap of 31 upwards FarthestSetBit jumps straight to the last set bit of a word in
      // walking order; below that it checks bit after bit. The pairs cover both paths, and the
      // short reaches end the walk inside a word.
      for (int32_t start = 0; start <= bitCount + 1; ++start) {
        for (int32_t step : {1, -1}) {
          ASSERT_EQ(a.FarthestSetBit(start, step, reach, maxGap),
                    ReferenceFarthest(ra, start, step, reach, maxGap))
              << "from " << start << " step " << step << " reach " << reach << " gap " << maxGap;
        }
      }
    }

    // Single-bit changes, then shrinking and growing.
    for (int i = 0; i < 50 && bitCount > 0; ++i) {
      int32_t n = static_cast<int32_t>(random() % bitCount) + 1;
      if (random() & 1) {
        a.SetBit(n);
        ra[n - 1] = true;
      } else {
        a.ClearBit(n);
        ra[n - 1] = false;
      }
    }
    ExpectSame(a, ra, "single bits");
    // Size 1 gives 0 here and so takes the path that frees the words; 100 gives 33, which leaves a
    // single bit in the last word.
    int32_t smaller = bitCount / 3;
    a.SetBitCount(smaller);
    ra.resize(smaller);
    ExpectSame(a, ra, "shrunk");
    // The bits above the smaller count must come back clear, just as the reference is extended
    // with false.
    a.SetBitCount(bitCount);
    ra.resize(bitCount, false);
    ExpectSame(a, ra, "grown back");
  }
}

// The sizes sit on and beside word boundaries: 32 and 64 fill their last word, where the edge mask
// must keep all 32 bits, while 33, 65 and 257 use just one bit of it.
INSTANTIATE_TEST_SUITE_P(Sizes, DataBitmapAgainstReference,
                         testing::Values(1, 31, 32, 33, 40, 63, 64, 65, 100, 257, 1000));

}  // namespace
}  // namespace korval
