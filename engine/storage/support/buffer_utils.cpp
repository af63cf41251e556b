/*
 * Counts the bytes a key entry can leave out at its front or back, and scrambles buffers with two
 * rolling keys.
 */
#include "engine/storage/support/buffer_utils.h"

#include <algorithm>

namespace korval {

int32_t CountEqualLeadingBytes(const uint8_t* a, const uint8_t* b, int32_t count) noexcept {
  // A negative count becomes 0, so neither buffer is read.
  const int32_t limit = std::clamp(count, 0, 254);
  int32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int32_t CountTrailingZeroBytes(const uint8_t* last, int32_t count) noexcept {
  const int32_t limit = std::clamp(count, 0, 254);
  int32_t n = 0;
  while (n < limit && *(last - n) == 0) ++n;
  return n;
}

void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t keyLow, uint8_t keyHigh) noexcept {
  if ((length & 0xFFFFu) == 0) return;
  uint8_t lo = keyLow, hi = keyHigh;
  for (uint32_t i = 0; i < length; ++i) {
    // Keys FF and 01 give FE first, then 00 and 00.
    buffer[i] = static_cast<uint8_t>(buffer[i] ^ hi ^ lo);
    ++lo;
    --hi;
  }
}

}  // namespace korval
