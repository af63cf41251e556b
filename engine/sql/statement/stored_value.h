#pragma once
// A stored field's value taken from the record's bytes: what the filters'
// reader puts into a column's token of type `dataType` (the field's own)
// and TakeValueInto takes from it — NULL when the field is blank, a text
// up to its first zero byte, any other value its field's size in bytes.
// Not for BLOBs. A null record (an outer join's NULL record) gives NULL.
// `pseudo` is IsPseudoField(field), asked once for every record.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/sql/expr/values/exp_values.h"
#include "engine/sql/statement/result_rows.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The place of the first zero among the sizeof(TWord) bytes at `bytes`;
// sizeof(TWord) when none is.
template <class TWord>
[[gnu::always_inline]] inline size_t FirstZeroByte(const uint8_t* bytes) noexcept {
  constexpr TWord Low7 = static_cast<TWord>(0x7F7F7F7F7F7F7F7FULL);
  TWord word = 0;
  std::memcpy(&word, bytes, sizeof word);
  // The high bit of each zero byte, and of no other.
  const auto zero = static_cast<TWord>(~(((word & Low7) + Low7) | word | Low7));
  if (zero == 0) return sizeof word;
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(zero)
                                                             : std::countl_zero(zero);
  return static_cast<size_t>(bit / 8);
}

// The length of a stored text of a field of `size` bytes: up to its first
// zero byte or the field's end. Codes and names are short: they are
// measured a word at a time in place, where a library call would cost
// more than the bytes it looks at.
inline size_t StoredTextLength(const uint8_t* value, size_t size) noexcept {
  constexpr size_t LongText = 64;
  if (size > LongText) return strnlen(reinterpret_cast<const char*>(value), size);
  if (size >= 8) {
    size_t n = 0;
    for (; n + 8 <= size; n += 8)
      if (const size_t zero = FirstZeroByte<uint64_t>(value + n); zero < 8) return n + zero;
    // The last eight bytes, overlapping those looked at: none of those is zero.
    if (n < size)
      if (const size_t zero = FirstZeroByte<uint64_t>(value + size - 8); zero < 8)
        return size - 8 + zero;
    return size;
  }
  if (size >= 4) {
    if (const size_t zero = FirstZeroByte<uint32_t>(value); zero < 4) return zero;
    if (const size_t zero = FirstZeroByte<uint32_t>(value + size - 4); zero < 4)
      return size - 4 + zero;
    return size;
  }
  size_t n = 0;
  while (n < size && value[n] != 0) ++n;
  return n;
}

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
  size = IsExpTextType(dataType) ? StoredTextLength(value, field.DataSize) : field.DataSize;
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
