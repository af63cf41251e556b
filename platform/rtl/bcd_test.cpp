/*
 * Checks the packed decimal routines against fixed tables and against the currency type. Encoded
 * and Golden turn actual and expected values into the same 34-byte arrays, so storage is compared
 * byte for byte, and DecodeBcd feeds hand-built bytes to the readers. Later tests use StrToBcd to
 * build inputs and BcdToStr to show results, so they depend on the text test holding. The last
 * test compares currency, BCD and text forms of pseudo-random values with each other.
 */
#include "platform/rtl/bcd.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::TBcd;
using rtl::TCurrency;
using Bytes = std::array<uint8_t, 34>;

// Comparing the whole stored form also catches stray digits, a wrong precision or a sign on zero,
// which a numeric comparison would let pass.
Bytes Encoded(const TBcd& b) {
  Bytes out{};
  rtl::EncodeBcd(b, out.data());
  return out;
}

// 34 bytes: precision, sign/places, then the listed fraction bytes at the
// given offset into the fraction, the rest zero.
Bytes Golden(uint8_t precision, uint8_t signPlaces, size_t at, std::vector<uint8_t> fraction) {
  // The fraction must end within its 32 bytes: at + fraction.size() <= 32. In 32-digit values,
  // byte 15 holds the last two digits, so two bytes at offset 14 are the last four.
  Bytes out{};
  out[0] = precision;
  out[1] = signPlaces;
  for (size_t i = 0; i < fraction.size(); ++i) out[2 + at + i] = fraction[i];
  return out;
}

TCurrency Raw(int64_t raw) { return TCurrency::FromRaw(raw); }

TEST(Bcd, CurrencyToBcdGoldenBytes) {
  struct Case {
    // In ten-thousandths, the unit of TCurrency: 125000 is 12.50.
    int64_t Raw;
    int Precision, Decimals;
    Bytes Expected;
  };
  const Case cases[] = {
      // 12.50 in 32 digits: 0...01250
      {125000, 32, 2, Golden(32, 0x02, 14, {0x12, 0x50})},
      {-1, 32, 4, Golden(32, 0x84, 15, {0x01})},
      {0, 32, 4, Golden(32, 0x04, 0, {})},
      {-4, 32, 3, Golden(32, 0x03, 0, {})},  // -0.0004 rounds to 0: no sign
      // 1.2345 to two decimals is 1.23 (half a cent kept even would be 1.24 only
      // from 1.235)
      {12345, 32, 2, Golden(32, 0x02, 14, {0x01, 0x23})},
      {12350, 32, 2, Golden(32, 0x02, 14, {0x01, 0x24})},
      {12450, 32, 2, Golden(32, 0x02, 14, {0x01, 0x24})},
      {INT64_MAX, 32, 4,
       Golden(32, 0x04, 6, {0x09, 0x22, 0x33, 0x72, 0x03, 0x68, 0x54, 0x77, 0x58, 0x07})},
      {INT64_MIN, 19, 4,
       Golden(19, 0x84, 0, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x80})},
      {1230000, 3, 0, Golden(3, 0x00, 0, {0x12, 0x30})},
      // The largest currency value to whole units rounds up past its range.
      {INT64_MAX, 15, 0, Golden(15, 0x00, 0, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x80})},
  };
  for (const Case& c : cases) {
    TBcd b;
    ASSERT_TRUE(rtl::CurrToBCD(Raw(c.Raw), b, c.Precision, c.Decimals)) << c.Raw;
    EXPECT_EQ(Encoded(b), c.Expected) << c.Raw;
    // Reads the expected bytes back as well, so encoding and decoding cannot share a mistake in
    // the fraction's offset.
    EXPECT_EQ(rtl::DecodeBcd(c.Expected.data()).Fraction, b.Fraction);
  }
}

TEST(Bcd, CurrencyToBcdRefusesWhatDoesNotFit) {
  TBcd b;
  // A precision no valid BCD has, used as a marker: still finding it after the refusals shows the
  // result was left alone.
  b.Precision = 99;
  EXPECT_FALSE(rtl::CurrToBCD(Raw(1230000), b, 2, 0));  // 123 needs three digits
  EXPECT_FALSE(rtl::CurrToBCD(Raw(15000), b, 2, 2));    // 1.50 needs three
  EXPECT_FALSE(rtl::CurrToBCD(Raw(1), b, 0, 0));
  EXPECT_FALSE(rtl::CurrToBCD(Raw(1), b, 65, 4));
  EXPECT_FALSE(rtl::CurrToBCD(Raw(1), b, 32, 5));
  EXPECT_EQ(b.Precision, 99);
  // Raw 5000 at one decimal is the digit 5. Precision 1 leaves no room for an integer zero, so the
  // padding stops and the text form adds it back.
  EXPECT_TRUE(rtl::CurrToBCD(Raw(5000), b, 1, 1));  // .5 fits one digit
  EXPECT_EQ(rtl::BcdToStr(b), "0.5");
}

TEST(Bcd, BcdToCurrency) {
  struct Case {
    // Built as bytes, because several rows, such as precision 0 with places set or the special
    // bit, cannot come from the conversions.
    Bytes In;
    int64_t Raw;
  };
  const Case cases[] = {
      {Golden(32, 0x02, 14, {0x12, 0x50}), 125000},
      {Golden(32, 0x84, 15, {0x01}), -1},
      {Golden(0, 0x00, 0, {}), 0},
      {Golden(0, 0x85, 0, {0x12}), 0},                        // precision 0 reads as 0
      {Golden(7, 0x06, 0, {0x12, 0x34, 0x56, 0x70}), 12346},  // 1.234567
      {Golden(6, 0x05, 0, {0x12, 0x34, 0x45}), 12344},        // 1.23445: tie, even
      {Golden(6, 0x05, 0, {0x12, 0x34, 0x55}), 12346},        // 1.23455: tie, even
      {Golden(3, 0x40, 0, {0x12, 0x30}), 1230000},            // the special bit is ignored
      {Golden(19, 0x84, 0, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x80}),
       INT64_MIN},
  };
  for (const Case& c : cases) {
    const TBcd b = rtl::DecodeBcd(c.In.data());
    TCurrency v;
    ASSERT_TRUE(rtl::TryBCDToCurr(b, v)) << c.Raw;
    EXPECT_EQ(v.Raw(), c.Raw);
    // The throwing form has its own validity check in front, so it must accept the same inputs,
    // precision 0 with leftover bytes included.
    EXPECT_EQ(rtl::BCDToCurr(b).Raw(), c.Raw);
  }
}

TEST(Bcd, InvalidOrOverflowingBcdIsRefused) {
  struct Case {
    Bytes In;
    // Tells malformed bytes from well-formed values beyond the currency range; both are refused,
    // but with different messages.
    bool Invalid;
  };
  // The two range rows fail at different points. Max + 1 gathers 2^63 without overflow and is
  // stopped by the final limit for positive values. 10^19 still fits 64 unsigned bits, but has no
  // decimals and overflows when scaled to ten-thousandths.
  const Case cases[] = {
      {Golden(2, 0x00, 0, {0x1A}), true},        // nibble above 9
      {Golden(65, 0x00, 0, {}), true},           // precision above 64
      {Golden(2, 0x03, 0, {0x12}), true},        // places above precision
      {Golden(2, 0x00, 0, {0x12, 0x30}), true},  // digit past the precision
      {Golden(19, 0x04, 0, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x80}),
       false},                               // max + 1
      {Golden(20, 0x00, 0, {0x10}), false},  // 10^19
  };
  for (const Case& c : cases) {
    const TBcd b = rtl::DecodeBcd(c.In.data());
    EXPECT_EQ(rtl::IsValidBcd(b), !c.Invalid);
    // An arbitrary value that must survive the failed call.
    TCurrency v = Raw(5);
    EXPECT_FALSE(rtl::TryBCDToCurr(b, v));
    EXPECT_EQ(v.Raw(), 5);
    try {
      rtl::BCDToCurr(b);
      // Reached only when no exception was thrown.
      FAIL();
    } catch (const rtl::EConvertError& e) {
      EXPECT_STREQ(e.what(), c.Invalid ? "Invalid BCD value" : "BCD overflow");
    }
  }
}

TEST(Bcd, TextBothWays) {
  struct Case {
    const char* Text;
    // The bytes keep the written decimals, so "12.50" has precision 4 and 2 places; Back is the
    // shortest text and drops the last zero.
    Bytes Expected;
    const char* Back;
  };
  const Case cases[] = {
      {"12.50", Golden(4, 0x02, 0, {0x12, 0x50}), "12.5"},
      {"-0.05", Golden(2, 0x82, 0, {0x05}), "-0.05"},
      {"0", Golden(1, 0x00, 0, {}), "0"},
      {"-0", Golden(1, 0x00, 0, {}), "0"},
      {"007", Golden(1, 0x00, 0, {0x70}), "7"},
      {" .5 ", Golden(1, 0x01, 0, {0x50}), "0.5"},
      {"0.00", Golden(2, 0x02, 0, {}), "0"},
      {"-123456789", Golden(9, 0x80, 0, {0x12, 0x34, 0x56, 0x78, 0x90}), "-123456789"},
  };
  for (const Case& c : cases) {
    const TBcd b = rtl::StrToBcd(c.Text);
    EXPECT_EQ(Encoded(b), c.Expected) << c.Text;
    EXPECT_EQ(rtl::BcdToStr(b), c.Back);
  }
  // The largest accepted inputs: 64 digits, then 63 decimals. The list of bad texts goes one past
  // each limit, with 65 digits and with 64 decimals.
  const std::string digits64(64, '9');
  EXPECT_EQ(rtl::BcdToStr(rtl::StrToBcd(digits64)), digits64);
  EXPECT_EQ(rtl::BcdToStr(rtl::StrToBcd("0." + std::string(62, '0') + "1")),
            "0." + std::string(62, '0') + "1");
  for (std::string bad :
       {std::string(""), std::string("1e5"), std::string("abc"), std::string("1,5"),
        std::string("1.2.3"), digits64 + "9", "0." + std::string(64, '1')}) {
    TBcd b;
    EXPECT_FALSE(rtl::TryStrToBcd(bad, b)) << bad;
    EXPECT_THROW(rtl::StrToBcd(bad), rtl::EConvertError);
  }
}

TEST(Bcd, DoubleConversions) {
  struct Case {
    double Value;
    const char* Text;
  };
  // Only 15 significant digits are kept, so a third ends after fifteen 3s. 1e-70 lies wholly
  // beyond the 63rd decimal and becomes 0, while 1.5e-60 needs 61 places and survives.
  const Case cases[] = {
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1.0 / 3, "0.333333333333333"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e-70, "0"},
      {-1234.5678, "-1234.5678"},
      {1.5e-60, "0.0000000000000000000000000000000000000000000000000000000000015"},
  };
  for (const Case& c : cases) {
    const TBcd b = rtl::DoubleToBcd(c.Value);
    EXPECT_EQ(rtl::BcdToStr(b), c.Text) << c.Value;
  }
  // 1e70 is 0.1 x 10^71 and would need 71 digits.
  EXPECT_THROW(rtl::DoubleToBcd(1e70), rtl::EConvertError);
  EXPECT_THROW(rtl::DoubleToBcd(NAN), rtl::EConvertError);
  EXPECT_EQ(rtl::BcdToDouble(rtl::StrToBcd("12.50")), 12.5);
  EXPECT_EQ(rtl::BcdToDouble(rtl::StrToBcd("-0.1")), -0.1);
  EXPECT_EQ(rtl::BcdToDouble(rtl::StrToBcd("0.000")), 0.0);
}

TEST(Bcd, CompareIgnoresPrecisionAndPlaces) {
  struct Case {
    const char* A;
    const char* B;
    int Expected;
  };
  const Case cases[] = {
      {"1.50", "1.5", 0},   {"-0", "0", 0},    {"-2", "-10", 1},      {"0.001", "0.01", -1},
      {"100", "99.999", 1}, {"-1", "0.5", -1}, {"0012", "12.000", 0}, {"-0.5", "-0.25", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::BcdCompare(rtl::StrToBcd(c.A), rtl::StrToBcd(c.B)), c.Expected)
        << c.A << " vs " << c.B;
    // Swapping the operands must flip the sign, which also runs each pair through the opposite
    // branches.
    EXPECT_EQ(rtl::BcdCompare(rtl::StrToBcd(c.B), rtl::StrToBcd(c.A)), -c.Expected);
  }
  // A default TBcd is never unpacked, yet must equal a zero that was written with decimals.
  TBcd zero;  // precision 0
  EXPECT_EQ(rtl::BcdCompare(zero, rtl::StrToBcd("0.0")), 0);
}

TEST(Bcd, Normalize) {
  struct Case {
    const char* In;
    int Precision, Places;
    bool Ok;
    const char* Out;
  };
  // 1.235 and 1.245 are both ties and meet at 1.24, the even neighbour. 99.995 carries to 100.00,
  // five digits, so it fits precision 5 but not 4. 0.004 rounds to nothing and must still come out
  // as a proper zero.
  const Case cases[] = {
      {"1.235", 32, 2, true, "1.24"},   {"1.245", 32, 2, true, "1.24"},
      {"-1.235", 32, 2, true, "-1.24"}, {"99.995", 4, 2, false, ""},
      {"99.995", 5, 2, true, "100"},    {"12.5", 32, 4, true, "12.5"},
      {"0.004", 3, 2, true, "0"},       {"12345", 4, 0, false, ""},
  };
  for (const Case& c : cases) {
    TBcd out;
    ASSERT_EQ(rtl::NormalizeBcd(rtl::StrToBcd(c.In), out, c.Precision, c.Places), c.Ok) << c.In;
    // After a refusal there is no result to look at.
    if (!c.Ok) continue;
    EXPECT_EQ(out.Precision, c.Precision);
    EXPECT_EQ(out.Places(), c.Places);
    EXPECT_EQ(rtl::BcdToStr(out), c.Out);
  }
  TBcd out;
  ASSERT_TRUE(rtl::NormalizeBcd(rtl::StrToBcd("12.5"), out, 6, 4));
  // BcdToStr hides added zeros, so the padding to 4 places is checked on the bytes: 12.5 becomes
  // the digits 125000.
  EXPECT_EQ(Encoded(out), Golden(6, 0x04, 0, {0x12, 0x50, 0x00}));
}

}  // namespace

namespace {

// Random currency values (a fixed seed, magnitudes spread over all digit
// counts) agree with their BCD forms in value, text and order.
TEST(Bcd, AgreesWithCurrencyOnRandomValues) {
  // The seed must not be 0: shifts and exclusive-ors of a zero state would give 0 forever.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto randomRaw = [&]() {
    // Picking the digit count first gives short values the same chance as long ones; drawing from
    // the full range would yield almost only 18 and 19 digits.
    const int digits = static_cast<int>(next() % 19) + 1;
    uint64_t limit = 1;
    for (int i = 0; i < digits; ++i) limit *= 10;
    // With 19 digits the limit is 10^19, which fits uint64_t but not int64_t, so it is lowered to
    // INT64_MAX. The remainder is below that, so both the cast and the negation stay in range.
    int64_t v = static_cast<int64_t>(next() % (limit > static_cast<uint64_t>(INT64_MAX)
                                                   ? static_cast<uint64_t>(INT64_MAX)
                                                   : limit));
    return (next() & 1) ? -v : v;
  };
  for (int n = 0; n < 20000; ++n) {
    const TCurrency a = Raw(randomRaw());
    const TCurrency b = Raw(randomRaw());
    TBcd x, y;
    // The default 32 digits and 4 decimals hold any currency value exactly, so the comparisons
    // below allow no rounding difference.
    ASSERT_TRUE(rtl::CurrToBCD(a, x));
    ASSERT_TRUE(rtl::CurrToBCD(b, y));
    ASSERT_EQ(rtl::BCDToCurr(x), a);
    ASSERT_EQ(rtl::BcdToStr(x), rtl::CurrToStr(a));
    // The BCD parsed from text has fewer digits and often fewer places than x, so this compares
    // unlike layouts of one number.
    ASSERT_EQ(rtl::BcdCompare(rtl::StrToBcd(rtl::CurrToStr(a)), x), 0);
    const int expected = a < b ? -1 : (a == b ? 0 : 1);
    ASSERT_EQ(rtl::BcdCompare(x, y), expected) << a.Raw() << " vs " << b.Raw();
    ASSERT_EQ(rtl::StrToCurr(rtl::CurrToStr(a)), a);
  }
}

}  // namespace
