/*
 * Decides for every condition of a filter tree whether an index can answer it and what it costs,
 * then moves the cheapest condition of an AND chain to the front. The labelling walk works bottom
 * up: a condition node first selects its index on the shared TCursorFilters, and the key counts
 * and costs are then read from that selection, so nothing may select another index in between.
 * Levels and estimates are stored in the tokens, where AND, OR and NOT combine those of their
 * operands. The reordering reads only these stored figures, so labelling has to run first.
 */
#include "engine/cursor/filter/filter_optimizer.h"

#include <algorithm>
#include <cmath>

#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_values.h"

namespace korval {

namespace {

// Both range tests depend on the declaration order of TExpOperator: the comparisons lie together
// from eoEQ to eoLE, and the orderings are the tail that starts at eoGT.
bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }
bool IsOrdering(TExpOperator op) { return op >= eoGT && op <= eoLE; }

bool IsConstant(const TExpToken* token) {
  return token != nullptr && token->TokenType() == etCONST;
}

// The field token of a condition's left side: the field itself, or the
// field inside UPPER/LOWER (then `viaFunction` is set).
const TExpToken* ConditionField(const TExpToken* left, bool& viaFunction, bool& isLower) {
  // Both outputs are reset first, so they are defined on each return path, including those that
  // find no field.
  viaFunction = false;
  isLower = false;
  if (left == nullptr) return nullptr;
  if (left->TokenType() == etFIELD) return left;
  if (IsCaseFunctionOfField(left)) {
    viaFunction = true;
    isLower = left->TokenOperator() == eoLOWER;
    return left->GetArgumentExpToken(0);
  }
  return nullptr;
}

// Whether a constant compares with a text field's values through the index
// as the record test compares it: ordering comparisons treat a blank text
// as the empty text, which the index keeps apart (null keys sort first).
bool TextOrderingSafe(const TExpToken* constant) {
  return constant != nullptr && !constant->IsNull() && !TokenText(*constant).empty();
}

}  // namespace

// One full side is enough for olPartial: its index already narrows the records, and the other side
// is tested on what remains.
TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) noexcept {
  if (left == olFull && right == olFull) return olFull;
  if (left == olNone && right == olNone) return olNone;
  return olPartial;
}

// A side without an index may accept a record that the other side's index does not name, so one
// olNone makes the whole OR olNone.
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right) noexcept {
  if (left == olNone || right == olNone) return olNone;
  if (left == olFull && right == olFull) return olFull;
  return olPartial;
}

// SelectConditionIndex accepts a constant only on the right, so 5 < Age has to become Age > 5
// before labelling. A comparison with fields on both sides stays as it is.
void OrientFilterComparison(TExpToken* root) noexcept {
  TExpToken* node = root;
  if (node != nullptr && node->TokenType() == etUNARY && node->TokenOperator() == eoNOT)
    node = node->LeftExpToken();
  if (node == nullptr || node->TokenType() != etBINARY || !IsComparison(node->TokenOperator()))
    return;
  if (!ExpressionReferencesFields(node->LeftExpToken()) &&
      ExpressionReferencesFields(node->RightExpToken()))
    MirrorComparisonToken(node);
}

// The tests of the node's shape come first because ChangeToIndexForFields changes the filters'
// current index. A false result after that point leaves the new index selected; `condition` is
// filled only on success.
bool SelectConditionIndex(TCursorFilters& filters, const TExpToken& node,
                          TIndexCondition& condition) {
  const TExpOperator op = node.TokenOperator();
  const TExpToken* fieldToken = nullptr;
  bool viaFunction = false;
  bool isLower = false;
  std::vector<const TExpToken*> constants;
  bool caseInsensitive = false;
  switch (node.TokenType()) {
    case etBINARY:
    case etCOMPARE: {
      if (!IsComparison(op) || !IsConstant(node.RightExpToken())) return false;
      fieldToken = ConditionField(node.LeftExpToken(), viaFunction, isLower);
      if (fieldToken == nullptr) return false;
      if (viaFunction) {
        // UPPER/LOWER of the field meets an upper-cased index only when
        // the node compares ignoring case; a LOWER ordering does not follow
        // the upper-cased key order.
        if (!node.CompareMode().CaseInsensitive || (isLower && IsOrdering(op))) return false;
        caseInsensitive = true;
      } else {
        // A plain etBINARY comparison of a bare field asks for a case-sensitive index; only
        // etCOMPARE brings its own case mode.
        caseInsensitive = node.TokenType() == etCOMPARE && node.CompareMode().CaseInsensitive;
      }
      constants.push_back(node.RightExpToken());
      break;
    }
    case etEXTBINARY: {
      // In these nodes argument 0 is the field and the constants start at argument 1.
      const bool in = op == eoIN || op == eoNOTIN;
      const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
      if (!in && !between) return false;
      fieldToken = node.GetArgumentExpToken(0);
      if (fieldToken == nullptr || fieldToken->TokenType() != etFIELD) return false;
      // BETWEEN needs exactly field, low and high: the checks below read constants[0] and
      // constants[1] without testing the size. IN needs at least one constant.
      if (between && node.ArgumentCount() != 3) return false;
      if (in && node.ArgumentCount() < 2) return false;
      for (int32_t i = 1; i < node.ArgumentCount(); ++i) {
        if (!IsConstant(node.GetArgumentExpToken(i))) return false;
        constants.push_back(node.GetArgumentExpToken(i));
      }
      break;
    }
    default:
      return false;
  }
  const TFieldDefinition* field = filters.PhysicalField(fieldToken->FieldNumber());
  if (field == nullptr || field->DataType == DATATYPE_BLOB) return false;
  const bool isString = field->DataType == DATATYPE_STRING;
  if (isString) {
    // Orderings of texts against an empty text or NULL: see TextOrderingSafe.
    if (IsOrdering(op) && !TextOrderingSafe(constants.front())) return false;
    if ((op == eoBETWEEN || op == eoNOTBETWEEN) &&
        !(TextOrderingSafe(constants[0]) && TextOrderingSafe(constants[1])))
      return false;
  }
  // This holds for every field type, whereas the blank and NULL checks above concern text fields
  // only.
  if (op == eoNOTBETWEEN && (constants[0]->IsNull() || constants[1]->IsNull())) return false;
  if (!filters.Index().ChangeToIndexForFields(field->FieldNum, caseInsensitive, false))
    return false;
  // One constant that cannot be keyed rejects the whole condition, even when the other constants
  // of an IN list could use the index.
  for (const TExpToken* constant : constants)
    if (!TCursorFilters::KeysConstant(*field, constant)) return false;
  condition.Field = field;
  condition.CaseInsensitive = caseInsensitive;
  return true;
}

bool SelectTextSearchIndex(TCursorFilters& filters, const TExpToken& node,
                           TTextSearchCondition& condition) {
  const TExpOperator op = node.TokenOperator();
  const TExpToken* call = node.LeftExpToken();
  const TExpToken* constant = node.RightExpToken();
  // The constant is checked for NULL and for Boolean type here because its value is read as a word
  // at the end.
  if (node.TokenType() != etBINARY || (op != eoEQ && op != eoNE) || !IsTextSearchFunction(call) ||
      call->ArgumentCount() != 2 || !IsConstant(constant) || constant->IsNull() ||
      constant->DataType() != DATATYPE_BOOLEAN)
    return false;
  const TExpToken* words = call->GetArgumentExpToken(0);
  const TExpToken* column = call->GetArgumentExpToken(1);
  if (!IsConstant(words) || words->IsNull() || !IsExpTextType(words->DataType()) ||
      column == nullptr || column->TokenType() != etFIELD)
    return false;
  const TFieldDefinition* field = filters.PhysicalField(column->FieldNumber());
  const TTextSplitter* splitter = filters.TextSplitter();
  if (field == nullptr || splitter == nullptr ||
      !IsTextIndexField(filters.TextDefinition(), field->FieldNum))
    return false;
  const std::string_view text = TokenText(*words);
  TTextWordList list(splitter->LocaleID());
  splitter->SearchWords(field->FieldName, text, list);
  for (const TTextWordList::TEntry& entry : list.Entries()) {
    const std::string_view word = entry.Word;
    if (!word.empty() && word.back() == '*') {
      // The index keeps no stop word: a value's stop word that the prefix
      // begins would pass a record test but not the index.
      const std::string_view prefix = word.substr(0, word.size() - 1);
      // A prefix may be exactly FULLTEXT_WORD_WIDTH bytes long, since the key still holds all of
      // it; a whole word has to be shorter. If "the" is a stop word, th* is refused.
      if (prefix.size() > FULLTEXT_WORD_WIDTH || splitter->IsStopWordPrefix(prefix)) return false;
    } else if (!splitter->IsStopWord(word) && word.size() >= FULLTEXT_WORD_WIDTH) {
      // A key keeps only the word's first bytes: longer value words that
      // begin alike would share it.
      return false;
    }
  }
  condition.Field = field;
  // SearchText is a view and not a copy, so it is valid only as long as the text it refers to.
  condition.SearchText = text;
  // = TRUE gives true == true and <> FALSE gives false == false, so both are Matching; = FALSE and
  // <> TRUE compare unequal values and select the records without the words.
  condition.Matching = (op == eoEQ) == (ReadWord(*constant) != 0);
  return true;
}

// Counts on the index that is current on `filters`, so the caller must have selected the one for
// `field` beforehand.
int32_t GetOptimizationCount(TCursorFilters& filters, TExpOperator op,
                             const TFieldDefinition& field, const TExpToken* constant,
                             uint16_t partialLength) {
  TFilterIndex& index = filters.Index();
  const bool isString = field.DataType == DATATYPE_STRING;
  const bool isNull = constant == nullptr || constant->IsNull();
  // These orderings against NULL are answered with 0 without touching the index. A text field
  // compared with > NULL is not among them and is counted below.
  if (isNull && ((!isString && (op == eoGT || op == eoLT)) || (isString && op == eoLT))) return 0;
  const int32_t width = GetFieldKeySize(field);
  TKeyBuffer begin;
  filters.ConstantKey(field, constant, begin.data());
  // BuildFilterRangeKeys rewrites both bounds, so each call works on its own copy of the
  // constant's key; the two counts of <> would otherwise start from an altered prefix.
  const auto count = [&](TExpOperator rangeOp, bool includeNulls, uint16_t partial) {
    TKeyBuffer b = begin;
    TKeyBuffer e{};
    index.Keys().BuildFilterRangeKeys(rangeOp, field.DataType, includeNulls, isNull, e.data(),
                                      b.data(), partial, width);
    return index.CountKeysInRange(b.data(), e.data());
  };
  // For eoNE the range holds the keys that start with the partial text, so the result is the
  // complement: 1000 records and 40 such keys give 960. The lower limit 0 covers a key count above
  // the record count.
  if (op == eoNE && !isNull && partialLength > 0)
    return std::max(filters.PhysicalRecordsUsed() - count(eoNE, false, partialLength), 0);
  // The keys on both sides of the constant are added: 30 below and 50 above give 80.
  if (op == eoNE && !isNull) return count(eoLT, true, 0) + count(eoGT, true, 0);
  return count(op, false, partialLength);
}

namespace {

void ScanCost(TCursorFilters& filters, TExpToken* node) {
  const int64_t u = filters.PhysicalRecordsUsed();
  node->OptimizeEstimate().Count = static_cast<int32_t>(u);
  node->OptimizeEstimate().Cost = u * filters.PhysicalRecordSize();
}

// Without key statistics the count and the cost become 0, which makes the condition look cheapest
// in later comparisons. Otherwise 11 keys of 13 bytes are 143 bytes, plus 57 uncompressed (200) or
// 42 compressed (185), the extra being truncated by itself.
void IndexCost(TCursorFilters& filters, TExpToken* node, int64_t keys) {
  const TIndexDefinition& index = filters.Index().Definition();
  if (index.NoKeyStatistics) keys = 0;
  const long double bytes = static_cast<long double>(keys) * index.KeySize;
  const long double extra = bytes * (index.KeyCompressionType != 0 ? 0.3L : 0.4L);
  // An IN list can sum to more than 32 bits hold, so Count is capped, while Cost still uses the
  // full number.
  node->OptimizeEstimate().Count = static_cast<int32_t>(std::min<int64_t>(keys, INT32_MAX));
  node->OptimizeEstimate().Cost =
      static_cast<int64_t>(bytes) + static_cast<int64_t>(std::trunc(extra));
}

// C of a condition node whose index SelectConditionIndex selected.
int64_t ConditionKeys(TCursorFilters& filters, const TExpToken& node, const TFieldDefinition& f) {
  if (filters.Index().Definition().NoKeyStatistics) return 0;
  const TExpOperator op = node.TokenOperator();
  if (node.TokenType() != etEXTBINARY)
    return GetOptimizationCount(filters, op, f, node.RightExpToken(),
                                static_cast<uint16_t>(node.CompareMode().PartialLength));
  if (op == eoIN || op == eoNOTIN) {
    // The counts of the constants are simply added, so a constant listed twice counts twice; the
    // sum is an estimate and may exceed the number of records.
    int64_t sum = 0;
    for (int32_t i = 1; i < node.ArgumentCount(); ++i)
      sum += GetOptimizationCount(filters, op == eoIN ? eoEQ : eoNE, f, node.GetArgumentExpToken(i),
                                  0);
    return sum;
  }
  // For BETWEEN each half-open count is an upper bound, and the smaller one is taken. With the
  // keys 1 to 1000, BETWEEN 400 AND 450 gives min(601, 450) = 450, although 51 keys match.
  return std::min(GetOptimizationCount(filters, eoGE, f, node.GetArgumentExpToken(1), 0),
                  GetOptimizationCount(filters, eoLE, f, node.GetArgumentExpToken(2), 0));
}

}  // namespace

// Operands are labelled before the node that combines them. The walk does not descend into
// subtrees without fields or into single conditions, so the tokens below those keep the level they
// had.
TOptimizeLevel GetExpressionOptimizeLevel(TCursorFilters& filters, TExpToken* node,
                                          bool calculateCosts) {
  if (node == nullptr) return olNone;
  const int64_t recordSize = filters.PhysicalRecordSize();
  const auto finish = [&](TOptimizeLevel level) {
    node->SetOptimizeLevel(level);
    return level;
  };
  // Set before any return, so a node that ends as olNone carries the cost of a full scan; an index
  // estimate overwrites it later.
  if (calculateCosts) ScanCost(filters, node);
  // A subtree without fields has the same value for every record, so no record has to be read for
  // it.
  if (!ExpressionReferencesFields(node)) return finish(olFull);
  const TExpOperator op = node->TokenOperator();
  switch (node->TokenType()) {
    case etUNARY: {
      TExpToken* operand = node->LeftExpToken();
      const TOptimizeLevel level = GetExpressionOptimizeLevel(filters, operand, calculateCosts);
      if (op == eoNOT) {
        if (level == olNone) return finish(olNone);
        if (calculateCosts) {
          // On top of the operand's cost, NOT pays for reading the operand's records. With 100
          // records of 200 bytes and an operand cost of 2800 this is 22800.
          node->OptimizeEstimate().Count = operand->OptimizeEstimate().Count;
          node->OptimizeEstimate().Cost =
              operand->OptimizeEstimate().Cost + operand->OptimizeEstimate().Count * recordSize;
        }
        // Even a fully indexed operand yields only olPartial under NOT.
        return finish(olPartial);
      }
      if (op == eoMINUS || op == eoPLUS) {
        if (calculateCosts && operand != nullptr) {
          node->OptimizeEstimate().Count = operand->OptimizeEstimate().Count;
          node->OptimizeEstimate().Cost = operand->OptimizeEstimate().Cost;
        }
        return finish(level);
      }
      return finish(olNone);
    }
    case etBINARY:
      if (op == eoAND || op == eoOR) {
        TExpToken* l = node->LeftExpToken();
        TExpToken* r = node->RightExpToken();
        GetExpressionOptimizeLevel(filters, l, calculateCosts);
        GetExpressionOptimizeLevel(filters, r, calculateCosts);
        if (l == nullptr || r == nullptr) return finish(olNone);
        if (!calculateCosts)
          return finish(op == eoAND
                            ? EvaluateAndOptimizeLevels(l->OptimizeLevel(), r->OptimizeLevel())
                            : EvaluateOrOptimizeLevels(l->OptimizeLevel(), r->OptimizeLevel()));
        if (op == eoOR) {
          const TOptimizeLevel level =
              EvaluateOrOptimizeLevels(l->OptimizeLevel(), r->OptimizeLevel());
          if (level != olNone) {
            // Both sides have to be evaluated, so counts and costs add up; a record that satisfies
            // both is counted twice. With olNone the scan estimate set at the start remains.
            node->OptimizeEstimate().Count =
                l->OptimizeEstimate().Count + r->OptimizeEstimate().Count;
            node->OptimizeEstimate().Cost = l->OptimizeEstimate().Cost + r->OptimizeEstimate().Cost;
          }
          return finish(level);
        }
        // AND: the cheaper side may make testing the other side's records
        // cheaper than its index walk.
        const auto demote = [&](TExpToken* cheap, TExpToken* costly) {
          // With 200-byte records, a cheap side that leaves 10 records costs 2000 bytes to test. A
          // costly side with an index cost of 28000 is then demoted and takes over count 10 and
          // cost 2000.
          if (cheap->OptimizeEstimate().Count * recordSize < costly->OptimizeEstimate().Cost) {
            costly->SetOptimizeLevel(olNone);
            costly->OptimizeEstimate().Count = cheap->OptimizeEstimate().Count;
            costly->OptimizeEstimate().Cost = cheap->OptimizeEstimate().Count * recordSize;
          }
        };
        // Sides of equal cost are both left alone.
        if (l->OptimizeEstimate().Cost < r->OptimizeEstimate().Cost)
          demote(l, r);
        else if (r->OptimizeEstimate().Cost < l->OptimizeEstimate().Cost)
          demote(r, l);
        node->OptimizeEstimate().Count =
            std::min(l->OptimizeEstimate().Count, r->OptimizeEstimate().Count);
        // Equal costs are counted once, so two sides that each need a full scan are charged for
        // one scan.
        node->OptimizeEstimate().Cost =
            l->OptimizeEstimate().Cost == r->OptimizeEstimate().Cost
                ? l->OptimizeEstimate().Cost
                : l->OptimizeEstimate().Cost + r->OptimizeEstimate().Cost;
        // The levels are read again after a possible demotion: a full side beside a demoted one
        // gives olPartial.
        return finish(EvaluateAndOptimizeLevels(l->OptimizeLevel(), r->OptimizeLevel()));
      }
      // Has to come before the general case, which accepts only a field or UPPER/LOWER of a field
      // on the left and would reject the search call.
      if (IsTextSearchFunction(node->LeftExpToken())) {
        TTextSearchCondition condition;
        if (!SelectTextSearchIndex(filters, *node, condition)) return finish(olNone);
        if (calculateCosts) {
          // The search is actually run to get its count, and a search without a result counts as
          // finding all records. For a condition that is not Matching the remainder is charged: 40
          // found of 1000 gives 960.
          const auto records = filters.SearchTextIndex(*condition.Field, condition.SearchText);
          const int64_t all = filters.PhysicalRecordsUsed();
          const int64_t found = records ? static_cast<int64_t>(records->size()) : all;
          IndexCost(filters, node, condition.Matching ? found : std::max<int64_t>(all - found, 0));
        }
        return finish(olFull);
      }
      [[fallthrough]];
    case etCOMPARE:
    case etEXTBINARY: {
      TIndexCondition condition;
      if (!SelectConditionIndex(filters, *node, condition)) return finish(olNone);
      // A partial-length <> stays olPartial, and its cost includes reading the record behind each
      // counted key.
      const bool partialNE =
          node->TokenType() == etCOMPARE && op == eoNE && node->CompareMode().PartialLength > 0;
      if (calculateCosts) {
        const int64_t keys = ConditionKeys(filters, *node, *condition.Field);
        IndexCost(filters, node, keys);
        if (partialNE)
          node->OptimizeEstimate().Cost = node->OptimizeEstimate().Cost + keys * recordSize;
      }
      return finish(partialNE ? olPartial : olFull);
    }
    default:
      return finish(olNone);
  }
}

// The left token wins every tie, so equal conditions keep their order. A cheaper right token wins
// unless it has no index while the left one has. With equal costs, or without costs, the right one
// needs a strictly higher level.
TExpToken* CompareCosts(TExpToken* left, TExpToken* right, bool useCosts) noexcept {
  const TOptimizeLevel l = left->OptimizeLevel();
  const TOptimizeLevel r = right->OptimizeLevel();
  if (useCosts && left->OptimizeEstimate().Cost != right->OptimizeEstimate().Cost) {
    if (right->OptimizeEstimate().Cost < left->OptimizeEstimate().Cost &&
        (r != olNone || (l == olNone && r == olNone)))
      return right;
    return left;
  }
  if ((l == olNone && r != olNone) || (l == olPartial && r == olFull)) return right;
  return left;
}

namespace {

// Returns the best single condition of an AND chain and, on the way down, refreshes the upper
// links and depths. Anything other than a complete AND ends the descent and competes as a whole.
TExpToken* GetSmallestCost(TExpToken* upper, TExpToken* node, bool useCosts) {
  if (node->TokenType() == etBINARY && node->TokenOperator() == eoAND &&
      node->LeftExpToken() != nullptr && node->RightExpToken() != nullptr) {
    // The depths are set before the recursion because each operand derives those of its own
    // operands from its level.
    for (TExpToken* operand : {node->LeftExpToken(), node->RightExpToken()}) {
      operand->SetUpperExpToken(node);
      operand->SetLevel(node->Level() + 1);
    }
    return CompareCosts(GetSmallestCost(node, node->LeftExpToken(), useCosts),
                        GetSmallestCost(node, node->RightExpToken(), useCosts), useCosts);
  }
  node->SetUpperExpToken(upper);
  return node;
}

}  // namespace

bool RewriteExpression(TExpToken* node, bool useCosts) {
  if (node == nullptr) return false;
  // Levels count from the node being rewritten, so each recursive call starts again at 1. An OR or
  // NOT returns just below, which leaves AND chains inside it in their order.
  node->SetLevel(1);
  if (node->TokenType() != etBINARY || node->TokenOperator() != eoAND ||
      node->LeftExpToken() == nullptr || node->RightExpToken() == nullptr)
    return false;
  node->LeftExpToken()->SetLevel(2);
  node->RightExpToken()->SetLevel(2);
  TExpToken* l = GetSmallestCost(node, node->LeftExpToken(), useCosts);
  TExpToken* r = GetSmallestCost(node, node->RightExpToken(), useCosts);
  bool changed = false;
  TExpToken* winner = CompareCosts(l, r, useCosts);
  // In A AND (B AND C) with C cheapest, A is the shallower one and the two trade places: C AND (B
  // AND A). In (A AND B) AND C, swapping the operands is enough: C AND (A AND B).
  if (winner == r && l != r) {
    // The cheapest condition of the whole chain goes first (leftmost).
    if (l->Level() < r->Level())
      ExchangeExpTokens(l, r);
    else
      SwapExpTokenOperands(node);
    changed = true;
  } else if (winner == l && r->Level() < l->Level()) {
    // In (A AND B) AND C with B cheapest, the exchange gives (A AND C) AND B and the swap B AND (A
    // AND C). When the right condition is not shallower, nothing moves here and the recursion
    // brings the winner forward within the left side.
    ExchangeExpTokens(l, r);
    SwapExpTokenOperands(node);
    changed = true;
  }
  // Both calls are made before the results are combined; inside the || expression, an earlier true
  // would skip the remaining subchains.
  const bool left = RewriteExpression(node->LeftExpToken(), useCosts);
  const bool right = RewriteExpression(node->RightExpToken(), useCosts);
  return changed || left || right;
}

}  // namespace korval
