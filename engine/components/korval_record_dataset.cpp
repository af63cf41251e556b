/*
 * Shows one record in memory that this class does not own as a dataset with a single row. Bind
 * closes an open dataset, stores the cursor and buffer pointers and opens again, so the framework
 * picks up the new buffer. Field reads and writes then go straight to that buffer, or to the
 * old-values buffer while the state is dsOldValue. A position counter stands in for cursor
 * movement, so the bound cursor is not moved by GetRecord.
 */
#include "engine/components/korval_record_dataset.h"

#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_defs.h"

namespace korval {

using fw::TDataSetState;
using fw::TGetResult;

TKORVALRecordDataSet::TKORVALRecordDataSet(fw::TComponent* owner) : TKORVALDataSet(owner) {
  FSingleRecord = true;
}

TKORVALRecordDataSet::~TKORVALRecordDataSet() {
  // Closing happens here because virtual calls made later, from the base destructors, no longer
  // reach this class's overrides.
  SetDestroying();
  if (Active()) Close();
}

void TKORVALRecordDataSet::Bind(TDataCursor* cursor, int32_t recordNumber, bool physicalFields,
                                uint8_t* recordBuffer, const uint8_t* oldRecordBuffer) {
  // Every framework buffer is the engine's record: an open dataset takes
  // the new one by opening again.
  if (Active()) Close();
  FBoundCursor = cursor;
  FPhysicalFields = physicalFields;
  FRecordNumber = recordNumber;
  FRecordBuffer = recordBuffer;
  FOldRecordBuffer = oldRecordBuffer;
  Open();
}

void TKORVALRecordDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  OpenFields();
  FPosition = 0;
}

void TKORVALRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

TGetResult TKORVALRecordDataSet::GetRecord(fw::TRecordBuffer, fw::TGetMode mode, bool) {
  if (FHandle == nullptr) return TGetResult::grError;
  switch (mode) {
    case fw::TGetMode::gmCurrent:
      if (FPosition == 1) return TGetResult::grOK;
      return FPosition > 1 ? TGetResult::grEOF : TGetResult::grBOF;
    // From 0, the first Next gives 1 and grOK, and the second gives 2 and grEOF. Prior from 1
    // gives 0 and grBOF.
    case fw::TGetMode::gmNext:
      ++FPosition;
      return FPosition < 2 ? TGetResult::grOK : TGetResult::grEOF;
    case fw::TGetMode::gmPrior:
      --FPosition;
      return FPosition < 1 ? TGetResult::grBOF : TGetResult::grOK;
  }
  return TGetResult::grError;
}

fw::TRecordBuffer TKORVALRecordDataSet::GetActiveRecordBuffer() {
  if (State() == TDataSetState::dsOldValue) {
    // Read-only through the field objects: SetStateFieldValue ignores it.
    return const_cast<uint8_t*>(FOldRecordBuffer);
  }
  return FRecordBuffer;
}

bool TKORVALRecordDataSet::GetFieldData(fw::TField& field, std::span<uint8_t> buffer) {
  // The engine's record has no calculated area.
  if (field.FieldNo() <= 0) return false;
  return TKORVALDataSet::GetFieldData(field.FieldNo(), buffer);
}

void TKORVALRecordDataSet::SetFieldData(fw::TField& field, std::span<const uint8_t> buffer) {
  const TDataSetState state = State();
  if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert &&
      state != TDataSetState::dsSetKey) {
    fw::DatabaseError(fw::msg::SNotEditModes, this);
  }
  // The state check comes first, so a write outside the edit states raises an error even for a
  // calculated field. In an edit state such a write is dropped silently, with no change event.
  if (field.FieldNo() <= 0 || FRecordBuffer == nullptr) return;
  TKORVALDataSet::StoreFieldValue(field, buffer, FRecordBuffer);
  DataEvent(fw::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

void TKORVALRecordDataSet::SetStateFieldValue(TDataSetState state, fw::TField& field,
                                              const fw::Variant& value) {
  // Old values are const memory handed out through a cast, so writes must stop here.
  if (state == TDataSetState::dsOldValue) return;
  fw::TDataSet::SetStateFieldValue(state, field, value);
}

}  // namespace korval
