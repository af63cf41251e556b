#pragma once
// A bitmap of record numbers with set operations. Filters keep their result
// sets in it and tables keep their held record locks in it, so every
// operation works a 32-bit word at a time where it can.
//
// Bits are numbered from 1: bit n is bit (n - 1) mod 32 (least significant
// first) of word (n - 1) div 32. Invariant: every bit above BitCount in the
// allocated words is 0, so whole-word operations never see stray bits.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korval {

class TDataBitmap {
public:
  TDataBitmap() = default;

  int32_t BitCount() const { return FBitCount; }
  // Grows or shrinks the bitmap. New bits are clear; bits above a smaller
  // count are cleared. The words are kept when the count shrinks and freed
  // only when it drops to 0. A negative count counts as 0.
  void SetBitCount(int32_t value);

  // Single bits: n is 1 ... BitCount; the caller guarantees the range.
  bool BitSet(int32_t n) const { return (FBitmap[WordOf(n)] >> BitOf(n)) & 1u; }
  void SetBit(int32_t n) { FBitmap[WordOf(n)] |= 1u << BitOf(n); }
  void ClearBit(int32_t n) { FBitmap[WordOf(n)] &= ~(1u << BitOf(n)); }

  int32_t TotalBitsSet() const;

  // Moves value forward to the numBits-th set bit after it (value + 1,
  // value + 2, ...). False, with value unchanged, when fewer exist. Start with
  // 0 to find the first set bit.
  bool NextBitSet(int32_t& value) const { return NextBitsSet(value, 1); }
  bool NextBitsSet(int32_t& value, int32_t numBits) const;
  // Moves value back to the numBits-th set bit before it (value - 1 ... 1).
  // Start with BitCount + 1 to find the last set bit.
  bool PriorBitSet(int32_t& value) const { return PriorBitsSet(value, 1); }
  bool PriorBitsSet(int32_t& value, int32_t numBits) const;
  // As NextBitsSet, for clear bits up to BitCount.
  bool NextBitClear(int32_t& value) const { return NextBitsClear(value, 1); }
  bool NextBitsClear(int32_t& value, int32_t numBits) const;
  // The farthest set bit that a walk from `from` (not itself) in the
  // direction of `step` (+1 or -1) reaches within `reach` positions, when
  // it gives up after more than maxGap clear bits in a row (counted from
  // `from` or from the last set bit it passed); `from` when it reaches
  // none. Positions outside 1 ... BitCount end the walk. Read-ahead asks
  // it how far a run of neighbouring records worth reading goes.
  int32_t FarthestSetBit(int32_t from, int32_t step, int32_t reach, int32_t maxGap) const;

  // Combine with a bitmap of the same BitCount, word by word.
  void AndBits(const TDataBitmap& source);
  void OrBits(const TDataBitmap& source);
  void XorBits(const TDataBitmap& source);
  // Inverts every bit up to BitCount.
  void NotBits();
  void ClearBits();
  // Sets every bit up to BitCount.
  void SetBits();
  // Takes the source's BitCount and bits.
  void Assign(const TDataBitmap& source);

  // Bytes allocated for the words (never less than the words in use).
  int32_t BitmapSize() const { return static_cast<int32_t>(FBitmap.size() * sizeof(uint32_t)); }
  int32_t NumOfWords() const { return FNumOfWords; }
  // The words in use, least significant bit first.
  const uint32_t* Words() const { return FBitmap.data(); }

private:
  std::size_t WordOf(int32_t n) const {
    assert(n >= 1 && n <= FBitCount);
    return static_cast<std::size_t>(n - 1) >> 5;
  }
  static unsigned BitOf(int32_t n) { return static_cast<unsigned>(n - 1) & 31u; }
  // Mask of the bits in use in the last word.
  uint32_t EdgeMask() const { return FEdgeBits == 0 ? ~0u : (1u << FEdgeBits) - 1u; }
  // Clears the bits above BitCount in the last word after a whole-word change.
  void ClearEdge() {
    if (FNumOfWords > 0) FBitmap[FNumOfWords - 1] &= EdgeMask();
  }

  std::vector<uint32_t> FBitmap;  // allocated words; beyond FNumOfWords all 0
  int32_t FBitCount = 0;
  int32_t FAllocatedBits = 0;  // FBitCount rounded up to whole words
  int32_t FEdgeBits = 0;       // FBitCount mod 32: bits used in the last word, 0 when full
  int32_t FNumOfWords = 0;
};

}  // namespace korval
