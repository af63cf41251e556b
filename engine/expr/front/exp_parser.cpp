/*
 * Turns expression text into a tree of TExpToken nodes by recursive descent over the lexer's
 * tokens. Binary precedence levels read their operands through the next tighter level, while
 * parentheses and function arguments climb back to a looser one. A parse method answers in two
 * ways: the returned pointer owns the subtree, and FHeight holds its height until the next parse
 * call overwrites it. Node texts and positions come from the lexer's saved token, so a token is
 * marked and its node built before the scan runs past it. Two separate limits, on nesting and on
 * tree height, stop runaway input.
 */
#include "engine/expr/front/exp_parser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include "engine/expr/tree/exp_function_table.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/value_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/int_text.h"

namespace korval {

namespace {

// Appends an argument; the tree stays whole if the list cannot grow.
void AddArgument(TExpToken& node, TExpTreePtr arg) {
  auto& args = node.ArgumentExpTokens();
  // The slot is made first because push_back may throw while `arg` still owns its subtree. Once
  // the slot exists, release() cannot fail and the node takes over.
  args.push_back(nullptr);
  args.back() = arg.release();
}

void SetArgument(TExpToken& node, int32_t index, TExpTreePtr arg) {
  // Writing by index needs the slot to exist, so a short list is first extended with a null entry.
  // The slot must be empty: the assignment below replaces the raw pointer and does not free what
  // stood there.
  if (node.ArgumentCount() <= index) node.SetArgumentExpToken(index, nullptr);
  node.ArgumentExpTokens()[static_cast<size_t>(index)] = arg.release();
}

// A number or boolean constant in its little-endian value bytes.
template <typename T>
void SetScalar(TExpToken& token, TDataType dataType, T value) {
  token.SetDataType(dataType);
  // The size is set before Value() is written, since the encoding stores sizeof(T) bytes there: 2
  // for a boolean, 4 or 8 for the integers, 8 for a double.
  token.SetDataSize(static_cast<int32_t>(sizeof(T)));
  if constexpr (std::is_floating_point_v<T>)
    EncodeDouble(token.Value(), value);
  else
    EncodeFixedWidth(token.Value(), static_cast<uint64_t>(value), sizeof(T));
}

void SetStringValue(TExpToken& token, std::string_view text) {
  token.SetDataType(DATATYPE_STRING);
  // The stored size counts the closing zero, so 'abc' has size 4 and an empty text size 1. Callers
  // with unbounded text must make sure that size + 1 still fits an int32_t.
  token.SetDataSize(static_cast<int32_t>(text.size() + 1));
  // memcpy must not be given a null pointer even for zero bytes, and an empty string_view may hold
  // one.
  if (!text.empty()) std::memcpy(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
}

// An integer token is digits only; up to nine of them always fit an
// int32_t, and most constants in a statement are that short.
constexpr size_t MAX_PLAIN_INT_DIGITS = 9;
// Has no overflow or character check of its own; the caller must pass decimal digits only, at most
// MAX_PLAIN_INT_DIGITS of them. "407" runs 4, 40, 407, and the largest result, 999999999, stays
// below 2147483647.
int32_t PlainDigitsValue(std::string_view digits) noexcept {
  int32_t value = 0;
  for (char d : digits) value = value * 10 + (d - '0');
  return value;
}

struct TExtractPart {
  std::string_view Name;
  TExpOperator Operator;
};
// The names are compared whole, so DAY does not catch DAYOFWEEK and the order of the entries does
// not matter. A new part must also be added to the error text in ParseFunction, which spells the
// list out.
constexpr TExtractPart EXTRACT_PARTS[] = {
    {"YEAR", eoEXTRACTYEAR},           {"MONTH", eoEXTRACTMONTH},
    {"WEEK", eoEXTRACTWEEK},           {"DAY", eoEXTRACTDAY},
    {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},           {"MINUTE", eoEXTRACTMINUTE},
    {"SECOND", eoEXTRACTSECOND},       {"MSECOND", eoEXTRACTMSECOND},
};

// Column types: name, data type, subtype (-1 unchanged), size part.
enum class TSizePart : uint8_t { None, Length, PrecisionScale };
struct TTypeName {
  std::string_view Name;
  TDataType DataType;
  // Wider than the uint8_t it is stored as, so that -1 can mean "leave the subtype alone". A 0 is
  // a real value and is written to the node.
  int16_t SubType;
  // Length demands a parenthesised size after the name; PrecisionScale lets it be left out, but
  // takes both numbers when it is there.
  TSizePart Size;
};
constexpr TTypeName TYPE_NAMES[] = {
    {"SMALLINT", DATATYPE_SMALLINT, -1, TSizePart::None},
    {"WORD", DATATYPE_WORD, -1, TSizePart::None},
    {"INTEGER", DATATYPE_INTEGER, -1, TSizePart::None},
    {"INT", DATATYPE_INTEGER, -1, TSizePart::None},
    {"LARGEINT", DATATYPE_LARGEINT, -1, TSizePart::None},
    {"AUTOINC", DATATYPE_INTEGER, SUBTYPE_AUTOINC, TSizePart::None},
    {"DECIMAL", DATATYPE_BCD, -1, TSizePart::PrecisionScale},
    {"NUMERIC", DATATYPE_BCD, -1, TSizePart::PrecisionScale},
    {"FLOAT", DATATYPE_FLOAT, -1, TSizePart::PrecisionScale},
    {"MONEY", DATATYPE_FLOAT, SUBTYPE_MONEY, TSizePart::None},
    {"CHARACTER", DATATYPE_STRING, SUBTYPE_FIXEDCHAR, TSizePart::Length},
    {"CHAR", DATATYPE_STRING, SUBTYPE_FIXEDCHAR, TSizePart::Length},
    {"VARCHAR", DATATYPE_STRING, 0, TSizePart::Length},
    {"WIDECHAR", DATATYPE_STRING, SUBTYPE_WIDECHAR, TSizePart::Length},
    {"GUID", DATATYPE_STRING, SUBTYPE_GUID, TSizePart::None},
    {"BYTES", DATATYPE_BYTES, -1, TSizePart::Length},
    {"BINARY", DATATYPE_BYTES, -1, TSizePart::Length},
    {"VARBYTES", DATATYPE_VARBYTES, -1, TSizePart::Length},
    {"VARBINARY", DATATYPE_VARBYTES, -1, TSizePart::Length},
    {"DATE", DATATYPE_DATE, -1, TSizePart::None},
    {"TIME", DATATYPE_TIME, -1, TSizePart::None},
    {"TIMESTAMP", DATATYPE_TIMESTAMP, -1, TSizePart::None},
    {"BOOLEAN", DATATYPE_BOOLEAN, -1, TSizePart::None},
    {"BOOL", DATATYPE_BOOLEAN, -1, TSizePart::None},
    {"BIT", DATATYPE_BOOLEAN, -1, TSizePart::None},
    {"BLOB", DATATYPE_BLOB, 0, TSizePart::None},
    {"LONGVARBINARY", DATATYPE_BLOB, 0, TSizePart::None},
    {"LONGVARCHAR", DATATYPE_BLOB, SUBTYPE_MEMO, TSizePart::None},
    {"MEMO", DATATYPE_BLOB, SUBTYPE_MEMO, TSizePart::None},
    {"GRAPHIC", DATATYPE_BLOB, SUBTYPE_GRAPHIC, TSizePart::None},
};

// Restores the parser's object context when a sub-select is done, also when
// an error passes.
class TObjectContextGuard {
public:
  TObjectContextGuard(TExpressionParser& parser, TExpObjectContext* context)
      : FParser(parser), FSaved(parser.ObjectContext()) {
    // FSaved has already been read by the initializer list, so replacing the context here cannot
    // lose the caller's one.
    parser.SetObjectContext(context);
  }
  ~TObjectContextGuard() { FParser.SetObjectContext(FSaved); }
  // A copy would put the saved context back a second time, perhaps after the parser has moved on
  // to another one.
  TObjectContextGuard(const TObjectContextGuard&) = delete;
  TObjectContextGuard& operator=(const TObjectContextGuard&) = delete;

private:
  TExpressionParser& FParser;
  TExpObjectContext* FSaved;
};

}  // namespace

// Counts one level of nesting for the parser's lifetime in a scope; past the
// bound the current token is reported as an invalid expression.
class TNestingGuard {
public:
  explicit TNestingGuard(TExpressionParser& parser) : FParser(parser) {
    // Tested before the count goes up: when this throws, the constructor has not finished, the
    // destructor will not run, and a raised count would stay raised.
    if (parser.FNesting >= EXP_MAX_PARSE_NESTING) parser.InvalidExpressionError(false);
    ++parser.FNesting;
  }
  ~TNestingGuard() { --FParser.FNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
  TExpressionParser& FParser;
};

// MarkSaveToken must have been called first. The literal runs from the saved token's start to the
// end of the current token, so a node built right after the mark gets one token, and one built
// after further NextToken calls gets the whole stretch, such as "IS NOT NULL". The node also
// records the object context in force now, which is how names inside a sub-select are tied to that
// sub-select.
TExpTreePtr TExpressionParser::GetNewExpToken() const {
  TExpTreePtr token(new TExpToken());
  token->SetTokenLiteral(AnsiString(SaveTokenLiteralString()));
  token->TextPos().Line = CurSaveTokenLine();
  token->TextPos().Column = CurSaveTokenColumn();
  token->SetSourceObject(FObjectContext);
  return token;
}

TExpTreePtr TExpressionParser::NewConstant() const {
  TExpTreePtr token = GetNewExpToken();
  token->SetTokenType(etCONST);
  return token;
}

// Returns the height of `node` over children of height `childHeight` and refuses a tree that grows
// too tall. The nesting guard cannot catch this case: a long chain such as a + b + c is read in a
// loop, without deeper recursion, yet each operator adds a level on the left, giving heights 1, 2,
// 3. The error is placed at the node itself, because the scan position is already past it.
int32_t TExpressionParser::Grow(const TExpToken& node, int32_t childHeight) const {
  const int32_t height = childHeight + 1;
  if (height > EXP_MAX_TREE_DEPTH) {
    AnsiString message("Invalid expression ");
    message.append(node.TokenLiteral()).append(" found ").append(" in ").append(ErrorContext());
    RaiseParseError(message, node.TextPos().Line, node.TextPos().Column);
  }
  return height;
}

// Rejects "*" or "t.*" as the left operand of an operator. The caller must have marked the
// operator first, since the message quotes the saved token. Right operands need no such check:
// they are parsed without pmAllowAllFields.
void TExpressionParser::CheckNotAllFields(const TExpToken* left) const {
  if (left->TokenType() == etFIELD && left->FieldName() == "*") InvalidExpressionError(true);
}

TExpTreePtr TExpressionParser::ParseCompleteExpression(std::string_view text,
                                                       TParseOptions options) {
  SetExpression(text, 1, 1);
  NextToken();
  TExpTreePtr tree = ParseExpression1(options);
  // The levels stop at the first token they cannot use, so leftovers have to be refused here. In
  // "a = b = c" level 4 takes one comparison and the second "=" is reported.
  if (Token() != tkEndOfText) InvalidExpressionError(false);
  return tree;
}

// Joins `left` and the operand that follows the current (operator) token
// under a new binary node; `height` grows with the taller side.
TExpTreePtr TExpressionParser::JoinBinary(TExpTreePtr left, TExpOperator op, uint8_t dataType,
                                          TOperandParser operand, TParseOptions later,
                                          int32_t& height) {
  // Built before NextToken, so that its literal is the operator alone. The node then owns the left
  // side, which is freed with it if parsing the right operand throws.
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(op);
  node->SetDataType(dataType);
  node->SetLeftExpToken(left.release());
  NextToken();
  node->SetRightExpToken((this->*operand)(later).release());
  // FHeight is now the right operand's height, while `height` still holds that of the left side.
  // Joining a left side of height 3 with a leaf gives 4.
  height = Grow(*node, std::max(height, FHeight));
  return node;
}

// Levels 1 and 2 share one shape: operand {keyword operand}, each keyword
// joining what stands left of it with the next operand as a boolean node.
template <TExpressionParser::TOperandParser Operand>
TExpTreePtr TExpressionParser::ParseBooleanChain(TParseOptions options, std::string_view keyword,
                                                 TExpOperator op) {
  // Only this first operand sees the caller's full options, because a lone "*" is legal just while
  // no operator follows it.
  TExpTreePtr left = (this->*Operand)(options);
  int32_t height = FHeight;
  const TParseOptions later = options.Without(pmAllowAllFields);
  while (CheckTokenSymbol(keyword)) {
    // The mark goes before the check, so that a refused "*" is reported at the keyword, and before
    // JoinBinary, which reads the node's literal from it.
    MarkSaveToken();
    CheckNotAllFields(left.get());
    // The chain so far becomes the left child, so a OR b OR c is stored as (a OR b) OR c.
    left = JoinBinary(std::move(left), op, DATATYPE_BOOLEAN, Operand, later, height);
  }
  // The operand parsers have left their own heights in FHeight, so the height of the whole chain
  // must be put back for the caller.
  FHeight = height;
  return left;
}

// Level 1: e2 {OR e2}.
TExpTreePtr TExpressionParser::ParseExpression1(TParseOptions options) {
  return ParseBooleanChain<&TExpressionParser::ParseExpression2>(options, "OR", eoOR);
}

// Level 2: e3 {AND e3}.
TExpTreePtr TExpressionParser::ParseExpression2(TParseOptions options) {
  return ParseBooleanChain<&TExpressionParser::ParseExpression3>(options, "AND", eoAND);
}

// Level 3: [NOT] e4.
TExpTreePtr TExpressionParser::ParseNot(TParseOptions options) {
  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etUNARY);
  node->SetTokenOperator(eoNOT);
  node->SetDataType(DATATYPE_BOOLEAN);
  NextToken();
  // The operand is level 4, so NOT a = b negates the whole comparison, while in NOT a AND b the
  // negation ends before AND.
  node->SetLeftExpToken(ParseExpression4(options.Without(pmAllowAllFields)).release());
  FHeight = Grow(*node, FHeight);
  return node;
}

// Level 4: e5 [comparison e5 | predicate].
TExpTreePtr TExpressionParser::ParseExpression4(TParseOptions options) {
  TExpTreePtr left = ParseExpression5(options);
  const int32_t leftHeight = FHeight;
  const TParseOptions later = options.Without(pmAllowAllFields);
  const bool extPredicates = options.Contains(pmAllowExtPredicates);

  // Builds the node for a comparison whose first character is the current token, moves the left
  // side into it and steps past that character. The right side is still unset on return, because a
  // second operator character may follow.
  auto comparison = [&](TExpOperator op) {
    MarkSaveToken();
    CheckNotAllFields(left.get());
    TExpTreePtr node = GetNewExpToken();
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    node->SetDataType(DATATYPE_BOOLEAN);
    node->SetLeftExpToken(left.release());
    NextToken();
    return node;
  };
  // The second character of "<>", "<=", "><", ">=": the literal takes in
  // both tokens and whatever stands between them.
  auto second = [&](TExpToken& node, char c, TExpOperator op) {
    // Without a second character the node keeps its one-character operator, so for "<" followed by
    // a name neither the operator nor the scan position changes.
    if (!CheckToken(c)) return;
    node.SetTokenOperator(op);
    // The literal is taken again before NextToken: the saved start is the first character and the
    // scan position is just after the second, which yields "<>", or "< >" where a blank stands
    // between.
    node.SetTokenLiteral(AnsiString(SaveTokenLiteralString()));
    NextToken();
  };

  TExpTreePtr node;
  if (CheckToken('=')) {
    node = comparison(eoEQ);
  } else if (CheckToken('<')) {
    node = comparison(eoLT);
    if (CheckToken('>'))
      second(*node, '>', eoNE);
    else
      second(*node, '=', eoLE);
  } else if (CheckToken('>')) {
    node = comparison(eoGT);
    if (CheckToken('<'))
      second(*node, '<', eoNE);
    else
      second(*node, '=', eoGE);
  }
  // One comparison ends this level; there is no loop, so comparisons do not chain without
  // parentheses.
  if (node) {
    node->SetRightExpToken(ParseExpression5(later).release());
    FHeight = Grow(*node, std::max(leftHeight, FHeight));
    return node;
  }

  // IS [NOT] NULL: a comparison with a NULL constant.
  if (CheckTokenSymbol("IS")) {
    MarkSaveToken();
    NextToken();
    TExpOperator op = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
      op = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT");
    }
    // Tested only after NULL has been reached, so the message quotes the whole "IS NULL" or "IS
    // NOT NULL" from the saved start.
    if (!extPredicates) InvalidExpressionError(true);
    CheckNotAllFields(left.get());
    node = GetNewExpToken();
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    node->SetDataType(DATATYPE_BOOLEAN);
    node->SetLeftExpToken(left.release());
    TExpTreePtr null = NewConstant();
    // GetNewExpToken gave the constant the text of the whole predicate, which belongs to the
    // comparison node, so it is cleared here.
    null->SetTokenLiteral({});
    null->SetIsNull(true);
    node->SetRightExpToken(null.release());
    // The constant is a leaf and the left side is at least as tall, so leftHeight alone decides.
    FHeight = Grow(*node, leftHeight);
    NextToken();
    return node;
  }

  // [NOT] BETWEEN / LIKE / IN.
  bool negated = false;
  if (CheckTokenSymbol("NOT")) {
    MarkSaveToken();
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN")) {
      ExpectedExpressionError("expression");
    }
    // The saved token is used here because the scan already stands on the second word, and the
    // message should cover "NOT LIKE" as a whole. Without NOT, the predicate word is still the
    // current token.
    if (!extPredicates) InvalidExpressionError(true);
    negated = true;
  } else if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN")) {
    if (!extPredicates) InvalidExpressionError(false);
    MarkSaveToken();
  } else {
    // Plain operand: nothing after level 5 was consumed, so its height is handed on unchanged.
    FHeight = leftHeight;
    return left;
  }
  CheckNotAllFields(left.get());
  node = GetNewExpToken();
  node->SetTokenType(etEXTBINARY);
  node->SetDataType(DATATYPE_BOOLEAN);
  // The keyword tests must be kept in variables, since NextToken below replaces the token they
  // look at.
  const bool isBetween = CheckTokenSymbol("BETWEEN");
  const bool isLike = CheckTokenSymbol("LIKE");
  int32_t height = leftHeight;
  auto add = [&](TExpTreePtr arg) {
    AddArgument(*node, std::move(arg));
    // The argument was parsed just before this call, so FHeight is still its height.
    height = std::max(height, FHeight);
  };
  // The tested value is argument 0, and the bounds, pattern or list items follow it. Its height is
  // already counted in `height`.
  AddArgument(*node, std::move(left));
  NextToken();
  if (isBetween) {
    node->SetTokenOperator(negated ? eoNOTBETWEEN : eoBETWEEN);
    // The bounds are level 5, which leaves AND unread. In a BETWEEN 1 AND 2 AND b the first AND
    // separates the bounds and the second goes back to level 2.
    add(ParseExpression5(later));
    ErrorIfNotSymbol("AND");
    NextToken();
    add(ParseExpression5(later));
  } else if (isLike) {
    node->SetTokenOperator(negated ? eoNOTLIKE : eoLIKE);
    add(ParseExpression5(later));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      add(ParseExpression8(later));
    }
  } else {
    ErrorIfNotSkipToken('(');
    // One keyword decides between the two forms: a sub-select becomes a single holder argument,
    // anything else a list with at least one item, so "IN ()" is an error.
    if (CheckTokenSymbol("SELECT")) {
      node->SetTokenOperator(negated ? eoNOTSUBIN : eoSUBIN);
      add(ParseSubSelect(later));
    } else {
      node->SetTokenOperator(negated ? eoNOTIN : eoIN);
      add(ParseExpression5(later));
      while (SkipToken(',')) add(ParseExpression5(later));
    }
    ErrorIfNotSkipToken(')');
  }
  FHeight = Grow(*node, height);
  return node;
}

TExpTreePtr TExpressionParser::ParseSubSelect(TParseOptions options) {
  // A sub-select needs both the option and a statement parser, because the SELECT itself is read
  // by FStatement and not here.
  if (!options.Contains(pmAllowSubSelects) || FStatement == nullptr) InvalidExpressionError(false);
  // Sub-selects can contain expressions that contain sub-selects, so they count against the same
  // nesting bound as primaries.
  TNestingGuard nesting(*this);
  MarkSaveToken();
  TExpTreePtr holder = GetNewExpToken();
  holder->SetTokenType(etFIELD);
  TExpObjectContext* const callingQuery = FObjectContext;
  TExpObjectContext* const subQuery = FStatement->CreateSubSelectQuery(callingQuery);
  AnsiString statementText;
  {
    // The guard's scope ends before the holder is completed, so whatever follows the sub-select is
    // again resolved in the calling query's context.
    TObjectContextGuard guard(*this, subQuery);
    statementText = FStatement->ParseSubSelectQuery(subQuery, callingQuery);
  }
  holder->SetSourceObject(subQuery);
  // Replaces the literal "SELECT" that the node got when it was built with the text returned by
  // the statement parser.
  holder->SetTokenLiteral(std::move(statementText));
  // Set last, because expressions parsed inside the sub-select may have left other heights in
  // FHeight. To the outer tree the holder is a leaf.
  FHeight = 1;
  return holder;
}

// EXISTS "(" SELECT ... ")": a boolean function node over the sub-select's
// holder, true when the sub-select yields a row.
TExpTreePtr TExpressionParser::ParseExists(TParseOptions options) {
  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etFUNC);
  node->SetTokenOperator(eoSUBEXISTS);
  node->SetDataType(DATATYPE_BOOLEAN);
  NextToken();
  ErrorIfNotSkipToken('(');
  if (!CheckTokenSymbol("SELECT")) ExpectedExpressionError("SELECT");
  AddArgument(*node, ParseSubSelect(options));
  // ParseSubSelectQuery has to stop on the closing parenthesis, which is consumed here and not by
  // the statement parser.
  ErrorIfNotSkipToken(')');
  FHeight = Grow(*node, FHeight);
  return node;
}

// Level 5: e6 {(+ | - | "||") e6}.
TExpTreePtr TExpressionParser::ParseExpression5(TParseOptions options) {
  TExpTreePtr left = ParseExpression6(options);
  int32_t height = FHeight;
  const TParseOptions later = options.Without(pmAllowAllFields);
  for (;;) {
    TExpOperator op;
    if (CheckToken('+')) {
      op = eoADD;
    } else if (CheckToken('-')) {
      op = eoSUB;
    } else if (CheckToken('|')) {
      op = eoADD;
    } else {
      FHeight = height;
      return left;
    }
    MarkSaveToken();
    CheckNotAllFields(left.get());
    // The mark stays on the first bar while the scan moves to the second, so the new node's
    // literal covers both. A single bar is an error, and the joined node is an ordinary eoADD.
    if (CheckToken('|')) {
      // Concatenation is two bars in a row.
      NextToken();
      ErrorIfNotToken('|');
    }
    // Read before the call, as `left` is moved into an argument of it and argument order is not
    // fixed. The node takes the left operand's type, so 1 + 2.5 leaves here as DATATYPE_INTEGER.
    const uint8_t dataType = left->DataType();
    left = JoinBinary(std::move(left), op, dataType, &TExpressionParser::ParseExpression6, later,
                      height);
  }
}

// Level 6: e7 {(* | / | MOD) e7}.
TExpTreePtr TExpressionParser::ParseExpression6(TParseOptions options) {
  TExpTreePtr left = ParseExpression7(options);
  int32_t height = FHeight;
  const TParseOptions later = options.Without(pmAllowAllFields);
  for (;;) {
    TExpOperator op;
    if (CheckToken('*')) {
      op = eoMUL;
    } else if (CheckToken('/')) {
      op = eoDIV;
    } else if (CheckTokenSymbol("MOD")) {
      op = eoMOD;
    } else {
      FHeight = height;
      return left;
    }
    MarkSaveToken();
    CheckNotAllFields(left.get());
    // Taken out beforehand for the same reason as in level 5: the pointer may be empty by the time
    // the other arguments are evaluated.
    const uint8_t dataType = left->DataType();
    left = JoinBinary(std::move(left), op, dataType, &TExpressionParser::ParseExpression7, later,
                      height);
  }
}

// Level 7: [+ | -] e8.
TExpTreePtr TExpressionParser::ParseSigned(TParseOptions options) {
  // The sign is the token kind itself, kept now because NextToken overwrites it.
  const char sign = static_cast<char>(Token());
  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etUNARY);
  node->SetTokenOperator(sign == '-' ? eoMINUS : eoPLUS);
  NextToken();
  // The operand is a primary, which does not accept another sign: "- -5" is refused, "-(-5)" is
  // not.
  TExpTreePtr operand = ParseExpression8(options.Without(pmAllowAllFields));
  node->SetDataType(operand->DataType());
  // Puts sign and operand text together without the blanks between them, so "- 5" reads "-5".
  node->SetTokenLiteral(AnsiString(1, sign) + operand->TokenLiteral());
  node->SetLeftExpToken(operand.release());
  FHeight = Grow(*node, FHeight);
  return node;
}

// Level 8: primaries and functions.
TExpTreePtr TExpressionParser::ParseExpression8(TParseOptions options) {
  // Nested parentheses, arguments and CASE parts come back through here, so this one guard bounds
  // their recursion. Parentheses add no node, and the height check in Grow would not notice
  // "((((a))))".
  TNestingGuard nesting(*this);
  FHeight = 1;  // a leaf, unless a case below parses more
  const TParseOptions later = options.Without(pmAllowAllFields);
  switch (Token()) {
    case '(': {
      NextToken();
      // Starts again at the loosest level without pmAllowAllFields, so "(*)" is refused. FHeight
      // is passed on as the inner expression left it.
      TExpTreePtr inner = ParseExpression1(later);
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case tkString: {
      MarkSaveToken();
      TExpTreePtr c = NewConstant();
      const AnsiString text = TokenAsString();
      // SetStringValue stores size + 1 in an int32_t, so the longest accepted text has INT32_MAX -
      // 1 bytes.
      if (text.size() >= static_cast<size_t>(INT32_MAX)) InvalidExpressionError(false);
      SetStringValue(*c, text);
      // The literal '' is a NULL constant that still carries the string type.
      if (text.empty()) c->SetIsNull(true);
      NextToken();
      return c;
    }
    case tkCharConstant: {
      MarkSaveToken();
      // The digits after "#" name a character 0 to 255; no digits, or a
      // number past the integers, is no character constant either.
      int32_t code = -1;
      // substr(1) drops the "#". "#65" gives one byte of value 65 and size 2; "#0" gives a real
      // zero byte before the terminator and is not NULL.
      if (!rtl::TryStrToInt(TokenLiteralString().substr(1), code) || code < 0 || code > 255)
        ExpectedExpressionError("character constant");
      TExpTreePtr c = NewConstant();
      const char ch = static_cast<char>(code);
      SetStringValue(*c, std::string_view(&ch, 1));
      NextToken();
      return c;
    }
    case tkInteger: {
      MarkSaveToken();
      TExpTreePtr c = NewConstant();
      const std::string_view text = TokenLiteralString();
      int32_t v32;
      int64_t v64;
      // The smallest fitting type wins: 2147483647 is DATATYPE_INTEGER, 2147483648 is
      // DATATYPE_LARGEINT, and what passes 9223372036854775807 becomes DATATYPE_FLOAT. The sign is
      // a separate token, so -2147483648 is a LARGEINT constant under a minus node.
      if (text.size() <= MAX_PLAIN_INT_DIGITS) {
        SetScalar<int32_t>(*c, DATATYPE_INTEGER, PlainDigitsValue(text));
      } else if (rtl::TryStrToInt(text, v32)) {
        SetScalar<int32_t>(*c, DATATYPE_INTEGER, v32);
      } else if (rtl::TryStrToInt64(text, v64)) {
        SetScalar<int64_t>(*c, DATATYPE_LARGEINT, v64);
      } else {
        double d = 0;
        try {
          d = ParseAnsiFloat(text);
        } catch (const rtl::EConvertError&) {
          ExpectedExpressionError("numeric expression");
        }
        SetScalar<double>(*c, DATATYPE_FLOAT, d);
      }
      NextToken();
      return c;
    }
    case tkFloat: {
      MarkSaveToken();
      TExpTreePtr c = NewConstant();
      double d = 0;
      try {
        d = ParseAnsiFloat(TokenLiteralString());
      } catch (const rtl::EConvertError&) {
        // Turns the conversion failure into a positioned parse error. The lexer lets through forms
        // such as "1.2.3" or "1E" as one float token, and they end here.
        ExpectedExpressionError("numeric expression");
      }
      SetScalar<double>(*c, DATATYPE_FLOAT, d);
      NextToken();
      return c;
    }
    case '*': {
      // The option survives only on the path of a leftmost operand or a COUNT argument, so "*" is
      // refused elsewhere.
      if (!options.Contains(pmAllowAllFields)) InvalidExpressionError(false);
      MarkSaveToken();
      TExpTreePtr f = GetNewExpToken();
      f->SetTokenType(etFIELD);
      f->SetFieldName("*");
      NextToken();
      return f;
    }
    case '?': {
      if (!options.Contains(pmAllowParameters)) InvalidExpressionError(false);
      MarkSaveToken();
      TExpTreePtr p = NewConstant();
      p->SetIsNull(true);
      // The statement gets a plain pointer, while the tree goes on owning the node. The parameter
      // stays a NULL constant as far as the parser is concerned.
      if (FStatement != nullptr) FStatement->AddConstantParameter(p.get());
      NextToken();
      return p;
    }
    case tkBracketName:
    case tkQuotedName:
      return ParsePrimaryName(options);
    case tkSymbol: {
      // Where sub-selects may stand, EXISTS is the word of the predicate.
      if (CheckTokenSymbol("EXISTS") && options.Contains(pmAllowSubSelects) &&
          FStatement != nullptr) {
        return ParseExists(later);
      }
      bool matched = false;
      // Function names are tried before constants, custom functions and columns. A column named
      // like a built-in function must therefore be written in brackets or quotes, which skip this
      // case altogether.
      TExpTreePtr fn = ParseFunction(options, matched);
      if (matched) return fn;
      if (CheckTokenSymbol("TRUE") || CheckTokenSymbol("FALSE")) {
        MarkSaveToken();
        TExpTreePtr c = NewConstant();
        // The word is tested again to pick the value, which has to happen before NextToken.
        SetScalar<uint16_t>(*c, DATATYPE_BOOLEAN, CheckTokenSymbol("TRUE") ? 1 : 0);
        NextToken();
        return c;
      }
      if (CheckTokenSymbol("NULL")) {
        MarkSaveToken();
        TExpTreePtr c = NewConstant();
        c->SetIsNull(true);
        NextToken();
        return c;
      }
      if (FFunctionSource != nullptr &&
          FFunctionSource->GetFunctionDefinitionByName(TokenLiteralString()) != nullptr) {
        return ParseCustomFunction(options);
      }
      return ParsePrimaryName(options);
    }
    default:
      ExpectedExpressionError("expression");
  }
}

// A column reference from an identifier, bracketed or quoted name, with an
// optional table qualifier.
TExpTreePtr TExpressionParser::ParsePrimaryName(TParseOptions options) {
  FHeight = 1;
  MarkSaveToken();
  TExpTreePtr f = GetNewExpToken();
  f->SetTokenType(etFIELD);
  // An identifier is its own name: it holds no quotes and no blanks.
  f->SetFieldName(Token() == tkSymbol ? AnsiString(TokenLiteralString())
                                      : TrimAnsi(TokenAsString()));
  NextToken();
  // Until a "." is seen the first name counts as the column; with one it turns out to be the
  // table.
  if (!CheckToken('.')) return f;
  if (!options.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  AnsiString column;
  if (TokenIsSymbol()) {
    column = TrimAnsi(TokenAsString());
  } else if (CheckToken('*')) {
    if (!options.Contains(pmAllowAllFields)) InvalidExpressionError(false);
    column = "*";
  } else {
    ExpectedExpressionError("identifier");
  }
  // The table name is read from the field name before the next statement overwrites it. For
  // orders.id the source alias is derived from "orders", the field name becomes "id" and the
  // literal "orders.id".
  f->SetSourceAlias(TableNameFromFileName(f->FieldName(), FDataExtension));
  f->SetFieldName(std::move(column));
  // Must come before NextToken, or the literal would run on into the token after the column.
  f->SetTokenLiteral(AnsiString(SaveTokenLiteralString()));
  NextToken();
  return f;
}

TExpTreePtr TExpressionParser::ParseCustomFunction(TParseOptions options) {
  // The caller has already found this name, so the result is not null. It has to be fetched while
  // the name is still the current token.
  const TFunctionDefinition* def =
      FFunctionSource->GetFunctionDefinitionByName(TokenLiteralString());
  const TParseOptions later = options.Without(pmAllowAllFields);
  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etFUNC);
  node->SetTokenOperator(eoCUSTOMFUNC);
  node->SetDataType(def->ResultType);
  node->SetSubType(def->ResultSubType);
  node->SetDataSize(GetDataTypeTokenSize(def->ResultType, def->ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  int32_t height = 0;
  // Exactly ParamCount arguments are read. With none, "()" is still required, and the height of 0
  // makes the node a leaf of height 1.
  for (int i = 0; i < def->ParamCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    AddArgument(*node, ParseExpression1(later));
    height = std::max(height, FHeight);
  }
  ErrorIfNotSkipToken(')');
  FHeight = Grow(*node, height);
  return node;
}

// When the name is unknown, `matched` is false and nothing has been consumed, so the caller can
// try other meanings. Once it is true the name is committed, and a missing "(" is an error unless
// the form allows it.
TExpTreePtr TExpressionParser::ParseFunction(TParseOptions options, bool& matched) {
  const TExpFunctionName* fn = FindExpFunctionName(TokenLiteralString());
  matched = fn != nullptr;
  if (!matched) return nullptr;
  // Dereferenced at once: an operator in the name table must also have an entry here.
  const TExpFunctionInfo& info = *ExpFunctionInfo(fn->Operator);
  using TFnForm = TExpFunctionForm;
  const TParseOptions later = options.Without(pmAllowAllFields);

  if (fn->Form == TFnForm::Aggregate && !options.Contains(pmAllowAggregates)) {
    InvalidExpressionError(false);
  }
  if (fn->Form == TFnForm::Case) return ParseCase(options);

  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etFUNC);
  node->SetTokenOperator(fn->Operator);
  node->SetDataType(info.ParseType);
  if (info.ParseSize != 0) node->SetDataSize(info.ParseSize);
  NextToken();
  int32_t height = 0;
  auto add = [&](TExpTreePtr arg) {
    AddArgument(*node, std::move(arg));
    height = std::max(height, FHeight);
  };

  // A keyword, or "," in its place, between two arguments.
  auto keyword = [&](std::string_view word, std::string_view expected) {
    // Keyword and comma are interchangeable at each place, so a call may mix both styles.
    if (CheckTokenSymbol(word) || CheckToken(',')) {
      NextToken();
    } else {
      ExpectedExpressionError(expected);
    }
  };
  // PI, RAND and the CURRENT_ names may stand without parentheses.
  const bool optionalParens =
      fn->Form == TFnForm::Pi || fn->Form == TFnForm::Rand || fn->Form == TFnForm::Current;
  if (optionalParens) {
    // Without "(" the token after the name is left for the caller, and the node is a leaf.
    if (!SkipToken('(')) {
      FHeight = 1;
      return node;
    }
  } else {
    ErrorIfNotSkipToken('(');
  }

  switch (fn->Form) {
    case TFnForm::Aggregate:
      // COUNT alone passes the caller's options on, so that COUNT(*) works where they hold
      // pmAllowAllFields.
      add(ParseExpression5(fn->Operator == eoCOUNT ? options : later));
      if (fn->Operator == eoLIST && SkipToken(',')) add(ParseExpression5(later));
      break;
    case TFnForm::One:
      add(ParseExpression5(later));
      break;
    case TFnForm::Two: {
      add(ParseExpression5(later));
      const AnsiString expected = AnsiString(fn->Keyword) + " or ,";
      keyword(fn->Keyword, expected);
      add(fn->SecondIsPrimary ? ParseExpression8(later) : ParseExpression5(later));
      break;
    }
    case TFnForm::Substring:
      add(ParseExpression5(later));
      keyword("FROM", "FROM or ,");
      add(ParseExpression5(later));
      if (CheckTokenSymbol("FOR") || CheckToken(',')) {
        NextToken();
        add(ParseExpression5(later));
      }
      break;
    case TFnForm::Replace:
      add(ParseExpression5(later));
      keyword("WITH", "WITH or ,");
      // Level 5 matters here: level 4 would read "b IN c" as the IN predicate and swallow the
      // keyword that separates the arguments.
      add(ParseExpression5(later));
      keyword("IN", "IN or ,");
      add(ParseExpression5(later));
      break;
    case TFnForm::Cast:
      add(ParseExpression1(later));
      keyword("AS", "AS or ,");
      // The type goes onto the function node itself and replaces the one set from the table.
      // CAST(x AS DECIMAL(10,2)) ends with x, 10 and 2 as arguments 0, 1 and 2.
      ParseDataTypeExpression(*node, later, false);
      height = std::max(height, FHeight);
      break;
    case TFnForm::Trim:
      if (CheckTokenSymbol("LEADING")) {
        node->SetTokenOperator(eoTRIMLEADING);
      } else if (CheckTokenSymbol("TRAILING")) {
        node->SetTokenOperator(eoTRIMTRAILING);
      } else if (CheckTokenSymbol("BOTH")) {
        node->SetTokenOperator(eoTRIMBOTH);
      } else {
        ExpectedExpressionError("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      add(ParseExpression8(later));
      keyword("FROM", "FROM or ,");
      add(ParseExpression5(later));
      break;
    case TFnForm::AllTrim: {
      TExpTreePtr blank = NewConstant();
      // The saved token is still the function name, so the constant's literal has to be set by
      // hand. The result has the layout of the Trim form: what to strip is argument 0, the text
      // argument 1.
      blank->SetTokenLiteral(" ");
      SetStringValue(*blank, " ");
      AddArgument(*node, std::move(blank));
      // Counts the blank as a leaf. `add` is not used for it because FHeight does not describe a
      // node that was never parsed.
      height = 1;
      add(ParseExpression5(later));
      break;
    }
    case TFnForm::Extract: {
      const TExtractPart* part = nullptr;
      for (const auto& p : EXTRACT_PARTS) {
        if (CheckTokenSymbol(p.Name)) {
          part = &p;
          break;
        }
      }
      if (part == nullptr) {
        ExpectedExpressionError(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      }
      node->SetTokenOperator(part->Operator);
      NextToken();
      keyword("FROM", "FROM or ,");
      add(ParseExpression5(later));
      break;
    }
    case TFnForm::RoundTo:
      add(ParseExpression5(later));
      if (CheckTokenSymbol("TO") || CheckToken(',')) {
        NextToken();
        add(ParseExpression8(later));
      }
      break;
    case TFnForm::Comma2:
      add(ParseExpression5(later));
      ErrorIfNotSkipToken(',');
      add(ParseExpression5(later));
      break;
    case TFnForm::NullIf:
      add(ParseExpression1(later));
      if (!SkipToken(',')) ExpectedExpressionError(",");
      add(ParseExpression1(later));
      break;
    case TFnForm::Pi:
      break;
    case TFnForm::Rand:
      // Empty parentheses equal the bare name; otherwise one argument follows, with or without
      // RANGE.
      if (CheckToken(')')) break;
      if (CheckTokenSymbol("RANGE")) NextToken();
      add(ParseExpression5(later));
      break;
    case TFnForm::If:
    case TFnForm::IfNull: {
      const TParseOptions inner =
          fn->Form == TFnForm::If ? later.With(pmAllowExtPredicates) : later;
      add(ParseExpression1(inner));
      keyword("THEN", "THEN or ,");
      add(ParseExpression1(inner));
      keyword("ELSE", "ELSE or ,");
      add(ParseExpression1(inner));
      break;
    }
    case TFnForm::Coalesce:
      add(ParseExpression1(later));
      while (SkipToken(',')) add(ParseExpression1(later));
      break;
    case TFnForm::TableName:
      add(ParseExpression8(later));
      break;
    case TFnForm::Current:
    case TFnForm::Case:
      break;
  }
  ErrorIfNotSkipToken(')');
  FHeight = Grow(*node, height);
  return node;
}

// CASE [operand] WHEN w THEN r {WHEN w THEN r} [ELSE e] END. Argument 0
// collects the conditions, argument 1 the results and always one entry more:
// the ELSE result or a NULL constant.
TExpTreePtr TExpressionParser::ParseCase(TParseOptions options) {
  const TParseOptions later = options.Without(pmAllowAllFields);
  MarkSaveToken();
  TExpTreePtr node = GetNewExpToken();
  node->SetTokenType(etFUNC);
  node->SetTokenOperator(eoCASE);
  TExpTreePtr conditions = GetNewExpToken();
  conditions->SetTokenType(etFUNC);
  conditions->SetTokenOperator(eoCASEOPTION);
  // The reference outlives the move below: only ownership passes to `node`, and the list node
  // itself stays where it is.
  TExpToken& conditionList = *conditions;
  AddArgument(*node, std::move(conditions));
  TExpTreePtr results = GetNewExpToken();
  results->SetTokenType(etFUNC);
  results->SetTokenOperator(eoCASERESULT);
  TExpToken& resultList = *results;
  AddArgument(*node, std::move(results));
  NextToken();

  TExpTreePtr operand;
  int32_t operandHeight = 0;
  // Anything but WHEN starts an operand, which is parsed once and then compared with each WHEN
  // value.
  if (!CheckTokenSymbol("WHEN")) {
    operand = ParseExpression1(later);
    operandHeight = FHeight;
  }
  int32_t conditionsHeight = 0;
  int32_t resultsHeight = 0;
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN");
  while (CheckTokenSymbol("WHEN")) {
    MarkSaveToken();
    NextToken();
    TExpTreePtr when = ParseExpression1(later);
    int32_t whenHeight = FHeight;
    if (operand) {
      TExpTreePtr eq = GetNewExpToken();
      // Parsing the WHEN value may have moved the saved token, so the text taken from it is
      // replaced by the operator this comparison stands for.
      eq->SetTokenLiteral("=");
      eq->SetTokenType(etBINARY);
      eq->SetTokenOperator(eoEQ);
      eq->SetDataType(DATATYPE_BOOLEAN);
      // A node has one owner, so each comparison gets its own copy. CASE x WHEN 1 THEN a WHEN 2
      // THEN b END stores the conditions x = 1 and x = 2.
      eq->SetLeftExpToken(CopyExpressionTree(operand.get()));
      eq->SetRightExpToken(when.release());
      whenHeight = Grow(*eq, std::max(operandHeight, whenHeight));
      when = std::move(eq);
    }
    AddArgument(conditionList, std::move(when));
    conditionsHeight = std::max(conditionsHeight, whenHeight);
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN");
    NextToken();
    AddArgument(resultList, ParseExpression1(later));
    resultsHeight = std::max(resultsHeight, FHeight);
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    AddArgument(resultList, ParseExpression1(later));
    resultsHeight = std::max(resultsHeight, FHeight);
  } else {
    // Keeps the result list one longer than the condition list: result i belongs to condition i
    // and the last entry is the fallback.
    TExpTreePtr null = NewConstant();
    null->SetTokenLiteral("NULL");
    null->SetIsNull(true);
    AddArgument(resultList, std::move(null));
    resultsHeight = std::max(resultsHeight, 1);
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END");
  NextToken();
  // The two lists are nodes of their own and add a level. In CASE WHEN a = 1 THEN 2 END the
  // condition has height 2 and its list 3, the result list has 2, and the CASE node gets 4.
  const int32_t listsHeight =
      std::max(Grow(conditionList, conditionsHeight), Grow(resultList, resultsHeight));
  FHeight = Grow(*node, listsHeight);
  return node;
}

// Reads a type name with its size and stores both in `fieldToken`. Returns false, with nothing
// consumed or changed, when no type name follows and `ignoreMissing` is set; otherwise a missing
// type is an error. Sizes go to arguments 1 and 2, so argument 0 remains for the value being
// converted.
bool TExpressionParser::ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options,
                                                bool ignoreMissing) {
  const TTypeName* type = nullptr;
  for (const auto& t : TYPE_NAMES) {
    if (CheckTokenSymbol(t.Name)) {
      type = &t;
      break;
    }
  }
  if (type == nullptr) {
    if (ignoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  const TParseOptions later = options.Without(pmAllowAllFields);
  int32_t height = 0;
  fieldToken.SetDataType(type->DataType);
  if (type->SubType >= 0) fieldToken.SetSubType(static_cast<uint8_t>(type->SubType));
  NextToken();
  // IDENTITY is accepted after INTEGER and INT; AUTOINC shares their data type but already has a
  // subtype, which excludes it.
  if (type->DataType == DATATYPE_INTEGER && type->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
    fieldToken.SetSubType(SUBTYPE_AUTOINC);
    NextToken();
  }
  switch (type->Size) {
    case TSizePart::None:
      break;
    case TSizePart::Length:
      ErrorIfNotSkipToken('(');
      SetArgument(fieldToken, 1, ParseExpression8(later));
      height = FHeight;
      ErrorIfNotSkipToken(')');
      break;
    case TSizePart::PrecisionScale:
      // DECIMAL and DECIMAL(10,2) are accepted, DECIMAL(10) is not, since the comma is required
      // once the parenthesis is open.
      if (SkipToken('(')) {
        SetArgument(fieldToken, 1, ParseExpression8(later));
        height = FHeight;
        ErrorIfNotSkipToken(',');
        SetArgument(fieldToken, 2, ParseExpression8(later));
        height = std::max(height, FHeight);
        ErrorIfNotSkipToken(')');
      }
      break;
  }
  // Height of the tallest size argument, or 0 when there is none, so a caller can take the maximum
  // without a special case.
  FHeight = height;
  return true;
}

}  // namespace korval
