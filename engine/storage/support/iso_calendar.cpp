#include "engine/storage/support/iso_calendar.h"

namespace korval {

namespace {

// Day numbers (0001-01-01 = day 1) keep the arithmetic exact for dates
// before 1899-12-30 too, where a TDateTime's fraction counts forward.
int32_t DayNumberOf(rtl::TDateTime date) { return rtl::DateTimeToDayNumber(date); }

// 1 January of the year as a day number; years outside 1..9999 are extended
// with the proleptic calendar's 365.2425-day rhythm so callers near the ends
// of the calendar still get a Monday.
int32_t FirstOfYear(int32_t year) {
  int32_t dayNumber = 0;
  if (rtl::TryEncodeDayNumber(year, 1, 1, dayNumber)) return dayNumber;
  const int64_t y = static_cast<int64_t>(year) - 1;
  const int64_t floorDiv4 = (y >= 0 ? y : y - 3) / 4;
  const int64_t floorDiv100 = (y >= 0 ? y : y - 99) / 100;
  const int64_t floorDiv400 = (y >= 0 ? y : y - 399) / 400;
  return static_cast<int32_t>(y * 365 + floorDiv4 - floorDiv100 + floorDiv400 + 1);
}

// Monday 1 ... Sunday 7 of a day number (day 1, 0001-01-01, was a Monday).
int32_t IsoWeekday(int32_t dayNumber) {
  const int32_t r = (dayNumber - 1) % 7;
  return (r < 0 ? r + 7 : r) + 1;
}

int32_t WeekOneMonday(int32_t year) {
  const int32_t first = FirstOfYear(year);
  int32_t monday = first + (8 - IsoWeekday(first)) % 7;  // first Monday on or after
  if (monday - first > 3) monday -= 7;                   // after 4 January
  return monday;
}

}  // namespace

int32_t ISODayOfWeek(rtl::TDateTime date) {
  // The platform counts Sunday 1 ... Saturday 7.
  return (rtl::DayOfWeek(date) + 5) % 7 + 1;
}

int64_t DayOfTheYear(rtl::TDateTime date) {
  uint16_t year, month, day;
  const int32_t dayNumber = DayNumberOf(date);
  rtl::DecodeDayNumber(dayNumber, year, month, day);
  return static_cast<int64_t>(dayNumber) - FirstOfYear(year) + 1;
}

rtl::TDateTime ISOWeekOneMonday(int32_t year) {
  return rtl::DayNumberToDateTime(WeekOneMonday(year));
}

int32_t ISOWeekOfYear(rtl::TDateTime date) {
  const int32_t dayNumber = DayNumberOf(date);
  uint16_t year, month, day;
  rtl::DecodeDayNumber(dayNumber, year, month, day);
  int32_t start = WeekOneMonday(year + 1);
  if (dayNumber < start) {
    start = WeekOneMonday(year);
    if (dayNumber < start) start = WeekOneMonday(year - 1);
  }
  const int32_t d = dayNumber - start + 1;  // the week-one Monday is day 1
  return (d + 6) / 7;
}

}  // namespace korval
