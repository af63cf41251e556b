/*
 * Tests copying, comparing, searching, printing, packing and editing on expression trees built by
 * hand. Small builders return raw nodes that take their children as raw pointers; Own then gives
 * the finished root an owner that frees the whole tree. The builders make no call to set parent
 * links, so tests that exchange nodes set them first. Packing is checked in three ways: against
 * bytes written out by hand, by round trips of random trees, and with cut or damaged buffers that
 * must raise the engine error. The random generators have fixed seeds, so a failing round can be
 * repeated with the same build.
 */
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/expr/tree/exp_tree_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

// --- tree builders: nodes as the parser makes them ------------------------

TExpToken* Node(TExpTokenType kind, TExpOperator op, const char* literal) {
  // The node is returned without an owner: the caller must hang it into a tree or pass it to Own.
  auto* t = new TExpToken;
  t->SetTokenType(kind);
  t->SetTokenOperator(op);
  t->SetTokenLiteral(literal);
  return t;
}

// With an alias the literal becomes the qualified name: Field("x", "t") has the field name x and
// the literal t.x.
TExpToken* Field(const char* name, const char* alias = "") {
  TExpToken* t = Node(etFIELD, eoNOTDEFINED, name);
  t->SetFieldName(name);
  t->SetSourceAlias(alias);
  if (*alias) t->SetTokenLiteral(std::string(alias) + "." + name);
  return t;
}

// The value is stored as the raw four bytes of the integer, in the byte order of the machine; the
// golden-bytes test expects 1 as 01 00 00 00.
TExpToken* Int(int32_t v) {
  TExpToken* t = Node(etCONST, eoNOTDEFINED, std::to_string(v).c_str());
  t->SetDataType(DATATYPE_INTEGER);
  t->SetDataSize(4);
  std::memcpy(t->Value(), &v, 4);
  return t;
}

// A string constant; `literal` is the text as written, quotes doubled.
TExpToken* Str(const char* value, const char* literal) {
  TExpToken* t = Node(etCONST, eoNOTDEFINED, literal);
  t->SetDataType(DATATYPE_STRING);
  // The size counts the closing zero, so "xy" takes 3 bytes.
  t->SetDataSize(static_cast<int32_t>(std::strlen(value)) + 1);
  std::memcpy(t->Value(), value, std::strlen(value) + 1);
  return t;
}

// Has neither data type nor value bytes, only the null flag. An empty literal serves for the
// constant implied by IS NULL, "NULL" for one that was written out.
TExpToken* NullConst(const char* literal) {
  TExpToken* t = Node(etCONST, eoNOTDEFINED, literal);
  t->SetIsNull(true);
  return t;
}

TExpToken* Bin(TExpOperator op, const char* literal, TExpToken* l, TExpToken* r) {
  TExpToken* t = Node(etBINARY, op, literal);
  t->SetLeftExpToken(l);
  t->SetRightExpToken(r);
  // The range test relies on the comparison operators standing together in the enum from eoEQ to
  // eoLE. These nodes get the same type and size that AppendAndCondition gives its AND node;
  // arithmetic nodes stay untyped.
  if (op == eoAND || op == eoOR || (op >= eoEQ && op <= eoLE)) {
    t->SetDataType(DATATYPE_BOOLEAN);
    t->SetDataSize(2);
  }
  return t;
}

// The single operand goes to the left side, which is where FindLastPositionToken looks for it.
TExpToken* Un(TExpOperator op, const char* literal, TExpToken* x) {
  TExpToken* t = Node(etUNARY, op, literal);
  t->SetLeftExpToken(x);
  return t;
}

// A nullptr in the list is kept as a null argument slot, so it counts towards ArgumentCount.
TExpToken* Call(TExpTokenType kind, TExpOperator op, const char* literal,
                std::initializer_list<TExpToken*> args) {
  TExpToken* t = Node(kind, op, literal);
  for (TExpToken* a : args) t->ArgumentExpTokens().push_back(a);
  return t;
}

TExpToken* Func(TExpOperator op, const char* literal, std::initializer_list<TExpToken*> args) {
  return Call(etFUNC, op, literal, args);
}
TExpToken* Ext(TExpOperator op, const char* literal, std::initializer_list<TExpToken*> args) {
  return Call(etEXTBINARY, op, literal, args);
}

// Wrap only the root. A node that already hangs in an owned tree would otherwise be freed twice.
TExpTreePtr Own(TExpToken* t) { return TExpTreePtr(t); }

// --- copy, free, equality ---------------------------------------------------

TEST(ExpTree, CopyIsDeepAndEqual) {
  // The tree is a = 1 AND SUBSTRING(b, 1, null), so the copy has to pass through a left operand, a
  // right operand, arguments and a null slot.
  auto tree = Own(Bin(eoAND, "AND", Bin(eoEQ, "=", Field("a"), Int(1)),
                      Func(eoSUBSTRING, "SUBSTRING", {Field("b"), Int(1), nullptr})));
  auto copy = Own(CopyExpressionTree(tree.get()));
  ASSERT_TRUE(ExpressionTreesEqual(tree.get(), copy.get()));
  // Equal content at different addresses shows that the nodes were copied and not shared, here on
  // two levels and below among the arguments.
  EXPECT_NE(copy->LeftExpToken(), tree->LeftExpToken());
  EXPECT_NE(copy->LeftExpToken()->LeftExpToken(), tree->LeftExpToken()->LeftExpToken());
  const TExpToken* fn = copy->RightExpToken();
  ASSERT_EQ(fn->ArgumentCount(), 3);
  EXPECT_NE(fn->GetArgumentExpToken(0), tree->RightExpToken()->GetArgumentExpToken(0));
  EXPECT_EQ(fn->GetArgumentExpToken(2), nullptr);
  // Changing the copy leaves the source alone.
  int32_t two = 2;
  // Turns the constant 1 of the copy into 2. If source and copy shared the storage of the value,
  // the trees would still compare equal.
  std::memcpy(copy->LeftExpToken()->RightExpToken()->Value(), &two, 4);
  EXPECT_FALSE(ExpressionTreesEqual(tree.get(), copy.get()));
  EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
}

TEST(ExpTree, CopyLinksItsNodesToTheCopy) {
  // (a + b) * ABS(c), with the parent links a checked tree has.
  TExpToken* a = Field("a");
  TExpToken* b = Field("b");
  TExpToken* c = Field("c");
  TExpToken* sum = Bin(eoADD, "+", a, b);
  TExpToken* abs = Func(eoABS, "ABS", {c});
  auto source = Own(Bin(eoMUL, "*", sum, abs));
  // ExchangeExpTokens finds the place of a node through its parent link, so the links must be
  // right before the tree is copied and edited.
  for (TExpToken* t : {a, b}) t->SetUpperExpToken(sum);
  c->SetUpperExpToken(abs);
  sum->SetUpperExpToken(source.get());
  abs->SetUpperExpToken(source.get());
  a->TextPos().Line = 2;
  a->TextPos().Column = 7;

  auto copy = Own(CopyExpressionTree(source.get()));
  source.reset();  // the copy stands on its own
  // With the source freed, a link of the copy that still led into it would make the checks below
  // read freed memory.
  TExpToken* sumCopy = copy->LeftExpToken();
  TExpToken* absCopy = copy->RightExpToken();
  EXPECT_EQ(copy->UpperExpToken(), nullptr);
  EXPECT_EQ(sumCopy->UpperExpToken(), copy.get());
  EXPECT_EQ(absCopy->UpperExpToken(), copy.get());
  EXPECT_EQ(sumCopy->LeftExpToken()->UpperExpToken(), sumCopy);
  EXPECT_EQ(absCopy->GetArgumentExpToken(0)->UpperExpToken(), absCopy);
  // Positions come along: messages about a copy point at the source text.
  EXPECT_EQ(sumCopy->LeftExpToken()->TextPos().Line, 2);
  EXPECT_EQ(sumCopy->LeftExpToken()->TextPos().Column, 7);

  // The planner's editing routines work on the copy alone.
  ExchangeExpTokens(sumCopy->RightExpToken(), absCopy->GetArgumentExpToken(0));
  // The right operand b and the ABS argument c have traded places. Had the copy lost its parent
  // links, no slot would be found and the text would still be (a + b) * ABS(c).
  EXPECT_EQ(ExpressionToText(copy.get()), "(a + c) * ABS(b)");
}

TEST(ExpTree, FreeClearsTheReference) {
  // The null argument makes the recursion meet an empty slot, which it must pass over.
  TExpToken* tree = Bin(eoOR, "OR", Field("a"), Func(eoUPPER, "UPPER", {Field("b"), nullptr}));
  FreeExpressionTree(tree);
  EXPECT_EQ(tree, nullptr);
  FreeExpressionTree(tree);  // null is allowed
}

TEST(ExpTree, EqualityLooksAtShapeAndNodes) {
  // Builds a new tree on each call, because each one gets its own owner and is freed separately.
  auto base = [] { return Func(eoLEFT, "LEFT", {Field("a"), Int(2)}); };
  struct Case {
    const char* what;
    TExpToken* other;
    bool equal;
  };
  // Names that differ only in case must count as alike. A null slot differs from a filled one even
  // when the argument counts agree, and the same child as left operand instead of argument makes a
  // different shape.
  std::vector<Case> cases = {
      {"same", base(), true},
      {"name in other case", Func(eoLEFT, "left", {Field("A"), Int(2)}), true},
      {"other constant", Func(eoLEFT, "LEFT", {Field("a"), Int(3)}), false},
      {"fewer arguments", Func(eoLEFT, "LEFT", {Field("a")}), false},
      {"null slot", Func(eoLEFT, "LEFT", {Field("a"), nullptr}), false},
      {"other operator", Func(eoRIGHT, "LEFT", {Field("a"), Int(2)}), false},
      {"operand instead of argument", Un(eoLEFT, "LEFT", Field("a")), false},
  };
  auto a = Own(base());
  // The cases hold raw trees that get an owner only here. EXPECT goes on after a failure, so the
  // trees of the remaining cases are still freed.
  for (Case& c : cases) {
    auto b = Own(c.other);
    EXPECT_EQ(ExpressionTreesEqual(a.get(), b.get()), c.equal) << c.what;
    // Equality must not depend on the order of the two trees, for instance when only one of them
    // has a null slot.
    EXPECT_EQ(ExpressionTreesEqual(b.get(), a.get()), c.equal) << c.what;
  }
  EXPECT_TRUE(ExpressionTreesEqual(nullptr, nullptr));
  EXPECT_FALSE(ExpressionTreesEqual(a.get(), nullptr));
  // A right operand on one side only.
  auto x = Own(Bin(eoADD, "+", Field("a"), nullptr));
  // Here the null operand meets a constant, so the comparison fails on the right side before the +
  // nodes themselves are compared.
  auto y = Own(Bin(eoADD, "+", Field("a"), Int(1)));
  EXPECT_FALSE(ExpressionTreesEqual(x.get(), y.get()));
}

// --- searches ---------------------------------------------------------------

TEST(ExpTree, SearchesWalkOperandsAndArguments) {
  struct Case {
    const char* what;
    TExpToken* tree;
    // The expected results in the table follow this order.
    bool fields, outsideAggregates, constant, aggregate, textSearch, hasNot;
  };
  // The star of COUNT(*) is a column node, so that case references fields, but not outside
  // aggregates. In SUM(a) + b it is b that makes the third case differ from the second. The
  // TEXTSEARCH case hides its nodes two calls deep below a unary operand, so a walk that skipped
  // arguments or operands would miss them.
  std::vector<Case> cases = {
      {"constant", Int(1), false, false, true, false, false, false},
      {"column", Field("a"), true, true, false, false, false, false},
      {"sum of a column", Func(eoSUM, "SUM", {Field("a")}), true, false, false, true, false, false},
      {"sum plus column", Bin(eoADD, "+", Func(eoSUM, "SUM", {Field("a")}), Field("b")), true, true,
       false, true, false, false},
      {"count(*) > 1", Bin(eoGT, ">", Func(eoCOUNT, "COUNT", {Field("*")}), Int(1)), true, false,
       true, true, false, false},
      {"not textsearch in argument",
       Un(eoNOT, "NOT",
          Func(eoUPPER, "UPPER",
               {Func(eoTEXTSEARCH, "TEXTSEARCH", {Str("x", "'x'"), Field("m")})})),
       true, true, true, false, true, true},
      {"NOT LIKE is not a NOT node", Ext(eoNOTLIKE, "NOT LIKE", {Field("a"), Str("b%", "'b%'")}),
       true, true, true, false, false, false},
      {"null slots", Func(eoCOALESCE, "COALESCE", {nullptr, nullptr}), false, false, false, false,
       false, false},
  };
  for (Case& c : cases) {
    auto tree = Own(c.tree);
    EXPECT_EQ(ExpressionReferencesFields(tree.get()), c.fields) << c.what;
    EXPECT_EQ(ExpressionReferencesFieldsOutsideAggregates(tree.get()), c.outsideAggregates)
        << c.what;
    EXPECT_EQ(ExpressionContainsConstant(tree.get()), c.constant) << c.what;
    EXPECT_EQ(ExpressionContainsAggregate(tree.get()), c.aggregate) << c.what;
    EXPECT_EQ(ExpressionContainsTextSearch(tree.get()), c.textSearch) << c.what;
    EXPECT_EQ(ExpressionContainsNot(tree.get()), c.hasNot) << c.what;
  }
  EXPECT_FALSE(ExpressionReferencesFields(nullptr));
}

TEST(ExpTree, FindFirstFieldAndLastPosition) {
  TExpToken* a = Field("a");
  TExpToken* b = Field("b");
  TExpToken* c = Field("c");
  auto tree = Own(Bin(eoADD, "+", Func(eoABS, "ABS", {Int(1), a}), Bin(eoMUL, "*", b, c)));
  // The left operand is searched with its arguments before the right operand, so a, the second
  // argument of ABS, comes before b.
  EXPECT_EQ(FindFirstFieldToken(tree.get()), a);
  EXPECT_EQ(FindFirstFieldToken(tree->RightExpToken()), b);
  auto constant = Own(Int(1));
  EXPECT_EQ(FindFirstFieldToken(constant.get()), nullptr);

  // a + (b * c) on one line: c stands last.
  tree->TextPos().Line = 1;
  a->TextPos().Line = 1, a->TextPos().Column = 5;
  b->TextPos().Line = 1, b->TextPos().Column = 12;
  c->TextPos().Line = 1, c->TextPos().Column = 16;
  // The ABS call is its own result: it is neither unary nor binary.
  tree->LeftExpToken()->TextPos().Line = 1, tree->LeftExpToken()->TextPos().Column = 1;
  // Within b * c column 16 beats 12, which gives c; then c at 1:16 beats the ABS call at 1:1.
  EXPECT_EQ(FindLastPositionToken(tree.get()), c);
  // A right side that stands earlier (on an earlier line) loses to the left.
  c->TextPos().Line = 0;
  b->TextPos().Line = 0;
  EXPECT_EQ(FindLastPositionToken(tree.get()), tree->LeftExpToken());
  // Equal positions: the right side's.
  b->TextPos().Line = 1, b->TextPos().Column = 1, c->TextPos().Line = 1, c->TextPos().Column = 1;
  // The tie is decided twice, first between b and c and then between ABS and c, and each time the
  // right side wins.
  EXPECT_EQ(FindLastPositionToken(tree.get()), c);
  // A unary node is its operand's result.
  auto neg = Own(Un(eoMINUS, "-x", Field("x")));
  EXPECT_EQ(FindLastPositionToken(neg.get()), neg->LeftExpToken());
}

// --- text form ------------------------------------------------------------

TEST(ExpTree, TextKeepsTheParenthesesThePrecedenceNeeds) {
  // The trees carry no parentheses, so the text has to add them where it would otherwise group
  // differently: (a - b) - c prints without them, a - (b - c) with them. They also appear in a OR
  // (b OR c), so that the text shows the same shape as the tree.
  struct Case {
    TExpToken* tree;
    const char* text;
  };
  // Most literals are printed as they were written, such as "and", "mod" or "Ucase". Some are
  // normalized: "< >" becomes <>, "not  like" becomes NOT LIKE and ALLTRIM becomes TRIM(BOTH ...).
  // A unary minus prints a single minus sign whatever its literal holds, and puts parentheses
  // around a nested one, as in -(-3).
  std::vector<Case> cases = {
      {nullptr, ""},
      {Bin(eoAND, "AND", Field("a"), Bin(eoOR, "OR", Field("b"), Field("c"))), "a AND (b OR c)"},
      {Bin(eoOR, "OR", Bin(eoAND, "and", Field("a"), Field("b")), Field("c")), "a and b OR c"},
      {Bin(eoOR, "OR", Field("a"), Bin(eoOR, "OR", Field("b"), Field("c"))), "a OR (b OR c)"},
      {Bin(eoSUB, "-", Bin(eoSUB, "-", Field("a"), Field("b")), Field("c")), "a - b - c"},
      {Bin(eoSUB, "-", Field("a"), Bin(eoSUB, "-", Field("b"), Field("c"))), "a - (b - c)"},
      {Bin(eoMUL, "*", Field("a"), Bin(eoADD, "||", Field("b"), Field("c"))), "a * (b || c)"},
      {Bin(eoADD, "+", Field("a"), Bin(eoMOD, "mod", Field("b"), Field("c"))), "a + b mod c"},
      {Bin(eoDIV, "/", Field("a"), Bin(eoDIV, "/", Field("b"), Field("c"))), "a / (b / c)"},
      {Un(eoMINUS, "-+", Bin(eoADD, "+", Field("a"), Field("b"))), "-(a + b)"},
      {Un(eoMINUS, "-a", Field("a")), "-a"},
      {Bin(eoSUB, "-", Int(5), Un(eoMINUS, "-3", Int(3))), "5 - -3"},
      {Un(eoMINUS, "--3", Un(eoMINUS, "-3", Int(3))), "-(-3)"},
      {Un(eoNOT, "NOT", Un(eoNOT, "NOT", Field("a"))), "NOT (NOT a)"},
      {Un(eoNOT, "not", Bin(eoEQ, "=", Field("a"), Int(1))), "not a = 1"},
      {Bin(eoAND, "AND", Field("a"), Un(eoNOT, "NOT", Field("b"))), "a AND NOT b"},
      {Bin(eoEQ, "=", Bin(eoEQ, "=", Field("a"), Field("b")), Field("c")), "(a = b) = c"},
      {Bin(eoNE, "< >", Field("a"), Field("b")), "a <> b"},
      {Bin(eoNE, "><", Field("a"), Field("b")), "a >< b"},
      {Bin(eoEQ, "IS NULL", Field("a"), NullConst("")), "a IS NULL"},
      {Bin(eoNE, "IS NOT NULL", Bin(eoADD, "+", Field("a"), Int(1)), NullConst("")),
       "a + 1 IS NOT NULL"},
      {Bin(eoEQ, "=", Field("a"), NullConst("NULL")), "a = NULL"},
      {Bin(eoEQ, "=", Field("a"), Un(eoNOT, "NOT", Field("b"))), "a = (NOT b)"},
      {Ext(eoIN, "IN", {Field("a"), Int(1), Bin(eoADD, "+", Int(2), Int(3))}), "a IN (1 , 2 + 3)"},
      {Ext(eoNOTIN, "NOT IN", {Field("a"), Int(1)}), "a NOT IN (1)"},
      {Ext(eoBETWEEN, "BETWEEN", {Field("a"), Int(1), Bin(eoAND, "AND", Field("b"), Field("c"))}),
       "a BETWEEN 1 AND (b AND c)"},
      {Ext(eoNOTLIKE, "not  like", {Field("a"), Str("x%", "'x%'"), Str("\\", "'\\'")}),
       "a NOT LIKE 'x%' ESCAPE '\\'"},
      {Ext(eoLIKE, "LIKE", {Bin(eoEQ, "=", Field("a"), Field("b")), Str("x", "'x'")}),
       "(a = b) LIKE 'x'"},
      {Ext(eoSUBIN, "IN", {Field("a"), Field("SELECT x FROM t")}), "a IN (SELECT x FROM t)"},
      {Func(eoEXTRACTYEAR, "EXTRACT", {Field("d")}), "EXTRACT(YEAR,d)"},
      {Func(eoTRIMBOTH, "ALLTRIM", {Str(" ", " "), Field("s")}), "TRIM(BOTH ' ',s)"},
      {Func(eoTRIMLEADING, "TRIM", {Str("x", "'x'"), Bin(eoADD, "+", Field("s"), Field("t"))}),
       "TRIM(LEADING 'x',s + t)"},
      {Func(eoUPPER, "Ucase", {Bin(eoADD, "||", Field("a"), Field("b"))}), "Ucase(a || b)"},
      {Func(eoUPPER, "UPPER", {Bin(eoEQ, "=", Field("a"), Field("b"))}), "UPPER((a = b))"},
      {Func(eoROUND, "ROUND", {Field("a"), Un(eoMINUS, "-2", Int(2))}), "ROUND(a,(-2))"},
      {Func(eoIF, "IF", {Bin(eoEQ, "=", Field("a"), Int(1)), Field("b"), Field("c")}),
       "IF(a = 1,b,c)"},
      {Func(eoCOUNT, "COUNT", {Field("*")}), "COUNT(*)"},
      {Func(eoPI, "PI", {}), "PI()"},
      {Field("x", "t"), "t.x"},
  };
  for (Case& c : cases) {
    // The first case wraps a null tree, for which the text is empty and nothing is freed.
    auto tree = Own(c.tree);
    EXPECT_EQ(ExpressionToText(tree.get()), c.text);
  }
}

TEST(ExpTree, TextOfCastAndCase) {
  // CAST(a AS VARCHAR(20)) as parsed: the length stays argument 1.
  auto cast = Own(Func(eoCAST, "CAST", {Field("a"), Int(20)}));
  cast->SetDataType(DATATYPE_STRING);
  EXPECT_EQ(ExpressionToText(cast.get()), "CAST(a,VARCHAR(20))");
  // The data type alone gives VARCHAR; the fixed-char subtype turns the same tree into CHAR. In
  // both cases argument 1 supplies the length.
  cast->SetSubType(SUBTYPE_FIXEDCHAR);
  EXPECT_EQ(ExpressionToText(cast.get()), "CAST(a,CHAR(20))");

  // Arguments 1 and 2 become the two numbers of DECIMAL(10,2). Without them, as in the next tree,
  // the bare type name is printed.
  auto dec = Own(Func(eoCAST, "CAST", {Field("a"), Int(10), Int(2)}));
  dec->SetDataType(DATATYPE_BCD);
  EXPECT_EQ(ExpressionToText(dec.get()), "CAST(a,DECIMAL(10,2))");
  auto plainDec = Own(Func(eoCAST, "CAST", {Field("a")}));
  plainDec->SetDataType(DATATYPE_BCD);
  EXPECT_EQ(ExpressionToText(plainDec.get()), "CAST(a,DECIMAL)");
  // The operand a OR b stands in CAST without parentheses, whereas the table above expects them
  // around a comparison passed to UPPER.
  auto money = Own(Func(eoCAST, "CAST", {Bin(eoOR, "OR", Field("a"), Field("b"))}));
  money->SetDataType(DATATYPE_FLOAT);
  money->SetSubType(SUBTYPE_MONEY);
  EXPECT_EQ(ExpressionToText(money.get()), "CAST(a OR b,MONEY)");

  // CASE WHEN a THEN 1 END: the missing ELSE is a NULL constant "NULL".
  auto cs = Own(Func(
      eoCASE, "CASE",
      {Func(eoCASEOPTION, "", {Field("a")}), Func(eoCASERESULT, "", {Int(1), NullConst("NULL")})}));
  EXPECT_EQ(ExpressionToText(cs.get()), "CASE WHEN a THEN 1 ELSE NULL END");
  // Condition i of the first list belongs to result i of the second, and the one result left over
  // is the ELSE: two conditions and three results here.
  auto cs2 =
      Own(Func(eoCASE, "CASE",
               {Func(eoCASEOPTION, "",
                     {Bin(eoEQ, "=", Field("k"), Int(1)), Bin(eoEQ, "=", Field("k"), Int(2))}),
                Func(eoCASERESULT, "", {Str("x", "'x'"), Str("y", "'y'"), Str("z", "'z'")})}));
  EXPECT_EQ(ExpressionToText(cs2.get()),
            "CASE WHEN k = 1 THEN 'x' WHEN k = 2 THEN 'y' ELSE 'z' END");
}

TEST(ExpTree, TextOfPlannerMadeNodes) {
  // Nodes built without a literal get their usual spelling.
  TExpToken* cond = nullptr;
  // The first call only stores the condition in cond; the AND node is made by the second call.
  AppendAndCondition(cond, Bin(eoGE, "", Field("a"), Int(1)));
  TExpToken* col = Node(etFIELD, eoNOTDEFINED, "");
  // This column has no literal, so its text is put together from alias and field name, each in
  // brackets. The column a on the left keeps its literal and prints as a plain a.
  col->SetFieldName("Order Total");
  col->SetSourceAlias("d");
  AppendAndCondition(cond, Bin(eoLT, "", col, Int(9)));
  auto tree = Own(cond);
  EXPECT_EQ(ExpressionToText(tree.get()), "a >= 1 AND [d].[Order Total] < 9");
}

// --- packing ------------------------------------------------------------------

// One item of the packed form: a 32-bit little-endian length and the bytes.
void Item(std::vector<uint8_t>& b, std::initializer_list<uint8_t> bytes) {
  // For {'='} this appends 01 00 00 00 3D, five bytes in all. The length is there even for empty
  // content, so an empty name still takes four bytes.
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  b.insert(b.end(), bytes);
}
// Takes 8 bytes: the length 4 and then the four bytes of the value, lowest first.
void Word(std::vector<uint8_t>& b, uint32_t v) {
  Item(b, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 24)});
}
// A whole packed node with empty column name, no partial length and flags.
void PackedNode(std::vector<uint8_t>& b, std::initializer_list<uint8_t> literal, uint8_t kind,
                uint8_t op, std::initializer_list<uint8_t> name,
                std::initializer_list<uint8_t> value, uint8_t dataType, uint32_t left,
                uint32_t right, uint32_t count, uint32_t args) {
  // The order of these calls is the layout of a packed node. There are 19 items, whose lengths
  // take 19 * 4 = 76 bytes; the contents apart from literal, name and value add 35. That makes the
  // 111 bytes the golden test starts from.
  Item(b, literal);
  Item(b, {kind});
  Item(b, {op});
  Item(b, {0});
  Item(b, name);
  Item(b, {0, 0});
  // The value travels with its size in a word of its own, in addition to the length that Item
  // writes.
  Word(b, static_cast<uint32_t>(value.size()));
  Item(b, value);
  Item(b, {0});
  Word(b, 0);
  Item(b, {0});
  Item(b, {0});
  Item(b, {dataType});
  Item(b, {0});
  Item(b, {0});
  Word(b, left);
  Word(b, right);
  Word(b, count);
  Word(b, args);
}

TEST(ExpTree, PackedTreeGoldenBytes) {
  // a = 1: the = node at 0, the column behind it, the constant behind that.
  auto tree = Own(Bin(eoEQ, "=", Field("a"), Int(1)));
  // With s0 = 114 and s1 = 113 the left operand starts at 114 and the right one at 227. The
  // constant takes 111 + 1 + 4 = 116 bytes, so the whole tree has 343.
  const uint32_t s0 = 111 + 1 + 2;  // literal "=", boolean value
  const uint32_t s1 = 111 + 1 + 1;  // literal "a", name "a"
  std::vector<uint8_t> expected;
  PackedNode(expected, {'='}, etBINARY, eoEQ, {}, {0, 0}, DATATYPE_BOOLEAN, s0, s0 + s1, 0, 0);
  PackedNode(expected, {'a'}, etFIELD, 0, {'a'}, {}, 0, 0, 0, 0, 0);
  PackedNode(expected, {'1'}, etCONST, 0, {}, {1, 0, 0, 0}, DATATYPE_INTEGER, 0, 0, 0, 0);
  std::vector<uint8_t> buffer(3, 0xCC);  // a reused buffer is overwritten
  // Packing starts at position 0 whatever the buffer held before, and the result must equal the
  // buffer size, with none of the 0xCC bytes left over.
  ASSERT_EQ(PackExpressionTree(tree.get(), buffer), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(buffer, expected);
  // The offsets stay in the source tree.
  EXPECT_EQ(tree->PackOffsets().Left, static_cast<int32_t>(s0));
  EXPECT_EQ(tree->PackOffsets().Right, static_cast<int32_t>(s0 + s1));

  TExpToken* back = nullptr;
  EXPECT_EQ(UnpackExpressionTree(buffer, back), static_cast<int32_t>(expected.size()));
  auto owned = Own(back);
  EXPECT_TRUE(ExpressionTreesEqual(tree.get(), back));

  std::vector<uint8_t> empty;
  EXPECT_EQ(PackExpressionTree(nullptr, empty), 0);
  // An empty buffer is a valid null tree and resets back; the tree it pointed to still belongs to
  // owned.
  EXPECT_EQ(UnpackExpressionTree({}, back), 0);
  EXPECT_EQ(back, nullptr);
}

TEST(ExpTree, ArgumentsAndNullSlotsRoundTrip) {
  // One null stands between filled slots and one at the end: the first must not shift the argument
  // behind it, the second must still count, which gives 4 arguments.
  auto tree = Own(Func(eoSUBSTRING, "SUBSTRING", {Field("s"), nullptr, Int(3), nullptr}));
  std::vector<uint8_t> buffer;
  const int32_t size = PackExpressionTree(tree.get(), buffer);
  // The node has no operands, so its arguments start directly behind it.
  EXPECT_EQ(tree->PackOffsets().Arguments, PackedTokenSize(*tree));
  TExpToken* back = nullptr;
  EXPECT_EQ(UnpackExpressionTree(buffer, back), size);
  auto owned = Own(back);
  ASSERT_EQ(back->ArgumentCount(), 4);
  EXPECT_EQ(back->GetArgumentExpToken(1), nullptr);
  EXPECT_EQ(back->GetArgumentExpToken(3), nullptr);
  EXPECT_TRUE(ExpressionTreesEqual(tree.get(), back));
}

// Random trees over the node kinds, with null argument slots, long values
// and names in CP932.
class TRandomTrees {
public:
  explicit TRandomTrees(uint32_t seed) : FRandom(seed) {}

  TExpToken* Make(int depth) {
    // At depth 0 only the three leaf kinds are possible, which ends the recursion. Otherwise the
    // picks 5 and 6 both fall to the default branch, so calls and predicates are twice as likely
    // as each other kind.
    const int pick = depth <= 0 ? Below(3) : Below(7);
    switch (pick) {
      // The packed form carries no table qualifier: filter trees, which
      // are what travel, have none.
      case 0:
        return Field(Below(2) ? "\x8B\xE0\x8A\x7A" : "code");  // 金額
      case 1:
        return Int(static_cast<int32_t>(FRandom()));
      case 2: {
        // About one string in four has 600 to 1599 characters, the others 0 to 7, so empty and
        // very long values both occur.
        std::string s(Below(4) == 0 ? 600 + Below(1000) : Below(8), 'q');
        return Str(s.c_str(), ("'" + s + "'").c_str());
      }
      case 3:
        // Takes one of the nine operators that start at eoEQ. The language does not fix which of
        // the two Make calls runs first, so the same seed may give other trees with another
        // compiler.
        return Bin(static_cast<TExpOperator>(eoEQ + Below(9)), "op", Make(depth - 1),
                   Make(depth - 1));
      case 4:
        return Un(Below(2) ? eoNOT : eoMINUS, "u", Make(depth - 1));
      default: {
        // Operator and node kind are drawn independently, so the pair may be one that no parser
        // would produce; packing has to carry it all the same.
        TExpToken* t = Node(Below(2) ? etFUNC : etEXTBINARY,
                            static_cast<TExpOperator>(Below(EXP_OPERATOR_COUNT)), "f");
        const int n = Below(5);
        // About a quarter of the slots stay null, and with n = 0 the node has no arguments at all.
        for (int i = 0; i < n; ++i)
          t->ArgumentExpTokens().push_back(Below(4) == 0 ? nullptr : Make(depth - 1));
        t->CompareMode().CaseInsensitive = Below(2) == 1;
        t->CompareMode().PartialLength = Below(3);
        return t;
      }
    }
  }
  // Gives 0 to n - 1. The remainder is taken unsigned, so it cannot be negative; n must be greater
  // than zero.
  int Below(int n) { return static_cast<int>(FRandom() % static_cast<uint32_t>(n)); }

private:
  std::mt19937 FRandom;
};

TEST(ExpTree, RandomTreesPackUnpackAndRenumberBack) {
  TRandomTrees random(20240611);
  for (int round = 0; round < 200; ++round) {
    // The depth runs from 1 to 5 and starts over: round 4 uses 5, round 5 uses 1 again.
    auto tree = Own(random.Make(1 + round % 5));
    std::vector<uint8_t> buffer;
    const int32_t size = PackExpressionTree(tree.get(), buffer);
    ASSERT_EQ(size, static_cast<int32_t>(buffer.size()));
    TExpToken* back = nullptr;
    // The returned position must equal the packed size, which shows that the reader consumed the
    // buffer to its last byte.
    ASSERT_EQ(UnpackExpressionTree(buffer, back), size) << round;
    auto owned = Own(back);
    ASSERT_TRUE(ExpressionTreesEqual(tree.get(), back)) << round;

    // Renumbered for an old peer, packed, unpacked and renumbered back.
    auto copy = Own(CopyExpressionTree(tree.get()));
    // Renumbering works in place, so it is done on a copy; the original is still needed for the
    // comparison at the end. Null slots survive the detour, because packing adds their etNULL
    // nodes after the renumbering and that kind keeps its number 0.
    ConvertExpressionToOldTokenTypes(copy.get());
    std::vector<uint8_t> old;
    PackExpressionTree(copy.get(), old);
    TExpToken* fromOld = nullptr;
    UnpackExpressionTree(old, fromOld);
    auto ownedOld = Own(fromOld);
    // Must come before the comparison, since a function node arrives with kind 10 and not with
    // etFUNC.
    ConvertExpressionFromOldTokenTypes(fromOld);
    ASSERT_TRUE(ExpressionTreesEqual(tree.get(), fromOld)) << round;
  }
}

TEST(ExpTree, RenumberingMapsEveryKind) {
  // The first four kinds keep their numbers and the other five move. Going back works because the
  // old numbers are all different.
  const struct {
    TExpTokenType kind;
    uint8_t old;
  } map[] = {{etNULL, 0},  {etUNARY, 1}, {etBINARY, 2}, {etCOMPARE, 3}, {etEXTBINARY, 12},
             {etFIELD, 4}, {etCONST, 5}, {etTUPLE, 6},  {etFUNC, 10}};
  for (const auto& m : map) {
    // The leaf is an argument of a function that is itself an operand, so the renumbering has to
    // follow both sorts of link to reach it.
    auto tree = Own(Un(eoNOT, "NOT", Func(eoABS, "ABS", {Node(m.kind, eoNOTDEFINED, "")})));
    ConvertExpressionToOldTokenTypes(tree.get());
    // Stays valid through both conversions, which change node kinds but do not replace nodes.
    const TExpToken* leaf = tree->LeftExpToken()->GetArgumentExpToken(0);
    EXPECT_EQ(static_cast<uint8_t>(leaf->TokenType()), m.old);
    EXPECT_EQ(static_cast<uint8_t>(tree->LeftExpToken()->TokenType()), 10);
    ConvertExpressionFromOldTokenTypes(tree.get());
    EXPECT_EQ(leaf->TokenType(), m.kind);
    EXPECT_EQ(tree->TokenType(), etUNARY);
  }
  ConvertExpressionToOldTokenTypes(nullptr);
}

void ExpectPackError(std::span<const uint8_t> bytes, const std::string& what) {
  // Starting from a pointer that is not null shows that a failed read really resets it, and does
  // not merely leave a null untouched.
  TExpToken dummy;
  TExpToken* t = &dummy;  // must be reset to null
  try {
    UnpackExpressionTree(bytes, t);
    ADD_FAILURE() << what << ": accepted";
    FreeExpressionTree(t);
  } catch (const EKORVALEngineError& e) {
    // Only the engine error is caught; an exception of another type leaves this function and fails
    // the test.
    EXPECT_EQ(e.ErrorCode(), EXP_PACK_ERROR_CODE) << what;
    EXPECT_EQ(t, nullptr) << what;
  }
}

void PutWordAt(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Overwrites four content bytes, lowest first, and leaves the length in front of them alone; at
  // must therefore point behind that length.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ExpTree, HostileTreesRaiseTheEngineError) {
  // The tree has both operands and arguments, so the damage below can hit each sort of link.
  auto tree = Own(Bin(eoAND, "AND", Bin(eoEQ, "=", Field("a"), Int(1)),
                      Func(eoUPPER, "UPPER", {Field("b"), Str("xy", "'xy'")})));
  std::vector<uint8_t> good;
  // The cuts below start at 1, because an empty buffer is not an error but a null tree.
  const int32_t size = PackExpressionTree(tree.get(), good);

  // Cut anywhere, the tree is incomplete.
  for (int32_t cut = 1; cut < size; ++cut)
    ExpectPackError(std::span<const uint8_t>(good.data(), static_cast<size_t>(cut)),
                    "cut at " + std::to_string(cut));

  // The root's offsets: left at 0x6F.. (after the literal "AND" and value).
  const size_t rootSize = static_cast<size_t>(PackedTokenSize(*tree));
  // The last four items of a node are left, right, count and arguments, 8 bytes each, and the
  // added 4 skips the length of the item. The root takes 111 + 3 + 2 = 116 bytes, which puts the
  // four words at 88, 96, 104 and 112.
  const size_t leftAt = rootSize - 4 * 8 + 4, rightAt = rootSize - 3 * 8 + 4;
  const size_t countAt = rootSize - 2 * 8 + 4, argsAt = rootSize - 8 + 4;
  {
    auto b = good;
    // The right value is 116, the position directly behind the root; a part has to start exactly
    // where the reader stands.
    PutWordAt(b, leftAt, 5);
    ExpectPackError(b, "left offset elsewhere");
  }
  {
    auto b = good;
    // The reader compares an offset with its own position and does not jump to it, so even the
    // largest 32-bit integer must end in the error.
    PutWordAt(b, rightAt, 0x7FFFFFFF);
    ExpectPackError(b, "right offset beyond the buffer");
  }
  {
    auto b = good;
    // The root is an AND node without arguments, so its arguments offset is 0 and now contradicts
    // the count.
    PutWordAt(b, countAt, 1);  // one argument announced, no offset
    ExpectPackError(b, "count without offset");
  }
  {
    auto b = good;
    PutWordAt(b, argsAt, static_cast<uint32_t>(size));  // offset without count
    ExpectPackError(b, "offset without count");
  }
  {
    auto b = good;
    // Announces 268435456 arguments and sets an offset too, so that count and offset agree and the
    // size of the count is what remains wrong.
    PutWordAt(b, countAt, 0x10000000);
    PutWordAt(b, argsAt, static_cast<uint32_t>(size));
    ExpectPackError(b, "huge argument count");
  }
  {
    // Each node announces as many arguments as the bytes behind it could
    // hold; together they cannot all be there.
    auto b = good;
    // The count is the number of smallest nodes that fit behind the root, so on its own it would
    // be possible. The two operands are owed as well, and count + 2 such nodes need more bytes
    // than there are.
    PutWordAt(b, countAt, static_cast<uint32_t>((good.size() - rootSize) / EXP_PACK_FIXED_SIZE));
    PutWordAt(b, argsAt, static_cast<uint32_t>(rootSize));
    ExpectPackError(b, "arguments and operands overlap");
  }

  // A chain of unary nodes deeper than the limit.
  {
    TExpToken* chain = Field("x");
    // With 4096 NOT nodes above it, x stands on level 4097, as the root counts as level 1. That is
    // one more than EXP_MAX_TREE_DEPTH allows.
    for (int i = 0; i < EXP_MAX_TREE_DEPTH; ++i) chain = Un(eoNOT, "", chain);
    auto deep = Own(chain);
    std::vector<uint8_t> b;
    PackExpressionTree(deep.get(), b);
    ExpectPackError(b, "too deep");
    // One level less reads.
    TExpToken* inner = deep->LeftExpToken();
    std::vector<uint8_t> ok;
    // Packing the sub-tree starts again at position 0 and replaces the offsets that the first
    // packing left in its nodes.
    PackExpressionTree(inner, ok);
    TExpToken* back = nullptr;
    UnpackExpressionTree(ok, back);
    auto owned = Own(back);
    EXPECT_TRUE(ExpressionTreesEqual(inner, back));
  }

  // Random damage either reads as some tree or raises the engine error;
  // it never reads outside the buffer (the sanitizer build checks).
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    auto b = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    // Between one and four bytes are replaced, possibly by the value they already had or twice in
    // one place, so some rounds change less than flips says.
    for (int i = 0; i < flips; ++i) b[random() % b.size()] = static_cast<uint8_t>(random());
    TExpToken* t = nullptr;
    try {
      UnpackExpressionTree(b, t);
      // Damage inside a literal or a value may still give a consistent tree, which has to be freed
      // here. After an error t is null and there is nothing to free.
      FreeExpressionTree(t);
    } catch (const EKORVALEngineError& e) {
      ASSERT_EQ(e.ErrorCode(), EXP_PACK_ERROR_CODE);
      ASSERT_EQ(t, nullptr);
    }
  }
}

// --- editing routines -----------------------------------------------------------

TEST(ExpTree, MirrorSwapAndExchange) {
  // Equality and inequality are symmetric and keep their operator; only their operands change
  // sides.
  const struct {
    TExpOperator op, mirrored;
  } ops[] = {{eoGT, eoLT}, {eoLT, eoGT}, {eoGE, eoLE}, {eoLE, eoGE}, {eoEQ, eoEQ}, {eoNE, eoNE}};
  for (const auto& o : ops) {
    TExpToken* a = Field("a");
    TExpToken* one = Int(1);
    // For the first entry a > 1 has to become 1 < a: the operator is mirrored and the same two
    // nodes stand on opposite sides.
    auto cmp = Own(Bin(o.op, "", a, one));
    MirrorComparisonToken(cmp.get());
    EXPECT_EQ(cmp->TokenOperator(), o.mirrored);
    EXPECT_EQ(cmp->LeftExpToken(), one);
    EXPECT_EQ(cmp->RightExpToken(), a);
  }

  // Two operands of one parent change places.
  TExpToken* a = Field("a");
  TExpToken* b = Field("b");
  auto p = Own(Bin(eoADD, "+", a, b));
  // Without these links ExchangeExpTokens would find no slots and the sum would stay as it is.
  a->SetUpperExpToken(p.get());
  b->SetUpperExpToken(p.get());
  ExchangeExpTokens(a, b);
  EXPECT_EQ(p->LeftExpToken(), b);
  EXPECT_EQ(p->RightExpToken(), a);
  // Both nodes have the same parent, so exchanging the links leaves each one pointing to it.
  EXPECT_EQ(a->UpperExpToken(), p.get());

  // Across parents, as operand and as argument.
  TExpToken* x = Field("x");
  TExpToken* y = Field("y");
  // The two slots are of different sorts, a right operand and argument 0, so 2 * x and ABS(y)
  // become 2 * y and ABS(x). Each node is then freed together with the tree it has moved to.
  auto q = Own(Bin(eoMUL, "*", Int(2), x));
  auto f = Own(Func(eoABS, "ABS", {y}));
  x->SetUpperExpToken(q.get());
  y->SetUpperExpToken(f.get());
  ExchangeExpTokens(x, y);
  EXPECT_EQ(q->RightExpToken(), y);
  EXPECT_EQ(f->GetArgumentExpToken(0), x);
  EXPECT_EQ(x->UpperExpToken(), f.get());
  EXPECT_EQ(y->UpperExpToken(), q.get());
}

TEST(ExpTree, AppendAndConditionAndAggregateNames) {
  TExpToken* root = nullptr;
  TExpToken* first = Field("a");
  // With a null root the condition itself becomes the root, and no AND node with an empty side is
  // made.
  AppendAndCondition(root, first);
  EXPECT_EQ(root, first);
  TExpToken* second = Field("b");
  AppendAndCondition(root, second);
  // Frees the AND node together with both conditions, which now belong to it.
  auto owned = Own(root);
  EXPECT_EQ(root->TokenType(), etBINARY);
  EXPECT_EQ(root->TokenOperator(), eoAND);
  EXPECT_EQ(root->TokenLiteral(), "AND");
  EXPECT_EQ(root->DataType(), DATATYPE_BOOLEAN);
  EXPECT_EQ(root->LeftExpToken(), first);
  EXPECT_EQ(root->RightExpToken(), second);

  // A name has to match in full, apart from case: SUMS is not taken for SUM. UPPER is a known
  // function but not an aggregate, so it gives eoNOTDEFINED as well.
  const struct {
    const char* name;
    TExpOperator op;
  } names[] = {{"sum", eoSUM},       {"RunSum", eoRUNSUM},  {"AVG", eoAVG},
               {"stddev", eoSTDDEV}, {"Min", eoMIN},        {"MAX", eoMAX},
               {"count", eoCOUNT},   {"LIST", eoLIST},      {"UPPER", eoNOTDEFINED},
               {"", eoNOTDEFINED},   {"SUMS", eoNOTDEFINED}};
  for (const auto& n : names) EXPECT_EQ(AggregateOperatorByName(n.name), n.op) << n.name;
}

}  // namespace
}  // namespace korval
