#pragma once
// The one home of byte-wise ASCII rules: case folding of ASCII letters and
// the characters of names. Every other byte stays as it is, so these are safe
// on single bytes of CP932 text; applied to a trail byte a fold would change
// the character, so text that may hold double-byte characters is stepped by
// character first (cp932.h: UpperCaseMbcs, SameTextMbcs).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

// Folding of one byte: ASCII letters only.
constexpr uint8_t AsciiUpper(uint8_t b) noexcept {
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 0x20) : b;
}
constexpr uint8_t AsciiLower(uint8_t b) noexcept {
  return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 0x20) : b;
}
constexpr char AsciiUpper(char c) noexcept {
  return static_cast<char>(AsciiUpper(static_cast<uint8_t>(c)));
}
constexpr char AsciiLower(char c) noexcept {
  return static_cast<char>(AsciiLower(static_cast<uint8_t>(c)));
}

// Equal byte for byte once ASCII letters are folded: for keywords, names and
// texts known to be single-byte.
constexpr bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The characters of names (fields, indexes, identifiers of expressions): a
// name starts with "A"-"Z", "a"-"z", "_" or a byte 128 to 254 (the bytes of
// double-byte characters), and goes on with those and the digits.
constexpr bool IsDigitChar(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsIdentStartChar(uint8_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
constexpr bool IsIdentChar(uint8_t c) noexcept { return IsIdentStartChar(c) || IsDigitChar(c); }

}  // namespace rtl
