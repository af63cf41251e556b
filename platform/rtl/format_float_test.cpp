#include "platform/rtl/format_float.h"

#include <gtest/gtest.h>

#include <string>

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

// A value that rounds to zero in its picture is zero: it takes the zero
// section, or the first when there is none, and never shows a sign or the
// negative section's marks.
TEST(FormatFloat, ValuesRoundingToZeroTakeTheZeroSection) {
  const std::string triangle = "\x81\xa3";  // ▲
  const std::string negative = "#,##0;" + triangle + "#,##0";
  struct Case {
    std::string Picture;
    double Value;
    std::string Text;
  };
  const Case cases[] = {
      {negative, -0.4, "0"},
      {negative, -0.5, triangle + "1"},  // doubles round half away from zero
      {negative, 0.4, "0"},
      {negative + ";\"-\"", -0.4, "-"},
      {negative + ";\"-\"", 0.4, "-"},
      {"0.0;(0.0);\"nil\"", -0.04, "nil"},
      {"0.0;(0.0)", -0.04, "0.0"},
      {"#,##0;;0.00", -0.4, "0.00"},  // the zero section writes zero, not the value
      {"0.00E+00;(0.00E+00)", -1e-300, "(1.00E-300)"},  // exponent form never rounds to zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatFloat(c.Picture, c.Value), c.Text) << c.Picture << " " << c.Value;
  }
  EXPECT_EQ(rtl::FormatCurr(negative, TCurrency::FromRaw(-4000)), "0");
  EXPECT_EQ(rtl::FormatCurr(negative + ";\"-\"", TCurrency::FromRaw(-4999)), "-");
}

// Currency written with fewer decimals than it holds rounds ties to even;
// anything past the tie rounds up.
TEST(FormatFloat, CurrencyTiesRoundToEven) {
  const std::string negative = "#,##0;\x81\xa3#,##0";
  struct Case {
    const char* Picture;
    int64_t Raw;
    std::string Text;
  };
  const Case cases[] = {
      {"#,##0", 12345000, "1,234"},   {"#,##0", 12355000, "1,236"},  {"#,##0", 12345001, "1,235"},
      {"#,##0", -12345000, "-1,234"}, {"#,##0", 5000, "0"},          {"#,##0", 15000, "2"},
      {"#,##0", 25000, "2"},          {"#,##0", -15000, "-2"},       {"0.00", 10050, "1.00"},
      {"0.00", 10150, "1.02"},        {"0.0", 99500, "10.0"},        {"0.000", 5, "0.000"},
      {"0.000", 15, "0.002"},         {"#,##0", 99995000, "10,000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FormatCurr(c.Picture, TCurrency::FromRaw(c.Raw)), c.Text)
        << c.Picture << " " << c.Raw;
  }
  EXPECT_EQ(rtl::FormatCurr(negative, TCurrency::FromRaw(-5000)), "0");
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
      {"#,##0", -4999, "0"},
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
