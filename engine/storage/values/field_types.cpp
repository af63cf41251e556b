/*
 * Derives byte sizes from a field's type codes: the space in a record, the width of fixed-size
 * types, and the room for an expression value. The expression size falls back on the fixed width
 * for types it does not treat itself. SetFieldDataSize has its own list of the fixed widths, so a
 * changed width must be changed in both switches.
 */
#include "engine/storage/values/field_types.h"

#include <algorithm>

namespace korval {

void SetFieldDataSize(TFieldDefinition& definition) noexcept {
  uint32_t size;
  switch (definition.DataType) {
    case DATATYPE_STRING:
      // The sum is done in 32 bits, so even the largest length, 2 * 65535 + 1 = 131071, reaches
      // the clamp below unwrapped.
      size = definition.SubType == SUBTYPE_WIDECHAR ? 2u * definition.Length + 1u
                                                    : definition.Length + 1u;
      break;
    case DATATYPE_DATE:
    case DATATYPE_INTEGER:
    case DATATYPE_TIME:
      size = 4;
      break;
    case DATATYPE_BLOB:
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
    case DATATYPE_LARGEINT:
      size = 8;
      break;
    case DATATYPE_BOOLEAN:
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      size = 2;
      break;
    case DATATYPE_BCD:
      size = BCD_DATA_SIZE;
      break;
    // BYTES, VARBYTES and unknown type codes take the declared length as it is.
    default:
      size = definition.Length;
      break;
  }
  // A length read from a damaged header must not wrap to a small size that
  // looks plausible; the saturated size fails every record-length check.
  definition.DataSize = static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF));
}

int32_t FixedDataTypeSize(uint8_t dataType) noexcept {
  switch (dataType) {
    case DATATYPE_DATE:
    case DATATYPE_INTEGER:
    case DATATYPE_TIME:
      return 4;
    case DATATYPE_BOOLEAN:
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      return 2;
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
    case DATATYPE_LARGEINT:
      return 8;
    case DATATYPE_BCD:
      return BCD_DATA_SIZE;
    default:
      return 0;
  }
}

int32_t GetDataTypeTokenSize(uint8_t dataType, uint8_t subType) noexcept {
  switch (dataType) {
    case DATATYPE_STRING:
      // These sizes ignore the declared length, so a buffer depends on type and subtype alone.
      if (subType == SUBTYPE_WIDECHAR) return 256;
      if (subType == SUBTYPE_GUID) return 39;
      return 513;
    case DATATYPE_BLOB:
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      return 513;
    default:
      return FixedDataTypeSize(dataType);
  }
}

}  // namespace korval
