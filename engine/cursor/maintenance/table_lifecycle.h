#pragma once
// Creating, deleting, renaming and emptying a whole table through a cursor:
// the cursor's table name in the cursor's database. Each operation first
// commits a running transaction of the database (unless the cursor is a
// result set that is not its own source table).
//
// A table definition is what creation and alteration take: the stored
// properties, the field definitions in order, and the 32 index slots
// (0 the primary index, 1 … IndexCount the secondary ones, 31 the full-text
// index; a primary slot without key fields is the automatic record-ID
// index). Page and block sizes are rounded up to multiples of 8, and the
// definitions are checked and normalised (structure_checks.h) before any
// file is touched.

#include <cstdint>
#include <string_view>

#include "engine/cursor/core/table_definition.h"

namespace korval {

class TDataCursor;
struct TTextIndexParams;
struct TKeptTextPage;

// Creates the table's files. The cursor must be closed, exclusive and not
// read-only. An existing table raises 13060 unless `overwrite`, which
// replaces it. With `leaveOpen` the cursor is open on the new table
// afterwards; otherwise it stays closed, also after a failure.
void CreateTable(TDataCursor& cursor, TTableDefinition definition, bool leaveOpen, bool overwrite);

// Deletes, or renames within its database, the closed cursor's table.
void DeleteTable(TDataCursor& cursor);
void RenameTable(TDataCursor& cursor, std::string_view newTableName);

// Removes every record (the files keep their definitions); the cursor, open,
// exclusive and not read-only, stands before the first record afterwards.
// The full-text parameters stay as they were, or become `text` when given
// (a caller that knows them spares reading them back).
void EmptyTable(TDataCursor& cursor, const TTextIndexParams* text = nullptr);
// Where an emptied table's cursor stands: before the first record, or
// nowhere yet, its range cleared, for a caller that fills the table before
// anything reads through the cursor and places it then
// (ForceRefreshBeforePlacing, then SetToBegin).
enum class TEmptiedPlace : uint8_t { BeforeFirst, LeftToFill };
// EmptyTable(cursor, &text) for a table emptied again and again. A
// temporary table, not enciphered, whose parameters fill page 1
// of its index file alone keeps that page instead of writing it anew when
// it holds the bytes `kept` holds for `text`: the files end byte for byte as
// the write would leave them. Otherwise the parameters are written, and
// `kept` takes the page for the next time (or nothing, where none serves).
// `text` may be `kept.Params` itself, which are then the same parameters
// without comparing them.
void EmptyTableKeepingTextPage(TDataCursor& cursor, const TTextIndexParams& text,
                               TKeptTextPage& kept,
                               TEmptiedPlace place = TEmptiedPlace::BeforeFirst);
// Clears the index header only (repair rebuilds the keys afterwards).
void EmptyIndex(TDataCursor& cursor);

// The table's full-text parameters (the defaults when it has none).
TTextIndexParams GetTextIndexParams(TDataCursor& cursor);

}  // namespace korval
