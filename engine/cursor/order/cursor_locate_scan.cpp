// Locating records by field values: through an index that starts with the
// fields, or by evaluating a condition over every record of the cursor's own
// order.
//
// The scan condition is one comparison per field, joined left-deep with AND:
// ((f1 = v1) AND (f2 = v2)) AND (f3 = v3) … Each comparison is a prepared
// text comparison node (etCOMPARE), so strings honour the case flag and the
// partial length; a value taken from a blank field is a NULL constant, and a
// NULL equals a NULL under the evaluator's two-valued rules, so a blank field
// locates the records where that field is blank.

#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/position_mark.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "engine/expr/values/exp_values.h"

namespace korval {

namespace {

// Boolean nodes hold a 16-bit word.
constexpr int32_t BOOLEAN_TOKEN_SIZE = 2;

void Attach(TExpToken& node, TExpTreePtr left, TExpTreePtr right) {
  left->SetUpperExpToken(&node);
  right->SetUpperExpToken(&node);
  node.SetLeftExpToken(left.release());
  node.SetRightExpToken(right.release());
}

TExpTreePtr BooleanNode(TExpTokenType type, TExpOperator op, const char* literal) {
  TExpTreePtr node(new TExpToken());
  node->SetTokenType(type);
  node->SetTokenOperator(op);
  node->SetTokenLiteral(literal);
  node->SetDataType(DATATYPE_BOOLEAN);
  node->SetDataSize(BOOLEAN_TOKEN_SIZE);
  return node;
}

// field = the field's value in `recordBuffer`. The constant is what `reader`
// makes of that record, as it will make the field node of every record
// scanned (text size, NULL flag): both sides have one representation.
TExpTreePtr FieldComparison(const TFieldDefinition& field, const uint8_t* recordBuffer,
                            bool isCaseInsensitive, uint16_t partialLength,
                            TExpFieldValues& reader) {
  TExpTreePtr column(new TExpToken());
  column->SetTokenType(etFIELD);
  column->SetTokenLiteral(field.FieldName);
  column->SetFieldName(field.FieldName);
  column->SetFieldNumber(field.FieldNum);
  column->SetDataType(field.DataType);
  column->SetSubType(field.SubType);
  column->SetDataSize(field.DataSize);
  column->SetDataDecimals(field.DataDecimals);

  reader.ReadFieldValue(recordBuffer, *column);
  TExpTreePtr value(new TExpToken());
  value->SetTokenType(etCONST);
  CopyExpValue(*value, *column);

  TExpTreePtr compare = BooleanNode(etCOMPARE, eoEQ, "=");
  compare->CompareMode().CaseInsensitive = isCaseInsensitive;
  compare->CompareMode().PartialLength = partialLength;
  Attach(*compare, std::move(column), std::move(value));
  return compare;
}

}  // namespace

bool TCursorSearch::Locate(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                           bool isCaseInsensitive, uint16_t lastPartialLength,
                           uint8_t* newRecordBuffer) {
  if (recordBuffer == nullptr || fields.empty()) return false;
  TCursorReadScope scope(FCursor);
  uint8_t indexPos = 0;
  // A range belongs to the current index: another index would look past it.
  if (IndexAvailableForFields(fields, isCaseInsensitive, false, indexPos) &&
      (!FState.FRangeInEffect || indexPos == FState.FIndexPos)) {
    const auto count = static_cast<int32_t>(fields.size());
    if (lastPartialLength != 0)
      return LocateByIndex(indexPos, recordBuffer, newRecordBuffer, lastPartialLength, true,
                           count - 1);
    return LocateByIndex(indexPos, recordBuffer, newRecordBuffer, 0, false, count);
  }
  return LocateByScan(fields, recordBuffer, isCaseInsensitive, lastPartialLength, newRecordBuffer);
}

bool TCursorSearch::LocateByScan(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                                 bool isCaseInsensitive, uint16_t lastPartialLength,
                                 uint8_t* newRecordBuffer) {
  if (recordBuffer == nullptr || fields.empty()) return false;
  TCursorReadScope scope(FCursor);

  TExpTreePtr condition;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& field = FState.FDefinitions.FieldDefinition(fields[i], true, true);
    const bool partial = i + 1 == fields.size() && field.DataType == DATATYPE_STRING;
    TExpTreePtr compare =
        FieldComparison(field, recordBuffer, isCaseInsensitive, partial ? lastPartialLength : 0,
                        FState.FValues.ExpressionFieldReader());
    if (!condition) {
      condition = std::move(compare);
      continue;
    }
    TExpTreePtr both = BooleanNode(etBINARY, eoAND, "AND");
    Attach(*both, std::move(condition), std::move(compare));
    condition = std::move(both);
  }

  const TPositionMark start = FState.FSteps->MarkPosition();
  const auto returnToStart = [&] { FState.FSteps->ReturnToMark(start); };

  bool found = false;
  try {
    const int32_t localeID = FState.FDataTable->LocaleID();
    FState.FNavigation->PositionAtFirst();
    FState.FNavigation->RefreshCurrentRecord(DirectionForward);
    FState.FNavigation->VerifyCurrentRecord(DirectionForward);
    while (!FState.AtEOF()) {
      EvaluateExpression(*condition, FState.FCurrentRecord.data(),
                         &FState.FValues.ExpressionFieldReader(), localeID);
      if (ReadBoolean(*condition)) {
        found = true;
        break;
      }
      FState.FNavigation->MoveBy(1);
      FState.FNavigation->RefreshCurrentRecord(DirectionForward);
      FState.FNavigation->VerifyCurrentRecord(DirectionForward);
    }
  } catch (...) {
    try {
      returnToStart();
    } catch (...) {
      // The first error is the one to report; the position is then
      // wherever the scan stopped.
    }
    throw;
  }
  if (!found) {
    returnToStart();
    return false;
  }
  if (newRecordBuffer != nullptr)
    std::memcpy(newRecordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return true;
}

}  // namespace korval
