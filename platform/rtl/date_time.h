#pragma once
// Dates and times as the program keeps them.
//
// TDateTime counts days since 30 December 1899: the whole part is the day, the
// fraction the time of day. Before that day the value is negative and the
// fraction is still the time of day taken absolutely: -1.25 is 29 December
// 1899 at 06:00, not 28 December at 18:00.
//
// The engine stores dates as day numbers instead: 1 January of year 1 is
// day 1 (proleptic Gregorian calendar), so day number = whole days of the
// TDateTime + DateDelta, and 30 December 1899 is day 693594. Times are stored
// as milliseconds since midnight; timestamps as day number x 86400000 +
// milliseconds of the day.

#include <cstdint>

namespace rtl {

using TDateTime = double;

constexpr int32_t DateDelta = 693594;  // day number of 30 December 1899
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t SecsPerDay = 86400;
constexpr int32_t MSecsPerDay = 86400000;
constexpr int32_t MaxDayNumber = 3652059;  // 31 December 9999

// A date-time split exactly: Time in milliseconds since midnight
// (0..86399999), Date as a day number.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

bool IsLeapYear(int year) noexcept;
// Days of the month; 0 for a month outside 1..12.
int DaysInMonth(int year, int month) noexcept;

// Year 1..9999, month 1..12, day 1..days of the month; false otherwise.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
// Throws EConvertError for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
// Year, month and day of the value's date. Values before 1 January of year 1
// give 0, 0, 0.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);

// Hour 0..23, minute and second 0..59, millisecond 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) noexcept;
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// The time of day, to the nearest millisecond.
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Day numbers (1 January of year 1 = day 1).
bool TryEncodeDayNumber(int year, int month, int day, int32_t& dayNumber) noexcept;
// Day numbers below 1 give 0, 0, 0.
void DecodeDayNumber(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day) noexcept;
// The day number of the value's date (its time rounded to the millisecond
// first, so 23:59:59.9999 counts to the next day).
int32_t DateTimeToDayNumber(TDateTime value);
constexpr TDateTime DayNumberToDateTime(int32_t dayNumber) noexcept {
  return static_cast<TDateTime>(dayNumber) - DateDelta;
}

// Exact split of a date-time; the milliseconds are rounded to the nearest
// (ties to even). Throws EConvertError for a value that is not finite or whose
// day number does not fit 32 bits.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Throws EConvertError for a time outside 0..86399999 or a date below 1.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Day number x 86400000 + milliseconds, the engine's timestamp value.
int64_t TimeStampToMSecs(const TTimeStamp& stamp) noexcept;
// The inverse; throws EConvertError when the day does not fit 32 bits or the
// value is below day 1.
TTimeStamp MSecsToTimeStamp(int64_t msecs);

// Date and time combined; before 30 December 1899 the time is subtracted,
// because the fraction of a negative value counts forward from midnight.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;

// The same day of the month `months` later (earlier when negative), cut to the
// last day of a shorter month; the time of day is kept. Throws EConvertError
// when the result leaves years 1..9999.
TDateTime IncMonth(TDateTime value, int months = 1);

// The local clock.
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime Time();  // now, without the date
int CurrentYear();

}  // namespace rtl
