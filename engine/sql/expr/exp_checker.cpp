/*
 * Walks a parsed SQL expression tree from the leaves up, checks that operand and argument types
 * fit together, and writes result type, subtype, size and scale into the nodes. VerifyExpression
 * stores two options in members and hands the root to VerifyToken, which records the parent link
 * and verifies the children before judging the node, because the checks read the children's types.
 * The walk also edits the tree: text constants facing a date or time become such values, and
 * booleans or integers used as conditions may become comparisons with TRUE. Errors end in
 * RaiseError, and the code after such a call relies on it not returning.
 */
#include "engine/sql/expr/exp_checker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/sql/expr/exp_convert.h"
#include "engine/sql/expr/exp_function_table.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/literal_checks.h"

namespace korval {
namespace {

// Type 0 has no short name because it is no real type: it marks a node whose type is unknown, or
// an untyped NULL, and the checks test for it separately.
constexpr uint8_t S = DATATYPE_STRING, D = DATATYPE_DATE, BL = DATATYPE_BLOB, B = DATATYPE_BOOLEAN,
                  SI = DATATYPE_SMALLINT, I = DATATYPE_INTEGER, F = DATATYPE_FLOAT,
                  N = DATATYPE_BCD, BY = DATATYPE_BYTES, T = DATATYPE_TIME, TS = DATATYPE_TIMESTAMP,
                  W = DATATYPE_WORD, VB = DATATYPE_VARBYTES, L = DATATYPE_LARGEINT;

// Type families.
const TDataTypeSet& AllTypes() {
  // This set and the ones below are built on first use and then shared by reference, so they do
  // not depend on the initialization order of other static objects.
  static const TDataTypeSet s{S, D, BL, B, SI, I, F, N, BY, T, TS, W, VB, L};
  return s;
}
const TDataTypeSet& Numeric() {
  static const TDataTypeSet s{SI, I, F, N, W, L};
  return s;
}
const TDataTypeSet& Integers() {
  static const TDataTypeSet s{SI, I, W, L};
  return s;
}
const TDataTypeSet& DateTimes() {
  static const TDataTypeSet s{D, T, TS};
  return s;
}
const TDataTypeSet& BytesTypes() {
  static const TDataTypeSet s{BY, VB};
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
  // Subtype sets are shared between the types of a check, so this one serves money on floats and
  // autoincrement on integers alike. CheckTypes does not test whether a subtype belongs to that
  // particular type.
  static const TSubTypeSet s{0, SUBTYPE_MONEY, SUBTYPE_AUTOINC};
  return s;
}
const TSubTypeSet& IntSubs() {
  static const TSubTypeSet s{0, SUBTYPE_AUTOINC};
  return s;
}
const TSubTypeSet& StrSubs() {
  static const TSubTypeSet s{0, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID};
  return s;
}
const TSubTypeSet& StrBlobSubs() {
  static const TSubTypeSet s{0, SUBTYPE_MEMO, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID};
  return s;
}
const TSubTypeSet& NoSub() {
  static const TSubTypeSet s{0};
  return s;
}
// Everything an ordering comparison can compare.
const TDataTypeSet& OrderingTypes() {
  // Bytes stay in this set although they have no order. A bytes operand therefore passes
  // CheckBinaryTypes and is refused afterwards by CheckOrderingDefined.
  static const TDataTypeSet s = AllTypes() - TDataTypeSet{B};
  return s;
}

bool IsIntegerType(uint8_t t) { return Integers().Contains(t); }
bool IsNumericType(uint8_t t) { return Numeric().Contains(t); }
bool IsStringOrBlob(uint8_t t) { return t == S || t == BL; }
// Memos behave as text in comparisons and concatenation, while other BLOBs do not, so the checks
// ask this before they test for BL.
bool IsMemo(const TExpToken* t) { return t->DataType() == BL && t->SubType() == SUBTYPE_MEMO; }
// Matches only a NULL that has no type yet. A NULL constant that already carries a type goes
// through the ordinary type checks.
bool IsNullConstant(const TExpToken* t) {
  return t->TokenType() == etCONST && t->IsNull() && t->DataType() == 0;
}
bool IsSmallIntegerType(uint8_t t) { return t == SI || t == I || t == W; }

// Names of the type lists, in the order messages give them; a subtype of
// 255 means the name stands for every subtype of its type.
struct TTypeName {
  uint8_t DataType;
  uint8_t SubType;
  const char* Name;
};
constexpr uint8_t ANY_SUB = 255;
// ExpectedTypesError scans this table from top to bottom, so the order of the rows is the order of
// the names in a message. A type with several subtypes needs one row for each name it can be
// given.
constexpr TTypeName TYPE_NAMES[] = {
    {S, SUBTYPE_FIXEDCHAR, "FixedChar"},
    {S, SUBTYPE_GUID, "GUID"},
    {S, 0, "String"},
    {BY, ANY_SUB, "Bytes"},
    {VB, ANY_SUB, "VarBytes"},
    {B, ANY_SUB, "Boolean"},
    {SI, ANY_SUB, "SmallInt"},
    {W, ANY_SUB, "Word"},
    {I, SUBTYPE_AUTOINC, "AutoInc"},
    {I, 0, "Integer"},
    {L, ANY_SUB, "LargeInt"},
    {F, SUBTYPE_MONEY, "Currency"},
    {F, 0, "Float"},
    {N, ANY_SUB, "BCD"},
    {D, ANY_SUB, "Date"},
    {T, ANY_SUB, "Time"},
    {TS, ANY_SUB, "Timestamp"},
    {BL, SUBTYPE_MEMO, "Memo"},
    {BL, SUBTYPE_GRAPHIC, "Graphic"},
    {BL, 0, "BLOB"},
};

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
  switch (op) {
    case eoADD:
      if (l == S && r == S) return S;
      if (l == S && r == BL) return BL;
      if (l == BL && (r == S || r == BL)) return BL;
      // A date, time or timestamp plus an integer keeps its own type. The integer branch below
      // covers the same sum written the other way round by returning the right type.
      if ((l == D || l == T || l == TS) && IsIntegerType(r)) return l;
      if (IsIntegerType(l)) {
        if (l == L && IsIntegerType(r)) return L;
        if (r == D || r == T || r == TS || r == N || r == L || r == F) return r;
        // Two small integers of whatever width widen to INTEGER, so SMALLINT plus SMALLINT gives
        // I, while a LARGEINT on either side gives L.
        if (IsSmallIntegerType(r)) return I;
        return 0;
      }
      if (l == F && IsNumericType(r)) return F;
      if (l == N && r == F) return F;
      if (l == N && IsNumericType(r)) return N;
      return 0;
    case eoSUB:
      // Differences depend on the pair: two dates or two times give an integer, a timestamp minus
      // any date or time type gives a float, and subtracting an integer keeps the left type.
      if (l == D && r == D) return I;
      if (l == D && IsIntegerType(r)) return D;
      if (l == T && r == T) return I;
      if (l == T && IsIntegerType(r)) return T;
      if (l == TS && (r == D || r == T || r == TS)) return F;
      if (l == TS && IsIntegerType(r)) return TS;
      [[fallthrough]];
    case eoMUL:
      if (IsSmallIntegerType(l)) {
        if (IsSmallIntegerType(r)) return I;
        if (r == F || r == N || r == L) return r;
        return 0;
      }
      if (l == L) {
        if (IsIntegerType(r)) return L;
        if (r == F || r == N) return r;
        return 0;
      }
      if (l == F && IsNumericType(r)) return F;
      if (l == N && r == F) return F;
      if (l == N && IsNumericType(r)) return N;
      return 0;
    case eoDIV:
      if (IsIntegerType(l)) {
        // Dividing two integers yields a float, so 1 / 2 is typed F and not I. BCD is kept when
        // the other side is an integer or BCD, but a float on either side wins.
        if (IsIntegerType(r) || r == F) return F;
        if (r == N) return N;
        return 0;
      }
      if (l == F && IsNumericType(r)) return F;
      if (l == N && r == F) return F;
      if (l == N && IsNumericType(r)) return N;
      return 0;
    case eoMOD:
      if (IsSmallIntegerType(l) && IsSmallIntegerType(r)) return I;
      // A LARGEINT on either side makes the remainder a LARGEINT; otherwise it is an INTEGER, even
      // for two SMALLINT operands.
      if (IsSmallIntegerType(l) && r == L) return L;
      if (l == L && IsIntegerType(r)) return L;
      return 0;
    default:
      return 0;
  }
}

// The result type of a binary operator: the pair, else the exchanged pair,
// else 0.
uint8_t BinaryResultType(TExpOperator op, uint8_t l, uint8_t r) {
  switch (op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      // Comparisons and logic give a boolean whatever the operand types are, even when one of them
      // is unknown; CheckBinaryTypes is what judges the operands.
      return B;
    default:
      break;
  }
  // An arithmetic operator with a type 0 side finds no entry in either order and yields 0. Callers
  // then leave the node untyped, as for NULL + 1.
  const uint8_t t = ArithmeticResult(op, l, r);
  return t != 0 ? t : ArithmeticResult(op, r, l);
}

uint8_t BinaryResultSubType(TExpOperator op, const TExpToken* l, const TExpToken* r) {
  if (op == eoADD && ((l->DataType() == S && r->DataType() == BL) || l->DataType() == BL)) {
    // Text joined with a BLOB, or anything added to a BLOB, is a memo. Two plain strings do not
    // match here and end at 0, so a fixed-length or GUID subtype is not carried into the joined
    // string.
    return SUBTYPE_MEMO;
  }
  if (op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) {
    // Money when either operand is money and the right one is numeric.
    if ((l->SubType() == SUBTYPE_MONEY || r->SubType() == SUBTYPE_MONEY) &&
        IsNumericType(r->DataType())) {
      // With money on the left and an integer on the right, a product has type F and subtype
      // money. eoMOD and the comparisons do not reach this rule and get subtype 0.
      return SUBTYPE_MONEY;
    }
  }
  return 0;
}

// The value size of a result type (strings and BLOBs excepted).
int32_t TypeValueSize(uint8_t type) {
  switch (type) {
    case B:
    case SI:
    case W:
      return 2;
    case D:
    case I:
    case T:
      return 4;
    case F:
    case TS:
    case L:
      return 8;
    case BL:
      return 8;
    case N:
      return BCD_DATA_SIZE;
    default:
      // Strings and both bytes types have no fixed size and land here. VerifyDataTypeToken reads 0
      // as a sign to leave the size alone.
      return 0;
  }
}

// Copies type, subtype and size from `from`, with scale 0; a BLOB makes a memo.
void TakeLike(TExpToken* node, const TExpToken* from) {
  // Unlike TakeCopied, this turns every BLOB into a memo, a graphic included, and drops the scale
  // of the source.
  if (from->DataType() == BL) {
    node->SetDataType(BL);
    node->SetSubType(SUBTYPE_MEMO);
  } else {
    node->SetDataType(from->DataType());
    node->SetSubType(from->SubType());
  }
  node->SetDataSize(from->DataSize());
  node->SetDataDecimals(0);
}

void TakeCopied(TExpToken* node, const TExpToken* from) {
  // Copies the scale as well, which VerifyCommonResult needs because it compares scales to choose
  // between arguments.
  node->SetDataType(from->DataType());
  node->SetSubType(from->SubType());
  node->SetDataSize(from->DataSize());
  node->SetDataDecimals(from->DataDecimals());
}

void SetResult(TExpToken* node, uint8_t type, int32_t size) {
  node->SetDataType(type);
  node->SetSubType(0);
  node->SetDataSize(size);
  node->SetDataDecimals(0);
}

// The node that stands last in the source text, for positions of messages.
const TExpToken* LastPositionToken(const TExpToken* token) {
  if (token == nullptr) return nullptr;
  // Descends into operands because an operator's own position lies before or between them.
  // Function and extended operator nodes are returned as they are, without looking at their
  // arguments.
  if (token->TokenType() == etUNARY && token->LeftExpToken() != nullptr) {
    return LastPositionToken(token->LeftExpToken());
  }
  if ((token->TokenType() == etBINARY || token->TokenType() == etCOMPARE) &&
      token->LeftExpToken() != nullptr && token->RightExpToken() != nullptr) {
    const TExpToken* l = LastPositionToken(token->LeftExpToken());
    const TExpToken* r = LastPositionToken(token->RightExpToken());
    // Compares line first and column second. When both sides share a position the right one is
    // taken, and since both children are non-null here, neither recursive result is null.
    if (r->Line() < l->Line() || (r->Line() == l->Line() && r->Column() < l->Column())) return l;
    return r;
  }
  return token;
}

// The 32-bit integer value of a constant size argument.
int64_t ArgumentNumber(const TExpToken* token) {
  if (token->DataType() == F || token->DataType() == N) {
    // The cast drops the fraction toward zero, so 2.9 becomes 2.
    return static_cast<int64_t>(ValueAsFloat(token->DataType(), token->Value()));
  }
  if (token->DataType() == L) {
    int64_t v = 0;
    // Assembles the eight bytes from the highest index down, meaning that byte 0 is the least
    // significant: bytes 10, 1, 0, ... give 266. Shifting as unsigned avoids shifting a negative
    // signed value.
    for (int i = 7; i >= 0; --i)
      v = static_cast<int64_t>((static_cast<uint64_t>(v) << 8) | token->Value()[i]);
    return v;
  }
  return ValueAsInteger(token->DataType(), token->Value());
}

}  // namespace

// --- errors ---------------------------------------------------------------

void TExpressionVerifier::GeneralError(int32_t line, int32_t column,
                                       const AnsiString& errorMessage) const {
  // The last stop of the error helpers here. It attaches the error code, database, table and
  // context held in the members, so those have to be set before the walk starts.
  RaiseError(FErrorCode, TErrorNames()
                             .Database(FErrorDBName)
                             .Table(FErrorTableName)
                             .Text(errorMessage + " in " + FErrorContext)
                             .Position(line, column));
}

void TExpressionVerifier::GeneralError(const TExpToken* expToken,
                                       const AnsiString& errorMessage) const {
  const TExpToken* at = LastPositionToken(expToken);
  GeneralError(at != nullptr ? at->Line() : 0, at != nullptr ? at->Column() : 0, errorMessage);
}

void TExpressionVerifier::ExpectedTypesError(const TExpToken* expToken,
                                             const TDataTypeSet& expectedDataTypes,
                                             const TSubTypeSet& expectedSubTypes) const {
  // NULL opens the list because CheckTypes lets an untyped NULL through whatever the sets are.
  // Empty sets therefore read as "NULL expression", which is how a comparison says that nothing
  // else may stand there.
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
  // Puts "or " before the final name by stepping back over its length. Dates, times and timestamps
  // give "NULL, Date, Time, or Timestamp expression".
  if (names > 1) list.insert(list.size() - last.size(), "or ");
  list += " expression";
  ExpectedExpressionError(expToken, list);
}

void TExpressionVerifier::ExpectedTokenTypesError(
    const TExpToken* expToken, const TExpTokenTypeSet& expectedTokenTypes) const {
  AnsiString list;
  int names = 0;
  AnsiString last;
  for (const TKindName& n : KIND_NAMES) {
    // Works like ExpectedTypesError but without a NULL entry, so a field or constant request reads
    // "column name, or constant value".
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
  // Uses the token's own position, not that of its last operand, and reads its literal, so the
  // token must not be null. For a missing child the callers pass the parent.
  GeneralError(expToken->Line(), expToken->Column(),
               "Expected " + expectedExpression + " but instead found " + expToken->TokenLiteral());
}

// --- type checks ----------------------------------------------------------

void TExpressionVerifier::CheckTypes(const TExpToken* expToken, const TDataTypeSet& validDataTypes,
                                     const TSubTypeSet& validSubTypes,
                                     bool allowUnknownTypes) const {
  // Accepts an unknown type when the caller allows it, then an untyped NULL, and otherwise wants
  // the type and the subtype each in its set. The two sets are tested independently: {S, BL} with
  // StrBlobSubs admits a plain BLOB of subtype 0 as well as a memo, but not a graphic.
  if (allowUnknownTypes && expToken->DataType() == 0) return;
  if (IsNullConstant(expToken)) return;
  if (validDataTypes.Contains(expToken->DataType()) &&
      validSubTypes.Contains(expToken->SubType())) {
    return;
  }
  ExpectedTypesError(expToken, validDataTypes, validSubTypes);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken* expToken,
                                           bool allowUnknownTypes) const {
  // Whatever is not a string has to be a memo, so plain and graphic BLOBs are refused as text
  // arguments.
  if (expToken->DataType() == S) {
    CheckTypes(expToken, {S}, StrSubs(), allowUnknownTypes);
  } else {
    CheckTypes(expToken, {BL}, {SUBTYPE_MEMO}, allowUnknownTypes);
  }
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken* expToken, bool allowUnknownTypes) const {
  CheckTypes(expToken, {BL}, {0, SUBTYPE_MEMO, SUBTYPE_GRAPHIC}, allowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken* expToken,
                                                          bool allowUnknownTypes) const {
  CheckTypes(expToken, TDataTypeSet{S} + DateTimes() + Numeric(),
             {0, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID},
             allowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(const TExpToken* expToken,
                                            bool allowUnknownTypes) const {
  // Integers count as booleans here, unlike in CheckUnaryTypes and the AND and OR checks, which
  // want a real boolean.
  CheckTypes(expToken, TDataTypeSet{B} + Integers(), IntSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken* expToken,
                                            bool allowUnknownTypes) const {
  CheckTypes(expToken, Numeric(), NumSubs(), allowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken* expToken,
                                                    bool allowUnknownTypes) const {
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
  if (op == eoNOT) {
    // An integer column or constant passes under NOT only after TransformBoolean has turned it
    // into a comparison, which happens while the operand is verified. With that option off, NOT on
    // an integer is an error.
    CheckTypes(leftExpToken, {B}, NoSub(), allowUnknownTypes);
  } else if (op == eoMINUS || op == eoPLUS) {
    CheckTypes(leftExpToken, Numeric(), NumSubs(), allowUnknownTypes);
  }
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, const TExpToken* left,
                                           const TExpToken* right, bool allowUnknownTypes) const {
  // The left operand is checked on its own first, and its type then decides what the right one may
  // be. Callers must have verified both operands and converted date literals beforehand, or a date
  // compared with a text constant would be refused.
  const uint8_t lt = left->DataType();
  // The right side of a string or memo left side, as the comparisons take it.
  auto rightOfText = [&] {
    // Splitting the cases keeps the error text short: a right side that is already a string is
    // measured against string subtypes alone.
    if (right->DataType() == S) {
      CheckTypes(right, {S}, StrSubs(), allowUnknownTypes);
    } else {
      CheckTypes(right, {S, BL}, StrBlobSubs(), allowUnknownTypes);
    }
  };
  auto leftIsText = [&] { return lt == S || IsMemo(left); };
  // With an untyped left side there is nothing to match against, so the right side goes unchecked:
  // NULL = x passes for every type of x.
  auto leftUnknown = [&] { return lt == 0 && (allowUnknownTypes || IsNullConstant(left)); };

  switch (op) {
    case eoEQ:
    case eoNE:
      CheckTypes(left, AllTypes(), AllSubs(), allowUnknownTypes);
      if (leftUnknown()) return;
      if (leftIsText()) return rightOfText();
      // A BLOB that is not a memo can only be compared with NULL, hence the empty sets. The memo
      // test above has to come first, since a memo has type BL too.
      if (lt == BL) return CheckTypes(right, {}, {}, allowUnknownTypes);
      if (lt == B)
        return CheckTypes(right, TDataTypeSet{B} + Integers(), IntSubs(), allowUnknownTypes);
      // An integer may be compared with a boolean, but the next line gives floats and BCD no such
      // choice.
      if (IsIntegerType(lt))
        return CheckTypes(right, TDataTypeSet{B} + Numeric(), NumSubs(), allowUnknownTypes);
      if (lt == F || lt == N) return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
      // Dates and timestamps compare with each other, while a time matches only another time.
      if (lt == D || lt == TS) return CheckTypes(right, {D, TS}, NoSub(), allowUnknownTypes);
      if (lt == T) return CheckTypes(right, {T}, NoSub(), allowUnknownTypes);
      if (lt == BY || lt == VB) return CheckTypes(right, BytesTypes(), NoSub(), allowUnknownTypes);
      return;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      CheckTypes(left, OrderingTypes(),
                 {0, SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID},
                 allowUnknownTypes);
      if (leftUnknown()) return;
      if (leftIsText()) return rightOfText();
      if (lt == BL) return CheckTypes(right, {}, {}, allowUnknownTypes);
      if (IsNumericType(lt)) return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
      if (lt == D || lt == TS) return CheckTypes(right, {D, TS}, NoSub(), allowUnknownTypes);
      if (lt == T) return CheckTypes(right, {T}, NoSub(), allowUnknownTypes);
      // A bytes left side arrives here with its right side unchecked; VerifyBinary refuses it next
      // through CheckOrderingDefined. Booleans were already refused by the set above.
      return;
    case eoAND:
    case eoOR:
      CheckTypes(left, {B}, NoSub(), allowUnknownTypes);
      // The right side is checked only when the left one is a known boolean, so NULL AND x leaves
      // x unchecked.
      if (lt == B) CheckTypes(right, {B}, NoSub(), allowUnknownTypes);
      return;
    case eoADD:
      CheckTypes(left, TDataTypeSet{S, D, BL, T, TS} + Numeric(),
                 {0, SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID},
                 allowUnknownTypes);
      if (leftUnknown()) return;
      if (leftIsText()) return rightOfText();
      if (lt == BL) return CheckTypes(right, {}, {}, allowUnknownTypes);
      if (IsIntegerType(lt)) {
        // Integers may stand before a date or time in a sum, as in 1 + date, which mirrors the
        // date-first case below.
        return CheckTypes(right, Numeric() + DateTimes(), NumSubs(), allowUnknownTypes);
      }
      if (lt == F || lt == N) return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
      if (DateTimes().Contains(lt))
        return CheckTypes(right, Integers(), IntSubs(), allowUnknownTypes);
      return;
    case eoSUB:
      CheckTypes(left, Numeric() + DateTimes(), NumSubs(), allowUnknownTypes);
      if (leftUnknown()) return;
      // Subtraction is not symmetric: a number on the left admits only numbers on the right, so
      // date - 1 passes and 1 - date is refused.
      if (IsNumericType(lt)) return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
      if (lt == D)
        return CheckTypes(right, TDataTypeSet{D} + Integers(), IntSubs(), allowUnknownTypes);
      if (lt == T)
        return CheckTypes(right, TDataTypeSet{T} + Integers(), IntSubs(), allowUnknownTypes);
      // A timestamp can be reduced by a date, a time, another timestamp or an integer, whereas a
      // date accepts only dates and integers and a time only times and integers.
      if (lt == TS)
        return CheckTypes(right, DateTimes() + Integers(), IntSubs(), allowUnknownTypes);
      return;
    case eoMUL:
    case eoDIV:
      CheckTypes(left, Numeric(), NumSubs(), allowUnknownTypes);
      if (leftUnknown()) return;
      return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
    case eoMOD:
      CheckTypes(left, Integers(), IntSubs(), allowUnknownTypes);
      if (leftUnknown()) return;
      return CheckTypes(right, Integers(), IntSubs(), allowUnknownTypes);
    default:
      return;
  }
}

void TExpressionVerifier::CheckArgumentTypes(const TExpToken* left, const TExpToken* right,
                                             bool allowUnknownTypes) const {
  CheckTypes(left, AllTypes(), AllSubs(), allowUnknownTypes);
  const uint8_t lt = left->DataType();
  // The check above has raised for any other type 0 token, so the right side is skipped only for
  // these two cases.
  if (lt == 0) return;  // unknown (when allowed) or a NULL constant
  if (lt == S) {
    if (right->DataType() == S) return CheckTypes(right, {S}, StrSubs(), allowUnknownTypes);
    return CheckTypes(right, {S, BL}, StrBlobSubs(), allowUnknownTypes);
  }
  if (IsMemo(left)) {
    if (right->DataType() == S) return CheckTypes(right, {S}, StrSubs(), allowUnknownTypes);
    // Stricter than the comparison rule, where a memo may also meet a plain BLOB; here it pairs
    // only with text.
    return CheckTypes(right, {BL}, {SUBTYPE_MEMO}, allowUnknownTypes);
  }
  // Looser than the comparison rule: as alternative values of one result, BLOBs of different
  // subtypes may be mixed.
  if (lt == BL)
    return CheckTypes(right, {BL}, {0, SUBTYPE_MEMO, SUBTYPE_GRAPHIC}, allowUnknownTypes);
  if (lt == B) return CheckTypes(right, TDataTypeSet{B} + Integers(), IntSubs(), allowUnknownTypes);
  if (IsIntegerType(lt))
    return CheckTypes(right, TDataTypeSet{B} + Numeric(), NumSubs(), allowUnknownTypes);
  if (lt == F || lt == N) return CheckTypes(right, Numeric(), NumSubs(), allowUnknownTypes);
  if (lt == D || lt == TS) return CheckTypes(right, {D, TS}, NoSub(), allowUnknownTypes);
  if (lt == T) return CheckTypes(right, {T}, NoSub(), allowUnknownTypes);
  if (lt == BY || lt == VB) return CheckTypes(right, BytesTypes(), NoSub(), allowUnknownTypes);
}

void TExpressionVerifier::CheckCastTypes(const TExpToken* sourceToken, const TExpToken* destToken,
                                         bool allowUnknownTypes) const {
  // The destination is the CAST node itself, which already carries the target type, so an unusable
  // target is reported before the source is looked at.
  CheckTypes(destToken, AllTypes(), AllSubs(), allowUnknownTypes);
  if (IsNullConstant(sourceToken)) return;
  // A GUID string is left out, so it cannot be cast to a date, time or timestamp, while ordinary
  // and fixed-length strings can.
  const TSubTypeSet dateSubs{0, SUBTYPE_FIXEDCHAR};
  switch (destToken->DataType()) {
    case D:
      // A time cannot become a date, nor a date a time, but a timestamp converts to either and can
      // be made from either.
      return CheckTypes(sourceToken, {S, D, BY, TS, VB}, dateSubs, allowUnknownTypes);
    case T:
      return CheckTypes(sourceToken, {S, BY, T, TS, VB}, dateSubs, allowUnknownTypes);
    case TS:
      return CheckTypes(sourceToken, {S, D, BY, T, TS, VB}, dateSubs, allowUnknownTypes);
    case B:
    case SI:
    case I:
    case F:
    case N:
    case W:
    case L:
      return CheckTypes(sourceToken, TDataTypeSet{S, B, BY, VB} + Numeric(),
                        {0, SUBTYPE_MONEY, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR}, allowUnknownTypes);
    default:
      return;  // strings, BLOBs and bytes take anything
  }
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken* expToken) const {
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
  // Bytes come here from both the ordering operators and BETWEEN. Booleans come from BETWEEN,
  // whose operands are checked by the equality rules that admit them. Callers pass the left
  // operand only.
  if (t == B || t == BY || t == VB) {
    ExpectedTypesError(
        token, OrderingTypes() - BytesTypes(),
        {0, SUBTYPE_MONEY, SUBTYPE_MEMO, SUBTYPE_AUTOINC, SUBTYPE_FIXEDCHAR, SUBTYPE_GUID});
  }
}

// --- literals and column types ---------------------------------------------

void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken* leftToken,
                                                TExpToken* rightToken) const {
  if (leftToken == nullptr || rightToken == nullptr) return;
  // Applies to one direction: the left token gives the type and the right one is converted.
  // Callers run it both ways so that the literal may stand on either side. After a conversion the
  // second call does nothing, because neither token is then a string facing a date.
  if (!DateTimes().Contains(leftToken->DataType())) return;
  if (rightToken->TokenType() != etCONST || rightToken->DataType() != S || rightToken->IsNull())
    return;
  // The text, bounded by its size, is converted in the token's own buffer
  // (at least 1024 bytes, so the 8-byte value always fits).
  const int32_t size = std::max(rightToken->DataSize(), 8);
  // The size is raised to at least 8 before the conversion so that the buffer length passed along
  // has room for a timestamp's 8 bytes, even for a very short text.
  rightToken->SetDataSize(size);
  if (!SQLTextToDateTimeValue(rightToken->Value(), static_cast<size_t>(size),
                              leftToken->DataType())) {
    ExpectedTypesError(rightToken, DateTimes(), NoSub());
  }
  // The constant now holds a binary value, so type, size and scale must follow the left token;
  // otherwise later checks would still treat the bytes as text.
  rightToken->SetDataType(leftToken->DataType());
  rightToken->SetDataSize(leftToken->DataSize());
  rightToken->SetDataDecimals(leftToken->DataDecimals());
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken* expToken) const {
  // Argument 0 is the value being converted, while 1 and 2 are the length or scale given with the
  // type. CheckIntegerTypes gets false for those two, so an unknown type is not accepted there
  // even when the walk allows it elsewhere.
  const TExpToken* arg0 = expToken->GetArgumentExpToken(0);
  const TExpToken* arg1 = expToken->GetArgumentExpToken(1);
  const TExpToken* arg2 = expToken->GetArgumentExpToken(2);
  const AnsiString lengthMessage =
      "Length argument must be greater than 0 and less than or equal to " +
      std::to_string(EXP_MAX_STRING_LENGTH);
  // Without a length: the size of the converted value, else 10.
  auto defaultSize = [&] { return arg0 != nullptr ? arg0->DataSize() : 10; };
  switch (expToken->DataType()) {
    case S: {
      if (expToken->SubType() == SUBTYPE_GUID) {
        // A GUID has a fixed size, and a length argument is ignored.
        expToken->SetDataSize(39);
      } else if (arg1 != nullptr) {
        CheckIntegerTypes(arg1, false);
        const int64_t length = ArgumentNumber(arg1);
        // The limit applies to bytes, so a wide string may have half as many characters as an
        // ordinary one.
        const int64_t bytes = expToken->SubType() == SUBTYPE_WIDECHAR ? 2 * length : length;
        if (bytes < 1 || bytes > EXP_MAX_STRING_LENGTH) GeneralError(expToken, lengthMessage);
        // The size holds one byte more than the length, so a length of 20 gives 21. The
        // concatenation and REPEAT sizes subtract that byte again.
        expToken->SetDataSize(static_cast<int32_t>(length) + 1);
      } else {
        expToken->SetDataSize(defaultSize());
      }
      break;
    }
    case BL:
      if (arg0 != nullptr) expToken->SetDataSize(arg0->DataSize());
      break;
    case BY:
    case VB: {
      int64_t length;
      if (arg1 != nullptr) {
        CheckIntegerTypes(arg1, false);
        length = ArgumentNumber(arg1);
      } else {
        length = defaultSize();
      }
      if (length < 1 || length > EXP_MAX_STRING_LENGTH) GeneralError(expToken, lengthMessage);
      // No extra byte for binary data: a length of 20 gives size 20. The range test above keeps
      // the value within the narrowing cast.
      expToken->SetDataSize(static_cast<int32_t>(length));
      break;
    }
    case N:
      expToken->SetDataSize(BCD_DATA_SIZE);
      // The scale is read only when both arguments are present; otherwise the node keeps the scale
      // it had. The value of argument 1 is not used.
      if (arg1 != nullptr && arg2 != nullptr) {
        CheckIntegerTypes(arg2, false);
        const int64_t scale = ArgumentNumber(arg2);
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
  TExpToken* arg = token->GetArgumentExpToken(index);
  // Turns an absent or empty slot into an error at the parent's position, so callers can use the
  // result without a null test.
  if (arg == nullptr) ExpectedExpressionError(token, "expression");
  return arg;
}

void TExpressionVerifier::VerifyArgument(TExpToken* token, int32_t index) {
  // Passing the token as the parent sets the child's upper link, which TransformBoolean needs to
  // see where the child stands.
  VerifyToken(RequiredArgument(token, index), token);
}

void TExpressionVerifier::VerifyArguments(TExpToken* token, int32_t first) {
  for (int32_t i = first; i < token->ArgumentCount(); ++i) VerifyArgument(token, i);
}

void TExpressionVerifier::VerifyExpression(TExpToken* expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
  // An absent expression counts as valid. Both options are members read throughout the walk, so a
  // second expression must not be verified on the same object while one is in progress.
  if (expression == nullptr) return;
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  VerifyToken(expression, nullptr);
}

void TExpressionVerifier::TransformBoolean(TExpToken* token) {
  // Rewrites a bare boolean or integer into a comparison, but only at the root or directly under
  // NOT, AND or OR. NOT Active becomes NOT (Active = TRUE), while Active in Active = x stays. On a
  // second walk the copy stands under "=", so it is not wrapped again.
  if (!FTransformBooleans) return;
  const uint8_t t = token->DataType();
  if (t != B && !IsIntegerType(t)) return;
  const TExpToken* parent = token->UpperExpToken();
  if (parent != nullptr) {
    const TExpOperator op = parent->TokenOperator();
    const bool underLogic = (parent->TokenType() == etUNARY && op == eoNOT) ||
                            (parent->TokenType() == etBINARY && (op == eoAND || op == eoOR));
    if (!underLogic) return;
  }
  // The node stays where it is (its parent, or the caller holding the root,
  // keeps pointing at it) and becomes "copy = TRUE".
  auto copy = std::make_unique<TExpToken>();
  // The copy must be taken before the node's fields are overwritten below, as it carries the
  // original column, constant or function.
  copy->Copy(*token);
  copy->SetLine(token->Line());
  copy->SetColumn(token->Column());
  copy->SetUpperExpToken(token);
  // Operands and arguments now hang below the copy, so their upper links have to point to it and
  // not to the rewritten node.
  if (copy->LeftExpToken() != nullptr) copy->LeftExpToken()->SetUpperExpToken(copy.get());
  if (copy->RightExpToken() != nullptr) copy->RightExpToken()->SetUpperExpToken(copy.get());
  for (TExpToken* arg : copy->ArgumentExpTokens()) {
    if (arg != nullptr) arg->SetUpperExpToken(copy.get());
  }
  auto trueToken = std::make_unique<TExpToken>();
  trueToken->SetTokenType(etCONST);
  trueToken->SetTokenLiteral("TRUE");
  trueToken->SetDataType(B);
  trueToken->SetDataSize(2);
  // TRUE is stored as a two-byte 1 with the low byte first, matching the size that TypeValueSize
  // gives for booleans.
  trueToken->Value()[0] = 1;
  trueToken->Value()[1] = 0;
  trueToken->SetLine(token->Line());
  trueToken->SetColumn(token->Column());
  trueToken->SetUpperExpToken(token);

  token->SetTokenType(etBINARY);
  token->SetTokenOperator(eoEQ);
  token->SetTokenLiteral("=");
  // Column and function details would make the new "=" node look like the one it replaced, so they
  // are cleared here.
  token->SetFieldName("");
  token->SetFieldNumber(0);
  token->SetSourceAlias("");
  token->SetDataSource(nullptr);
  token->SetFunctionDefinition(nullptr);
  token->SetIsNull(false);
  token->SetDataType(B);
  token->SetSubType(0);
  token->SetDataSize(2);
  token->SetDataDecimals(0);
  token->ArgumentExpTokens().clear();
  // The raw pointers are handed over as the last step; until then the unique_ptrs free both nodes
  // if anything throws.
  token->SetLeftExpToken(copy.release());
  token->SetRightExpToken(trueToken.release());
}

void TExpressionVerifier::VerifyToken(TExpToken* token, TExpToken* parent) {
  // Set before anything else, because TransformBoolean looks at the parent to decide whether a
  // column or constant is used as a condition.
  token->SetUpperExpToken(parent);
  switch (token->TokenType()) {
    case etUNARY: {
      TExpToken* operand = token->LeftExpToken();
      if (operand == nullptr) ExpectedExpressionError(token, "expression");
      // The operand pointer stays valid across this call, since a boolean rewrite changes the node
      // in place. Its type may differ afterwards, which is why the check comes second.
      VerifyToken(operand, token);
      CheckUnaryTypes(token->TokenOperator(), operand, FAllowUnknownTypes);
      if (token->TokenOperator() == eoNOT) {
        token->SetDataType(B);
        token->SetSubType(0);
      } else {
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
      // A "*" is not looked up. For other names the callback gets the node to resolve, and a false
      // result is reported as a missing column name; without a callback the node keeps what it
      // already has.
      if (token->FieldName() != "*" && FFieldCallback != nullptr &&
          !FFieldCallback(FFieldClientData, *token)) {
        ExpectedTokenTypesError(token, {etFIELD});
      }
      TransformBoolean(token);
      break;
    case etCONST:
      // An untyped NULL has type 0 and is therefore not rewritten.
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
  VerifyToken(left, token);
  VerifyToken(right, token);
  // Runs after both sides have types and before they are checked, so date = text constant is
  // judged as date = date.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  const TExpOperator op = token->TokenOperator();
  CheckBinaryTypes(op, left, right, FAllowUnknownTypes);
  // Tested after the general check, which lets bytes through for these operators.
  if (op == eoGT || op == eoLT || op == eoGE || op == eoLE) {
    CheckOrderingDefined(left);
  }

  const uint8_t type = BinaryResultType(op, left->DataType(), right->DataType());
  token->SetDataType(type);
  token->SetSubType(BinaryResultSubType(op, left, right));
  if (op == eoADD && IsStringOrBlob(left->DataType()) && IsStringOrBlob(right->DataType())) {
    // Each text size includes one extra byte and the joined text needs it once: sizes 3 and 4 give
    // 6.
    token->SetDataSize(left->DataSize() + right->DataSize() - 1);
    token->SetDataDecimals(0);
    return;
  }
  if (type == S) {
    token->SetDataSize(std::max(left->DataSize(), right->DataSize()));
  } else if (type != 0) {
    // For type 0, as in NULL + 1, the size is left as it was, because no value size is known.
    token->SetDataSize(TypeValueSize(type));
  }
  // BCD takes the larger scale for every operator, multiplication included: scales 2 and 3 give 3.
  // Other results have scale 0.
  token->SetDataDecimals(type == N ? std::max(left->DataDecimals(), right->DataDecimals()) : 0);
}

void TExpressionVerifier::VerifyExtBinary(TExpToken* token) {
  const TExpOperator op = token->TokenOperator();
  // Fetched before it is verified, which works because verification rewrites nodes in place and
  // does not replace them.
  TExpToken* arg0 = RequiredArgument(token, 0);
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE: {
      const int32_t count = std::min(token->ArgumentCount(), 3);
      for (int32_t i = 0; i < count; ++i) {
        // The third slot may exist but be empty. The first two have no such exception, so an empty
        // one raises an error in VerifyArgument.
        if (i == 2 && token->GetArgumentExpToken(2) == nullptr) break;  // no escape
        VerifyArgument(token, i);
        CheckStringTypes(token->GetArgumentExpToken(i), FAllowUnknownTypes);
      }
      if (count < 2) ExpectedExpressionError(token, "expression");
      break;
    }
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoSUBIN:
    case eoNOTSUBIN: {
      VerifyArgument(token, 0);
      if (token->ArgumentCount() < 2) ExpectedExpressionError(token, "expression");
      for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
        VerifyArgument(token, i);
        TExpToken* arg = token->GetArgumentExpToken(i);
        // The first operand may be the literal: once a date among the later arguments has
        // converted it, text constants after that one are converted to the same type.
        VerifyDateTimeLiteral(arg0, arg);
        VerifyDateTimeLiteral(arg, arg0);
        // List members, range bounds and subquery values are each matched with the first operand
        // by the rules for "=".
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
  SetResult(token, B, 2);
}

void TExpressionVerifier::VerifyCommonResult(TExpToken* token, int32_t first, int32_t count,
                                             const char* name) {
  // Here count is the end index and not a number of arguments from first on. It is cut to the
  // slots the node really has.
  count = std::min(count, token->ArgumentCount());
  bool allNull = true;
  for (int32_t i = first; i < count; ++i) {
    const TExpToken* arg = token->GetArgumentExpToken(i);
    // NULL constants count as NULL even when they carry a type, and empty slots count the same
    // way, so COALESCE-like calls need at least one argument that can supply a value.
    if (arg != nullptr && !(arg->TokenType() == etCONST && arg->IsNull())) allNull = false;
  }
  if (count <= first || allNull) {
    const TExpToken* at = first < count ? token->GetArgumentExpToken(first) : nullptr;
    GeneralError(at != nullptr ? at : token, AnsiString("At least one of the ") + name +
                                                 " expression " +
                                                 "arguments must be a non-NULL value");
  }
  // Checks neighbours in pairs, after converting a date literal on either side. Unknown types are
  // allowed regardless of the walk's option, so that NULL may stand among the arguments.
  for (int32_t i = first; i + 1 < count; ++i) {
    TExpToken* a = RequiredArgument(token, i);
    TExpToken* b = RequiredArgument(token, i + 1);
    VerifyDateTimeLiteral(a, b);
    VerifyDateTimeLiteral(b, a);
    CheckArgumentTypes(a, b, true);
  }
  // Starts from the first argument and moves to a later one that is larger or has more decimals
  // than the result so far. SMALLINT (2) followed by INTEGER (4) gives INTEGER; on a tie the
  // earlier argument stays.
  TakeCopied(token, RequiredArgument(token, first));
  for (int32_t i = first; i < count; ++i) {
    const TExpToken* arg = RequiredArgument(token, i);
    if (arg->DataSize() > token->DataSize() || arg->DataDecimals() > token->DataDecimals()) {
      TakeCopied(token, arg);
    }
  }
  // The rewrite is done here, so callers must not do it again: the node would still stand in the
  // same place and be wrapped twice.
  TransformBoolean(token);
}

namespace {
// The slots of `token` that hold the function's own arguments.
int32_t FunctionArgumentCount(const TExpToken* token, const TExpFunctionInfo& info) {
  // Functions with a fixed maximum ignore further slots, which may hold something other than
  // arguments.
  if (info.MaxArguments == EXP_ANY_ARGUMENT_COUNT) return token->ArgumentCount();
  return std::min<int32_t>(token->ArgumentCount(), info.MaxArguments);
}
}  // namespace

void TExpressionVerifier::CheckArgument(TExpToken* token, TExpArgumentCheck check) const {
  const bool unknown = FAllowUnknownTypes;
  switch (check) {
    case TExpArgumentCheck::None:
      return;
    case TExpArgumentCheck::String:
      return CheckStringTypes(token, unknown);
    case TExpArgumentCheck::StringColumn:
      // The type is tested before the kind of node, so an integer constant is reported as a wrong
      // type and not as a missing column.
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
      // The text has to be converted first, since the check that follows accepts only date, time
      // and timestamp types.
      ConvertDateTimeText(token);
      return CheckDateTimeTypes(token, unknown);
  }
}

void TExpressionVerifier::ConvertDateTimeText(TExpToken* a) const {
  if (a->DataType() != S) return;
  // A text converts to the first of date, time and timestamp it holds; the
  // text is kept aside because a failed try zeroes the buffer.
  const int32_t size = std::max(a->DataSize(), 8);
  a->SetDataSize(size);
  const std::vector<uint8_t> text(a->Value(), a->Value() + size);
  // The order decides when a text fits several types. One that parses only as a time fails as D,
  // is restored from the saved bytes and becomes T with size 4.
  for (const uint8_t type : {D, T, TS}) {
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
  const auto arg = [&](int32_t i) { return RequiredArgument(token, i); };
  switch (info.Result) {
    // Neither rule touches the node, so its type and size stay as they were set before.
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
      // Totals are widened to leave room: SMALLINT and WORD sum to INTEGER, and INTEGER to
      // LARGEINT, losing any autoincrement subtype. An unknown type becomes a float, and other
      // types are kept.
      if (t == SI || t == W) return SetResult(token, I, 4);
      if (t == I) return SetResult(token, L, 8);
      if (t == 0) return SetResult(token, F, 8);
      return TakeCopied(token, arg(0));
    }
    case TExpResultRule::MinMax:
      if (arg(0)->DataType() == 0) return SetResult(token, F, 8);
      TakeCopied(token, arg(0));
      // The smallest or largest of an autoincrement column is an ordinary integer, so the subtype
      // is not passed on.
      if (token->SubType() == SUBTYPE_AUTOINC) token->SetSubType(0);
      return;
    case TExpResultRule::Memo:
      // The size is left alone here, as the type alone does not determine it.
      token->SetDataType(BL);
      token->SetSubType(SUBTYPE_MEMO);
      token->SetDataDecimals(0);
      return;
    case TExpResultRule::Concat:
      token->SetDataType(BinaryResultType(eoADD, arg(0)->DataType(), arg(1)->DataType()));
      token->SetSubType(BinaryResultSubType(eoADD, arg(0), arg(1)));
      // Same rule as for the + operator: both sizes include the extra byte, and the result keeps
      // one.
      token->SetDataSize(arg(0)->DataSize() + arg(1)->DataSize() - 1);
      token->SetDataDecimals(0);
      return;
    case TExpResultRule::Mod: {
      const uint8_t type = BinaryResultType(eoMOD, arg(0)->DataType(), arg(1)->DataType());
      token->SetDataType(type);
      token->SetSubType(BinaryResultSubType(eoMOD, arg(0), arg(1)));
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
  const TExpFunctionInfo* info = ExpFunctionInfo(token->TokenOperator());
  if (info == nullptr) {
    // With no entry in the function table, the arguments are still verified but no result type is
    // derived.
    VerifyArguments(token, 0);
    return;
  }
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
  // Running up to MinArguments even when fewer slots exist makes a missing required argument raise
  // an error, while an empty optional slot is skipped.
  for (int32_t i = 0; i < std::max<int32_t>(count, info->MinArguments); ++i) {
    if (i < info->MinArguments || token->GetArgumentExpToken(i) != nullptr)
      VerifyArgument(token, i);
  }
  // A separate pass after all arguments are verified, because the checks read the types that
  // verification sets.
  for (int32_t i = 0; i < count; ++i) {
    if (TExpToken* a = token->GetArgumentExpToken(i)) CheckArgument(a, info->Check(i));
  }
  ApplyResultRule(token, *info);
  switch (token->TokenOperator()) {
    case eoREPEAT:
      // Comes after the result rule so that the size computed here is the one that remains.
      DeclareRepeatSize(token);
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      ResolveExtraTable(token);
      break;
    default:
      break;
  }
  // Done last, because the copy made by the rewrite has to carry the finished type and size.
  // Common results are excluded since VerifyCommonResult has already made the rewrite.
  if (info->TransformsBoolean && info->Result != TExpResultRule::CommonResult)
    TransformBoolean(token);
}

void TExpressionVerifier::DeclareRepeatSize(TExpToken* token) const {
  const TExpToken* text = token->GetArgumentExpToken(0);
  const TExpToken* count = token->GetArgumentExpToken(1);
  // Both arguments must be present. Without a constant count the length is not known yet, and the
  // size from the result rule stands.
  if (count->TokenType() != etCONST || count->IsNull() || !IsIntegerType(count->DataType())) return;
  // The declared size of the repeated text; a negative count counts 0.
  const int64_t times = std::max<int64_t>(ArgumentNumber(count), 0);
  // Repeats the text without its extra byte and adds that byte once: size 4 repeated 5 times gives
  // 3 * 5 + 1 = 16, and a count of 0 gives 1. The 64-bit product lets the limit be tested before
  // narrowing.
  const int64_t size = (static_cast<int64_t>(text->DataSize()) - 1) * times + 1;
  if (size > EXP_MAX_REPEAT_SIZE) {
    GeneralError(count,
                 "REPEAT result longer than " + std::to_string(EXP_MAX_REPEAT_SIZE) + " bytes");
  }
  // A text of size 0 would make the formula drop below 1, so 1 is the minimum.
  token->SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
}

void TExpressionVerifier::ResolveExtraTable(TExpToken* token) const {
  // A node that already has its source keeps it, so verifying the tree again does not add the
  // table twice.
  if (token->DataSource() != nullptr || FExtraTableSource == nullptr) return;
  const TExpToken* name = token->GetArgumentExpToken(0);
  const size_t size = name->DataSize() > 0 ? static_cast<size_t>(name->DataSize()) : 0;
  const auto* text = reinterpret_cast<const char*>(name->Value());
  // The name ends at its first zero byte or at the declared size, whichever comes first, so an
  // unterminated value is not read past its end.
  token->SetDataSource(FExtraTableSource->AddExtraTable(
      AnsiString(text, text != nullptr ? strnlen(text, size) : 0)));
}

void TExpressionVerifier::VerifyCast(TExpToken* token) {
  // The operand comes first, as its size serves as the default length when the target type gives
  // none.
  VerifyArgument(token, 0);
  const TExpToken* operand = token->GetArgumentExpToken(0);
  // NULL can be cast to any type, so even a NULL constant that carries a type skips the check.
  if (!(operand->TokenType() == etCONST && operand->IsNull()))
    CheckCastTypes(operand, token, FAllowUnknownTypes);
  VerifyDataTypeToken(token);
  TransformBoolean(token);
}

void TExpressionVerifier::VerifyNullIf(TExpToken* token) {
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
  SetResult(work, B, 2);
  work->SetUpperExpToken(token);
  // The slot takes the pointer before the unique_ptr lets go, so an exception in between does not
  // leak the node. For a reused node, fresh is empty and the release does nothing.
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
  if (definition == nullptr) {
    // An unknown function still has its arguments verified, but their types cannot be compared
    // with any declaration.
    VerifyArguments(token, 0);
  } else {
    // The declaration decides how many arguments are needed: a missing one raises an error, and
    // slots beyond ParamCount are not visited. The second bound keeps the index within the
    // parameter limit.
    for (int32_t i = 0; i < definition->ParamCount && i < static_cast<int32_t>(MAX_FUNCTION_PARAMS);
         ++i) {
      VerifyArgument(token, i);
      const TExpToken* a = token->GetArgumentExpToken(i);
      // A temporary token stands for the declared parameter on the left, so its type decides what
      // the argument may be. It borrows the argument's position and literal so that an error about
      // it points at the call's argument.
      TExpToken work;
      work.SetDataType(definition->ParamDefinitions[static_cast<size_t>(i)].DataType);
      work.SetSubType(definition->ParamDefinitions[static_cast<size_t>(i)].SubType);
      work.SetLine(a->Line());
      work.SetColumn(a->Column());
      work.SetTokenLiteral(a->TokenLiteral());
      CheckArgumentTypes(&work, a, FAllowUnknownTypes);
    }
  }
  // The declared result type is not set here; the rewrite goes by the type the node already has.
  TransformBoolean(token);
}

// --- token tests ------------------------------------------------------------

bool IsCaseFunction(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFUNC &&
         (token->TokenOperator() == eoUPPER || token->TokenOperator() == eoLOWER);
}

bool IsCaseFunctionOfField(const TExpToken* token) noexcept {
  // True only for a column passed directly, as in UPPER(Name); UPPER(Name + 'x') fails because its
  // argument is an operator.
  if (!IsCaseFunction(token) || token->ArgumentCount() != 1) return false;
  const TExpToken* arg = token->GetArgumentExpToken(0);
  return arg != nullptr && arg->TokenType() == etFIELD;
}

bool IsTextSearchFunction(const TExpToken* token) noexcept {
  // A null token gives false, as in the tests above, so callers may pass an absent operand.
  return token != nullptr && token->TokenType() == etFUNC && token->TokenOperator() == eoTEXTSEARCH;
}

}  // namespace korval
