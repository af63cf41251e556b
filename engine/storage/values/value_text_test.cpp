/*
 * Pins down the fixed text forms in both directions, with tables of values and their exact texts,
 * tables of texts and their exact values, and lists of texts that must be refused. Refused texts
 * go through a helper that returns the error message, so the tests can check that it quotes the
 * text. Expected date-times are built from a day count and a fraction of a day and compared with
 * plain equality. One test takes random date-times to text and back, and another changes the
 * process separators to show that the forms do not follow them.
 */
#include "engine/storage/values/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace korval {
namespace {

constexpr double MSECS_PER_DAY = 86400000.0;

// Day counts since 1899-12-30 of dates used below.
constexpr double DAY_20240205 = 45327;
// The first and last days that can be formatted; one day further on either side is refused. They
// also bound the random days of the round trip.
constexpr double DAY_00010101 = -693593;
constexpr double DAY_99991231 = 2958465;

// Sums whole milliseconds, which a double holds exactly, and divides once. Adding separately
// rounded fractions could differ from the parsed value in the last bit, and the tests compare
// exactly.
double TimeOfDay(int hour, int minute, int second = 0, int msec = 0) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSECS_PER_DAY;
}

// The message of the conversion error that `parse` raises for `text`, or
// "<no error>".
template <typename Parse>
std::string ConvertErrorOf(Parse parse, std::string_view text) {
  try {
    parse(text);
  } catch (const rtl::EConvertError& e) {
    return e.Message();
  }
  // Reached when the parse succeeds. No expected message equals this text, so the comparison fails
  // and shows that nothing was raised.
  return "<no error>";
}

TEST(ValueTextTest, FormatsDates) {
  struct Case {
    double value;
    const char* text;
  };
  // The day is cut toward zero, not rounded down: -1.25 is day -1 with 0.25 as its time, so it
  // shows 1899-12-29 and not 1899-12-28.
  const Case cases[] = {
      {0, "1899-12-30"},
      {1, "1899-12-31"},
      {-1, "1899-12-29"},
      {60, "1900-02-28"},
      {61, "1900-03-01"},  // 1900 is not a leap year
      {DAY_20240205, "2024-02-05"},
      {45351, "2024-02-29"},
      {DAY_00010101, "0001-01-01"},
      {DAY_99991231, "9999-12-31"},
      {DAY_20240205 + 0.75, "2024-02-05"},  // the time of day is ignored
      {-1.25, "1899-12-29"},                // before 1899-12-30 too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnsiDate(c.value), c.text) << c.value;
  }
}

TEST(ValueTextTest, FormatsTimesOnBothClocks) {
  struct Case {
    double value;
    const char* text24;
    const char* text12;
  };
  // The last row lies 0.4 ms before midnight: 86399999.6 rounds to 86400000, which is millisecond
  // 0 of the next day.
  const Case cases[] = {
      {TimeOfDay(13, 5), "13:05", "01:05 PM"},
      {TimeOfDay(13, 5, 7), "13:05:07", "01:05:07 PM"},
      // Milliseconds are a plain number: 5 ms is ".5", the inverse of parsing.
      {TimeOfDay(13, 5, 7, 5), "13:05:07.5", "01:05:07.5 PM"},
      {TimeOfDay(13, 5, 7, 250), "13:05:07.250", "01:05:07.250 PM"},
      // Zero seconds are written when milliseconds follow, so none are lost.
      {TimeOfDay(13, 5, 0, 250), "13:05:00.250", "01:05:00.250 PM"},
      {TimeOfDay(0, 0), "00:00", "12:00 AM"},
      {TimeOfDay(0, 30), "00:30", "12:30 AM"},
      {TimeOfDay(11, 59), "11:59", "11:59 AM"},
      {TimeOfDay(12, 0), "12:00", "12:00 PM"},
      {TimeOfDay(23, 59, 59, 999), "23:59:59.999", "11:59:59.999 PM"},
      {DAY_20240205 + TimeOfDay(9, 41), "09:41", "09:41 AM"},
      // Before 1899-12-30 the fraction is the time of day without its sign.
      {-1.25, "06:00", "06:00 AM"},
      // Rounded to the millisecond: just under midnight is the next midnight.
      {1 - 0.0004 / 86400, "00:00", "12:00 AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnsiTime(true, c.value), c.text24) << c.text24;
    EXPECT_EQ(FormatAnsiTime(false, c.value), c.text12) << c.text24;
  }
}

TEST(ValueTextTest, FormatsDateTimes) {
  EXPECT_EQ(FormatAnsiDateTime(true, DAY_20240205 + TimeOfDay(13, 5, 7, 5)),
            "2024-02-05 13:05:07.5");
  EXPECT_EQ(FormatAnsiDateTime(false, DAY_20240205 + TimeOfDay(0, 15)), "2024-02-05 12:15 AM");
  // The 0.25 counts forward from the midnight that starts 1899-12-29, although the value is
  // negative: 06:00, not 18:00.
  EXPECT_EQ(FormatAnsiDateTime(true, -1.25), "1899-12-29 06:00");
  // The rounding that reaches midnight moves the date as well.
  EXPECT_EQ(FormatAnsiDateTime(true, 1 - 0.0004 / 86400), "1899-12-31 00:00");
}

TEST(ValueTextTest, FormattingRefusesValuesOutsideTheCalendar) {
  const double values[] = {DAY_00010101 - 1,
                           DAY_99991231 + 1,
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  for (double value : values) {
    EXPECT_THROW(FormatAnsiDate(value), rtl::EConvertError) << value;
    // The time alone is refused too, though its text shows no date, because the three functions
    // share the split that checks the day.
    EXPECT_THROW(FormatAnsiTime(true, value), rtl::EConvertError) << value;
    EXPECT_THROW(FormatAnsiDateTime(false, value), rtl::EConvertError) << value;
  }
}

TEST(ValueTextTest, ParsesDates) {
  struct Case {
    const char* text;
    double value;
  };
  // Leading zeros do not matter, and a short year is taken as written: 1-1-1 is the year 1, with
  // no century added.
  const Case cases[] = {
      {"2024-02-05", DAY_20240205},
      {"2024-2-5", DAY_20240205},
      {"02024-002-05", DAY_20240205},
      {"1899-12-30", 0},
      {"1900-03-01", 61},
      {"2024-02-29", 45351},
      {"1-1-1", DAY_00010101},
      {"9999-12-31", DAY_99991231},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnsiDate(c.text), c.value) << c.text;
  }
}

TEST(ValueTextTest, RefusesDatesThatDoNotParse) {
  // 4294967297 is 2^32 + 1 and would become year 1 if it wrapped to 32 bits. Year 0 passes the
  // upper limits in TryParseDate and is left to rtl::TryEncodeDate to refuse. In 2024-02-05-
  // everything after the second dash is the day, so 05- is not a number.
  const char* texts[] = {
      "",
      "2024/02/05",
      "2024-02",
      "2024-02-05-",
      "2024--05",
      "-2024-02-05",
      "+2024-02-05",
      " 2024-02-05",
      "2024-02-05 ",
      "2024-02-0x",
      "2023-02-29",
      "1900-02-29",
      "2024-13-01",
      "2024-00-10",
      "2024-04-31",
      "2024-01-00",
      "0-01-01",
      "10000-01-01",
      "4294967297-01-01",
      "\x82\x51\x82\x4f\x82\x51\x82\x53-02-05",  // full-width digits
  };
  for (const char* text : texts) {
    // The raised message is converted to UTF-8 as a whole, so the expected text needs the same
    // conversion; it matters for the full-width row.
    EXPECT_EQ(ConvertErrorOf(ParseAnsiDate, text),
              "'" + rtl::Cp932ToUtf8(text) + "' is not a valid date")
        << text;
  }
}

TEST(ValueTextTest, ParsesTimes) {
  struct Case {
    const char* text;
    double value;
  };
  // The marker is cut out first and the rest trimmed, so PM 3:30 leaves 3:30, and 3 + 12 gives
  // 15:30. Hour 12 is replaced, not added to: 0 with AM, 12 with PM.
  const Case cases[] = {
      {"13:05", TimeOfDay(13, 5)},
      {"13:05:07", TimeOfDay(13, 5, 7)},
      // The milliseconds are the number as written.
      {"13:05:07.5", TimeOfDay(13, 5, 7, 5)},
      {"13:05:07.250", TimeOfDay(13, 5, 7, 250)},
      {"13:05:00.250", TimeOfDay(13, 5, 0, 250)},
      {"0:0", 0},
      {"23:59:59.999", TimeOfDay(23, 59, 59, 999)},
      {"  7:05  ", TimeOfDay(7, 5)},
      {"12:15 AM", TimeOfDay(0, 15)},
      {"12:00 am", 0},
      {"1:00 pm", TimeOfDay(13, 0)},
      {"12:00 PM", TimeOfDay(12, 0)},
      {"11:59:59.999 PM", TimeOfDay(23, 59, 59, 999)},
      {"10:00AM", TimeOfDay(10, 0)},
      {"PM 3:30", TimeOfDay(15, 30)},
      {"13:00 AM", TimeOfDay(13, 0)},  // AM adds nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnsiTime(c.text), c.value) << c.text;
  }
}

TEST(ValueTextTest, RefusesTimesThatDoNotParse) {
  // 13:00 PM would be hour 25. One marker is cut out, so a second one stays in the minutes and is
  // refused. 4294967295 fits 32 bits, but adding 12 would wrap it to 11, so the offset is added to
  // hours below 24 alone. The full-width colon row is split into two literals because its hex
  // escape would otherwise take in the zeros that follow.
  const char* texts[] = {
      "",
      "13",
      "24:00",
      "13:60",
      "13:05:60",
      "13:05:07.1000",
      "13:05.5",
      "a:05",
      "-1:05",
      "+1:05",
      "13:05:",
      ":05",
      "13: 05",
      "13:05:07.",
      "13:00 PM",
      "1:00 PM PM",
      "1:00 AM PM",
      "4294967295:00 PM",
      "99999999999:00",
      "10\x81\x46"
      "00",               // a full-width colon is not a separator
      "\x83\x41M 10:00",  // ア followed by M is not "AM"
  };
  for (const char* text : texts) {
    EXPECT_EQ(ConvertErrorOf(ParseAnsiTime, text),
              "'" + rtl::Cp932ToUtf8(text) + "' is not a valid time")
        << text;
  }
}

TEST(ValueTextTest, ParsesDateTimes) {
  struct Case {
    const char* text;
    double value;
  };
  // The first blank alone splits the text, so further blanks go to the time part and are trimmed
  // there.
  const Case cases[] = {
      {"2024-02-05", DAY_20240205},
      {"10:00", TimeOfDay(10, 0)},
      {"2024-02-05 13:05:07.5", DAY_20240205 + TimeOfDay(13, 5, 7, 5)},
      {"2024-02-05 1:00 PM", DAY_20240205 + TimeOfDay(13, 0)},
      {"2024-02-05   13:05 ", DAY_20240205 + TimeOfDay(13, 5)},
      // Before 1899-12-30 the time counts away from zero, as the day does.
      {"1899-12-29 06:00", -1.25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnsiDateTime(c.text), c.value) << c.text;
  }
  // Reading subtracts the time from a negative day and writing drops the sign again. If reading
  // added it instead, 10:00 would come back as 14:00.
  EXPECT_EQ(FormatAnsiDateTime(true, ParseAnsiDateTime("1800-01-01 10:00")), "1800-01-01 10:00");
}

TEST(ValueTextTest, RefusesDateTimesThatDoNotParse) {
  // A trailing blank leaves an empty time part and a leading one an empty date part.
  // 2024-02-05T10:00 has a colon but no blank, so it is read as a time and fails at the hour.
  const char* texts[] = {
      "",
      "x",
      "2024-02-05 ",
      "2024-02-05 25:00",
      " 2024-02-05 10:00",
      "2024-02-30 10:00",
      "2024/02/05 10:00",
      "2024-02-05T10:00",
      "24:00",
      "10:00 AM",  // the part before the blank must be a date
  };
  for (const char* text : texts) {
    EXPECT_EQ(ConvertErrorOf(ParseAnsiDateTime, text),
              "'" + std::string(text) + "' is not a valid date and time")
        << text;
  }
}

// Every date-time the calendar holds, rounded to the millisecond, comes back
// unchanged from its text on either clock.
TEST(ValueTextTest, DateTimesSurviveTheirTexts) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240205);
  std::uniform_int_distribution<int64_t> days(static_cast<int64_t>(DAY_00010101),
                                              static_cast<int64_t>(DAY_99991231));
  std::uniform_int_distribution<int64_t> msecs(0, 86399999);
  for (int i = 0; i < 20000; ++i) {
    const double day = static_cast<double>(days(random));
    // Whole minutes, whole seconds and any millisecond alike.
    int64_t msec = msecs(random);
    // Zero seconds and milliseconds are left out of the text, and a random millisecond would
    // rarely reach those short forms. So a third of the rounds is cut to whole minutes and a third
    // to whole seconds.
    if (i % 3 == 0) msec -= msec % 60000;
    if (i % 3 == 1) msec -= msec % 1000;
    const double time = static_cast<double>(msec) / MSECS_PER_DAY;
    // Before day 0 the time moves the value away from zero: day -1 at 06:00 is -1.25. Adding would
    // give -0.75, which is day 0 at 18:00.
    const double value = day < 0 ? day - time : day + time;
    for (bool use24Hour : {true, false}) {
      const AnsiString text = FormatAnsiDateTime(use24Hour, value);
      ASSERT_EQ(ParseAnsiDateTime(text), value) << text;
      ASSERT_EQ(ParseAnsiTime(FormatAnsiTime(use24Hour, value)), time) << text;
    }
    ASSERT_EQ(ParseAnsiDate(FormatAnsiDate(value)), day) << value;
  }
}

TEST(ValueTextTest, FormatsAndParsesBooleans) {
  EXPECT_EQ(FormatAnsiBoolean(true), "True");
  EXPECT_EQ(FormatAnsiBoolean(false), "False");
  for (const char* text : {"TRUE", "true", "True", "tRuE"}) {
    EXPECT_TRUE(ParseAnsiBoolean(text)) << text;
  }
  for (const char* text : {"FALSE", "false", "False"}) {
    EXPECT_FALSE(ParseAnsiBoolean(text)) << text;
  }
  // Blanks are not trimmed here, unlike in the time parser.
  for (const char* text : {"", "T", "1", "0", "yes", " TRUE", "TRUE ", "TRUEX", "FALS"}) {
    EXPECT_EQ(ConvertErrorOf(ParseAnsiBoolean, text),
              "'" + std::string(text) + "' is not a valid boolean")
        << text;
  }
}

TEST(ValueTextTest, FormatsFloats) {
  struct Case {
    double value;
    const char* text;
  };
  // At most 15 digits are kept, so the text of a third does not read back as the same double.
  // 123456789012345 has 15 digits and stays plain; 1e15 would need 16 and takes the exponent form.
  const Case cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {-2.5e100, "-2.5E100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnsiFloat(c.value), c.text) << c.text;
  }
}

TEST(ValueTextTest, ParsesFloats) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {"-0.25", -0.25},
      {"+7", 7},
      {"1E3", 1000},
      {"1.5e-5", 1.5e-5},
      {" 2.5 ", 2.5},
      {"0.333333333333333", 0.333333333333333},
      {"1E15", 1e15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnsiFloat(c.text), c.value) << c.text;
  }
  // The settings used name the comma as thousands separator, yet 1,000 is refused. 1e999 is beyond
  // the largest double.
  const char* bad[] = {"",      "1,5", "1,000", "1.5.5",   "abc",
                       "1e999", "--1", "1.5x",  "\x82\x50"};  // full-width 1
  for (const char* text : bad) {
    EXPECT_EQ(ConvertErrorOf(ParseAnsiFloat, text),
              "'" + rtl::Cp932ToUtf8(text) + "' is not a valid floating point value")
        << text;
  }
}

TEST(ValueTextTest, FormatsAndParsesCurrency) {
  struct Case {
    int64_t raw;
    const char* text;
  };
  // The last two rows are the limits of the 64-bit raw amount. The lowest is one ten-thousandth
  // larger in magnitude than the highest, so it cannot be read as a positive amount and then
  // negated.
  const Case cases[] = {
      {0, "0"},
      {15000, "1.5"},
      {-1, "-0.0001"},
      {1000000, "100"},
      {123456789, "12345.6789"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnsiCurrency(TCurrency::FromRaw(c.raw)), c.text) << c.text;
    EXPECT_EQ(ParseAnsiCurrency(c.text).Raw(), c.raw) << c.text;
  }
  // 1.23456 is 12345.6 ten-thousandths, and the nearest whole count is 12346.
  EXPECT_EQ(ParseAnsiCurrency("1.23456").Raw(), 12346);
  EXPECT_EQ(ParseAnsiCurrency("-3").Raw(), -30000);
  // The two long amounts lie 0.0001 beyond the limits and must be refused, not wrapped or clipped.
  const char* bad[] = {"",    "1,5", "1.5.5", "x", "922337203685477.5808", "-922337203685477.5809",
                       "1E20"};
  for (const char* text : bad) {
    EXPECT_EQ(ConvertErrorOf(ParseAnsiCurrency, text),
              "'" + std::string(text) + "' is not a valid floating point value")
        << text;
  }
}

// The program may set the process's decimal separator to a comma; the fixed
// forms keep ".".
TEST(ValueTextTest, DecimalPointIgnoresTheProcessSeparator) {
  // The member copies the settings when restore is created, which has to come before the changes
  // below.
  struct TRestoreSettings {
    rtl::TFormatSettings Saved = rtl::FormatSettings();
    ~TRestoreSettings() { rtl::FormatSettings() = Saved; }
  } restore;
  // Point and comma swap roles, so a routine that followed the process would write 1,5 below and
  // accept it when reading.
  rtl::FormatSettings().DecimalSeparator = ',';
  rtl::FormatSettings().ThousandSeparator = '.';
  EXPECT_EQ(FormatAnsiFloat(1.5), "1.5");
  EXPECT_EQ(FormatAnsiFloat(-1.25e-7), "-1.25E-7");
  EXPECT_EQ(ParseAnsiFloat("1.5"), 1.5);
  EXPECT_THROW(ParseAnsiFloat("1,5"), rtl::EConvertError);
  EXPECT_EQ(FormatAnsiCurrency(TCurrency::FromRaw(-15000)), "-1.5");
  EXPECT_EQ(ParseAnsiCurrency("1.5").Raw(), 15000);
  EXPECT_THROW(ParseAnsiCurrency("1,5"), rtl::EConvertError);
}

TEST(ValueTextTest, ConvertErrorQuotesCp932TextAsUtf8) {
  EXPECT_EQ(ConvertErrorOf(ParseAnsiDate, "\x93\xfa\x95\x74"), "'日付' is not a valid date");
  try {
    // The second byte of the first argument, 0x5C, has the value of an ASCII backslash, so the
    // text has to be converted by character and not byte by byte.
    RaiseConvertError("%s: '%s' (%d)", {"\x95\x5c", "a", 7});
    FAIL() << "no error raised";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "表: 'a' (7)");
  }
}

}  // namespace
}  // namespace korval
