#pragma once
// Building the keys of whole indexes from the records of a cursor's open
// table, with the key-violation protocol (index_maintenance.h): records whose
// key a unique index already holds are reported through the data-lost
// callback (cause 1) unless violations are suppressed, and set aside; they
// are removed from the table only after every record is done and Continue is
// still true. The caller backed up the index file and restores it when this
// returns false or raises.

#include <cstdint>
#include <span>

#include "engine/cursor/data_cursor.h"

namespace korval {

// Inserts the key of every live record (physical order) into each index of
// `positions`, whose trees the caller emptied. Progress goes to the progress
// callback (truncated percentages). True when the build is to be kept.
bool BuildIndexKeys(TDataCursor& cursor, std::span<const uint8_t> positions,
                    bool suppressKeyViolation, bool roundedProgress);

}  // namespace korval
