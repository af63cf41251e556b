#pragma once
// The one table of built-in functions, shared by the parser (names and the
// form of the argument list), the type checker (argument checks and result
// rules) and the evaluator (argument counts, aggregates), indexed by
// operator.
//
// A name belongs to one operator; an operator may have several names (LOWER
// and LCASE, CEILING and CEIL) and one name may stand for several operators
// (TRIM and EXTRACT choose theirs from a keyword). So the names are one list
// (TExpFunctionName, sorted for lookup) and the operators another
// (TExpFunctionInfo, indexed by TExpOperator).

#include <cstdint>
#include <string_view>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/support/data_types.h"

namespace korval {

// How the parser reads the argument list after a function name.
enum class TExpFunctionForm : uint8_t {
  Aggregate,  // (x); LIST (x [, y]); COUNT keeps "*"; needs aggregates allowed
  One,        // (x), level 5
  Two,        // (x KEYWORD y), levels 5 and 5 (or 8 for the second)
  Substring,  // (x FROM start [FOR count])
  Replace,    // (x WITH y IN z)
  Cast,       // (x AS type)
  Trim,       // (LEADING|TRAILING|BOTH c FROM x)
  AllTrim,    // (x) with " " as the characters
  Extract,    // (part FROM x)
  RoundTo,    // (x [TO n])
  Comma2,     // (x, y), a missing "," is a missing token
  NullIf,     // (a, b), a missing "," is a missing expression
  Pi,         // PI [()]
  Rand,       // RAND [()] [(n)] [(RANGE n)]
  If,         // (c THEN a ELSE b), predicates allowed
  IfNull,     // (x THEN a ELSE b)
  Case,       // CASE [operand] WHEN ... END
  Coalesce,   // (a {, b})
  TableName,  // (name), level 8
  Current,    // [()]
};

struct TExpFunctionName {
  std::string_view Name;  // upper case
  TExpOperator Operator;
  TExpFunctionForm Form;
  std::string_view Keyword;  // Two: the keyword between the arguments
  bool SecondIsPrimary;      // Two: the second argument is a primary (level 8)
};

// What the type checker requires of one argument.
enum class TExpArgumentCheck : uint8_t {
  None,                   // verified only
  String,                 // string (0, 31, 50) or memo
  StringColumn,           // as String, and a column reference
  StringConstant,         // as String, and a constant
  Integer,                // smallint, integer, word, largeint
  Numeric,                // the integers, float, BCD
  NumericDateTime,        // numeric, date, time, timestamp
  StringNumericDateTime,  // string, numeric, date, time, timestamp
  Boolean,                // boolean or the integers
  DateTimeText,           // date, time or timestamp; a string converts in place
};

// How the type checker settles the node's type once its arguments are
// checked.
enum class TExpResultRule : uint8_t {
  Keep,            // the type the parser gave (CURRENT_DATE ...), or none (CASE options)
  Fixed,           // ResultType, subtype 0, ResultSize, scale 0
  LikeArgument,    // type, subtype and size of RuleArgument, scale 0; a BLOB makes a memo
  CopiedArgument,  // type, subtype, size and scale of RuleArgument
  Sum,             // SUM, RUNSUM, AVG: smallint/word -> integer, integer -> largeint
  MinMax,          // copied from argument 0 without the auto-increment subtype
  Memo,            // LIST: a memo whose size is settled when evaluated
  Concat,          // as "+" of two texts
  Mod,             // as the MOD operator
  CommonResult,    // the common result of the arguments from RuleArgument on
  Special,         // CAST, NULLIF and custom functions: the checker's own code
};

// Arguments of a function without an upper bound (COALESCE, CASE lists).
constexpr uint8_t EXP_ANY_ARGUMENT_COUNT = 255;

struct TExpFunctionInfo {
  TExpOperator Operator = eoNOTDEFINED;  // eoNOTDEFINED: not a function
  std::string_view Name;                 // for messages ("IF", "CASE..THEN")
  // Arguments the node holds when parsed: at least MinArguments, at most
  // MaxArguments (EXP_ANY_ARGUMENT_COUNT: no bound). Slots past the
  // parsed ones belong to the checker (NULLIF's work token) or the parser
  // (a CAST's size expressions).
  uint8_t MinArguments = 0;
  uint8_t MaxArguments = 0;
  // Checks of arguments 0, 1 and 2; arguments past 2 take the check of 2.
  TExpArgumentCheck Checks[3] = {};
  TExpResultRule Result = TExpResultRule::Keep;
  uint8_t RuleArgument = 0;
  TDataType ResultType = DATATYPE_UNKNOWN;  // Fixed: the result's data type and size
  int32_t ResultSize = 0;
  TDataType ParseType = DATATYPE_UNKNOWN;  // the provisional type the parser gives the node
  int32_t ParseSize = 0;
  bool Aggregate = false;          // SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV, LIST
  bool TransformsBoolean = false;  // a boolean result becomes "node = TRUE" where required

  TExpArgumentCheck Check(int32_t index) const noexcept { return Checks[index < 2 ? index : 2]; }
};

// The function of a name, ignoring ASCII case; null for other names.
const TExpFunctionName* FindExpFunctionName(std::string_view name) noexcept;

// The function an operator stands for; null for operators that are not
// functions (comparisons, arithmetic, logic, predicates).
const TExpFunctionInfo* ExpFunctionInfo(TExpOperator op) noexcept;

}  // namespace korval
