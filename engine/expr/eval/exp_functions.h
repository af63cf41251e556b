#pragma once
// The built-in functions of the expression language, and the text, time and
// rounding routines they are made of.
//
// Texts are zero-terminated CP932 byte strings. Lengths and positions count
// bytes (a double-byte character counts 2); only the searches of POS,
// OCCURS and REPLACE are character-aware: a match never starts on the second
// byte of a double-byte character. Several text functions make an empty
// result NULL.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/values/exp_token.h"

namespace korval {

class TExpEvaluator;

// Computes the function node `node` (etFUNC) by its operator, evaluating the
// arguments it needs through `evaluator`. The caller has cleared the node's
// NULL flag.
void EvaluateFunction(TExpToken& node, TExpEvaluator& evaluator);

// EXTRACT (YEAR ... MSECOND) of a date, time or timestamp into `result` (a
// 32-bit integer); a NULL argument gives NULL.
void EvaluateExtract(TExpOperator op, const TExpToken& argument, TExpToken& result);

// Every leading, trailing, or leading and then trailing character that is
// the single byte `ch` (never a byte of a double-byte character).
std::string_view StrTrimLeadingChar(std::string_view text, char ch) noexcept;
std::string_view StrTrimTrailingChar(std::string_view text, char ch) noexcept;
std::string_view StrTrimChar(std::string_view text, char ch) noexcept;
// At most `count` bytes from the start; the last `count` bytes (empty when
// the text is shorter); the text `count` times (empty for count < 1).
std::string_view StrLeftPart(std::string_view source, int32_t count) noexcept;
std::string_view StrRightPart(std::string_view source, int32_t count) noexcept;
std::string StrRepeat(std::string_view source, int32_t count);
// 1-based byte position of the first occurrence of `sub` starting on a
// character; 0 when absent or either text is empty.
int32_t StrPosition(std::string_view sub, std::string_view text) noexcept;
// Non-overlapping occurrences (the search resumes behind each match); 0 for
// an empty `sub`.
int32_t StrOccurrences(std::string_view sub, std::string_view text) noexcept;
int64_t ReplacedLength(std::string_view search, std::string_view replacement,
                       std::string_view text) noexcept;
// Every occurrence of `search` replaced, left to right without overlap; the
// text unchanged when `search` is empty or equals `replacement`.
std::string StrReplaceAll(std::string_view search, std::string_view replacement,
                          std::string_view text);

// Parts of a count of milliseconds, with 365-day years and division
// truncated toward zero (a negative count gives parts that are 0 or
// negative).
int64_t MSecsToYearsPart(int64_t msecs) noexcept;
int64_t MSecsToDaysPart(int64_t msecs) noexcept;
int64_t MSecsToHoursPart(int64_t msecs) noexcept;
int64_t MSecsToMinutesPart(int64_t msecs) noexcept;
int64_t MSecsToSecondsPart(int64_t msecs) noexcept;
int64_t MSecsToMSecsPart(int64_t msecs) noexcept;

// Rounding to `decimals` places (at most 20 for floats, 4 for currency):
// halves away from zero; truncation toward zero. Currency values are
// numbers x 10000; results out of the currency range raise the conversion
// error. Extended steps use long double (64-bit mantissa).
long double RoundFloat(uint8_t decimals, long double value) noexcept;
long double TruncateFloat(uint8_t decimals, long double value) noexcept;
int64_t RoundCurrency(uint8_t decimals, int64_t value);
int64_t TruncateCurrency(uint8_t decimals, int64_t value);

}  // namespace korval
