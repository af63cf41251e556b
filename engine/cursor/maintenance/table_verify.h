#pragma once
// Verification of a table without changing a byte of it: record IDs,
// record hashes, every index key reachable for its record, every index tree
// whole, every record's full-text words in the text index, the next record
// ID and the record count. Each finding is a line to the cursor's log
// callback in the engine's own words; the result is true when nothing was
// found.

#include "engine/cursor/core/data_cursor.h"

namespace korval {

// The cursor is closed, on a table that can be opened exclusively; it is
// opened for the run and closed again on every path. Damage is reported,
// never raised; failures to open the table pass on.
bool VerifyTable(TDataCursor& cursor);

}  // namespace korval
