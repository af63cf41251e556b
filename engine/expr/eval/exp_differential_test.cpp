// Random filter expressions over random records: the checked tree, its
// prepared form and a small reference evaluator written here must agree on
// every record, and the text forms must read back.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/testing/exp_test_records.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

using namespace korval::testing;

// --- reference semantics -------------------------------------------------------

// A value of the reference evaluator: an integer (32-bit arithmetic), a
// float, a text with the bytes its buffer holds even when NULL, or a
// boolean.
struct TRef {
  enum TKind { Int, Float, Text, Bool } Kind = Int;
  bool Null = false;
  int64_t I = 0;
  long double F = 0;
  std::string S;
  bool B = false;
  // Survives unary minus, which copies its operand, but not Arithmetic, whose result starts as a
  // plain integer.
  bool Small = false;  // a smallint: unary minus works in 16 bits
};

struct TRefError {};  // the evaluation fails (floating-point error)

// Ignores Null, so callers test that first.
long double AsFloat(const TRef& v) { return v.Kind == TRef::Float ? v.F : v.I; }

// Leaves Null false: conditions here are two-valued, and NOT is a plain negation.
TRef Boolean(bool b) {
  TRef r;
  r.Kind = TRef::Bool;
  r.B = b;
  return r;
}

// Compares bytes as unsigned values, so a lead byte such as 0x83 sorts after ASCII letters, and a
// prefix sorts before the longer text.
int Sign(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// The order of the first tests matters. A lone % accepts an empty value, but any other non-empty
// pattern rejects it, so 'a' LIKE 'a%' is true while 'a' LIKE 'a%%' ends at an empty value against
// '%%' and is false.
bool RefLike(std::string_view v, std::string_view p) {
  if (p == "%") return true;
  if (v.empty()) return p.empty();
  if (p.empty()) return false;
  const size_t vs = rtl::CharSizeAt(v, 0), ps = rtl::CharSizeAt(p, 0);
  // Either the % stands for nothing more and is dropped, or it takes one whole character and
  // stays. Stepping by character size keeps the second byte of a two-byte character from being
  // matched on its own.
  if (ps == 1 && p[0] == '%') return RefLike(v, p.substr(1)) || RefLike(v.substr(vs), p);
  // An underscore takes one character of either size. Otherwise both the size and the bytes must
  // agree.
  const bool same =
      (ps == 1 && p[0] == '_') || (vs == ps && v.compare(0, vs, p.substr(0, ps)) == 0);
  return same && RefLike(v.substr(vs), p.substr(ps));
}

bool RefCompare(const std::string& op, const TRef& l, const TRef& r) {
  const bool lt = l.Kind == TRef::Text, rt = r.Kind == TRef::Text;
  // Ordering two texts ignores the NULL flags and compares the bytes, so '' < 'a' is true although
  // '' is NULL. The operators = and <> still go through the NULL rules below.
  const bool textsDecide =
      ((op == ">" || op == "<") && lt && rt) || ((op == ">=" || op == "<=") && lt && rt);
  // Two NULLs count as equal, which makes =, >= and <= true. With one NULL, <> is the one operator
  // that holds.
  if (!textsDecide && (l.Null || r.Null)) {
    const bool both = l.Null && r.Null;
    if (op == "=" || op == ">=" || op == "<=") return both;
    if (op == "<>") return !both;
    return false;
  }
  // Three-way result: -1, 0 or 1. Testing the left kind is enough, because the generator pairs
  // texts with texts and numbers with numbers.
  int s;
  if (lt)
    s = Sign(l.S, r.S);
  else if (l.Kind == TRef::Int && r.Kind == TRef::Int)
    s = (l.I > r.I) - (l.I < r.I);
  else
    s = (AsFloat(l) > AsFloat(r)) - (AsFloat(l) < AsFloat(r));
  if (op == "=") return s == 0;
  if (op == "<>") return s != 0;
  if (op == ">") return s > 0;
  if (op == "<") return s < 0;
  if (op == ">=") return s >= 0;
  return s <= 0;
}

// Each operator's result passes through here and is rounded to double, so extra long double
// precision does not carry into the next operator. NaN and overflow become an error: 1e300 * 1e300
// throws.
TRef RefFloat(long double v) {
  if (std::isnan(v) || std::fabs(v) > DBL_MAX) throw TRefError();
  TRef r;
  r.Kind = TRef::Float;
  r.F = static_cast<double>(v);
  return r;
}

// --- expressions -----------------------------------------------------------------

// A generated expression: its text and, where the reference covers all of
// it, its reference evaluation over a record.
struct TNode {
  std::string Text;
  std::function<TRef(TTestRecord&)> Ref;  // empty: not covered
};

class TGenerator {
public:
  // One seed repeats the same expressions within one build. The distributions, and the order in
  // which two function arguments draw, are left to the library and compiler, so another build may
  // generate others.
  explicit TGenerator(uint32_t seed) : FRandom(seed) {}

  // At depth 0 the choice stops at case 5, which keeps out the cases that call Bool again.
  // Operands may then get depth -1, which Num and Text treat like 0. AND/OR fills two of the ten
  // choices.
  TNode Bool(int depth) {
    switch (Pick(depth > 0 ? 10 : 6)) {
      case 0:
      case 1:
        return Compare(Num(depth - 1), Num(depth - 1));
      case 2:
        return Compare(Text(depth - 1), Text(depth - 1));
      case 3:
        return Like(Text(depth - 1));
      case 4:
        return In(depth);
      case 5:
        return Other();
      case 6:
        return Between(depth);
      case 7: {
        TNode a = Bool(depth - 1);
        // A comparison that is false because of a NULL becomes true here: NOT (NULL > 1) holds.
        return {"NOT (" + a.Text + ")", Wrap1(a, [](const TRef& v) { return Boolean(!v.B); })};
      }
      default: {
        TNode a = Bool(depth - 1), b = Bool(depth - 1);
        const bool isAnd = Pick(2) == 0;
        TNode n{"(" + a.Text + (isAnd ? " AND " : " OR ") + b.Text + ")", nullptr};
        if (a.Ref && b.Ref) {
          n.Ref = [a, b, isAnd](TTestRecord& row) {
            const TRef l = a.Ref(row);
            // Short circuit: a false left side settles AND, a true one settles OR. The right side
            // is then not evaluated, so an error it would raise does not occur, and the trees must
            // behave the same way.
            if (l.B != isAnd) return Boolean(l.B);
            return Boolean(b.Ref(row).B);
          };
        }
        return n;
      }
    }
  }

private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

  // Passes missing coverage upward: an operand without a reference gives an empty function. The
  // node is captured by copy because the function outlives the local it came from.
  template <class F>
  static std::function<TRef(TTestRecord&)> Wrap1(const TNode& a, F f) {
    if (!a.Ref) return nullptr;
    return [a, f](TTestRecord& row) { return f(a.Ref(row)); };
  }

  // The index follows the column order of FillRecord: 0 to 2 are the integers, 3 is F, 4 and 5 are
  // the texts. Text bytes are read even when the column is NULL, since text ordering and
  // concatenation use them.
  static TRef Column(TTestRecord& row, size_t i) {
    const TExpToken& v = row.Value(i);
    TRef r;
    r.Null = v.IsNull();
    switch (v.DataType()) {
      case DATATYPE_FLOAT:
        r.Kind = TRef::Float;
        r.F = ReadDouble(v);
        break;
      case DATATYPE_STRING:
        r.Kind = TRef::Text;
        r.S = std::string(TokenText(v));
        break;
      default:
        r.I = ReadIntegerValue(v);
        r.Small = v.DataType() == DATATYPE_SMALLINT;
        break;
    }
    return r;
  }

  // Cases 0 to 3 are leaves and the ones left at depth 0. Arithmetic takes three of the nine
  // choices otherwise.
  TNode Num(int depth) {
    switch (Pick(depth > 0 ? 9 : 4)) {
      case 0: {
        const size_t c = static_cast<size_t>(Pick(3));  // I1, I2, S
        return {NUM_COLUMNS[c], [c](TTestRecord& row) { return Column(row, c); }};
      }
      case 1:
        return {"F", [](TTestRecord& row) { return Column(row, 3); }};
      case 2: {
        // The list has no negative numbers; those come from unary minus, subtraction and the
        // columns.
        static constexpr int32_t INTS[] = {0, 1, 2, 7, 100, 32767, 2147483647};
        const int32_t v = INTS[Pick(7)];
        return {std::to_string(v), [v](TTestRecord&) {
                  TRef r;
                  r.I = v;
                  return r;
                }};
      }
      case 3: {
        static constexpr const char* FLOATS[] = {"0.5", "2.25", "1e300", "0.0", "3.0"};
        const char* text = FLOATS[Pick(5)];
        const double v = std::strtod(text, nullptr);
        return {text, [v](TTestRecord&) { return RefFloat(v); }};
      }
      case 4: {
        TNode a = Num(depth - 1);
        return {"-(" + a.Text + ")", Wrap1(a, [](const TRef& v) {
                  if (v.Null) return v;
                  if (v.Kind == TRef::Float) return RefFloat(-v.F);
                  TRef r = v;
                  // Negation in unsigned arithmetic wraps instead of overflowing: a smallint
                  // -32768 stays -32768, and so does the lowest 32-bit integer in its own width.
                  r.I = v.Small ? static_cast<int16_t>(0u - static_cast<uint16_t>(v.I))
                                : static_cast<int32_t>(0u - static_cast<uint32_t>(v.I));
                  return r;
                })};
      }
      case 5:
        return Bcd();
      default:
        return Arithmetic(depth);
    }
  }

  // Has no reference, so an expression containing it is checked just between the original and the
  // prepared tree.
  TNode Bcd() { return {Pick(2) == 0 ? "B" : "(B * 2)", nullptr}; }

  TNode Arithmetic(int depth) {
    static constexpr const char* OPS[] = {"+", "-", "*", "/"};
    const std::string op = OPS[Pick(4)];
    TNode a = Num(depth - 1), b = Num(depth - 1);
    TNode n{"(" + a.Text + " " + op + " " + b.Text + ")", nullptr};
    if (!a.Ref || !b.Ref) return n;
    n.Ref = [a, b, op](TTestRecord& row) {
      const TRef l = a.Ref(row), r = b.Ref(row);
      TRef result;
      // Division gives a float even for two integers: 7 / 2 is 3.5.
      if (op == "/" || l.Kind == TRef::Float || r.Kind == TRef::Float) result.Kind = TRef::Float;
      if (l.Null || r.Null) {
        result.Null = true;
        return result;
      }
      if (op == "/") {
        const long double d = AsFloat(r);
        // Dividing by zero, integer or float, gives NULL and not an error. The NULL operands were
        // handled before, so d is a real value.
        if (d == 0) {
          result.Null = true;
          return result;
        }
        return RefFloat(AsFloat(l) / d);
      }
      if (result.Kind == TRef::Float) {
        const long double x = AsFloat(l), y = AsFloat(r);
        return RefFloat(op == "+" ? x + y : op == "-" ? x - y : x * y);
      }
      // Unsigned operands make the wrap well defined: 2147483647 + 1 gives -2147483648. Smallints
      // are computed in 32 bits too, so 32767 + 1 is 32768.
      const uint32_t x = static_cast<uint32_t>(l.I), y = static_cast<uint32_t>(r.I);
      result.I = static_cast<int32_t>(op == "+" ? x + y : op == "-" ? x - y : x * y);
      return result;
    };
    return n;
  }

  TNode Text(int depth) {
    switch (Pick(depth > 0 ? 6 : 3)) {
      case 0:
      case 1: {
        // Record columns 4 and 5; TEXT_COLUMNS starts at 0, hence the subtraction.
        const size_t c = static_cast<size_t>(4 + Pick(2));
        return {TEXT_COLUMNS[c - 4], [c](TTestRecord& row) { return Column(row, c); }};
      }
      case 2: {
        const std::string s = RandomText();
        return {"'" + s + "'", [s](TTestRecord&) {
                  TRef r;
                  r.Kind = TRef::Text;
                  r.S = s;
                  r.Null = s.empty();  // '' is the NULL text
                  return r;
                }};
      }
      case 3: {
        TNode a = Text(depth - 1);
        // Changes single-byte characters and steps over two-byte ones, whose second byte may look
        // like a letter. The NULL flag is kept.
        return {"UPPER(" + a.Text + ")", Wrap1(a, [](TRef v) {
                  for (size_t i = 0; i < v.S.size(); i += rtl::CharSizeAt(v.S, i))
                    if (rtl::CharSizeAt(v.S, i) == 1)
                      v.S[i] = static_cast<char>(rtl::AsciiUpper(v.S[i]));
                  return v;
                })};
      }
      case 4:
        return {"SUBSTRING(" + Text(depth - 1).Text + " FROM 2 FOR 3)", nullptr};
      default: {
        TNode a = Text(depth - 1), b = Text(depth - 1);
        TNode n{"(" + a.Text + " + " + b.Text + ")", nullptr};
        if (a.Ref && b.Ref) {
          n.Ref = [a, b](TTestRecord& row) {
            // Null stays false even if both operands are NULL: their bytes are simply joined. An
            // empty concatenation is therefore not equal to '', which is NULL.
            TRef r;
            r.Kind = TRef::Text;
            r.S = a.Ref(row).S + b.Ref(row).S;
            return r;
          };
        }
        return n;
      }
    }
  }

  // Joins zero to three whole characters, so a text can be empty but does not end in half a
  // character. Some two-byte pieces end in a byte that alone would be an ASCII letter, an
  // underscore or a backslash, which catches byte-wise scanning. No piece is a quote, so the
  // literal needs no escaping.
  std::string RandomText() {
    static constexpr const char* PIECES[] = {"a",        "b",        "A", "\x83\x41",
                                             "\x83\x5F", "\x95\x5C", "c"};
    std::string s;
    for (int n = Pick(4); n > 0; --n) s += PIECES[Pick(7)];
    return s;
  }

  TNode Compare(const TNode& a, const TNode& b) {
    static constexpr const char* OPS[] = {"=", "<>", ">", "<", ">=", "<="};
    const std::string op = OPS[Pick(6)];
    TNode n{a.Text + " " + op + " " + b.Text, nullptr};
    if (a.Ref && b.Ref)
      n.Ref = [a, b, op](TTestRecord& row) {
        // Both sides are evaluated before comparing, so an error on either side is the outcome
        // even if the other is NULL.
        const TRef l = a.Ref(row);
        const TRef r = b.Ref(row);
        return Boolean(RefCompare(op, l, r));
      };
    return n;
  }

  TNode Like(const TNode& a) {
    static constexpr const char* PIECES[] = {"a", "%", "_", "\x83\x41", "\x83\x5F", "A", "b"};
    std::string p;
    // One to four pieces, so the pattern is not empty.
    for (int n = 1 + Pick(4); n > 0; --n) p += PIECES[Pick(7)];
    const bool negated = Pick(3) == 0;
    TNode n{a.Text + (negated ? " NOT LIKE '" : " LIKE '") + p + "'", nullptr};
    if (a.Ref)
      n.Ref = [a, p, negated](TTestRecord& row) {
        const TRef v = a.Ref(row);
        // A NULL value matches no pattern, not even %, and NOT LIKE is then true.
        return Boolean((!v.Null && RefLike(v.S, p)) != negated);
      };
    return n;
  }

  TNode In(int depth) {
    TNode v = Num(depth - 1);
    std::vector<TNode> members;
    for (int n = 1 + Pick(3); n > 0; --n) members.push_back(Num(depth - 1));
    const bool negated = Pick(3) == 0;
    std::string text = v.Text + (negated ? " NOT IN (" : " IN (");
    // One member without a reference is enough to leave the whole list uncovered.
    bool covered = static_cast<bool>(v.Ref);
    for (size_t i = 0; i < members.size(); ++i) {
      text += (i ? ", " : "") + members[i].Text;
      covered = covered && members[i].Ref;
    }
    TNode n{text + ")", nullptr};
    if (covered)
      n.Ref = [v, members, negated](TTestRecord& row) {
        const TRef x = v.Ref(row);
        bool found = false;
        for (const TNode& m : members) {
          // Stops at the first match, so later members cannot raise an error: 1 IN (1, 1e300 *
          // 1e300) is true. A NULL value is found when a member is NULL.
          if ((found = RefCompare("=", x, m.Ref(row)))) break;
        }
        return Boolean(found != negated);
      };
    return n;
  }

  TNode Between(int depth) {
    TNode v = Num(depth - 1), lo = Num(depth - 1), hi = Num(depth - 1);
    const bool negated = Pick(3) == 0;
    TNode n{v.Text + (negated ? " NOT BETWEEN " : " BETWEEN ") + lo.Text + " AND " + hi.Text,
            nullptr};
    if (v.Ref && lo.Ref && hi.Ref)
      n.Ref = [v, lo, hi, negated](TTestRecord& row) {
        // All three are evaluated up front, unlike the members of IN: an error in the upper bound
        // counts even when x lies below the lower one. Three NULLs give true, because >= and <=
        // accept two NULLs.
        const TRef x = v.Ref(row), a = lo.Ref(row), b = hi.Ref(row);
        return Boolean((RefCompare(">=", x, a) && RefCompare("<=", x, b)) != negated);
      };
    return n;
  }

  // Types the reference leaves out: dates, BCD, functions.
  TNode Other() {
    static constexpr const char* TEXTS[] = {"D >= '2024-04-01'",
                                            "D - 30 < '2024-03-15'",
                                            "B > 1.5",
                                            "ROUND(B TO 1) = B",
                                            "EXTRACT(MONTH FROM D) = 4",
                                            "ABS(I1) > 5",
                                            "MOD(I1, 7) = 1",
                                            "T1 IS NULL",
                                            "COALESCE(I1, I2, 0) > 0",
                                            "LENGTH(T2 + T1) > 2",
                                            "I1 IS NOT NULL",
                                            "IF(I1 > 0 THEN F ELSE SQRT(-1.0)) > 0",
                                            "POS('a' IN T1) = 1"};
    // The bound must equal the number of entries in TEXTS.
    return {TEXTS[Pick(13)], nullptr};
  }

  static constexpr const char* NUM_COLUMNS[] = {"I1", "I2", "S"};
  static constexpr const char* TEXT_COLUMNS[] = {"T1", "T2"};
  std::mt19937 FRandom;
};

// --- records ---------------------------------------------------------------------

void FillRecord(TTestRecord& record, std::mt19937& random, bool first) {
  // Draws from the caller's generator, so each call continues the sequence and gives a new record.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // Extremes and 65536 provoke 32-bit wrapping: 65536 * 65536 is 0.
  static constexpr int32_t INTS[] = {0, 1, -1, 7, 100, INT32_MAX, INT32_MIN, 65536};
  static constexpr int16_t SMALLS[] = {0, 1, -1, 32767, -32768, 7};
  static constexpr double FLOATS[] = {0, 0.5, -2.25, 1e300, -1e-300, 3};
  static constexpr const char* TEXTS[] = {
      "", "abc", "ab%", "\x83\x41\x83\x43", "A", "\x83\x41", "\x83\x5F", "a\x95\x5C", "Abc", "b"};
  auto maybeNull = [&](TTokenPtr value, uint8_t type) {
    // About one value in five becomes NULL but keeps its column's type. Strings get a size of 8.
    return pick(5) == 0 ? Null(type, type == DATATYPE_STRING ? 8 : 0) : std::move(value);
  };
  // The first call creates the columns and later ones replace their values. The calls below must
  // stay in index order, as Add is given no index and TGenerator addresses the columns by number.
  auto set = [&](size_t column, const char* name, TTokenPtr value) {
    if (first)
      record.Add(name, std::move(value));
    else
      record.Set(column, std::move(value));
  };
  set(0, "I1", maybeNull(Int(INTS[pick(8)]), DATATYPE_INTEGER));
  set(1, "I2", maybeNull(Int(pick(2) ? INTS[pick(8)] : pick(200) - 100), DATATYPE_INTEGER));
  set(2, "S", maybeNull(Small(SMALLS[pick(6)]), DATATYPE_SMALLINT));
  set(3, "F", maybeNull(Float(FLOATS[pick(6)]), DATATYPE_FLOAT));
  set(4, "T1", maybeNull(Text(TEXTS[pick(10)]), DATATYPE_STRING));
  set(5, "T2", maybeNull(Text(TEXTS[pick(10)]), DATATYPE_STRING));
  set(6, "B", maybeNull(Bcd(pick(2) ? "1.25" : "-3.5", 2), DATATYPE_BCD));
  set(7, "D", maybeNull(Date(2024, 1 + pick(12), 1 + pick(28)), DATATYPE_DATE));
}

// The outcome of one evaluation: the value (floats by their bits) or
// "error".
std::string Outcome(TExpToken& tree, TTestRecord& record) {
  // Both exception types give the same text, so two trees agree if each fails with either. Other
  // exceptions escape and fail the test.
  try {
    TExpEvaluator(TExpEvaluationContext{nullptr, &record, 0, nullptr}).Evaluate(tree);
  } catch (const EExpFloatError&) {
    return "error";
  } catch (const rtl::EConvertError&) {
    return "error";
  }
  if (!tree.IsNull() && tree.DataType() == DATATYPE_FLOAT) {
    char buffer[40];
    // Hexadecimal output loses no bits: neighbouring doubles differ in the text, and so do 0 and
    // -0.
    std::snprintf(buffer, sizeof buffer, "%a", ReadDouble(tree));
    return buffer;
  }
  return ValueText(tree);
}

TEST(ExpDifferential, PreparedTreesAndReferenceAgree) {
  // Records and expressions draw from separate generators, so a change in one sequence leaves the
  // other alone.
  std::mt19937 random(20240401);
  TTestRecord record;
  // The columns must exist before the first expression is checked against the record.
  FillRecord(record, random, true);
  TGenerator generator(7);
  // At most 1500 * 12 = 18000 comparisons are made. The final check then wants more than 4500 with
  // a reference, so the test cannot quietly lose its independent side.
  int compared = 0, referenced = 0;
  for (int e = 0; e < 1500; ++e) {
    const TNode node = generator.Bool(3);
    SCOPED_TRACE(node.Text);
    TExpTreePtr original;
    try {
      original = ParseChecked(node.Text, &record, true);
    } catch (const EKORVALEngineError& error) {
      // Recorded without ending the test, so the other expressions still run.
      ADD_FAILURE() << "does not check: " << error.what();
      continue;
    }
    // The text form reads back to the same tree.
    const AnsiString text = ExpressionToText(original.get());
    TExpTreePtr reread = ParseChecked(text, &record, true);
    EXPECT_TRUE(ExpressionTreesEqual(original.get(), reread.get())) << text;

    // Prepared once, while the record holds older values, and then run against twelve refills. A
    // column value wrongly folded into a constant would show as a difference.
    TExpTreePtr prepared = BuildOptimizedExpression(
        *original, TExpEvaluationContext{nullptr, &record, 0, nullptr}, {false, true});
    // Ends the test at once, since the tree is dereferenced below.
    ASSERT_TRUE(prepared);
    // The prepared tree's text still parses (a folded NULL text is written
    // as NULL, which the checker then takes for an untyped NULL).
    TExpressionParser parser;
    parser.SetErrorCode(KORVAL_INVALIDFILTER);
    EXPECT_NO_THROW(parser.ParseCompleteExpression(ExpressionToText(prepared.get()),
                                                   TParseOptions{pmAllowExtPredicates}))
        << ExpressionToText(prepared.get());
    for (int r = 0; r < 12; ++r) {
      FillRecord(record, random, false);
      // Kept as text before the second evaluation. Both trees are reused for all twelve records,
      // so a result left over from the previous record would show as well.
      const std::string before = Outcome(*original, record);
      EXPECT_EQ(Outcome(*prepared, record), before);
      ++compared;
      if (node.Ref) {
        std::string expected;
        try {
          // Formatted by the same ValueText as the tree's result, so the strings compare directly.
          expected = ValueText(*Bool(node.Ref(record).B));
        } catch (const TRefError&) {
          expected = "error";
        }
        EXPECT_EQ(before, expected);
        ++referenced;
      }
    }
  }
  // The reference covers a good share of the cases.
  EXPECT_GT(referenced, compared / 4);
}

}  // namespace
}  // namespace korval
