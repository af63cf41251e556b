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
// Decimals round half away from zero. An empty picture gives FloatToStr's
// text. A value that rounds to zero shows no minus sign.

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
