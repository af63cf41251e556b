#pragma once
// The system bytes and field values of a record buffer (the layout of
// table/record_layout.h, followed in a cursor's buffers by the cursor's
// expression fields). Callers pass buffers large enough for the definitions
// they name; nothing here checks a buffer's size.
//
// A field's value: the not-null byte at Offset (1 = has a value) and
// DataSize value bytes after it. The pseudo-fields RecordID and RecordHash
// have no not-null byte: their Offset points at the value (bytes 5 and 9).

#include <cstdint>
#include <cstring>

#include "engine/storage/codec/md5.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// Inline: a block read checks and numbers every record it copies.
inline uint8_t GetRecordStatus(const uint8_t* recordBuffer) noexcept {
  return recordBuffer[RECORD_STATUS_OFFSET];
}
void PutRecordStatus(uint8_t recordStatus, uint8_t* recordBuffer) noexcept;
int32_t GetRecordNo(const uint8_t* recordBuffer) noexcept;
inline void PutRecordNo(int32_t value, uint8_t* recordBuffer) noexcept {
  EncodeFixed32(recordBuffer + RECORD_NUMBER_OFFSET, static_cast<uint32_t>(value));
}
int32_t GetRecordID(const uint8_t* recordBuffer) noexcept;
void PutRecordID(int32_t value, uint8_t* recordBuffer) noexcept;
TMD5Digest GetRecordHash(const uint8_t* recordBuffer) noexcept;
void PutRecordHash(const TMD5Digest& value, uint8_t* recordBuffer) noexcept;

// The BLOB signature: the int32 at the field's Offset + 5.
int32_t GetBlobSignature(const TFieldDefinition& field, const uint8_t* recordBuffer) noexcept;
void PutBlobSignature(const TFieldDefinition& field, uint8_t* recordBuffer,
                      int32_t blobSignature) noexcept;

inline bool IsPseudoField(const TFieldDefinition& field) noexcept {
  return field.FieldNum == RECORDID_FIELD_NUM || field.FieldNum == RECORDHASH_FIELD_NUM;
}

// Value bytes of a BLOB field that reads and writes move: the block number
// or negated handle; the signature behind it is kept apart.
inline constexpr uint16_t BLOB_REFERENCE_SIZE = 4;

// Reads a field: isBlank from the not-null byte (never blank for the
// pseudo-fields); `fieldBuffer` (may be null) receives the value bytes, 4 of
// a BLOB field (its block number or negated handle), DataSize of any other,
// also when the field is blank (they are zero then). Inline: walks read two
// or three fields of every record.
inline void ReadFieldValue(const TFieldDefinition& field, const uint8_t* recordBuffer,
                           bool& isBlank, uint8_t* fieldBuffer) noexcept {
  if (IsPseudoField(field)) {
    isBlank = false;
    if (fieldBuffer != nullptr)
      std::memcpy(fieldBuffer, recordBuffer + field.Offset, field.DataSize);
    return;
  }
  isBlank = recordBuffer[field.Offset] == 0;
  if (fieldBuffer == nullptr) return;
  const uint8_t* value = recordBuffer + field.Offset + 1;
  const uint16_t size = field.DataType == DATATYPE_BLOB ? BLOB_REFERENCE_SIZE : field.DataSize;
  // Integers, dates, money and doubles: copies of a fixed size, without a
  // call.
  if (size == 4)
    std::memcpy(fieldBuffer, value, 4);
  else if (size == 8)
    std::memcpy(fieldBuffer, value, 8);
  else
    std::memcpy(fieldBuffer, value, size);
}

// Writes a field; a null `fieldBuffer` makes it blank (a BLOB field keeps
// its 4 value bytes). Strings are cut to DataSize − 1 bytes without
// splitting a double-byte character, lose trailing blanks unless fixed-length,
// take the field's CharCase, and an empty text is blank. Booleans other than
// 0 and 1 become 1. A BLOB value that is a negated handle sets the not-null
// byte from `blobEmpty`; a block number leaves it as it was. Pseudo-fields are
// never written. Returns false when nothing was written.
bool WriteFieldValue(const TFieldDefinition& field, uint8_t* recordBuffer, bool blobEmpty,
                     const uint8_t* fieldBuffer);
// The same; the values stored as given (integers, dates, money, doubles)
// are copied inline, 2, 4 and 8 bytes without a call: a caller that builds
// records field by field writes mostly those.
inline bool WriteFieldValueInline(const TFieldDefinition& field, uint8_t* recordBuffer,
                                  bool blobEmpty, const uint8_t* fieldBuffer) {
  // Bit t: values of type t are converted on the way in (texts, BLOB
  // references, booleans).
  constexpr uint32_t Converted =
      1u << DATATYPE_STRING | 1u << DATATYPE_BLOB | 1u << DATATYPE_BOOLEAN;
  static_assert(DATATYPE_STRING < 32 && DATATYPE_BLOB < 32 && DATATYPE_BOOLEAN < 32);
  if (fieldBuffer == nullptr ||
      (field.DataType < 32 && ((Converted >> field.DataType) & 1u) != 0) || IsPseudoField(field))
    return WriteFieldValue(field, recordBuffer, blobEmpty, fieldBuffer);
  uint8_t* value = recordBuffer + field.Offset + 1;
  switch (field.DataSize) {
    case 2:
      std::memcpy(value, fieldBuffer, 2);
      break;
    case 4:
      std::memcpy(value, fieldBuffer, 4);
      break;
    case 8:
      std::memcpy(value, fieldBuffer, 8);
      break;
    default:
      std::memcpy(value, fieldBuffer, field.DataSize);
      break;
  }
  recordBuffer[field.Offset] = 1;
  return true;
}

}  // namespace korval
