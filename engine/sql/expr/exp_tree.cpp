#include "engine/sql/expr/exp_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/sql/expr/exp_function_table.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/type_names.h"

namespace korval {

// --- free, copy, compare ----------------------------------------------------

void FreeExpressionTree(TExpToken*& token) noexcept {
  if (token == nullptr) return;
  TExpToken* left = token->LeftExpToken();
  TExpToken* right = token->RightExpToken();
  FreeExpressionTree(left);
  FreeExpressionTree(right);
  for (TExpToken*& argument : token->ArgumentExpTokens()) FreeExpressionTree(argument);
  delete token;
  token = nullptr;
}

namespace {

// A copy of the sub-tree at `token` whose root's parent is `upper`.
TExpToken* CopySubTree(const TExpToken* token, TExpToken* upper) {
  if (token == nullptr) return nullptr;
  TExpTreePtr copy(new TExpToken);
  copy->Copy(*token);
  // The copy is of the same text: keep the positions for messages.
  copy->SetLine(token->Line());
  copy->SetColumn(token->Column());
  // Links point into the copy only: the parent is the copied parent, and
  // until each slot holds its own copy it would point into the source tree,
  // so the slots are cleared first (a failure part-way then frees only what
  // was copied).
  copy->SetUpperExpToken(upper);
  copy->SetLeftExpToken(nullptr);
  copy->SetRightExpToken(nullptr);
  for (TExpToken*& argument : copy->ArgumentExpTokens()) argument = nullptr;
  copy->SetLeftExpToken(CopySubTree(token->LeftExpToken(), copy.get()));
  copy->SetRightExpToken(CopySubTree(token->RightExpToken(), copy.get()));
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    copy->ArgumentExpTokens()[static_cast<size_t>(i)] =
        CopySubTree(token->GetArgumentExpToken(i), copy.get());
  return copy.release();
}

}  // namespace

TExpToken* CopyExpressionTree(const TExpToken* token) { return CopySubTree(token, nullptr); }

bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!ExpressionTreesEqual(a->LeftExpToken(), b->LeftExpToken())) return false;
  if (!ExpressionTreesEqual(a->RightExpToken(), b->RightExpToken())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (int32_t i = 0; i < a->ArgumentCount(); ++i)
    if (!ExpressionTreesEqual(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i))) return false;
  return a->Compare(*b);
}

// --- searches ---------------------------------------------------------------

namespace {

// True when `test` holds for the node or any node below it.
template <typename Test>
bool AnyNode(const TExpToken* token, const Test& test) {
  if (token == nullptr) return false;
  if (test(token)) return true;
  if (AnyNode(token->LeftExpToken(), test) || AnyNode(token->RightExpToken(), test)) return true;
  for (const TExpToken* argument : token->ArgumentExpTokens())
    if (AnyNode(argument, test)) return true;
  return false;
}

bool IsAggregateOperator(TExpOperator op) noexcept {
  const TExpFunctionInfo* info = ExpFunctionInfo(op);
  return info != nullptr && info->Aggregate;
}

}  // namespace

bool IsAggregateToken(const TExpToken* token) noexcept {
  return token != nullptr && token->TokenType() == etFUNC &&
         IsAggregateOperator(token->TokenOperator());
}

bool ExpressionReferencesFields(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenType() == etFIELD; });
}

bool ExpressionReferencesFieldsOutsideAggregates(const TExpToken* token) {
  if (token == nullptr || IsAggregateToken(token)) return false;
  if (token->TokenType() == etFIELD) return true;
  if (ExpressionReferencesFieldsOutsideAggregates(token->LeftExpToken()) ||
      ExpressionReferencesFieldsOutsideAggregates(token->RightExpToken()))
    return true;
  for (const TExpToken* argument : token->ArgumentExpTokens())
    if (ExpressionReferencesFieldsOutsideAggregates(argument)) return true;
  return false;
}

bool ExpressionContainsConstant(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenType() == etCONST; });
}

bool ExpressionContainsAggregate(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return IsAggregateToken(t); });
}

bool ExpressionContainsTextSearch(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenOperator() == eoTEXTSEARCH; });
}

bool ExpressionContainsNot(const TExpToken* token) {
  return AnyNode(token, [](const TExpToken* t) { return t->TokenOperator() == eoNOT; });
}

TExpToken* FindFirstFieldToken(TExpToken* token) {
  if (token == nullptr) return nullptr;
  if (token->TokenType() == etFIELD) return token;
  if (TExpToken* found = FindFirstFieldToken(token->LeftExpToken())) return found;
  if (TExpToken* found = FindFirstFieldToken(token->RightExpToken())) return found;
  for (TExpToken* argument : token->ArgumentExpTokens())
    if (TExpToken* found = FindFirstFieldToken(argument)) return found;
  return nullptr;
}

TExpToken* FindLastPositionToken(TExpToken* token) {
  if (token == nullptr) return nullptr;
  switch (token->TokenType()) {
    case etUNARY:
      return token->LeftExpToken() != nullptr ? FindLastPositionToken(token->LeftExpToken())
                                              : token;
    case etBINARY:
    case etCOMPARE: {
      TExpToken* left = FindLastPositionToken(token->LeftExpToken());
      TExpToken* right = FindLastPositionToken(token->RightExpToken());
      if (left == nullptr) return right != nullptr ? right : token;
      if (right == nullptr) return left;
      const bool rightEarlier = right->Line() < left->Line() ||
                                (right->Line() == left->Line() && right->Column() < left->Column());
      return rightEarlier ? left : right;
    }
    default:
      return token;
  }
}

// --- text form --------------------------------------------------------------
//
// Precedence levels of the expression grammar, loosest first: 1 OR, 2 AND,
// 3 NOT, 4 comparisons and predicates, 5 + - and concatenation, 6 * / MOD,
// 7 signs, 8 primaries. An operand written where the grammar reads a tighter
// level is put in parentheses; "(" expression ")" is a primary that yields
// the inner tree itself, so the parentheses leave no trace in the tree.

namespace {

constexpr int kLevelOr = 1, kLevelAnd = 2, kLevelNot = 3, kLevelCompare = 4, kLevelAdd = 5,
              kLevelMul = 6, kLevelSign = 7, kLevelPrimary = 8;

bool IsComparisonOperator(TExpOperator op) noexcept {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE ||
         op == eoISBLANK || op == eoNOTBLANK;
}

int TextLevel(const TExpToken* t) noexcept {
  if (t == nullptr) return kLevelPrimary;
  switch (t->TokenType()) {
    case etUNARY:
      if (t->TokenOperator() == eoNOT) return kLevelNot;
      if (t->TokenOperator() == eoMINUS || t->TokenOperator() == eoPLUS) return kLevelSign;
      return kLevelPrimary;
    case etBINARY:
    case etCOMPARE:
      switch (t->TokenOperator()) {
        case eoOR:
          return kLevelOr;
        case eoAND:
          return kLevelAnd;
        case eoADD:
        case eoSUB:
          return kLevelAdd;
        case eoMUL:
        case eoDIV:
        case eoMOD:
          return kLevelMul;
        default:
          return kLevelCompare;
      }
    case etEXTBINARY:
      return kLevelCompare;
    default:
      return kLevelPrimary;
  }
}

// The usual spelling of an operator node's operator.
const char* OperatorText(TExpOperator op) noexcept {
  switch (op) {
    case eoEQ:
      return "=";
    case eoNE:
      return "<>";
    case eoGT:
      return ">";
    case eoLT:
      return "<";
    case eoGE:
      return ">=";
    case eoLE:
      return "<=";
    case eoAND:
      return "AND";
    case eoOR:
      return "OR";
    case eoNOT:
      return "NOT";
    case eoADD:
      return "+";
    case eoSUB:
      return "-";
    case eoMUL:
      return "*";
    case eoDIV:
      return "/";
    case eoMOD:
      return "MOD";
    case eoMINUS:
      return "-";
    case eoPLUS:
      return "+";
    case eoLIKE:
      return "LIKE";
    case eoNOTLIKE:
      return "NOT LIKE";
    case eoIN:
    case eoSUBIN:
      return "IN";
    case eoNOTIN:
    case eoNOTSUBIN:
      return "NOT IN";
    case eoBETWEEN:
      return "BETWEEN";
    case eoNOTBETWEEN:
      return "NOT BETWEEN";
    default:
      return "";
  }
}

// The node's literal when it is a spelling of its operator, else the usual
// spelling: literals of nodes built by the planner or optimiser, or spanning
// blanks and comments, never reach the text.
AnsiString OperatorLiteral(const TExpToken* t) {
  const AnsiString& literal = t->TokenLiteral();
  const std::string_view usual = OperatorText(t->TokenOperator());
  if (!literal.empty() && rtl::SameTextMbcs(literal, usual)) return literal;
  if (t->TokenOperator() == eoNE && literal == "><") return literal;
  if (t->TokenOperator() == eoADD && literal == "||") return literal;
  return AnsiString(usual);
}

const char* ExtractPartName(TExpOperator op) noexcept {
  switch (op) {
    case eoEXTRACTYEAR:
      return "YEAR";
    case eoEXTRACTMONTH:
      return "MONTH";
    case eoEXTRACTWEEK:
      return "WEEK";
    case eoEXTRACTDAY:
      return "DAY";
    case eoEXTRACTDAYOFWEEK:
      return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR:
      return "DAYOFYEAR";
    case eoEXTRACTHOUR:
      return "HOUR";
    case eoEXTRACTMINUTE:
      return "MINUTE";
    case eoEXTRACTSECOND:
      return "SECOND";
    case eoEXTRACTMSECOND:
      return "MSECOND";
    default:
      return nullptr;
  }
}

// The grammar level at which a function reads its argument `index`.
int FunctionArgumentLevel(TExpOperator op, int32_t index) noexcept {
  switch (op) {
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      return index == 0 ? kLevelPrimary : kLevelAdd;
    case eoROUND:
    case eoTRUNCATE:
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      return index == 0 ? kLevelAdd : kLevelPrimary;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return kLevelPrimary;
    case eoCAST:  // the operand, then the type's size expressions
      return index == 0 ? kLevelOr : kLevelPrimary;
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCUSTOMFUNC:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
      return kLevelOr;
    default:
      return kLevelAdd;
  }
}

class TTextWriter {
public:
  void Write(const TExpToken* t) {
    if (t == nullptr) return;
    switch (t->TokenType()) {
      case etUNARY:
        WriteUnary(t);
        break;
      case etBINARY:
      case etCOMPARE:
        WriteBinary(t);
        break;
      case etEXTBINARY:
        WriteExtBinary(t);
        break;
      case etFUNC:
        WriteFunction(t);
        break;
      case etFIELD:
        WriteField(t);
        break;
      case etCONST:
        WriteConstant(t);
        break;
      default:
        FText += t->TokenLiteral();
        break;
    }
  }
  AnsiString Take() { return std::move(FText); }

private:
  // Writes `t`, in parentheses when the grammar reads a tighter level there.
  void Operand(const TExpToken* t, int level) {
    if (t != nullptr && TextLevel(t) < level) {
      FText += '(';
      Write(t);
      FText += ')';
    } else {
      Write(t);
    }
  }

  void WriteConstant(const TExpToken* t) {
    const AnsiString& literal = t->TokenLiteral();
    if (literal.empty() && t->IsNull()) {
      FText += "NULL";
      return;
    }
    // A string constant that was not written as a string or character
    // constant (the blank that LTRIM, RTRIM and ALLTRIM make) is written as
    // a string of its value.
    if (t->DataType() == DATATYPE_STRING && !t->IsNull() && t->Value() != nullptr &&
        (literal.empty() || (literal[0] != '\'' && literal[0] != '#'))) {
      const auto* value = reinterpret_cast<const char*>(t->Value());
      const size_t length =
          t->DataSize() > 0 ? strnlen(value, static_cast<size_t>(t->DataSize())) : 0;
      FText += '\'';
      for (size_t i = 0; i < length; ++i) {
        if (value[i] == '\'') FText += '\'';
        FText += value[i];
      }
      FText += '\'';
      return;
    }
    FText += literal;
  }

  void WriteUnary(const TExpToken* t) {
    if (t->TokenOperator() == eoNOT) {
      FText += OperatorLiteral(t);
      FText += ' ';
      Operand(t->LeftExpToken(), kLevelCompare);
      return;
    }
    if (t->TokenOperator() != eoMINUS && t->TokenOperator() != eoPLUS) {
      FText += t->TokenLiteral();
      return;
    }
    // The parser stores the sign and its operand's literal as the node's
    // literal, which is not the operand's text when the operand is in
    // parentheses: write the sign and the operand. A sign takes a primary,
    // never a second sign ("--" would open a comment).
    FText += OperatorText(t->TokenOperator());
    const TExpToken* operand = t->LeftExpToken();
    TTextWriter inner;
    inner.Write(operand);
    AnsiString text = inner.Take();
    if (TextLevel(operand) < kLevelPrimary ||
        (!text.empty() && (text[0] == '-' || text[0] == '+'))) {
      FText += '(';
      FText += text;
      FText += ')';
    } else {
      FText += text;
    }
  }

  void WriteBinary(const TExpToken* t) {
    const TExpOperator op = t->TokenOperator();
    const TExpToken* right = t->RightExpToken();
    // IS NULL and IS NOT NULL: = and <> against a NULL constant that has no
    // literal of its own.
    if ((op == eoEQ || op == eoNE) && right != nullptr && right->TokenType() == etCONST &&
        right->IsNull() && right->TokenLiteral().empty()) {
      Operand(t->LeftExpToken(), kLevelAdd);
      FText += op == eoEQ ? " IS NULL" : " IS NOT NULL";
      return;
    }
    int leftLevel = kLevelAdd, rightLevel = kLevelAdd;  // comparisons: not associative
    switch (TextLevel(t)) {
      case kLevelOr:
        leftLevel = kLevelOr;
        rightLevel = kLevelAnd;
        break;
      case kLevelAnd:
        leftLevel = kLevelAnd;
        rightLevel = kLevelNot;
        break;
      case kLevelAdd:
        leftLevel = kLevelAdd;
        rightLevel = kLevelMul;
        break;
      case kLevelMul:
        leftLevel = kLevelMul;
        rightLevel = kLevelSign;
        break;
      default:
        break;
    }
    Operand(t->LeftExpToken(), leftLevel);
    FText += ' ';
    // An operator this grammar does not spell (one the optimiser made) keeps
    // its literal.
    FText += IsComparisonOperator(op) || TextLevel(t) != kLevelCompare ? OperatorLiteral(t)
                                                                       : t->TokenLiteral();
    FText += ' ';
    Operand(right, rightLevel);
  }

  void WriteExtBinary(const TExpToken* t) {
    const TExpOperator op = t->TokenOperator();
    Operand(t->GetArgumentExpToken(0), kLevelAdd);
    FText += ' ';
    FText += OperatorLiteral(t);
    const int32_t count = t->ArgumentCount();
    switch (op) {
      case eoIN:
      case eoNOTIN:
        FText += " (";
        for (int32_t i = 1; i < count; ++i) {
          if (i > 1) FText += " , ";
          Operand(t->GetArgumentExpToken(i), kLevelAdd);
        }
        FText += ')';
        break;
      case eoSUBIN:
      case eoNOTSUBIN:
        // The holder's literal is the sub-select's statement text; the
        // grammar reads it inside parentheses.
        FText += " (";
        Write(t->GetArgumentExpToken(1));
        FText += ')';
        break;
      case eoBETWEEN:
      case eoNOTBETWEEN:
        for (int32_t i = 1; i < count; ++i) {
          FText += i == 1 ? " " : " AND ";
          Operand(t->GetArgumentExpToken(i), kLevelAdd);
        }
        break;
      case eoLIKE:
      case eoNOTLIKE:
        if (count > 1) {
          FText += ' ';
          Operand(t->GetArgumentExpToken(1), kLevelAdd);
        }
        if (count > 2) {  // the escape character, a primary
          FText += " ESCAPE ";
          Operand(t->GetArgumentExpToken(2), kLevelPrimary);
        }
        break;
      default:
        for (int32_t i = 1; i < count; ++i) {
          FText += ' ';
          Operand(t->GetArgumentExpToken(i), kLevelAdd);
        }
        break;
    }
  }

  void WriteField(const TExpToken* t) {
    if (!t->TokenLiteral().empty()) {
      FText += t->TokenLiteral();
      return;
    }
    // A column made by the planner: bracket the names, which may be keywords.
    if (!t->SourceAlias().empty()) {
      FText += '[';
      FText += t->SourceAlias();
      FText += "].";
    }
    if (t->FieldName() == "*") {
      FText += '*';
    } else {
      FText += '[';
      FText += t->FieldName();
      FText += ']';
    }
  }

  void WriteCase(const TExpToken* t) {
    // CASE WHEN w THEN r ... [ELSE e] END: argument 0 holds the conditions,
    // argument 1 the results and, one entry more, the ELSE result. A CASE
    // with an operand was stored as conditions "operand = w", which read
    // back the same way.
    const TExpToken* options = t->GetArgumentExpToken(0);
    const TExpToken* results = t->GetArgumentExpToken(1);
    const int32_t whenCount = options != nullptr ? options->ArgumentCount() : 0;
    const int32_t resultCount = results != nullptr ? results->ArgumentCount() : 0;
    FText += "CASE";
    for (int32_t i = 0; i < whenCount; ++i) {
      FText += " WHEN ";
      Write(options->GetArgumentExpToken(i));
      FText += " THEN ";
      Write(results != nullptr ? results->GetArgumentExpToken(i) : nullptr);
    }
    if (resultCount > whenCount) {
      FText += " ELSE ";
      Write(results->GetArgumentExpToken(whenCount));
    }
    FText += " END";
  }

  void WriteCastType(const TExpToken* t) {
    // The parser keeps the size expressions of the type as arguments 1 and
    // 2; they are the type's text as written. Without them the node's own
    // type gives the name.
    const TExpToken* size1 = t->GetArgumentExpToken(1);
    const TExpToken* size2 = t->GetArgumentExpToken(2);
    if (size1 == nullptr && size2 == nullptr) {
      if (t->DataType() == DATATYPE_BCD && t->DataDecimals() == 0 && t->DataSize() == 0)
        FText += "DECIMAL";
      else
        FText += SQLTypeName(t->DataType(), t->SubType(), t->DataSize(), t->DataDecimals());
      return;
    }
    switch (t->DataType()) {
      case DATATYPE_STRING:
        FText += t->SubType() == SUBTYPE_FIXEDCHAR  ? "CHAR"
                 : t->SubType() == SUBTYPE_WIDECHAR ? "WIDECHAR"
                                                    : "VARCHAR";
        break;
      case DATATYPE_BCD:
        FText += "DECIMAL";
        break;
      case DATATYPE_FLOAT:
        FText += "FLOAT";
        break;
      case DATATYPE_BYTES:
        FText += "BYTES";
        break;
      case DATATYPE_VARBYTES:
        FText += "VARBYTES";
        break;
      default:
        FText += SQLTypeName(t->DataType(), t->SubType(), t->DataSize(), t->DataDecimals());
        break;
    }
    FText += '(';
    Operand(size1, kLevelPrimary);
    if (size2 != nullptr) {
      FText += ',';
      Operand(size2, kLevelPrimary);
    }
    FText += ')';
  }

  void WriteFunction(const TExpToken* t) {
    const TExpOperator op = t->TokenOperator();
    if (op == eoCASE) {
      WriteCase(t);
      return;
    }
    if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
      // LTRIM, RTRIM and ALLTRIM take one argument: write the general form.
      FText += "TRIM(";
      FText += op == eoTRIMLEADING ? "LEADING " : op == eoTRIMTRAILING ? "TRAILING " : "BOTH ";
      Operand(t->GetArgumentExpToken(0), kLevelPrimary);
      FText += ',';
      Operand(t->GetArgumentExpToken(1), kLevelAdd);
      FText += ')';
      return;
    }
    if (const char* part = ExtractPartName(op)) {
      FText += "EXTRACT(";
      FText += part;
      FText += ',';
      Operand(t->GetArgumentExpToken(0), kLevelAdd);
      FText += ')';
      return;
    }
    FText += t->TokenLiteral();
    FText += '(';
    if (op == eoCAST) {
      Operand(t->GetArgumentExpToken(0), kLevelOr);
      FText += ',';
      WriteCastType(t);
    } else {
      // Only the function's own arguments: slots past them are the
      // checker's work (NULLIF's comparison token).
      const TExpFunctionInfo* info = ExpFunctionInfo(op);
      int32_t count = t->ArgumentCount();
      if (info != nullptr && info->MaxArguments != EXP_ANY_ARGUMENT_COUNT)
        count = std::min<int32_t>(count, info->MaxArguments);
      for (int32_t i = 0; i < count; ++i) {
        if (i > 0) FText += ',';
        Operand(t->GetArgumentExpToken(i), FunctionArgumentLevel(op, i));
      }
    }
    FText += ')';
  }

  AnsiString FText;
};

}  // namespace

AnsiString ExpressionToText(const TExpToken* token) {
  TTextWriter writer;
  writer.Write(token);
  return writer.Take();
}

// --- packed form -------------------------------------------------------------

namespace {

[[noreturn]] void RaiseTreePackError(const char* what) {
  RaiseError(EXP_PACK_ERROR_CODE,
             TErrorNames().Text(AnsiString("Invalid packed expression tree: ") + what));
}

// Packs the sub-tree of `t` with its node at `pos`; returns the next free
// position behind the sub-tree.
int32_t PackNode(TExpToken& t, std::vector<uint8_t>& buffer, int32_t pos) {
  int32_t next = pos + t.GetTotalPackSize();
  if (next < pos) RaiseTreePackError("tree too large");
  if (TExpToken* left = t.LeftExpToken()) {
    t.SetLeftPackOffset(next);
    next = PackNode(*left, buffer, next);
  } else {
    t.SetLeftPackOffset(0);
  }
  if (TExpToken* right = t.RightExpToken()) {
    t.SetRightPackOffset(next);
    next = PackNode(*right, buffer, next);
  } else {
    t.SetRightPackOffset(0);
  }
  if (t.ArgumentCount() > 0) {
    t.SetArgumentsPackOffset(next);
    for (TExpToken* argument : t.ArgumentExpTokens()) {
      if (argument != nullptr) {
        next = PackNode(*argument, buffer, next);
      } else {
        TExpToken placeholder;  // an empty etNULL node stands for the slot
        next = PackNode(placeholder, buffer, next);
      }
    }
  } else {
    t.SetArgumentsPackOffset(0);
  }
  // Written last, so that its offsets are final.
  t.CopyToBuffer(buffer, pos);
  return next;
}

// The empty etNULL node that stands for a null argument slot.
bool IsPlaceholder(const TExpToken& t) noexcept {
  return t.TokenType() == etNULL && t.TokenOperator() == eoNOTDEFINED && t.TokenLiteral().empty() &&
         t.FieldName().empty() && t.DataType() == 0 && t.DataSize() == 0 &&
         t.LeftPackOffset() == 0 && t.RightPackOffset() == 0 && t.ArgumentCount() == 0;
}

class TTreeReader {
public:
  explicit TTreeReader(std::span<const uint8_t> buffer) : FBuffer(buffer) {}

  // Reads the sub-tree at FPos. `owed` is the least number of bytes that the
  // sub-trees announced by the nodes above still need; it bounds what the
  // announced counts may allocate by what the buffer can hold.
  TExpTreePtr ReadNode(int32_t depth) {
    if (depth > EXP_MAX_TREE_DEPTH) RaiseTreePackError("tree too deep");
    TExpTreePtr node(new TExpToken);
    FPos = node->CopyFromBuffer(FBuffer, FPos);
    TExpToken& t = *node;
    const int32_t argumentCount = t.ArgumentCount();
    if ((argumentCount > 0) != (t.ArgumentsPackOffset() != 0))
      RaiseTreePackError("arguments offset and count disagree");
    const size_t parts = (t.LeftPackOffset() != 0 ? 1u : 0u) +
                         (t.RightPackOffset() != 0 ? 1u : 0u) + static_cast<size_t>(argumentCount);
    FOwed += parts * EXP_PACK_FIXED_SIZE;
    if (FOwed > FBuffer.size() - static_cast<size_t>(FPos))
      RaiseTreePackError("parts beyond the end of the buffer");

    if (t.LeftPackOffset() != 0) {
      ExpectAt(t.LeftPackOffset());
      t.SetLeftExpToken(ReadPart(depth + 1).release());
    }
    if (t.RightPackOffset() != 0) {
      ExpectAt(t.RightPackOffset());
      t.SetRightExpToken(ReadPart(depth + 1).release());
    }
    if (argumentCount > 0) {
      ExpectAt(t.ArgumentsPackOffset());
      for (int32_t i = 0; i < argumentCount; ++i) {
        TExpTreePtr argument = ReadPart(depth + 1);
        if (!IsPlaceholder(*argument)) t.SetArgumentExpToken(i, argument.release());
      }
    }
    return node;
  }

  int32_t Pos() const noexcept { return FPos; }

private:
  // A part announced by an offset must start exactly where reading stands.
  void ExpectAt(int32_t offset) const {
    if (offset != FPos) RaiseTreePackError("part not at its offset");
  }
  // Reads an announced part: its least size leaves what its node owed, and
  // reading it takes at least that many bytes.
  TExpTreePtr ReadPart(int32_t depth) {
    FOwed -= EXP_PACK_FIXED_SIZE;
    return ReadNode(depth);
  }

  std::span<const uint8_t> FBuffer;
  int32_t FPos = 0;
  size_t FOwed = 0;
};

}  // namespace

int32_t PackExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer) {
  if (token == nullptr) return 0;
  const int32_t size = PackNode(*token, buffer, 0);
  buffer.resize(static_cast<size_t>(size));
  return size;
}

int32_t UnpackExpressionTree(std::span<const uint8_t> buffer, TExpToken*& token) {
  token = nullptr;
  if (buffer.empty()) return 0;
  if (buffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    RaiseTreePackError("buffer too large");
  TTreeReader reader(buffer);
  TExpTreePtr root = reader.ReadNode(1);
  token = root.release();
  return reader.Pos();
}

// --- renumbering for old peers -------------------------------------------------

namespace {

template <typename Map>
void RenumberTree(TExpToken* token, const Map& map) noexcept {
  if (token == nullptr) return;
  RenumberTree(token->LeftExpToken(), map);
  RenumberTree(token->RightExpToken(), map);
  for (TExpToken* argument : token->ArgumentExpTokens()) RenumberTree(argument, map);
  token->SetTokenType(static_cast<TExpTokenType>(map(static_cast<uint8_t>(token->TokenType()))));
}

}  // namespace

void ConvertExpressionToOldTokenTypes(TExpToken* token) noexcept {
  RenumberTree(token, [](uint8_t kind) -> uint8_t {
    switch (kind) {
      case etEXTBINARY:
        return 12;
      case etFIELD:
        return 4;
      case etCONST:
        return 5;
      case etTUPLE:
        return 6;
      case etFUNC:
        return 10;
      default:
        return kind;
    }
  });
}

void ConvertExpressionFromOldTokenTypes(TExpToken* token) noexcept {
  RenumberTree(token, [](uint8_t kind) -> uint8_t {
    switch (kind) {
      case 12:
        return etEXTBINARY;
      case 4:
        return etFIELD;
      case 5:
        return etCONST;
      case 6:
        return etTUPLE;
      case 10:
        return etFUNC;
      default:
        return kind;
    }
  });
}

// --- editing routines ----------------------------------------------------------

void MirrorComparisonOperator(TExpToken* token) noexcept {
  if (token == nullptr) return;
  switch (token->TokenOperator()) {
    case eoGT:
      token->SetTokenOperator(eoLT);
      break;
    case eoLT:
      token->SetTokenOperator(eoGT);
      break;
    case eoGE:
      token->SetTokenOperator(eoLE);
      break;
    case eoLE:
      token->SetTokenOperator(eoGE);
      break;
    default:
      break;
  }
}

TExpToken* SwapExpTokenOperands(TExpToken* token) noexcept {
  if (token == nullptr) return nullptr;
  TExpToken* left = token->LeftExpToken();
  token->SetLeftExpToken(token->RightExpToken());
  token->SetRightExpToken(left);
  return token;
}

void MirrorComparisonToken(TExpToken* token) noexcept {
  MirrorComparisonOperator(token);
  SwapExpTokenOperands(token);
}

namespace {

// Where a node hangs under its parent.
struct TSlot {
  TExpToken* Parent = nullptr;
  int32_t Index = -3;  // -1 left operand, -2 right operand, >= 0 argument
};

TSlot FindSlot(TExpToken* token) noexcept {
  TSlot slot;
  slot.Parent = token->UpperExpToken();
  if (slot.Parent == nullptr) return slot;
  if (slot.Parent->LeftExpToken() == token) {
    slot.Index = -1;
  } else if (slot.Parent->RightExpToken() == token) {
    slot.Index = -2;
  } else {
    const auto& arguments = slot.Parent->ArgumentExpTokens();
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] == token) {
        slot.Index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  return slot;
}

void PutInSlot(const TSlot& slot, TExpToken* token) noexcept {
  if (slot.Parent == nullptr) return;
  if (slot.Index == -1)
    slot.Parent->SetLeftExpToken(token);
  else if (slot.Index == -2)
    slot.Parent->SetRightExpToken(token);
  else if (slot.Index >= 0)
    slot.Parent->ArgumentExpTokens()[static_cast<size_t>(slot.Index)] = token;
}

}  // namespace

void ExchangeExpTokens(TExpToken* a, TExpToken* b) noexcept {
  if (a == nullptr || b == nullptr || a == b) return;
  // Both places are found before either changes: the two may share a parent.
  const TSlot slotA = FindSlot(a);
  const TSlot slotB = FindSlot(b);
  PutInSlot(slotB, a);
  PutInSlot(slotA, b);
  TExpToken* upperA = a->UpperExpToken();
  a->SetUpperExpToken(b->UpperExpToken());
  b->SetUpperExpToken(upperA);
}

void AppendAndCondition(TExpToken*& root, TExpToken* token) {
  if (root == nullptr) {
    root = token;
    return;
  }
  auto node = std::make_unique<TExpToken>();
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(eoAND);
  node->SetTokenLiteral("AND");
  node->SetDataType(DATATYPE_BOOLEAN);
  node->SetDataSize(2);
  node->SetLeftExpToken(root);
  node->SetRightExpToken(token);
  root = node.release();
}

TExpOperator AggregateOperatorByName(std::string_view name) noexcept {
  const TExpFunctionName* fn = FindExpFunctionName(name);
  return fn != nullptr && fn->Form == TExpFunctionForm::Aggregate ? fn->Operator : eoNOTDEFINED;
}

}  // namespace korval
