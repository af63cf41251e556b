#include "platform/rtl/format_float.h"

#include <gtest/gtest.h>

namespace {

using rtl::TCurrency;

TEST(FormatFloat, Pictures) {
  struct Case {
    const char* Picture;
    double Value;
    const char* Text;
  };
  const Case cases[] = {
      {"#,##0", 1234567.0, "1,234,567"},
      {"#,##0", -1234567.0, "-1,234,567"},
      {"#,##0", 0.0, "0"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0", 123.0, "123"},
      {"0.00", 1.5, "1.50"},
      {"0.00", 1.125, "1.13"},
      {"0.00", -0.001, "0.00"},  // rounds to zero: no minus sign
      {"0.##", 1.0, "1"},
      {"0.##", 1.5, "1.5"},
      {"#.##", 0.5, ".5"},
      {"#", 0.0, ""},
      {"000", 7.0, "007"},
      {"0#0", 7.0, "007"},
      {"000-0000", 1234567.0, "123-4567"},
      {"00", 12345.0, "12345"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0;(#,##0)", -1234.0, "(1,234)"},
      {"#,##0;(#,##0)", 1234.0, "1,234"},
      {"#,##0;;\"zero\"", 0.0, "zero"},
      {"#,##0;;\"zero\"", -5.0, "-5"},
      {"0.0;-0.0;", 0.0, "0.0"},
      {"'No.'000", 42.0, "No.042"},
      {"0.00E+00", 1234.0, "1.23E+03"},
      {"0.00E-00", 1234.0, "1.23E03"},
      {"0.00E-00", 0.001234, "1.23E-03"},
      {"00.0E+0", 1234.0, "12.3E+2"},
      {"0.0e+00", -0.5, "-5.0e-01"},
      {"0.0E+00", 0.0, "0.0E+00"},
      {".00", 12.5, "12.50"},
      {"\x89\x7e#,##0", 1000.0,
       "\x89\x7e"
       "1,000"},                          // 円: CP932 kept as written
      {"0\x83\x45-", 5.0, "5\x83\x45-"},  // ウ ends in the byte "E": not an exponent
      {"", 1.5, "1.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatFloat(c.Picture, c.Value), c.Text) << c.Picture << " " << c.Value;
  }
}

TEST(FormatFloat, SettingsGiveTheSeparators) {
  rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  EXPECT_EQ(rtl::FormatFloat("#,##0.00", 1234567.891, s), "1.234.567,89");
  s.ThousandSeparator = '\0';
  EXPECT_EQ(rtl::FormatFloat("#,##0", 1234567.0, s), "1234567");
}

TEST(FormatFloat, CurrencyIsExact) {
  struct Case {
    const char* Picture;
    int64_t Raw;
    const char* Text;
  };
  const Case cases[] = {
      {"#,##0", 12345670000, "1,234,567"},
      {"#,##0", -12345670000, "-1,234,567"},
      {"#,##0", 5000, "1"},  // 0.5 rounds away from zero
      {"#,##0", -5000, "-1"},
      {"#,##0", -4999, "0"},
      {"0.00", 10050, "1.01"},  // exact 1.005
      {"#,##0.0000", INT64_MAX, "922,337,203,685,477.5807"},
      {"#,##0", INT64_MIN, "-922,337,203,685,478"},
      {"#,##0;\x81\xa2#,##0", -10000,
       "\x81\xa2"
       "1"},  // △1
      {"0.00E+00", 12340000, "1.23E+03"},
      {"", 15000, "1.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatCurr(c.Picture, TCurrency::FromRaw(c.Raw)), c.Text)
        << c.Picture << " " << c.Raw;
  }
}

}  // namespace
