#pragma once
// The filter optimiser: for every node of a filter's tree, whether an index
// of the cursor's table answers it (its optimise level), and, when costs
// are asked for, how many records it selects and how many bytes its
// evaluation reads. AND chains are reordered so that the cheapest condition
// runs first, and a costly index condition is demoted to a record test when
// testing what the other side leaves is cheaper. Decisions live in the
// tokens; the evaluation (cursor_filters.h) only reads them.
//
// Costs, with U the table's record slots, S its record size, K the key
// size of the index chosen and C the keys the condition's range holds:
//   scan cost    count U, bytes U * S
//   index cost   count C, bytes C * K * 1.3 (compressed keys) or 1.4

#include <cstdint>
#include <string_view>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {

class TCursorFilters;

TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) noexcept;
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) noexcept;

// A comparison at the root (or under a root NOT) with the field on the
// right and no field on the left is mirrored, so that the field is on the
// left.
void OrientFilterComparison(TExpToken* root) noexcept;

// The field and the kind of index that answer a condition node exactly.
struct TIndexCondition {
  const TFieldDefinition* Field = nullptr;
  bool CaseInsensitive = false;
};
// Whether `node` (a comparison of a field with a constant, IN over
// constants, BETWEEN constants) can be answered from an index of the
// table exactly as a record test answers it; selects that index on the
// filters' index. Partial length in `partialLength` (etCOMPARE).
bool SelectConditionIndex(TCursorFilters& filters, const TExpToken& node,
                          TIndexCondition& condition);

// A comparison of TEXTSEARCH(constant IN field) with TRUE or FALSE that the
// full-text index answers exactly as a record test: the field is indexed
// there, and every search word is found by its keys as in a value's word
// list (no prefix that a stop word begins, no word that fills a key).
// `Matching`: the records holding the words pass (= TRUE, <> FALSE).
struct TTextSearchCondition {
  const TFieldDefinition* Field = nullptr;
  std::string_view SearchText;
  bool Matching = true;
};
bool SelectTextSearchIndex(TCursorFilters& filters, const TExpToken& node,
                           TTextSearchCondition& condition);

// Labels `node` and everything below it; returns its level.
TOptimizeLevel GetExpressionOptimizeLevel(TCursorFilters& filters, TExpToken* node,
                                          bool calculateCosts);
// Reorders AND chains, cheapest first; true when anything moved.
bool RewriteExpression(TExpToken* node, bool useCosts);
TExpToken* CompareCosts(TExpToken* left, TExpToken* right, bool useCosts) noexcept;

// The estimated number of keys of one comparison on the selected index.
int32_t GetOptimizationCount(TCursorFilters& filters, TExpOperator op,
                             const TFieldDefinition& field, const TExpToken* constant,
                             uint16_t partialLength);

}  // namespace korval
