#pragma once
// The field values of one cursor's record buffers (RecordSize bytes): reading
// and writing a field by its number in the cursor's field list or, for the
// physical calls, in the table's; a BLOB field's signature and null flag;
// the expression fields computed from the others. The cursor owns them and
// its callers reach them through TDataCursor::Values(). A number that names
// no field raises 9985 (KORVAL_OUTOFRANGE).

#include <cstdint>

#include "engine/expr/values/exp_links.h"
#include "engine/storage/values/field_types.h"

namespace korval {

class TCursorState;
class TDataCursor;
class TExpToken;

// Fills `token` with the value of `field` in `recordBuffer` the way the
// expression evaluator reads a column: a string's text zero-terminated with
// its length + 1 as size, any other value at the field's DataSize, and the
// null flag from the field's blank state. BLOB values are not read here (no
// BLOB is opened): they come out blank.
void ReadFieldIntoToken(const TFieldDefinition& field, const uint8_t* recordBuffer,
                        TExpToken& token);
// The whole contents of the BLOB field `field` (a table field of `cursor`)
// of `recordBuffer` into `token`, read through a system BLOB opened on a copy
// of the record: a memo zero-terminated with its length + 1 as size (1 when
// blank), any other BLOB at its length; the null flag from the blank state.
void ReadBlobIntoToken(TDataCursor& cursor, const TFieldDefinition& field,
                       const uint8_t* recordBuffer, TExpToken& token);

class TCursorValues {
public:
  // `cursor` owns the values and outlives them.
  TCursorValues(TDataCursor& cursor, TCursorState& state) noexcept
      : FCursor(cursor), FState(state) {}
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
  // The field values expression fields (and a scan's conditions) are
  // computed from: the table's fields (physical numbering) of the record
  // being computed, the current record's when none is given.
  TExpFieldValues& ExpressionFieldReader() noexcept { return FExpressionFieldReader; }

private:
  class TExpressionFieldReader : public TExpFieldValues {
  public:
    explicit TExpressionFieldReader(TCursorValues& values) : FValues(values) {}
    void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override;

  private:
    TCursorValues& FValues;
  };

  const TFieldDefinition* FieldAtPos(uint16_t fieldNum) const noexcept;
  // PutField beside its common case: an expression field or a cursor that
  // has any, a field by number.
  void PutListField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                    bool writeToExpressions, bool blobEmpty);
  const TFieldDefinition& ListField(uint16_t fieldNum);
  void ReadExpressionField(const uint8_t* recordBuffer, TExpToken& token);

  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
  bool FCalculatingFields = false;
  TExpressionFieldReader FExpressionFieldReader{*this};
};

}  // namespace korval
