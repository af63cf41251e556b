#pragma once
// TRecordNumberSet: a set of record numbers of one table object's lock
// books (TTableLockSet), kept as a bitmap that also counts its members and
// knows the lowest and highest number added since it was last empty. A walk
// over the set (a transaction's end, a close) then costs by the records it
// holds, not by the size of the table: it starts at the lowest, and stops at
// the highest or once it has met them all.
//
// The bitmap grows to hold the numbers added, at least doubling; Shrink
// gives an empty set back its first size.

#include <cstdint>
#include <limits>

#include "engine/storage/support/data_bitmap.h"

namespace korval {

class TRecordNumberSet {
public:
  explicit TRecordNumberSet(int32_t bits = 0) { FBits.SetBitCount(bits); }

  bool Contains(int32_t n) const { return n >= 1 && n <= FBits.BitCount() && FBits.BitSet(n); }
  bool Empty() const noexcept { return FCount == 0; }
  int32_t Count() const noexcept { return FCount; }
  // While the set is not empty, every member lies in Lowest ... Highest.
  int32_t Lowest() const noexcept { return FLowest; }
  int32_t Highest() const noexcept { return FHighest; }

  // n >= 1; the bitmap grows to hold it.
  void Add(int32_t n) {
    if (n > FBits.BitCount()) [[unlikely]]
      GrowToHold(n);
    if (FBits.BitSet(n)) return;
    FBits.SetBit(n);
    if (FCount++ == 0) {
      FLowest = FHighest = n;
    } else {
      if (n < FLowest) FLowest = n;
      if (n > FHighest) FHighest = n;
    }
  }
  // Any n; a number not in the set is left alone.
  void Remove(int32_t n) {
    if (!Contains(n)) return;
    FBits.ClearBit(n);
    --FCount;
  }
  // Moves n forward to the next member after it; false, with n unchanged,
  // when there is none.
  bool Next(int32_t& n) const {
    if (FCount == 0 || n >= FHighest) return false;
    if (n < FLowest) n = FLowest - 1;
    return FBits.NextBitSet(n);
  }
  // The bitmap, for walks that read it a word at a time within the bounds.
  const TDataBitmap& Bits() const noexcept { return FBits; }
  // An empty set larger than `bits` goes back to that size.
  void Shrink(int32_t bits) {
    if (FCount == 0 && FBits.BitCount() > bits) FBits.SetBitCount(bits);
  }

private:
  void GrowToHold(int32_t n);

  TDataBitmap FBits;
  int32_t FCount = 0;
  int32_t FLowest = 0;
  int32_t FHighest = 0;
};

}  // namespace korval
