/*
 * Converts integers to and from text in decimal and hexadecimal. Reading goes through one parser
 * that yields sign, magnitude and notation for a given bit width; the 32-bit and 64-bit Try
 * functions then apply the positive decimal limit and the sign. The throwing and defaulting
 * functions are thin layers over those two, so all of them accept the same texts. A failed Try
 * call leaves its result argument untouched.
 */
#include "platform/rtl/int_text.h"

#include <charconv>

#include "platform/rtl/ascii.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The magnitude and sign of the text; `bits` is the width of the target
// type. Decimal magnitudes may reach 2^(bits-1) (the negative limit),
// hexadecimal ones 2^bits - 1.
bool ParseInteger(std::string_view text, int bits, bool& negative, uint64_t& magnitude, bool& hex) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Shifting a 64-bit one by 64 is undefined, hence the separate case. For 32 bits the limits are
  // 4294967295 in hexadecimal and 2147483648 in decimal.
  const uint64_t limit =
      hex ? (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1) : (uint64_t{1} << (bits - 1));
  const unsigned base = hex ? 16 : 10;
  // Refuses texts without digits: empty, blanks alone, "-", "$" and "0x".
  if (i >= text.size()) return false;
  magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // Tested before multiplying, so the product cannot wrap. With the decimal 32-bit limit, after
    // "214748364" a further 8 passes, as (2147483648 - 8) / 10 is 214748364, but a 9 gives
    // 214748363 and is refused.
    if (magnitude > (limit - static_cast<uint64_t>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(d);
  }
  return true;
}

[[noreturn]] void ThrowInvalid(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

std::string IntToStr(int64_t value) {
  // The longest value, INT64_MIN, takes 20 characters. to_chars writes no terminator, so the
  // string is built from the end pointer.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string IntToHex(int64_t value, int digits) {
  char buf[20];
  // The unsigned cast yields the two's-complement bits; a signed -1 would be written as "-1".
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(value), 16);
  std::string s(buf, r.ptr);
  for (char& c : s) c = AsciiUpper(c);
  // The width is capped at 16 digits, but a longer number is not cut to fit a smaller width.
  if (digits > 16) digits = 16;
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

bool TryStrToInt64(std::string_view text, int64_t& result) {
  bool negative = false;
  bool hex = false;
  uint64_t m = 0;
  if (!ParseInteger(text, 64, negative, m, hex)) return false;
  // The parser lets 2^63 through because it is valid after a minus sign; without one it is too
  // large.
  if (!hex && !negative && m > static_cast<uint64_t>(INT64_MAX)) return false;
  // Two's complement of the magnitude: exact for every accepted value.
  const uint64_t bits = negative ? ~m + 1 : m;
  result = static_cast<int64_t>(bits);
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& result) {
  bool negative = false;
  bool hex = false;
  uint64_t m = 0;
  if (!ParseInteger(text, 32, negative, m, hex)) return false;
  if (!hex && !negative && m > static_cast<uint64_t>(INT32_MAX)) return false;
  // Negated in 64 bits, then cut to the low 32: "-17" becomes 0xFFFFFFEF, which reads as -17.
  const uint32_t bits = static_cast<uint32_t>(negative ? ~m + 1 : m);
  result = static_cast<int32_t>(bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t result = 0;
  if (!TryStrToInt(text, result)) ThrowInvalid(text);
  return result;
}

int64_t StrToInt64(std::string_view text) {
  int64_t result = 0;
  if (!TryStrToInt64(text, result)) ThrowInvalid(text);
  return result;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  int32_t result = 0;
  // Values out of range yield the fallback too, not just malformed text.
  return TryStrToInt(text, result) ? result : fallback;
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
  int64_t result = 0;
  return TryStrToInt64(text, result) ? result : fallback;
}

}  // namespace rtl
