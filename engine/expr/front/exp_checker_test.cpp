/*
 * Token trees are put together by hand and handed to the expression verifier, and the tests then
 * look at the types, sizes and links it leaves on the nodes or at the text and position of the
 * error it raises. Columns get their types from a fixed table through a lookup callback, while
 * constants carry type and value from the start. The fixture holds one verifier per test, so a
 * changed callback or source stays in force until that test ends. A tree is built from raw nodes,
 * its root passes to an owning pointer in Verify or ErrorOf or in the test itself, and
 * verification then edits the nodes in place. Node positions come from a global counter that is
 * never reset, which is why position checks read the column from a token instead of naming a
 * number.
 */
#include "engine/expr/front/exp_checker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/expr/tree/exp_tree_text.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

// Short aliases keep a row of the case tables readable. Note that N is BCD, B is boolean and BL is
// BLOB, while BY is the bytes type.
constexpr uint8_t S = DATATYPE_STRING, D = DATATYPE_DATE, BL = DATATYPE_BLOB, B = DATATYPE_BOOLEAN,
                  SI = DATATYPE_SMALLINT, I = DATATYPE_INTEGER, F = DATATYPE_FLOAT,
                  N = DATATYPE_BCD, BY = DATATYPE_BYTES, T = DATATYPE_TIME, TS = DATATYPE_TIMESTAMP,
                  W = DATATYPE_WORD, L = DATATYPE_LARGEINT;

// --- hand-built trees, as the parser builds them ---------------------------

struct TColumn {
  // The four values that LookUpColumn copies onto a field token. For strings, Size counts the
  // terminator, so Code with size 6 holds five characters.
  uint8_t Type;
  uint8_t SubType;
  int32_t Size;
  uint8_t Decimals;
};

// The columns of the test table, by name.
const std::map<std::string, TColumn>& Columns() {
  // Built on the first call and then shared by all tests, so it must stay constant. Several
  // entries differ in one property only: Price and Amount in the money subtype, Rate and Fine in
  // the scale (2 and 4), Qty and Id in the auto-increment subtype.
  static const std::map<std::string, TColumn> columns = {
      {"Active", {B, 0, 2, 0}},
      {"Qty", {I, 0, 4, 0}},
      {"Id", {I, SUBTYPE_AUTOINC, 4, 0}},
      {"Small", {SI, 0, 2, 0}},
      {"Cnt", {W, 0, 2, 0}},
      {"Big", {L, 0, 8, 0}},
      {"Price", {F, 0, 8, 0}},
      {"Amount", {F, SUBTYPE_MONEY, 8, 0}},
      {"Rate", {N, 0, 34, 2}},
      {"Fine", {N, 0, 34, 4}},
      {"Name", {S, 0, 21, 0}},
      {"Code", {S, SUBTYPE_FIXEDCHAR, 6, 0}},
      {"Wide", {S, SUBTYPE_WIDECHAR, 21, 0}},
      {"Notes", {BL, SUBTYPE_MEMO, 8, 0}},
      {"Photo", {BL, SUBTYPE_GRAPHIC, 8, 0}},
      {"Raw", {BL, 0, 8, 0}},
      {"Day", {D, 0, 4, 0}},
      {"At", {T, 0, 4, 0}},
      {"Stamp", {TS, 0, 8, 0}},
      {"Key", {BY, 0, 8, 0}},
  };
  return columns;
}

// Matches the verifier's field callback. The client data is the fixture's counter, raised before
// the search so that failed lookups count too. On false the token is left untouched, and the
// verifier reports "Expected column name".
bool LookUpColumn(void* clientData, TExpToken& token) {
  ++*static_cast<int*>(clientData);
  const auto it = Columns().find(token.FieldName());
  if (it == Columns().end()) return false;
  token.SetDataType(it->second.Type);
  token.SetSubType(it->second.SubType);
  token.SetDataSize(it->second.Size);
  token.SetDataDecimals(it->second.Decimals);
  return true;
}

// Positions: each new node stands one column further right.
int32_t gColumn = 0;

// Returns a raw node that belongs to the caller until it is linked into a tree. Operands are
// created before the node that takes them, so an operator has a higher column than its operands,
// unlike in written text.
TExpToken* NewNode(TExpTokenType kind, TExpOperator op, const std::string& literal) {
  auto* t = new TExpToken;
  t->SetTokenType(kind);
  t->SetTokenOperator(op);
  t->SetTokenLiteral(literal);
  t->TextPos().Line = 1;
  t->TextPos().Column = ++gColumn;
  return t;
}

// Leaves the data type unset on purpose: resolving it through the callback is part of what is
// tested.
TExpToken* Col(const std::string& name) {
  TExpToken* t = NewNode(etFIELD, eoNOTDEFINED, name);
  t->SetFieldName(name);
  return t;
}

// The decimal text becomes the literal because error messages quote the literal, not the stored
// value.
TExpToken* Int(int32_t v) {
  TExpToken* t = NewNode(etCONST, eoNOTDEFINED, std::to_string(v));
  t->SetDataType(I);
  t->SetDataSize(4);
  std::memcpy(t->Value(), &v, 4);
  return t;
}

// The literal is passed separately since std::to_string(5.5) would give "5.500000", and messages
// are expected to quote "5.5".
TExpToken* Flt(double v, const std::string& literal) {
  TExpToken* t = NewNode(etCONST, eoNOTDEFINED, literal);
  t->SetDataType(F);
  t->SetDataSize(8);
  std::memcpy(t->Value(), &v, 8);
  return t;
}

// The literal includes the quotes, as messages show them, but the value does not. The size counts
// the terminator: "abc" gives the literal 'abc' with quotes and a data size of 4.
TExpToken* Str(const std::string& text) {
  TExpToken* t = NewNode(etCONST, eoNOTDEFINED, "'" + text + "'");
  t->SetDataType(S);
  t->SetDataSize(static_cast<int32_t>(text.size()) + 1);
  std::memcpy(t->Value(), text.c_str(), text.size() + 1);
  return t;
}

// A boolean takes two bytes, of which only the first is set here, so checks look at byte 0 alone.
TExpToken* Bool(bool v) {
  TExpToken* t = NewNode(etCONST, eoNOTDEFINED, v ? "TRUE" : "FALSE");
  t->SetDataType(B);
  t->SetDataSize(2);
  t->Value()[0] = v ? 1 : 0;
  return t;
}

// NULL is marked by the flag only and has no type, so results such as COALESCE must take their
// type from another argument.
TExpToken* Null() {
  TExpToken* t = NewNode(etCONST, eoNOTDEFINED, "NULL");
  t->SetIsNull(true);
  return t;
}

// The result type stays open for the verifier to fill in. A null operand is accepted so that an
// incomplete expression can be tested.
TExpToken* Bin(TExpOperator op, const std::string& literal, TExpToken* l, TExpToken* r) {
  TExpToken* t = NewNode(etBINARY, op, literal);
  t->SetLeftExpToken(l);
  t->SetRightExpToken(r);
  return t;
}

// The boolean type is set in advance, but the size is not; the verifier has to supply the 2 bytes.
// The single operand sits on the left.
TExpToken* Not(TExpToken* x) {
  TExpToken* t = NewNode(etUNARY, eoNOT, "NOT");
  t->SetDataType(B);
  t->SetLeftExpToken(x);
  return t;
}

// Arguments keep their order from index 0. BETWEEN and IN pass etEXTBINARY as the kind, with the
// tested value as argument 0 and the bounds or candidates after it.
TExpToken* Fn(TExpOperator op, const std::string& name, std::vector<TExpToken*> args,
              TExpTokenType kind = etFUNC) {
  TExpToken* t = NewNode(kind, op, name);
  for (size_t i = 0; i < args.size(); ++i) t->SetArgumentExpToken(static_cast<int32_t>(i), args[i]);
  return t;
}

// CAST(x AS type(length, scale)) as ParseDataTypeExpression leaves it.
TExpToken* Cast(TExpToken* x, uint8_t type, uint8_t subType, TExpToken* length = nullptr,
                TExpToken* scale = nullptr) {
  // The target type is stored on the CAST node itself, while length and scale are arguments 1 and
  // 2. The verifier therefore reads the type here instead of deriving it from the operand.
  TExpToken* t = Fn(eoCAST, "CAST", {x});
  t->SetDataType(type);
  t->SetSubType(subType);
  if (length != nullptr) t->SetArgumentExpToken(1, length);
  if (scale != nullptr) t->SetArgumentExpToken(2, scale);
  return t;
}

// A verifier as a cursor sets it up for filters.
class ExpChecker : public ::testing::Test {
protected:
  // ErrorOf checks the code, database and table set here, and the context is the tail of the
  // expected messages, " in filter expression". The callback keeps the address of FLookups, which
  // lives as long as the verifier. Each test gets a new fixture, so the count starts at 0.
  ExpChecker() {
    FVerifier.SetErrorCode(KORVAL_INVALIDFILTER);
    FVerifier.SetErrorDBName("db");
    FVerifier.SetErrorTableName("tbl");
    FVerifier.SetErrorContext("filter expression");
    FVerifier.SetFieldCallback(&FLookups, &LookUpColumn);
  }

  // Ownership is taken before verifying, so the tree is released if an exception leaves the call.
  // The transformation rewrites the root in place, and the pointer returned is still the node
  // passed in. With unknown set, operands without a type are let through.
  TExpTreePtr Verify(TExpToken* root, bool transform = true, bool unknown = true) {
    TExpTreePtr tree(root);
    FVerifier.VerifyExpression(tree.get(), transform, unknown);
    return tree;
  }

  // The message of the engine error that verifying raises ("" when none).
  std::string ErrorOf(TExpToken* root, bool transform = true, bool unknown = true) {
    // The tree is gone when this returns, so callers must read whatever they need from its tokens
    // beforehand. Only engine errors are caught; any other exception fails the test.
    TExpTreePtr tree(root);
    try {
      FVerifier.VerifyExpression(tree.get(), transform, unknown);
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_INVALIDFILTER);
      EXPECT_EQ(e.ErrorDatabaseName(), "db");
      EXPECT_EQ(e.ErrorTableName(), "tbl");
      // The position is kept for the caller. It changes only when an error is caught, so after a
      // successful verification it still shows the previous one.
      FLine = e.ErrorLine();
      FColumn = e.ErrorColumn();
      return e.ErrorMessage();
    }
    return "";
  }

  TExpressionVerifier FVerifier;
  int FLookups = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
};

// The scale is compared even when a caller leaves it out, so a short call also asserts that it is
// 0.
void ExpectTyped(const TExpToken* t, uint8_t type, uint8_t subType, int32_t size,
                 uint8_t decimals = 0) {
  EXPECT_EQ(t->DataType(), type);
  EXPECT_EQ(t->SubType(), subType);
  EXPECT_EQ(t->DataSize(), size);
  EXPECT_EQ(t->DataDecimals(), decimals);
}

// "x = TRUE" made of the node itself.
void ExpectComparedWithTrue(const TExpToken* t, TExpTokenType innerKind,
                            const std::string& innerLiteral) {
  // The wrapped node keeps its address and becomes the comparison; its former content moves to a
  // new left child. A failed ASSERT leaves only this helper, not the calling test, but it does
  // guard the dereferences below.
  ASSERT_EQ(t->TokenType(), etBINARY);
  EXPECT_EQ(t->TokenOperator(), eoEQ);
  EXPECT_EQ(t->TokenLiteral(), "=");
  ExpectTyped(t, B, 0, 2);
  // Arguments must have moved to the copy on the left. If they stayed here, the comparison would
  // look like a function call with arguments.
  EXPECT_EQ(t->ArgumentCount(), 0);
  ASSERT_NE(t->LeftExpToken(), nullptr);
  EXPECT_EQ(t->LeftExpToken()->TokenType(), innerKind);
  EXPECT_EQ(t->LeftExpToken()->TokenLiteral(), innerLiteral);
  // The copy is a new node, so its upward link has to be set to the comparison for walks towards
  // the root to work.
  EXPECT_EQ(t->LeftExpToken()->UpperExpToken(), t);
  const TExpToken* r = t->RightExpToken();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TokenType(), etCONST);
  EXPECT_EQ(r->TokenLiteral(), "TRUE");
  ExpectTyped(r, B, 0, 2);
  EXPECT_EQ(r->Value()[0], 1);
}

TEST_F(ExpChecker, BooleanAndIntegerNodesUnderLogicBecomeComparisonsWithTrue) {
  // Active alone; an integer column alone.
  auto tree = Verify(Col("Active"));
  ExpectComparedWithTrue(tree.get(), etFIELD, "Active");
  EXPECT_EQ(tree->LeftExpToken()->FieldName(), "Active");
  tree = Verify(Col("Qty"));
  ExpectComparedWithTrue(tree.get(), etFIELD, "Qty");
  // Wrapping does not turn the column itself into a boolean: it is still a 4-byte integer,
  // compared with TRUE.
  ExpectTyped(tree->LeftExpToken(), I, 0, 4);

  // NOT Active, and Active AND Qty > 1: Active is transformed in place.
  tree = Verify(Not(Col("Active")));
  ExpectComparedWithTrue(tree->LeftExpToken(), etFIELD, "Active");
  ExpectTyped(tree.get(), B, 0, 2);
  tree = Verify(Bin(eoAND, "AND", Col("Active"), Bin(eoGT, ">", Col("Qty"), Int(1))));
  ExpectComparedWithTrue(tree->LeftExpToken(), etFIELD, "Active");
  EXPECT_EQ(tree->RightExpToken()->TokenOperator(), eoGT);
  EXPECT_EQ(tree->RightExpToken()->LeftExpToken()->TokenType(), etFIELD);

  // Active = FALSE and the operands of other operators stay as they are.
  tree = Verify(Bin(eoEQ, "=", Col("Active"), Bool(false)));
  // Here the column is already an operand of a comparison, so it is not in a place where a truth
  // value is needed.
  EXPECT_EQ(tree->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(tree->RightExpToken()->TokenLiteral(), "FALSE");
  // Qty + 1 yields an integer, yet the root stays an addition, unlike the bare integer column
  // above.
  tree = Verify(Bin(eoADD, "+", Col("Qty"), Int(1)));
  EXPECT_EQ(tree->TokenOperator(), eoADD);

  // A function result: the copy keeps the arguments.
  tree = Verify(Fn(eoTEXTSEARCH, "TEXTSEARCH", {Str("word"), Col("Notes")}));
  ExpectComparedWithTrue(tree.get(), etFUNC, "TEXTSEARCH");
  EXPECT_EQ(tree->LeftExpToken()->ArgumentCount(), 2);
  // Moving the arguments is not enough: their upward links must point at the copy, not at the node
  // that is now the comparison.
  EXPECT_EQ(tree->LeftExpToken()->GetArgumentExpToken(1)->UpperExpToken(), tree->LeftExpToken());

  // Without the transformation the column stays; NOT of an integer then fails.
  tree = Verify(Col("Active"), false);
  // With the transformation off, an integer has no way to become a truth value, so NOT accepts
  // only NULL or a boolean.
  EXPECT_EQ(tree->TokenType(), etFIELD);
  EXPECT_EQ(ErrorOf(Not(Col("Qty")), false),
            "Expected NULL, or Boolean expression but instead found Qty in filter expression");
}

TEST_F(ExpChecker, ColumnsResolveThroughTheCallback) {
  auto tree = Verify(Bin(eoEQ, "=", Col("Name"), Str("x")));
  ExpectTyped(tree->LeftExpToken(), S, 0, 21);
  // The string constant brings its own type, so the column is the only lookup.
  EXPECT_EQ(FLookups, 1);
  EXPECT_EQ(ErrorOf(Bin(eoEQ, "=", Col("Nope"), Int(1))),
            "Expected column name but instead found Nope in filter expression");
  EXPECT_EQ(FLine, 1);
  // "*" is never looked up; without a callback columns stay untyped.
  FLookups = 0;
  tree = Verify(Fn(eoCOUNT, "COUNT", {Col("*")}));
  EXPECT_EQ(FLookups, 0);
  ExpectTyped(tree.get(), I, 0, 4);
  FVerifier.SetFieldCallback(nullptr, nullptr);
  tree = Verify(Bin(eoADD, "+", Col("Nope"), Int(1)));
  // Type 0 means that no type was found. It is tolerated here because Verify allows unknown types
  // by default.
  EXPECT_EQ(tree->LeftExpToken()->DataType(), 0);
  // Untyped operands pass only when unknown types are allowed.
  EXPECT_EQ(ErrorOf(Bin(eoADD, "+", Col("Nope"), Int(1)), true, false).substr(0, 25),
            "Expected NULL, FixedChar,");
}

TEST_F(ExpChecker, BinaryResultTypesSizesAndMoney) {
  // Column names with an operator, then the expected type, subtype, size and scale. Concatenation
  // drops one of two terminators: Name + Code is 21 + 6 - 1 = 26, and Name + Notes is 21 + 8 - 1 =
  // 28 and becomes a memo. Money outlasts a mix with other numbers on either side. Subtracting two
  // dates or two times gives an integer, a timestamp less a date gives a float, and integer
  // division gives a float.
  struct {
    TExpOperator op;
    const char* left;
    const char* right;
    uint8_t type;
    uint8_t subType;
    int32_t size;
    uint8_t decimals;
  } cases[] = {
      {eoADD, "Name", "Code", S, 0, 26, 0},  // strings: sizes summed less one terminator
      {eoADD, "Name", "Notes", BL, SUBTYPE_MEMO, 28, 0},
      {eoADD, "Notes", "Name", BL, SUBTYPE_MEMO, 28, 0},
      {eoADD, "Qty", "Small", I, 0, 4, 0},
      {eoADD, "Cnt", "Cnt", I, 0, 4, 0},
      {eoADD, "Big", "Qty", L, 0, 8, 0},
      {eoADD, "Qty", "Big", L, 0, 8, 0},
      {eoADD, "Qty", "Price", F, 0, 8, 0},
      {eoADD, "Qty", "Rate", N, 0, 34, 2},
      {eoADD, "Rate", "Fine", N, 0, 34, 4},  // the larger scale
      {eoADD, "Rate", "Price", F, 0, 8, 0},
      {eoADD, "Day", "Qty", D, 0, 4, 0},
      {eoADD, "Qty", "Day", D, 0, 4, 0},  // found with the pair exchanged
      {eoADD, "At", "Small", T, 0, 4, 0},
      {eoADD, "Stamp", "Big", TS, 0, 8, 0},
      {eoADD, "Amount", "Qty", F, SUBTYPE_MONEY, 8, 0},
      {eoADD, "Qty", "Amount", F, SUBTYPE_MONEY, 8, 0},
      {eoSUB, "Qty", "Amount", F, SUBTYPE_MONEY, 8, 0},
      {eoSUB, "Amount", "Price", F, SUBTYPE_MONEY, 8, 0},
      {eoMUL, "Amount", "Rate", F, SUBTYPE_MONEY, 8, 0},
      {eoDIV, "Rate", "Amount", F, SUBTYPE_MONEY, 8, 0},
      {eoSUB, "Day", "Day", I, 0, 4, 0},
      {eoSUB, "Day", "Qty", D, 0, 4, 0},
      {eoSUB, "At", "At", I, 0, 4, 0},
      {eoSUB, "Stamp", "Day", F, 0, 8, 0},
      {eoSUB, "Stamp", "Qty", TS, 0, 8, 0},
      {eoSUB, "Big", "Rate", N, 0, 34, 2},
      {eoMUL, "Small", "Cnt", I, 0, 4, 0},
      {eoMUL, "Big", "Small", L, 0, 8, 0},
      {eoDIV, "Qty", "Qty", F, 0, 8, 0},
      {eoDIV, "Qty", "Rate", N, 0, 34, 2},
      {eoDIV, "Rate", "Qty", N, 0, 34, 2},
      {eoMOD, "Small", "Cnt", I, 0, 4, 0},
      {eoMOD, "Qty", "Big", L, 0, 8, 0},
      {eoEQ, "Name", "Code", B, 0, 2, 0},
      {eoLE, "Day", "Stamp", B, 0, 2, 0},
      {eoEQ, "Active", "Qty", B, 0, 2, 0},
      {eoEQ, "Key", "Key", B, 0, 2, 0},
      {eoEQ, "Notes", "Name", B, 0, 2, 0},  // a memo compares with text
      {eoGE, "Name", "Notes", B, 0, 2, 0},
      {eoOR, "Active", "Active", B, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + std::to_string(c.op) + " " + c.right);
    // The transformation is off so that the operands and the root keep the form the table
    // describes. The literal "op" is a filler, as the result comes from the operator code.
    auto tree = Verify(Bin(c.op, "op", Col(c.left), Col(c.right)), false);
    ExpectTyped(tree.get(), c.type, c.subType, c.size, c.decimals);
  }
}

TEST_F(ExpChecker, RefusedOperandsNameTheTypesThatWouldDo) {
  // The list in a message names what would be accepted in place of the refused operand, so it
  // depends on the operator and often on the other operand.
  const std::string text = "NULL, FixedChar, GUID, String, Memo, or BLOB expression";
  const std::string integers = "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression";
  const std::string numeric =
      "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression";
  // When two operands do not suit each other, the right one is blamed, as in text plus a number,
  // where "1" is named. When the left one already fails for the operator, as a graphic does under
  // "<", that one is named. A missing operand has no literal to quote, so the operator itself is
  // shown. The trees are raw pointers until ErrorOf takes them, so a row can be verified only
  // once.
  struct {
    const char* name;
    TExpToken* tree;
    std::string message;
  } cases[] = {
      {"text plus a number", Bin(eoADD, "+", Str("abc"), Int(1)),
       "Expected " + text + " but instead found 1 in filter expression"},
      {"a binary BLOB compares with nothing", Bin(eoEQ, "=", Col("Raw"), Str("x")),
       "Expected NULL expression but instead found 'x' in filter expression"},
      {"a graphic is no comparison operand", Bin(eoLT, "<", Col("Photo"), Col("Photo")),
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but "
       "instead "
       "found Photo in filter expression"},
      {"wide strings pass no string check", Fn(eoUPPER, "UPPER", {Col("Wide")}),
       "Expected NULL, FixedChar, GUID, or String expression but instead found Wide in filter "
       "expression"},
      {"booleans have no order", Bin(eoGT, ">", Col("Active"), Bool(true)),
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but "
       "instead "
       "found Active in filter expression"},
      {"dates compare with dates", Bin(eoEQ, "=", Col("Day"), Col("At")),
       "Expected NULL, Date, or Timestamp expression but instead found At in filter expression"},
      {"a boolean does not compare with a float", Bin(eoEQ, "=", Col("Active"), Col("Price")),
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead "
       "found Price in filter expression"},
      {"AND of an integer without transformation", Bin(eoAND, "AND", Bool(true), Col("Qty")),
       "Expected NULL, or Boolean expression but instead found Qty in filter expression"},
      {"MOD of a fraction", Fn(eoMOD, "MOD", {Flt(5.5, "5.5"), Int(2)}),
       "Expected " + integers + " but instead found 5.5 in filter expression"},
      {"SUM of text", Fn(eoSUM, "SUM", {Col("Name")}),
       "Expected " + numeric + " but instead found Name in filter expression"},
      {"date minus a float", Bin(eoSUB, "-", Col("Day"), Col("Price")),
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but instead "
       "found Price in filter expression"},
      {"TEXTSEARCH needs a column", Fn(eoTEXTSEARCH, "TEXTSEARCH", {Str("a"), Str("b")}),
       "Expected column name but instead found 'b' in filter expression"},
      {"LASTAUTOINC needs a constant", Fn(eoLASTAUTOINC, "LASTAUTOINC", {Col("Name")}),
       "Expected constant value but instead found Name in filter expression"},
      {"a missing operand", Bin(eoADD, "+", Col("Qty"), nullptr),
       "Expected expression but instead found + in filter expression"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The transformation must be off: with it, the integer column under AND would be wrapped as
    // "Qty = TRUE" and accepted.
    EXPECT_EQ(ErrorOf(c.tree, false), c.message);
  }
}

TEST_F(ExpChecker, OrderingOfBytesAndBooleansIsRefusedAtVerification) {
  // The operators can only test bytes and booleans for equality: an
  // ordering of them is refused here instead of computing nothing.
  EXPECT_NE(ErrorOf(Bin(eoLT, "<", Col("Key"), Col("Key"))), "");
  EXPECT_NE(
      ErrorOf(Fn(eoBETWEEN, "BETWEEN", {Col("Active"), Bool(false), Bool(true)}, etEXTBINARY)), "");
  EXPECT_NE(ErrorOf(Fn(eoBETWEEN, "BETWEEN", {Col("Key"), Col("Key"), Col("Key")}, etEXTBINARY)),
            "");
  // Equality and IN stay allowed.
  EXPECT_EQ(ErrorOf(Bin(eoEQ, "=", Col("Key"), Col("Key"))), "");
  // IN tests for equality with its candidates and needs no order, so booleans pass where BETWEEN
  // refuses them.
  EXPECT_EQ(ErrorOf(Fn(eoIN, "IN", {Col("Active"), Bool(true)}, etEXTBINARY)), "");
  // The bounds may be of different numeric types: an integer column between an integer and a float
  // still gives a boolean.
  auto tree = Verify(Fn(eoBETWEEN, "BETWEEN", {Col("Qty"), Int(1), Flt(2.5, "2.5")}, etEXTBINARY));
  ExpectTyped(tree.get(), B, 0, 2);
}

TEST_F(ExpChecker, DateAndTimeLiteralsConvertAgainstTheOtherSide) {
  int32_t day = 0;
  // 2024 is a leap year, so 29 February is valid. The expected number comes from the runtime
  // library and not from a constant that assumes a starting day.
  ASSERT_TRUE(rtl::TryEncodeDayNumber(2024, 2, 29, day));
  auto tree = Verify(Bin(eoEQ, "=", Col("Day"), Str("2024-02-29")));
  const TExpToken* r = tree->RightExpToken();
  // The constant is rewritten in place: the 11-byte text becomes a 4-byte day number in the same
  // node's value.
  ExpectTyped(r, D, 0, 4);
  int32_t stored;
  std::memcpy(&stored, r->Value(), 4);
  EXPECT_EQ(stored, day);

  // The literal on the left converts too; a timestamp and a time.
  tree = Verify(Bin(eoLT, "<", Str("2024-02-29 10:00"), Col("Stamp")));
  ExpectTyped(tree->LeftExpToken(), TS, 0, 8);
  double ms;
  std::memcpy(&ms, tree->LeftExpToken()->Value(), 8);
  // A timestamp is held as milliseconds in a double: the day number times 86400000, plus 10 hours
  // at 3600000 each, which is 36000000.
  EXPECT_EQ(ms, static_cast<double>(day) * 86400000.0 + 36000000.0);
  tree = Verify(Fn(eoIN, "IN", {Col("At"), Str("10:00"), Str("12:30:00.5")}, etEXTBINARY));
  // Index 2 is the second candidate of the IN list, so the conversion must go on past the first
  // one. It also covers a time with seconds and a fraction.
  ExpectTyped(tree->GetArgumentExpToken(2), T, 0, 4);

  // Only against dates, times and timestamps.
  tree = Verify(Bin(eoEQ, "=", Col("Name"), Str("2024-02-29")));
  // Against a text column the literal stays text: 10 characters and the terminator make 11.
  ExpectTyped(tree->RightExpToken(), S, 0, 11);

  // 30 February does not exist, so the text cannot be converted and is refused with its original
  // literal in the message.
  EXPECT_EQ(ErrorOf(Bin(eoEQ, "=", Col("Day"), Str("2024-02-30"))),
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in "
            "filter expression");
  // A long text never overruns its buffer.
  EXPECT_NE(ErrorOf(Bin(eoEQ, "=", Col("Day"), Str(std::string(600, '9')))), "");
}

TEST_F(ExpChecker, FunctionResults) {
  // REPEAT with a constant count multiplies the text without its terminator: 'ab' has size 3, so
  // three times is 2 * 3 + 1 = 7, and a negative count leaves only the terminator, 1. A column's
  // count is unknown during verification, so the size stays 3. COALESCE of sizes 6 and 21 takes
  // 21. IFNULL types its result from the last two arguments only, so scales 2 and 4 give 4 and Qty
  // has no say. MIN drops the auto-increment subtype.
  struct {
    const char* name;
    TExpToken* tree;
    uint8_t type;
    uint8_t subType;
    int32_t size;
    uint8_t decimals;
  } cases[] = {
      {"AVG of integers is a largeint", Fn(eoAVG, "AVG", {Col("Qty")}), L, 0, 8, 0},
      {"AVG of smallints is an integer", Fn(eoAVG, "AVG", {Col("Small")}), I, 0, 4, 0},
      {"AVG of dates", Fn(eoAVG, "AVG", {Col("Day")}), D, 0, 4, 0},
      {"SUM of a float", Fn(eoSUM, "SUM", {Col("Price")}), F, 0, 8, 0},
      {"SUM of money", Fn(eoSUM, "SUM", {Col("Amount")}), F, SUBTYPE_MONEY, 8, 0},
      {"SUM of BCD keeps the scale", Fn(eoSUM, "SUM", {Col("Rate")}), N, 0, 34, 2},
      {"MIN of an auto-increment", Fn(eoMIN, "MIN", {Col("Id")}), I, 0, 4, 0},
      {"MAX of text", Fn(eoMAX, "MAX", {Col("Code")}), S, SUBTYPE_FIXEDCHAR, 6, 0},
      {"STDDEV", Fn(eoSTDDEV, "STDDEV", {Col("Qty")}), F, 0, 8, 0},
      {"UPPER of a memo", Fn(eoUPPER, "UPPER", {Col("Notes")}), BL, SUBTYPE_MEMO, 8, 0},
      {"SUBSTRING", Fn(eoSUBSTRING, "SUBSTRING", {Col("Code"), Int(1), Int(2)}), S,
       SUBTYPE_FIXEDCHAR, 6, 0},
      {"REPLACE is like its third", Fn(eoREPLACE, "REPLACE", {Str("a"), Str("bb"), Col("Name")}), S,
       0, 21, 0},
      {"TRIM is like its second", Fn(eoTRIMBOTH, "TRIM", {Str(" "), Col("Notes")}), BL,
       SUBTYPE_MEMO, 8, 0},
      {"REPEAT a constant count", Fn(eoREPEAT, "REPEAT", {Str("ab"), Int(3)}), S, 0, 7, 0},
      {"REPEAT a negative count", Fn(eoREPEAT, "REPEAT", {Str("ab"), Int(-3)}), S, 0, 1, 0},
      {"REPEAT a column count", Fn(eoREPEAT, "REPEAT", {Str("ab"), Col("Qty")}), S, 0, 3, 0},
      {"CONCAT", Fn(eoCONCAT, "CONCAT", {Col("Name"), Col("Notes")}), BL, SUBTYPE_MEMO, 28, 0},
      {"LENGTH", Fn(eoLENGTH, "LENGTH", {Col("Name")}), I, 0, 4, 0},
      {"ROUND copies", Fn(eoROUND, "ROUND", {Col("Rate"), Int(1)}), N, 0, 34, 2},
      {"MOD of a largeint", Fn(eoMOD, "MOD", {Col("Big"), Col("Small")}), L, 0, 8, 0},
      {"CEILING", Fn(eoCEILING, "CEILING", {Col("Price")}), L, 0, 8, 0},
      {"POWER", Fn(eoPOWER, "POWER", {Col("Qty"), Int(2)}), F, 0, 8, 0},
      {"SIGN", Fn(eoSIGN, "SIGN", {Col("Rate")}), I, 0, 4, 0},
      {"RAND", Fn(eoRAND, "RAND", {}), F, 0, 8, 0},
      {"EXTRACT of a date text", Fn(eoEXTRACTYEAR, "EXTRACT", {Str("2024-01-02")}), I, 0, 4, 0},
      {"COALESCE takes the larger", Fn(eoCOALESCE, "COALESCE", {Null(), Col("Code"), Col("Name")}),
       S, 0, 21, 0},
      {"COALESCE of NULL and x", Fn(eoCOALESCE, "COALESCE", {Null(), Col("Rate")}), N, 0, 34, 2},
      {"IF", Fn(eoIF, "IF", {Col("Active"), Col("Small"), Col("Big")}), L, 0, 8, 0},
      {"IFNULL", Fn(eoIFNULL, "IFNULL", {Col("Qty"), Col("Rate"), Col("Fine")}), N, 0, 34, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the transformation the root remains the function; integer and boolean results would
    // otherwise be wrapped in a comparison with TRUE.
    auto tree = Verify(c.tree, false);
    ExpectTyped(tree.get(), c.type, c.subType, c.size, c.decimals);
  }

  // EXTRACT converts its text argument to the first type it holds.
  auto tree = Verify(Fn(eoEXTRACTHOUR, "EXTRACT", {Str("13:05")}), false);
  // The argument itself is retyped to a time, so evaluation does not have to parse the text again.
  ExpectTyped(tree->GetArgumentExpToken(0), T, 0, 4);
  EXPECT_EQ(ErrorOf(Fn(eoEXTRACTDAY, "EXTRACT", {Str("soon")})),
            "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in filter "
            "expression");
  // Two characters times 2000000000 is 4000000000, more than a signed 32-bit size can hold, so the
  // limit has to stop it before such a size is stored.
  EXPECT_EQ(ErrorOf(Fn(eoREPEAT, "REPEAT", {Str("ab"), Int(2000000000)})),
            "REPEAT result longer than 16777216 bytes in filter expression");
}

TEST_F(ExpChecker, CommonResultsNeedOneNonNullArgument) {
  // A bare NULL has no type, so with nothing but NULLs there is no result type to derive.
  EXPECT_EQ(ErrorOf(Fn(eoCOALESCE, "COALESCE", {Null(), Null()})),
            "At least one of the COALESCE expression arguments must be a non-NULL value in filter "
            "expression");
  // The condition does not count as a typed argument: Active is a boolean column, but both
  // possible results are NULL.
  EXPECT_EQ(
      ErrorOf(Fn(eoIF, "IF", {Col("Active"), Null(), Null()})),
      "At least one of the IF expression arguments must be a non-NULL value in filter expression");
  // Neighbouring arguments must suit each other.
  EXPECT_EQ(
      ErrorOf(Fn(eoCOALESCE, "COALESCE", {Col("Day"), Col("Qty")})),
      "Expected NULL, Date, or Timestamp expression but instead found Qty in filter expression");
  // A boolean COALESCE at the root is transformed.
  auto tree = Verify(Fn(eoCOALESCE, "COALESCE", {Null(), Col("Active")}));
  ExpectComparedWithTrue(tree.get(), etFUNC, "COALESCE");
}

TEST_F(ExpChecker, NullIfKeepsAWorkTokenAcrossVerifications) {
  // The tree is held here, not passed to Verify, because it has to be verified twice.
  TExpTreePtr tree(Fn(eoNULLIF, "NULLIF", {Col("Qty"), Int(0)}));
  FVerifier.VerifyExpression(tree.get(), false, true);
  // Two arguments were given; the third is added by the verifier as a boolean token. The result
  // type still follows the first argument, an integer.
  ASSERT_EQ(tree->ArgumentCount(), 3);
  const TExpToken* work = tree->GetArgumentExpToken(2);
  ExpectTyped(work, B, 0, 2);
  ExpectTyped(tree.get(), I, 0, 4);
  FVerifier.VerifyExpression(tree.get(), false, true);
  // The same address shows that the second pass reuses the token. Adding a new one each time would
  // make the node grow or leave stale pointers to the old one.
  EXPECT_EQ(tree->GetArgumentExpToken(2), work);
}

TEST_F(ExpChecker, NullIfComparedWithTrueKeepsItsWorkToken) {
  // The boolean transformation wraps NULLIF in "= TRUE": the work token
  // stays with the NULLIF node, the comparison gets no arguments.
  TExpTreePtr tree(Fn(eoNULLIF, "NULLIF", {Col("Qty"), Int(0)}));
  FVerifier.VerifyExpression(tree.get(), true, true);
  ASSERT_EQ(tree->TokenOperator(), eoEQ);
  EXPECT_EQ(tree->ArgumentCount(), 0);
  const TExpToken* nullIf = tree->LeftExpToken();
  ASSERT_EQ(nullIf->TokenOperator(), eoNULLIF);
  ASSERT_EQ(nullIf->ArgumentCount(), 3);
  const TExpToken* work = nullIf->GetArgumentExpToken(2);
  ASSERT_NE(work, nullptr);
  ExpectTyped(work, B, 0, 2);
  // The work token was linked before or during the move into the copy, so its upward link must
  // lead to the NULLIF node, not to the comparison at the root.
  EXPECT_EQ(work->UpperExpToken(), nullIf);
  // The text form prints the two written arguments only; the work token does not show up in it.
  EXPECT_EQ(ExpressionToText(tree.get()), "NULLIF(Qty,0) = TRUE");
}

TEST_F(ExpChecker, PackedTreesWithEmptyValuesAreCheckedWithoutFault) {
  // A peer may send a constant whose value size is 0 whatever its type:
  // the checker reads such values by their type's width.
  auto zeroSized = [](TExpToken* t, uint8_t type = I) {
    t->SetDataType(type);
    t->SetDataSize(0);
    return t;
  };
  const struct {
    const char* what;
    TExpToken* tree;
  } cases[] = {
      {"VARCHAR length", Cast(Str("x"), S, 0, zeroSized(Int(5)))},
      {"DECIMAL scale", Cast(Flt(1, "1"), N, 0, Int(10), zeroSized(Int(2)))},
      {"REPEAT count", Fn(eoREPEAT, "REPEAT", {Str("ab"), zeroSized(Int(3))})},
      {"largeint length", Cast(Str("x"), S, 0, zeroSized(Int(5), L))},
      {"BCD length", Cast(Str("x"), BY, 0, zeroSized(Int(5), N))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer from the table is owned from here on. Packing reads this tree, and what gets
    // verified is a second tree built from the packed bytes.
    TExpTreePtr original(c.tree);
    std::vector<uint8_t> packed;
    PackExpressionTree(original.get(), packed);
    TExpToken* unpacked = nullptr;
    UnpackExpressionTree(packed, unpacked);
    TExpTreePtr tree(unpacked);
    // Both outcomes are accepted, success or a refusal with the filter error code. What must not
    // happen is another kind of exception or a crash.
    try {
      FVerifier.VerifyExpression(tree.get(), false, true);
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_INVALIDFILTER);
    }
  }
}

TEST_F(ExpChecker, CastTargetsAndColumnTypes) {
  auto tree = Verify(Cast(Col("Qty"), S, 0, Int(20)));
  // The length counts characters, so VARCHAR(20) takes 21 bytes with the terminator.
  ExpectTyped(tree.get(), S, 0, 21);
  tree = Verify(Cast(Str("2024-01-01"), D, 0));
  ExpectTyped(tree.get(), D, 0, 4);
  tree = Verify(Cast(Col("Price"), N, 0, Int(10), Int(2)));
  // A BCD value takes 34 bytes whatever precision is given; only the scale argument shows up in
  // the result, as 2 decimals.
  ExpectTyped(tree.get(), N, 0, 34, 2);
  tree = Verify(Cast(Col("Name"), S, SUBTYPE_GUID));
  // No length is passed for a GUID, so its size of 39 comes from the type alone.
  ExpectTyped(tree.get(), S, SUBTYPE_GUID, 39);
  tree = Verify(Cast(Null(), D, 0));
  ExpectTyped(tree.get(), D, 0, 4);
  // A boolean CAST at the root is compared with TRUE.
  tree = Verify(Cast(Str("true"), B, 0));
  ExpectComparedWithTrue(tree.get(), etFUNC, "CAST");

  const std::string length =
      "Length argument must be greater than 0 and less than or equal to 512 in filter expression";
  // 513 and 0 lie just outside the accepted range of 1 to 512, and the bytes type is held to the
  // same range below.
  EXPECT_EQ(ErrorOf(Cast(Col("Qty"), S, 0, Int(513))), length);
  EXPECT_EQ(ErrorOf(Cast(Col("Qty"), S, 0, Int(0))), length);
  EXPECT_EQ(ErrorOf(Cast(Col("Qty"), BY, 0, Int(600))), length);
  // 257 would pass for a plain string, so the refusal shows that wide strings have a tighter
  // limit.
  EXPECT_NE(ErrorOf(Cast(Col("Qty"), S, SUBTYPE_WIDECHAR, Int(257))), "");
  TExpToken* scale = Int(5);
  // Read now because ErrorOf destroys the tree, and the scale token with it, before the column is
  // compared.
  const int32_t scaleColumn = scale->TextPos().Column;
  EXPECT_EQ(
      ErrorOf(Cast(Col("Price"), N, 0, Int(10), scale)),
      "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in "
      "filter expression");
  EXPECT_EQ(FColumn, scaleColumn);  // at the scale argument
  EXPECT_EQ(ErrorOf(Cast(Col("Active"), D, 0)),
            "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
            "instead "
            "found Active in filter expression");
  // The length must be an integer by type; a text made of digits is not converted.
  EXPECT_EQ(
      ErrorOf(Cast(Col("Qty"), S, 0, Str("20"))),
      "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
      "'20' in filter expression");
}

TEST_F(ExpChecker, ErrorPositionsOfGeneralErrors) {
  // The token form of GeneralError stands at the later operand of a binary
  // node and at the operand of a unary node.
  TExpToken* left = Col("Qty");
  TExpToken* right = Int(1);
  TExpTreePtr binary(Bin(eoADD, "+", left, right));
  // The operator was created last and would have the highest column. Moving it to 1 makes the
  // right operand the latest position in the tree.
  binary->TextPos().Column = 1;
  try {
    FVerifier.GeneralError(binary.get(), "Oops");
    // Reached only if GeneralError returns, which it must not: it reports by throwing.
    FAIL();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Oops in filter expression");
    EXPECT_EQ(e.ErrorColumn(), right->TextPos().Column);
  }
  TExpTreePtr unary(Not(Col("Active")));
  try {
    FVerifier.GeneralError(unary.get(), "Oops");
    FAIL();
  } catch (const EKORVALEngineError& e) {
    // NOT was created after its operand and has a different column, so the comparison tells the
    // two positions apart.
    EXPECT_EQ(e.ErrorColumn(), unary->LeftExpToken()->TextPos().Column);
  }
}

TEST_F(ExpChecker, TreesAsDeepAsTheTreeRoutinesAcceptAreVerified) {
  // Qty + 1 + 1 + ... : a left spine as deep as any parsed tree may be.
  TExpToken* root = Col("Qty");
  // The column is the first level and each pass adds one, so starting at 1 gives exactly
  // EXP_MAX_TREE_DEPTH levels, the deepest tree still accepted.
  for (int32_t i = 1; i < EXP_MAX_TREE_DEPTH; ++i) root = Bin(eoADD, "+", root, Int(1));
  auto tree = Verify(root, false);
  ExpectTyped(tree.get(), I, 0, 4);
}

// A data source that only knows its name. The other methods return fixed values, enough to satisfy
// the interface.
struct TTable : TExpDataSource {
  explicit TTable(AnsiString name) : Name(std::move(name)) {}
  AnsiString TableName() const override { return Name; }
  int32_t LastAutoIncValue() override { return 0; }
  bool TextSearch(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return false;
  }
  uint32_t TextOccurs(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return 0;
  }
  AnsiString Name;
};

// Records the tables the verifier asks for and owns them. They are held through unique_ptr, so the
// pointers handed out stay valid when the vector grows.
struct TTables : TExpExtraTableSource {
  TExpDataSource* AddExtraTable(const AnsiString& tableName) override {
    Tables.push_back(std::make_unique<TTable>(tableName));
    return Tables.back().get();
  }
  std::vector<std::unique_ptr<TTable>> Tables;
};

TEST_F(ExpChecker, LastAutoIncAddsItsTableToTheQuery) {
  // Declared before the tree and so destroyed after it, because the verified node keeps a pointer
  // to one of these tables.
  TTables tables;
  FVerifier.SetExtraTableSource(&tables);
  auto tree = Verify(Fn(eoLASTAUTOINC, "LASTAUTOINC", {Str("customer")}), false);
  ExpectTyped(tree.get(), I, 0, 4);
  ASSERT_EQ(tables.Tables.size(), 1u);
  EXPECT_EQ(tables.Tables[0]->Name, "customer");
  // The node must refer to the very table that was added, since LASTAUTOINC takes its value from
  // that source later.
  EXPECT_EQ(tree->DataSource(), tables.Tables[0].get());
  // A node that has its table already keeps it.
  FVerifier.VerifyExpression(tree.get(), false, true);
  EXPECT_EQ(tables.Tables.size(), 1u);
}

// Supplies one definition, ISODD, with a single integer parameter and a boolean result. Ownership
// passes to the list, and true reports success.
bool TwoFunctions(void*, TFunctionDefinitionList& definitions, uint16_t) {
  auto isOdd = std::make_unique<TFunctionDefinition>();
  isOdd->FunctionName = "ISODD";
  isOdd->ResultType = B;
  isOdd->ParamCount = 1;
  isOdd->ParamDefinitions[0] = {I, 0};
  definitions.push_back(std::move(isOdd));
  return true;
}

TEST_F(ExpChecker, CustomFunctionParametersAreChecked) {
  TEngineHooks hooks;
  // The order matters: the callback has to be set before the definitions are loaded, and the
  // verifier is given the hooks once they hold them.
  hooks.SetGetCustomFunctionsCallback(nullptr, &TwoFunctions);
  hooks.LoadFunctionDefinitions();
  FVerifier.SetFunctionSource(&hooks);
  // The node carries its own result type and size, so the verifier's part is to check the
  // argument. Its name is spelled IsOdd while the definition says ISODD.
  auto custom = [](TExpToken* arg) {
    TExpToken* t = Fn(eoCUSTOMFUNC, "IsOdd", {arg});
    t->SetDataType(B);
    t->SetDataSize(2);
    return t;
  };
  auto tree = Verify(custom(Col("Qty")));
  ExpectComparedWithTrue(tree.get(), etFUNC, "IsOdd");
  // An integer parameter accepts any numeric type and booleans, but not text, so the string column
  // is refused.
  EXPECT_EQ(
      ErrorOf(custom(Col("Name"))),
      "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
      "expression but instead found Name in filter expression");
}

// Needs no fixture: these predicates are called on trees that were never verified, so they can
// rely only on what the builders set.
TEST(ExpCheckerTests, CaseAndTextSearchFunctions) {
  TExpTreePtr upperOfField(Fn(eoUPPER, "UPPER", {Col("Name")}));
  TExpTreePtr upperOfText(Fn(eoLOWER, "LOWER", {Str("x")}));
  TExpTreePtr search(Fn(eoTEXTSEARCH, "TEXTSEARCH", {Str("x"), Col("Notes")}));
  EXPECT_TRUE(IsCaseFunction(upperOfField.get()));
  EXPECT_TRUE(IsCaseFunctionOfField(upperOfField.get()));
  EXPECT_TRUE(IsCaseFunction(upperOfText.get()));
  // LOWER counts as a case function, but its argument is a constant, so the narrower test for a
  // column must fail.
  EXPECT_FALSE(IsCaseFunctionOfField(upperOfText.get()));
  EXPECT_FALSE(IsCaseFunction(search.get()));
  EXPECT_TRUE(IsTextSearchFunction(search.get()));
  // A null token is a valid question and gives false, so callers can pass an absent operand
  // without checking.
  EXPECT_FALSE(IsTextSearchFunction(nullptr));
}

}  // namespace
}  // namespace korval
