/*
 * Checks the value conversions against byte-exact expectations. Small builders make values in
 * their stored form, tables pair a source with the expected result, and the bytes are compared as
 * hex text. ConvertDataValue rows go through RunCase, which converts in place in a buffer with a
 * marked tail, while ClampComparisonConstant rows write to a separate result buffer. The
 * AssignConvertedValue tests work on whole tokens built by SetValue, so they also see size, type
 * and NULL flag. Sources and expected values come from the same builders, so a change to a builder
 * moves both sides.
 */
#include "engine/expr/values/exp_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

using Bytes = std::vector<uint8_t>;

// --- value bytes as the engine stores them (little-endian) ---------------

Bytes LE(uint64_t v, int n) {
  // Byte i takes bits 8i to 8i+7, and bits above n bytes are dropped: 70000 (0x11170) in 4 bytes
  // is 70 11 01 00. n must not exceed 8, or the shift would reach the width of v.
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}
// The two's-complement pattern is kept, so a negative value needs no special case: I16(-2) gives
// FE FF.
Bytes I16(int16_t v) { return LE(static_cast<uint16_t>(v), 2); }
Bytes W16(uint16_t v) { return LE(v, 2); }
Bytes I32(int32_t v) { return LE(static_cast<uint32_t>(v), 4); }
Bytes I64(int64_t v) { return LE(static_cast<uint64_t>(v), 8); }
// Copies the IEEE bit pattern instead of converting the number, so fractions and NaN reach the
// buffer unchanged.
Bytes F64(double v) { return LE(std::bit_cast<uint64_t>(v), 8); }
// The terminator is part of the vector, so its size is already the stored size: Str("ab") has 3
// bytes.
Bytes Str(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
// currencyRaw is the value times 10000, so Bcd(125000, 2) is 12.50 and Bcd(1, 4) is 0.0001. The
// check is an EXPECT because gtest allows ASSERT only in functions that return void.
Bytes Bcd(int64_t currencyRaw, int decimals) {
  rtl::TBcd bcd;
  EXPECT_TRUE(rtl::CurrToBCD(rtl::TCurrency::FromRaw(currencyRaw), bcd, 32, decimals));
  Bytes b(34);
  rtl::EncodeBcd(bcd, b.data());
  return b;
}
int32_t Day(int y, int m, int d) {
  int32_t n = 0;
  EXPECT_TRUE(rtl::TryEncodeDayNumber(y, m, d, n));
  return n;
}
// Ms(13, 5, 7, 250) is 47107 seconds and 250 ms, thus 47107250.
int32_t Ms(int h, int m, int s, int ms) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }
// The product is computed in double because it overflows int32 from day 25 on. Calendar values
// stay far below 2^53, so whole milliseconds are exact and the tests may compare them with ==.
double Ts(int32_t day, int32_t ms) { return static_cast<double>(day) * 86400000.0 + ms; }

// Comparing this text instead of the vectors makes a failed check print readable bytes: 0x4F
// becomes "4F ", high digit first.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
    s += ' ';
  }
  return s;
}

// Short names keep a table row on one line. B, BY and BL are easily confused: boolean, bytes and
// BLOB.
constexpr uint8_t S = DATATYPE_STRING, D = DATATYPE_DATE, B = DATATYPE_BOOLEAN,
                  SI = DATATYPE_SMALLINT, I = DATATYPE_INTEGER, F = DATATYPE_FLOAT,
                  N = DATATYPE_BCD, BY = DATATYPE_BYTES, T = DATATYPE_TIME, TS = DATATYPE_TIMESTAMP,
                  W = DATATYPE_WORD, VB = DATATYPE_VARBYTES, L = DATATYPE_LARGEINT,
                  BL = DATATYPE_BLOB;

// One conversion and its outcome. The source size passed to the function is the length of
// `source`, so adding or dropping a byte there changes the case.
struct TConvertCase {
  const char* name;
  uint8_t sourceType;
  Bytes source;
  uint8_t sourceDecimals;
  uint8_t destType;
  int32_t destSize;
  uint8_t destDecimals;
  // The expected return value. Rows with false still list bytes, since the value left by a failed
  // conversion is part of the contract.
  bool ok;
  // May be shorter than destSize, and then the remaining target bytes go unchecked: "True" into a
  // 10-byte string compares 5 bytes.
  Bytes expected;  // the first destSize bytes afterwards
};

// Runs one conversion in a buffer larger than both values, filled beyond the
// source with a marker so that stray writes past destSize show.
void RunCase(const TConvertCase& c) {
  // Rows share the same checks below, so the name is what tells which one failed.
  SCOPED_TRACE(c.name);
  // The conversion works in place, so the buffer has to hold the source before the call and the
  // target after it.
  const size_t size = std::max<size_t>(c.source.size(), static_cast<size_t>(c.destSize));
  Bytes buffer(size + 16, 0xEE);
  std::memcpy(buffer.data(), c.source.data(), c.source.size());
  const bool ok =
      ConvertDataValue(c.sourceType, static_cast<int32_t>(c.source.size()), c.sourceDecimals,
                       c.destType, c.destSize, c.destDecimals, buffer.data());
  EXPECT_EQ(ok, c.ok);
  // Guards against a wrong row: expected bytes beyond destSize would be compared with leftovers of
  // the source or with the marker.
  ASSERT_LE(c.expected.size(), static_cast<size_t>(c.destSize));
  EXPECT_EQ(Hex(buffer.data(), c.expected.size()), Hex(c.expected.data(), c.expected.size()));
  // Starts at the larger of both sizes, not at destSize. A 21-byte text cut to 11 bytes has its
  // marker checked from byte 21; bytes 11 to 20 are not looked at.
  for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "wrote past at " << i;
}

// Zeros of a size.
Bytes Z(size_t n) { return Bytes(n, 0); }

// Failure values differ by target: a bad date leaves day 693594, a bad timestamp that day times
// 86400000, and the numbers, time and boolean leave zeros. Narrow integers wrap without failing,
// 70000 - 65536 = 4464, whereas text beyond the range of integer or largeint fails. For BCD,
// 12.346 at scale 2 becomes 12.35, and 1e16 lies above the currency maximum of about 9.2e14.
TEST(ConvertDataValue, FromText) {
  const TConvertCase cases[] = {
      {"date", S, Str("2017-03-28"), 0, D, 4, 0, true, I32(Day(2017, 3, 28))},
      {"date in another order fails as 1899-12-30", S, Str("28/03/2017"), 0, D, 4, 0, false,
       I32(693594)},
      {"impossible date", S, Str("2024-02-30"), 0, D, 4, 0, false, I32(693594)},
      {"true", S, Str("true"), 0, B, 2, 0, true, W16(1)},
      {"TRUE", S, Str("TRUE"), 0, B, 2, 0, true, W16(1)},
      {"False", S, Str("False"), 0, B, 2, 0, true, W16(0)},
      {"yes is no boolean", S, Str("yes"), 0, B, 2, 0, false, W16(0)},
      {"smallint keeps the low 16 bits", S, Str("70000"), 0, SI, 2, 0, true, I16(4464)},
      {"word keeps the low 16 bits", S, Str("-1"), 0, W, 2, 0, true, W16(65535)},
      {"integer", S, Str("-123"), 0, I, 4, 0, true, I32(-123)},
      {"integer beyond 32 bits", S, Str("4294967296"), 0, I, 4, 0, false, I32(0)},
      {"integer from words", S, Str("abc"), 0, I, 4, 0, false, I32(0)},
      {"largeint", S, Str("-9223372036854775808"), 0, L, 8, 0, true, I64(INT64_MIN)},
      {"largeint beyond 64 bits", S, Str("9223372036854775808"), 0, L, 8, 0, false, I64(0)},
      {"float with a point", S, Str("1.5"), 0, F, 8, 0, true, F64(1.5)},
      {"float with a comma", S, Str("1,5"), 0, F, 8, 0, false, F64(0)},
      {"BCD rounded to its scale", S, Str("12.346"), 0, N, 34, 2, true, Bcd(123500, 2)},
      {"BCD from no number", S, Str("x"), 0, N, 34, 2, false, Z(34)},
      {"BCD beyond currency", S, Str("1e16"), 0, N, 34, 2, false, Z(34)},
      {"time", S, Str("13:05:07.250"), 0, T, 4, 0, true, I32(Ms(13, 5, 7, 250))},
      {"time PM", S, Str("1:05 PM"), 0, T, 4, 0, true, I32(Ms(13, 5, 0, 0))},
      {"no time", S, Str("25:00"), 0, T, 4, 0, false, I32(0)},
      {"timestamp", S, Str("2024-02-29 13:05:07.250"), 0, TS, 8, 0, true,
       F64(Ts(Day(2024, 2, 29), Ms(13, 5, 7, 250)))},
      {"no timestamp", S, Str("soon"), 0, TS, 8, 0, false, F64(693594.0 * 86400000.0)},
      {"bytes keep the text", S, Str("ab"), 0, BY, 3, 0, true, Str("ab")},
      {"no BLOB", S, Str("ab"), 0, BL, 3, 0, false, Z(3)},
      {"string cut to its size", S, Str("abcdefghijklmnopqrst"), 0, S, 11, 0, true,
       Str("abcdefghij")},
      // ア is 0x83 0x41: a cut never keeps its lead byte alone.
      {"cut never splits a character", S, Str("a\x83\x41z"), 0, S, 3, 0, true, Str("a")},
      {"longer target leaves the text", S, Str("ab"), 0, S, 10, 0, true, Str("ab")},
  };
  // A failed ASSERT leaves only the current RunCase call, so the remaining rows still run.
  for (const auto& c : cases) RunCase(c);
}

TEST(ConvertDataValue, FromNumbersAndBooleans) {
  const TConvertCase cases[] = {
      {"boolean text", B, W16(1), 0, S, 10, 0, true, Str("True")},
      {"boolean false text", B, W16(0), 0, S, 10, 0, true, Str("False")},
      {"any non-zero boolean is 1", B, W16(65535), 0, I, 4, 0, true, I32(1)},
      {"boolean to float", B, W16(7), 0, F, 8, 0, true, F64(1.0)},
      {"boolean to BCD", B, W16(1), 0, N, 34, 2, true, Bcd(10000, 2)},
      {"boolean to date", B, W16(1), 0, D, 4, 0, false, Z(4)},
      {"negative text", I, I32(-42), 0, S, 10, 0, true, Str("-42")},
      {"word text is unsigned", W, W16(65535), 0, S, 10, 0, true, Str("65535")},
      {"largeint text", L, I64(INT64_MIN), 0, S, 30, 0, true, Str("-9223372036854775808")},
      {"number to boolean sets every bit", I, I32(5), 0, B, 2, 0, true, W16(65535)},
      {"zero to boolean", L, I64(0), 0, B, 2, 0, true, W16(0)},
      {"narrowing keeps the low bits", I, I32(70000), 0, SI, 2, 0, true, I16(4464)},
      {"word to smallint reinterprets", W, W16(65535), 0, SI, 2, 0, true, I16(-1)},
      {"smallint to word reinterprets", SI, I16(-1), 0, W, 2, 0, true, W16(65535)},
      {"smallint sign-extends", SI, I16(-2), 0, L, 8, 0, true, I64(-2)},
      {"word zero-extends", W, W16(65535), 0, I, 4, 0, true, I32(65535)},
      {"largeint low 32 bits", L, I64((int64_t{1} << 32) + 7), 0, I, 4, 0, true, I32(7)},
      {"largeint to nearest float", L, I64((int64_t{1} << 53) + 1), 0, F, 8, 0, true,
       F64(9007199254740992.0)},
      {"integer to BCD", I, I32(12), 0, N, 34, 2, true, Bcd(120000, 2)},
      {"largeint beyond currency", L, I64(int64_t{1} << 62), 0, N, 34, 2, false, Z(34)},
      {"integer to date", I, I32(700000), 0, D, 4, 0, false, Z(4)},
      {"integer to bytes is raw", I, I32(0x04030201), 0, BY, 4, 0, true, I32(0x04030201)},
      {"float text", F, F64(1.5), 0, S, 20, 0, true, Str("1.5")},
      {"float truncates toward zero", F, F64(-2.7), 0, I, 4, 0, true, I32(-2)},
      {"float beyond 64 bits", F, F64(1e30), 0, I, 4, 0, false, I32(0)},
      {"float NaN to integer", F, F64(std::numeric_limits<double>::quiet_NaN()), 0, L, 8, 0, false,
       I64(0)},
      {"float to smallint low bits", F, F64(70000.9), 0, SI, 2, 0, true, I16(4464)},
      {"float to BCD through currency", F, F64(2.5), 0, N, 34, 1, true, Bcd(25000, 1)},
      {"float beyond currency", F, F64(1e16), 0, N, 34, 2, false, Z(34)},
      {"float to boolean", F, F64(-0.5), 0, B, 2, 0, true, W16(65535)},
      {"float zero to boolean", F, F64(0.0), 0, B, 2, 0, true, W16(0)},
      {"float to timestamp", F, F64(1.0), 0, TS, 8, 0, false, Z(8)},
      {"BCD text has its scale", N, Bcd(125000, 2), 2, S, 20, 0, true, Str("12.50")},
      {"BCD text of a negative", N, Bcd(-5, 4), 4, S, 20, 0, true, Str("-0.0005")},
      {"BCD text rounds to its scale", N, Bcd(-1255000, 4), 1, S, 20, 0, true, Str("-125.5")},
      {"BCD without decimals", N, Bcd(1234567, 0), 0, S, 20, 0, true, Str("123")},
      {"BCD truncates toward zero", N, Bcd(-127500, 2), 2, I, 4, 0, true, I32(-12)},
      {"BCD to float", N, Bcd(125000, 2), 2, F, 8, 0, true, F64(12.5)},
      {"BCD to boolean", N, Bcd(1, 4), 4, B, 2, 0, true, W16(65535)},
      {"BCD zero to boolean", N, Bcd(0, 2), 2, B, 2, 0, true, W16(0)},
      {"BCD keeps its own scale", N, Bcd(125000, 2), 2, N, 34, 4, true, Bcd(125000, 2)},
      {"BCD to time", N, Bcd(1, 4), 4, T, 4, 0, false, Z(4)},
  };
  for (const auto& c : cases) RunCase(c);
}

// Time text grows with its content: seconds appear only when seconds or milliseconds are not zero.
// The rounding row adds 0.6 to the last millisecond of a day, 86399999.6, which rounds to 86400000
// and so belongs to the next day.
TEST(ConvertDataValue, FromDatesAndTimes) {
  const int32_t day = Day(2017, 3, 28);
  const TConvertCase cases[] = {
      {"date text", D, I32(day), 0, S, 11, 0, true, Str("2017-03-28")},
      {"date beyond the calendar", D, I32(0), 0, S, 11, 0, false, Z(11)},
      {"date to timestamp", D, I32(day), 0, TS, 8, 0, true, F64(Ts(day, 0))},
      {"date to integer is refused", D, I32(day), 0, I, 4, 0, false, Z(4)},
      {"date to varbytes is raw", D, I32(day), 0, VB, 4, 0, true, I32(day)},
      {"whole minutes", T, I32(Ms(13, 5, 0, 0)), 0, S, 20, 0, true, Str("13:05")},
      {"seconds and milliseconds", T, I32(Ms(13, 5, 7, 250)), 0, S, 20, 0, true,
       Str("13:05:07.250")},
      {"milliseconds show the seconds", T, I32(Ms(0, 0, 0, 500)), 0, S, 20, 0, true,
       Str("00:00:00.500")},
      {"time beyond a day", T, I32(86400000), 0, S, 20, 0, false, Z(20)},
      {"time to date is refused", T, I32(5), 0, D, 4, 0, false, Z(4)},
      {"timestamp text", TS, F64(Ts(day, Ms(9, 30, 0, 0))), 0, S, 30, 0, true,
       Str("2017-03-28 09:30")},
      {"timestamp beyond the calendar", TS, F64(-5.0), 0, S, 30, 0, false, Z(30)},
      {"timestamp to date", TS, F64(Ts(day, Ms(23, 59, 59, 999))), 0, D, 4, 0, true, I32(day)},
      {"timestamp to date rounds the milliseconds", TS, F64(Ts(day, Ms(23, 59, 59, 999)) + 0.6), 0,
       D, 4, 0, true, I32(day + 1)},
      {"timestamp to time drops the date", TS, F64(Ts(day, Ms(9, 30, 0, 5))), 0, T, 4, 0, true,
       I32(Ms(9, 30, 0, 5))},
      {"timestamp NaN to date", TS, F64(std::numeric_limits<double>::quiet_NaN()), 0, D, 4, 0,
       false, Z(4)},
      {"timestamp to integer is refused", TS, F64(1.0), 0, I, 4, 0, false, Z(4)},
  };
  for (const auto& c : cases) RunCase(c);
}

// Source and target BLOBs behave differently: a BLOB source returns true and leaves the buffer
// alone, while a BLOB target is refused with zeroed bytes. The row with code 13 shows that an
// unlisted source is not even given a terminator, although its target is a string.
TEST(ConvertDataValue, RawBytesAndUnconvertedTypes) {
  Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const TConvertCase cases[] = {
      // Bytes 0 to 2 stay; byte 3 becomes the terminator of a longer source.
      {"bytes into a smaller integer", BY, eight, 0, I, 4, 0, true, {1, 2, 3, 0}},
      {"bytes into a larger string", VB, {'a', 'b'}, 0, S, 2, 0, true, {'a', 'b'}},
      {"bytes into a BLOB", BY, eight, 0, BL, 8, 0, false, Z(8)},
      {"a BLOB is never converted", BL, eight, 0, I, 4, 0, true, {1, 2, 3, 4}},
      {"an unknown source stays", 0, eight, 0, I, 4, 0, true, {1, 2, 3, 4}},
      {"an unlisted code stays", 13, eight, 0, S, 8, 0, true, eight},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(ConvertDataValue, TimeToTimestampTakesToday) {
  Bytes buffer = I32(Ms(13, 5, 0, 0));
  // The time takes 4 bytes but the timestamp written over it takes 8.
  buffer.resize(8);
  // Today's day is read before and after the call, because midnight may pass in between; either
  // day is then accepted.
  const int32_t before = rtl::DateTimeToDayNumber(rtl::Date());
  ASSERT_TRUE(ConvertDataValue(T, 4, 0, TS, 8, 0, buffer.data()));
  const int32_t after = rtl::DateTimeToDayNumber(rtl::Date());
  double value;
  std::memcpy(&value, buffer.data(), 8);
  // The milliseconds part is below 86400000, so dividing and rounding down gives back the day
  // number.
  const auto day = static_cast<int32_t>(std::floor(value / 86400000.0));
  EXPECT_TRUE(day == before || day == after);
  // With the day removed, exactly the time of day must remain: 13:05 is 47100000 ms.
  EXPECT_EQ(value - Ts(day, 0), Ms(13, 5, 0, 0));
}

TEST(ConvertDataValue, LongTextsStayInsideTheirBuffers) {
  // Texts of 512 bytes and more: numbers that are too long fail, texts are
  // read up to their size even without a terminator, and nothing is written
  // past the target size.
  for (const size_t length : {511u, 512u, 513u, 600u, 4000u}) {
    SCOPED_TRACE(length);
    Bytes digits(length, '7');
    // The vector ends with the last digit, so only the source size can stop the read.
    Bytes buffer(digits);  // no terminator inside the source size
    EXPECT_FALSE(ConvertDataValue(S, static_cast<int32_t>(length), 0, I, 4, 0, buffer.data()));
    EXPECT_EQ(Hex(buffer.data(), 4), Hex(I32(0).data(), 4));

    // The previous conversion overwrote the first bytes, so the digits are restored before each
    // call.
    buffer = digits;
    const bool ok = ConvertDataValue(S, static_cast<int32_t>(length), 0, F, 8, 0, buffer.data());
    double f;
    std::memcpy(&f, buffer.data(), 8);
    // Even 511 sevens exceed the largest double, about 1.8e308. Both outcomes are accepted:
    // success with a huge or infinite value, or failure with zero.
    if (ok)
      EXPECT_GT(f, 1e300);
    else
      EXPECT_EQ(f, 0.0);

    buffer = digits;
    EXPECT_TRUE(ConvertDataValue(S, static_cast<int32_t>(length), 0, S, 300, 0, buffer.data()));
    // A 300-byte target holds 299 characters, at 0 to 298, and the terminator at 299.
    EXPECT_EQ(buffer[299], 0);
    EXPECT_EQ(buffer[298], '7');
  }
}

// There are no sizes here, because the function takes the widths from the types. `handled` is the
// expected return value, `invalid` the expected flag, and `expected` is empty for pairs that are
// not handled.
struct TClampCase {
  const char* name;
  uint8_t sourceType;
  Bytes source;
  uint8_t destType;
  uint8_t destDecimals;
  bool handled;
  bool invalid;
  Bytes expected;
};

// Only a value out of range counts as invalid: losing decimals does not, as -12.75 into -12 or
// 2.345 into 2.34 show. A smallint of -1 into word is reinterpreted as 65535 without the flag,
// while a largeint of 70000 is clamped to 65535 with it. An integer becomes boolean 1 here, not
// the 65535 of ConvertDataValue. INT64_MAX - 7 is the currency maximum cut to two decimals,
// 922337203685477.58.
TEST(ClampComparisonConstant, SaturatesAndReportsWhatDoesNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t day = Day(2024, 2, 29);
  const TClampCase cases[] = {
      {"integer into smallint", I, I32(40000), SI, 0, true, true, I16(32767)},
      {"integer into smallint below", I, I32(-40000), SI, 0, true, true, I16(-32768)},
      {"integer that fits smallint", I, I32(-300), SI, 0, true, false, I16(-300)},
      {"word into smallint", W, W16(40000), SI, 0, true, true, I16(32767)},
      {"float into word", F, F64(-3.9), W, 0, true, true, W16(0)},
      {"float truncated into word", F, F64(3.9), W, 0, true, false, W16(3)},
      {"BCD into smallint truncates", N, Bcd(-127500, 2), SI, 0, true, false, I16(-12)},
      {"largeint into integer", L, I64(int64_t{1} << 40), I, 0, true, true, I32(INT32_MAX)},
      {"float into integer", F, F64(-1e12), I, 0, true, true, I32(INT32_MIN)},
      {"NaN into integer", F, F64(nan), I, 0, true, true, I32(0)},
      {"boolean into integer", B, W16(65535), I, 0, true, false, I32(1)},
      {"smallint into word", SI, I16(-1), W, 0, true, false, W16(65535)},
      {"largeint into word", L, I64(70000), W, 0, true, true, W16(65535)},
      {"float into largeint", F, F64(1e300), L, 0, true, true, I64(INT64_MAX)},
      {"BCD into largeint", N, Bcd(-99999, 4), L, 0, true, false, I64(-9)},
      {"integer into boolean", I, I32(-5), B, 0, true, false, W16(1)},
      {"integer into float", I, I32(-5), F, 0, true, false, F64(-5.0)},
      {"BCD into float", N, Bcd(125000, 2), F, 0, true, false, F64(12.5)},
      {"float into BCD", F, F64(2.345), N, 2, true, false, Bcd(23400, 2)},
      {"float beyond currency into BCD", F, F64(1e16), N, 2, true, true, Bcd(INT64_MAX - 7, 2)},
      {"integer into BCD", I, I32(7), N, 1, true, false, Bcd(70000, 1)},
      {"timestamp into date", TS, F64(Ts(day, Ms(12, 0, 0, 0))), D, 0, true, false, I32(day)},
      {"date into timestamp", D, I32(day), TS, 0, true, false, F64(Ts(day, 0))},
      {"string is not handled", S, Str("12"), I, 0, false, false, {}},
      {"date into integer is not handled", D, I32(day), I, 0, false, false, {}},
      {"integer into integer is not handled", I, I32(1), I, 0, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes source = c.source;
    // Padded to the widest value, 34 bytes, so a read of the wrong width stays inside the vector.
    source.resize(34, 0);
    Bytes result(34, 0xEE);
    // Starts as true to prove that the function resets it, also for the pairs it refuses.
    bool invalid = true;
    EXPECT_EQ(ClampComparisonConstant(c.sourceType, source.data(), c.destType, invalid,
                                      result.data(), c.destDecimals),
              c.handled);
    EXPECT_EQ(invalid, c.invalid);
    if (c.handled) {
      EXPECT_EQ(Hex(result.data(), c.expected.size()), Hex(c.expected.data(), c.expected.size()));
    } else {
      // Compares the whole buffer, since a refused pair must not write a single byte.
      EXPECT_EQ(result, Bytes(34, 0xEE)) << "wrote for a pair it does not handle";
    }
  }
}

// A token of a type with a value.
void SetValue(TExpToken& t, uint8_t type, const Bytes& value, uint8_t subType = 0,
              uint8_t decimals = 0) {
  t.SetDataType(type);
  t.SetSubType(subType);
  t.SetDataDecimals(decimals);
  // The size is set before Value() is called, so the copy goes to the buffer that belongs to the
  // new size. The NULL flag is left as it was.
  t.SetDataSize(static_cast<int32_t>(value.size()));
  std::memcpy(t.Value(), value.data(), value.size());
}

// Takes exactly DataSize() bytes, so comparing the result checks the size along with the content.
Bytes ValueOf(const TExpToken& t) { return Bytes(t.Value(), t.Value() + t.DataSize()); }

TEST(AssignConvertedValue, NullSourceGivesANullZeroedTarget) {
  TExpToken source;
  SetValue(source, I, I32(5));
  // The 5 stays in the source beneath its NULL flag, so a target that copied it instead of being
  // zeroed would show.
  source.SetIsNull(true);

  TExpToken dest;
  SetValue(dest, I, I32(99));
  AssignConvertedValue(dest, source);
  EXPECT_TRUE(dest.IsNull());
  EXPECT_EQ(ValueOf(dest), I32(0));

  TExpToken memo;
  SetValue(memo, BL, Str("some text"), SUBTYPE_MEMO);
  AssignConvertedValue(memo, source);
  EXPECT_TRUE(memo.IsNull());
  // The BLOB shrinks from 10 bytes to 1, and that byte is the memo's terminator.
  EXPECT_EQ(memo.DataSize(), 1);
  EXPECT_EQ(memo.Value()[0], 0);
}

// The converted size is always the target's own: "-12345" into a 4-byte string keeps "-12" and a
// zero byte.
TEST(AssignConvertedValue, ConvertsIntoTheTargetType) {
  struct {
    const char* name;
    uint8_t sourceType;
    Bytes source;
    uint8_t destType;
    int32_t destSize;
    bool null;
    Bytes expected;
  } cases[] = {
      {"text to integer", S, Str("123"), I, 4, false, I32(123)},
      {"bad text makes NULL", S, Str("abc"), I, 4, true, I32(0)},
      {"number to boolean is 0 or 1", I, I32(5), B, 2, false, W16(1)},
      {"integer to a short string", I, I32(-12345), S, 4, false, Str("-12")},
      {"date to integer makes NULL", D, I32(700000), I, 4, true, I32(0)},
      {"BLOB to integer makes NULL", BL, I32(5), I, 4, true, I32(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TExpToken source;
    SetValue(source, c.sourceType, c.source);
    // Each row needs a fresh target, because AssignConvertedValue does not clear the NULL flag and
    // a row that fails would mark the ones after it.
    TExpToken dest;
    // The 0x55 bytes set the target size and make any byte that was not overwritten visible.
    SetValue(dest, c.destType, Bytes(static_cast<size_t>(c.destSize), 0x55));
    AssignConvertedValue(dest, source);
    EXPECT_EQ(dest.IsNull(), c.null);
    EXPECT_EQ(dest.DataType(), c.destType);
    EXPECT_EQ(dest.DataSize(), c.destSize);
    EXPECT_EQ(Hex(dest.Value(), c.expected.size()), Hex(c.expected.data(), c.expected.size()));
  }
}

TEST(AssignConvertedValue, LongStringsAreNotCutToAFixedWorkBuffer) {
  // A 700-byte text into an 800-byte string keeps every byte; into a
  // 100-byte string it is cut to 99 without splitting a character.
  std::string text;
  // 350 characters of 2 bytes each make 700 bytes, so an odd cut position falls inside a
  // character.
  for (int i = 0; i < 350; ++i) text += "\x83\x41";  // ア
  TExpToken source;
  SetValue(source, S, Str(text));

  TExpToken wide;
  SetValue(wide, S, Bytes(800, 0x55));
  AssignConvertedValue(wide, source);
  EXPECT_FALSE(wide.IsNull());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide.Value())), text);
  // The text ends at byte 700, so a zero here instead of 0x55 shows that the rest of the target
  // was cleared as well.
  EXPECT_EQ(wide.Value()[799], 0);

  TExpToken narrow;
  SetValue(narrow, S, Bytes(100, 0x55));
  AssignConvertedValue(narrow, source);
  // 99 bytes of text would end on a lone lead byte, so the cut steps back to 98, which is 49 whole
  // characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(narrow.Value())), text.substr(0, 98));

  // Larger than a token's initial block on both sides.
  TExpToken huge;
  SetValue(huge, S, Bytes(3000, 0x55));
  TExpToken hugeSource;
  SetValue(hugeSource, S, Str(std::string(2500, 'x')));
  AssignConvertedValue(huge, hugeSource);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(huge.Value())), std::string(2500, 'x'));

  TExpToken number;
  SetValue(number, F, F64(1));
  AssignConvertedValue(number, hugeSource);
  // 2500 letters are no number, so the failed conversion shows up as NULL.
  EXPECT_TRUE(number.IsNull());
}

TEST(AssignConvertedValue, BlobRules) {
  // A memo into a short string is cut to the string.
  TExpToken memo;
  SetValue(memo, BL, Str("memo text"), SUBTYPE_MEMO);
  TExpToken shortString;
  SetValue(shortString, S, Bytes(5, 0x55));
  AssignConvertedValue(shortString, memo);
  // The 5-byte string keeps 4 characters and its terminator, compared here as one block.
  EXPECT_EQ(ValueOf(shortString), Str("memo"));

  // A string into a memo keeps its terminator as the memo's.
  TExpToken text;
  SetValue(text, S, Str("abc"));
  TExpToken memoDest;
  SetValue(memoDest, BL, Bytes(1, 0), SUBTYPE_MEMO);
  AssignConvertedValue(memoDest, text);
  // 4 bytes, not 5: the string already ends in a zero byte, so the memo gets no second one.
  EXPECT_EQ(ValueOf(memoDest), Str("abc"));
  EXPECT_EQ(memoDest.DataType(), BL);

  // An integer into a memo gains a terminator; into a binary BLOB it does not.
  TExpToken integer;
  SetValue(integer, I, I32(0x41424344));
  AssignConvertedValue(memoDest, integer);
  // The integer's bytes appear lowest first, followed by the added terminator, which makes the
  // size 5.
  EXPECT_EQ(ValueOf(memoDest), (Bytes{0x44, 0x43, 0x42, 0x41, 0}));
  TExpToken blob;
  // The subtype stays 0 here, and that alone separates this target from the memo above: the
  // integer keeps its 4 bytes.
  SetValue(blob, BL, Bytes(1, 0));
  AssignConvertedValue(blob, integer);
  EXPECT_EQ(ValueOf(blob), I32(0x41424344));

  // A large BLOB grows the target's buffer.
  TExpToken big;
  SetValue(big, BL, Bytes(5000, 'q'));
  AssignConvertedValue(memoDest, big);
  // The source is a plain BLOB of 5000 bytes without a terminator, so the memo adds one at index
  // 5000.
  EXPECT_EQ(memoDest.DataSize(), 5001);
  EXPECT_EQ(memoDest.Value()[4999], 'q');
  EXPECT_EQ(memoDest.Value()[5000], 0);
}

// The largeint row tells the two readers apart: 2^32 + 7 is 4294967303 as a float, but 7 in its
// low 32 bits. Float and BCD give 0 as integers, not a truncated number. The fractions 2.75 and
// 12.5 are exact in binary, so plain equality is enough.
TEST(ValueAs, ReadsNumbersOfEveryNumericType) {
  struct {
    uint8_t type;
    Bytes value;
    long double asFloat;
    int32_t asInteger;
  } cases[] = {
      {SI, I16(-2), -2, -2},   {W, W16(65535), 65535, 65535},
      {I, I32(-7), -7, -7},    {L, I64((int64_t{1} << 32) + 7), 4294967303.0L, 7},
      {F, F64(2.75), 2.75, 0}, {N, Bcd(125000, 2), 12.5, 0},
      {S, Str("12"), 0, 0},    {D, I32(5), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(ValueAsFloat(c.type, c.value.data()), c.asFloat);
    EXPECT_EQ(ValueAsInteger(c.type, c.value.data()), c.asInteger);
  }
  EXPECT_EQ(NormalizeBooleanValue(0), 0);
  EXPECT_EQ(NormalizeBooleanValue(1), 1);
  EXPECT_EQ(NormalizeBooleanValue(65535), 1);
}

}  // namespace
}  // namespace korval
