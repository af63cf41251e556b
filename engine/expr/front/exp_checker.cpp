/*
 * Gives a parsed expression tree its types and refuses operands that do not fit together. The walk
 * stores two switches, then goes depth first: a node receives its parent link, its operands are
 * verified, and from their types follow the node's own type, subtype, size and scale. The tree is
 * changed in place, so pointers to nodes stay valid: texts beside dates become date constants, and
 * a bare boolean or integer used as a condition becomes a comparison with TRUE. What an operator
 * takes comes from a rule table here, what a function takes from the function table. Errors end in
 * one raising call, and the code after it relies on that call not returning.
 */
#include "engine/expr/front/exp_checker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/tree/exp_function_table.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/literal_checks.h"

namespace korval {
namespace {

// Type families.
const TDataTypeSet& AllTypes() {
  // Built on the first call, so that OrderingTypes and BinaryTypeRules can build their own statics
  // from it without depending on an order of initialization. The sets below have the same form for
  // the same reason.
  static const TDataTypeSet s{
      DATATYPE_STRING,    DATATYPE_DATE,  DATATYPE_BLOB,     DATATYPE_BOOLEAN, DATATYPE_SMALLINT,
      DATATYPE_INTEGER,   DATATYPE_FLOAT, DATATYPE_BCD,      DATATYPE_BYTES,   DATATYPE_TIME,
      DATATYPE_TIMESTAMP, DATATYPE_WORD,  DATATYPE_VARBYTES, DATATYPE_LARGEINT};
  return s;
}
const TDataTypeSet& Numeric() {
  // Booleans are not numbers here; a check that takes both adds DATATYPE_BOOLEAN itself.
  static const TDataTypeSet s{DATATYPE_SMALLINT, DATATYPE_INTEGER, DATATYPE_FLOAT,
                              DATATYPE_BCD,      DATATYPE_WORD,    DATATYPE_LARGEINT};
  return s;
}
const TDataTypeSet& Integers() {
  static const TDataTypeSet s{DATATYPE_SMALLINT, DATATYPE_INTEGER, DATATYPE_WORD,
                              DATATYPE_LARGEINT};
  return s;
}
const TDataTypeSet& DateTimes() {
  static const TDataTypeSet s{DATATYPE_DATE, DATATYPE_TIME, DATATYPE_TIMESTAMP};
  return s;
}
const TDataTypeSet& BytesTypes() {
  static const TDataTypeSet s{DATATYPE_BYTES, DATATYPE_VARBYTES};
  return s;
}

// Subtype sets.
const TSubTypeSet& AllSubs() {
  static const TSubTypeSet s{
      0,           SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_GRAPHIC, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR,
      SUBTYPE_GUID};
  return s;
}
const TSubTypeSet& NumSubs() {
  static const TSubTypeSet s{0, SUBTYPE_MONEY, SUBTYPE_AUTOINC};
  return s;
}
const TSubTypeSet& IntSubs() {
  // Money is left out, so an INTEGER type check with this set also refuses a currency value by its
  // subtype.
  static const TSubTypeSet s{0, SUBTYPE_AUTOINC};
  return s;
}
const TSubTypeSet& StrSubs() {
  // SUBTYPE_MEMO is missing because a memo is a BLOB by type; CheckStringTypes tests it apart.
  static const TSubTypeSet s{0, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID};
  return s;
}
const TSubTypeSet& StrBlobSubs() {
  // For a right side that may be a string or a BLOB. A graphic is refused by its subtype, while a
  // BLOB of subtype 0 passes.
  static const TSubTypeSet s{0, SUBTYPE_MEMO, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID};
  return s;
}
const TSubTypeSet& NoSub() {
  static const TSubTypeSet s{0};
  return s;
}
// Everything an ordering comparison can compare.
const TDataTypeSet& OrderingTypes() {
  // Bytes are still in this set although they have no order: they pass the type check and are then
  // refused by CheckOrderingDefined.
  static const TDataTypeSet s = AllTypes() - TDataTypeSet{DATATYPE_BOOLEAN};
  return s;
}

bool IsIntegerType(uint8_t t) { return Integers().Contains(t); }
bool IsNumericType(uint8_t t) { return Numeric().Contains(t); }
bool IsStringOrBlob(uint8_t t) { return t == DATATYPE_STRING || t == DATATYPE_BLOB; }
// A memo is text kept as a BLOB, so the type alone does not tell it from a graphic; the subtype
// decides.
bool IsMemo(const TExpToken* t) {
  return t->DataType() == DATATYPE_BLOB && t->SubType() == SUBTYPE_MEMO;
}
// The untyped NULL literal. A constant that is NULL but has a type does not count here and is
// checked by its type like other values.
bool IsNullConstant(const TExpToken* t) {
  return t->TokenType() == etCONST && t->IsNull() && t->DataType() == 0;
}
// The integers whose arithmetic stays within INTEGER. LARGEINT is left out because one such
// operand widens the result to LARGEINT.
bool IsSmallIntegerType(uint8_t t) {
  return t == DATATYPE_SMALLINT || t == DATATYPE_INTEGER || t == DATATYPE_WORD;
}

// Names of the type lists, in the order messages give them; a subtype of
// 255 means the name stands for every subtype of its type.
struct TTypeName {
  // Together with SubType this selects the row: ExpectedTypesError names it when the type is in
  // the expected set and the subtype is too, or is ANY_SUB.
  TDataType DataType;
  uint8_t SubType;
  const char* Name;
};
// Tested before the subtype set is asked, so it must not equal a real subtype.
constexpr uint8_t ANY_SUB = 255;
// INTEGER, FLOAT, STRING and BLOB have a row per subtype, so a message can name Currency without
// Float or the other way round. A type missing here would be accepted by the checks but not named
// in messages.
constexpr TTypeName TYPE_NAMES[] = {
    {DATATYPE_STRING, SUBTYPE_FIXEDCHAR, "FixedChar"},
    {DATATYPE_STRING, SUBTYPE_GUID, "GUID"},
    {DATATYPE_STRING, 0, "String"},
    {DATATYPE_BYTES, ANY_SUB, "Bytes"},
    {DATATYPE_VARBYTES, ANY_SUB, "VarBytes"},
    {DATATYPE_BOOLEAN, ANY_SUB, "Boolean"},
    {DATATYPE_SMALLINT, ANY_SUB, "SmallInt"},
    {DATATYPE_WORD, ANY_SUB, "Word"},
    {DATATYPE_INTEGER, SUBTYPE_AUTOINC, "AutoInc"},
    {DATATYPE_INTEGER, 0, "Integer"},
    {DATATYPE_LARGEINT, ANY_SUB, "LargeInt"},
    {DATATYPE_FLOAT, SUBTYPE_MONEY, "Currency"},
    {DATATYPE_FLOAT, 0, "Float"},
    {DATATYPE_BCD, ANY_SUB, "BCD"},
    {DATATYPE_DATE, ANY_SUB, "Date"},
    {DATATYPE_TIME, ANY_SUB, "Time"},
    {DATATYPE_TIMESTAMP, ANY_SUB, "Timestamp"},
    {DATATYPE_BLOB, SUBTYPE_MEMO, "Memo"},
    {DATATYPE_BLOB, SUBTYPE_GRAPHIC, "Graphic"},
    {DATATYPE_BLOB, 0, "BLOB"},
};

// A node kind and the words for it in messages; a kind without a row is silently left out of the
// list.
struct TKindName {
  TExpTokenType Kind;
  const char* Name;
};
constexpr TKindName KIND_NAMES[] = {
    {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
    {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
    {etFIELD, "column name"},        {etCONST, "constant value"},
    {etFUNC, "function name"},
};

// Result types of the arithmetic operators for one order of the operands;
// 0 when the pair has no entry.
uint8_t ArithmeticResult(TExpOperator op, uint8_t l, uint8_t r) {
  // An entry is not a permission: for the binary operators CheckBinaryTypes has refused bad pairs
  // before the result is asked for. The rows are tried from the top, so the order of the tests
  // within a case decides the type.
  switch (op) {
    case eoADD:
      if (l == DATATYPE_STRING && r == DATATYPE_STRING) return DATATYPE_STRING;
      if (l == DATATYPE_STRING && r == DATATYPE_BLOB) return DATATYPE_BLOB;
      if (l == DATATYPE_BLOB && (r == DATATYPE_STRING || r == DATATYPE_BLOB)) return DATATYPE_BLOB;
      // Adding a number of units to a date, time or timestamp keeps that type; the same holds from
      // the other side in the integer branch below.
      if ((l == DATATYPE_DATE || l == DATATYPE_TIME || l == DATATYPE_TIMESTAMP) && IsIntegerType(r))
        return l;
      if (IsIntegerType(l)) {
        // Has to come before the small-integer test below, or LARGEINT + SMALLINT would be
        // declared INTEGER and get 4 bytes instead of 8.
        if (l == DATATYPE_LARGEINT && IsIntegerType(r)) return DATATYPE_LARGEINT;
        if (r == DATATYPE_DATE || r == DATATYPE_TIME || r == DATATYPE_TIMESTAMP ||
            r == DATATYPE_BCD || r == DATATYPE_LARGEINT || r == DATATYPE_FLOAT)
          return r;
        if (IsSmallIntegerType(r)) return DATATYPE_INTEGER;
        return 0;
      }
      // FLOAT wins over BCD on either side: FLOAT + BCD and BCD + FLOAT both give FLOAT, while BCD
      // with an integer stays BCD.
      if (l == DATATYPE_FLOAT && IsNumericType(r)) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && r == DATATYPE_FLOAT) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && IsNumericType(r)) return DATATYPE_BCD;
      return 0;
    case eoSUB:
      // The difference of two dates or two times is a plain INTEGER, but with a timestamp on the
      // left it is a FLOAT.
      if (l == DATATYPE_DATE && r == DATATYPE_DATE) return DATATYPE_INTEGER;
      if (l == DATATYPE_DATE && IsIntegerType(r)) return DATATYPE_DATE;
      if (l == DATATYPE_TIME && r == DATATYPE_TIME) return DATATYPE_INTEGER;
      if (l == DATATYPE_TIME && IsIntegerType(r)) return DATATYPE_TIME;
      if (l == DATATYPE_TIMESTAMP &&
          (r == DATATYPE_DATE || r == DATATYPE_TIME || r == DATATYPE_TIMESTAMP))
        return DATATYPE_FLOAT;
      if (l == DATATYPE_TIMESTAMP && IsIntegerType(r)) return DATATYPE_TIMESTAMP;
      // What is left are numbers, and their difference has the type their product has.
      [[fallthrough]];
    case eoMUL:
      if (IsSmallIntegerType(l)) {
        if (IsSmallIntegerType(r)) return DATATYPE_INTEGER;
        if (r == DATATYPE_FLOAT || r == DATATYPE_BCD || r == DATATYPE_LARGEINT) return r;
        return 0;
      }
      if (l == DATATYPE_LARGEINT) {
        if (IsIntegerType(r)) return DATATYPE_LARGEINT;
        if (r == DATATYPE_FLOAT || r == DATATYPE_BCD) return r;
        return 0;
      }
      if (l == DATATYPE_FLOAT && IsNumericType(r)) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && r == DATATYPE_FLOAT) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && IsNumericType(r)) return DATATYPE_BCD;
      return 0;
    case eoDIV:
      // Dividing integers gives FLOAT, so 7 / 2 is typed as an 8-byte 3.5 and not cut to 3.
      if (IsIntegerType(l)) {
        if (IsIntegerType(r) || r == DATATYPE_FLOAT) return DATATYPE_FLOAT;
        if (r == DATATYPE_BCD) return DATATYPE_BCD;
        return 0;
      }
      if (l == DATATYPE_FLOAT && IsNumericType(r)) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && r == DATATYPE_FLOAT) return DATATYPE_FLOAT;
      if (l == DATATYPE_BCD && IsNumericType(r)) return DATATYPE_BCD;
      return 0;
    case eoMOD:
      // Two SMALLINT operands still give INTEGER; a LARGEINT on either side widens the result to
      // LARGEINT.
      if (IsSmallIntegerType(l) && IsSmallIntegerType(r)) return DATATYPE_INTEGER;
      if (IsSmallIntegerType(l) && r == DATATYPE_LARGEINT) return DATATYPE_LARGEINT;
      if (l == DATATYPE_LARGEINT && IsIntegerType(r)) return DATATYPE_LARGEINT;
      return 0;
    default:
      return 0;
  }
}

// The result type of a binary operator: the pair, else the exchanged pair,
// else 0.
uint8_t BinaryResultType(TExpOperator op, uint8_t l, uint8_t r) {
  switch (op) {
    // Comparisons and logic are boolean whatever the operands are, also when their types are
    // unknown.
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      return DATATYPE_BOOLEAN;
    default:
      break;
  }
  // The second try serves pairs listed in one order only: DATE minus TIMESTAMP has no entry, but
  // TIMESTAMP minus DATE gives FLOAT. A 0 here leaves the node's type unknown.
  const uint8_t t = ArithmeticResult(op, l, r);
  return t != 0 ? t : ArithmeticResult(op, r, l);
}

uint8_t BinaryResultSubType(TExpOperator op, const TExpToken* l, const TExpToken* r) {
  // Joining text with a BLOB, or anything to a BLOB on the left, makes a memo, even when the BLOB
  // was not one.
  if (op == eoADD && ((l->DataType() == DATATYPE_STRING && r->DataType() == DATATYPE_BLOB) ||
                      l->DataType() == DATATYPE_BLOB)) {
    return SUBTYPE_MEMO;
  }
  // Money is the one numeric subtype passed on. An AUTOINC column + 1 becomes a plain INTEGER, and
  // eoMOD gives subtype 0.
  if (op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) {
    // Money when either operand is money and the right one is numeric.
    if ((l->SubType() == SUBTYPE_MONEY || r->SubType() == SUBTYPE_MONEY) &&
        IsNumericType(r->DataType())) {
      return SUBTYPE_MONEY;
    }
  }
  return 0;
}

// The value size of a result type (strings and BLOBs excepted).
int32_t TypeValueSize(uint8_t type) {
  // A result of 0 means that the type has no fixed size. VerifyDataTypeToken and the Mod rule test
  // for it and then leave the node's size as it was.
  switch (type) {
    case DATATYPE_BOOLEAN:
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      return 2;
    case DATATYPE_DATE:
    case DATATYPE_INTEGER:
    case DATATYPE_TIME:
      return 4;
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
    case DATATYPE_LARGEINT:
      return 8;
    case DATATYPE_BLOB:
      return 8;
    case DATATYPE_BCD:
      return BCD_DATA_SIZE;
    default:
      return 0;
  }
}

// Copies type, subtype and size from `from`, with scale 0; a BLOB makes a memo.
void TakeLike(TExpToken* node, const TExpToken* from) {
  // The subtype of a BLOB is not taken over, so a function result made from one counts as text in
  // later checks.
  if (from->DataType() == DATATYPE_BLOB) {
    node->SetDataType(DATATYPE_BLOB);
    node->SetSubType(SUBTYPE_MEMO);
  } else {
    node->SetDataType(from->DataType());
    node->SetSubType(from->SubType());
  }
  node->SetDataSize(from->DataSize());
  node->SetDataDecimals(0);
}

void TakeCopied(TExpToken* node, const TExpToken* from) {
  // Unlike TakeLike this keeps the scale and the exact BLOB subtype, for results that are one of
  // the arguments themselves.
  node->SetDataType(from->DataType());
  node->SetSubType(from->SubType());
  node->SetDataSize(from->DataSize());
  node->SetDataDecimals(from->DataDecimals());
}

void SetResult(TExpToken* node, uint8_t type, int32_t size) {
  // Clears subtype and scale as well, so nothing left from the parser or an earlier pass stays on
  // the node.
  node->SetDataType(type);
  node->SetSubType(0);
  node->SetDataSize(size);
  node->SetDataDecimals(0);
}

// The node that stands last in the source text, for positions of messages.
const TExpToken* LastPositionToken(const TExpToken* token) {
  // An operator stands between or before its operands in the text, so its own position is not the
  // end of the expression. The search goes down to the operands; functions, columns and constants
  // answer with themselves.
  if (token == nullptr) return nullptr;
  if (token->TokenType() == etUNARY && token->LeftExpToken() != nullptr) {
    return LastPositionToken(token->LeftExpToken());
  }
  if ((token->TokenType() == etBINARY || token->TokenType() == etCOMPARE) &&
      token->LeftExpToken() != nullptr && token->RightExpToken() != nullptr) {
    const TExpToken* l = LastPositionToken(token->LeftExpToken());
    const TExpToken* r = LastPositionToken(token->RightExpToken());
    // The greater line wins, then the greater column; on a tie the right side is taken.
    if (r->TextPos().Line < l->TextPos().Line ||
        (r->TextPos().Line == l->TextPos().Line && r->TextPos().Column < l->TextPos().Column))
      return l;
    return r;
  }
  return token;
}

// The 32-bit integer value of a constant size argument.
int64_t ArgumentNumber(const TExpToken* token) {
  // The fraction is cut towards zero: 2.9 counts as 2.
  if (token->DataType() == DATATYPE_FLOAT || token->DataType() == DATATYPE_BCD) {
    return static_cast<int64_t>(ValueAsFloat(token->DataType(), token->Value()));
  }
  // All 8 bytes are read, so the range tests of the callers see 4294967297 as it is and not its
  // low half, which would read as 1 and pass.
  if (token->DataType() == DATATYPE_LARGEINT)
    return static_cast<int64_t>(DecodeFixed64(token->Value()));
  return ValueAsInteger(token->DataType(), token->Value());
}

}  // namespace

// --- errors ---------------------------------------------------------------

void TExpressionVerifier::GeneralError(int32_t line, int32_t column,
                                       const AnsiString& errorMessage) const {
  // The end of every error raised in this class. Callers use pointers right after it that they
  // have just found null, so it must not return to them.
  FError.Raise(errorMessage + " in " + FError.Context, line, column);
}

void TExpressionVerifier::GeneralError(const TExpToken* expToken,
                                       const AnsiString& errorMessage) const {
  // Points to the last part of the expression; without a token the position is 0, 0.
  const TExpToken* at = LastPositionToken(expToken);
  GeneralError(at != nullptr ? at->TextPos().Line : 0, at != nullptr ? at->TextPos().Column : 0,
               errorMessage);
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken* expToken,
                                             const TDataTypeSet& expectedDataTypes,
                                             const TSubTypeSet& expectedSubTypes) const {
  // NULL heads the list, and the count starts at 1, because CheckTypes accepts the NULL literal
  // whatever set it is given.
  AnsiString list = "NULL";
  int names = 1;
  AnsiString last;
  for (const TTypeName& n : TYPE_NAMES) {
    if (!expectedDataTypes.Contains(n.DataType)) continue;
    if (n.SubType != ANY_SUB && !expectedSubTypes.Contains(n.SubType)) continue;
    list += ", ";
    last = n.Name;
    list += last;
    ++names;
  }
  // The name added last is still at the end, so its length gives the place for "or ". For the
  // integer types with IntSubs the text becomes "NULL, SmallInt, Word, AutoInc, Integer, or
  // LargeInt expression".
  if (names > 1) list.insert(list.size() - last.size(), "or ");
  list += " expression";
  ExpectedExpressionError(expToken, list);
}

void TExpressionVerifier::ExpectedTokenTypesError(
    const TExpToken* expToken, const TExpTokenTypeSet& expectedTokenTypes) const {
  // Node kinds have no NULL entry, so the count starts at 0 and a single name stands without "or";
  // a column and a constant give "column name, or constant value".
  AnsiString list;
  int names = 0;
  AnsiString last;
  for (const TKindName& n : KIND_NAMES) {
    if (!expectedTokenTypes.Contains(n.Kind)) continue;
    if (names > 0) list += ", ";
    last = n.Name;
    list += last;
    ++names;
  }
  if (names > 1) list.insert(list.size() - last.size(), "or ");
  ExpectedExpressionError(expToken, list);
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken* expToken,
                                                  const AnsiString& expectedExpression) const {
  // Uses the node's own position, not the last one below it, because the literal quoted in the
  // message is that node's. The token must not be null; for a missing operand callers pass the
  // node that lacks it.
  GeneralError(expToken->TextPos().Line, expToken->TextPos().Column,
               "Expected " + expectedExpression + " but instead found " + expToken->TokenLiteral());
}

// --- type checks ----------------------------------------------------------

void TExpressionVerifier::CheckTypes(const TExpToken* expToken, const TDataTypeSet& validDataTypes,
                                     const TSubTypeSet& validSubTypes,
                                     bool allowUnknownTypes) const {
  // Type 0 passes only when the caller allows it, as for a value whose type is not settled yet;
  // the NULL literal, tested next, passes in either case.
  if (allowUnknownTypes && expToken->DataType() == 0) return;
  if (IsNullConstant(expToken)) return;
  // Type and subtype are looked up separately, so each subtype in the set is accepted for each
  // type in it. Where that is too wide, the caller has to split the check by type.
  if (validDataTypes.Contains(expToken->DataType()) &&
      validSubTypes.Contains(expToken->SubType())) {
    return;
  }
  ExpectedTypesError(expToken, validDataTypes, validSubTypes);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken* expToken,
                                           bool allowUnknownTypes) const {
  // Split by type because a joint set would let a BLOB of subtype 0 through as text. A BLOB has to
  // be a memo here.
  if (expToken->DataType() == DATATYPE_STRING) {
    CheckTypes(expToken, {DATATYPE_STRING}, StrSubs(), allowUnknownTypes);
  } else {
    CheckTypes(expToken, {DATATYPE_BLOB}, {SUBTYPE_MEMO}, allowUnknownTypes);
  }
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken* expToken, bool allowUnknownTypes) const {
  CheckTypes(expToken, {DATATYPE_BLOB}, {0, SUBTYPE_MEMO, SUBTYPE_GRAPHIC}, allowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken* expToken,
                                                          bool allowUnknownTypes) const {
  CheckTypes(expToken, TDataTypeSet{DATATYPE_STRING} + DateTimes() + Numeric(),
             {0, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID},
             allowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(const TExpToken* expToken,
                                            bool allowUnknownTypes) const {
  // Integers pass because they can stand for truth values; currency does not, by its subtype.
  CheckTypes(expToken, TDataTypeSet{DATATYPE_BOOLEAN} + Integers(), IntSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken* expToken,
                                            bool allowUnknownTypes) const {
  CheckTypes(expToken, Numeric(), NumSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken* expToken,
                                                    bool allowUnknownTypes) const {
  // Without the string subtypes and strings this is the arithmetic part of the check above:
  // numbers, money and dates.
  CheckTypes(expToken, Numeric() + DateTimes(), NumSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken* expToken,
                                            bool allowUnknownTypes) const {
  CheckTypes(expToken, Integers(), IntSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken* expToken,
                                             bool allowUnknownTypes) const {
  CheckTypes(expToken, DateTimes(), NoSub(), allowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator op, const TExpToken* leftExpToken,
                                          bool allowUnknownTypes) const {
  // NOT takes a real boolean. An integer column below it passes only because TransformBoolean has
  // already made it "N = TRUE"; with that switch off, NOT N is refused.
  if (op == eoNOT) {
    CheckTypes(leftExpToken, {DATATYPE_BOOLEAN}, NoSub(), allowUnknownTypes);
  } else if (op == eoMINUS || op == eoPLUS) {
    CheckTypes(leftExpToken, Numeric(), NumSubs(), allowUnknownTypes);
  }
}

namespace {

// What the right operand of a binary operator may be, by the type of its
// left operand: the first row whose left side matches decides. A text row
// matches a string or memo on the left and takes the right side as the
// comparisons of text do; a row with empty sets takes nothing but an
// unknown or NULL right side.
struct TRightOperandRow {
  // When set, the three sets of the row are not read: CheckBinaryTypes chooses the right side's
  // check by itself.
  bool TextLeft = false;
  TDataTypeSet Left;
  TDataTypeSet Right;
  TSubTypeSet RightSubs;
};

struct TBinaryTypeRule {
  // Operators sharing one rule. The left operand is checked against Left and LeftSubs first; Rows
  // then choose the check for the right one.
  std::vector<TExpOperator> Operators;
  TDataTypeSet Left;
  TSubTypeSet LeftSubs;
  std::vector<TRightOperandRow> Rows;
};

const std::vector<TBinaryTypeRule>& BinaryTypeRules() {
  // Every subtype except graphics, which neither ordering nor + accepts on the left.
  static const TSubTypeSet orderingSubs{
      0, SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID};
  static const TDataTypeSet dateOrStamp{DATATYPE_DATE, DATATYPE_TIMESTAMP};
  static const TDataTypeSet time{DATATYPE_TIME};
  static const TDataTypeSet boolean{DATATYPE_BOOLEAN};
  static const TDataTypeSet blob{DATATYPE_BLOB};
  // Must stand before the BLOB row in each rule: a memo is also of type DATATYPE_BLOB, and that
  // row would then refuse the text beside it.
  static const TRightOperandRow text{.TextLeft = true, .Left = {}, .Right = {}, .RightSubs = {}};
  static const TRightOperandRow blobRow{false, blob, {}, {}};
  // The rules are not symmetric. INTEGER + DATE passes through the integer row of eoADD, but
  // INTEGER - DATE is refused, since the numeric row of eoSUB takes numbers only. Equality lets an
  // integer meet a boolean, ordering does not. Dates and timestamps compare with each other, a
  // time just with a time.
  static const std::vector<TBinaryTypeRule> rules{
      {{eoEQ, eoNE},
       AllTypes(),
       AllSubs(),
       {text,
        blobRow,
        {false, boolean, boolean + Integers(), IntSubs()},
        {false, Integers(), boolean + Numeric(), NumSubs()},
        {false, {DATATYPE_FLOAT, DATATYPE_BCD}, Numeric(), NumSubs()},
        {false, dateOrStamp, dateOrStamp, NoSub()},
        {false, time, time, NoSub()},
        {false, BytesTypes(), BytesTypes(), NoSub()}}},
      {{eoGT, eoLT, eoGE, eoLE},
       OrderingTypes(),
       orderingSubs,
       {text,
        blobRow,
        {false, Numeric(), Numeric(), NumSubs()},
        {false, dateOrStamp, dateOrStamp, NoSub()},
        {false, time, time, NoSub()}}},
      {{eoAND, eoOR}, boolean, NoSub(), {{false, boolean, boolean, NoSub()}}},
      {{eoADD},
       TDataTypeSet{DATATYPE_STRING, DATATYPE_DATE, DATATYPE_BLOB, DATATYPE_TIME,
                    DATATYPE_TIMESTAMP} +
           Numeric(),
       orderingSubs,
       {text,
        blobRow,
        {false, Integers(), Numeric() + DateTimes(), NumSubs()},
        {false, {DATATYPE_FLOAT, DATATYPE_BCD}, Numeric(), NumSubs()},
        {false, DateTimes(), Integers(), IntSubs()}}},
      {{eoSUB},
       Numeric() + DateTimes(),
       NumSubs(),
       {{false, Numeric(), Numeric(), NumSubs()},
        {false, {DATATYPE_DATE}, TDataTypeSet{DATATYPE_DATE} + Integers(), IntSubs()},
        {false, time, time + Integers(), IntSubs()},
        {false, {DATATYPE_TIMESTAMP}, DateTimes() + Integers(), IntSubs()}}},
      {{eoMUL, eoDIV}, Numeric(), NumSubs(), {{false, Numeric(), Numeric(), NumSubs()}}},
      {{eoMOD}, Integers(), IntSubs(), {{false, Integers(), Integers(), IntSubs()}}},
  };
  return rules;
}

const TBinaryTypeRule* FindBinaryTypeRule(TExpOperator op) {
  // The pointer stays valid because the rules are static. An operator without a rule gives null,
  // and CheckBinaryTypes then checks nothing.
  for (const TBinaryTypeRule& rule : BinaryTypeRules())
    for (TExpOperator o : rule.Operators)
      if (o == op) return &rule;
  return nullptr;
}

}  // namespace

void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, const TExpToken* left,
                                           const TExpToken* right, bool allowUnknownTypes) const {
  const TBinaryTypeRule* rule = FindBinaryTypeRule(op);
  if (rule == nullptr) return;
  // The left side comes first, since its type chooses the row. For DATE = INTEGER the left side
  // passes, the date row is found, and INTEGER is refused because that row takes DATE and
  // TIMESTAMP.
  CheckTypes(left, rule->Left, rule->LeftSubs, allowUnknownTypes);
  // Past the check the left side is of the rule's types, or unknown.
  const uint8_t lt = left->DataType();
  // Without a left type there is no row to choose, so the right side goes unchecked: NULL = 5
  // passes.
  if (lt == 0 && (allowUnknownTypes || IsNullConstant(left))) return;
  const bool leftIsText = lt == DATATYPE_STRING || IsMemo(left);
  for (const TRightOperandRow& row : rule->Rows) {
    // The first match ends the search. If no row matches, as for bytes on the left of <, the right
    // side is not checked here.
    if (row.TextLeft ? !leftIsText : !row.Left.Contains(lt)) continue;
    if (!row.TextLeft) return CheckTypes(right, row.Right, row.RightSubs, allowUnknownTypes);
    // The right side of a string or memo left side, as the comparisons take it.
    if (right->DataType() == DATATYPE_STRING)
      return CheckTypes(right, {DATATYPE_STRING}, StrSubs(), allowUnknownTypes);
    // Reached when the right side is not a string, so in effect it lets BLOBs, unknown types and
    // NULL pass; the string type is in the set for the message.
    return CheckTypes(right, {DATATYPE_STRING, DATATYPE_BLOB}, StrBlobSubs(), allowUnknownTypes);
  }
}

void TExpressionVerifier::CheckArgumentTypes(const TExpToken* left, const TExpToken* right,
                                             bool allowUnknownTypes) const {
  // Decides whether two values can share one result or a parameter can take an argument. It is
  // close to the equality rule but differs for BLOBs: a BLOB that is not a memo takes another BLOB
  // here, where equality takes none.
  CheckTypes(left, AllTypes(), AllSubs(), allowUnknownTypes);
  const uint8_t lt = left->DataType();
  if (lt == 0) return;  // unknown (when allowed) or a NULL constant
  if (lt == DATATYPE_STRING) {
    if (right->DataType() == DATATYPE_STRING)
      return CheckTypes(right, {DATATYPE_STRING}, StrSubs(), allowUnknownTypes);
    return CheckTypes(right, {DATATYPE_STRING, DATATYPE_BLOB}, StrBlobSubs(), allowUnknownTypes);
  }
  // Comes before the general BLOB test below, which would accept a graphic beside a memo.
  if (IsMemo(left)) {
    if (right->DataType() == DATATYPE_STRING)
      return CheckTypes(right, {DATATYPE_STRING}, StrSubs(), allowUnknownTypes);
    return CheckTypes(right, {DATATYPE_BLOB}, {SUBTYPE_MEMO}, allowUnknownTypes);
  }
  if (lt == DATATYPE_BLOB)
    return CheckTypes(right, {DATATYPE_BLOB}, {0, SUBTYPE_MEMO, SUBTYPE_GRAPHIC},
                      allowUnknownTypes);
  if (lt == DATATYPE_BOOLEAN)
    return CheckTypes(right, TDataTypeSet{DATATYPE_BOOLEAN} + Integers(), IntSubs(),
                      allowUnknownTypes);
  // Wider than the FLOAT and BCD case: an integer also takes a boolean beside it, while those two
  // take numbers only.
  if (IsIntegerType(lt))
    return CheckTypes(right, TDataTypeSet{DATATYPE_BOOLEAN} + Numeric(), NumSubs(),
                      allowUnknownTypes);
  if (lt == DATATYPE_FLOAT || lt == DATATYPE_BCD)
    return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
  if (lt == DATATYPE_DATE || lt == DATATYPE_TIMESTAMP)
    return CheckTypes(right, {DATATYPE_DATE, DATATYPE_TIMESTAMP}, NoSub(), allowUnknownTypes);
  if (lt == DATATYPE_TIME) return CheckTypes(right, {DATATYPE_TIME}, NoSub(), allowUnknownTypes);
  if (lt == DATATYPE_BYTES || lt == DATATYPE_VARBYTES)
    return CheckTypes(right, BytesTypes(), NoSub(), allowUnknownTypes);
}

void TExpressionVerifier::CheckCastTypes(const TExpToken* sourceToken, const TExpToken* destToken,
                                         bool allowUnknownTypes) const {
  // The CAST node itself is the target: the type it already has is the type asked for, so it is
  // checked like a value.
  CheckTypes(destToken, AllTypes(), AllSubs(), allowUnknownTypes);
  if (IsNullConstant(sourceToken)) return;
  // GUID is missing, so a GUID text cannot be cast to a date, time or timestamp.
  const TSubTypeSet dateSubs{0, SUBTYPE_FIXEDCHAR};
  switch (destToken->DataType()) {
    case DATATYPE_DATE:
      return CheckTypes(
          sourceToken,
          {DATATYPE_STRING, DATATYPE_DATE, DATATYPE_BYTES, DATATYPE_TIMESTAMP, DATATYPE_VARBYTES},
          dateSubs, allowUnknownTypes);
    case DATATYPE_TIME:
      return CheckTypes(
          sourceToken,
          {DATATYPE_STRING, DATATYPE_BYTES, DATATYPE_TIME, DATATYPE_TIMESTAMP, DATATYPE_VARBYTES},
          dateSubs, allowUnknownTypes);
    case DATATYPE_TIMESTAMP:
      return CheckTypes(sourceToken,
                        {DATATYPE_STRING, DATATYPE_DATE, DATATYPE_BYTES, DATATYPE_TIME,
                         DATATYPE_TIMESTAMP, DATATYPE_VARBYTES},
                        dateSubs, allowUnknownTypes);
    case DATATYPE_BOOLEAN:
    case DATATYPE_SMALLINT:
    case DATATYPE_INTEGER:
    case DATATYPE_FLOAT:
    case DATATYPE_BCD:
    case DATATYPE_WORD:
    case DATATYPE_LARGEINT:
      // Dates and BLOBs are not among the sources, so a date or memo cannot be cast directly to a
      // number or boolean.
      return CheckTypes(
          sourceToken,
          TDataTypeSet{DATATYPE_STRING, DATATYPE_BOOLEAN, DATATYPE_BYTES, DATATYPE_VARBYTES} +
              Numeric(),
          {0, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR}, allowUnknownTypes);
    default:
      return;  // strings, BLOBs and bytes take anything
  }
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken* expToken) const {
  // Asks for the column itself: an expression of the right type, such as a function of a column,
  // is refused.
  if (expToken->TokenType() != etFIELD) ExpectedTokenTypesError(expToken, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken* expToken) const {
  if (expToken->TokenType() != etCONST) ExpectedTokenTypesError(expToken, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken* expToken) const {
  if (expToken->TokenType() != etFIELD && expToken->TokenType() != etCONST) {
    ExpectedTokenTypesError(expToken, {etFIELD, etCONST});
  }
}

void TExpressionVerifier::CheckOrderingDefined(const TExpToken* token) const {
  // Booleans and bytes have no order: refused here rather than computing
  // nothing when evaluated.
  const uint8_t t = token->DataType();
  // An unknown type or NULL passes. The set named in the message leaves out bytes as well, so it
  // does not offer what was just refused.
  if (t == DATATYPE_BOOLEAN || t == DATATYPE_BYTES || t == DATATYPE_VARBYTES) {
    ExpectedTypesError(
        token, OrderingTypes() - BytesTypes(),
        {0, SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID});
  }
}

// --- literals and column types ---------------------------------------------

void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken* leftToken,
                                                TExpToken* rightToken) const {
  // Works in one direction, so callers call it twice with the sides exchanged. Nothing happens
  // unless the left side is a date, time or timestamp and the right one is a text constant that is
  // not NULL.
  if (leftToken == nullptr || rightToken == nullptr) return;
  if (!DateTimes().Contains(leftToken->DataType())) return;
  if (rightToken->TokenType() != etCONST || rightToken->DataType() != DATATYPE_STRING ||
      rightToken->IsNull())
    return;
  // The text, bounded by its size, is converted in the token's own buffer,
  // made at least 8 bytes long so that the value always fits.
  const int32_t size = std::max(rightToken->DataSize(), 8);
  // Set before the buffer is handed over, because the conversion is told it may use that many
  // bytes.
  rightToken->SetDataSize(size);
  // A failed conversion is reported with the token's literal, which the conversion does not touch,
  // so the message still shows the source text.
  if (!SQLTextToDateTimeValue(rightToken->Value(), static_cast<size_t>(size),
                              leftToken->DataType())) {
    ExpectedTypesError(rightToken, DateTimes(), NoSub());
  }
  // From here on the node is a date constant shaped like the value beside it. A text of size 11
  // beside a 4-byte DATE ends with size 4. When the tree is verified again, the string test above
  // skips it.
  rightToken->SetDataType(leftToken->DataType());
  rightToken->SetDataSize(leftToken->DataSize());
  rightToken->SetDataDecimals(leftToken->DataDecimals());
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken* expToken) const {
  // Slot 0 holds the converted value, slot 1 the length, slot 2 the scale; a missing one is null.
  const TExpToken* arg0 = expToken->GetArgumentExpToken(0);
  const TExpToken* arg1 = expToken->GetArgumentExpToken(1);
  const TExpToken* arg2 = expToken->GetArgumentExpToken(2);
  const AnsiString lengthMessage =
      "Length argument must be greater than 0 and less than or equal to " +
      std::to_string(EXP_MAX_STRING_LENGTH);
  // Without a length: the size of the converted value, else 10.
  auto defaultSize = [&] { return arg0 != nullptr ? arg0->DataSize() : 10; };
  // Sets the declared size of the CAST result from its target type. The type itself is not
  // changed.
  switch (expToken->DataType()) {
    case DATATYPE_STRING: {
      // Comes first, so a length given for a GUID is not looked at.
      if (expToken->SubType() == SUBTYPE_GUID) {
        expToken->SetDataSize(39);
      } else if (arg1 != nullptr) {
        CheckIntegerTypes(arg1, false);
        const int64_t length = ArgumentNumber(arg1);
        // The limit is in bytes, so a wide length counts double. The sum is done in 64 bits and
        // tested before the cast below, so a huge length cannot wrap into the accepted range.
        const int64_t bytes = expToken->SubType() == SUBTYPE_WIDECHAR ? 2 * length : length;
        if (bytes < 1 || bytes > EXP_MAX_STRING_LENGTH) GeneralError(expToken, lengthMessage);
        // One more than the length, for the closing zero: a length of 20 gives size 21.
        expToken->SetDataSize(static_cast<int32_t>(length) + 1);
      } else {
        expToken->SetDataSize(defaultSize());
      }
      break;
    }
    case DATATYPE_BLOB:
      // No length is read for a BLOB; without a value the size stays as it was.
      if (arg0 != nullptr) expToken->SetDataSize(arg0->DataSize());
      break;
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES: {
      int64_t length;
      if (arg1 != nullptr) {
        CheckIntegerTypes(arg1, false);
        length = ArgumentNumber(arg1);
      } else {
        length = defaultSize();
      }
      // Also tests a size taken over from the converted value, not just a written length. Bytes
      // have no closing zero, so a length of 16 gives size 16.
      if (length < 1 || length > EXP_MAX_STRING_LENGTH) GeneralError(expToken, lengthMessage);
      expToken->SetDataSize(static_cast<int32_t>(length));
      break;
    }
    case DATATYPE_BCD:
      expToken->SetDataSize(BCD_DATA_SIZE);
      // The scale counts only when the precision is there too; otherwise the node keeps the scale
      // it has.
      if (arg1 != nullptr && arg2 != nullptr) {
        CheckIntegerTypes(arg2, false);
        const int64_t scale = ArgumentNumber(arg2);
        // The scale is tested as a 64-bit number before it is cut to one byte, where 256 would
        // turn into 0.
        if (scale < 0 || scale > 4) {
          GeneralError(arg2,
                       "Scale argument must be an integer less than or equal to 4 but greater than "
                       "or equal to 0");
        }
        expToken->SetDataDecimals(static_cast<uint8_t>(scale));
      }
      break;
    default: {
      const int32_t size = TypeValueSize(expToken->DataType());
      if (size > 0) expToken->SetDataSize(size);
      break;
    }
  }
}

// --- the walk ---------------------------------------------------------------

TExpToken* TExpressionVerifier::RequiredArgument(const TExpToken* token, int32_t index) const {
  // Gives a pointer that needs no null test. The missing slot is reported at the node itself,
  // since there is no argument to point to.
  TExpToken* arg = token->GetArgumentExpToken(index);
  if (arg == nullptr) ExpectedExpressionError(token, "expression");
  return arg;
}

void TExpressionVerifier::VerifyArgument(TExpToken* token, int32_t index) {
  // Passing the node as parent is what lets TransformBoolean see whether the argument stands under
  // NOT, AND or OR.
  VerifyToken(RequiredArgument(token, index), token);
}

void TExpressionVerifier::VerifyArguments(TExpToken* token, int32_t first) {
  // An empty slot is an error here, so this serves only nodes whose slots all have to hold an
  // expression.
  for (int32_t i = first; i < token->ArgumentCount(); ++i) VerifyArgument(token, i);
}

void TExpressionVerifier::VerifyExpression(TExpToken* expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  // A missing expression is valid and leaves both switches as they were.
  if (expression == nullptr) return;
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  // The root has no parent, and TransformBoolean takes that as the place of a condition: a filter
  // that is just "N" becomes "N = TRUE".
  VerifyToken(expression, nullptr);
}

void TExpressionVerifier::TransformBoolean(TExpToken* token) {
  if (!FTransformBooleans) return;
  const uint8_t t = token->DataType();
  // Integers count as truth values; unknown and other types are left for the checks to judge.
  if (t != DATATYPE_BOOLEAN && !IsIntegerType(t)) return;
  const TExpToken* parent = token->UpperExpToken();
  if (parent != nullptr) {
    const TExpOperator op = parent->TokenOperator();
    const bool underLogic = (parent->TokenType() == etUNARY && op == eoNOT) ||
                            (parent->TokenType() == etBINARY && (op == eoAND || op == eoOR));
    // Anywhere else the value is wanted as it is. This also makes a second pass harmless: the
    // copied column then stands under "=", so it is not wrapped again.
    if (!underLogic) return;
  }
  // The node stays where it is (its parent, or the caller holding the root,
  // keeps pointing at it) and becomes "copy = TRUE".
  auto copy = std::make_unique<TExpToken>();
  // Taken before the setters below, which erase what made this node a column, constant or
  // function.
  copy->Copy(*token);
  copy->TextPos().Line = token->TextPos().Line;
  copy->TextPos().Column = token->TextPos().Column;
  copy->SetUpperExpToken(token);
  // The operands now hang below the copy, so their parent links must name it and not the "=" node,
  // which keeps the old address.
  if (copy->LeftExpToken() != nullptr) copy->LeftExpToken()->SetUpperExpToken(copy.get());
  if (copy->RightExpToken() != nullptr) copy->RightExpToken()->SetUpperExpToken(copy.get());
  for (TExpToken* arg : copy->ArgumentExpTokens()) {
    if (arg != nullptr) arg->SetUpperExpToken(copy.get());
  }
  auto trueToken = std::make_unique<TExpToken>();
  trueToken->SetTokenType(etCONST);
  trueToken->SetTokenLiteral("TRUE");
  trueToken->SetDataType(DATATYPE_BOOLEAN);
  // The size is set before the value is written, so the buffer has its two bytes; a boolean TRUE
  // is stored as the 16-bit number 1.
  trueToken->SetDataSize(2);
  EncodeFixed16(trueToken->Value(), 1);
  trueToken->TextPos().Line = token->TextPos().Line;
  trueToken->TextPos().Column = token->TextPos().Column;
  trueToken->SetUpperExpToken(token);

  // Name, alias, source, definition and arguments are cleared so that nothing takes the "=" node
  // for the column or function it was. The copy holds them now.
  token->SetTokenType(etBINARY);
  token->SetTokenOperator(eoEQ);
  token->SetTokenLiteral("=");
  token->SetFieldName("");
  token->SetFieldNumber(0);
  token->SetSourceAlias("");
  token->SetDataSource(nullptr);
  token->SetFunctionDefinition(nullptr);
  // A typed NULL constant would otherwise leave its flag on the comparison.
  token->SetIsNull(false);
  token->SetDataType(DATATYPE_BOOLEAN);
  token->SetSubType(0);
  token->SetDataSize(2);
  token->SetDataDecimals(0);
  token->ArgumentExpTokens().clear();
  // Ownership passes to the node only here, at the end; until then the smart pointers free both
  // new nodes if something throws.
  token->SetLeftExpToken(copy.release());
  token->SetRightExpToken(trueToken.release());
}

void TExpressionVerifier::VerifyToken(TExpToken* token, TExpToken* parent) {
  // Set before anything else, because TransformBoolean reads it while this same node is being
  // handled.
  token->SetUpperExpToken(parent);
  switch (token->TokenType()) {
    case etUNARY: {
      TExpToken* operand = token->LeftExpToken();
      if (operand == nullptr) ExpectedExpressionError(token, "expression");
      // The operand may be rewritten in place, so its type is read after this call: below NOT an
      // integer column is by then a boolean comparison.
      VerifyToken(operand, token);
      CheckUnaryTypes(token->TokenOperator(), operand, FAllowUnknownTypes);
      if (token->TokenOperator() == eoNOT) {
        token->SetDataType(DATATYPE_BOOLEAN);
        token->SetSubType(0);
      } else {
        // A sign keeps the type of its operand: minus a SMALLINT is declared SMALLINT, not
        // widened.
        token->SetDataType(operand->DataType());
        token->SetSubType(operand->SubType());
      }
      token->SetDataSize(operand->DataSize());
      token->SetDataDecimals(operand->DataDecimals());
      break;
    }
    case etBINARY:
    case etCOMPARE:
      VerifyBinary(token);
      break;
    case etEXTBINARY:
      VerifyExtBinary(token);
      break;
    case etFIELD:
      // The own source is asked first and the outer one only when it does not know the name, so an
      // inner column hides an outer one of the same name. "*" is not looked up, and without a
      // callback there is no lookup at all.
      if (token->FieldName() != "*" && FFieldCallback != nullptr &&
          !FFieldCallback(FFieldClientData, *token) &&
          (FOuterFieldCallback == nullptr || !FOuterFieldCallback(FOuterFieldClientData, *token))) {
        ExpectedTokenTypesError(token, {etFIELD});
      }
      // After the lookup, since the rewrite depends on the column's type.
      TransformBoolean(token);
      break;
    case etCONST:
      TransformBoolean(token);
      break;
    case etFUNC:
      VerifyFunction(token);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken* token) {
  TExpToken* left = token->LeftExpToken();
  TExpToken* right = token->RightExpToken();
  if (left == nullptr || right == nullptr) ExpectedExpressionError(token, "expression");
  // Both sides are typed before they are compared with each other; the steps below read both
  // types.
  VerifyToken(left, token);
  VerifyToken(right, token);
  // Has to come before CheckBinaryTypes, which refuses a text beside a date. By the time of the
  // check the text is a constant of the date's type.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  const TExpOperator op = token->TokenOperator();
  CheckBinaryTypes(op, left, right, FAllowUnknownTypes);
  // The left side is enough: the rows for ordering have no booleans or bytes among their
  // right-hand types.
  if (op == eoGT || op == eoLT || op == eoGE || op == eoLE) {
    CheckOrderingDefined(left);
  }

  const uint8_t type = BinaryResultType(op, left->DataType(), right->DataType());
  // Stays 0 when no entry fits, as with an operand of unknown type; the size is then left alone
  // below.
  token->SetDataType(type);
  token->SetSubType(BinaryResultSubType(op, left, right));
  if (op == eoADD && IsStringOrBlob(left->DataType()) && IsStringOrBlob(right->DataType())) {
    // Both sizes count a closing zero and the result needs one: "Smith" with size 6 and "Smi" with
    // size 4 give 6 + 4 - 1 = 9, room for 8 characters.
    token->SetDataSize(left->DataSize() + right->DataSize() - 1);
    token->SetDataDecimals(0);
    return;
  }
  if (type == DATATYPE_STRING) {
    token->SetDataSize(std::max(left->DataSize(), right->DataSize()));
  } else if (type != 0) {
    token->SetDataSize(TypeValueSize(type));
  }
  // The larger scale wins for each BCD operator, multiplication too: scales 2 and 4 give 4.
  token->SetDataDecimals(
      type == DATATYPE_BCD ? std::max(left->DataDecimals(), right->DataDecimals()) : 0);
}

void TExpressionVerifier::VerifyExtBinary(TExpToken* token) {
  const TExpOperator op = token->TokenOperator();
  // The pointer stays good through the loops below, since a rewrite changes the node in place.
  TExpToken* arg0 = RequiredArgument(token, 0);
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE: {
      // Text, pattern and an optional escape; slots after the third are not looked at.
      const int32_t count = std::min(token->ArgumentCount(), 3);
      for (int32_t i = 0; i < count; ++i) {
        if (i == 2 && token->GetArgumentExpToken(2) == nullptr) break;  // no escape
        VerifyArgument(token, i);
        CheckStringTypes(token->GetArgumentExpToken(i), FAllowUnknownTypes);
      }
      // Tested after the loop, so an error in the text itself is reported before the missing
      // pattern.
      if (count < 2) ExpectedExpressionError(token, "expression");
      break;
    }
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoSUBIN:
    case eoNOTSUBIN: {
      // The tested value is verified once, then each list item is checked against it by the rule
      // for equality, also for BETWEEN.
      VerifyArgument(token, 0);
      if (token->ArgumentCount() < 2) ExpectedExpressionError(token, "expression");
      for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
        VerifyArgument(token, i);
        TExpToken* arg = token->GetArgumentExpToken(i);
        // If the tested value is a text and an item is a date, the text is converted once, and the
        // items after it are compared with a date.
        VerifyDateTimeLiteral(arg0, arg);
        VerifyDateTimeLiteral(arg, arg0);
        CheckBinaryTypes(eoEQ, arg0, arg, FAllowUnknownTypes);
      }
      // BETWEEN orders its operands.
      if (op == eoBETWEEN || op == eoNOTBETWEEN) CheckOrderingDefined(arg0);
      break;
    }
    default:
      VerifyArguments(token, 0);
      break;
  }
  // The result is already a condition, so this path needs no TransformBoolean.
  SetResult(token, DATATYPE_BOOLEAN, 2);
}

void TExpressionVerifier::VerifyCommonResult(TExpToken* token, int32_t first, int32_t count,
                                             const char* name) {
  // Here count is the end of the slots, not their number: first 1 and count 3 cover slots 1 and 2.
  // It is cut to the slots that exist.
  count = std::min(count, token->ArgumentCount());
  bool allNull = true;
  for (int32_t i = first; i < count; ++i) {
    const TExpToken* arg = token->GetArgumentExpToken(i);
    // An empty slot counts like NULL here; it is refused as missing by RequiredArgument further
    // on.
    if (arg != nullptr && !(arg->TokenType() == etCONST && arg->IsNull())) allNull = false;
  }
  if (count <= first || allNull) {
    const TExpToken* at = first < count ? token->GetArgumentExpToken(first) : nullptr;
    GeneralError(at != nullptr ? at : token, AnsiString("At least one of the ") + name +
                                                 " expression " +
                                                 "arguments must be a non-NULL value");
  }
  // Each argument is checked against its neighbour, not against the first. With a date followed by
  // two texts, the first pair turns the second argument into a date, and the next pair then
  // converts the third. Unknown types are accepted here whatever the switch says.
  for (int32_t i = first; i + 1 < count; ++i) {
    TExpToken* a = RequiredArgument(token, i);
    TExpToken* b = RequiredArgument(token, i + 1);
    VerifyDateTimeLiteral(a, b);
    VerifyDateTimeLiteral(b, a);
    CheckArgumentTypes(a, b, true);
  }
  TakeCopied(token, RequiredArgument(token, first));
  for (int32_t i = first; i < count; ++i) {
    const TExpToken* arg = RequiredArgument(token, i);
    // The widest argument gives the result type: SMALLINT with size 2 and FLOAT with size 8 give
    // FLOAT. On equal size and scale the earlier argument stays.
    if (arg->DataSize() > token->DataSize() || arg->DataDecimals() > token->DataDecimals()) {
      TakeCopied(token, arg);
    }
  }
  // Last, because it turns this node into the "=" comparison; after it the function is in the left
  // operand.
  TransformBoolean(token);
}

namespace {
// The slots of `token` that hold the function's own arguments.
int32_t FunctionArgumentCount(const TExpToken* token, const TExpFunctionInfo& info) {
  // A node can have more slots than the function has arguments, as NULLIF does with its work
  // token, so the count is cut to the maximum unless the function takes any number.
  if (info.MaxArguments == EXP_ANY_ARGUMENT_COUNT) return token->ArgumentCount();
  return std::min<int32_t>(token->ArgumentCount(), info.MaxArguments);
}
}  // namespace

void TExpressionVerifier::CheckArgument(TExpToken* token, TExpArgumentCheck check) const {
  const bool unknown = FAllowUnknownTypes;
  // The type is tested before the kind of node, so a number where a text column is wanted is
  // reported as a wrong type.
  switch (check) {
    case TExpArgumentCheck::None:
      return;
    case TExpArgumentCheck::String:
      return CheckStringTypes(token, unknown);
    case TExpArgumentCheck::StringColumn:
      CheckStringTypes(token, unknown);
      return CheckFieldTokenType(token);
    case TExpArgumentCheck::StringConstant:
      CheckStringTypes(token, unknown);
      return CheckConstantTokenType(token);
    case TExpArgumentCheck::Integer:
      return CheckIntegerTypes(token, unknown);
    case TExpArgumentCheck::Numeric:
      return CheckNumericTypes(token, unknown);
    case TExpArgumentCheck::NumericDateTime:
      return CheckNumericDateTimeTypes(token, unknown);
    case TExpArgumentCheck::StringNumericDateTime:
      return CheckStringNumericDateTimeTypes(token, unknown);
    case TExpArgumentCheck::Boolean:
      return CheckBooleanTypes(token, unknown);
    case TExpArgumentCheck::DateTimeText:
      // Converts before it checks, since the check accepts dates only; this is the one case here
      // that changes the argument.
      ConvertDateTimeText(token);
      return CheckDateTimeTypes(token, unknown);
  }
}

void TExpressionVerifier::ConvertDateTimeText(TExpToken* a) const {
  // Other types are left to the check that follows this call.
  if (a->DataType() != DATATYPE_STRING) return;
  // A text converts to the first of date, time and timestamp it holds; the
  // text is kept aside because a failed try zeroes the buffer.
  const int32_t size = std::max(a->DataSize(), 8);
  // The buffer is enlarged before the text is saved, so the saved bytes and the buffer have the
  // same length in each try.
  a->SetDataSize(size);
  const std::vector<uint8_t> text(a->Value(), a->Value() + size);
  for (const uint8_t type : {DATATYPE_DATE, DATATYPE_TIME, DATATYPE_TIMESTAMP}) {
    // Puts the text back before each try, the first included, where it changes nothing.
    std::copy(text.begin(), text.end(), a->Value());
    if (SQLTextToDateTimeValue(a->Value(), static_cast<size_t>(size), type)) {
      a->SetDataType(type);
      a->SetSubType(0);
      a->SetDataSize(TypeValueSize(type));
      a->SetDataDecimals(0);
      return;
    }
  }
  ExpectedTypesError(a, DateTimes(), NoSub());
}

void TExpressionVerifier::ApplyResultRule(TExpToken* token, const TExpFunctionInfo& info) {
  // A rule that needs an argument the node lacks raises an error here instead of reading a null
  // pointer.
  const auto arg = [&](int32_t i) { return RequiredArgument(token, i); };
  switch (info.Result) {
    // These leave the node as it is; where a size is still needed, VerifyFunction sets it
    // afterwards.
    case TExpResultRule::Keep:
    case TExpResultRule::Special:
      return;
    case TExpResultRule::Fixed:
      return SetResult(token, info.ResultType, info.ResultSize);
    case TExpResultRule::LikeArgument:
      return TakeLike(token, arg(info.RuleArgument));
    case TExpResultRule::CopiedArgument:
      return TakeCopied(token, arg(info.RuleArgument));
    case TExpResultRule::Sum: {
      const uint8_t t = arg(0)->DataType();
      // A sum outgrows its operands, so integers move one step up: SMALLINT and WORD to INTEGER,
      // INTEGER to LARGEINT. LARGEINT, FLOAT and BCD stay as they are, and an unknown type becomes
      // FLOAT.
      if (t == DATATYPE_SMALLINT || t == DATATYPE_WORD)
        return SetResult(token, DATATYPE_INTEGER, 4);
      if (t == DATATYPE_INTEGER) return SetResult(token, DATATYPE_LARGEINT, 8);
      if (t == 0) return SetResult(token, DATATYPE_FLOAT, 8);
      return TakeCopied(token, arg(0));
    }
    case TExpResultRule::MinMax:
      if (arg(0)->DataType() == 0) return SetResult(token, DATATYPE_FLOAT, 8);
      TakeCopied(token, arg(0));
      // The smallest or largest value of an AUTOINC column is just an integer, so the subtype is
      // dropped.
      if (token->SubType() == SUBTYPE_AUTOINC) token->SetSubType(0);
      return;
    case TExpResultRule::Memo:
      token->SetDataType(DATATYPE_BLOB);
      token->SetSubType(SUBTYPE_MEMO);
      // The size is not set here, as there is no single argument to take it from.
      token->SetDataDecimals(0);
      return;
    case TExpResultRule::Concat:
      // The same typing as the + operator, including the one closing zero taken off the two sizes.
      token->SetDataType(BinaryResultType(eoADD, arg(0)->DataType(), arg(1)->DataType()));
      token->SetSubType(BinaryResultSubType(eoADD, arg(0), arg(1)));
      token->SetDataSize(arg(0)->DataSize() + arg(1)->DataSize() - 1);
      token->SetDataDecimals(0);
      return;
    case TExpResultRule::Mod: {
      const uint8_t type = BinaryResultType(eoMOD, arg(0)->DataType(), arg(1)->DataType());
      token->SetDataType(type);
      token->SetSubType(BinaryResultSubType(eoMOD, arg(0), arg(1)));
      // A pair without a result type keeps the node's earlier size.
      if (type != 0) token->SetDataSize(TypeValueSize(type));
      token->SetDataDecimals(0);
      return;
    }
    case TExpResultRule::CommonResult:
      // The common result transforms the node itself.
      return VerifyCommonResult(token, info.RuleArgument, FunctionArgumentCount(token, info),
                                AnsiString(info.Name).c_str());
  }
}

void TExpressionVerifier::VerifyFunction(TExpToken* token) {
  // Taken out before the table lookup, because just slot 0 is verified and the result is fixed.
  if (token->TokenOperator() == eoSUBEXISTS || token->TokenOperator() == eoNOTSUBEXISTS) {
    // The holder comes to the column lookup like a column.
    VerifyArgument(token, 0);
    SetResult(token, DATATYPE_BOOLEAN, 2);
    return;
  }
  const TExpFunctionInfo* info = ExpFunctionInfo(token->TokenOperator());
  if (info == nullptr) {
    // Nothing is known of the function, so its arguments are verified but not checked, and its
    // type stays as it was.
    VerifyArguments(token, 0);
    return;
  }
  // These three have rules that a table row cannot express and do all their work, result type
  // included where they set one, in their own methods.
  switch (token->TokenOperator()) {
    case eoCAST:
      return VerifyCast(token);
    case eoNULLIF:
      return VerifyNullIf(token);
    case eoCUSTOMFUNC:
      return VerifyCustomFunction(token);
    default:
      break;
  }
  // The arguments the function takes: the first MinArguments required, the
  // rest verified when present; slots past MaxArguments are not the
  // function's arguments.
  const int32_t count = FunctionArgumentCount(token, *info);
  // Runs to MinArguments even when fewer slots exist, so that a missing required argument reaches
  // VerifyArgument and is reported. With 1 argument where 2 are required, the turn for slot 1
  // raises the error.
  for (int32_t i = 0; i < std::max<int32_t>(count, info->MinArguments); ++i) {
    if (i < info->MinArguments || token->GetArgumentExpToken(i) != nullptr)
      VerifyArgument(token, i);
  }
  // A second loop, so the arguments all have their types before the first one is checked. An empty
  // optional slot is skipped.
  for (int32_t i = 0; i < count; ++i) {
    if (TExpToken* a = token->GetArgumentExpToken(i)) CheckArgument(a, info->Check(i));
  }
  ApplyResultRule(token, *info);
  switch (token->TokenOperator()) {
    // After the result rule, which would overwrite the size.
    case eoREPEAT:
      DeclareRepeatSize(token);
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      ResolveExtraTable(token);
      break;
    default:
      break;
  }
  // The common result has already rewritten the node. Doing it again at the root would see a
  // boolean once more and wrap it twice, as (x = TRUE) = TRUE.
  if (info->TransformsBoolean && info->Result != TExpResultRule::CommonResult)
    TransformBoolean(token);
}

void TExpressionVerifier::DeclareRepeatSize(TExpToken* token) const {
  const TExpToken* text = token->GetArgumentExpToken(0);
  const TExpToken* count = token->GetArgumentExpToken(1);
  // Only a constant count is known now; otherwise the size from the result rule stays.
  if (count->TokenType() != etCONST || count->IsNull() || !IsIntegerType(count->DataType())) return;
  // The declared size of the repeated text; a negative count counts 0.
  const int64_t times = std::max<int64_t>(ArgumentNumber(count), 0);
  // The closing zero is taken off before multiplying and added once at the end: size 4 repeated 5
  // times gives 3 * 5 + 1 = 16. The 64-bit product can be held against the limit before it is cut
  // to 32 bits.
  const int64_t size = (static_cast<int64_t>(text->DataSize()) - 1) * times + 1;
  if (size > EXP_MAX_REPEAT_SIZE) {
    GeneralError(count,
                 "REPEAT result longer than " + std::to_string(EXP_MAX_REPEAT_SIZE) + " bytes");
  }
  // A text of declared size 0 would give a negative number, as -1 * 5 + 1 = -4; the result keeps
  // at least the closing zero.
  token->SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
}

void TExpressionVerifier::ResolveExtraTable(TExpToken* token) const {
  // A node that has its source is left alone, so verifying the tree again does not add the table a
  // second time.
  if (token->DataSource() != nullptr || FExtraTableSource == nullptr) return;
  const TExpToken* name = token->GetArgumentExpToken(0);
  const size_t size = name->DataSize() > 0 ? static_cast<size_t>(name->DataSize()) : 0;
  const auto* text = reinterpret_cast<const char*>(name->Value());
  // The name ends at its first zero or at its declared size, whichever comes first, so a value
  // without a closing zero is not read past its end.
  token->SetDataSource(FExtraTableSource->AddExtraTable(
      AnsiString(text, text != nullptr ? strnlen(text, size) : 0)));
}

void TExpressionVerifier::VerifyCast(TExpToken* token) {
  VerifyArgument(token, 0);
  const TExpToken* operand = token->GetArgumentExpToken(0);
  // Wider than the test inside CheckCastTypes: a NULL constant that has a type is let through too,
  // since NULL converts to each target.
  if (!(operand->TokenType() == etCONST && operand->IsNull()))
    CheckCastTypes(operand, token, FAllowUnknownTypes);
  // After the operand is verified, because its size is the default for a target without a length.
  VerifyDataTypeToken(token);
  TransformBoolean(token);
}

void TExpressionVerifier::VerifyNullIf(TExpToken* token) {
  // The two slots are verified one by one, since slot 2 holds the work token and is not an
  // expression to verify.
  VerifyArgument(token, 0);
  VerifyArgument(token, 1);
  // A boolean work token for the evaluator's comparison, reused when the
  // tree is verified again.
  TExpToken* work = token->GetArgumentExpToken(2);
  std::unique_ptr<TExpToken> fresh;
  if (work == nullptr) {
    fresh = std::make_unique<TExpToken>();
    work = fresh.get();
  }
  SetResult(work, DATATYPE_BOOLEAN, 2);
  work->SetUpperExpToken(token);
  // Slot 2 lies after the compared values. The smart pointer lets go only after the token is in
  // its slot, so a throw in between does not leak it; when an old token is reused, the release
  // does nothing.
  token->SetArgumentExpToken(2, work);
  fresh.release();
  // Only the two compared values take part in the common result.
  VerifyCommonResult(token, 0, 2, "NULLIF");
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* token) {
  const TFunctionDefinition* definition =
      FFunctionSource != nullptr
          ? FFunctionSource->GetFunctionDefinitionByName(token->TokenLiteral())
          : nullptr;
  // Without a definition there are no parameter types to check against, so the arguments are just
  // verified.
  if (definition == nullptr) {
    VerifyArguments(token, 0);
  } else {
    // Bounded by the array as well as by the definition's own count, so a count that is too large
    // does not read past the parameters.
    for (int32_t i = 0; i < definition->ParamCount && i < static_cast<int32_t>(MAX_FUNCTION_PARAMS);
         ++i) {
      VerifyArgument(token, i);
      const TExpToken* a = token->GetArgumentExpToken(i);
      // Stands for the parameter, with its declared type but the position and literal of the
      // argument, so that an error about either side points to the place in the source.
      TExpToken work;
      work.SetDataType(definition->ParamDefinitions[static_cast<size_t>(i)].DataType);
      work.SetSubType(definition->ParamDefinitions[static_cast<size_t>(i)].SubType);
      work.TextPos().Line = a->TextPos().Line;
      work.TextPos().Column = a->TextPos().Column;
      work.SetTokenLiteral(a->TokenLiteral());
      // The parameter is the left side, so it decides what is accepted: an INTEGER parameter takes
      // numbers and booleans, a DATE parameter dates and timestamps.
      CheckArgumentTypes(&work, a, FAllowUnknownTypes);
    }
  }
  TransformBoolean(token);
}

// --- token tests ------------------------------------------------------------

bool IsCaseFunction(const TExpToken* token) noexcept {
  // Null is accepted and answers false, so callers can pass an optional operand directly.
  return token != nullptr && token->TokenType() == etFUNC &&
         (token->TokenOperator() == eoUPPER || token->TokenOperator() == eoLOWER);
}

bool IsCaseFunctionOfField(const TExpToken* token) noexcept {
  // True for UPPER(Name), false for UPPER(Name + 'x'): the argument must be the bare column.
  if (!IsCaseFunction(token) || token->ArgumentCount() != 1) return false;
  const TExpToken* arg = token->GetArgumentExpToken(0);
  return arg != nullptr && arg->TokenType() == etFIELD;
}

bool IsTextSearchFunction(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFUNC && token->TokenOperator() == eoTEXTSEARCH;
}

}  // namespace korval
