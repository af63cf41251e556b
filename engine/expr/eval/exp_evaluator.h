#pragma once
// EvaluateExpression: the one evaluator of typed expression trees.
//
// It works in place: every node keeps its own value in its token, operands
// first, then the node itself, and the root holds the result when the call
// returns. Column values come from the caller (TExpFieldValues), so the
// evaluator knows nothing of records, cursors or tables. Nothing is cached
// between calls: a node is evaluated anew each time it is reached, and a
// node that a call skips (the right side of a decided AND or OR, the IN
// members after a match, the branches a conditional did not choose) keeps
// the value its last evaluation left.
//
// Evaluation order callers can rely on: operands and arguments before their
// node, left before right and in argument order, except that AND and OR skip
// their right operand once the left decides, IN stops at the first matching
// member, IF, IFNULL, COALESCE and CASE evaluate only the branch they choose,
// REPLACE evaluates its arguments last to first, and the escape of LIKE, the
// character of TRIM and the sub-select of IN are not evaluated.
//
// Errors: a column reference without a field reader raises engine error
// 11949; the floating-point errors of the unguarded mathematical functions
// (EExpFloatError) and currency overflow (rtl::EConvertError) end the
// evaluation and reach the caller. The tree stays usable for the next record.
// A tree is evaluated by one thread at a time.

#include <cstdint>
#include <span>

#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"

namespace korval {

class TEngineHooks;
struct TFieldDefinition;

// What one evaluation works with.
struct TExpEvaluationContext {
  const uint8_t* RecordBuffer = nullptr;   // handed to the field reader; may be null
  TExpFieldValues* FieldValues = nullptr;  // null: column references raise 11949
  int32_t LocaleID = 0;                    // text comparisons, case mapping, LIKE
  // Custom function declarations and calls; null: the active engine's hooks.
  TEngineHooks* Hooks = nullptr;
};

class TExpEvaluator {
public:
  explicit TExpEvaluator(const TExpEvaluationContext& context) noexcept : FContext(context) {}

  // Computes `token` and everything below it that its operator needs.
  void Evaluate(TExpToken& token);

  const TExpEvaluationContext& Context() const noexcept { return FContext; }
  int32_t LocaleID() const noexcept { return FContext.LocaleID; }

private:
  void EvaluateBinary(TExpToken& token);
  void EvaluateCompare(TExpToken& token);
  void EvaluateExtBinary(TExpToken& token);
  void EvaluateField(TExpToken& token);
  void EvaluateExists(TExpToken& token);

  TExpEvaluationContext FContext;
};

// The root's FValue, FIsNull and (strings, BLOBs) FDataSize hold the value
// afterwards.
void EvaluateExpression(TExpToken& token, const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                        int32_t localeID);

// Calculated columns: for each definition with an expression tree
// (ExpressionTokens), evaluates the tree over `recordBuffer` and writes the
// value into the record at the column's place: the null-flag byte at Offset
// (1 a value, 0 blank) and DataSize bytes of value converted to the
// column's type. A NULL, a value that does not convert and an empty string
// are stored blank (flag 0, value zero-filled). BLOB columns are left to
// the BLOB layer and not written here.
void EvaluateCalculatedColumns(std::span<const TFieldDefinition> definitions, uint8_t* recordBuffer,
                               TExpFieldValues* fieldValues, int32_t localeID);

}  // namespace korval
