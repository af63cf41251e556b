/*
 * Runs tables of typed texts through DateStr, and of year, month and day through ChkDate, and
 * compares the date and the error report. Today's date is passed in as a fixed value, so the
 * results do not depend on the clock. The tables differ in picture, year style and today, the
 * three things that complete a short form.
 */
#include "app/controls/lib_date_text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

rtl::TDateTime Day(int y, int m, int d) { return rtl::EncodeDate(y, m, d); }

// `beeps` is the expected Beeps(): a correction was made and something had been typed.
struct TDateCase {
  const char* typed;
  const char* expected;
  bool beeps;
};

void ExpectDates(const std::vector<TDateCase>& cases, std::string_view picture, TYearStyle style,
                 rtl::TDateTime today) {
  for (const TDateCase& c : cases) {
    const TParsedDate parsed = DateStr(c.typed, picture, style, today);
    EXPECT_EQ(parsed.Text, c.expected) << '"' << c.typed << '"';
    EXPECT_EQ(parsed.Checked.Beeps(), c.beeps) << '"' << c.typed << '"';
  }
}

TEST(LibDateText, NoDateIsTheLastDayOf1867) {
  EXPECT_EQ(Day(1867, 12, 31), NO_DATE);
  EXPECT_TRUE(IsNoDate(ChkDate(0, 0, 0).Date));
}

TEST(LibDateText, ChkDateCorrectsAndReports) {
  struct Case {
    int y, m, d;
    rtl::TDateTime date;
    bool error, valid;
  };
  // 2017/2/30 is lowered twice, over 29 to 28, while in 2016 one step is enough. Month and day 0
  // become 1 without an error. 0/0/0 is an error but not valid, so it would not beep.
  const Case cases[] = {
      {2017, 2, 30, Day(2017, 2, 28), true, true},
      {2016, 2, 30, Day(2016, 2, 29), true, true},
      {2017, 13, 5, Day(2017, 12, 5), true, true},
      {2017, 4, 32, Day(2017, 4, 30), true, true},
      {2017, 0, 0, Day(2017, 1, 1), false, true},
      {1867, 1, 1, NO_DATE, true, true},
      {2088, 1, 1, NO_DATE, true, true},
      {1868, 1, 1, Day(1868, 1, 1), false, true},
      {2087, 12, 31, Day(2087, 12, 31), false, true},
      {0, 0, 0, NO_DATE, true, false},
  };
  for (const Case& c : cases) {
    const TCheckedDate r = ChkDate(c.y, c.m, c.d);
    EXPECT_EQ(r.Date, c.date) << c.y << "/" << c.m << "/" << c.d;
    EXPECT_EQ(r.Error, c.error) << c.y << "/" << c.m << "/" << c.d;
    EXPECT_EQ(r.Valid, c.valid) << c.y << "/" << c.m << "/" << c.d;
  }
}

TEST(LibDateText, WesternShortFormsOnA2017Day) {
  // With today 2017/03/28, "5" is read as a day and takes the month and year of today. "870405"
  // and "880405" stand on both sides of the two-digit limit: 87 gives 2087, 88 gives 1988. "-29"
  // first means 2017/03/29, which is after today, so it goes back to February, where 29 is lowered
  // to 28 and beeps. "-28" is today itself and stays.
  ExpectDates(
      {
          {"5", "2017/03/05", false},
          {"0405", "2017/04/05", false},
          {"170405", "2017/04/05", false},
          {"20170405", "2017/04/05", false},
          {"4/5", "2017/04/05", false},
          {"4-5", "2017/04/05", false},
          {"2017/4/5", "2017/04/05", false},
          {"17.4.5", "2017/04/05", false},
          {"H29.3.1", "2017/03/01", false},
          {"Ｈ29.3.1", "2017/03/01", false},
          {"平成29年3月1日", "2017/03/01", false},
          {"S64.1.7", "1989/01/07", false},
          {"h290301", "2017/03/01", false},
          {"T15.12.24", "1926/12/24", false},
          {"M45.7.29", "1912/07/29", false},
          {"880405", "1988/04/05", false},
          {"870405", "2087/04/05", false},
          {"2017/2/30", "2017/02/28", true},
          {"2100/1/1", "1867/12/31", true},
          {"", "1867/12/31", false},
          {"-29", "2017/02/28", true},
          {"-25", "2017/03/25", false},
          {"-28", "2017/03/28", false},
          {"/25", "2017/04/25", false},
          {"/28", "2017/03/28", false},
          {"/30", "2017/03/30", false},
          {"--25", "2017/02/25", false},
          {"//25", "2017/04/25", false},
          {"-4/1", "2016/04/01", false},
          {"/3/1", "2018/03/01", false},
          {"-3/1", "2017/03/01", false},
          {"R06.04.01", "2024/04/01", false},
          {"令和6年4月1日", "2024/04/01", false},
          {"ｒ1.5.1", "2019/05/01", false},
      },
      "yyyy/mm/dd", TYearStyle::Western, Day(2017, 3, 28));
}

// The year 29 counts from 1988 and gives 2017; the year 6 on a day of 2024 counts from 2018. A
// typed letter wins over today's era: H31 gives 2019 even then.
TEST(LibDateText, EraYearsWithoutALetterTakeTheEraOfToday) {
  const char* picture = "gg ee/mm/dd";
  ExpectDates({{"29.3.1", "2017/03/01", false}, {"290301", "2017/03/01", false}}, picture,
              TYearStyle::Era, Day(2017, 3, 28));
  ExpectDates({{"6.4.1", "2024/04/01", false},
               {"060401", "2024/04/01", false},
               {"H31.4.30", "2019/04/30", false},
               {"平成 01/01/07", "1989/01/07", false},
               {"令和 06/04/01", "2024/04/01", false},
               {"令和 06年 04月 01日", "2024/04/01", false}},
              picture, TYearStyle::Era, Day(2024, 6, 1));
  // The day 令和 began: still 平成 the day before.
  ExpectDates({{"1.4.30", "1989/04/30", false}}, picture, TYearStyle::Era, Day(2019, 4, 30));
  ExpectDates({{"1.5.1", "2019/05/01", false}}, picture, TYearStyle::Era, Day(2019, 5, 1));
}

// Without a day, "-4" is compared as 2017/04/30, which is after today, so the year drops to 2016;
// the missing day then becomes 1. "/2" is compared as 2017/02/28, already past, and moves to 2018.
TEST(LibDateText, APictureWithoutDayTakesMonthsAndMovesByYears) {
  ExpectDates(
      {{"2017/4", "2017/04/01", false}, {"-4", "2016/04/01", false}, {"/2", "2018/02/01", false}},
      "yyyy/mm", TYearStyle::Western, Day(2017, 3, 28));
}

}  // namespace
}  // namespace app
