#pragma once
// The bytes of a BLOB column as an expression value: the record readers of
// the SQL statements see a memo or BLOB with its contents, where the
// cursor's own field reader (ReadFieldIntoToken) leaves it blank.

#include <cstdint>

namespace korval {

class TDataCursor;
class TExpToken;

// Reads the BLOB of field `fieldNum` (of the cursor's field list, or of the
// table's with usePhysicalFields) of `recordBuffer` into `token`, whose type
// the column's binding set: a memo zero-terminated, with its length + 1 as
// size, any other BLOB with its length. An empty BLOB is NULL. The BLOB is
// opened on the caller's own record buffer and freed again before return.
void ReadBlobValue(TDataCursor& cursor, uint16_t fieldNum, bool usePhysicalFields,
                   const uint8_t* recordBuffer, TExpToken& token);

}  // namespace korval
