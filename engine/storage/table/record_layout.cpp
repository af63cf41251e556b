/*
 * Builds the definitions of the two record prefix values and works out field positions and record
 * length. For new definitions LayOutFields comes before ComputeRecordLength, which sums the
 * DataSize values it fills in.
 */
#include "engine/storage/table/record_layout.h"

namespace korval {

TFieldDefinition MakeRecordIDField() {
  TFieldDefinition d;
  d.FieldNum = RECORDID_FIELD_NUM;
  d.FieldName = "RecordID";
  d.DataType = DATATYPE_INTEGER;
  d.DataSize = 4;
  d.Offset = RECORD_ID_OFFSET;
  return d;
}

TFieldDefinition MakeRecordHashField() {
  TFieldDefinition d;
  d.FieldNum = RECORDHASH_FIELD_NUM;
  d.FieldName = "RecordHash";
  d.DataType = DATATYPE_BYTES;
  d.SubType = SUBTYPE_RECORDHASH;
  d.Length = RECORD_HASH_SIZE;
  d.DataSize = RECORD_HASH_SIZE;
  d.Offset = RECORD_HASH_OFFSET;
  return d;
}

int64_t ComputeRecordLength(std::span<const TFieldDefinition> definitions) noexcept {
  int64_t length = RECORD_PREFIX_SIZE;
  for (const TFieldDefinition& d : definitions)
    if (!d.ExpressionField) length += int64_t{d.DataSize} + 1;
  // Adding 7 before the division rounds up: 30 becomes 37 / 8 = 4, so 32, while 32 stays 32.
  return (length + 7) / 8 * 8;
}

void LayOutFields(std::span<TFieldDefinition> definitions) noexcept {
  uint32_t offset = RECORD_PREFIX_SIZE;
  uint16_t number = 0;
  for (TFieldDefinition& d : definitions) {
    d.FieldNum = ++number;
    // Comes before the offset step below, which adds this DataSize.
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    d.Offset = static_cast<uint16_t>(offset);
    offset += d.DataSize + 1u;
  }
}

}  // namespace korval
