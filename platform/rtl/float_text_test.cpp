/*
 * Checks the conversions between doubles and text in both directions, mostly through tables of
 * cases run in a loop whose failure messages carry the input. Expected texts and parsed values are
 * compared exactly, so a change in one rounded digit shows up. Just the round trip at the end
 * allows a tolerance, because 15 significant digits can't carry every double.
 */
#include "platform/rtl/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(FloatText, FloatToStrGeneralFormat) {
  struct Case {
    double Value;
    const char* Text;
  };
  // Zero loses its sign, so -0.0 gives "0". The literal 0.99999999999999999 is already 1.0 as a
  // double, so that row involves no decimal rounding.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100.0, "100"},
      {12345.678, "12345.678"},
      {999999999999999.0, "999999999999999"},  // 15 integer digits: still fixed
      {123456789012345.6, "123456789012346"},
      {999999999999999.5, "1E15"},  // rounds up to 16 digits
      {1e15, "1E15"},
      {1e100, "1E100"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1234567890123445.0, "1.23456789012345E15"},  // an exact half rounds up
      {-2.5e20, "-2.5E20"},
      {0.0001, "0.0001"},  // the smallest fixed magnitude
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {-1.5e-300, "-1.5E-300"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {0.99999999999999999, "1"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FloatToStr(c.Value), c.Text) << c.Value;
  }
}

TEST(FloatText, DecimalSeparatorComesFromTheSettings) {
  rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
  s.DecimalSeparator = ',';
  EXPECT_EQ(rtl::FloatToStr(1.5, s), "1,5");
  EXPECT_EQ(rtl::FloatToStr(1.5e-7, s), "1,5E-7");
  EXPECT_EQ(rtl::StrToFloat("1,5", s), 1.5);
  double v = 0;
  // The settings' separator replaces the point instead of joining it: with ',' set, a '.' makes
  // the text invalid.
  EXPECT_FALSE(rtl::TryStrToFloat("1.5", v, s));
}

TEST(FloatText, FloatToStrFFormats) {
  using rtl::TFloatFormat;
  struct Case {
    double Value;
    TFloatFormat Format;
    int Precision, Digits;
    const char* Text;
  };
  // Rounding comes before grouping: -999.5 without decimals becomes 1000 and so gains a separator.
  // The exponent format keeps its trailing zeros, so precision 4 turns -0.00012 into "-1.200E-4",
  // while the general format drops them.
  const Case cases[] = {
      {1.125, TFloatFormat::ffFixed, 15, 2, "1.13"},  // exact half: away from zero
      {-1.125, TFloatFormat::ffFixed, 15, 2, "-1.13"},
      {2.675, TFloatFormat::ffFixed, 15, 2, "2.67"},  // 2.67499999... in binary
      {0.006, TFloatFormat::ffFixed, 15, 2, "0.01"},
      {-0.001, TFloatFormat::ffFixed, 15, 2, "0.00"},
      {12.5, TFloatFormat::ffFixed, 15, 0, "13"},
      {1e20, TFloatFormat::ffFixed, 15, 2, "1E20"},
      {1234567.891, TFloatFormat::ffNumber, 15, 2, "1,234,567.89"},
      {-999.5, TFloatFormat::ffNumber, 15, 0, "-1,000"},
      {1234.0, TFloatFormat::ffCurrency, 15, 0, "\\1,234"},
      {-1234.0, TFloatFormat::ffCurrency, 15, 0, "-\\1,234"},
      {1234.5, TFloatFormat::ffExponent, 15, 2, "1.23450000000000E+03"},
      {-0.00012, TFloatFormat::ffExponent, 4, 0, "-1.200E-4"},
      {0.0, TFloatFormat::ffExponent, 3, 2, "0.00E+00"},
      {1234.0, TFloatFormat::ffGeneral, 3, 0, "1.23E3"},
      {1234.0, TFloatFormat::ffGeneral, 4, 0, "1234"},
      {0.5, TFloatFormat::ffGeneral, 15, 3, "0.5"},
      {1e-5, TFloatFormat::ffGeneral, 15, 3, "1E-005"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), c.Text) << c.Value;
  }
}

TEST(FloatText, StrToFloatAcceptsTheNumberSyntax) {
  struct Case {
    const char* Text;
    double Value;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {" -2.5e3 ", -2500.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+7", 7.0},
      {"0.1", 0.1},
      {"1E-400", 0.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000001", 1e-30},
  };
  for (const Case& c : cases) {
    double v = 0;
    // ASSERT ends the test at the first text that is refused, so v isn't compared without a parsed
    // value.
    ASSERT_TRUE(rtl::TryStrToFloat(c.Text, v)) << c.Text;
    EXPECT_EQ(v, c.Value) << c.Text;
  }
  // "INF" and "NAN" are refused although FloatToStr writes them, so the text of a non-finite value
  // does not read back.
  const char* bad[] = {"",      " ",       "abc", "1,5", "1.2.3", "-",   "1e",  "1e+",
                       "1E400", "1.8e308", "INF", "NAN", "0x1p3", "1 2", "1.5x"};
  for (const char* text : bad) {
    // 42 is a marker: a failed parse must leave the caller's variable as it was.
    double v = 42;
    EXPECT_FALSE(rtl::TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 42);
  }
  // FAIL is reached when nothing is thrown.
  try {
    rtl::StrToFloat("1.5x");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1.5x' is not a valid floating point value");
  }
}

// FloatToStr and StrToFloat meet: the text of a value reads back as the
// value rounded to 15 digits.
TEST(FloatText, TextReadsBack) {
  // Rounding to 15 digits shifts a value by at most 5e-15 of its size, and the tolerance is twice
  // that. It scales with the value because a fixed one could not suit both 6.02214076e23 and
  // -1e-300.
  for (double v : {0.1, -123.456, 1e-5, 6.02214076e23, 1.0 / 7, -1e-300}) {
    const double back = rtl::StrToFloat(rtl::FloatToStr(v));
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
}

}  // namespace
