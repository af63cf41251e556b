// Field values of a cursor's record buffers.

#include "engine/cursor/core/cursor_values.h"

#include <cstring>
#include <span>

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

void TCursorValues::ResolveFieldWrite(const TFieldDefinition& field, uint8_t* recordBuffer,
                                      const uint8_t* fieldBuffer, bool writeToExpressions,
                                      bool blobEmpty) {
  if (field.ExpressionField && !writeToExpressions) return;
  if (!WriteFieldValueInline(field, recordBuffer, blobEmpty, fieldBuffer)) return;
  // Expression fields follow every change of the fields they are computed from.
  if (!field.ExpressionField && FState.FFields.HasExpressionFields())
    CalculateExpressionFields(recordBuffer);
}

// Field `fieldNum` of the cursor's list as GetFieldDefinition finds it. A
// field by position, as walks and appends address them, comes straight from
// the list (FieldAtPos); pseudo-field numbers and numbering by field number
// take the look-up (the two highest numbers).
inline const TFieldDefinition* TCursorValues::FieldAtPos(uint16_t fieldNum) const noexcept {
  const std::span<const TFieldDefinition> fields = FState.FFields.All();
  if (!FState.FMode.AlteringStructure && fieldNum >= 1 && fieldNum <= fields.size() &&
      fieldNum < RECORDHASH_FIELD_NUM)
    return &fields[fieldNum - 1u];
  return nullptr;
}

inline const TFieldDefinition& TCursorValues::ListField(uint16_t fieldNum) {
  const TFieldDefinition* field = FieldAtPos(fieldNum);
  return field != nullptr ? *field : FState.FDefinitions.GetFieldDefinition(fieldNum);
}

void TCursorValues::GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                             bool& isBlank) {
  ReadFieldValue(ListField(fieldNum), recordBuffer, isBlank, fieldBuffer);
}

void TCursorValues::GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer,
                                     uint8_t* fieldBuffer, bool& isBlank) {
  ReadFieldValue(FState.FDefinitions.GetPhysicalFieldDefinition(fieldNum), recordBuffer,
                 isBlank, fieldBuffer);
}

// Every way out of the common case is a call in tail position, so that a
// record built field by field writes each value without saving registers.
void TCursorValues::PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                             bool writeToExpressions, bool blobEmpty) {
  const TFieldDefinition* field = FieldAtPos(fieldNum);
  // Without expression fields a write is the value's write alone.
  if (field == nullptr || field->ExpressionField || FState.FFields.HasExpressionFields())
    return PutListField(fieldNum, recordBuffer, fieldBuffer, writeToExpressions, blobEmpty);
  WriteFieldValueInline(*field, recordBuffer, blobEmpty, fieldBuffer);
}

void TCursorValues::PutListField(uint16_t fieldNum, uint8_t* recordBuffer,
                                 const uint8_t* fieldBuffer, bool writeToExpressions,
                                 bool blobEmpty) {
  ResolveFieldWrite(ListField(fieldNum), recordBuffer, fieldBuffer, writeToExpressions, blobEmpty);
}

void TCursorValues::PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer,
                                     const uint8_t* fieldBuffer, bool blobEmpty) {
  WriteFieldValue(FState.FDefinitions.GetPhysicalFieldDefinition(fieldNum), recordBuffer,
                  blobEmpty, fieldBuffer);
}

namespace {

// The field a BLOB call by number addresses.
const TFieldDefinition& BlobCallField(TCursorDefinitions& definitions, uint16_t fieldNum,
                                      bool usePhysicalFields) {
  return usePhysicalFields ? definitions.GetPhysicalFieldDefinition(fieldNum)
                           : definitions.GetFieldDefinition(fieldNum);
}

}  // namespace

int32_t TCursorValues::GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer,
                                        bool usePhysicalFields) {
  return korval::GetBlobSignature(
      BlobCallField(FState.FDefinitions, fieldNum, usePhysicalFields), recordBuffer);
}

void TCursorValues::PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer,
                                     int32_t blobSignature, bool usePhysicalFields) {
  korval::PutBlobSignature(BlobCallField(FState.FDefinitions, fieldNum, usePhysicalFields),
                           recordBuffer, blobSignature);
}

void TCursorValues::ResetBlobNull(uint16_t fieldNum, uint8_t* recordBuffer,
                                  bool usePhysicalFields) {
  recordBuffer[BlobCallField(FState.FDefinitions, fieldNum, usePhysicalFields).Offset] = 1;
}

void TCursorValues::ClearRecord(uint8_t* recordBuffer) const {
  std::memset(recordBuffer, 0, FState.FFields.RecordSize());
}

}  // namespace korval
