/*
 * Checks the conversions between value texts, currency amounts, packed decimals and stored
 * date-times, mostly from tables of inputs with the result expected for each. The in-place
 * conversions work on one byte buffer: a helper puts a text in, the conversion replaces it with
 * the stored value, a decoder reads that, and the reverse conversion turns it into text again.
 * Some tests change the format settings shared by the whole process, so they first create a guard
 * object that puts the old settings back at the end of its scope.
 */
#include "engine/storage/values/value_conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/support/coding.h"
#include "platform/rtl/format_settings.h"

namespace korval {
namespace {

using rtl::TCurrency;

// Raw amounts count ten-thousandths, so Curr(125000) is 12.5 and Curr(1) is 0.0001.
TCurrency Curr(int64_t raw) { return TCurrency::FromRaw(raw); }

// Restores the process's format settings after a test changes them.
class ProcessSettings {
public:
  // The settings are copied here, so the guard must be declared before the first change; declared
  // later, it would save and restore the changed settings.
  ProcessSettings() : FSaved(rtl::FormatSettings()) {}
  ~ProcessSettings() { rtl::FormatSettings() = FSaved; }

private:
  rtl::TFormatSettings FSaved;
};

TEST(ValueConversions, IntegerTexts) {
  struct Case {
    const char* text;
    // The kinds overlap without nesting: -1 is a small integer but not a word, 65535 a word but
    // not a small integer.
    bool isInteger, isLargeInt, isWord, isSmallInt;
  };
  const Case cases[] = {
      {"0", true, true, true, true},
      {"  42", true, true, true, true},
      {"+7", true, true, true, true},
      {"-1", true, true, false, true},
      {"65535", true, true, true, false},
      {"65536", true, true, false, false},
      {"-32768", true, true, false, true},
      {"-32769", true, true, false, false},
      {"2147483647", true, true, false, false},
      {"-2147483648", true, true, false, false},
      {"2147483648", false, true, false, false},
      {"9223372036854775807", false, true, false, false},
      {"-9223372036854775808", false, true, false, false},
      {"9223372036854775808", false, false, false, false},
      {"", false, false, false, false},
      {"-", false, false, false, false},
      {"12a", false, false, false, false},
      {"1 ", false, false, false, false},
      {"1.0", false, false, false, false},
      {"0x10", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsIntegerText(c.text), c.isInteger) << c.text;
    EXPECT_EQ(IsLargeIntText(c.text), c.isLargeInt) << c.text;
    EXPECT_EQ(IsWordText(c.text), c.isWord) << c.text;
    EXPECT_EQ(IsSmallIntText(c.text), c.isSmallInt) << c.text;
  }
  // The lowest 32-bit value has no positive counterpart in 32 bits, so reading the digits as an
  // int32_t and negating them afterwards would fail here.
  EXPECT_EQ(AnsiStrToInt(" -2147483648"), INT32_MIN);
  try {
    // Reaching ADD_FAILURE means the text was accepted. EXPECT_THROW alone would not check the
    // message.
    AnsiStrToInt("12a");
    ADD_FAILURE();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

TEST(ValueConversions, TextsInTheProcessFormats) {
  ProcessSettings saved;
  rtl::FormatSettings() = rtl::JapaneseFormatSettings();  // yyyy/MM/dd, H:mm:ss
  EXPECT_TRUE(IsDateText("2024/02/05"));
  EXPECT_FALSE(IsDateText("2024-02-05"));
  // The shape fits the format, but February 2024 has 29 days, so the calendar has to refuse it.
  EXPECT_FALSE(IsDateText("2024/02/30"));
  EXPECT_TRUE(IsTimeText("13:05:07"));
  EXPECT_FALSE(IsTimeText("25:00"));
  EXPECT_TRUE(IsDateTimeText("2024/02/05 13:05"));
  EXPECT_FALSE(IsDateTimeText("2024/02/05 13:65"));
  // The text refused above is accepted once separator and pattern change, so the checks have to
  // follow the live settings and not a copy taken earlier.
  rtl::FormatSettings().DateSeparator = '-';
  rtl::FormatSettings().ShortDateFormat = "yyyy-MM-dd";
  EXPECT_TRUE(IsDateText("2024-02-05"));
}

// The last digit of the input counts the decimals of the digits before it: 98762 is 9876 with 2
// decimals, 98.76, which is raw 987600. A last digit of 0 leaves a whole number, as in 120 for 12.
TEST(ValueConversions, ScaledDigitsToCurrency) {
  struct Case {
    int64_t scaled;
    int64_t raw;
  };
  const Case cases[] = {
      {98762, 987600},  // 98.76
      {53, 50},         // 0.005
      {-98762, -987600},
      {0, 0},
      {5, 0},                                 // no digits left: 0.00000
      {120, 120000},                          // 12
      {123456789, 123},                       // 0.012345678 rounds to 0.0123
      {1255, 12},                             // 0.00125: a tie goes to the even 0.0012
      {1355, 14},                             // 0.00135 -> 0.0014
      {12345678901234564, 1234567890123456},  // 16 digits kept exactly
      {INT64_MIN, -92233720368548},           // -9223372036.85477580 rounded to 4 decimals
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledDigitsToCurrency(c.scaled).Raw(), c.raw) << c.scaled;
  }
  // The last digit 0 leaves 99999999999999999 whole units. Times 10000 that is about 1E21, beyond
  // a 64-bit raw amount, so it must raise and not wrap.
  EXPECT_THROW(ScaledDigitsToCurrency(999999999999999990), rtl::EConvertError);
}

TEST(ValueConversions, BcdAndCurrency) {
  // One byte of precision, one of scale and sign, then 32 bytes of digits, two to a byte. At
  // precision 32 the digits take the first 16 of these, right-aligned: 12.50 is 1250 at scale 2,
  // so it ends in bytes 14 and 15.
  uint8_t bcd[34];
  CurrencyToBCDValue(2, Curr(125000), bcd);  // 12.50
  EXPECT_EQ(bcd[0], 32);
  EXPECT_EQ(bcd[1], 2);
  EXPECT_EQ(bcd[2 + 14], 0x12);
  EXPECT_EQ(bcd[2 + 15], 0x50);
  EXPECT_EQ(BCDValueToCurrency(bcd).Raw(), 125000);

  CurrencyToBCDValue(0, Curr(-15000), bcd);  // -1.5 to no decimals: -2 (ties to even)
  // The high bit of the second byte is the sign and the low bits hold the scale, here 0.
  EXPECT_EQ(bcd[1], 0x80);
  EXPECT_EQ(BCDValueToCurrency(bcd).Raw(), -20000);

  // With a precision of 0 there are no digits to read, so the sign, the scale and the 0x99 must
  // not influence the result.
  uint8_t zeroPrecision[34] = {0, 0x85, 0x99};
  EXPECT_EQ(BCDValueToCurrency(zeroPrecision).Raw(), 0);
  // A and B are not decimal digits, and the precision of 4 covers them.
  uint8_t malformed[34] = {4, 0, 0xAB};
  EXPECT_THROW(BCDValueToCurrency(malformed), rtl::EConvertError);
  EXPECT_THROW(CurrencyToBCDValue(5, Curr(1), bcd), rtl::EConvertError);
}

TEST(ValueConversions, DecimalCharacterTexts) {
  EXPECT_EQ(ParseDecimalFloat("1,5", ','), 1.5);
  EXPECT_EQ(ParseDecimalCurrency("-12,3456", ',').Raw(), -123456);
  EXPECT_EQ(FormatDecimalFloat(',', 1.5), "1,5");
  EXPECT_EQ(FormatDecimalCurrency(',', Curr(125000)), "12,5");
  EXPECT_THROW(ParseDecimalFloat("1.5.", '.'), rtl::EConvertError);
  {
    // Whatever the process uses, the caller's character is the decimal point.
    ProcessSettings saved;
    // The process now uses a comma while the calls below pass a point, so a conversion that
    // followed the process would not give these results.
    rtl::FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(ParseDecimalFloat("2.25", '.'), 2.25);
    EXPECT_EQ(FormatDecimalFloat('.', 2.25), "2.25");
    EXPECT_EQ(FormatDecimalCurrency('.', Curr(22500)), "2.25");
  }
}

// Fills the rest with 0xEE, so that bytes a conversion did not write cannot pass for zeros. The
// size must exceed the text's length, as the terminating zero goes right after the text.
std::vector<uint8_t> TextBuffer(std::string_view text, size_t size) {
  std::vector<uint8_t> buffer(size, 0xEE);
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = 0;
  return buffer;
}

// Reads up to the first zero byte, so the buffer must hold a terminated text and not a stored
// value.
std::string BufferString(const std::vector<uint8_t>& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

double LoadDouble(const std::vector<uint8_t>& buffer) { return DecodeDouble(buffer.data()); }

int32_t LoadInt(const std::vector<uint8_t>& buffer) {
  return static_cast<int32_t>(DecodeFixed32(buffer.data()));
}

// Each conversion overwrites its own input, so the order of calls matters: the value stored by one
// step is the input of the next.
TEST(ValueConversions, NumericValuesInPlace) {
  auto buffer = TextBuffer("1,5", 40);
  EXPECT_TRUE(TextToNumericValue(buffer.data(), buffer.size(), DATATYPE_FLOAT, 0, ','));
  EXPECT_EQ(LoadDouble(buffer), 1.5);
  EXPECT_TRUE(NumericValueToText(buffer.data(), buffer.size(), DATATYPE_FLOAT, ','));
  EXPECT_EQ(BufferString(buffer), "1,5");

  // A text that is not a number returns false but still stores 0, so the buffer holds a valid
  // double and not the leftover text.
  buffer = TextBuffer("x", 40);
  EXPECT_FALSE(TextToNumericValue(buffer.data(), buffer.size(), DATATYPE_FLOAT, 0, ','));
  EXPECT_EQ(LoadDouble(buffer), 0.0);

  buffer = TextBuffer("12,5", 40);
  EXPECT_TRUE(TextToNumericValue(buffer.data(), buffer.size(), DATATYPE_BCD, 2, ','));
  EXPECT_EQ(BCDValueToCurrency(buffer.data()).Raw(), 125000);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_TRUE(NumericValueToText(buffer.data(), buffer.size(), DATATYPE_BCD, ','));
  EXPECT_EQ(BufferString(buffer), "12,5");

  buffer = TextBuffer("abc", 40);
  EXPECT_FALSE(TextToNumericValue(buffer.data(), buffer.size(), DATATYPE_BCD, 2, '.'));
  EXPECT_EQ(BCDValueToCurrency(buffer.data()).Raw(), 0);

  // Types without a numeric text form are left alone.
  buffer = TextBuffer("abc", 40);
  // Success is returned although nothing was converted, so the result alone does not tell that the
  // buffer holds a stored number.
  EXPECT_TRUE(TextToNumericValue(buffer.data(), buffer.size(), DATATYPE_INTEGER, 0, '.'));
  EXPECT_EQ(BufferString(buffer), "abc");

  // A text that does not fit the buffer is refused, not written past it.
  std::vector<uint8_t> small(9, 0xEE);
  const double third = 1.0 / 3.0;
  std::memcpy(small.data(), &third, 8);
  // The size passed is 8 although the vector has 9 bytes; the ninth is a guard that must keep its
  // 0xEE. The refusal leaves the empty text, so the first byte is 0.
  EXPECT_FALSE(NumericValueToText(small.data(), 8, DATATYPE_FLOAT, '.'));
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[8], 0xEE);
}

// Dates are stored as day numbers with 0001-01-01 as day 1, times as milliseconds of the day, and
// timestamps as a double: the day number times 86400000 plus the milliseconds.
TEST(ValueConversions, FormattedDateTimesInPlace) {
  auto buffer = TextBuffer("31/12/2005", 40);
  EXPECT_TRUE(
      FormattedTextToDateTimeValue(buffer.data(), buffer.size(), DATATYPE_DATE, "dd/mm/yyyy", ""));
  EXPECT_EQ(LoadInt(buffer), 732311);  // day number of 2005-12-31
  EXPECT_TRUE(
      DateTimeValueToFormattedText(buffer.data(), buffer.size(), DATATYPE_DATE, "yyyy-mm-dd", ""));
  EXPECT_EQ(BufferString(buffer), "2005-12-31");

  buffer = TextBuffer("12:30 PM", 40);
  EXPECT_TRUE(
      FormattedTextToDateTimeValue(buffer.data(), buffer.size(), DATATYPE_TIME, "", "hh:mm AM"));
  // 12 PM is noon, so no further 12 hours are added: 12.5 * 3600000 is 45000000.
  EXPECT_EQ(LoadInt(buffer), 45000000);
  EXPECT_TRUE(
      DateTimeValueToFormattedText(buffer.data(), buffer.size(), DATATYPE_TIME, "", "hh:nn:ss"));
  EXPECT_EQ(BufferString(buffer), "12:30:00");

  buffer = TextBuffer("2024/02/05 13:05:07.5", 40);
  EXPECT_TRUE(FormattedTextToDateTimeValue(buffer.data(), buffer.size(), DATATYPE_TIMESTAMP,
                                           "yyyy/mm/dd", "hh:mm:ss.zzz"));
  // The .5 is read as the plain number 5, so 13:05:07 gives 47107000 and the sum is 47107005.
  // Written back with zzz it is padded to .005.
  EXPECT_EQ(LoadDouble(buffer), 738921.0 * 86400000.0 + 47107005.0);
  EXPECT_TRUE(DateTimeValueToFormattedText(buffer.data(), buffer.size(), DATATYPE_TIMESTAMP,
                                           "yyyy/mm/dd", "hh:nn:ss.zzz"));
  EXPECT_EQ(BufferString(buffer), "2024/02/05 13:05:07.005");

  // Bad text stores date-time 0 (1899-12-30 00:00) and fails.
  struct Bad {
    uint8_t type;
    double stored;
  };
  for (const Bad& bad : {Bad{DATATYPE_DATE, 693594}, Bad{DATATYPE_TIME, 0},
                         Bad{DATATYPE_TIMESTAMP, 693594.0 * 86400000.0}}) {
    buffer = TextBuffer("31/13/2005 99:99", 40);
    EXPECT_FALSE(FormattedTextToDateTimeValue(buffer.data(), buffer.size(), bad.type, "dd/mm/yyyy",
                                              "hh:mm"));
    // The conditional turns the integer of dates and times into a double as well, so one expected
    // column serves the three types.
    EXPECT_EQ(bad.type == DATATYPE_TIMESTAMP ? LoadDouble(buffer) : LoadInt(buffer), bad.stored);
  }
  // A stored date outside the calendar gives the empty text.
  buffer.assign(40, 0);
  // Day number 0 is the day before 0001-01-01, where the calendar starts.
  EXPECT_FALSE(
      DateTimeValueToFormattedText(buffer.data(), buffer.size(), DATATYPE_DATE, "yyyy", ""));
  EXPECT_EQ(BufferString(buffer), "");
}

// Every time written with a format reads back with the same format: the
// 12-hour markers of either settings ("ampm" as 午前/午後 or AM/PM,
// "am/pm", "a/p"), "n" for the minutes, markers before or after the time,
// and timestamps with dates in several orders.
TEST(ValueConversions, FormattedTimesReadBackAsWritten) {
  ProcessSettings restore;
  // After the hours, mm has to mean minutes in both directions, though it is the month in a date
  // format. The last entry has no blank before the marker.
  const char* timeFormats[] = {
      "hh:mm:ss.zzz ampm", "hh:nn:ss.zzz ampm", "h:nn:ss.zzz am/pm", "hh:nn:ss.zzz AM/PM",
      "hh:nn:ss.zzz a/p",  "ampm h:nn:ss.zzz",  "hh:nn:ss.zzz",      "h:mm:ss.zzz",
      "hh.nn.ss.zzz",      "hh:mm:ss.zzzampm",
  };
  const char* dateFormats[] = {"yyyy-mm-dd", "yyyy/mm/dd", "dd.mm.yyyy", "mm/dd/yyyy"};
  // A 12-hour clock shows both hour 0 and hour 12 as 12, so the times lie around midnight and
  // noon. The sums are 00:15:00.250, 11:59:59.999, 12:34:56.789 and 23:59:59.999.
  const int32_t times[] = {0,
                           15 * 60000 + 250,
                           11 * 3600000 + 3599999,
                           12 * 3600000,
                           12 * 3600000 + 2096789,
                           23 * 3600000 + 3599999};
  const double days[] = {738921, 730119};  // 2024-02-05, 1999-12-31
  struct TMarkers {
    const char* AM;
    const char* PM;
  };
  // The two double-byte markers begin with the same two bytes, so reading has to compare past the
  // first character to tell morning from afternoon.
  for (const TMarkers markers :
       {TMarkers{"\x8c\xdf\x91\x4f", "\x8c\xdf\x8c\xe3"}, TMarkers{"AM", "PM"}}) {
    rtl::FormatSettings().TimeAMString = markers.AM;
    rtl::FormatSettings().TimePMString = markers.PM;
    for (const char* timeFormat : timeFormats) {
      for (const int32_t time : times) {
        std::vector<uint8_t> buffer(64, 0);
        EncodeFixed32(buffer.data(), static_cast<uint32_t>(time));
        ASSERT_TRUE(DateTimeValueToFormattedText(buffer.data(), buffer.size(), DATATYPE_TIME, "",
                                                 timeFormat));
        // Copied before the next call overwrites the buffer, so that failure messages can show the
        // text.
        const std::string text = BufferString(buffer);
        EXPECT_TRUE(FormattedTextToDateTimeValue(buffer.data(), buffer.size(), DATATYPE_TIME, "",
                                                 timeFormat))
            << text << " " << timeFormat;
        EXPECT_EQ(LoadInt(buffer), time) << text << " " << timeFormat;
        for (const char* dateFormat : dateFormats) {
          for (const double day : days) {
            // Whole milliseconds up to about 6.4E13 are far below 2^53, so the sum is an exact
            // double and can be compared with plain equality.
            const double stamp = day * 86400000.0 + time;
            EncodeDouble(buffer.data(), stamp);
            ASSERT_TRUE(DateTimeValueToFormattedText(buffer.data(), buffer.size(),
                                                     DATATYPE_TIMESTAMP, dateFormat, timeFormat));
            const std::string stampText = BufferString(buffer);
            EXPECT_TRUE(FormattedTextToDateTimeValue(buffer.data(), buffer.size(),
                                                     DATATYPE_TIMESTAMP, dateFormat, timeFormat))
                << stampText;
            EXPECT_EQ(LoadDouble(buffer), stamp) << stampText << " " << timeFormat;
          }
        }
      }
    }
  }
}

TEST(ParseFormattedDate, OrdersSeparatorsAndCenturyWindow) {
  // The window starts at 2017 - 50 and spans a century, 1967 to 2066: 67 reads as 1967 and 66 as
  // 2066.
  const TYearWindow in2017{2017, 50};
  struct Case {
    const char* text;
    const char* format;
    int year, month, day;
  };
  const Case cases[] = {
      {"31/12/05", "dd/mm/yy", 2005, 12, 31},
      {"31/12/99", "dd/mm/yy", 1999, 12, 31},
      {"31/12/66", "DD/MM/YY", 2066, 12, 31},
      {"31/12/67", "d/m/y", 1967, 12, 31},
      {"12-31-2005", "mm-dd-yyyy", 2005, 12, 31},
      {"2005.1.2", "yyyy.m.d", 2005, 1, 2},
      {"2005 / 01 / 02", "yyyy / mm / dd", 2005, 1, 2},  // blanks in the format are ignored
      {"05/3/4", "yy/mm/dd", 2005, 3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFormattedDate(c.text, c.format, in2017), rtl::EncodeDate(c.year, c.month, c.day))
        << c.text << " " << c.format;
  }
  const char* bad[][2] = {{"31/13/05", "dd/mm/yy"}, {"31/12", "dd/mm/yy"},
                          {"aa/12/05", "dd/mm/yy"}, {"311205", "ddmmyy"},
                          {"31/12/05", "dd/mm"},    {"29/02/2017", "dd/mm/yyyy"},
                          {"", "dd/mm/yy"},         {"31/12/05/1", "dd/mm/yy"}};
  for (const auto& b : bad) {
    try {
      ParseFormattedDate(b[0], b[1], in2017);
      ADD_FAILURE() << b[0] << " " << b[1];
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + b[0] + "' is not a valid date");
    }
  }
}

TEST(ParseFormattedTime, ClocksAndMilliseconds) {
  struct Case {
    const char* text;
    const char* format;
    int hour, minute, second, msec;
  };
  // A marker in the format selects the 12-hour clock, and a text without one then counts as
  // morning, so 12:30 becomes 00:30. The format also sets the order, so 05:13 under mm:hh is
  // 13:05. Seconds missing from the text are 0.
  const Case cases[] = {
      {"12:30 AM", "hh:mm AM", 0, 30, 0, 0},       {"12:30 PM", "hh:mm AM", 12, 30, 0, 0},
      {"12:30", "hh:mm AM", 0, 30, 0, 0},  // 12-hour clock without a marker
      {"1:15 pm", "hh:mm AMPM", 13, 15, 0, 0},     {"11:59 am", "hh:mm AM", 11, 59, 0, 0},
      {"13:05:07.5", "hh:mm:ss.zzz", 13, 5, 7, 5}, {"13:05:07", "hh:mm:ss", 13, 5, 7, 0},
      {"13:05", "hh:mm:ss", 13, 5, 0, 0},          {"05:13", "mm:hh", 13, 5, 0, 0},
      {" 7 : 08 ", "hh:mm", 7, 8, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFormattedTime(c.text, c.format),
              rtl::EncodeTime(c.hour, c.minute, c.second, c.msec))
        << c.text << " " << c.format;
  }
  // A text may have fewer parts than the format, like 13:05 above, but not more: 10:00:00 under
  // hh:mm is refused.
  const char* bad[][2] = {{"25:00", "hh:mm"}, {"x:00", "hh:mm"},  {"10:00:00", "hh:mm"},
                          {"", "hh:mm"},      {"10:61", "hh:mm"}, {"10:00", ""}};
  for (const auto& b : bad) {
    try {
      ParseFormattedTime(b[0], b[1]);
      ADD_FAILURE() << b[0] << " " << b[1];
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + b[0] + "' is not a valid time");
    }
  }
  // Plain addition is right for days from 1899-12-30 on; before that the time fraction is
  // subtracted from the day.
  EXPECT_EQ(ParseFormattedDateTime("2005/12/31 13:05", "yyyy/mm/dd", "hh:mm"),
            rtl::EncodeDate(2005, 12, 31) + rtl::EncodeTime(13, 5, 0, 0));
  // A missing time, a bad time and a bad date all have to give the combined message, not the one
  // for a date or a time alone.
  for (const char* text : {"2005/12/31", "2005/12/31 25:00", "2005/13/31 10:00"}) {
    try {
      ParseFormattedDateTime(text, "yyyy/mm/dd", "hh:mm");
      ADD_FAILURE() << text;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid date and time");
    }
  }
  EXPECT_THROW(ParseFormattedDateTime("2005/12/31 10:00", "", "hh:mm"), rtl::EConvertError);
}

}  // namespace
}  // namespace korval
