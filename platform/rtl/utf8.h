#pragma once
// The one home of UTF-8 stepping: decoding the code point at a position,
// counting code points and appending one. Only well-formed sequences decode
// (no overlong form, no surrogate, nothing beyond U+10FFFF, nothing cut
// short); anything else is one malformed byte, which steppers take as U+FFFD
// of one byte, so stepping always moves on and always ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// Length (1-4) of the well-formed UTF-8 sequence at p (n bytes available),
// with its code point; 0 when the bytes there are not well-formed.
inline size_t DecodeUtf8(const uint8_t* p, size_t n, char32_t& cp) noexcept {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  auto cont = [&](size_t i, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return 0;
    cp = (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

// A code point and the number of bytes it took.
struct TCodePoint {
  char32_t Value = 0;
  size_t Size = 1;
};

// The code point that starts at `index` (< text.size()); a malformed byte is
// U+FFFD of one byte.
inline TCodePoint DecodeUtf8At(std::string_view text, size_t index) noexcept {
  char32_t cp = 0;
  const size_t size =
      DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()) + index, text.size() - index, cp);
  return size == 0 ? TCodePoint{0xFFFD, 1} : TCodePoint{cp, size};
}

// Number of code points of UTF-8 text; a malformed byte counts as one.
size_t Utf8CharCount(std::string_view utf8) noexcept;

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace rtl
