#pragma once
// The process's number, date and time formats, with the defaults of a
// Japanese Windows system. Every text routine of the runtime takes its
// separators and formats from here (or from a copy passed in), never from the
// C library's locale.

#include <array>
#include <string>

namespace rtl {

// How numbers are written: general (shortest), exponent, fixed decimals,
// fixed with thousands separators, and as an amount of money.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

struct TFormatSettings {
  std::string CurrencyString;  // CP932: "\" (0x5C) is the yen sign
  int CurrencyFormat = 0;      // 0 "\1", 1 "1\", 2 "\ 1", 3 "1 \"
  int NegCurrFormat = 1;       // 1 "-\1"
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int CurrencyDecimals = 0;
  char DateSeparator = '/';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;
  char ListSeparator = ',';
  // Two-digit years are placed in the hundred years that start this many
  // years before the current year; 0 puts them in the current century.
  int TwoDigitYearCenturyWindow = 50;
};

// A fresh copy of the defaults of a Japanese Windows system: "yyyy/MM/dd",
// "h:mm:ss" on the 24-hour clock, "." decimal, "," thousands, the yen sign.
TFormatSettings JapaneseFormatSettings();

// The one process-wide instance, initialised with the Japanese defaults.
// Changing it affects every later conversion that does not pass settings of
// its own; the program sets it once at start-up (tests restore what they
// change).
TFormatSettings& FormatSettings();

}  // namespace rtl
