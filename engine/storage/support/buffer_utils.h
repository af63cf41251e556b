#pragma once
// Byte-buffer helpers of the index pages and of old table formats.

#include <cstddef>
#include <cstdint>

namespace korval {

// Number of equal leading bytes of two keys, at most min(count, 254) (the
// prefix length of a compressed key entry fits one byte).
int32_t CountEqualLeadingBytes(const uint8_t* a, const uint8_t* b, int32_t count) noexcept;

// Number of zero bytes counted backwards from `last` (the last byte of a
// key), at most min(count, 254).
int32_t CountTrailingZeroBytes(const uint8_t* last, int32_t count) noexcept;

// Rolling-key XOR in place: each byte is XORed with hi and lo, then lo counts
// up and hi counts down (both modulo 256). A length whose low 16 bits are all
// zero leaves the buffer unchanged. Applying it twice with the same keys
// restores the buffer.
void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t keyLow, uint8_t keyHigh) noexcept;

}  // namespace korval
