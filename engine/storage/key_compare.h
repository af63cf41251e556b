#pragma once
// Key comparison and name comparison. Case folding touches ASCII letters
// only and never a CP932 trail byte. Every comparison returns -1, 0 or 1 and
// allocates nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

// Compares `count` bytes unsigned; the first difference decides, inverted
// when `descending`. A nil left key sorts after everything (1, also when
// descending).
inline int CompareKeyBytes(const uint8_t* left, const uint8_t* right, size_t count,
                           bool descending) noexcept {
  if (left == nullptr) return 1;
  if (count == 0) return 0;
  int result = std::memcmp(left, right, count);
  result = (result > 0) - (result < 0);
  return descending ? -result : result;
}

// ASCII letter folding of one byte (locale 0 case mapping).
constexpr uint8_t AsciiUpper(uint8_t b) noexcept {
  return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 32) : b;
}
constexpr uint8_t AsciiLower(uint8_t b) noexcept {
  return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
}

// Steps over one character of zero-terminated text: with `multiByte` a lead
// byte and its trail byte together, never past the terminator.
inline void SkipMBChar(bool multiByte, const char*& p) noexcept {
  const uint8_t b = static_cast<uint8_t>(*p);
  if (b == 0) return;
  ++p;
  if (multiByte && rtl::IsLeadByte(b) && *p != 0) ++p;
}

// Case-insensitive comparison of names (file, table, database names): ASCII
// letters fold, everything else, trail bytes included, compares by byte.
inline int CompareTextAnsi(std::string_view left, std::string_view right) noexcept {
  const int result = rtl::CompareTextMbcs(left, right);
  return (result > 0) - (result < 0);
}

}  // namespace korval
