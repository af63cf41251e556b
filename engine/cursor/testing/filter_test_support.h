#pragma once
// Filters against a plain evaluation (never linked into the engine): the
// records a filter text selects when every record is tested alone, and a
// run of one text with the index path on (with and without costs) and off.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/record_layout.h"

namespace korval::testing {

// The checker's field callback: binds a name to the cursor's field.
inline bool LookUpCursorField(void* self, TExpToken& token) {
  auto* cursor = static_cast<TDataCursor*>(self);
  for (const TFieldDefinition& f : cursor->DataTable()->Fields()) {
    if (f.FieldName != token.FieldName()) continue;
    token.SetFieldNumber(f.FieldNum);
    token.SetDataType(f.DataType);
    token.SetSubType(f.SubType);
    token.SetDataSize(f.DataSize);
    token.SetDataDecimals(f.DataDecimals);
    return true;
  }
  return false;
}

// The records (physical numbers) that pass `text`, each evaluated alone
// with the filters' field reader.
inline std::set<int32_t> PlainFilterRecords(TDataCursor& cursor, TCursorFilters& filters,
                                            const std::string& text) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  parser.SetErrorCode(KORVAL_INVALIDFILTER);
  verifier.SetErrorCode(KORVAL_INVALIDFILTER);
  verifier.SetFieldCallback(&cursor, &LookUpCursorField);
  TExpTreePtr tree = parser.ParseCompleteExpression(text, {pmAllowExtPredicates});
  verifier.VerifyExpression(tree.get(), true, false);
  std::set<int32_t> result;
  std::vector<uint8_t> record(cursor.RecordSize());
  for (int32_t n = 1; n <= cursor.DataTable()->PhysicalRecordsUsed(); ++n) {
    EXPECT_TRUE(cursor.GetRecord(n, false, DirectionNone, record.data(), false));
    if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
    EvaluateExpression(*tree, record.data(), filters.FieldValues(), 0);
    if (ReadWord(*tree) != 0) result.insert(n);
  }
  return result;
}

inline std::set<int32_t> BitmapRecords(const TDataBitmap& bitmap) {
  std::set<int32_t> result;
  int32_t n = 0;
  while (bitmap.NextBitSet(n)) result.insert(n);
  return result;
}

// Every node of the tree to be tested on the records.
inline void LabelNone(TExpToken* node) {
  if (node == nullptr) return;
  node->SetOptimizeLevel(olNone);
  LabelNone(node->LeftExpToken());
  LabelNone(node->RightExpToken());
  for (TExpToken* argument : node->ArgumentExpTokens()) LabelNone(argument);
}

// `text` as a filter with the index path on (costs or not) and off: each
// must select `expected`. Returns the level the optimiser gave.
inline TOptimizeLevel CheckFilterModes(TCursorFilters& filters, const std::string& text,
                                       const std::set<int32_t>& expected,
                                       bool caseInsensitive = false) {
  SCOPED_TRACE(text);
  TOptimizeLevel level = olNone;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const int32_t h = filters.AddFilter(
        {.FilterExpr = text, .CalculateCosts = mode == 1, .CaseInsensitive = caseInsensitive});
    TFilter& filter = filters.FindFilter(h);
    if (mode == 0) level = filter.OptimizeLevel();
    if (mode == 2) LabelNone(filter.FilterTokens());
    // A tree that is one key range gives its records, rising, from a walk.
    std::vector<int32_t> ranged;
    if (filter.FewRangeRecords(SIZE_MAX, ranged)) {
      EXPECT_EQ(ranged, std::vector<int32_t>(expected.begin(), expected.end()));
    }
    filters.ActivateFilter(h);
    EXPECT_EQ(BitmapRecords(filters.FilterBitmap()), expected);
    EXPECT_EQ(filters.FilterRecordCount(), static_cast<int32_t>(expected.size()));
    filters.DropFilter(h);
  }
  return level;
}

}  // namespace korval::testing
