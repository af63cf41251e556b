/*
 * Checks the expression functions mostly through whole expression texts: tables pair a text with
 * the printed result it must give. RunCases evaluates each text against one record shared by the
 * tables and compares strings, so NULL results and raised errors are tested like ordinary values.
 * RAND and the bits of PI() need the parsed node itself, so those tests parse once and evaluate
 * directly. The last test calls the rounding, time and text helpers without the evaluator.
 */
#include "engine/expr/eval/exp_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/expr/testing/exp_test_records.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using namespace korval::testing;

// One expression and its printed result. Expected is "NULL" for a NULL result, or "error: " and
// the exception's message when evaluation throws.
struct TCase {
  const char* Text;
  const char* Expected;
};

// A record with a few columns of every kind the cases below need.
TTestRecord& Row() {
  // Built on the first call and never deleted, so every table sees the same columns. Changing a
  // value here can alter the expected results of several tests.
  static TTestRecord* row = [] {
    auto* r = new TTestRecord();
    r->Add("Name", Text("  ab  "));
    // The second bytes are 0x41, 0x43 and 0x45, the codes of 'A', 'C' and 'E'. A search or trim
    // that ignored character boundaries would therefore find these letters here.
    r->Add("Kana", Text("\x83\x41\x83\x43\x83\x45"));  // アイウ
    r->Add("Blank", Null(DATATYPE_STRING, 5));
    r->Add("Sunday", Date(2024, 3, 31));
    // 12:34:56.789; the last term carries both the 56 seconds and the 789 milliseconds.
    r->Add("Noon", Time(12 * 3600000 + 34 * 60000 + 56789));
    // 23:00 plus 0.6 ms on a Monday that belongs to week 1 of the next year. The sum is a double,
    // so the fraction survives and EXTRACT(MSECOND) must round it to 1.
    r->Add("Stamp", Stamp(static_cast<double>(DayNumber(2024, 12, 30)) * EXP_MSECS_PER_DAY +
                          23 * 3600000 + 0.6));
    // An exact decimal tie at two places: it must go to 2.35, and its negative below to -2.35.
    r->Add("Rate", Bcd("2.345", 3));
    r->Add("Minus", Bcd("-2.345", 3));
    // Tells truncation from rounding: truncating to 0 places gives 9, rounding would give 10.
    r->Add("Nines", Bcd("9.9999", 4));
    // The lowest 16-bit value has no positive counterpart in its type, so ABS is expected to
    // return it unchanged; IntMin does the same for 32 bits.
    r->Add("SmallMin", Small(-32768));
    r->Add("IntMin", Int(INT32_MIN));
    r->Add("W", Word(65535));
    r->Add("NoDate", Null(DATATYPE_DATE));
    r->Add("NoInt", Null(DATATYPE_INTEGER));
    r->Add("Two", Text("ab"));
    // As a REPEAT count for the 2-byte Two this asks for 200,000,000 bytes, far over the
    // 16,777,216 limit.
    r->Add("Big", Int(100000000));
    // -5e12 ms is about -57870.37 days. Rounding the day down to -57871 leaves 54,400,000 ms,
    // which is 15:06:40, hence hour 15; truncating toward zero would give a wrong hour.
    r->Add("Ancient", Stamp(-5e12));
    return r;
  }();
  return *row;
}

// Runs the half-open range [begin, end). A failing case doesn't stop the ones after it.
void RunCases(const TCase* begin, const TCase* end) {
  for (const TCase* c = begin; c != end; ++c) {
    std::string got;
    try {
      got = Evaluate(c->Text, &Row());
    } catch (const std::exception& e) {
      // Turning the exception into text lets a table expect an error, and an unexpected one shows
      // up as a plain mismatch.
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c->Expected) << c->Text;
  }
}

// Empty results are expected as NULL, while counts and positions give 0. OCCURS('aa' IN 'aaaa') is
// 2 because the search resumes behind each match, skipping the overlapping one at position 2.
TEST(ExpFunctions, TextFunctions) {
  static constexpr TCase CASES[] = {
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abcdef' FROM 5)", "ef"},
      {"SUBSTRING('abcdef' FROM 7)", "NULL"},
      {"SUBSTRING('abcdef' FROM 2 FOR -3)", "NULL"},
      {"SUBSTRING(Kana FROM 2 FOR 2)", "\x41\x83"},  // bytes, not characters
      {"LEFT('abc' FOR 5)", "abc"},
      {"RIGHT('abc' FOR 5)", "NULL"},
      {"RIGHT('abc' FOR 2)", "bc"},
      {"LEFT('abc' FOR 0)", "NULL"},
      {"LEFT('abc' FOR -2)", "NULL"},
      {"REPEAT('ab' FOR 3)", "ababab"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPEAT('ab' FOR -1)", "NULL"},
      {"REPEAT(Two FOR 2)", "abab"},
      {"REPEAT(Two FOR Big)",
       "error: KORVAL Engine Error # 11950 SQL execution error - REPEAT result longer than "
       "16777216 bytes"},
      {"POS('c' IN 'abcabc')", "3"},
      {"POS('x' IN Blank)", "0"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"OCCURS('' IN 'abc')", "0"},
      {"POS('A' IN Kana)", "0"},  // never the trail byte of ア
      {"POS('\x83\x43' IN Kana)", "3"},
      {"OCCURS('\x41\x83' IN Kana)", "0"},
      {"REPLACE('a' WITH 'xy' IN 'banana')", "bxynxynxy"},
      {"REPLACE('a' WITH 'a' IN 'banana')", "banana"},
      {"REPLACE('banana' WITH '' IN 'banana')", "NULL"},
      {"REPLACE('' WITH 'x' IN 'banana')", "banana"},
      {"REPLACE('A' WITH 'x' IN Kana)", "\x83\x41\x83\x43\x83\x45"},
      {"TRIM(BOTH ' ' FROM '  ab  ')", "ab"},
      {"TRIM(LEADING ' ' FROM Name)", "ab  "},
      {"TRIM(TRAILING ' ' FROM Name)", "  ab"},
      {"TRIM(BOTH ' ' FROM '    ')", "NULL"},
      {"ALLTRIM(Name)", "ab"},
      // Only whole single-byte characters are trimmed: never the trail byte
      // of a double-byte character (0x5C of \x95\x5C, 0x45 of \x83\x45), and a
      // lead byte alone matches no character.
      {"TRIM(TRAILING 'E' FROM Kana)", "\x83\x41\x83\x43\x83\x45"},
      {"TRIM(TRAILING '\\' FROM '\x95\x5C\x5C\x5C')", "\x95\x5C"},
      {"TRIM(BOTH '\x95\x5C' FROM '\x95\x5C"
       "x\x95\x5C')",
       "\x95\x5C"
       "x\x95\x5C"},
      {"LENGTH(Blank)", "0"},
      {"LENGTH(Kana)", "6"},
      {"UPPER('ab\x83\x61')", "AB\x83\x61"},  // a trail byte is never folded
      {"LOWER('ABC')", "abc"},
      {"UPPER(Blank)", "NULL"},
      {"CONCAT('ab', Blank)", "ab"},
      {"CONCAT('ab', 'cd')", "abcd"},
      {"Two + Blank", "ab"},
  };
  RunCases(std::begin(CASES), std::end(CASES));
}

// The parts use 365-day years, so 400 days leave 400 - 365 = 35. Written as a 32-bit product, the
// same count wraps to 200261632 ms, which is 2 whole days. March 31 of a leap year is day 31 + 29
// + 31 = 91.
TEST(ExpFunctions, DateTimeFunctions) {
  static constexpr TCase CASES[] = {
      {"EXTRACT(DAYOFWEEK FROM Sunday)", "7"},
      {"EXTRACT(DAYOFYEAR FROM Sunday)", "91"},
      {"EXTRACT(WEEK FROM Sunday)", "13"},
      {"EXTRACT(YEAR FROM Sunday)", "2024"},
      {"EXTRACT(MONTH FROM Sunday)", "3"},
      {"EXTRACT(DAY FROM Sunday)", "31"},
      {"EXTRACT(HOUR FROM Sunday)", "0"},
      {"EXTRACT(YEAR FROM NoDate)", "NULL"},
      {"EXTRACT(HOUR FROM Noon)", "12"},
      {"EXTRACT(MINUTE FROM Noon)", "34"},
      {"EXTRACT(SECOND FROM Noon)", "56"},
      {"EXTRACT(MSECOND FROM Noon)", "789"},
      {"EXTRACT(YEAR FROM Noon)", "0"},
      {"EXTRACT(WEEK FROM Stamp)", "1"},  // 2024-12-30 is in week 1 of 2025
      {"EXTRACT(HOUR FROM Stamp)", "23"},
      {"EXTRACT(MSECOND FROM Stamp)", "1"},  // milliseconds rounded first
      {"YEARSFROMMSECS(31536000000)", "1"},
      {"DAYSFROMMSECS(31536000000)", "0"},
      {"DAYSFROMMSECS(34560000000)", "35"},    // 400 days
      {"DAYSFROMMSECS(86400000 * 400)", "2"},  // the integer product wraps
      {"MSECSFROMMSECS(61500)", "500"},
      {"SECSFROMMSECS(61500)", "1"},
      {"MINSFROMMSECS(61500)", "1"},
      {"HOURSFROMMSECS(7200000)", "2"},
      {"SECSFROMMSECS(-61500)", "-1"},
      {"SECSFROMMSECS(NoInt)", "NULL"},
      {"EXTRACT(WEEK FROM Ancient)", "0"},   // before year 1: no date
      {"EXTRACT(HOUR FROM Ancient)", "15"},  // its time of day still counts
  };
  RunCases(std::begin(CASES), std::end(CASES));
}

// Two kinds of failure are kept apart: LOG, ACOS, COT and EXP outside their range give NULL, while
// SQRT(-1) and the failing POWER cases raise an error. MOD takes the sign of its first operand.
TEST(ExpFunctions, NumericFunctions) {
  static constexpr TCase CASES[] = {
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.23456789 TO 25)", "1.23456789"},
      {"ROUND(Rate TO 2)", "2.35"},
      {"ROUND(Minus TO 2)", "-2.35"},
      {"ROUND(Rate TO 0)", "2"},
      {"TRUNCATE(2.567 TO 2)", "2.56"},
      {"TRUNCATE(-2.567 TO 2)", "-2.56"},
      {"TRUNCATE(Nines TO 0)", "9"},
      {"TRUNCATE(Nines TO 2)", "9.99"},
      {"ROUND(7 TO 2)", "7"},
      {"ROUND(NoInt)", "NULL"},
      {"ABS(SmallMin)", "-32768"},
      {"ABS(IntMin)", "-2147483648"},
      {"ABS(Minus)", "2.345"},
      {"ABS(-1.5)", "1.5"},
      {"ABS(W)", "65535"},
      {"MOD(7, -2)", "1"},
      {"MOD(-7, 2)", "-1"},
      {"MOD(7, 0)", "NULL"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"CEILING(5000000000.5)", "5000000001"},
      {"SIGN(-0.5)", "-1"},
      {"SIGN(0)", "0"},
      {"LOG(0)", "NULL"},
      {"LOG(-1)", "NULL"},
      {"ACOS(2)", "NULL"},
      {"COT(0)", "NULL"},
      {"EXP(100000)", "NULL"},
      {"LOG10(1000)", "3"},
      {"SQRT(16)", "4"},
      {"POWER(2, 10)", "1024"},
      {"ATAN2(1, 1)", "0.785398163397448"},
      {"DEGREES(PI())", "180"},
      {"RADIANS(180)", "3.14159265358979"},
      {"SQRT(NoInt)", "NULL"},
      {"POWER(NoInt, 2)", "NULL"},
      {"SQRT(-1)", "error: Invalid floating point operation"},
      {"POWER(0, -1)", "error: Invalid floating point operation"},
      {"POWER(10, 400)", "error: Floating point overflow"},
      {"CAST('12x' AS INTEGER)", "NULL"},
      {"CAST(3.9 AS INTEGER)", "3"},
  };
  RunCases(std::begin(CASES), std::end(CASES));
  // Printed results show about 15 digits, which could hide a difference in the last bits, so the
  // stored bytes are compared.
  auto pi = ParseChecked("PI()", nullptr, false);
  EvaluateExpression(*pi, nullptr, nullptr, 0);
  const uint8_t PI_BYTES[8] = {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
  EXPECT_EQ(std::memcmp(pi->Value(), PI_BYTES, 8), 0);
}

// Both trees are parsed once and evaluated 200 times. Only the range is checked, since the values
// are random: [0, 1) without an argument, whole numbers from 0 to 9 for RAND(10).
TEST(ExpFunctions, RandStaysInItsRange) {
  auto plain = ParseChecked("RAND()", nullptr, false);
  auto ranged = ParseChecked("RAND(10)", nullptr, false);
  for (int i = 0; i < 200; ++i) {
    EvaluateExpression(*plain, nullptr, nullptr, 0);
    EvaluateExpression(*ranged, nullptr, nullptr, 0);
    const double r = ReadDouble(*plain), n = ReadDouble(*ranged);
    EXPECT_TRUE(r >= 0 && r < 1) << r;
    EXPECT_TRUE(n >= 0 && n < 10 && n == std::floor(n)) << n;
  }
}

// A comparison with NULL does not count as true, so IF takes its ELSE branch. A CASE with no
// matching WHEN and no ELSE gives NULL.
TEST(ExpFunctions, Conditionals) {
  static constexpr TCase CASES[] = {
      {"IF(NoInt = 1 THEN 'a' ELSE 'b')", "b"},
      {"IFNULL(NoInt THEN 'a' ELSE 'b')", "a"},
      {"IFNULL(5 THEN 'a' ELSE 'b')", "b"},
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(3, 4)", "3"},
      {"NULLIF(NoInt, 3)", "NULL"},
      {"COALESCE(NoInt, NoInt)", "NULL"},
      {"COALESCE(NoInt, 2, 3)", "2"},
      {"CASE WHEN 1 = 2 THEN 1 END", "NULL"},
      {"CASE WHEN 1 = 2 THEN 1 WHEN 2 = 2 THEN 7 ELSE 9 END", "7"},
      {"CASE 3 WHEN 1 THEN 'one' WHEN 3 THEN 'three' ELSE 'other' END", "three"},
      {"CASE 4 WHEN 1 THEN 'one' ELSE 'other' END", "other"},
  };
  RunCases(std::begin(CASES), std::end(CASES));
}

// Currency arguments are scaled by 10000: 23450 is 2.345 and rounds to 2.35, stored as 23500.
TEST(ExpFunctions, RoundingHelpers) {
  EXPECT_EQ(RoundCurrency(2, 23450), 23500);
  EXPECT_EQ(RoundCurrency(2, -23450), -23500);
  EXPECT_EQ(RoundCurrency(0, 25000), 30000);
  EXPECT_EQ(RoundCurrency(0, -25000), -30000);
  EXPECT_EQ(RoundCurrency(9, 12345), 12345);  // capped at 4
  EXPECT_EQ(TruncateCurrency(0, 99999), 90000);
  // -1.2345 becomes -1.234; rounding down instead of toward zero would give -12350.
  EXPECT_EQ(TruncateCurrency(3, -12345), -12340);
  // The last four digits are 4807, below half a unit, so the value rounds down and stays in range.
  // Adding 5000 before dividing would overflow.
  EXPECT_EQ(RoundCurrency(0, INT64_MAX - 1000), (INT64_MAX / 10000) * 10000);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloat(0, 0.5L)), 1.0);
  // 0.25 is exact in binary, so this is a true tie and must move away from zero.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloat(1, -0.25L)), -0.3);
  EXPECT_DOUBLE_EQ(static_cast<double>(TruncateFloat(0, -2.9L)), -2.0);
  EXPECT_EQ(MSecsToMinutesPart(3 * 3600000 + 59 * 60000 + 1), 59);
  EXPECT_EQ(MSecsToHoursPart(-3 * 3600000), -3);
  EXPECT_EQ(StrRepeat("ab", 3), "ababab");
  EXPECT_EQ(StrRepeat("ab", 0), "");
  // Three matches each grow by one byte: 6 + 3 = 9.
  EXPECT_EQ(ReplacedLength("a", "xy", "banana"), 9);
  EXPECT_EQ(StrOccurrences("\x5C", "\x95\x5C\x5C"), 1);  // 表 then a real backslash
}

}  // namespace
}  // namespace korval
