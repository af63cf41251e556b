#pragma once
// Conversions between stored field values and text: decimal texts of
// numbers, the validity tests of field default/minimum/maximum texts, BCD and
// currency, the in-place conversions of text import and export, and the
// formatted date and time parsing of import formats.
//
// Stored values are little-endian as they stand in a record: dates int32 day
// numbers (0001-01-01 = day 1), times int32 milliseconds of the day,
// timestamps doubles (day number * 86400000 + milliseconds), BCD the 34-byte
// record. Texts are CP932 (ASCII in practice). Failures raise
// rtl::EConvertError with the text named, as the platform's conversions do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace korval {

using TCurrency = rtl::TCurrency;
using TDateTime = rtl::TDateTime;

// Optional leading blanks, an optional sign and decimal digits that fit 32
// bits; anything else raises "'<text>' is not a valid integer value".
int32_t AnsiStrToInt(std::string_view text);

bool IsIntegerText(std::string_view text);   // 32-bit
bool IsLargeIntText(std::string_view text);  // 64-bit
bool IsWordText(std::string_view text);      // 0 .. 65535
bool IsSmallIntText(std::string_view text);  // -32768 .. 32767

// Texts in the process's current date and time formats.
bool IsDateText(std::string_view text);
bool IsDateTimeText(std::string_view text);
bool IsTimeText(std::string_view text);

// A 64-bit integer whose last decimal digit n is a scale: the other digits
// with n decimals, as a currency value. 98762 gives 98.76, 53 gives 0.005.
// (Old tables stored amounts this way.) Raises the conversion error when the
// value does not fit a currency.
TCurrency ScaledDigitsToCurrency(int64_t value);

// A 34-byte BCD of precision 32 with `decimals` places (0..4), rounded to them.
void CurrencyToBCDValue(int32_t decimals, TCurrency value, uint8_t* bcd);
// The currency value of a stored BCD; 0 when its precision byte is 0. Raises
// the conversion error for a malformed BCD or one outside the currency range.
TCurrency BCDValueToCurrency(const uint8_t* bcd);

// In-place conversions of import and export. `buffer` holds `bufferSize`
// bytes: either the stored value or a zero-terminated text. Each returns true
// when the conversion succeeded, and true without change for data types it
// does not handle. A text that does not fit the buffer is a failure (empty
// text, false); the buffer is never overrun.
//
// Dates, times and timestamps from text in the given import formats
// (ParseFormattedDate/Time/DateTime). Bad text stores the value of date-time 0
// (1899-12-30 00:00) and gives false.
bool FormattedTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat);
// A date with `dateFormat`, a time with `timeFormat`, a timestamp with both
// joined by a blank.
bool DateTimeValueToFormattedText(uint8_t* buffer, size_t bufferSize, uint8_t dataType,
                                  std::string_view dateFormat, std::string_view timeFormat);
// Floats and BCD (with `decimals` places) from text with `decimalChar` as
// decimal point; bad text stores 0 and gives false.
bool TextToNumericValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType, int32_t decimals,
                        char decimalChar);
// Floats and BCD to text with `decimalChar` as decimal point.
bool NumericValueToText(uint8_t* buffer, size_t bufferSize, uint8_t dataType, char decimalChar);

// The year and the two-digit-year window that place a year written with at
// most two digits; the process's current year and window by default.
struct TYearWindow {
  int CurrentYear;
  int Window;
};
TYearWindow ProcessYearWindow();

// Dates in an import format: the letters D, M and Y (either case, each once
// however often repeated) give the order of day, month and year; blanks are
// ignored; the first other character separates. Raises "'<text>' is not a
// valid date".
TDateTime ParseFormattedDate(std::string_view text, std::string_view format);
TDateTime ParseFormattedDate(std::string_view text, std::string_view format, TYearWindow years);
// Times in an import format: H, M, S and Z give the order of hours, minutes,
// seconds and milliseconds; "AM" or "PM" in the format selects the 12-hour
// clock. Raises "'<text>' is not a valid time".
TDateTime ParseFormattedTime(std::string_view text, std::string_view format);
// A date and a time separated by the first blank. Raises "'<text>' is not a
// valid date and time".
TDateTime ParseFormattedDateTime(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat);

// Numbers with `decimalChar` as decimal point, whatever the process uses.
double ParseDecimalFloat(std::string_view text, char decimalChar);
TCurrency ParseDecimalCurrency(std::string_view text, char decimalChar);
std::string FormatDecimalFloat(char decimalChar, double value);
std::string FormatDecimalCurrency(char decimalChar, TCurrency value);

// The year of today's date.
int CurrentYear();

namespace conversion_detail {

// The zero-terminated text in a buffer of `bufferSize` bytes.
std::string_view BufferText(const uint8_t* buffer, size_t bufferSize) noexcept;
bool IsDateTimeType(uint8_t dataType) noexcept;
// Stores a date-time value in the stored form of a date, time or timestamp
// field (4, 4 or 8 bytes). Raises the conversion error for a value outside
// the stored range.
void StoreDateTime(uint8_t* buffer, uint8_t dataType, TDateTime value);

// Parses the buffer's text with `parse` and stores the value; bad text
// stores date-time 0 and gives false.
template <typename Parse>
bool TextToDateTimeValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType, Parse parse) {
  if (!IsDateTimeType(dataType)) return true;
  if (bufferSize < (dataType == DATATYPE_TIMESTAMP ? 8u : 4u)) return false;
  const std::string text(BufferText(buffer, bufferSize));
  try {
    StoreDateTime(buffer, dataType, parse(text));
    return true;
  } catch (const rtl::EConvertError&) {
    StoreDateTime(buffer, dataType, 0.0);
    return false;
  }
}

}  // namespace conversion_detail

}  // namespace korval
