#include "engine/sql/statement/blob_values.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/sql/expr/values/exp_token.h"
#include "engine/storage/values/field_types.h"

namespace korval {

void ReadBlobValue(TDataCursor& cursor, uint16_t fieldNum, bool usePhysicalFields,
                   const uint8_t* recordBuffer, TExpToken& token) {
  // Opening a BLOB names it in the record buffer by its handle; the buffer
  // is the reader's own.
  auto* buffer = const_cast<uint8_t*>(recordBuffer);
  const int32_t size =
      cursor.OpenBlob(fieldNum, buffer, TBlobOpenMode::ReadOnly, usePhysicalFields);
  struct TFree {
    TDataCursor& Cursor;
    uint16_t FieldNum;
    bool Physical;
    uint8_t* Buffer;
    ~TFree() {
      try {
        Cursor.FreeBlob(FieldNum, Buffer, Physical);
      } catch (...) {
        // A BLOB opened to be read has nothing to write back.
      }
    }
  } free{cursor, fieldNum, usePhysicalFields, buffer};
  token.SetIsNull(size <= 0);
  if (size <= 0) return;
  const bool memo = token.SubType() == SUBTYPE_MEMO;
  token.SetDataSize(size + (memo ? 1 : 0));
  cursor.GetBlob(fieldNum, buffer, 0, size, token.Value(), usePhysicalFields);
  if (memo) token.Value()[size] = 0;
}

}  // namespace korval
