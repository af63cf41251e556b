#pragma once
// TBcd: the 34-byte packed decimal that BCD fields store.
//
// Byte layout (as stored, 34 bytes):
//   0      Precision: number of digits held, 1..64 (0 reads as the number 0)
//   1      SignSpecialPlaces: bit 7 set = negative, bit 6 "special" (kept,
//          not interpreted), bits 0..5 = decimal places (<= Precision)
//   2..33  Fraction: the Precision digits, two per byte, most significant
//          digit first in the high nibble of byte 2; nibbles past Precision
//          are zero. The last Places digits are the decimals.
// So 12.50 written with precision 32 and 2 places is 32 digits
// 0...01250: Fraction[14] = 0x12, Fraction[15] = 0x50.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"

namespace rtl {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  std::array<uint8_t, 32> Fraction{};

  bool IsNegative() const noexcept { return (SignSpecialPlaces & 0x80) != 0; }
  int Places() const noexcept { return SignSpecialPlaces & 0x3F; }
  // The digit at position i (0 = most significant).
  int Digit(int i) const noexcept {
    const uint8_t b = Fraction[static_cast<size_t>(i) / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
  }
};

constexpr size_t BcdSize = 34;
constexpr int MaxBcdPrecision = 64;
constexpr int MaxBcdPlaces = 63;

void EncodeBcd(const TBcd& value, uint8_t* dest) noexcept;  // writes 34 bytes
TBcd DecodeBcd(const uint8_t* source) noexcept;             // reads 34 bytes

// Precision at most 64, places at most the precision, every used nibble a
// decimal digit, every unused nibble zero. Bytes read from a file are checked
// with this before their value is trusted.
bool IsValidBcd(const TBcd& value) noexcept;

// The currency value rounded to `decimals` decimals (ties to even) and
// written with exactly `precision` digits, leading zeros included. False, and
// `result` unchanged, when precision is outside 1..64, decimals outside
// 0..4 or above the precision, or the value needs more digits.
bool CurrToBCD(TCurrency value, TBcd& result, int precision = 32, int decimals = 4) noexcept;

// The value as currency: decimals beyond the fourth round to the nearest,
// ties to even. Precision 0 reads as 0. False for an invalid BCD or a value
// outside the currency range.
bool TryBCDToCurr(const TBcd& value, TCurrency& result) noexcept;
// Throws EConvertError ("BCD overflow", "Invalid BCD value").
TCurrency BCDToCurr(const TBcd& value);

// The shortest exact text: no leading zeros, trailing decimal zeros dropped,
// "." as the decimal point, "-" for negative values, "0" for zero. Throws
// EConvertError for an invalid BCD.
std::string BcdToStr(const TBcd& value);

// Text to BCD: blanks, an optional sign, digits with at most one "." (no
// exponent), blanks. Precision is the count of digits without leading integer
// zeros (at least 1), places the count of written decimals; at most 64 digits
// and 63 places.
bool TryStrToBcd(std::string_view text, TBcd& result);
TBcd StrToBcd(std::string_view text);  // throws EConvertError

// The nearest double. Throws EConvertError for an invalid BCD.
double BcdToDouble(const TBcd& value);
// The value with 15 significant digits, as FloatToStr shows it; decimals
// beyond 63 places round away. Throws EConvertError for NaN, infinities and
// values needing more than 64 digits.
TBcd DoubleToBcd(double value);

// Numeric comparison (-1, 0, 1) whatever the precisions and places; -0 equals
// 0. Throws EConvertError for an invalid BCD.
int BcdCompare(const TBcd& a, const TBcd& b);

// The same value with the given precision and places: decimals dropped round
// to the nearest, ties to even; added decimals are zeros. False when the
// value needs more integer digits than precision - places, or the arguments
// are out of range (precision 1..64, places 0..min(63, precision)).
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) noexcept;

}  // namespace rtl
