/*
 * Turns one stored field value into key bytes that sort as the values do. The field's data type
 * picks the branch: numbers are decoded from their little-endian stored form and handed to the
 * matching inline encoder, while strings and the remaining types are copied.
 */
#include "engine/storage/values/key_encoding.h"

#include <algorithm>

#include "engine/storage/support/coding.h"
#include "engine/storage/values/key_compare.h"
#include "engine/storage/values/value_conversions.h"

namespace korval {

void BuildFieldKeyValue(const TFieldDefinition& definition, const uint8_t* source, uint8_t* dest,
                        bool caseInsensitive, int32_t localeID) {
  uint8_t* key = dest + 1;
  switch (definition.DataType) {
    case DATATYPE_STRING: {
      const size_t size = definition.DataSize;
      // A full-width text has no zero byte, so the search is bounded by the field size and
      // `length` may equal it.
      const void* zero = std::memchr(source, 0, size);
      const size_t length =
          zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - source) : size;
      std::memcpy(key, source, length);
      // Equal texts need equal keys, so bytes after the terminator are replaced by zeros, not
      // copied.
      std::memset(key + length, 0, size - length);
      if (caseInsensitive && length > 0) {
        LocaleUpperCase(localeID, reinterpret_cast<char*>(key), length);
      }
      break;
    }
    case DATATYPE_DATE:
    case DATATYPE_INTEGER:
    case DATATYPE_TIME:
      IntegerToKeyBytes(static_cast<int32_t>(DecodeFixed32(source)), key);
      break;
    case DATATYPE_BOOLEAN:
    case DATATYPE_WORD:
      WordToKeyBytes(DecodeFixed16(source), key);
      break;
    case DATATYPE_SMALLINT:
      SmallIntToKeyBytes(static_cast<int16_t>(DecodeFixed16(source)), key);
      break;
    case DATATYPE_FLOAT:
    case DATATYPE_TIMESTAMP:
      FloatToKeyBytes(DecodeDouble(source), key);
      break;
    case DATATYPE_BCD:
      // 1.5 and 1.50 both become 15000 here, hence one key.
      CurrencyToKeyBytes(BCDValueToCurrency(source).Raw(), key);
      break;
    case DATATYPE_LARGEINT:
      LargeIntToKeyBytes(static_cast<int64_t>(DecodeFixed64(source)), key);
      break;
    default:
      std::memcpy(key, source, definition.DataSize);
      break;
  }
}

}  // namespace korval
