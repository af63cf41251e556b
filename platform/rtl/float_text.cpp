/*
 * Turns doubles into text and back under given format settings. FloatToDecimal reduces a value to
 * rounded decimal digits with an exponent, and FloatToStrF lays these out in the wanted form;
 * FloatToStr is its general form with 15 digits. Parsing goes through ParseDecimalText, whose
 * digits and exponent are then converted by std::from_chars. Overloads without settings pass
 * FormatSettings().
 */
#include "platform/rtl/float_text.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace detail {

void FloatToDecimal(double value, int precision, int decimals, TFloatDigits& result) {
  // Reset first, so zero and non-finite values keep an empty digit list. Callers read Count == 0
  // as zero.
  result = TFloatDigits();
  if (value == 0 || !std::isfinite(value)) return;
  // 18 significant digits, correctly rounded from the binary value; the
  // wanted precision is then taken from them by decimal rounding.
  char buf[40];
  // The absolute value puts the digits at fixed places: one, the point, then 17 more, with the 'e'
  // at index 19.
  const auto conv =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  // buf holds "d.ddddddddddddddddde[+-]x".
  char digits[18];
  digits[0] = buf[0];
  for (int i = 1; i < 18; ++i) digits[i] = buf[i + 1];
  const char* p = buf + 20;  // just after the 'e'
  const bool negativeExponent = *p == '-';
  int sciExponent = 0;
  for (++p; p < conv.ptr; ++p) sciExponent = sciExponent * 10 + (*p - '0');
  if (negativeExponent) sciExponent = -sciExponent;
  // 1234.5 is 1.2345e3 and becomes 0.12345 x 10^4, so a positive exponent is the number of integer
  // digits.
  int exponent = sciExponent + 1;  // value = 0.digits x 10^exponent

  int keep = precision;
  // 1234.5 with 2 decimals may keep 4 + 2 = 6 digits, unless the precision is lower.
  if (decimals >= 0 && exponent + decimals < keep) keep = exponent + decimals;
  if (keep < 0) return;  // rounds to zero
  // The first digit lies just behind the last wanted place and alone decides. 0.0078125 with 2
  // decimals has exponent -2; its 7 rounds up to digit 1 with exponent -1, which is 0.01.
  if (keep == 0) {
    if (digits[0] < '5') return;
    result.Negative = value < 0;
    result.Digits[0] = '1';
    result.Count = 1;
    result.Exponent = exponent + 1;
    return;
  }
  // Rounds half up on the digits; the test on keep also prevents a read past the 18th. 99.96875
  // with one decimal keeps 999, the 6 carries through every nine, and the result is 100.0.
  if (keep < 18 && digits[keep] >= '5') {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') {
      digits[i] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[i];
    } else {  // 99.9 became 100: one more integer digit
      digits[0] = '1';
      for (int j = 1; j < keep; ++j) digits[j] = '0';
      ++exponent;
    }
  }
  int count = keep < 18 ? keep : 18;
  while (count > 0 && digits[count - 1] == '0') --count;
  if (count == 0) return;
  // Set only once digits remain, so a negative value that rounds to zero gets no minus sign.
  result.Negative = value < 0;
  for (int i = 0; i < count; ++i) result.Digits[i] = digits[i];
  result.Count = count;
  result.Exponent = exponent;
}

}  // namespace detail

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void AppendExponent(std::string& out, int exponent, bool alwaysSign, int minDigits) {
  out.push_back('E');
  if (exponent < 0) {
    out.push_back('-');
  } else if (alwaysSign) {
    out.push_back('+');
  }
  std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
  // The comparison guards the subtraction, which is unsigned and would wrap for a longer exponent.
  if (static_cast<int>(e.size()) < minDigits) out.append(minDigits - e.size(), '0');
  out += e;
}

// "d.ddd" + exponent, from the rounded digits; `width` pads the mantissa with
// zeros to that many digits (ffExponent), 0 keeps the digits as they are.
std::string ExponentForm(const detail::TFloatDigits& d, int width, bool alwaysSign, int minDigits,
                         char decimalSeparator) {
  std::string out;
  if (d.Negative) out.push_back('-');
  // Zero has no digits but still shows one "0".
  const int count = d.Count > 0 ? d.Count : 1;
  const int shown = width > count ? width : count;
  for (int i = 0; i < shown; ++i) {
    // Written before the second digit only, so a single digit gives 1E20 without a separator.
    if (i == 1) out.push_back(decimalSeparator);
    out.push_back(i < d.Count ? d.Digits[i] : '0');
  }
  // One less than the stored exponent, because one digit now stands before the separator.
  AppendExponent(out, d.Count > 0 ? d.Exponent - 1 : 0, alwaysSign, minDigits);
  return out;
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // 15 digits hide the binary tail: 0.1 + 0.2 prints as 0.3.
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  // Must come before the digits are taken, since a non-finite value would otherwise look like
  // zero.
  if (!std::isfinite(value)) return NonFinite(value);
  // FloatToDecimal has 18 digits to offer and no more.
  precision = Clamp(precision, 1, 18);
  const char sep = settings.DecimalSeparator;
  detail::TFloatDigits d;

  if (format == TFloatFormat::ffExponent) {
    detail::FloatToDecimal(value, precision, -1, d);
    return ExponentForm(d, precision, true, Clamp(digits, 0, 4), sep);
  }
  if (format == TFloatFormat::ffGeneral) {
    detail::FloatToDecimal(value, precision, -1, d);
    if (d.Count == 0) return "0";
    // 0.0001234 has exponent -3 and is written out; 0.00001234 has -4 and becomes 1.234E-5.
    if (d.Exponent > precision || d.Exponent < -3) {
      return ExponentForm(d, 0, false, Clamp(digits, 0, 4), sep);
    }
    std::string out;
    if (d.Negative) out.push_back('-');
    if (d.Exponent <= 0) {
      out.push_back('0');
      out.push_back(sep);
      out.append(static_cast<size_t>(-d.Exponent), '0');
      out.append(d.Digits, static_cast<size_t>(d.Count));
    } else {
      // Trailing zeros were stripped from the digits, so 1200 arrives as "12" with exponent 4 and
      // is filled up here.
      for (int i = 0; i < d.Exponent; ++i) out.push_back(i < d.Count ? d.Digits[i] : '0');
      if (d.Count > d.Exponent) {
        out.push_back(sep);
        out.append(d.Digits + d.Exponent, static_cast<size_t>(d.Count - d.Exponent));
      }
    }
    return out;
  }

  // ffFixed, ffNumber, ffCurrency.
  digits = Clamp(digits, 0, 18);
  // The first pass ignores the decimals and only finds out whether the integer part fits the
  // precision. The second rounds again from the original value, so no digit is rounded twice.
  detail::FloatToDecimal(value, precision, -1, d);
  if (d.Count > 0 && d.Exponent > precision) {
    return ExponentForm(d, 0, false, 0, sep);
  }
  detail::FloatToDecimal(value, precision, digits, d);
  std::string whole;
  if (d.Count == 0 || d.Exponent <= 0) {
    whole = "0";
  } else {
    for (int i = 0; i < d.Exponent; ++i) whole.push_back(i < d.Count ? d.Digits[i] : '0');
  }
  std::string amount = format == TFloatFormat::ffFixed
                           ? whole
                           : detail::GroupThousands(whole, settings.ThousandSeparator);
  if (digits > 0) {
    amount.push_back(sep);
    for (int i = 0; i < digits; ++i) {
      // Negative for zeros right after the separator: 0.05 has exponent -1, so the first place
      // gives '0' and the second the 5.
      const int pos = d.Exponent + i;  // index into the digits
      amount.push_back(d.Count > 0 && pos >= 0 && pos < d.Count ? d.Digits[pos] : '0');
    }
  }
  if (format == TFloatFormat::ffCurrency) {
    // The amount carries no sign here; the sign is passed separately for the settings to place.
    return detail::PlaceCurrency(amount, d.Negative, settings);
  }
  return d.Negative ? "-" + amount : amount;
}

bool TryStrToFloat(std::string_view text, double& result) {
  return TryStrToFloat(text, result, FormatSettings());
}

bool TryStrToFloat(std::string_view text, double& result, const TFormatSettings& settings) {
  detail::TDecimalText d;
  if (!detail::ParseDecimalText(text, settings.DecimalSeparator, true, d)) return false;
  if (d.Digits.empty()) {
    // Keeps the sign of a negative zero.
    result = d.Negative ? -0.0 : 0.0;
    return true;
  }
  // Decimal exponent of the leading digit decides overflow and underflow
  // before the conversion sees the digits.
  const int64_t leading = d.Exponent + static_cast<int64_t>(d.Digits.size()) - 1;
  // Far above the largest double, about 1.8e308, so the text is refused. Below -400 the magnitude
  // simply stays 0.
  if (leading > 400) return false;
  double magnitude = 0;
  if (leading >= -400) {
    // Built without a decimal separator, so the settings no longer matter: digits 123 with
    // exponent -2 become "123e-2".
    std::string s = d.Digits;
    s.push_back('e');
    s += std::to_string(d.Exponent);
    const auto conv =
        std::from_chars(s.data(), s.data() + s.size(), magnitude, std::chars_format::scientific);
    if (conv.ec == std::errc::result_out_of_range) {
      // The same error code reports both ends, and the leading exponent tells them apart: 1e309 is
      // refused, while 1e-330 becomes 0.
      if (leading > 0) return false;
      magnitude = 0;
    } else if (conv.ec != std::errc() || conv.ptr != s.data() + s.size()) {
      return false;
    }
  }
  result = d.Negative ? -magnitude : magnitude;
  return true;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
  double result = 0;
  // Failure is reported with the text as given, unlike the Try form, which returns false and
  // leaves result unchanged.
  if (!TryStrToFloat(text, result, settings)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return result;
}

}  // namespace rtl
