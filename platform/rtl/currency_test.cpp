/*
 * Checks a fixed-point amount kept as a 64-bit count of ten-thousandths, through its text, double,
 * arithmetic, rounding and formatting operations. Most tests walk a table of raw counts, so
 * results are compared as exact integers. Exact ties are expected to go to the even neighbour. Try
 * functions refuse by returning false, the others by throwing EConvertError.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::TCurrency;

// The argument counts units of 1/10000, so Raw(15000) is 1.5.
TCurrency Raw(int64_t raw) { return TCurrency::FromRaw(raw); }

TEST(Currency, TextBothWays) {
  struct Case {
    int64_t Raw;
    const char* Text;
  };
  // The magnitude of INT64_MIN is one greater than INT64_MAX, so a parser that collects the digits
  // in a positive int64_t and negates at the end fails on the last row.
  const Case cases[] = {
      {0, "0"},
      {15000, "1.5"},
      {-1, "-0.0001"},
      {1000000, "100"},
      {-123400, "-12.34"},
      {1230, "0.123"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::CurrToStr(Raw(c.Raw)), c.Text);
    EXPECT_EQ(rtl::StrToCurr(c.Text).Raw(), c.Raw) << c.Text;
  }
}

TEST(Currency, ParsingAcceptsTheNumberSyntaxAndRoundsToEven) {
  struct Case {
    const char* Text;
    int64_t Raw;
  };
  // Rounding is done on the decimal text: 0.00015 is 1.5 units and gives 2, 0.00025 is 2.5 and
  // also gives 2, but 0.000250001 lies just above the tie and gives 3, so late digits count. In
  // the last row the range can be judged only after the exponent is applied.
  const Case cases[] = {
      {" -12.34 ", -123400},
      {"+5", 50000},
      {"5.", 50000},
      {".5", 5000},
      {"1E3", 10000000},
      {"1.5e-2", 150},
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.00025", 2},
      {"0.000250001", 3},
      {"-0.00015", -2},
      {"0.00004999", 0},
      {"000123", 1230000},
      {"1e-30", 0},
      {"-0", 0},
      {"9223372036854775807e-4", INT64_MAX},
  };
  for (const Case& c : cases) {
    TCurrency v;
    ASSERT_TRUE(rtl::TryStrToCurr(c.Text, v)) << c.Text;
    EXPECT_EQ(v.Raw(), c.Raw) << c.Text;
  }
}

TEST(Currency, BadTextIsRefused) {
  // The two long numbers lie one unit outside the range, and 1e15 would need 10^19 units where
  // about 9.22 x 10^18 fit.
  const char* bad[] = {"",
                       "   ",
                       "abc",
                       "1,000",
                       "1.2.3",
                       ".",
                       "-",
                       "1e",
                       "1e+",
                       "12a",
                       "1 2",
                       "0x10",
                       "∞",
                       "922337203685477.5808",
                       "-922337203685477.5809",
                       "1e15",
                       "1e400"};
  for (const char* text : bad) {
    // 77 is a marker: a refused text must leave the target as it was.
    TCurrency v = Raw(77);
    EXPECT_FALSE(rtl::TryStrToCurr(text, v)) << text;
    EXPECT_EQ(v.Raw(), 77);
  }
  try {
    rtl::StrToCurr("abc");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST(Currency, DecimalSeparatorComesFromTheSettings) {
  rtl::TFormatSettings s = rtl::JapaneseFormatSettings();
  s.DecimalSeparator = ',';
  EXPECT_EQ(rtl::StrToCurr("1,5", s).Raw(), 15000);
  EXPECT_EQ(rtl::CurrToStr(Raw(15000), s), "1,5");
  TCurrency v;
  EXPECT_FALSE(rtl::TryStrToCurr("1.5", v, s));
}

TEST(Currency, FromDoubleRoundsTiesToEven) {
  struct Case {
    double Value;
    int64_t Raw;
  };
  // 0.03125 and 0.09375 are exact binary values that sit on a half unit.
  const Case cases[] = {{2.5, 25000},   {-2.5, -25000},      {0.03125, 312},
                        {0.09375, 938}, {-0.03125, -312},    {1e14, 1000000000000000000},
                        {0.1, 1000},    {123.45678, 1234568}};
  // 0.03125 is 312.5 units and goes down to 312; 0.09375 is 937.5 and goes up to 938.
  for (const Case& c : cases) {
    TCurrency v;
    ASSERT_TRUE(rtl::TryDoubleToCurr(c.Value, v)) << c.Value;
    EXPECT_EQ(v.Raw(), c.Raw) << c.Value;
  }
  // 922337203685477.6 is just past the largest amount, which ends in .5807. NaN compares false
  // with any bound, so it needs a check that does not rely on "too big" or "too small".
  for (double bad :
       {1e16, -1e16, 922337203685477.6, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    TCurrency v;
    EXPECT_FALSE(rtl::TryDoubleToCurr(bad, v)) << bad;
    EXPECT_THROW(rtl::DoubleToCurr(bad), rtl::EConvertError);
  }
  EXPECT_EQ(rtl::CurrToDouble(Raw(-25000)), -2.5);
  EXPECT_EQ(rtl::CurrToDouble(Raw(1000)), 0.1);
}

// Values whose product with 10 000 rounds to a half-integer in double but
// not in the extended precision the conversion is defined by: 0.00005 is
// slightly above 1/20000, so it converts to 1, not to the even 0. Every
// value near the half units, positive and negative, small and large, must
// agree with the extended product rounded.
TEST(Currency, DoubleToCurrFollowsTheExtendedProductAtDoubleTies) {
  TCurrency v;
  ASSERT_TRUE(rtl::TryDoubleToCurr(0.00005, v));
  EXPECT_EQ(v.Raw(), 1);
  ASSERT_TRUE(rtl::TryDoubleToCurr(-0.00005, v));
  EXPECT_EQ(v.Raw(), -1);
  // The reference result: std::rint sends ties to even in the default rounding mode. The product
  // needs a long double wider than double, or it would land on the same false ties.
  const auto extended = [](double value) {
    return static_cast<int64_t>(std::rint(static_cast<long double>(value) * 10000.0L));
  };
  for (double scale : {1.0, 1e3, 1e6, 1e9, 1e11, 2e11, 4e11}) {
    for (int k = -2000; k <= 2000; ++k) {
      // Steps of 0.00005 fall on or beside half and whole units, steps of 0.00001 also between
      // them, and nextafter adds the doubles directly below and above.
      for (double value :
           {scale + k * 0.00005, scale + k * 0.00001, k * 0.00005, -scale - k * 0.00005,
            std::nextafter(scale + k * 0.00005, 0.0), std::nextafter(scale + k * 0.00005, 1e300)}) {
        ASSERT_TRUE(rtl::TryDoubleToCurr(value, v)) << value;
        ASSERT_EQ(v.Raw(), extended(value)) << std::hexfloat << value;
      }
    }
  }
}

TEST(Currency, ArithmeticIsExactAndRefusesOverflow) {
  EXPECT_EQ((Raw(15000) + Raw(-20000)).Raw(), -5000);
  EXPECT_EQ((Raw(15000) - Raw(20000)).Raw(), -5000);
  // 1.25 x 3.333 = 4.16625: half a unit, kept even.
  EXPECT_EQ((Raw(12500) * Raw(33330)).Raw(), 41662);
  EXPECT_EQ((Raw(12500) * Raw(-33330)).Raw(), -41662);
  EXPECT_EQ((Raw(10000) / Raw(30000)).Raw(), 3333);
  EXPECT_EQ((Raw(20000) / Raw(30000)).Raw(), 6667);
  EXPECT_EQ((Raw(-20000) / Raw(30000)).Raw(), -6667);
  EXPECT_EQ((-Raw(5)).Raw(), -5);
  EXPECT_EQ(TCurrency::FromInt(-7).Raw(), -70000);

  EXPECT_THROW(rtl::CurrencyMaxValue + Raw(1), rtl::EConvertError);
  EXPECT_THROW(rtl::CurrencyMinValue - Raw(1), rtl::EConvertError);
  // The minimum has no positive counterpart: 2^63 is one more than INT64_MAX.
  EXPECT_THROW(-rtl::CurrencyMinValue, rtl::EConvertError);
  EXPECT_THROW(rtl::CurrencyMaxValue * TCurrency::FromInt(2), rtl::EConvertError);
  EXPECT_THROW(Raw(1) / Raw(0), rtl::EConvertError);
  EXPECT_THROW(TCurrency::FromInt(1000000000000000), rtl::EConvertError);
  // 9 is a marker too: a failed TryAdd or TryDivide must not write its result.
  TCurrency r = Raw(9);
  EXPECT_FALSE(TCurrency::TryAdd(rtl::CurrencyMaxValue, Raw(1), r));
  EXPECT_FALSE(TCurrency::TryDivide(Raw(1), Raw(0), r));
  EXPECT_EQ(r.Raw(), 9);
  EXPECT_LT(Raw(-1), Raw(0));
  EXPECT_EQ(Raw(3), Raw(3));
}

TEST(Currency, RoundingToFewerDecimals) {
  struct Case {
    int64_t Raw;
    int Decimals;
    int64_t Expected;
  };
  // Two decimals keep multiples of 100 units: 12350 is 123.5 of them and 12450 is 124.5, and both
  // go to 124. For INT64_MAX the nearest whole amount would be 9223372036854780000 units, which
  // does not fit, so the whole amount nearer zero is expected.
  const Case cases[] = {
      {12345, 2, 12300},
      {12350, 2, 12400},
      {12450, 2, 12400},
      {-12350, 2, -12400},
      {15000, 0, 20000},
      {25000, 0, 20000},
      {12345, 4, 12345},
      {12345, 3, 12340},
      {INT64_MAX, 0, 9223372036854770000},
      {INT64_MIN, 0, -9223372036854770000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::RoundCurrToDecimals(Raw(c.Raw), c.Decimals).Raw(), c.Expected)
        << c.Raw << " to " << c.Decimals;
  }
}

TEST(Currency, FormattedTexts) {
  using rtl::TFloatFormat;
  struct Case {
    int64_t Raw;
    TFloatFormat Format;
    int Digits;
    const char* Text;
  };
  // A negative amount that rounds to zero loses its sign, as -10 and -5000 do here. The result is
  // only text, so INT64_MIN may round outward to a whole number that the type itself could not
  // hold.
  const Case cases[] = {
      {125000, TFloatFormat::ffFixed, 2, "12.50"},
      {10050, TFloatFormat::ffFixed, 2, "1.00"},  // ties to even
      {-10050, TFloatFormat::ffFixed, 2, "-1.00"},
      {10150, TFloatFormat::ffFixed, 2, "1.02"},
      {10051, TFloatFormat::ffFixed, 2, "1.01"},
      {12345000, TFloatFormat::ffNumber, 0, "1,234"},
      {25000, TFloatFormat::ffFixed, 0, "2"},
      {5000, TFloatFormat::ffFixed, 0, "0"},
      {-5000, TFloatFormat::ffNumber, 0, "0"},
      {INT64_MIN, TFloatFormat::ffNumber, 0, "-922,337,203,685,478"},
      {-10, TFloatFormat::ffFixed, 2, "0.00"},
      {15000, TFloatFormat::ffFixed, 6, "1.500000"},
      {15000, TFloatFormat::ffFixed, 0, "2"},
      {12345678910, TFloatFormat::ffNumber, 0, "1,234,568"},
      {-12345678910, TFloatFormat::ffNumber, 2, "-1,234,567.89"},
      {9990000, TFloatFormat::ffNumber, 0, "999"},
      {12340000, TFloatFormat::ffCurrency, 0, "\\1,234"},
      {-12340000, TFloatFormat::ffCurrency, 0, "-\\1,234"},
      {INT64_MIN, TFloatFormat::ffNumber, 4, "-922,337,203,685,477.5808"},
      {INT64_MAX, TFloatFormat::ffFixed, 0, "922337203685478"},
      {125000, TFloatFormat::ffGeneral, 0, "12.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::CurrToStrF(Raw(c.Raw), c.Format, c.Digits), c.Text) << c.Raw;
  }
}

}  // namespace
