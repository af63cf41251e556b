/*
 * Turns a report value into UTF-8 text, by a picture or in the value's own form. FormatReportValue
 * settles the blank cases first, then sends numbers to FormatNumber and dates to FormatDateTime,
 * and falls back on ReportValueText when format and kind do not match. Pictures go to CP932 before
 * use and the formatted text comes back to UTF-8.
 */
#include "platform/report/display_format.h"

#include <cctype>

#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/int_text.h"
#include "platform/rtl/string_format.h"

namespace fw {

namespace {

using TKind = TReportValue::TKind;

// A whole number as an amount when it fits the currency range, so that
// pictures for fractional numbers format it exactly.
bool IntegerAsCurrency(int64_t value, rtl::TCurrency& result) {
  return rtl::TCurrency::TryFromInt(value, result);
}

// The type letter of the first directive of a Format pattern ('\0' when
// there is none): "%2.0n" gives 'n'.
char FormatType(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); i = rtl::NextCharIndex(pattern, i)) {
    if (pattern[i] != '%') continue;
    size_t j = i + 1;
    while (j < pattern.size() &&
           (std::isdigit(static_cast<unsigned char>(pattern[j])) || pattern[j] == '.' ||
            pattern[j] == ':' || pattern[j] == '-' || pattern[j] == '*'))
      ++j;
    // "%%" is a literal percent sign, so the scan goes on behind it: "No.%%%d" gives 'd'.
    if (j < pattern.size() && pattern[j] == '%') {
      i = j;
      continue;
    }
    return j < pattern.size() ? rtl::AsciiLower(pattern[j]) : '\0';
  }
  return '\0';
}

std::string FormatNumber(const TReportValue& value, const std::string& pictureUtf8) {
  const rtl::AnsiString picture = rtl::Utf8ToCp932(pictureUtf8);
  const bool viaFormat = picture.find('%') != std::string::npos;
  if (viaFormat && value.Kind() == TKind::Integer) {
    const char type = FormatType(picture);
    // These types take an integer argument, so 7 under "%3d件" goes to Format as it is. Under other
    // types, such as 'n', an integer continues below as an amount.
    if (type == 'd' || type == 'u' || type == 'x')
      return rtl::Cp932ToUtf8(rtl::Format(picture, {static_cast<long long>(value.AsInteger())}));
  }
  rtl::TCurrency amount;
  bool exact = false;
  if (value.Kind() == TKind::Currency) {
    amount = value.AsCurrency();
    exact = true;
  } else if (value.Kind() == TKind::Integer) {
    // An integer beyond the currency range leaves `exact` false and is formatted through double.
    exact = IntegerAsCurrency(value.AsInteger(), amount);
  }
  rtl::AnsiString text;
  if (viaFormat) {
    text = exact ? rtl::Format(picture, {amount}) : rtl::Format(picture, {value.ToDouble()});
  } else {
    text = exact ? rtl::FormatCurr(picture, amount) : rtl::FormatFloat(picture, value.ToDouble());
  }
  return rtl::Cp932ToUtf8(text);
}

}  // namespace

std::string ReportValueText(const TReportValue& value) {
  switch (value.Kind()) {
    case TKind::Null:
      return {};
    case TKind::Integer:
      return rtl::IntToStr(value.AsInteger());
    case TKind::Currency:
      return rtl::CurrToStr(value.AsCurrency());
    case TKind::Float:
      return rtl::FloatToStr(value.AsFloat());
    case TKind::Text:
      return value.AsText();
    case TKind::DateTime:
      return rtl::Cp932ToUtf8(rtl::DateTimeToStr(value.AsDateTime()));
  }
  return {};
}

std::string FormatReportValue(const TReportValue& value, const TDisplayFormat& format,
                              bool hideZeros) {
  if (value.IsNull()) return {};
  // The value is tested, not its text: 0.4 under "%2.0n" is not zero and still prints, rounded.
  // Text "0" is kept as well.
  if (hideZeros && value.IsZero()) return {};
  // Both the format and the value's kind must match. Otherwise the picture is ignored, without an
  // error.
  if (format.Kind == TDisplayFormat::TKind::Number && value.IsNumber())
    return FormatNumber(value, format.Picture);
  if (format.Kind == TDisplayFormat::TKind::DateTime && value.Kind() == TKind::DateTime) {
    return rtl::Cp932ToUtf8(
        rtl::FormatDateTime(rtl::Utf8ToCp932(format.Picture), value.AsDateTime()));
  }
  return ReportValueText(value);
}

}  // namespace fw
