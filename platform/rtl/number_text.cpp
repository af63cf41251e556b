/*
 * Splits decimal text into sign, digits and a power of ten, and dresses finished digit texts with
 * thousands separators or a currency string. Digits stay text throughout, so nothing is rounded
 * here. The functions share no state; the two layout helpers expect input without a sign.
 */
#include "platform/rtl/number_text.h"

namespace rtl::detail {

namespace {

constexpr int64_t EXPONENT_CAP = 1000000;  // far beyond any double or currency

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// After a false return the result may be partly filled and must not be used.
bool ParseDecimalText(std::string_view text, char decimalSeparator, bool allowExponent,
                      TDecimalText& result) {
  result = TDecimalText();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    result.Negative = text[i] == '-';
    ++i;
  }
  int digitCount = 0;
  bool seenSeparator = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digitCount;
      if (seenSeparator) ++result.FractionDigits;
      // Leading zeros are dropped here but still count as fraction digits: "0.05" gives Digits "5"
      // and FractionDigits 2.
      if (c != '0' || !result.Digits.empty()) result.Digits.push_back(c);
    } else if (c == decimalSeparator && !seenSeparator) {
      seenSeparator = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or separator; "5." and ".5" pass.
  if (digitCount == 0) return false;
  int64_t exponent = 0;
  if (allowExponent && i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i >= n || !IsDigit(text[i])) return false;
    for (; i < n && IsDigit(text[i]); ++i) {
      // Past the cap, further digits are consumed but not added, so the exponent stays below
      // 10000000 and cannot overflow.
      if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  // A second separator, or an exponent that is not allowed, stopped the scan earlier and is
  // refused here.
  if (i != n) return false;
  // For "-012.50e3" Digits is "1250" and the exponent 3 - 2 = 1, so the value is -1250 x 10.
  result.Exponent = exponent - result.FractionDigits;
  return true;
}

// Groups the integer digits by three with the separator.
std::string GroupThousands(std::string_view digits, char separator) {
  if (separator == '\0' || digits.size() <= 3) return std::string(digits);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const size_t lead = digits.size() % 3;
  for (size_t i = 0; i < digits.size(); ++i) {
    // The first group takes the remainder: "1234567" has lead 1 and becomes "1,234,567". With lead
    // 0 the test for i != 0 prevents a separator in front.
    if (i >= lead && i != 0 && (i - lead) % 3 == 0) out.push_back(separator);
    out.push_back(digits[i]);
  }
  return out;
}

// Places an unsigned amount text and the currency string by the settings'
// positive (0..3) and negative (0..15) currency formats.
std::string PlaceCurrency(const std::string& amount, bool negative,
                          const TFormatSettings& settings) {
  const std::string& c = settings.CurrencyString;
  if (!negative) {
    switch (settings.CurrencyFormat) {
      case 1:
        return amount + c;
      case 2:
        return c + " " + amount;
      case 3:
        return amount + " " + c;
      default:
        // Also serves format 0 and values outside the listed ones; the negative switch does the
        // same with format 1.
        return c + amount;
    }
  }
  switch (settings.NegCurrFormat) {
    case 0:
      return "(" + c + amount + ")";
    case 2:
      return c + "-" + amount;
    case 3:
      return c + amount + "-";
    case 4:
      return "(" + amount + c + ")";
    case 5:
      return "-" + amount + c;
    case 6:
      return amount + "-" + c;
    case 7:
      return amount + c + "-";
    case 8:
      return "-" + amount + " " + c;
    case 9:
      return "-" + c + " " + amount;
    case 10:
      return amount + " " + c + "-";
    case 11:
      return c + " " + amount + "-";
    case 12:
      return c + " -" + amount;
    case 13:
      return amount + "- " + c;
    case 14:
      return "(" + c + " " + amount + ")";
    case 15:
      return "(" + amount + " " + c + ")";
    default:
      return "-" + c + amount;
  }
}

}  // namespace rtl::detail
