#pragma once
// A stored field's value taken from the record's bytes: what the filters'
// reader puts into a column's token of type `dataType` (the field's own)
// and TakeValueInto takes from it — NULL when the field is blank, a text
// up to its first zero byte, any other value its field's size in bytes.
// Not for BLOBs. A null record (an outer join's NULL record) gives NULL.
// `pseudo` is IsPseudoField(field), asked once for every record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/result_rows.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The value's first byte; null for NULL.
inline const uint8_t* StoredValueAt(const TFieldDefinition& field, bool pseudo,
                                    const uint8_t* record) noexcept {
  if (record == nullptr || (!pseudo && record[field.Offset] == 0)) return nullptr;
  return record + field.Offset + (pseudo ? 0 : 1);
}

// The value's first byte, its byte count in `size`; null for NULL.
inline const uint8_t* StoredValueBytes(const TFieldDefinition& field, bool pseudo, uint8_t dataType,
                                       const uint8_t* record, size_t& size) noexcept {
  const uint8_t* value = StoredValueAt(field, pseudo, record);
  if (value == nullptr) return nullptr;
  size = IsExpTextType(dataType) ? strnlen(reinterpret_cast<const char*>(value), field.DataSize)
                                 : field.DataSize;
  return value;
}

// The value into `v`, reusing its room.
inline void TakeStoredValue(const TFieldDefinition& field, bool pseudo, uint8_t dataType,
                            const uint8_t* record, TResultValue& v) {
  v.DataType = dataType;
  size_t size = 0;
  const uint8_t* value = StoredValueBytes(field, pseudo, dataType, record, size);
  v.IsNull = value == nullptr;
  if (v.IsNull)
    v.Bytes.clear();
  else
    v.Bytes.assign(value, value + size);
}

}  // namespace korval
