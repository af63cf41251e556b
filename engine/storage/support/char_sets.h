#pragma once
// Character sets, character classes and character stepping of CP932 text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"

namespace korval {

// A set of byte characters: bit (c mod 8) of byte (c div 8) holds c. This is
// also its 32-byte stored form.
struct TCharSet {
  std::array<uint8_t, 32> Bits{};

  bool Contains(uint8_t c) const noexcept { return (Bits[c >> 3] >> (c & 7)) & 1; }
  void Include(uint8_t c) noexcept {
    Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] | (1u << (c & 7)));
  }
  void Exclude(uint8_t c) noexcept {
    Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] & ~(1u << (c & 7)));
  }
  bool operator==(const TCharSet&) const = default;
};

// The members 1 to 255 in ascending order (character 0 is never listed).
std::string CharSetToString(const TCharSet& set);

// The set holding exactly the bytes of `text`.
TCharSet StringToCharSet(std::string_view text) noexcept;

// "A"-"Z", "a"-"z", "_" and the codes 128 to 254, and the digits after the
// first character: the runtime library's rule for names.
using rtl::IsDigitChar;
using rtl::IsIdentChar;
using rtl::IsIdentStartChar;
// "!", "$" and "@".
constexpr bool IsExtraIdentChar(uint8_t c) noexcept { return c == '!' || c == '$' || c == '@'; }
// Default word separators of text indexes: "*" to "/", ":" to ">", "\" and "`".
constexpr bool IsDefaultSpaceChar(uint8_t c) noexcept {
  return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

}  // namespace korval
