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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/expr/values/exp_token.h"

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

// A float, or an integer within ±2^53, as the double it equals exactly;
// false for every other operand. Two such numbers compare in doubles as the
// comparisons above order them (in extended precision).
bool ExactDouble(const TExpToken& t, double& value) noexcept;

// Whether `op` (eoEQ .. eoLE; any other: false) holds for two values whose
// order is `sign` (-1, 0, 1).
inline bool SignHolds(TExpOperator op, int sign) noexcept {
  switch (op) {
    case eoEQ:
      return sign == 0;
    case eoNE:
      return sign != 0;
    case eoGT:
      return sign > 0;
    case eoLT:
      return sign < 0;
    case eoGE:
      return sign >= 0;
    case eoLE:
      return sign <= 0;
    default:
      return false;
  }
}

// Whether `op` (eoEQ .. eoLE) holds between two numbers neither NULL, as
// the comparisons above order them (a NaN orders equal to every number).
// Inline: record scans test it once a record.
inline bool NumberComparisonHolds(TExpOperator op, double left, double right) noexcept {
  return SignHolds(op, (left > right) - (left < right));
}

// The prepared text comparison (eoEQ or eoNE): the NULL rules of = and <>,
// then the texts compared over their first `partialLength` bytes (0: whole
// texts), ignoring case when asked.
void EvaluateStringComparison(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                              const TExpToken& left, const TExpToken& right, TExpToken& result,
                              int32_t localeID);

// The same on texts and their NULL flags: whether the comparison holds.
bool StringComparisonHolds(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                           std::string_view left, bool leftNull, std::string_view right,
                           bool rightNull, int32_t localeID);

// A text comparison of StringComparisonHolds's kind (eoEQ or eoNE, neither
// text NULL) with a fixed right-hand text, decided on the left text's
// stored bytes: the texts count as equal exactly when the stored text
// starts with the bytes of `Right` and, with `WholeText`, ends after them.
struct TTextBytesTest {
  std::string_view Right;
  bool WholeText = false;
  // `stored`: `width` bytes, a text shorter than that ended by a zero byte.
  bool Equal(const char* stored, size_t width) const noexcept {
    const size_t n = Right.size();
    if (n > width || (n > 0 && std::memcmp(stored, Right.data(), n) != 0)) return false;
    return !WholeText || n == width || stored[n] == 0;
  }
};

// The byte test for StringComparisonHolds(op, partialLength,
// caseInsensitive, left, false, right, false, localeID) with any left text,
// when there is one; false when only the locale's comparison can tell.
bool TextComparisonOnBytes(int32_t partialLength, bool caseInsensitive, std::string_view right,
                           int32_t localeID, TTextBytesTest& test) noexcept;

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

// Whether a value is LIKE `pattern` (before NOT LIKE's negation): a NULL
// value or pattern never matches; the escape is `escape`'s first character
// (none for nullptr or an empty text).
bool TokensMatchLike(int32_t localeID, const TExpToken& value, const TExpToken& pattern,
                     const TExpToken* escape);
bool TextMatchesLike(int32_t localeID, std::string_view value, bool valueNull,
                     const TExpToken& pattern, const TExpToken* escape);

}  // namespace korval
