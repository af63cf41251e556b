#include "engine/sql/statement/stored_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace korval {
namespace {

// Every field size up to past the inline limit, with its first zero at
// every place or nowhere, among bytes next to zero in value (1, 0x7F,
// 0x80, 0x81, 0xFF) and with more zeros after the first: the length is
// strnlen's. Each field stands alone on the heap, so a read past its end
// shows under AddressSanitizer.
TEST(StoredTextLength, IsTheLengthToTheFirstZeroWithinTheField) {
  const uint8_t fillers[] = {0x01, 0x7F, 0x80, 0x81, 0xFF};
  for (size_t size = 0; size <= 80; ++size) {
    for (size_t zero = 0; zero <= size; ++zero) {
      for (const uint8_t filler : fillers) {
        auto field = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));
        for (size_t i = 0; i < size; ++i)
          field[i] = i < zero ? (i % 2 ? filler : 0x80) : (i % 2 ? 0x01 : 0x00);
        if (zero < size) field[zero] = 0;
        const size_t expected = strnlen(reinterpret_cast<const char*>(field.get()), size);
        ASSERT_EQ(StoredTextLength(field.get(), size), expected)
            << "size " << size << ", zero at " << zero << ", filler " << int(filler);
      }
    }
  }
}

}  // namespace
}  // namespace korval
