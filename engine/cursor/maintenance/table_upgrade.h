#pragma once
// Upgrade of a table written by an older engine (version bytes 0 to 5,
// "1.00" to "3.00") to the current format "4.00".
//
// The old files are read whole and decoded in their own layouts
// (old_table_format.h); every BLOB chain and amount of the live records is
// read once before anything is written, so damage is refused with nothing
// changed. The table is then built anew as a scratch table of the converted
// definition (fields, indexes, full-text parameters on fresh pages): each
// live record is appended with its record ID (a zero or repeated one gets
// the next free ID), its values converted, its BLOBs read along their old
// chains and stored with new signatures, its keys and words inserted as it
// goes; deleted records are not carried over. The record-ID and
// auto-increment counters go to the highest of the old header's and the
// values met. Only when the scratch table is complete does it take the
// table's place through the safe replacement of table files; the old files
// are kept under the upgrade extensions (".dup", ".iup", ".bup"), replacing
// the copies of an earlier upgrade. A failure before the replacement leaves
// the old files as they were and no scratch files; one inside it moves them
// back.
//
// Log lines go to the cursor's log callback, progress steps to its stepped
// progress callback; both are cleared when the upgrade completes.

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
using rtl::AnsiString;

// The cursor is closed, exclusive and not read-only (a running transaction
// of its database is committed first). A table already at "4.00", or written
// by a newer engine, is reported in the log and left unchanged. Encrypted
// tables of the older formats are refused with 10498 before anything is
// written: their scrambling is not known to this engine.
void UpgradeTable(TDataCursor& cursor);

// A minimum, maximum or default text of a field of `dataType` as the older
// formats stored it (in the formats of the table's locale, which the caller
// installed), in the engine's literal form: dates yyyy-mm-dd, times
// hh:nn:ss[.zzz], floats and amounts with "." as decimal point; "DATE",
// "TIME" and "NOW" become CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP
// where the type takes them. A text that reads as none of these, and the
// texts of every other type, stay as they are.
AnsiString ConvertOldConstraintValue(std::string_view text, uint8_t dataType);

}  // namespace korval
