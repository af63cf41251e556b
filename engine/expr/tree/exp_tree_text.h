#pragma once
// The text form of an expression tree: what query plans show and what
// generated filters are written in.

#include "engine/expr/values/exp_token.h"

namespace korval {

// The text form of a tree, for query plans and generated filters. It parses
// back to an equal tree: parentheses stand where the precedence of the
// expression grammar needs them, and operators whose literal is not one of
// their spellings are written in their usual form. Null gives "".
AnsiString ExpressionToText(const TExpToken* token);

// The usual spelling of an operator ("<>", "NOT LIKE", ...).
const char* OperatorText(TExpOperator op) noexcept;

}  // namespace korval
