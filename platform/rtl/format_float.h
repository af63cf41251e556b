#pragma once
// FormatFloat and FormatCurr: numbers laid out by a picture.
//
// A picture has up to three sections separated by ";": for positive values,
// for negative values (written without an automatic minus sign) and for zero.
// An absent or empty section falls back to the first, which then gets a
// minus sign for negative values. Inside a section:
//   0      a digit, shown even when it is a leading or trailing zero
//   #      a digit, left out when it is a leading or trailing zero (a "#"
//          between the first and the last "0" counts as "0")
//   .      the first one places the decimal separator (shown only when
//          decimals follow); later ones are ignored
//   ,      anywhere: group the integer digits by three
//   E+ E- e+ e-  exponent form; the "0"s after it give the least number of
//          exponent digits; "+" always writes the sign, "-" only a minus
//   '..' ".."  literal text; any other character is copied
// Integer digits beyond the placeholders go where the first one stands.
// Decimals of a double round half away from zero; decimals of a currency
// value round ties to even (1234.5 as "#,##0" is "1,234"). A value that
// rounds to zero in its section is written by the zero section, or by the
// first when there is none, without a sign (-0.4 as "#,##0;(#,##0)" is "0").
// An empty picture gives FloatToStr's text.

#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatFloat(std::string_view picture, double value);
std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& settings);
std::string FormatCurr(std::string_view picture, TCurrency value);
std::string FormatCurr(std::string_view picture, TCurrency value, const TFormatSettings& settings);

}  // namespace rtl
