#pragma once
// Pieces shared by the runtime's number texts.
//
// The syntax shared by the runtime's number parsers (float, currency, BCD):
// blanks, an optional sign, digits with at most one decimal separator (at
// least one digit in all), optionally "E" or "e", an optional sign and
// exponent digits, blanks. Nothing else; no thousands separators.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl::detail {

struct TDecimalText {
  bool Negative = false;
  // Significant digits, leading zeros removed (empty for zero); trailing
  // zeros are kept.
  std::string Digits;
  // The value is Digits x 10^Exponent.
  int64_t Exponent = 0;
  // Digits after the decimal separator as written (before the exponent).
  int FractionDigits = 0;
};

bool ParseDecimalText(std::string_view text, char decimalSeparator, bool allowExponent,
                      TDecimalText& result);

// Integer digits grouped by three with the separator ('\0': no grouping).
std::string GroupThousands(std::string_view digits, char separator);

// An unsigned amount text with the currency string placed by the settings'
// positive (0..3) and negative (0..15) currency formats.
std::string PlaceCurrency(const std::string& amount, bool negative,
                          const TFormatSettings& settings);

}  // namespace rtl::detail
