#include "engine/storage/support/data_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korval {

namespace {

// Index (0-31) of the k-th (1-based) lowest set bit of word; word has at
// least k set bits.
unsigned NthLowestSetBit(uint32_t word, int32_t k) {
  for (int32_t i = 1; i < k; ++i) word &= word - 1;  // drop the lowest set bit
  return static_cast<unsigned>(std::countr_zero(word));
}

// Index (0-31) of the k-th (1-based) highest set bit of word; word has at
// least k set bits.
unsigned NthHighestSetBit(uint32_t word, int32_t k) {
  for (int32_t i = 1; i < k; ++i) word &= ~(0x80000000u >> std::countl_zero(word));
  return 31u - static_cast<unsigned>(std::countl_zero(word));
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t value) {
  if (value < 0) value = 0;
  if (value == FBitCount) return;

  int32_t newWords = static_cast<int32_t>((static_cast<int64_t>(value) + 31) / 32);
  if (value == 0) {
    std::vector<uint32_t>().swap(FBitmap);  // 0 bits frees the words
  } else {
    if (static_cast<size_t>(newWords) > FBitmap.size()) FBitmap.resize(newWords);
    if (value < FBitCount) {
      // Keep the invariant: nothing set above the new count.
      std::fill(FBitmap.begin() + newWords, FBitmap.begin() + FNumOfWords, 0u);
      if (value % 32 != 0) FBitmap[newWords - 1] &= (1u << (value % 32)) - 1u;
    }
  }
  FBitCount = value;
  FEdgeBits = value % 32;
  FAllocatedBits = static_cast<int32_t>(static_cast<int64_t>(newWords) * 32 > INT32_MAX
                                            ? INT32_MAX
                                            : static_cast<int64_t>(newWords) * 32);
  FNumOfWords = newWords;
}

namespace {

// Two words per count: the portable population count costs about the same
// for 64 bits as for 32. Always inlined, so that a caller built for the
// population count instruction counts with it.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline int32_t
CountWordBits(const uint32_t* words, int32_t count) noexcept {
  int32_t total = 0, i = 0;
  for (; i + 1 < count; i += 2)
    total +=
        std::popcount(static_cast<uint64_t>(words[i]) | static_cast<uint64_t>(words[i + 1]) << 32);
  if (i < count) total += std::popcount(words[i]);
  return total;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the processor's population count instruction (every
// x86-64 of the last fifteen years, not the baseline the build targets):
// a filter's record count counts every word of its bitmap.
__attribute__((target("popcnt"))) int32_t CountWordBitsPopcnt(const uint32_t* words,
                                                              int32_t count) noexcept {
  return CountWordBits(words, count);
}
#endif

}  // namespace

int32_t TDataBitmap::TotalBitsSet() const {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool popcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
  if (popcnt) return CountWordBitsPopcnt(FBitmap.data(), FNumOfWords);
#endif
  return CountWordBits(FBitmap.data(), FNumOfWords);
}

bool TDataBitmap::NextBitsSet(int32_t& value, int32_t numBits) const {
  if (numBits < 1 || value >= FBitCount) return false;
  // index is the 0-based number of the first position to look at (value + 1).
  int32_t index = value < 0 ? 0 : value;
  int32_t w = index >> 5;
  uint32_t word = FBitmap[w] & (~0u << (index & 31));
  if (numBits == 1) {
    // The step of every walk: the first non-empty word, no counting.
    while (word == 0) {
      if (++w >= FNumOfWords) return false;
      word = FBitmap[w];
    }
    value = w * 32 + std::countr_zero(word) + 1;
    return true;
  }
  int32_t remaining = numBits;
  for (;;) {
    int32_t count = std::popcount(word);  // 0 for an empty word, 32 for a full one
    if (count >= remaining) {
      value = w * 32 + static_cast<int32_t>(NthLowestSetBit(word, remaining)) + 1;
      return true;
    }
    remaining -= count;
    if (++w >= FNumOfWords) return false;
    word = FBitmap[w];
  }
}

bool TDataBitmap::PriorBitsSet(int32_t& value, int32_t numBits) const {
  if (numBits < 1 || value <= 1 || FBitCount == 0) return false;
  // index is the 0-based number of the first position to look at (value - 1).
  int32_t index = std::min(value - 2, FBitCount - 1);
  int32_t w = index >> 5;
  unsigned top = static_cast<unsigned>(index & 31);
  uint32_t word = FBitmap[w] & (top == 31 ? ~0u : (2u << top) - 1u);
  if (numBits == 1) {
    while (word == 0) {
      if (--w < 0) return false;
      word = FBitmap[w];
    }
    value = w * 32 + 32 - std::countl_zero(word);
    return true;
  }
  int32_t remaining = numBits;
  for (;;) {
    int32_t count = std::popcount(word);
    if (count >= remaining) {
      value = w * 32 + static_cast<int32_t>(NthHighestSetBit(word, remaining)) + 1;
      return true;
    }
    remaining -= count;
    if (--w < 0) return false;
    word = FBitmap[w];
  }
}

bool TDataBitmap::NextBitsClear(int32_t& value, int32_t numBits) const {
  if (numBits < 1 || value >= FBitCount) return false;
  int32_t index = value < 0 ? 0 : value;
  int32_t w = index >> 5;
  int32_t last = FNumOfWords - 1;
  // Clear bits are the set bits of the inverted word; in the last word only
  // the bits up to BitCount count.
  auto clearBits = [&](int32_t i) {
    uint32_t inverted = ~FBitmap[i];
    return i == last ? inverted & EdgeMask() : inverted;
  };
  uint32_t word = clearBits(w) & (~0u << (index & 31));
  if (numBits == 1) {
    // The first word with a clear bit, no counting: a run of set bits
    // (a filter that keeps most records) passes a word a step.
    while (word == 0) {
      if (++w > last) return false;
      word = clearBits(w);
    }
    value = w * 32 + std::countr_zero(word) + 1;
    return true;
  }
  int32_t remaining = numBits;
  for (;;) {
    int32_t count = std::popcount(word);
    if (count >= remaining) {
      value = w * 32 + static_cast<int32_t>(NthLowestSetBit(word, remaining)) + 1;
      return true;
    }
    remaining -= count;
    if (++w > last) return false;
    word = clearBits(w);
  }
}

int32_t TDataBitmap::FarthestSetBit(int32_t from, int32_t step, int32_t reach,
                                    int32_t maxGap) const {
  // Word by word: the set bits of a word in walking order, each checked
  // against the gap since the last one passed. Two set bits of one word lie
  // at most 30 clear bits apart, so with maxGap >= 31 only a word's first
  // set bit can end the walk and its last one is where the walk gets to.
  int32_t last = from;
  if (reach < 1 || maxGap < 0) return from;
  if (step > 0) {
    if (from < 0 || from >= FBitCount) return from;
    const auto end = static_cast<int32_t>(std::min<int64_t>(FBitCount, int64_t{from} + reach));
    int32_t w = from >> 5;  // from is the 0-based index of bit from + 1
    const int32_t lastWord = (end - 1) >> 5;
    uint32_t word = FBitmap[w] & (~0u << (from & 31));
    for (;;) {
      if (w == lastWord && (end & 31) != 0) word &= (1u << (end & 31)) - 1u;
      while (word != 0) {
        if (w * 32 + std::countr_zero(word) - last > maxGap) return last;
        if (maxGap >= 31) {
          last = w * 32 + 32 - std::countl_zero(word);
          break;
        }
        last = w * 32 + std::countr_zero(word) + 1;
        word &= word - 1;
      }
      // The next word's first bit is (w + 1) * 32 + 1 at the nearest.
      if (w == lastWord || (w + 1) * 32 - last > maxGap) return last;
      word = FBitmap[++w];
    }
  }
  if (from - 1 < 1 || from - 1 > FBitCount) return from;
  const auto low = static_cast<int32_t>(std::max<int64_t>(1, int64_t{from} - reach));
  int32_t w = (from - 2) >> 5;
  const int32_t lowWord = (low - 1) >> 5;
  const unsigned top = static_cast<unsigned>((from - 2) & 31);
  uint32_t word = FBitmap[w] & (top == 31 ? ~0u : (2u << top) - 1u);
  for (;;) {
    if (w == lowWord) word &= ~0u << ((low - 1) & 31);
    while (word != 0) {
      const int32_t highest = w * 32 + 32 - std::countl_zero(word);
      if (last - highest - 1 > maxGap) return last;
      if (maxGap >= 31) {
        last = w * 32 + std::countr_zero(word) + 1;
        break;
      }
      last = highest;
      word &= ~(0x80000000u >> std::countl_zero(word));
    }
    // The previous word's last bit is w * 32 at the nearest.
    if (w == lowWord || last - w * 32 - 1 > maxGap) return last;
    word = FBitmap[--w];
  }
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  int32_t common = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < common; ++i) FBitmap[i] &= source.FBitmap[i];
  // Words the source does not have count as empty.
  std::fill(FBitmap.begin() + common, FBitmap.begin() + FNumOfWords, 0u);
  ClearEdge();
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  int32_t common = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < common; ++i) FBitmap[i] |= source.FBitmap[i];
  ClearEdge();
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  int32_t common = std::min(FNumOfWords, source.FNumOfWords);
  for (int32_t i = 0; i < common; ++i) FBitmap[i] ^= source.FBitmap[i];
  ClearEdge();
}

void TDataBitmap::NotBits() {
  for (int32_t i = 0; i < FNumOfWords; ++i) FBitmap[i] = ~FBitmap[i];
  ClearEdge();
}

// The whole-bitmap fills and copies go through memset and memcpy: a word
// loop costs a filter a pass of four instructions a word over a bitmap of
// the whole table, several times over, even when it keeps a handful of
// records.
void TDataBitmap::ClearBits() {
  if (!FBitmap.empty()) std::memset(FBitmap.data(), 0, FBitmap.size() * sizeof(uint32_t));
}

void TDataBitmap::SetBits() {
  if (FNumOfWords > 0)
    std::memset(FBitmap.data(), 0xFF, static_cast<size_t>(FNumOfWords) * sizeof(uint32_t));
  ClearEdge();
}

void TDataBitmap::Assign(const TDataBitmap& source) {
  if (&source == this) return;
  SetBitCount(source.FBitCount);
  if (FNumOfWords > 0)
    std::memcpy(FBitmap.data(), source.FBitmap.data(),
                static_cast<size_t>(FNumOfWords) * sizeof(uint32_t));
}

}  // namespace korval
