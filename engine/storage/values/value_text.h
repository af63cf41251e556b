#pragma once
// The engine's fixed text forms of values.
//
// Every value type has one text form that never depends on the user's or the
// system's regional settings: dates as yyyy-mm-dd, times as hh:mm with
// optional seconds and milliseconds and an optional AM/PM, "." as the decimal
// point of floats and currency amounts, booleans as True and False. SQL
// literals, value conversions (CAST), the cursors' text import and export and
// the field limits of table definitions all read and write these forms.
//
// Texts are CP932 byte strings. Date-time values are day counts since
// 1899-12-30 with the time of day as the fraction; for days before that date
// the fraction is the time of day without its sign (-1.25 is 1899-12-29 06:00).
//
// Every Parse routine raises rtl::EConvertError naming the text when the text
// does not hold a value of its type; nothing is ever guessed.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/rtl/cp932.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_format.h"

namespace korval {

using rtl::AnsiString;
using rtl::TCurrency;
using rtl::TDateTime;

// "yyyy-mm-dd". Raises EConvertError for a value outside the years 1-9999.
AnsiString FormatAnsiDate(TDateTime value);

// "hh:mm", then ":ss" when the seconds or the milliseconds are not 0, then
// "." and the milliseconds as a plain number (5 ms is ".5", 250 ms ".250")
// when they are not 0. Without use24Hour the hour is on a 12-hour clock
// (0 shows as 12) followed by " AM" or " PM". The value is rounded to the
// millisecond; like FormatAnsiDate it must lie in the years 1-9999.
AnsiString FormatAnsiTime(bool use24Hour, TDateTime value);

// FormatAnsiDate, a blank, FormatAnsiTime.
AnsiString FormatAnsiDateTime(bool use24Hour, TDateTime value);

// "y-m-d" with decimal numbers of any width ("2024-2-5" is accepted).
TDateTime ParseAnsiDate(std::string_view text);

// "h:m", "h:m:s" or "h:m:s.z", each a decimal number, with "AM" or "PM" (any
// case) anywhere in the text and blanks around it. The milliseconds are the
// number after the "." as it stands: ".5" is 5 ms, the inverse of
// FormatAnsiTime. Result is the fraction of a day.
TDateTime ParseAnsiTime(std::string_view text);

// "date time" split at the first blank; a text without a blank is a time
// when it holds ":", else a date.
TDateTime ParseAnsiDateTime(std::string_view text);

// "True" or "False".
AnsiString FormatAnsiBoolean(bool value);

// "TRUE" or "FALSE" without regard to case; nothing else.
bool ParseAnsiBoolean(std::string_view text);

// The general float text (shortest form, at most 15 significant digits,
// exponent form for large and small magnitudes: "1.5", "1E15", "1.5E-5") with
// "." as the decimal point whatever the process's settings.
AnsiString FormatAnsiFloat(double value);

// A decimal number with "." as the decimal point, an optional sign and
// exponent, blanks around it; the nearest double. Thousands separators and
// any other decimal separator are refused.
double ParseAnsiFloat(std::string_view text);

// The shortest exact currency text with "." as the decimal point: up to four
// decimals, trailing zeros dropped ("1.5", "-0.0001", "100").
AnsiString FormatAnsiCurrency(TCurrency value);

// As ParseAnsiFloat, read as a currency amount: digits beyond the fourth
// decimal round to the nearest (ties to even); amounts outside the currency
// range are refused.
TCurrency ParseAnsiCurrency(std::string_view text);

// Raises rtl::EConvertError with the message rtl::Format builds from the
// CP932 pattern and arguments, converted to UTF-8.
[[noreturn]] void RaiseConvertError(std::string_view pattern,
                                    std::initializer_list<rtl::TFormatArg> args);

}  // namespace korval
