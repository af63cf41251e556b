/*
 * Runs the operators on operand tokens built by the test helpers, then reads the raw value and the
 * NULL flag back from a result token. Compare wraps the plain comparisons and Arith most of the
 * arithmetic; the logic, unary, concatenation and prepared-comparison tests call the evaluators
 * themselves. Tables keep their operands as factories, so a row's tokens are built only when the
 * row runs. The byte test for texts is checked mainly against StringComparisonHolds, not against
 * listed answers, so the two must be changed together. Comparisons run with locale 0, which orders
 * texts bytewise, so the expected answers do not depend on a collation.
 */
#include "engine/expr/eval/exp_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/expr/testing/exp_test_values.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using namespace korval::testing;
using TMake = std::function<TTokenPtr()>;

// Returns the truth of a comparison and also checks its form: the word must be exactly 0 or 1 and
// the result not NULL. Tests that go through here therefore check both rules on each call.
bool Compare(TExpOperator op, const TExpToken& l, const TExpToken& r) {
  auto result = Result(DATATYPE_BOOLEAN);
  // 7 is neither 0 nor 1, so an operator that returned without writing would fail the check below
  // instead of passing for FALSE.
  EncodeFixed16(result->Value(), 7);  // a stale word must not survive
  EvaluateBinaryOperator(op, l, r, *result, 0);
  const uint16_t word = ReadWord(*result);
  EXPECT_TRUE(word == 0 || word == 1) << word;
  EXPECT_FALSE(result->IsNull());
  return word == 1;
}

constexpr TExpOperator COMPARISONS[] = {eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE};

// The NULL table: one NULL operand and both NULL, for every comparison, over
// a number pair and over a date pair.
TEST(ExpOperators, NullTableOfComparisons) {
  // OneNull is the answer whichever side the NULL is on; the loop tries both sides.
  struct TRow {
    TExpOperator Op;
    bool OneNull, BothNull;
  };
  // Two NULLs are equal, so the operators that admit equality (=, >=, <=) hold for them. With a
  // single NULL only <> holds, and both >= and <= are FALSE.
  constexpr TRow TRUTH_TABLE[] = {{eoEQ, false, true},  {eoNE, true, false}, {eoGT, false, false},
                                  {eoLT, false, false}, {eoGE, false, true}, {eoLE, false, true}};
  for (uint8_t type : {DATATYPE_INTEGER, DATATYPE_DATE, DATATYPE_FLOAT, DATATYPE_BOOLEAN}) {
    for (const TRow& row : TRUTH_TABLE) {
      SCOPED_TRACE(std::string(OperatorText(row.Op)) + " type " + std::to_string(type));
      auto value = TypedToken(type, ExpFixedWidth(type));
      EXPECT_EQ(Compare(row.Op, *Null(type), *value), row.OneNull);
      EXPECT_EQ(Compare(row.Op, *value, *Null(type)), row.OneNull);
      EXPECT_EQ(Compare(row.Op, *Null(type), *Null(type)), row.BothNull);
      // A typed NULL against an untyped one must answer as two NULLs of the same type do; IS NULL
      // relies on this.
      EXPECT_EQ(Compare(row.Op, *Null(type), *Null()), row.BothNull);
    }
  }
}

TEST(ExpOperators, NullTextsOrderedByTheirBuffers) {
  // The buffer of this NULL reads as an empty text, so it orders below "a" and level with "".
  auto nullText = Null(DATATYPE_STRING, 5);
  // > and < between texts, >= and <= with a text on the left: the buffers.
  EXPECT_FALSE(Compare(eoGT, *nullText, *Text("a")));
  // The rule for one NULL would give FALSE here. TRUE shows that the buffers were compared: an
  // empty text sorts before "a".
  EXPECT_TRUE(Compare(eoLT, *nullText, *Text("a")));
  EXPECT_TRUE(Compare(eoGT, *Text("a"), *nullText));
  EXPECT_TRUE(Compare(eoLE, *nullText, *Text("a")));
  EXPECT_TRUE(Compare(eoGE, *Text("a"), *Null()));
  // Holds because the buffers are equal, while = on the same two operands is FALSE below. For
  // texts, >= is thus not the same as "> or =" once a NULL is involved.
  EXPECT_TRUE(Compare(eoGE, *nullText, *Text("")));
  // = and <> keep the NULL rule.
  EXPECT_FALSE(Compare(eoEQ, *nullText, *Text("")));
  EXPECT_TRUE(Compare(eoNE, *nullText, *Text("")));
  // A NULL text on the right of >= against a number-free left text...
  EXPECT_TRUE(Compare(eoGE, *Text("b"), *nullText));
  // ...but a NULL on the left of >= against an untyped NULL keeps the texts.
  EXPECT_TRUE(Compare(eoLE, *nullText, *Null()));
  // IS NULL is = NULL, IS NOT NULL <> NULL, for texts too.
  EXPECT_TRUE(Compare(eoEQ, *nullText, *Null()));
  EXPECT_FALSE(Compare(eoNE, *nullText, *Null()));
  // A text that is not NULL fails = against NULL; this is the IS NULL test on a filled value.
  EXPECT_FALSE(Compare(eoEQ, *Text("x"), *Null()));
}

// Every pair of the comparison matrix, each with an equal, a smaller and a
// larger right operand where the pair is ordered.
TEST(ExpOperators, ComparisonMatrix) {
  struct TRow {
    const char* Name;
    TMake Left, Equal, Larger;  // Larger: null for equality-only pairs
  };
  const int32_t day = DayNumber(2024, 4, 1);
  // A timestamp counts milliseconds, so a date equals exactly one timestamp, its day number times
  // the milliseconds of a day. One millisecond more must already order above the date.
  const double midnight = static_cast<double>(day) * EXP_MSECS_PER_DAY;
  // The values are picked so that a wrong common type shows. A word of 65535 read as signed 16
  // bits would be -1. 2^62 + 1 and 2^62 + 2 round to the same double, so largeints must compare as
  // integers. -3.5 with one place equals -3.5000 with four, so the scale must not count. An
  // integer meets a boolean by truth, so 5 equals TRUE.
  const TRow ROWS[] = {
      {"text/text", [] { return Text("abc"); }, [] { return Text("abc"); },
       [] { return Text("abd"); }},
      {"memo/text", [] { return Text("abc", DATATYPE_BLOB); }, [] { return Text("abc"); },
       [] { return Text("abcd"); }},
      {"smallint/integer", [] { return Small(-5); }, [] { return Int(-5); },
       [] { return Int(70000); }},
      {"word/smallint", [] { return Word(65535); }, [] { return Large(65535); },
       [] { return Large(65536); }},
      {"integer/largeint", [] { return Int(-1); }, [] { return Large(-1); },
       [] { return Large(int64_t{1} << 40); }},
      {"largeint exact", [] { return Large((int64_t{1} << 62) + 1); },
       [] { return Large((int64_t{1} << 62) + 1); }, [] { return Large((int64_t{1} << 62) + 2); }},
      {"integer/float", [] { return Int(3); }, [] { return Float(3.0); },
       [] { return Float(3.5); }},
      {"float/word", [] { return Float(2.0); }, [] { return Word(2); }, [] { return Word(3); }},
      {"float/float", [] { return Float(-0.5); }, [] { return Float(-0.5); },
       [] { return Float(0.25); }},
      // Past 2^53 a largeint has no exact double: 2^53 + 1 must not round
      // onto the float 2^53.
      {"float/largeint 2^53", [] { return Float(9007199254740992.0); },
       [] { return Large(int64_t{1} << 53); }, [] { return Large((int64_t{1} << 53) + 1); }},
      {"largeint/float -2^53", [] { return Large(-(int64_t{1} << 53) - 1); },
       [] { return Large(-(int64_t{1} << 53) - 1); }, [] { return Float(-9007199254740992.0); }},
      {"BCD/integer", [] { return Bcd("12", 2); }, [] { return Int(12); }, [] { return Int(13); }},
      {"integer/BCD", [] { return Int(12); }, [] { return Bcd("12.00", 2); },
       [] { return Bcd("12.01", 2); }},
      {"BCD/float", [] { return Bcd("1.25", 2); }, [] { return Float(1.25); },
       [] { return Float(1.26); }},
      {"BCD/BCD", [] { return Bcd("-3.5", 1); }, [] { return Bcd("-3.5000", 4); },
       [] { return Bcd("-3.4999", 4); }},
      {"date/date", [] { return Date(2024, 4, 1); }, [] { return Date(2024, 4, 1); },
       [] { return Date(2024, 4, 2); }},
      {"date/timestamp", [] { return Date(2024, 4, 1); }, [=] { return Stamp(midnight); },
       [=] { return Stamp(midnight + 1); }},
      {"timestamp/date", [=] { return Stamp(midnight); }, [] { return Date(2024, 4, 1); },
       [] { return Date(2024, 4, 2); }},
      {"timestamp/timestamp", [] { return Stamp(5e12); }, [] { return Stamp(5e12); },
       [] { return Stamp(5e12 + 1); }},
      {"time/time", [] { return Time(1000); }, [] { return Time(1000); },
       [] { return Time(1001); }},
      {"boolean/boolean", [] { return Bool(true); }, [] { return Bool(true); }, nullptr},
      {"boolean/integer", [] { return Bool(true); }, [] { return Int(5); }, nullptr},
      {"integer/boolean", [] { return Int(0); }, [] { return Bool(false); }, nullptr},
      {"bytes/varbytes", [] { return Bytes("ab\0c"); },
       [] { return Bytes("ab\0c", DATATYPE_VARBYTES); }, nullptr},
  };
  for (const TRow& row : ROWS) {
    SCOPED_TRACE(row.Name);
    auto l = row.Left();
    auto eq = row.Equal();
    EXPECT_TRUE(Compare(eoEQ, *l, *eq));
    EXPECT_FALSE(Compare(eoNE, *l, *eq));
    // A nullptr in the table gives an empty std::function, which tests as false: such pairs have =
    // and <> only, and their ordering is not checked here.
    if (!row.Larger) continue;
    auto big = row.Larger();
    EXPECT_TRUE(Compare(eoGE, *l, *eq));
    EXPECT_TRUE(Compare(eoLE, *l, *eq));
    EXPECT_FALSE(Compare(eoGT, *l, *eq));
    EXPECT_FALSE(Compare(eoEQ, *l, *big));
    EXPECT_TRUE(Compare(eoNE, *l, *big));
    EXPECT_TRUE(Compare(eoLT, *l, *big));
    EXPECT_TRUE(Compare(eoLE, *l, *big));
    EXPECT_FALSE(Compare(eoGT, *l, *big));
    // Swapping the operands also covers the reverse type pair: the integer/largeint row runs
    // largeint against integer here.
    EXPECT_TRUE(Compare(eoGT, *big, *l));
    EXPECT_FALSE(Compare(eoGE, *l, *big));
  }
}

TEST(ExpOperators, ComparisonsWithoutOrderOrPairGiveFixedResults) {
  // Booleans and bytes: = and <> only; their ordering is FALSE.
  EXPECT_TRUE(Compare(eoEQ, *Bool(false), *Int(0)));
  EXPECT_FALSE(Compare(eoEQ, *Bool(true), *Int(0)));
  // FALSE although TRUE is the larger word: booleans have no ordering.
  EXPECT_FALSE(Compare(eoGT, *Bool(true), *Bool(false)));
  EXPECT_FALSE(Compare(eoEQ, *Bytes("ab"), *Bytes("ac")));
  // FALSE although "ab" sorts before "ac" bytewise: byte values have no ordering either.
  EXPECT_FALSE(Compare(eoLT, *Bytes("ab"), *Bytes("ac")));
  // A value against a non-NULL untyped operand: = FALSE, <> TRUE.
  auto untyped = TypedToken(DATATYPE_UNKNOWN, 4);
  // An untyped operand that is not NULL equals nothing, not even zero or an empty text. Each
  // lambda has a type of its own, so the TMake wrappers give the list one element type.
  for (TMake make : {TMake([] { return Int(0); }), TMake([] { return Date(2000, 1, 1); }),
                     TMake([] { return Text(""); })}) {
    auto v = make();
    EXPECT_FALSE(Compare(eoEQ, *v, *untyped));
    EXPECT_TRUE(Compare(eoNE, *v, *untyped));
  }
  // Pairs no table lists (a date against a number, a time against a date):
  // a fixed answer whatever the result held before.
  for (TExpOperator op : COMPARISONS) {
    // Only <> is expected to hold, since such a pair is neither equal nor ordered. The stale word
    // that Compare plants makes an unwritten result fail here.
    EXPECT_EQ(Compare(op, *Date(2000, 1, 1), *Int(5)), op == eoNE) << OperatorText(op);
    EXPECT_EQ(Compare(op, *Time(5), *Date(2000, 1, 1)), op == eoNE) << OperatorText(op);
  }
}

TEST(ExpOperators, LogicalOperatorsReadWordsNotNullFlags) {
  auto nullTrue = Bool(true);
  // The flag is set over a word that still holds 1. AND must read the word and ignore the flag, so
  // TRUE AND TRUE gives 1.
  nullTrue->SetIsNull(true);
  auto result = Result(DATATYPE_BOOLEAN);
  EvaluateBinaryOperator(eoAND, *nullTrue, *Bool(true), *result, 0);
  EXPECT_EQ(ReadWord(*result), 1);
  auto five = TypedToken(DATATYPE_BOOLEAN, 2);
  // A nonzero word counts as TRUE, yet results are written as 0 or 1: FALSE OR 5 must give 1, not
  // 5, and NOT 5 must give 0, which a bitwise complement would not.
  EncodeFixed16(five->Value(), 5);
  EvaluateBinaryOperator(eoOR, *Bool(false), *five, *result, 0);
  EXPECT_EQ(ReadWord(*result), 1);
  EvaluateBinaryOperator(eoAND, *five, *Bool(false), *result, 0);
  EXPECT_EQ(ReadWord(*result), 0);
  EvaluateUnaryOperator(eoNOT, *five, *result);
  EXPECT_EQ(ReadWord(*result), 0);
  // Logic has no NULL result: the word under this NULL counts as FALSE, so NOT gives TRUE.
  EvaluateUnaryOperator(eoNOT, *Null(DATATYPE_BOOLEAN), *result);
  EXPECT_EQ(ReadWord(*result), 1);
}

// Evaluates into a new result token of the type the caller names. No type checker runs here, so
// the caller must name the type it would assign, because the operators write the value in that
// representation.
TTokenPtr Arith(TExpOperator op, const TExpToken& l, const TExpToken& r, uint8_t resultType,
                uint8_t decimals = 0) {
  auto result = Result(resultType, decimals);
  EvaluateBinaryOperator(op, l, r, *result, 0);
  return result;
}

TEST(ExpOperators, IntegerArithmeticWrapsAndDividesToFloat) {
  // Small operands are widened before the addition, so 32767 + 1 gives 32768 and does not wrap at
  // 16 bits.
  EXPECT_EQ(ReadInt32(*Arith(eoADD, *Small(32767), *Small(1), DATATYPE_INTEGER)), 32768);
  // Wraps to the smallest 32-bit integer. It is written as a subtraction because 2147483648 does
  // not fit an int literal.
  EXPECT_EQ(ReadInt32(*Arith(eoADD, *Int(2147483647), *Int(1), DATATYPE_INTEGER)), -2147483647 - 1);
  // 65535 x 65535 = 4294836225; less 2^32 = 4294967296 this leaves -131071.
  EXPECT_EQ(ReadInt32(*Arith(eoMUL, *Word(65535), *Word(65535), DATATYPE_INTEGER)), -131071);
  EXPECT_EQ(ReadInt32(*Arith(eoSUB, *Word(0), *Small(-1), DATATYPE_INTEGER)), 1);
  // Twice 2^63 - 1 is 2^64 - 2, which wraps to -2 in 64 bits.
  EXPECT_EQ(ReadInt64(*Arith(eoMUL, *Large(INT64_MAX), *Int(2), DATATYPE_LARGEINT)), -2);
  EXPECT_EQ(ReadInt64(*Arith(eoSUB, *Int(5), *Large(7), DATATYPE_LARGEINT)), -2);
  // DIV of two integers keeps the fraction: 7 / 2 gives 3.5, not 3.
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoDIV, *Int(7), *Int(2), DATATYPE_FLOAT)), 3.5);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoDIV, *Large(-9), *Small(2), DATATYPE_FLOAT)), -4.5);
}

TEST(ExpOperators, ModAndDivisionByZero) {
  struct TRow {
    TMake L, R;
    bool IsNull;
    int64_t Value;
  };
  // The remainder takes the sign of the left operand: 7 MOD -2 is 1 and -7 MOD 2 is -1. The
  // smallest integer MOD -1 must give 0 without being computed by a plain %, since the quotient
  // overflows and C++ leaves that undefined. The word 65535 gives 5; read as signed it would give
  // -1.
  const TRow ROWS[] = {
      {[] { return Int(7); }, [] { return Int(-2); }, false, 1},
      {[] { return Int(-7); }, [] { return Int(2); }, false, -1},
      {[] { return Int(INT32_MIN); }, [] { return Int(-1); }, false, 0},
      {[] { return Large(INT64_MIN); }, [] { return Int(-1); }, false, 0},
      {[] { return Large(-10000000001); }, [] { return Small(10); }, false, -1},
      {[] { return Word(65535); }, [] { return Small(10); }, false, 5},
      {[] { return Int(7); }, [] { return Int(0); }, true, 0},
      {[] { return Large(7); }, [] { return Word(0); }, true, 0},
  };
  for (const TRow& row : ROWS) {
    auto l = row.L();
    auto r = row.R();
    // A largeint on either side calls for a largeint result, even where the remainder itself is
    // small.
    const bool large = l->DataType() == DATATYPE_LARGEINT || r->DataType() == DATATYPE_LARGEINT;
    auto result = Arith(eoMOD, *l, *r, large ? DATATYPE_LARGEINT : DATATYPE_INTEGER);
    EXPECT_EQ(result->IsNull(), row.IsNull);
    // The Value of a NULL row is only a filler and is not compared.
    if (!row.IsNull) {
      EXPECT_EQ(ReadIntegerValue(*result), row.Value);
    }
  }
  // Division by zero: NULL, the buffer left as it was.
  struct TDiv {
    TMake L, R;
    uint8_t Type;
  };
  // Covers the integer, float and currency divisions and their mixtures. A NaN divisor gives NULL
  // just as a zero does.
  const TDiv DIVS[] = {
      {[] { return Int(7); }, [] { return Int(0); }, DATATYPE_FLOAT},
      {[] { return Float(7); }, [] { return Float(0.0); }, DATATYPE_FLOAT},
      {[] { return Float(7); }, [] { return Float(std::nan("")); }, DATATYPE_FLOAT},
      {[] { return Bcd("7", 2); }, [] { return Bcd("0", 2); }, DATATYPE_BCD},
      {[] { return Bcd("7", 2); }, [] { return Int(0); }, DATATYPE_BCD},
      {[] { return Int(7); }, [] { return Bcd("0", 2); }, DATATYPE_BCD},
      {[] { return Float(7); }, [] { return Bcd("0", 2); }, DATATYPE_FLOAT},
  };
  for (const TDiv& row : DIVS) {
    auto result = Result(row.Type);
    // A fill that no quotient is expected to leave, so a write to the first byte shows. Division
    // by zero sets only the NULL flag, unlike arithmetic on a NULL operand, which also zeroes the
    // value.
    std::memset(result->Value(), 0xAB, 8);
    EvaluateBinaryOperator(eoDIV, *row.L(), *row.R(), *result, 0);
    EXPECT_TRUE(result->IsNull());
    EXPECT_EQ(result->Value()[0], 0xAB);
  }
}

TEST(ExpOperators, ArithmeticOnNullGivesZeroedNull) {
  for (TExpOperator op : {eoADD, eoSUB, eoMUL, eoDIV, eoMOD}) {
    auto result = Result(DATATYPE_INTEGER);
    // A nonzero start value, so that the zero read below proves the operator cleared the buffer.
    EncodeFixed32(result->Value(), 99);
    EvaluateBinaryOperator(op, *Int(5), *Null(DATATYPE_INTEGER), *result, 0);
    EXPECT_TRUE(result->IsNull());
    EXPECT_EQ(ReadInt32(*result), 0);
  }
  auto neg = Result(DATATYPE_INTEGER);
  EvaluateUnaryOperator(eoMINUS, *Null(DATATYPE_INTEGER), *neg);
  EXPECT_TRUE(neg->IsNull());
}

TEST(ExpOperators, CurrencyArithmeticRoundsTiesToEven) {
  // 1.25 x 3.333 = 4.16625: 41662.5 units, to the even 41662, stored at
  // the left operand's scale.
  auto product = Arith(eoMUL, *Bcd("1.25", 4), *Bcd("3.333", 3), DATATYPE_BCD, 4);
  rtl::TCurrency c;
  ASSERT_TRUE(ReadCurrency(*product, c));
  // Raw counts ten-thousandths, so 41662 stands for 4.1662.
  EXPECT_EQ(c.Raw(), 41662);
  product = Arith(eoMUL, *Bcd("1.25", 2), *Bcd("3.333", 3), DATATYPE_BCD, 2);
  EXPECT_EQ(rtl::DecodeBcd(product->Value()).Places(), 2);
  EXPECT_EQ(BcdText(*product), "4.17");
  struct TRow {
    TExpOperator Op;
    TMake L, R;
    // The expected result in ten-thousandths: 1.5 + 2 = 3.5 is 35000, and 1 / 3 is cut to 3333.
    int64_t Units;
  };
  // Integers stand on both sides of BCD operands, since subtraction and division depend on the
  // order. The two tie rows differ in direction, 0.5 down to 0 and 1.5 up to 2, so neither
  // truncation nor rounding half up passes both.
  const TRow ROWS[] = {
      {eoADD, [] { return Bcd("1.5", 1); }, [] { return Int(2); }, 35000},
      {eoSUB, [] { return Int(2); }, [] { return Bcd("1.5", 1); }, 5000},
      {eoMUL, [] { return Bcd("1.5", 1); }, [] { return Large(-3); }, -45000},
      {eoDIV, [] { return Bcd("1", 4); }, [] { return Int(3); }, 3333},
      {eoDIV, [] { return Int(1); }, [] { return Bcd("8", 4); }, 1250},
      {eoADD, [] { return Bcd("0.0001", 4); }, [] { return Bcd("0.0002", 4); }, 3},
      {eoSUB, [] { return Bcd("0.0001", 4); }, [] { return Bcd("0.0002", 4); }, -1},
      {eoDIV, [] { return Bcd("1", 4); }, [] { return Bcd("8", 4); }, 1250},
      {eoDIV, [] { return Bcd("0.0001", 4); }, [] { return Bcd("2", 4); }, 0},  // 0.5 to even
      {eoDIV, [] { return Bcd("0.0003", 4); }, [] { return Bcd("2", 4); }, 2},  // 1.5 to even
  };
  for (const TRow& row : ROWS) {
    auto result = Arith(row.Op, *row.L(), *row.R(), DATATYPE_BCD, 4);
    ASSERT_TRUE(ReadCurrency(*result, c));
    EXPECT_EQ(c.Raw(), row.Units);
  }
  // BCD with float gives a float.
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoADD, *Bcd("1.25", 2), *Float(0.5), DATATYPE_FLOAT)), 1.75);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoSUB, *Float(0.5), *Bcd("1.25", 2), DATATYPE_FLOAT)), -0.75);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoMUL, *Bcd("1.5", 2), *Float(2), DATATYPE_FLOAT)), 3.0);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoDIV, *Bcd("3", 2), *Float(2), DATATYPE_FLOAT)), 1.5);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoDIV, *Float(3), *Bcd("2", 2), DATATYPE_FLOAT)), 1.5);
  // Out of the currency range: the conversion error.
  EXPECT_THROW(Arith(eoMUL, *Bcd("900000000000000", 0), *Int(100), DATATYPE_BCD),
               rtl::EConvertError);
}

TEST(ExpOperators, FloatArithmeticNeverGivesInfinity) {
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoSUB, *Float(0.5), *Int(2), DATATYPE_FLOAT)), -1.5);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoMUL, *Large(3), *Float(0.5), DATATYPE_FLOAT)), 1.5);
  // The product 1e600 is beyond a double's range of about 1.8e308. It must raise the error, not
  // store infinity; the quotient below has the same size.
  EXPECT_THROW(Arith(eoMUL, *Float(1e300), *Float(1e300), DATATYPE_FLOAT), EExpFloatError);
  EXPECT_THROW(Arith(eoDIV, *Float(1e300), *Float(1e-300), DATATYPE_FLOAT), EExpFloatError);
}

TEST(ExpOperators, DateAndTimeArithmetic) {
  // Two dates subtract to a count of days: February 2017 has 28.
  EXPECT_EQ(ReadInt32(*Arith(eoSUB, *Date(2017, 3, 1), *Date(2017, 2, 1), DATATYPE_INTEGER)), 28);
  EXPECT_EQ(ReadInt32(*Arith(eoADD, *Date(2017, 1, 1), *Int(31), DATATYPE_DATE)),
            DayNumber(2017, 2, 1));
  EXPECT_EQ(ReadInt32(*Arith(eoADD, *Small(31), *Date(2017, 1, 1), DATATYPE_DATE)),
            DayNumber(2017, 2, 1));
  // Only the low 32 bits of the largeint count as days: 2^32 + 31 acts as 31, which leads from 1
  // February back to 1 January.
  EXPECT_EQ(
      ReadInt32(*Arith(eoSUB, *Date(2017, 2, 1), *Large((int64_t{1} << 32) + 31), DATATYPE_DATE)),
      DayNumber(2017, 1, 1));
  // A time does not wrap at midnight: 23 h + 2 h stays 25 h, or 90000000 ms.
  EXPECT_EQ(ReadInt32(*Arith(eoADD, *Time(23 * 3600000), *Int(2 * 3600000), DATATYPE_TIME)),
            90000000);
  EXPECT_EQ(ReadInt32(*Arith(eoSUB, *Time(1000), *Time(3000), DATATYPE_INTEGER)), -2000);
  // Five seconds past midnight, so that subtracting the date leaves 5000 and subtracting a time of
  // 5000 leaves midnight.
  const double stamp = static_cast<double>(DayNumber(2024, 4, 1)) * EXP_MSECS_PER_DAY + 5000;
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoADD, *Stamp(stamp), *Int(-5000), DATATYPE_TIMESTAMP)),
                   stamp - 5000);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoADD, *Word(1), *Stamp(stamp), DATATYPE_TIMESTAMP)),
                   stamp + 1);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoSUB, *Stamp(stamp), *Date(2024, 4, 1), DATATYPE_FLOAT)),
                   5000);
  // A time is subtracted as an amount of milliseconds and the result stays a timestamp, whereas a
  // date or another timestamp gives a difference as a float.
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoSUB, *Stamp(stamp), *Time(5000), DATATYPE_TIMESTAMP)),
                   stamp - 5000);
  EXPECT_DOUBLE_EQ(ReadDouble(*Arith(eoSUB, *Stamp(stamp), *Stamp(1000), DATATYPE_FLOAT)),
                   stamp - 1000);
  // Pairs that compute nothing leave the result alone.
  auto result = Result(DATATYPE_FLOAT);
  // A marker value. The two calls below share this token, so 42 at the end shows that neither of
  // them wrote to it.
  EncodeDouble(result->Value(), 42);
  EvaluateBinaryOperator(eoADD, *Float(1), *Date(2000, 1, 1), *result, 0);
  EvaluateBinaryOperator(eoMUL, *Int(2), *Date(2000, 1, 1), *result, 0);
  EXPECT_DOUBLE_EQ(ReadDouble(*result), 42);
}

TEST(ExpOperators, UnaryMinusAndPlus) {
  auto r = Result(DATATYPE_SMALLINT);
  // 32768 does not fit 16 bits, so the negation wraps back to -32768. INT64_MIN below does the
  // same in 64 bits.
  EvaluateUnaryOperator(eoMINUS, *Small(-32768), *r);
  EXPECT_EQ(ReadSmallInt(*r), -32768);
  r = Result(DATATYPE_INTEGER);
  EvaluateUnaryOperator(eoMINUS, *Int(5), *r);
  EXPECT_EQ(ReadInt32(*r), -5);
  r = Result(DATATYPE_LARGEINT);
  EvaluateUnaryOperator(eoMINUS, *Large(INT64_MIN), *r);
  EXPECT_EQ(ReadInt64(*r), INT64_MIN);
  r = Result(DATATYPE_FLOAT);
  EvaluateUnaryOperator(eoMINUS, *Float(2.5), *r);
  EXPECT_DOUBLE_EQ(ReadDouble(*r), -2.5);
  r = Result(DATATYPE_BCD, 2);
  EvaluateUnaryOperator(eoMINUS, *Bcd("1.25", 2), *r);
  EXPECT_EQ(BcdText(*r), "-1.25");
  r = Result(DATATYPE_STRING);
  // Unary plus passes its operand on unchanged and accepts texts as well as numbers.
  EvaluateUnaryOperator(eoPLUS, *Text("abc"), *r);
  EXPECT_EQ(TokenText(*r), "abc");
}

TEST(ExpOperators, ConcatenationCountsNullTextsAsTheirBuffers) {
  auto result = Result(DATATYPE_STRING);
  EvaluateBinaryOperator(eoADD, *Text("abc"), *Null(DATATYPE_STRING, 4), *result, 0);
  EXPECT_EQ(TokenText(*result), "abc");
  EXPECT_FALSE(result->IsNull());
  auto stale = Null(DATATYPE_STRING, 4);
  WriteText(*stale, "xy");
  // The flag goes on after the write, which leaves a NULL with "xy" in its buffer; concatenation
  // must still take that text.
  stale->SetIsNull(true);
  EvaluateBinaryOperator(eoADD, *stale, *Text("z"), *result, 0);
  EXPECT_EQ(TokenText(*result), "xyz");
  // Texts longer than the size set beforehand still fit.
  const std::string big(3000, 'q');
  // Far below the 6000 bytes of the result, so the text fits only if the operator grows the size
  // itself.
  result->SetDataSize(2);
  EvaluateBinaryOperator(eoADD, *Text(big), *Text(big, DATATYPE_BLOB), *result, 0);
  EXPECT_EQ(TokenText(*result), big + big);
}

TEST(ExpOperators, PreparedTextComparison) {
  auto result = Result(DATATYPE_BOOLEAN);
  auto run = [&](TExpOperator op, int32_t partial, bool ci, const TExpToken& l,
                 const TExpToken& r) {
    EvaluateStringComparison(op, partial, ci, l, r, *result, 0);
    return ReadWord(*result) == 1;
  };
  // Only the first 3 bytes are compared, so the longer left text still counts as equal; this is
  // how a trailing wildcard is evaluated.
  EXPECT_TRUE(run(eoEQ, 3, false, *Text("abcdef"), *Text("abc")));
  EXPECT_FALSE(run(eoEQ, 3, false, *Text("abd"), *Text("abc")));
  EXPECT_TRUE(run(eoEQ, 0, true, *Text("ABC"), *Text("abc")));
  EXPECT_FALSE(run(eoEQ, 0, false, *Text("ABC"), *Text("abc")));
  EXPECT_TRUE(run(eoNE, 0, false, *Text("ABC"), *Text("abc")));
  EXPECT_TRUE(run(eoEQ, 0, false, *Null(DATATYPE_STRING), *Null()));
  // The NULL rule is applied before any bytes are compared: = is FALSE here although both buffers
  // read as empty.
  EXPECT_FALSE(run(eoEQ, 2, false, *Null(DATATYPE_STRING), *Text("")));
  EXPECT_TRUE(run(eoNE, 2, false, *Null(DATATYPE_STRING), *Text("")));
}

// The byte test agrees with the comparison it stands for wherever it is
// offered, over stored texts of a field's width: CP932 texts whose trail
// bytes are ASCII letters (ア 0x83 0x41, 表 0x95 0x5C), full-width and
// half-width kana (カ 0x83 0x4A, ｶ 0xB6), letters of both cases, a text cut
// within a character, empty texts, right texts longer than the field.
TEST(ExpOperators, TextComparisonOnBytesAgreesWithTheComparison) {
  // Used both as left and as right texts. Some literals are split in two because a hex escape
  // would otherwise swallow a following letter such as "a" as another digit.
  const std::string texts[] = {"",
                               "a",
                               "A",
                               "ab",
                               "AB",
                               "aB",
                               "abc",
                               "\x83\x41",
                               "\x83\x61",
                               "\x83\x41"
                               "a",
                               "\x83\x41"
                               "A",
                               "\x83",
                               "\x83\x4a",
                               "\xb6",
                               "\xb6\xde",
                               "\x83\x4a\x83\x4a",
                               "\x95\x5c",
                               "\x95\x5c"
                               "a",
                               "\x89\xef\x94\xef",
                               "\x89\xef\x94\xef\x8e\xfb",
                               "1",
                               "12",
                               "abcdef"};
  // Shorter than the two six-byte texts: "abcdef" loses its last letter and the three-character
  // one is cut after a lead byte. Cut texts fill the field and have no zero byte behind them.
  constexpr size_t WIDTH = 5;
  // Counts the settings the byte test accepts, because one that refused too often would be skipped
  // and pass unseen.
  int decided = 0;
  for (const std::string& right : texts) {
    // 0 compares whole texts, and 6 asks for a prefix longer than the field.
    for (const int32_t partial : {0, 1, 2, 3, 4, 6}) {
      for (const bool ci : {false, true}) {
        TTextBytesTest test;
        if (!TextComparisonOnBytes(partial, ci, right, 0, test)) {
          // Only a letter that starts a character keeps a folded
          // comparison from its bytes.
          EXPECT_TRUE(ci) << right;
          continue;
        }
        ++decided;
        for (const std::string& left : texts) {
          // Zeroed, because the byte test needs a zero byte after a text shorter than the field.
          char stored[WIDTH] = {};
          const std::string kept = left.substr(0, WIDTH);
          std::memcpy(stored, kept.data(), kept.size());
          // The length is bounded by the field, since a text that fills it has no terminator.
          const std::string_view leftText(stored, strnlen(stored, WIDTH));
          for (const TExpOperator op : {eoEQ, eoNE}) {
            // Equal answers for =, so comparing it with (op == eoEQ) gives the answer expected for
            // either operator: equal texts must satisfy = and fail <>.
            EXPECT_EQ(test.Equal(stored, WIDTH) == (op == eoEQ),
                      StringComparisonHolds(op, partial, ci, leftText, false, right, false, 0))
                << "left " << left << " right " << right << " partial " << partial << " ci " << ci;
          }
        }
      }
    }
  }
  // 23 texts by 6 lengths by 2 case settings make 276 tries. The 138 case-sensitive ones must be
  // decided, so passing 200 also needs more than 62 of those that ignore case.
  EXPECT_GT(decided, 200);
  TTextBytesTest test;
  EXPECT_FALSE(TextComparisonOnBytes(0, false, "a", 1041, test)) << "another locale collates";
  // The third byte is the letter "a" at a character start, so folding could change it and the
  // bytes alone cannot decide.
  EXPECT_FALSE(TextComparisonOnBytes(3, true,
                                     "\x83\x41"
                                     "a",
                                     0, test))
      << "a letter starts";
  // The same text, but the two compared bytes are one double-byte character and the "a" lies
  // behind them.
  EXPECT_TRUE(TextComparisonOnBytes(2, true,
                                    "\x83\x41"
                                    "a",
                                    0, test))
      << "beyond the prefix";
  // The second byte has the value of "A", but as a trail byte it has no case, so the byte test
  // still applies.
  EXPECT_TRUE(TextComparisonOnBytes(2, true, "\x83\x41", 0, test)) << "a letter as trail byte";
}

TEST(ExpOperators, LikePatterns) {
  struct TRow {
    const char* Value;
    const char* Pattern;
    const char* Escape;
    bool Match;
  };
  // After a '%' the matcher must retry at later positions: "%abd" first fails in "abcabd" at "abc"
  // and then succeeds at the second "ab". A doubled '%' needs at least one character, so "a%%"
  // matches "ab" but not "a". With a double-byte escape, a pattern ending in that escape does not
  // match even a text with the same bytes.
  constexpr TRow ROWS[] = {
      {"ab", "a%", "", true},
      {"ab", "a_", "", true},
      {"abc", "a_", "", false},
      {"a%c", "a\\%c", "\\", true},
      {"abc", "a\\%c", "\\", false},
      {"a_c", "a\\_c", "\\", true},
      {"abc", "a\\_c", "\\", false},
      {"", "%", "", true},
      {"a", "a%%", "", false},
      {"ab", "a%%", "", true},
      {"Abc", "a%", "", false},
      {"abcabd", "%abd", "", true},
      {"abcabc", "%abd", "", false},
      {"ab", "%x", "", false},  // '%' cannot take more than the whole value
      {"", "_", "", false},
      {"", "", "", true},
      {"a", "", "", false},
      {"xay", "%a%", "", true},
      {"mississippi", "m%iss%pi", "", true},
      {"abc", "abc\\", "\\", false},  // an escape at the end escapes nothing
      // CP932: a lead byte and its trail byte are one character.
      {"\x83\x41", "_", "", true},  // ア is one character
      {"\x83\x41", "__", "", false},
      {"\x83\x41\x42", "\x83\x41%", "", true},  // "ア%" matches texts starting with ア
      {"A\x83\x41", "\x83\x41%", "", false},
      {"\x83\x41", "%A", "", false},  // A never matches ア's trail byte
      {"\x83\x41", "%A%", "", false},
      {"x\x83\x5F", "x\x83\x5F", "", true},  // trail byte 0x5F is not '_'
      {"xa", "x\x83\x5F", "", false},
      {"x\x83\x25", "x\x83\x25", "", true},  // trail byte 0x25 is not '%'
      {"xabc", "x\x83\x25", "", false},
      {"\x95\x5C%", "\x95\x5C\\%", "\\", true},       // 表 then an escaped '%'
      {"a\x81\x93", "a\x81\x93", "\x81\x93", false},  // a double-byte escape
      {"a%", "a\x81\x93%", "\x81\x93", true},
  };
  for (const TRow& row : ROWS) {
    EXPECT_EQ(MatchLikePattern(0, row.Value, row.Pattern, row.Escape), row.Match)
        << row.Value << " LIKE " << row.Pattern;
  }
}

TEST(ExpOperators, CompareResultSign) {
  // Only the sign is kept, whatever the size of the value, up to INT32_MAX.
  EXPECT_EQ(CompareResultSign(-7), -1);
  EXPECT_EQ(CompareResultSign(0), 0);
  EXPECT_EQ(CompareResultSign(INT32_MAX), 1);
}

}  // namespace
}  // namespace korval
