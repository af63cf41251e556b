#include "engine/expr/tree/exp_tree_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/expr/tree/exp_function_table.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/type_names.h"

namespace korval {

// --- text form --------------------------------------------------------------
//
// Precedence levels of the expression grammar, loosest first: 1 OR, 2 AND,
// 3 NOT, 4 comparisons and predicates, 5 + - and concatenation, 6 * / MOD,
// 7 signs, 8 primaries. An operand written where the grammar reads a tighter
// level is put in parentheses; "(" expression ")" is a primary that yields
// the inner tree itself, so the parentheses leave no trace in the tree.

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

namespace {

constexpr int LEVEL_OR = 1, LEVEL_AND = 2, LEVEL_NOT = 3, LEVEL_COMPARE = 4, LEVEL_ADD = 5,
              LEVEL_MUL = 6, LEVEL_SIGN = 7, LEVEL_PRIMARY = 8;

bool IsComparisonOperator(TExpOperator op) noexcept {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE ||
         op == eoISBLANK || op == eoNOTBLANK;
}

int TextLevel(const TExpToken* t) noexcept {
  if (t == nullptr) return LEVEL_PRIMARY;
  switch (t->TokenType()) {
    case etUNARY:
      if (t->TokenOperator() == eoNOT) return LEVEL_NOT;
      if (t->TokenOperator() == eoMINUS || t->TokenOperator() == eoPLUS) return LEVEL_SIGN;
      return LEVEL_PRIMARY;
    case etBINARY:
    case etCOMPARE:
      switch (t->TokenOperator()) {
        case eoOR:
          return LEVEL_OR;
        case eoAND:
          return LEVEL_AND;
        case eoADD:
        case eoSUB:
          return LEVEL_ADD;
        case eoMUL:
        case eoDIV:
        case eoMOD:
          return LEVEL_MUL;
        default:
          return LEVEL_COMPARE;
      }
    case etEXTBINARY:
      return LEVEL_COMPARE;
    default:
      return LEVEL_PRIMARY;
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
      return index == 0 ? LEVEL_PRIMARY : LEVEL_ADD;
    case eoROUND:
    case eoTRUNCATE:
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      return index == 0 ? LEVEL_ADD : LEVEL_PRIMARY;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return LEVEL_PRIMARY;
    case eoCAST:  // the operand, then the type's size expressions
      return index == 0 ? LEVEL_OR : LEVEL_PRIMARY;
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCUSTOMFUNC:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
      return LEVEL_OR;
    default:
      return LEVEL_ADD;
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
      Operand(t->LeftExpToken(), LEVEL_COMPARE);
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
    if (TextLevel(operand) < LEVEL_PRIMARY ||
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
      Operand(t->LeftExpToken(), LEVEL_ADD);
      FText += op == eoEQ ? " IS NULL" : " IS NOT NULL";
      return;
    }
    int leftLevel = LEVEL_ADD, rightLevel = LEVEL_ADD;  // comparisons: not associative
    switch (TextLevel(t)) {
      case LEVEL_OR:
        leftLevel = LEVEL_OR;
        rightLevel = LEVEL_AND;
        break;
      case LEVEL_AND:
        leftLevel = LEVEL_AND;
        rightLevel = LEVEL_NOT;
        break;
      case LEVEL_ADD:
        leftLevel = LEVEL_ADD;
        rightLevel = LEVEL_MUL;
        break;
      case LEVEL_MUL:
        leftLevel = LEVEL_MUL;
        rightLevel = LEVEL_SIGN;
        break;
      default:
        break;
    }
    Operand(t->LeftExpToken(), leftLevel);
    FText += ' ';
    // An operator this grammar does not spell (one the optimiser made) keeps
    // its literal.
    FText += IsComparisonOperator(op) || TextLevel(t) != LEVEL_COMPARE ? OperatorLiteral(t)
                                                                       : t->TokenLiteral();
    FText += ' ';
    Operand(right, rightLevel);
  }

  void WriteExtBinary(const TExpToken* t) {
    const TExpOperator op = t->TokenOperator();
    Operand(t->GetArgumentExpToken(0), LEVEL_ADD);
    FText += ' ';
    FText += OperatorLiteral(t);
    const int32_t count = t->ArgumentCount();
    switch (op) {
      case eoIN:
      case eoNOTIN:
        FText += " (";
        for (int32_t i = 1; i < count; ++i) {
          if (i > 1) FText += " , ";
          Operand(t->GetArgumentExpToken(i), LEVEL_ADD);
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
          Operand(t->GetArgumentExpToken(i), LEVEL_ADD);
        }
        break;
      case eoLIKE:
      case eoNOTLIKE:
        if (count > 1) {
          FText += ' ';
          Operand(t->GetArgumentExpToken(1), LEVEL_ADD);
        }
        if (count > 2) {  // the escape character, a primary
          FText += " ESCAPE ";
          Operand(t->GetArgumentExpToken(2), LEVEL_PRIMARY);
        }
        break;
      default:
        for (int32_t i = 1; i < count; ++i) {
          FText += ' ';
          Operand(t->GetArgumentExpToken(i), LEVEL_ADD);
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
    Operand(size1, LEVEL_PRIMARY);
    if (size2 != nullptr) {
      FText += ',';
      Operand(size2, LEVEL_PRIMARY);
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
      Operand(t->GetArgumentExpToken(0), LEVEL_PRIMARY);
      FText += ',';
      Operand(t->GetArgumentExpToken(1), LEVEL_ADD);
      FText += ')';
      return;
    }
    if (const char* part = ExtractPartName(op)) {
      FText += "EXTRACT(";
      FText += part;
      FText += ',';
      Operand(t->GetArgumentExpToken(0), LEVEL_ADD);
      FText += ')';
      return;
    }
    FText += t->TokenLiteral();
    FText += '(';
    if (op == eoCAST) {
      Operand(t->GetArgumentExpToken(0), LEVEL_OR);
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

}  // namespace korval
