#pragma once
// Rebuilds of a whole table through a scratch table: optimise (the records
// copied in the order of an index into fresh files), copy (into another
// table, possibly of another database) and alter (the structure changed).
//
// A rebuild never endangers the table: the scratch table is created and
// filled in the scratch database (scratch_database.h), closed, moved into the
// table's folder under a temporary name, and only then takes the table's
// place through the safe replacement of table files (the old files are
// moved aside, the new ones moved in, the folder synced, and only then the
// old files deleted, or kept under the backup extensions ".dbk", ".ibk",
// ".bbk"). A failure before the replacement leaves the table's files
// untouched; one inside it moves the old files back.
//
// Records keep their record IDs; no triggers fire; progress goes to the
// cursor's progress callback in the session's steps, ending with 100.

#include <cstdint>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"

namespace korval {

// The cursor is closed, exclusive and not read-only; it is closed again
// afterwards. The new files hold the records in the order of the index named
// `optimizeIndexName` (empty: the primary index). Returns the number of
// records copied.
int32_t OptimizeTable(TDataCursor& cursor, std::string_view optimizeIndexName,
                      bool suppressBackups);

// Copies the open cursor's table into `newTableName` of the database
// `newDataDirectoryName` (empty: the cursor's own), replacing a table of
// that name. Hidden fields are left out; with copyIndexes the indexes whose
// key fields all exist come along, else only the automatic primary index;
// with copyData the records, with their record IDs and hashes.
void CopyTable(TDataCursor& cursor, std::string_view newDataDirectoryName,
               std::string_view newTableName, bool copyIndexes, bool copyData);

// The table's current structure and stored properties, as a definition that
// CreateTable or AlterTable takes.
TTableDefinition GetTableDefinition(TDataCursor& cursor);

}  // namespace korval
