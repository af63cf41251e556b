/*
 * Converts between calendar fields, day numbers, millisecond stamps and TDateTime doubles.
 * Encoding goes from the fields to a day number and then shifts it by DateDelta; decoding first
 * splits the double in DateTimeToTimeStamp, so date, time and weekday all see the same rounding to
 * the millisecond. ComposeDateTime puts day and time together again with the sign rule for early
 * dates. The Try functions write their result only on success, and the throwing forms wrap them.
 */
#include "platform/rtl/date_time.h"

#include <cmath>
#include <ctime>
#include <string>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

// Row 0 is a common year and row 1 a leap year; the column is month - 1.
constexpr int MONTH_DAYS[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Whole days before 1 January of `year` counted from 1 January of year 1.
constexpr int64_t DaysBeforeYear(int64_t year) {
  // For 2024, y = 2023 gives 738395 + 505 - 20 + 5 = 738885, so 1 January 2024 is day 738886.
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

// Day numbers whose value in milliseconds still fits comfortably: the engine
// never holds more than a 32-bit day number.
constexpr double MAX_ABS_DAYS = 2147483647.0 - DateDelta;

}  // namespace

bool IsLeapYear(int year) noexcept {
  return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInMonth(int year, int month) noexcept {
  if (month < 1 || month > 12) return 0;
  return MONTH_DAYS[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, int32_t& dayNumber) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  // The month must be checked before this point, since it indexes the table below.
  const int* days = MONTH_DAYS[IsLeapYear(year) ? 1 : 0];
  if (day < 1 || day > days[month - 1]) return false;
  int64_t n = DaysBeforeYear(year);
  for (int m = 0; m < month - 1; ++m) n += days[m];
  dayNumber = static_cast<int32_t>(n + day);
  return true;
}

void DecodeDayNumber(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day) noexcept {
  if (dayNumber <= 0) {
    year = month = day = 0;
    return;
  }
  // Four years hold one leap day (1461 days), a century drops one (36524), and 400 years regain it
  // (146097).
  constexpr int64_t d1 = 365;
  constexpr int64_t d4 = d1 * 4 + 1;
  constexpr int64_t d100 = d4 * 25 - 1;
  constexpr int64_t d400 = d100 * 4 + 1;
  // Zero-based, so that divisions yield whole elapsed cycles. Day 730485 gives t = 730484: four
  // 400-year cycles leave 146096, which is 4 x 36524, so i is cut to 3 and the century keeps 36524
  // days. 24 four-year cycles leave 1460, again cut from 4 to 3 years with 365 days left: 31
  // December 2000.
  int64_t t = static_cast<int64_t>(dayNumber) - 1;
  int64_t y = 1 + (t / d400) * 400;
  t %= d400;
  int64_t i = t / d100;
  t %= d100;
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    t += d100;
  }
  y += i * 100;
  y += (t / d4) * 4;
  t %= d4;
  i = t / d1;
  t %= d1;
  if (i == 4) {  // the leap day closing a 4-year cycle
    --i;
    t += d1;
  }
  y += i;
  const int* days = MONTH_DAYS[IsLeapYear(static_cast<int>(y)) ? 1 : 0];
  int m = 0;
  // Ends within the table, because t is less than the length of year y here.
  while (t >= days[m]) {
    t -= days[m];
    ++m;
  }
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m + 1);
  day = static_cast<uint16_t>(t + 1);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
  int32_t n = 0;
  if (!TryEncodeDayNumber(year, month, day, n)) return false;
  result = DayNumberToDateTime(n);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return result;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) noexcept {
  if (hour < 0 || hour >= HoursPerDay || minute < 0 || minute >= MinsPerHour || second < 0 ||
      second >= SecsPerMin || msec < 0 || msec >= MSecsPerSec) {
    return false;
  }
  const int32_t ms = ((hour * MinsPerHour + minute) * SecsPerMin + second) * MSecsPerSec + msec;
  // A single division of a whole number, so equal times give identical doubles. 13:05:07.005 is
  // 47107005 / 86400000.
  result = static_cast<double>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, msec, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // NaN compares false with the limit and needs its own test. Both tests must precede the cast
  // below, which is undefined for a double outside the 64-bit range.
  if (!std::isfinite(value) || std::fabs(value) > MAX_ABS_DAYS) {
    throw EConvertError("Date-time value out of range");
  }
  // Rounded as a whole to the millisecond (ties to even), then split so that
  // the time of day is the absolute remainder, also for negative values.
  const int64_t ms = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
  TTimeStamp stamp;
  // Division truncates toward zero: -1.25 is -108000000 ms, giving day -1 (693593) and the
  // remainder 21600000, which is 06:00.
  stamp.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);
  stamp.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return stamp;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
  // Day -1 at 06:00 is -1 - 0.25 = -1.25; adding would give -0.75, which reads as 18:00 on the
  // next day.
  return date < 0 ? date - time : date + time;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0) {
    throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                        "' is not a valid timestamp");
  }
  return ComposeDateTime(DayNumberToDateTime(stamp.Date),
                         static_cast<double>(stamp.Time) / MSecsPerDay);
}

int64_t TimeStampToMSecs(const TTimeStamp& stamp) noexcept {
  // Widened before multiplying, since 25 days of milliseconds already exceed 32 bits.
  return static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  const int64_t date = msecs / MSecsPerDay;
  if (msecs <= 0 || date > INT32_MAX) {
    throw EConvertError("'" + std::to_string(msecs) + "' is not a valid timestamp");
  }
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>(msecs % MSecsPerDay);
  return stamp;
}

// NaN fails the range comparison and so reaches DateTimeToTimeStamp, which throws.
int32_t DateTimeToDayNumber(TDateTime value) {
  // A whole day, as a date mostly is, rounds to itself.
  if (std::fabs(value) <= MAX_ABS_DAYS) {
    const auto day = static_cast<int64_t>(value);
    if (static_cast<TDateTime>(day) == value) return static_cast<int32_t>(DateDelta + day);
  }
  return DateTimeToTimeStamp(value).Date;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  DecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec) {
  // Units are peeled off from the smallest: 47107005 leaves 5 ms, then 7 s, 5 min and 13 h.
  int32_t t = DateTimeToTimeStamp(value).Time;
  msec = static_cast<uint16_t>(t % MSecsPerSec);
  t /= MSecsPerSec;
  second = static_cast<uint16_t>(t % SecsPerMin);
  t /= SecsPerMin;
  minute = static_cast<uint16_t>(t % MinsPerHour);
  hour = static_cast<uint16_t>(t / MinsPerHour);
}

int DayOfWeek(TDateTime value) {
  // Day 1 (1 January of year 1) was a Monday; day 0 would be a Sunday.
  const int32_t n = DateTimeToTimeStamp(value).Date;
  const int r = static_cast<int>(n % 7);
  // The remainder takes the sign of n, so day -1 gives -1, is lifted to 6 and returns 7, Saturday.
  return (r < 0 ? r + 7 : r) + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  uint16_t y = 0, m = 0, d = 0;
  DecodeDayNumber(stamp.Date, y, m, d);
  // Counts months from year 0. January 2024 less 13 months is 24288 - 13 = 24275, which is 2022 x
  // 12 + 11: December 2022.
  const int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  // Rounds down for negative totals too, which keeps newMonth within 1..12.
  const int64_t newYear = total >= 0 ? total / 12 : -((-total + 11) / 12);
  const int newMonth = static_cast<int>(total - newYear * 12) + 1;
  if (y == 0 || newYear < 1 || newYear > 9999) {
    throw EConvertError("Invalid argument to date encode");
  }
  const int days = DaysInMonth(static_cast<int>(newYear), newMonth);
  int32_t n = 0;
  TryEncodeDayNumber(static_cast<int>(newYear), newMonth, d > days ? days : d, n);
  // The sign rule follows the new date, so a move across 30 December 1899 keeps the time of day.
  return ComposeDateTime(DayNumberToDateTime(n), static_cast<double>(stamp.Time) / MSecsPerDay);
}

TDateTime Now() {
  timespec ts{};
  // One clock reading supplies both date and time, so they cannot fall on different sides of
  // midnight.
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  int32_t day = 0;
  TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day);
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second counts as :59
  TDateTime time = 0;
  TryEncodeTime(local.tm_hour, local.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000), time);
  return DayNumberToDateTime(day) + time;
}

TDateTime Date() { return std::floor(Now()); }

TDateTime Time() {
  // Read once, so that the day subtracted belongs to the same moment.
  const TDateTime now = Now();
  return now - std::floor(now);
}

int CurrentYear() {
  const time_t secs = time(nullptr);
  tm local{};
  localtime_r(&secs, &local);
  return local.tm_year + 1900;
}

}  // namespace rtl
