/*
 * Checks the conversions between TDateTime values and text: formatting first, then two-digit
 * years, then parsing. Expected values come from At or the encode functions, so parsed results are
 * compared as exact doubles, without a tolerance. Calls without settings rely on the default
 * formats; tests that need another order or separator change a copy of JapaneseFormatSettings.
 * Refused texts start from the sentinel -7, which must still be there after the Try call.
 */
#include "platform/rtl/date_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::TDateTime;

// CP932 spellings used below.
const std::string GOGO = "\x8c\xdf\x8c\xe3";   // 午後
const std::string NEN = "\x94\x4e";            // 年
const std::string GETSU = "\x8c\x8e";          // 月
const std::string NICHI = "\x93\xfa";          // 日
const std::string YOUBI = "\x97\x6a\x93\xfa";  // 曜日
const std::string NO_KANA = "\x83\x6d";        // ノ: its trail byte is 'm'

// Joins the parts through ComposeDateTime, so a time on a day before 30 December 1899 is
// subtracted. An impossible date or time throws instead of giving a wrong expectation.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return rtl::ComposeDateTime(rtl::EncodeDate(y, mo, d), rtl::EncodeTime(h, mi, s, ms));
}

TEST(DateText, JapaneseDefaultTexts) {
  struct Case {
    TDateTime Value;
    const char* Date;
    const char* Time;
    const char* DateTime;
  };
  // The combined text leaves the time out when it would read 0:00:00, so 500 ms past midnight also
  // prints as a bare date.
  const Case cases[] = {
      {At(2024, 2, 29, 13, 5, 7), "2024/02/29", "13:05:07", "2024/02/29 13:05:07"},
      {At(2024, 2, 29), "2024/02/29", "0:00:00", "2024/02/29"},
      {At(2024, 2, 29, 0, 0, 0, 500), "2024/02/29", "0:00:00", "2024/02/29"},
      {At(2024, 2, 29, 9, 5, 7), "2024/02/29", "9:05:07", "2024/02/29 9:05:07"},
      {At(1, 1, 1), "0001/01/01", "0:00:00", "0001/01/01"},
      {0.0, "1899/12/30", "0:00:00", "1899/12/30"},
      {-1.25, "1899/12/29", "6:00:00", "1899/12/29 6:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::DateToStr(c.Value), c.Date) << c.Value;
    EXPECT_EQ(rtl::TimeToStr(c.Value), c.Time) << c.Value;
    EXPECT_EQ(rtl::DateTimeToStr(c.Value), c.DateTime) << c.Value;
  }
}

TEST(DateText, FormatDateTimeLetters) {
  const TDateTime v = At(2024, 2, 5, 13, 5, 7, 45);  // a Monday
  struct Case {
    std::string Format;
    std::string Text;
  };
  // Without a marker h counts 24 hours; a later am/pm marker makes the same h print 1 for 13.
  // GETSU is the month unit in "mmm" and Monday in "ddd", hence the same bytes. The NO_KANA row
  // fails if bytes are read singly, because the trail byte would then print as a month.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-02-05 13:05:07.045"},
      {"YY/M/D", "24/2/5"},
      {"yyy", "2024"},
      {"hh:mm", "13:05"},  // m after h is minutes
      {"h:mm:ss", "13:05:07"},
      {"h:mm AM/PM", "1:05 PM"},
      {"h:mm am/pm", "1:05 pm"},
      {"h a/p", "1 p"},
      {"hh ampm", "01 " + GOGO},
      {"'h' am/pm", "h pm"},
      {"z zzz zzzz", "45 045 045"},
      {"mmm", "2" + GETSU},
      {"ddd dddd", GETSU + " " + GETSU + YOUBI},
      {"aaa aaaa", GETSU + " " + GETSU + YOUBI},
      {"ddddd", "2024/02/05"},
      {"dddddd", "2024" + NEN + "2" + GETSU + "5" + NICHI},
      {"c", "2024/02/05 13:05:07"},
      {"", "2024/02/05 13:05:07"},
      {"t", "13:05"},
      {"tt", "13:05:07"},
      {"'at' h \"o'clock\"", "at 13 o'clock"},
      {"yyyy" + NO_KANA + "m", "2024" + NO_KANA + "2"},
      {"yyyy" + NEN + "m" + GETSU, "2024" + NEN + "2" + GETSU},
      {"'unclosed", "unclosed"},
      {"x#q", "x#q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatDateTime(c.Format, v), c.Text) << c.Format;
  }
  // On the 12-hour clock hours 0 and 12 both print as 12; the marker alone tells them apart.
  EXPECT_EQ(rtl::FormatDateTime("h:nn am/pm", At(2024, 1, 1, 0, 30)), "12:30 am");
  EXPECT_EQ(rtl::FormatDateTime("h:nn AM/PM", At(2024, 1, 1, 12, 0)), "12:00 PM");
  EXPECT_EQ(rtl::FormatDateTime("hh:nn", -1.25), "06:00");
}

TEST(DateText, SettingsDriveSeparatorsAndNestedFormats) {
  rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
  s.DateSeparator = '-';
  s.TimeSeparator = '.';
  s.ShortDateFormat = "ddddd";  // names itself: must not recurse without end
  const TDateTime v = At(2024, 2, 5, 13, 5, 7);
  EXPECT_EQ(rtl::FormatDateTime("yyyy/mm/dd hh:nn", v, s), "2024-02-05 13.05");
  EXPECT_EQ(rtl::DateToStr(v, s), "");
  s.ShortDateFormat = "d/m/yy";
  EXPECT_EQ(rtl::DateToStr(v, s), "5-2-24");
}

TEST(DateText, TwoDigitYearWindow) {
  struct Case {
    int Year, Window, Current, Expected;
  };
  // With window 50 in 2017 the hundred years start at 2017 - 50 = 1967: 67 stays 1967, while 66
  // falls before it and becomes 2066. Window 0 takes the century of the current year, so 99 gives
  // 2099.
  const Case cases[] = {
      {5, 50, 2017, 2005},  {99, 50, 2017, 1999}, {66, 50, 2017, 2066},
      {67, 50, 2017, 1967}, {5, 0, 2017, 2005},   {99, 0, 2017, 2099},
      {0, 50, 2050, 2000},  {49, 50, 2000, 2049}, {50, 50, 2000, 1950},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::ExpandTwoDigitYear(c.Year, c.Window, c.Current), c.Expected)
        << c.Year << " window " << c.Window << " in " << c.Current;
  }
}

TEST(DateText, StrToDateWithTheShortDateOrder) {
  const int year = rtl::CurrentYear();
  struct Case {
    const char* Format;
    const char* Text;
    TDateTime Expected;
  };
  // Two numbers take the current year and follow the format's order of day and month, so "5/2"
  // under dd/mm/yyyy is 5 February.
  const Case cases[] = {
      {"yyyy/MM/dd", "2024/02/29", At(2024, 2, 29)},
      {"yyyy/MM/dd", "2024/2/5", At(2024, 2, 5)},
      {"yyyy/MM/dd", " 2024 / 2 / 5 ", At(2024, 2, 5)},
      {"yyyy/MM/dd", "2024/02/29/", At(2024, 2, 29)},
      {"yyyy/MM/dd", "0001/01/01", At(1, 1, 1)},
      {"yyyy/MM/dd", "2/5", At(year, 2, 5)},
      {"yyyy/MM/dd", "24/2/5", At(rtl::ExpandTwoDigitYear(24, 50, year), 2, 5)},
      {"dd/mm/yyyy", "31/12/2005", At(2005, 12, 31)},
      {"dd/mm/yyyy", "5/2", At(year, 2, 5)},
      {"mm/dd/yyyy", "12/31/2005", At(2005, 12, 31)},
  };
  for (const Case& c : cases) {
    rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
    s.ShortDateFormat = c.Format;
    TDateTime v = -7;
    ASSERT_TRUE(rtl::TryStrToDate(c.Text, v, s)) << c.Text;
    EXPECT_EQ(v, c.Expected) << c.Text;
  }
  // A following time, a foreign separator and a five-digit year are refused, and a day past the
  // month's end is not carried into the next month.
  const char* bad[] = {"",           "2023/02/29",       "2024-02-29", "2024/02", "12345/1/1",
                       "2024/13/01", "2024/02/29 10:00", "2024//02",   "abc",     "2024/0x/01"};
  for (const char* text : bad) {
    TDateTime v = -7;
    EXPECT_FALSE(rtl::TryStrToDate(text, v)) << text;
    EXPECT_EQ(v, -7);
  }
  try {
    rtl::StrToDate("2023/02/29");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2023/02/29' is not a valid date");
  }
}

TEST(DateText, StrToTime) {
  struct Case {
    std::string Text;
    int H, M, S, Ms;
  };
  // The part after the point counts milliseconds and is no decimal fraction: 7.5 means 7 s and 5
  // ms.
  const Case cases[] = {
      {"13:05", 13, 5, 0, 0},    {"13:05:07", 13, 5, 7, 0},     {"13:05:07.5", 13, 5, 7, 5},
      {"1:00 pm", 13, 0, 0, 0},  {"PM 1:00", 13, 0, 0, 0},      {"12:15 AM", 0, 15, 0, 0},
      {"12:00 PM", 12, 0, 0, 0}, {GOGO + "1:30", 13, 30, 0, 0}, {"13", 13, 0, 0, 0},
      {" 9 : 05 ", 9, 5, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime v = -7;
    ASSERT_TRUE(rtl::TryStrToTime(c.Text, v)) << c.Text;
    EXPECT_EQ(v, rtl::EncodeTime(c.H, c.M, c.S, c.Ms)) << c.Text;
  }
  // With a marker the hour must lie in 1..12, so 0:30 AM and 13:00 PM both fail. Unlike a date, a
  // time may not end in a separator.
  const char* bad[] = {"",    "0:30 AM", "13:00 PM",  "24:00",    "10:60", "10:00:60",
                       "abc", "10:",     "10:00:00.", "10:00 xx", "10-00"};
  for (const char* text : bad) {
    TDateTime v = -7;
    EXPECT_FALSE(rtl::TryStrToTime(text, v)) << text;
    EXPECT_EQ(v, -7);
  }
  EXPECT_THROW(rtl::StrToTime("24:00"), rtl::EConvertError);
}

TEST(DateText, StrToDateTime) {
  struct Case {
    const char* Text;
    TDateTime Expected;
  };
  // A time alone lands on day 0, so the value is just its fraction.
  const Case cases[] = {
      {"2024/02/29 13:05:07", At(2024, 2, 29, 13, 5, 7)},
      {"2024/02/29", At(2024, 2, 29)},
      {"13:05", rtl::EncodeTime(13, 5, 0, 0)},
      {"1899/12/29 06:00", -1.25},
      {"2024/02/29 1:00 PM", At(2024, 2, 29, 13)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::StrToDateTime(c.Text), c.Expected) << c.Text;
  }
  // One bad half fails the whole text, and no partial date is stored.
  for (const char* text : {"2024/02/29 13:05 x", "2024/02/30 10:00", "", "x"}) {
    TDateTime v = -7;
    EXPECT_FALSE(rtl::TryStrToDateTime(text, v)) << text;
    EXPECT_EQ(v, -7);
  }
  try {
    rtl::StrToDateTime("x");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid date and time");
  }
}

}  // namespace
