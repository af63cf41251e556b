#pragma once
// Currency: an exact fixed-point number, a signed 64-bit integer holding the
// value times 10000 (four decimals; range -922337203685477.5808 ..
// 922337203685477.5807). Amounts of the books are kept in it, never in a
// double.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

class TCurrency {
public:
  static constexpr int64_t Scale = 10000;

  constexpr TCurrency() noexcept = default;
  static constexpr TCurrency FromRaw(int64_t raw) noexcept { return TCurrency(raw); }
  constexpr int64_t Raw() const noexcept { return FRaw; }

  // A whole number; throws EConvertError when it leaves the range.
  static TCurrency FromInt(int64_t value);
  static bool TryFromInt(int64_t value, TCurrency& result) noexcept;

  friend constexpr bool operator==(TCurrency a, TCurrency b) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(TCurrency a, TCurrency b) noexcept = default;

  // Checked arithmetic: a result outside the range throws EConvertError
  // instead of wrapping. Products and quotients are rounded to the nearest
  // 1/10000, ties to even; division by zero throws EConvertError.
  friend TCurrency operator+(TCurrency a, TCurrency b);
  friend TCurrency operator-(TCurrency a, TCurrency b);
  friend TCurrency operator*(TCurrency a, TCurrency b);
  friend TCurrency operator/(TCurrency a, TCurrency b);
  TCurrency operator-() const;
  TCurrency& operator+=(TCurrency other) { return *this = *this + other; }
  TCurrency& operator-=(TCurrency other) { return *this = *this - other; }

  static bool TryAdd(TCurrency a, TCurrency b, TCurrency& result) noexcept;
  static bool TrySubtract(TCurrency a, TCurrency b, TCurrency& result) noexcept;
  static bool TryMultiply(TCurrency a, TCurrency b, TCurrency& result) noexcept;
  static bool TryDivide(TCurrency a, TCurrency b, TCurrency& result) noexcept;

private:
  constexpr explicit TCurrency(int64_t raw) noexcept : FRaw(raw) {}
  int64_t FRaw = 0;
};

constexpr TCurrency CurrencyMaxValue = TCurrency::FromRaw(INT64_MAX);
constexpr TCurrency CurrencyMinValue = TCurrency::FromRaw(INT64_MIN);

// value x 10000 rounded to the nearest integer, ties to even (computed in
// extended precision, as the platform's conversion does). False for NaN,
// infinities and values outside the range.
bool TryDoubleToCurr(double value, TCurrency& result) noexcept;
// Throws EConvertError when TryDoubleToCurr fails.
TCurrency DoubleToCurr(double value);
// The nearest double.
double CurrToDouble(TCurrency value) noexcept;

// The value rounded to `decimals` decimals (0..4; others leave it unchanged),
// to the nearest, ties to even. Never leaves the range: the extreme values
// round toward zero when rounding away would overflow.
TCurrency RoundCurrToDecimals(TCurrency value, int decimals) noexcept;

// Shortest exact text: up to four decimals, trailing zeros dropped, the
// decimal separator of the settings ("1.5", "-0.0001", "100").
std::string CurrToStr(TCurrency value);
std::string CurrToStr(TCurrency value, const TFormatSettings& settings);

// ffGeneral: as CurrToStr. ffFixed: exactly `digits` decimals (0..18; beyond
// four they are zeros), rounded to the nearest, ties to even (1.005 to two
// decimals is "1.00", 1.015 is "1.02"). ffNumber: as ffFixed with
// thousands separators. ffCurrency: ffNumber placed by the settings' currency
// formats. ffExponent is treated as ffGeneral.
std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits);
std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits,
                       const TFormatSettings& settings);

// Text to currency: optional blanks, an optional sign, digits with at most one
// decimal separator of the settings, an optional exponent ("E" or "e", a sign,
// digits), optional blanks. Digits beyond four decimals round to the nearest,
// ties to even. No thousands separators.
bool TryStrToCurr(std::string_view text, TCurrency& result);
bool TryStrToCurr(std::string_view text, TCurrency& result, const TFormatSettings& settings);
// Throws EConvertError "'<text>' is not a valid floating point value".
TCurrency StrToCurr(std::string_view text);
TCurrency StrToCurr(std::string_view text, const TFormatSettings& settings);

}  // namespace rtl
