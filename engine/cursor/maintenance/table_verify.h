#pragma once
// Verification of a table without changing a byte of it, and its repair:
// the headers of the three files, record IDs, record hashes, every BLOB
// field's chain of blocks, every index key reachable for its record, every
// index tree whole, every record's full-text words in the text index, the
// next record ID, the auto-increment counter and the record count. Each finding is a line to the
// cursor's log callback in the engine's own words; the result is true when nothing was found.

#include "engine/cursor/core/cursor_upkeep.h"

namespace korval {

class TDataCursor;

// The cursor is closed, on a table that can be opened exclusively; it is
// opened for the run and closed again on every path. Damage is reported,
// never raised; failures to open the table pass on.
bool VerifyTable(TDataCursor& cursor);

// Verification that also mends what it finds, with the same lines ending in
// ", error fixed": invalid record IDs get new ones from the table's counter,
// altered hashes are recomputed, indexes that do not match the records are
// rebuilt (a record breaking a unique index is removed), and the next record
// ID and record count are set from the records. The table must not be
// read-only (11013). Changes go through the caches and are flushed at the
// end under the table's write lock. Deleted records are linked into the
// free chain again. The options are TRepairOptions (core/cursor_upkeep.h).
bool RepairTable(TDataCursor& cursor, const TRepairOptions& options = {});

}  // namespace korval
