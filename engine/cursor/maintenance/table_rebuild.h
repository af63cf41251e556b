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

#include "engine/cursor/maintenance/table_lifecycle.h"

namespace korval {

class TDataCursor;

// The cursor is closed, exclusive and not read-only; it is closed again
// afterwards. The new files hold the records in the order of the index named
// `optimizeIndexName` (empty: the primary index). Returns the number of
// records copied.
int32_t OptimizeTable(TDataCursor& cursor, std::string_view optimizeIndexName,
                      bool suppressBackups);

// The definition of a copy of a table: hidden fields left out, the others
// renumbered by position; with copyIndexes the indexes whose key fields all
// remain (the record ID and hash always do), else only the automatic
// primary index.
TTableDefinition CopiedTableDefinition(const TTableDefinition& current, bool copyIndexes);

// Copies the open cursor's table into `newTableName` of the database
// `newDataDirectoryName` (empty: the cursor's own), replacing a table of
// that name. Hidden fields are left out; with copyIndexes the indexes whose
// key fields all exist come along, else only the automatic primary index;
// with copyData the records, with their record IDs and hashes.
void CopyTable(TDataCursor& cursor, std::string_view newDataDirectoryName,
               std::string_view newTableName, bool copyIndexes, bool copyData);

// Changes the closed cursor's table (exclusive, not read-only) to
// `definition`. Field numbers of the new definition name the current field
// each new field takes its values from; a field whose number is not among
// the current ones is new (give it a number above every current one). The
// kind of change decides the work:
//   - layout (encryption or password, page or block size, locale, number of
//     fields, or any field's number, type, size, decimals, required flag,
//     case, compression or value texts, or plain integer to auto-increment):
//     every record is copied into a scratch table of the new structure with
//     its record ID, values converted; what cannot be kept goes to the
//     data-lost callback (3: a field with a value is gone, 4: a value does
//     not convert, 1 or 2: the record breaks a unique index or a check, 0:
//     any other failure of a record) and Continue false stops the whole
//     alteration, leaving the table as it was. The new files then replace
//     the old ones safely (backups kept unless suppressed or in memory).
//   - indexes only (number of indexes, any index definition, the full-text
//     parameters): the changed indexes are rebuilt in place with the
//     key-violation protocol of index_maintenance.h; the data file is not
//     touched unless records are removed for key violations. The index file's
//     backup stays as ".ibk" unless suppressed.
//   - otherwise only the stored properties and names are written.
// Progress goes to the progress callback, ending with 100.
void AlterTable(TDataCursor& cursor, TTableDefinition definition, bool suppressBackups);

// The table's current structure and stored properties, as a definition that
// CreateTable or AlterTable takes.
TTableDefinition GetTableDefinition(TDataCursor& cursor);

}  // namespace korval
