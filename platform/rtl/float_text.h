#pragma once
// Floating-point numbers as text, independent of the C library's locale.
//
// FloatToStr writes the general format with 15 significant digits: the
// shortest text, trailing zeros dropped, fixed notation while the number has
// at most 15 digits before the decimal point and is at least 0.0001 in
// magnitude, otherwise "d.dddE[-]x" with no "+" and no leading exponent zeros
// ("1E15", "1.5E-5"). Decimal rounding is half away from zero on the value's
// 18-digit decimal expansion.

#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);

// precision: significant digits (1..18, others clamped); digits: for
// ffGeneral and ffExponent the least number of exponent digits (0..4), for
// ffFixed, ffNumber and ffCurrency the decimals (0..18). Fixed formats
// switch to the exponent form when the value has more integer digits than
// precision. NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);

// Text to double: blanks, an optional sign, digits with at most one decimal
// separator of the settings, an optional exponent, blanks; the nearest
// double. Values too small for a double become zero; too large ones fail.
bool TryStrToFloat(std::string_view text, double& result);
bool TryStrToFloat(std::string_view text, double& result, const TFormatSettings& settings);
// Throws EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& settings);

namespace detail {

// A finite double rounded to `precision` significant decimal digits:
// value = 0.Digits x 10^Exponent, Digits without trailing zeros (Count 0 for
// zero).
struct TFloatDigits {
  bool Negative = false;
  char Digits[20] = {};
  int Count = 0;
  int Exponent = 0;
};

// precision 1..18. decimals >= 0 additionally rounds at that many places
// after the decimal point (for the fixed formats); -1 for none.
void FloatToDecimal(double value, int precision, int decimals, TFloatDigits& result);

}  // namespace detail

}  // namespace rtl
