#include "engine/cursor/maintenance/table_lifecycle.h"

#include <utility>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/maintenance/local_upkeep.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/maintenance/table_information.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {
namespace {

TTableCreateParams CreateParamsOf(const TTableDefinition& d) {
  TTableCreateParams p;
  p.LocaleID = d.LocaleID;
  p.UserMajorVersion = d.UserMajorVersion;
  p.UserMinorVersion = d.UserMinorVersion;
  p.PrimaryIndex = d.Indexes[PRIMARY_INDEX_POS];
  p.SecondaryIndexes.assign(d.Indexes.begin() + 1, d.Indexes.begin() + 1 + d.IndexCount);
  p.FullTextIndex = d.Indexes[FULLTEXT_INDEX_POS];
  p.Fields = d.Fields;
  p.LastAutoIncID = d.LastAutoIncID;
  p.BlobBlockSize = d.BlobBlockSize;
  p.IndexPageSize = d.IndexPageSize;
  p.Description = d.Description;
  p.Password = d.Password;
  p.Encrypted = d.Encrypted;
  return p;
}

}  // namespace

void CreateTable(TDataCursor& cursor, TTableDefinition definition, bool leaveOpen, bool overwrite) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
  cursor.Guards().CheckNotOpen();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).CreateTable(definition, leaveOpen, overwrite);
}

void TLocalUpkeep::CreateTable(TTableDefinition& definition, bool leaveOpen, bool overwrite) {
  TDataCursor& cursor = FCursor;
  definition.IndexPageSize = RoundUpToEight(definition.IndexPageSize);
  definition.BlobBlockSize = RoundUpToEight(definition.BlobBlockSize);
  CheckTableStructure(StructureCheckContextOf(cursor), definition.LocaleID, definition.Encrypted,
                      definition.Password, definition.Fields, definition.IndexCount,
                      definition.Indexes, definition.IndexPageSize, definition.BlobBlockSize);

  TDataDirectory& db = StorageDatabaseOf(cursor);
  const TCursorMode& mode = cursor.Mode();
  if (db.DataTableExists(cursor.TableName(), false, mode.Temporary)) {
    if (!overwrite) RaiseError(KORVAL_TABLEEXISTS, CursorErrorNames(cursor));
    // Creation rewrites the data and index files whole; deleting first also
    // takes away a BLOB file that a table without BLOB fields would leave.
    db.DeleteDataTable(cursor.TableName());
  }

  TTableCreateParams params = CreateParamsOf(definition);
  params.IsResultSet = mode.ResultSet;
  params.UseTemporaryFlag = leaveOpen;
  TDirectoryTable* created = db.CreateDataTable(cursor.TableName(), mode.Temporary, params);
  try {
    const TTextIndexParams text = MergeTextIndexParams(
        DefaultTextIndexParams(), definition.StopWords ? &*definition.StopWords : nullptr,
        definition.SpaceChars, definition.IncludeChars);
    WriteTextIndexParams(*created->SharedTable()->IndexFile(), text);
  } catch (...) {
    db.CloseDataTable(created, {.IsResultSet = mode.ResultSet});
    throw;
  }
  if (leaveOpen && mode.Temporary) {
    // The files of a temporary table left open are flagged to go with
    // their last handle: the cursor takes the table as it was made (no
    // close, flush and reopen, which would delete them).
    db.HandOverCreatedTable(created);
    try {
      cursor.OpenCursor();
    } catch (...) {
      db.TakeBackCreatedTable(created, {.IsResultSet = mode.ResultSet});
      throw;
    }
    return;
  }
  db.CloseDataTable(created, {.IsResultSet = mode.ResultSet});
  if (leaveOpen) cursor.OpenCursor();
}

void DeleteTable(TDataCursor& cursor) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).DeleteTable();
}

void TLocalUpkeep::DeleteTable() {
  TDataCursor& cursor = FCursor;
  // Only a table this engine reads, and whose password the session knows.
  AnsiString password;
  GetDataHeader(cursor, password);
  StorageDatabaseOf(cursor).DeleteDataTable(cursor.TableName());
}

void RenameTable(TDataCursor& cursor, std::string_view newTableName) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckNotOpen();
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).RenameTable(newTableName);
}

void TLocalUpkeep::RenameTable(std::string_view newTableName) {
  TDataCursor& cursor = FCursor;
  AnsiString password;
  GetDataHeader(cursor, password);
  TDataDirectory& db = StorageDatabaseOf(cursor);
  db.RenameDataTable(cursor.TableName(), &db, AnsiString(newTableName), false);
}

namespace {

// What emptying asks of the cursor: outside a transaction, exclusive, and
// not read-only.
void CheckEmptying(TDataCursor& cursor) {
  cursor.Guards().CheckTransaction();
  cursor.Guards().CheckExclusive();
  cursor.Guards().CheckNotReadOnly();
}

}  // namespace

void EmptyTable(TDataCursor& cursor, const TTextIndexParams* text) {
  CheckEmptying(cursor);
  TLocalUpkeep local(cursor);
  UpkeepOf(cursor, local).EmptyTable(text);
}

void EmptyTableKeepingTextPage(TDataCursor& cursor, const TTextIndexParams& text,
                               TKeptTextPage& kept, TEmptiedPlace place) {
  CheckEmptying(cursor);
  TLocalUpkeep local(cursor);
  TCursorUpkeep& upkeep = UpkeepOf(cursor, local);
  // A remote table's files are the server's: there is no page to keep (and
  // its cursor is placed whatever `place`).
  if (&upkeep == &local) return local.EmptyTableKeepingTextPage(text, kept, place);
  const TTextIndexParams params = text;  // `text` may be in `kept`
  kept = {};
  upkeep.EmptyTable(&params);
}

void TLocalUpkeep::EmptyTable(const TTextIndexParams* text) {
  TDataTable& table = SharedTableOf(FCursor);
  // The parameters live in the index file, which emptying clears.
  const TTextIndexParams kept =
      text != nullptr ? TTextIndexParams{} : ReadTextIndexParams(*table.IndexFile());
  table.EmptyTable();
  WriteTextIndexParams(*table.IndexFile(), text != nullptr ? *text : kept);
  StandBeforeFirst();
}

void TLocalUpkeep::EmptyTableKeepingTextPage(const TTextIndexParams& text, TKeptTextPage& kept,
                                             TEmptiedPlace place) {
  TDataTable& table = SharedTableOf(FCursor);
  TIndexFile& index = *table.IndexFile();
  // The write of the parameters gives a page of their items, then zeros,
  // whatever the table: its bytes follow from the parameters and the page
  // size alone once nothing enciphers them. A temporary table is private
  // and unjournaled: no reader elsewhere and no journal sees the order of
  // the writes.
  const bool mayKeep = index.Temporary() && !table.Encrypted();
  if (mayKeep && (&text == &kept.Params || kept.Params == text) &&
      index.PageNumbers().GetDataRootPageNumber(FULLTEXT_INDEX_POS) == 1 &&
      index.FirstPageHolds(kept.Image)) {
    table.EmptyTableKeepingDataPage(FULLTEXT_INDEX_POS);
  } else {
    TTextIndexParams params = text;  // `text` may be in `kept`
    kept = {};
    table.EmptyTable();
    WriteTextIndexParams(index, params);
    // Only a lone page is kept: parameters that run on to a second page
    // are written each time.
    if (mayKeep && index.GetHeader().NextEndingPage == 2 &&
        index.PageNumbers().GetDataRootPageNumber(FULLTEXT_INDEX_POS) == 1) {
      kept.Params = std::move(params);
      kept.Image = index.FirstPageImage();
    }
  }
  if (place == TEmptiedPlace::BeforeFirst) return StandBeforeFirst();
  FCursor.Ranges().ClearRange();
}

void TLocalUpkeep::StandBeforeFirst() {
  FCursor.Ranges().ClearRange();
  FCursor.Changes().ForceRefresh();
  FCursor.Navigation().SetToBegin();
}

void EmptyIndex(TDataCursor& cursor) { SharedTableOf(cursor).EmptyIndex(); }

TTextIndexParams GetTextIndexParams(TDataCursor& cursor) {
  if (cursor.IsOpen()) return ReadTextIndexParams(*SharedTableOf(cursor).IndexFile());
  cursor.OpenCursor();
  try {
    TTextIndexParams params = ReadTextIndexParams(*SharedTableOf(cursor).IndexFile());
    cursor.CloseCursor(false);
    return params;
  } catch (...) {
    cursor.CloseCursor(false);
    throw;
  }
}

}  // namespace korval
