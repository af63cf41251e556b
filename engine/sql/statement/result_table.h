#pragma once
// Result tables: the table a SELECT writes its rows to (INTO), created
// through the engine's table creation with fields made from the result
// columns.

#include <cstdint>
#include <vector>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
class TExpToken;

// The field of result column `number` named `name`. A plain column
// (`source`, its table field) keeps the field's type and size without the
// field's rules (compression, case, required, default, limits); an
// expression takes its value's type: a text of at most 512 bytes (512 when
// its size is unknown), BYTES likewise, a BCD its scale.
TFieldDefinition ResultField(const TExpToken& column, const TFieldDefinition* source,
                             const rtl::AnsiString& name, uint16_t number);

struct TResultTableOptions {
  int32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  rtl::AnsiString Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
};

// Creates the cursor's table (closed, exclusive, not read-only) with
// `fields` and the record-ID primary index, so that its order is the order
// the rows are appended in, replacing a table of that name, and leaves the
// cursor open on it.
void CreateResultTable(TDataCursor& cursor, std::vector<TFieldDefinition> fields,
                       const TResultTableOptions& options);

// Closes the cursor and deletes its table.
void DeleteResultTable(TDataCursor& cursor);

}  // namespace korval
