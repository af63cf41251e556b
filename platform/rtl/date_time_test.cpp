/*
 * Checks the calendar arithmetic against fixed reference dates, a counting calendar that walks
 * through every supported day, and round trips between the value forms. Doubles are compared
 * exactly, because whole days are exact and times come from the same division as in the code under
 * test. Values before 30 December 1899 get their own cases, as their time of day is taken from the
 * absolute fraction. Failing Try calls must leave a preset value alone, and the throwing forms
 * must raise EConvertError.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::TDateTime;

struct KnownDate {
  int Year, Month, Day;
  double Value;  // TDateTime
  int32_t DayNumber;
  int Weekday;  // 1 = Sunday
};

// Reference values: days since 30 December 1899 and the proleptic Gregorian
// ordinal of the date.
constexpr KnownDate KNOWN_DATES[] = {
    {1899, 12, 30, 0, 693594, 7},        {1, 1, 1, -693593, 1, 2},
    {9999, 12, 31, 2958465, 3652059, 6}, {2000, 2, 29, 36585, 730179, 3},
    {1900, 3, 1, 61, 693655, 5},  // 1900 has no 29 February
    {2017, 3, 28, 42822, 736416, 3},     {2024, 2, 29, 45351, 738945, 5},
    {2000, 1, 1, 36526, 730120, 7},
};

// The day number of a value takes whole days the short way; every value
// must give the day of its full time stamp, rounding included.
TEST(DateTime, DayNumberIsTheTimeStampsDate) {
  // Mixes whole days, which take the short way, with fractions that must not. 1.9999999999 rounds
  // up to day 2 and -1.9999999999 to day -2, while 36526.0000001 is about 9 ms past midnight and
  // stays on its day. The large value lies one day below the accepted limit.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           45351.0,
                           45351.5,
                           -693593.0,
                           2958465.0,
                           -0.5,
                           -1.25,
                           1.9999999999,
                           -1.9999999999,
                           2147483647.0 - 693594.0 - 1,
                           36526.0000001,
                           1e-12};
  for (const double v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(rtl::DateTimeToDayNumber(v), rtl::DateTimeToTimeStamp(v).Date);
  }
  // Neither value may slip through the short way; both have to end in the range check of
  // DateTimeToTimeStamp.
  EXPECT_THROW(rtl::DateTimeToDayNumber(std::nan("")), rtl::EConvertError);
  EXPECT_THROW(rtl::DateTimeToDayNumber(1e300), rtl::EConvertError);
}

TEST(DateTime, KnownDatesBothWays) {
  for (const KnownDate& k : KNOWN_DATES) {
    SCOPED_TRACE(std::to_string(k.Year) + "-" + std::to_string(k.Month) + "-" +
                 std::to_string(k.Day));
    EXPECT_EQ(rtl::EncodeDate(k.Year, k.Month, k.Day), k.Value);
    int32_t n = 0;
    // Stops the test on failure, so n is not compared while it still holds its start value.
    ASSERT_TRUE(rtl::TryEncodeDayNumber(k.Year, k.Month, k.Day, n));
    EXPECT_EQ(n, k.DayNumber);
    EXPECT_EQ(rtl::DateTimeToDayNumber(k.Value), k.DayNumber);
    EXPECT_EQ(rtl::DayNumberToDateTime(k.DayNumber), k.Value);
    uint16_t y = 0, m = 0, d = 0;
    // 18:00 is added to prove that a time does not move the date. For year 1 the value becomes
    // -693593.75, which is still 1 January.
    rtl::DecodeDate(rtl::ComposeDateTime(k.Value, 0.75), y, m, d);
    EXPECT_EQ(y, k.Year);
    EXPECT_EQ(m, k.Month);
    EXPECT_EQ(d, k.Day);
    EXPECT_EQ(rtl::DayOfWeek(k.Value), k.Weekday);
  }
}

TEST(DateTime, InvalidDatesAreRefused) {
  struct Case {
    int Year, Month, Day;
  };
  // Each row breaks one limit: 29 February in a common year and in 1900, day 30 in a leap
  // February, years 0 and 10000, months 0 and 13, day 31 of April, and day 0.
  const Case cases[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 2, 30}, {0, 1, 1},   {10000, 1, 1},
                        {2024, 0, 1},  {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const Case& c : cases) {
    TDateTime v = 123;
    EXPECT_FALSE(rtl::TryEncodeDate(c.Year, c.Month, c.Day, v)) << c.Year << "-" << c.Month;
    EXPECT_EQ(v, 123);
    EXPECT_THROW(rtl::EncodeDate(c.Year, c.Month, c.Day), rtl::EConvertError);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(rtl::IsLeapYear(2000));
  EXPECT_TRUE(rtl::IsLeapYear(2024));
  EXPECT_FALSE(rtl::IsLeapYear(1900));
  EXPECT_FALSE(rtl::IsLeapYear(2023));
  EXPECT_EQ(rtl::DaysInMonth(2024, 2), 29);
  // 2100 divides by 100 but not by 400, so its February stays short.
  EXPECT_EQ(rtl::DaysInMonth(2100, 2), 28);
  EXPECT_EQ(rtl::DaysInMonth(2023, 12), 31);
  EXPECT_EQ(rtl::DaysInMonth(2023, 13), 0);
}

// Every day of years 1 to 9999 against a calendar that simply counts forward.
TEST(DateTime, EveryDayNumberMatchesACountingCalendar) {
  // Moves on by one day at a time and takes only the month lengths from DaysInMonth, so the cycle
  // arithmetic in both directions is tested against something that does not share it.
  int year = 1, month = 1, day = 1;
  for (int32_t n = 1; n <= rtl::MaxDayNumber; ++n) {
    uint16_t y = 0, m = 0, d = 0;
    rtl::DecodeDayNumber(n, y, m, d);
    // A plain comparison with FAIL ends the test at the first wrong day; an EXPECT could report
    // millions of them.
    if (y != year || m != month || d != day) {
      FAIL() << "day " << n << " decoded as " << y << "-" << m << "-" << d << ", expected " << year
             << "-" << month << "-" << day;
    }
    int32_t back = 0;
    if (!rtl::TryEncodeDayNumber(year, month, day, back) || back != n) {
      FAIL() << "day " << n << " encoded as " << back;
    }
    if (++day > rtl::DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  // The counter has just stepped past 31 December 9999. A larger MaxDayNumber would have failed
  // inside the loop, since year 10000 cannot be encoded.
  EXPECT_EQ(year, 10000);
}

TEST(DateTime, DayNumbersBelowOneDecodeAsZero) {
  // Nonzero start values show that the zeros are really written.
  uint16_t y = 9, m = 9, d = 9;
  rtl::DecodeDayNumber(0, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  rtl::DecodeDate(-693594.0, y, m, d);  // 31 December of year 0
  EXPECT_EQ(y + m + d, 0);
}

TEST(DateTime, TimesBothWays) {
  struct Case {
    int H, N, S, Ms;
    double Value;
  };
  const Case cases[] = {{0, 0, 0, 0, 0.0},
                        {12, 0, 0, 0, 0.5},
                        {6, 0, 0, 0, 0.25},
                        {23, 59, 59, 999, 86399999.0 / 86400000.0},
                        {13, 5, 7, 5, 47107005.0 / 86400000.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::EncodeTime(c.H, c.N, c.S, c.Ms), c.Value);
    uint16_t h = 0, n = 0, s = 0, ms = 0;
    // The 41000 whole days cost the fraction some low bits. What remains is still far finer than a
    // millisecond, so rounding restores the exact time.
    rtl::DecodeTime(c.Value + 41000, h, n, s, ms);
    EXPECT_EQ(h, c.H);
    EXPECT_EQ(n, c.N);
    EXPECT_EQ(s, c.S);
    EXPECT_EQ(ms, c.Ms);
  }
  // One field at a time lies just outside its range, and t must keep its 7 through all five calls.
  TDateTime t = 7;
  EXPECT_FALSE(rtl::TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 60, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_FALSE(rtl::TryEncodeTime(-1, 0, 0, 0, t));
  EXPECT_EQ(t, 7);
  EXPECT_THROW(rtl::EncodeTime(25, 0, 0, 0), rtl::EConvertError);
}

// Before 30 December 1899 the fraction still counts forward from midnight.
TEST(DateTime, NegativeValuesKeepTheTimeAsAbsoluteFraction) {
  struct Case {
    double Value;
    int Year, Month, Day, Hour, Minute;
  };
  // For -2.75 the whole part is day -2, 28 December, and 0.75 is 18:00. The last row reaches 1
  // January of year 1, the earliest date that decodes.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0},
      {-0.5, 1899, 12, 30, 12, 0},
      {-2.75, 1899, 12, 28, 18, 0},
      {-693593.5, 1, 1, 1, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    rtl::DecodeDate(c.Value, y, m, d);
    rtl::DecodeTime(c.Value, h, n, s, ms);
    EXPECT_EQ(y, c.Year);
    EXPECT_EQ(m, c.Month);
    EXPECT_EQ(d, c.Day);
    EXPECT_EQ(h, c.Hour);
    EXPECT_EQ(n, c.Minute);
    // Composing day 0 with 12:00 gives 0.5, so the round trip below could not return -0.5.
    if (c.Value > -1) continue;  // -0.5 and 0.5 are the same moment
    const TDateTime date = rtl::EncodeDate(c.Year, c.Month, c.Day);
    const TDateTime time = rtl::EncodeTime(c.Hour, c.Minute, 0, 0);
    EXPECT_EQ(rtl::ComposeDateTime(date, time), c.Value);
    const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(c.Value);
    EXPECT_EQ(rtl::TimeStampToDateTime(stamp), c.Value);
  }
}

TEST(DateTime, TimeStampsAndMilliseconds) {
  const TDateTime noon = rtl::EncodeDate(2000, 1, 1) + 0.5;
  const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(noon);
  EXPECT_EQ(stamp.Date, 730120);
  EXPECT_EQ(stamp.Time, 43200000);
  // The LL suffix is needed: the product is far beyond 32 bits.
  EXPECT_EQ(rtl::TimeStampToMSecs(stamp), 730120LL * 86400000 + 43200000);
  const rtl::TTimeStamp back = rtl::MSecsToTimeStamp(730120LL * 86400000 + 43200000);
  EXPECT_EQ(back.Date, 730120);
  EXPECT_EQ(back.Time, 43200000);
  EXPECT_EQ(rtl::TimeStampToDateTime(back), noon);

  // Date-time 0 is day 693594 at midnight.
  EXPECT_EQ(rtl::DateTimeToTimeStamp(0).Date, 693594);
  EXPECT_EQ(rtl::DateTimeToTimeStamp(0).Time, 0);

  // A time just short of midnight rounds to the next day.
  const rtl::TTimeStamp late = rtl::DateTimeToTimeStamp(36526.0 + 0.9999999999);
  EXPECT_EQ(late.Date, 730121);
  EXPECT_EQ(late.Time, 0);

  // The braces fill Time first and Date second, so these are a negative time, a time of exactly 24
  // hours, and day number 0.
  EXPECT_THROW(rtl::TimeStampToDateTime({-1, 730120}), rtl::EConvertError);
  EXPECT_THROW(rtl::TimeStampToDateTime({86400000, 730120}), rtl::EConvertError);
  EXPECT_THROW(rtl::TimeStampToDateTime({0, 0}), rtl::EConvertError);
  EXPECT_THROW(rtl::MSecsToTimeStamp(-5), rtl::EConvertError);
  EXPECT_THROW(rtl::DateTimeToTimeStamp(NAN), rtl::EConvertError);
  EXPECT_THROW(rtl::DateTimeToTimeStamp(1e300), rtl::EConvertError);
  EXPECT_THROW(rtl::DateTimeToTimeStamp(-INFINITY), rtl::EConvertError);
}

TEST(DateTime, IncMonthCutsToTheMonthEndAndKeepsTheTime) {
  struct Case {
    int Y, M, D, Months, EY, EM, ED;
  };
  // The rows cover the cut to both lengths of February, steps back across a year boundary, a move
  // of zero months, and a leap day that survives 48 months.
  const Case cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29},  {2023, 1, 31, 1, 2023, 2, 28},
      {2024, 3, 31, -1, 2024, 2, 29}, {2024, 1, 15, -13, 2022, 12, 15},
      {2023, 12, 15, 1, 2024, 1, 15}, {2024, 5, 31, 12, 2025, 5, 31},
      {2024, 8, 31, 0, 2024, 8, 31},  {2020, 2, 29, 48, 2024, 2, 29},
  };
  for (const Case& c : cases) {
    // Adding 0.25 directly is valid because these dates all lie after 30 December 1899.
    const TDateTime from = rtl::EncodeDate(c.Y, c.M, c.D) + 0.25;
    EXPECT_EQ(rtl::IncMonth(from, c.Months), rtl::EncodeDate(c.EY, c.EM, c.ED) + 0.25)
        << c.Y << "-" << c.M << "-" << c.D << " + " << c.Months;
  }
  // The move crosses day 0: 29 December 1899 at 06:00 is -1 - 0.25, and a month later it is 30 +
  // 0.25. Keeping the old sign of the time would give 18:00 on the day before.
  EXPECT_EQ(rtl::IncMonth(-1.25, 1), rtl::EncodeDate(1900, 1, 29) + 0.25);
  EXPECT_THROW(rtl::IncMonth(rtl::EncodeDate(9999, 12, 1), 1), rtl::EConvertError);
  EXPECT_THROW(rtl::IncMonth(rtl::EncodeDate(1, 1, 1), -1), rtl::EConvertError);
}

TEST(DateTime, ClockGivesAPlausibleLocalDate) {
  const TDateTime now = rtl::Now();
  EXPECT_GT(now, rtl::EncodeDate(2020, 1, 1));
  EXPECT_EQ(rtl::Date(), std::floor(rtl::Date()));
  EXPECT_GE(rtl::Time(), 0.0);
  EXPECT_LT(rtl::Time(), 1.0);
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(now, y, m, d);
  // A difference of one is allowed because the year may turn between the two clock readings.
  EXPECT_LE(std::abs(static_cast<int>(y) - rtl::CurrentYear()), 1);
}

}  // namespace
