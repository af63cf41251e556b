#pragma once
// Preparation of expression trees before they are evaluated record by
// record (filters, WHERE and join conditions).
//
// BuildOptimizedExpression makes a new tree from a checked one:
// - every operand or argument that references no column is folded into a
//   constant, evaluated once here instead of once per record;
// - comparisons (=, <>, <, >, <=, >=, IN, BETWEEN, LIKE) between UPPER or
//   LOWER of a column and the same function of something else are marked
//   case-insensitive, so a case-insensitive index can serve them (the
//   evaluation itself is unchanged: the function calls stay in the tree);
// - LIKE 'abc%' becomes a comparison of the first 3 bytes, and in filters
//   = 'abc*' likewise (unless partial matching is switched off), so that an
//   index range can serve them; a case-insensitive filter compares its
//   texts ignoring case.
// The input tree is left as it is; both trees belong to their callers.
//
// A folded constant takes the type of the other side of its comparison only
// when its value survives the conversion unchanged; otherwise it keeps its
// own type and carries the invalid-value flag when the value did not fit.
// A sub-tree whose folding raises an error is kept unfolded, so the error
// arises when, and only when, evaluation reaches it.

#include <cstdint>
#include <string_view>

#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/tree/exp_tree.h"

namespace korval {

struct TExpOptimizeOptions {
  bool CaseInsensitive = false;  // filters: texts compared ignoring case
  bool NoPartialMatch = false;   // filters: no "abc*" prefix matching; SQL: always set
};

// The prepared tree; null for a node kind it does not handle. `context`
// serves the folding (custom functions, locale); no record is read.
TExpTreePtr BuildOptimizedExpression(const TExpToken& token, const TExpEvaluationContext& context,
                                     TExpOptimizeOptions options);

// A new constant holding the value of `expression` (evaluated here, without a
// record, on a copy), in the type, subtype, size and scale of `reference`
// when the value converts to it unchanged; a text keeps its own type.
TExpTreePtr EvaluateToConstantToken(const TExpToken& reference, const TExpToken& expression,
                                    const TExpEvaluationContext& context);

// True when `pattern` is not empty and is either `wildcard` characters only
// or has all its unescaped `wildcard` characters in one run at its end.
// `escape` is one character, or empty for none.
bool IsTrailingWildcardPattern(std::string_view pattern, char wildcard, std::string_view escape);

}  // namespace korval
