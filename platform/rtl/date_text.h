#pragma once
// Dates and times as text, with the process's format settings (or settings
// passed in).
//
// FormatDateTime letters (either case unless noted):
//   y / yy      two-digit year      yyy / yyyy  four-digit year
//   g / gg      Japanese era: first character / whole name (none before 1868)
//   e / ee      year of the era (1 / 01)
//   m / mm      month (1 / 01)      mmm / mmmm  short / long month name
//               (m right after an h is minutes)
//   d / dd      day                 ddd / dddd  short / long day name
//   ddddd       ShortDateFormat     dddddd      LongDateFormat
//   h / hh      hour (12-hour clock when an am/pm letter group follows)
//   n / nn      minutes             s / ss      seconds
//   z / zzz     milliseconds        t / tt      ShortTimeFormat / LongTimeFormat
//   c           ShortDateFormat, then " " and LongTimeFormat unless the time
//               is exactly midnight (milliseconds aside)
//   am/pm a/p   the marker in the case written; ampm: TimeAMString/TimePMString
//   aaa / aaaa  short / long day name
//   /  :        DateSeparator / TimeSeparator
//   '...' "..." literal text; any other character is copied.
// An empty format means "c". CP932 double-byte characters are copied whole.

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings);

std::string DateToStr(TDateTime value);      // ShortDateFormat
std::string TimeToStr(TDateTime value);      // LongTimeFormat
std::string DateTimeToStr(TDateTime value);  // "c"
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// The century of a year written with at most two digits: the year is placed
// in the hundred years that start `window` years before `currentYear`
// (window 0: the current century). 2017, window 50: 05 -> 2005, 99 -> 1999,
// 66 -> 2066, 67 -> 1967.
int ExpandTwoDigitYear(int year, int window, int currentYear) noexcept;

// Dates in the order of ShortDateFormat (the first of y, m, d in it), numbers
// separated by DateSeparator, blanks allowed around them. Two numbers are
// month and day (day and month for a day-first order) of the current year; a
// year of one or two digits goes through the two-digit-year window.
bool TryStrToDate(std::string_view text, TDateTime& result);
bool TryStrToDate(std::string_view text, TDateTime& result, const TFormatSettings& settings);
// Throws EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings);

// Times as hour[:minute[:second[.msec]]] with TimeSeparator (and
// DecimalSeparator before the milliseconds), an AM/PM marker (TimeAMString,
// TimePMString, "AM" or "PM", any case) before or after; with a marker the
// hour must be 1..12.
bool TryStrToTime(std::string_view text, TDateTime& result);
bool TryStrToTime(std::string_view text, TDateTime& result, const TFormatSettings& settings);
// Throws EConvertError "'<text>' is not a valid time".
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings);

// A date optionally followed by a time, or a time alone.
bool TryStrToDateTime(std::string_view text, TDateTime& result);
bool TryStrToDateTime(std::string_view text, TDateTime& result, const TFormatSettings& settings);
// Throws EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings);

}  // namespace rtl
