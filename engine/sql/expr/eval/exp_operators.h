#pragma once
// The operators of expression trees: NOT, unary minus and plus, the six
// comparisons, AND, OR, + - * / MOD, concatenation, the text comparison node
// that the optimiser prepares, and LIKE matching.
//
// Logic is two-valued: a comparison, AND, OR and NOT always give TRUE or
// FALSE (a 16-bit word, 0 or 1), never NULL. NULL takes part in comparisons
// by fixed rules (a NULL equals a NULL, an ordering comparison with a NULL is
// FALSE); arithmetic on a NULL gives NULL; division and MOD by zero give
// NULL. Nothing here raises an engine error: integer arithmetic wraps,
// currency overflow raises the conversion error and floating-point overflow
// or an invalid operation EExpFloatError (exp_values.h).
//
// The result token's type, size and scale are those the type checker gave
// it; the routines write the value in that representation. The caller clears
// the result's NULL flag first; only arithmetic and unary minus and plus set
// it.

#include <cstdint>
#include <string_view>

#include "engine/sql/expr/values/exp_token.h"

namespace korval {

// -1, 0 or 1 by the sign of `value`.
constexpr int32_t CompareResultSign(int32_t value) noexcept {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// eoNOT, eoMINUS, eoPLUS; other operators write nothing.
void EvaluateUnaryOperator(TExpOperator op, const TExpToken& operand, TExpToken& result);

// eoEQ .. eoLE, eoAND, eoOR, eoADD, eoSUB, eoMUL, eoDIV, eoMOD; other
// operators write nothing. `localeID` orders texts (0: bytewise).
void EvaluateBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, int32_t localeID);

// The prepared text comparison (eoEQ or eoNE): the NULL rules of = and <>,
// then the texts compared over their first `partialLength` bytes (0: whole
// texts), ignoring case when asked.
void EvaluateStringComparison(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                              const TExpToken& left, const TExpToken& right, TExpToken& result,
                              int32_t localeID);

// Concatenates the texts of `left` and `right` into `result` (NULL operands
// count as the text in their buffers); the result is never NULL. The size
// grows when the texts do not fit the one the caller set.
void ConcatenateTexts(const TExpToken& left, const TExpToken& right, TExpToken& result);

// Case-sensitive LIKE: '%' any run of characters, '_' one character,
// `escape` (empty for none; one character) makes the next pattern character
// ordinary. A CP932 lead byte and its trail byte are one character under
// every locale, so a pattern character never matches half of one.
bool MatchLikePattern(int32_t localeID, std::string_view value, std::string_view pattern,
                      std::string_view escape);

}  // namespace korval
