#include "engine/cursor/core/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

namespace {

// The BLOB signature's place behind the reference.
constexpr uint16_t BLOB_SIGNATURE_OFFSET = 5;

// Stores `stored` (at most DataSize bytes) and clears the rest; the field
// buffer may be the value's own bytes, so the text is moved.
void StoreText(const TFieldDefinition& field, uint8_t* value, uint8_t* notNull,
               std::string_view stored) {
  std::memmove(value, stored.data(), stored.size());
  std::memset(value + stored.size(), 0, field.DataSize - stored.size());
  *notNull = stored.empty() ? 0 : 1;
}

void WriteString(const TFieldDefinition& field, uint8_t* value, uint8_t* notNull,
                 const uint8_t* fieldBuffer) {
  const size_t room = field.DataSize > 0 ? field.DataSize - 1u : 0u;
  const auto* text = reinterpret_cast<const char*>(fieldBuffer);
  // One byte beyond the room shows whether a double-byte character would be
  // cut there; a field buffer is at least DataSize bytes.
  const std::string_view given(text, strnlen(text, field.DataSize));
  // The stored text as a view of the given one, so that a plain text is
  // copied once, without a string of its own. A text inside the room needs
  // no cut.
  std::string_view stored =
      given.size() <= room ? given : given.substr(0, rtl::LeftBytesMbcs(given, room));
  if (field.SubType != SUBTYPE_FIXEDCHAR) {
    const size_t end = stored.find_last_not_of(' ');
    stored = stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  if (field.CharCase != CHARCASE_LOWER && field.CharCase != CHARCASE_UPPER)
    return StoreText(field, value, notNull, stored);
  const AnsiString folded =
      field.CharCase == CHARCASE_LOWER ? rtl::LowerCaseMbcs(stored) : rtl::UpperCaseMbcs(stored);
  StoreText(field, value, notNull, folded);  // folding keeps every byte's place
}

}  // namespace

void PutRecordStatus(uint8_t recordStatus, uint8_t* recordBuffer) noexcept {
  recordBuffer[RECORD_STATUS_OFFSET] = recordStatus;
}
int32_t GetRecordNo(const uint8_t* recordBuffer) noexcept {
  return static_cast<int32_t>(DecodeFixed32(recordBuffer + RECORD_NUMBER_OFFSET));
}
int32_t GetRecordID(const uint8_t* recordBuffer) noexcept {
  return static_cast<int32_t>(DecodeFixed32(recordBuffer + RECORD_ID_OFFSET));
}
void PutRecordID(int32_t value, uint8_t* recordBuffer) noexcept {
  EncodeFixed32(recordBuffer + RECORD_ID_OFFSET, static_cast<uint32_t>(value));
}
TMD5Digest GetRecordHash(const uint8_t* recordBuffer) noexcept {
  return DecodeMD5Digest(recordBuffer + RECORD_HASH_OFFSET);
}
void PutRecordHash(const TMD5Digest& value, uint8_t* recordBuffer) noexcept {
  EncodeMD5Digest(value, recordBuffer + RECORD_HASH_OFFSET);
}

int32_t GetBlobSignature(const TFieldDefinition& field, const uint8_t* recordBuffer) noexcept {
  return static_cast<int32_t>(DecodeFixed32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET));
}
void PutBlobSignature(const TFieldDefinition& field, uint8_t* recordBuffer,
                      int32_t blobSignature) noexcept {
  EncodeFixed32(recordBuffer + field.Offset + BLOB_SIGNATURE_OFFSET,
                static_cast<uint32_t>(blobSignature));
}

bool WriteFieldValue(const TFieldDefinition& field, uint8_t* recordBuffer, bool blobEmpty,
                     const uint8_t* fieldBuffer) {
  if (IsPseudoField(field)) return false;
  uint8_t* notNull = recordBuffer + field.Offset;
  uint8_t* value = notNull + 1;
  if (fieldBuffer == nullptr) {
    if (field.DataType != DATATYPE_BLOB) std::memset(value, 0, field.DataSize);
    *notNull = 0;
    return true;
  }
  switch (field.DataType) {
    case DATATYPE_STRING:
      WriteString(field, value, notNull, fieldBuffer);
      break;
    case DATATYPE_BLOB: {
      std::memcpy(value, fieldBuffer, BLOB_REFERENCE_SIZE);
      if (static_cast<int32_t>(DecodeFixed32(value)) < 0) *notNull = blobEmpty ? 0 : 1;
      break;
    }
    case DATATYPE_BOOLEAN: {
      const uint16_t flag = DecodeFixed16(fieldBuffer) == 0 ? 0 : 1;
      std::memset(value, 0, field.DataSize);
      EncodeFixed16(value, flag);
      *notNull = 1;
      break;
    }
    default:
      std::memcpy(value, fieldBuffer, field.DataSize);
      *notNull = 1;
      break;
  }
  return true;
}

}  // namespace korval
