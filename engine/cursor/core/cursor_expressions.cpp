// Expression fields: values computed from the other fields of a record and
// kept behind the table's record in the cursor's buffers.

#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/values/exp_token.h"

namespace korval {

namespace {

// Sets a flag for the lifetime of the scope.
class TFlagScope {
public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& FFlag;
};

}  // namespace

void TCursorValues::CalculateExpressionFields(uint8_t* recordBuffer) {
  if (!FState.FFields.HasExpressionFields() || FCalculatingFields) return;
  const int32_t localeID =
      FState.FDataTable != nullptr ? FState.FDataTable->LocaleID() : 0;
  EvaluateCalculatedColumns(FState.FFields.All(), recordBuffer, &FExpressionFieldReader,
                            localeID);
}

void TCursorValues::TExpressionFieldReader::ReadFieldValue(const uint8_t* recordBuffer,
                                                           TExpToken& token) {
  FValues.ReadExpressionField(recordBuffer, token);
}

void TCursorValues::ReadExpressionField(const uint8_t* recordBuffer, TExpToken& token) {
  if (FCalculatingFields) return;
  TFlagScope calculating(FCalculatingFields);
  const uint8_t* record =
      recordBuffer != nullptr ? recordBuffer : FState.FCurrentRecord.data();
  ReadFieldIntoToken(FState.FDefinitions.FieldDefinition(token.FieldNumber(), true, false),
                     record, token);
}

void ReadFieldIntoToken(const TFieldDefinition& field, const uint8_t* recordBuffer,
                        TExpToken& token) {
  bool isBlank = true;
  if (field.DataType == DATATYPE_STRING || field.DataType == DATATYPE_BLOB) {
    // The text is read aside (on the stack unless the field is long) so the
    // token is sized to its length once. BLOB values are read through open
    // BLOBs, which are not kept here: an expression over a BLOB field sees
    // it blank.
    uint8_t local[256];
    std::vector<uint8_t> large;
    uint8_t* value = local;
    if (field.DataSize > sizeof local) {
      large.resize(field.DataSize);
      value = large.data();
    }
    size_t length = 0;
    if (field.DataType != DATATYPE_BLOB) {
      korval::ReadFieldValue(field, recordBuffer, isBlank, value);
      length = strnlen(reinterpret_cast<const char*>(value), field.DataSize);
    }
    token.SetDataSize(static_cast<int32_t>(length + 1));
    std::memcpy(token.Value(), value, length);
    token.Value()[length] = 0;
  } else {
    // Straight into the token's own buffer.
    if (token.ValueBufferSize() < field.DataSize) token.SetDataSize(field.DataSize);
    korval::ReadFieldValue(field, recordBuffer, isBlank, token.Value());
  }
  token.SetIsNull(isBlank);
}

void ReadBlobIntoToken(TDataCursor& cursor, const TFieldDefinition& field,
                       const uint8_t* recordBuffer, TExpToken& token) {
  TCursorState& state = StateOf(cursor);
  std::vector<uint8_t> record(recordBuffer, recordBuffer + state.FFields.RecordSize());
  bool isBlank = true;
  korval::ReadFieldValue(field, record.data(), isBlank, nullptr);
  const bool memo = field.SubType == SUBTYPE_MEMO;
  if (isBlank) {
    token.SetDataSize(memo ? 1 : 0);
    token.Value()[0] = 0;
  } else {
    const int32_t size =
        state.FBlobs->OpenBlob(field.FieldNum, record.data(), TBlobOpenMode::ReadOnly, true, true);
    try {
      token.SetDataSize(size + (memo ? 1 : 0));
      if (size > 0)
        state.FBlobs->GetBlob(field.FieldNum, record.data(), 0, size, token.Value(), true);
    } catch (...) {
      // The system BLOB goes with the failed read, or the cursor keeps it.
      state.FBlobs->FreeBlob(field.FieldNum, record.data(), true);
      throw;
    }
    if (memo) token.Value()[size] = 0;
    state.FBlobs->FreeBlob(field.FieldNum, record.data(), true);
  }
  token.SetIsNull(isBlank);
}

}  // namespace korval
