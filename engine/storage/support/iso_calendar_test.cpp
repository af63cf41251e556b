/*
 * Checks week numbers, weekdays and days of the year on fixed dates around year ends, then walks
 * every day from 2000 to 2030 to see that the week number changes only on Mondays and restarts on
 * a week-one Monday.
 */
#include "engine/storage/support/iso_calendar.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

using rtl::EncodeDate;

TEST(IsoCalendar, WeeksAtYearBoundaries) {
  struct Case {
    int year, month, day;
    int32_t week, weekday;
    int64_t dayOfYear;
  };
  const Case cases[] = {
      {2005, 1, 1, 53, 6, 1},  // Saturday in the last week of 2004
      {2005, 1, 2, 53, 7, 2},     {2005, 1, 3, 1, 1, 3},     {2007, 12, 30, 52, 7, 364},
      {2007, 12, 31, 1, 1, 365},                              // Monday in week 1 of 2008
      {2008, 12, 29, 1, 1, 364},  {2008, 12, 31, 1, 3, 366},  // leap year
      {2009, 12, 31, 53, 4, 365}, {2010, 1, 3, 53, 7, 3},    {2010, 1, 4, 1, 1, 4},
      {2020, 12, 31, 53, 4, 366}, {2021, 1, 1, 53, 5, 1},    {2024, 2, 29, 9, 4, 60},
      {1899, 12, 30, 52, 6, 364},  // day 0 of TDateTime
      {1800, 1, 1, 1, 3, 1},       // negative TDateTime
  };
  for (const Case& c : cases) {
    const rtl::TDateTime date = EncodeDate(c.year, c.month, c.day);
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(ISOWeekOfYear(date), c.week);
    EXPECT_EQ(ISODayOfWeek(date), c.weekday);
    EXPECT_EQ(DayOfTheYear(date), c.dayOfYear);
    EXPECT_EQ(ISODayOfWeek(rtl::ComposeDateTime(date, 0.75)),
              c.weekday);  // the time does not matter
    EXPECT_EQ(ISOWeekOfYear(rtl::ComposeDateTime(date, 0.75)), c.week);
  }
}

TEST(IsoCalendar, WeekOneMondays) {
  struct Case {
    int32_t year;
    int y, m, d;
  };
  // 1 January 2004 was a Thursday: the next Monday, 5 January, is 4 days on, more than 3, so week
  // 1 starts seven days earlier, on 29 December 2003. In 2005 the Monday is 2 days on and stays.
  const Case cases[] = {
      {2004, 2003, 12, 29}, {2005, 2005, 1, 3}, {2008, 2007, 12, 31},
      {2009, 2008, 12, 29}, {2010, 2010, 1, 4}, {2015, 2014, 12, 29},
      {2016, 2016, 1, 4},   {2021, 2021, 1, 4}, {2026, 2025, 12, 29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ISOWeekOneMonday(c.year), EncodeDate(c.y, c.m, c.d)) << c.year;
  }
  // Every day of a long stretch: weeks run 1, 2, ... and restart exactly on a
  // week-one Monday.
  int32_t previous = ISOWeekOfYear(EncodeDate(1999, 12, 31));
  for (rtl::TDateTime day = EncodeDate(2000, 1, 1); day < EncodeDate(2031, 1, 1); day += 1) {
    const int32_t week = ISOWeekOfYear(day);
    if (ISODayOfWeek(day) != 1) {
      // Tuesday to Sunday keep their Monday's number; 1 and 2 January 2000 continue week 52 from
      // the starting value.
      ASSERT_EQ(week, previous) << day;
    } else if (week != previous + 1) {
      ASSERT_EQ(week, 1) << day;
      uint16_t y, m, d;
      // A week-one Monday may still lie in December, so the date seven days on gives the year: 29
      // December 2008 leads to 5 January 2009.
      rtl::DecodeDate(day + 7, y, m, d);
      ASSERT_EQ(ISOWeekOneMonday(y), day);
    }
    previous = week;
  }
}

}  // namespace
}  // namespace korval
