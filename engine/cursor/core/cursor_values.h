#pragma once
// The field values of one cursor's record buffers (RecordSize bytes): reading
// and writing a field by its number in the cursor's field list or, for the
// physical calls, in the table's; a BLOB field's signature and null flag;
// the expression fields computed from the others. The cursor owns them and
// its callers reach them through TDataCursor::Values(). A number that names
// no field raises 9985 (KORVAL_OUTOFRANGE).

#include <cstdint>

#include "engine/storage/values/field_types.h"

namespace korval {

class TDataCursor;

class TCursorValues {
public:
  // `cursor` owns the values and outlives them.
  explicit TCursorValues(TDataCursor& cursor) noexcept : FCursor(cursor) {}
  TCursorValues(const TCursorValues&) = delete;
  TCursorValues& operator=(const TCursorValues&) = delete;

  void GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                bool& isBlank);
  // A null fieldBuffer makes the field blank. Expression fields change only
  // with writeToExpressions.
  void PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                bool writeToExpressions = false, bool blobEmpty = false);
  void GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                        bool& isBlank);
  void PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                        bool blobEmpty = false);
  // Writes `field` (a field of the list) unless it is an expression field
  // and not writeToExpressions; the expression fields follow the change.
  void ResolveFieldWrite(const TFieldDefinition& field, uint8_t* recordBuffer,
                         const uint8_t* fieldBuffer, bool writeToExpressions, bool blobEmpty);

  int32_t GetBlobSignature(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  void PutBlobSignature(uint16_t fieldNum, uint8_t* recordBuffer, int32_t blobSignature,
                        bool usePhysicalFields);
  void ResetBlobNull(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields);

  // Zeroes a record buffer.
  void ClearRecord(uint8_t* recordBuffer) const;
  // Computes the expression fields of `recordBuffer` from its other fields
  // (nothing while a computation is running).
  void CalculateExpressionFields(uint8_t* recordBuffer);

private:
  const TFieldDefinition& ListField(uint16_t fieldNum);

  TDataCursor& FCursor;
};

}  // namespace korval
