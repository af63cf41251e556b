#pragma once
// Byte-buffer helpers of the index pages and of old table formats.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korval {

// Number of equal leading bytes of two keys, at most min(count, 254) (the
// prefix length of a compressed key entry fits one byte).
int32_t CountEqualLeadingBytes(const uint8_t* a, const uint8_t* b, int32_t count) noexcept;

// Number of zero bytes counted backwards from `last` (the last byte of a
// key), at most min(count, 254).
int32_t CountTrailingZeroBytes(const uint8_t* last, int32_t count) noexcept;

// Sets `count` bytes to 0.
inline void ZeroFillBytes(uint8_t* p, uint8_t count) noexcept {
  for (uint8_t i = 0; i < count; ++i) p[i] = 0;
}

// Rolling-key XOR in place: each byte is XORed with hi and lo, then lo counts
// up and hi counts down (both modulo 256). A length whose low 16 bits are all
// zero leaves the buffer unchanged. Applying it twice with the same keys
// restores the buffer.
void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t keyLow, uint8_t keyHigh) noexcept;

// `dest` becomes an exact copy of `source`: capacity, count and items.
template <typename T>
void CopyPointerList(const std::vector<T*>& source, std::vector<T*>& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

}  // namespace korval
