#pragma once
// Source tables at execution: where a table named in a FROM clause lives,
// the cursor it is read through, and its current record, from which the
// statement's expressions take their column values.
//
// Naming. A name with a folder ("\books\2026\denpyou1", "d:denpyou1") reads
// the table in that folder; "Memory\name" reads it in the in-memory
// database; a bare name reads it in the statement's own database. "/"
// counts as "\", and the data-file extension is dropped from the table
// part. The correlation name defaults to the table part.
//
// Opening. A table in the statement's database is opened through the
// statement's cursor view of it; any other database is opened through the
// statement database's session (one more user of a database the session
// already has open) and closed again with the source cursor. The cursor is
// marked as a source-table cursor (physical order at open); it is read-only
// unless the statement may write through it (a live result), exclusive
// when EXCLUSIVE follows the name. Closing closes the table as always, but
// a read-only cursor of the statement's own database is then kept by the
// statement's cursor view, and the next source opened there takes it and
// opens it again, as a user opens a cursor closed before.
//
// Reading. FirstRecord and NextRecord make the next visible record of the
// cursor's order (its filters applied) the current record and answer false
// at the end, leaving it cleared so that every column reads as NULL. Records
// whose status byte is not 0 are never part of a row. The records come in
// blocks, each one read of the cursor (one change check, one copy of each
// record), after the first few records read one by one (a statement that
// wants few records reads nothing ahead), each block twice the last up to a
// bounded size. The cursor stands on the last record of the block read, not
// on the current record.
//
// Data source. A column bound to a source table names it as its data
// source: TEXTSEARCH and TEXTOCCURS over the column split texts with the
// table's text parameters wherever the expression is evaluated (a result
// column, a WHERE tested record by record, a filter on the table's cursor),
// so each answers as the full-text index would.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TQueryStatement;

using rtl::AnsiString;

class TCursorDirectory;
class TCursorFilters;
class TDataQuery;
class TDataCursor;
class TDataDirectoryBase;
class TDataSession;
class TExpToken;
class TSourceTable;
class TStorageDirectory;

struct TSourceTableName {
  // Empty: the statement's own database; "Memory": the in-memory database;
  // otherwise a folder (an engine path without its trailing "\").
  AnsiString DirectoryName;
  AnsiString TableName;  // without folder and without the data extension
};

// The place and table a source table's written name stands for.
TSourceTableName NameSourceTable(std::string_view written, std::string_view dataExtension);

// One use of the database a source or result table lives in: the
// statement's own database, or another one opened through its session
// (folder or "Memory") and closed again with this object.
class TDatabaseUse {
public:
  TDatabaseUse();
  ~TDatabaseUse();
  TDatabaseUse(const TDatabaseUse&) = delete;
  TDatabaseUse& operator=(const TDatabaseUse&) = delete;

  // The cursors' view of `directoryName` (empty: `own` itself). Raises an
  // execution error when `own` has no session to open another database
  // with, and the open's error when the folder cannot be opened.
  TCursorDirectory& Open(TCursorDirectory& own, const AnsiString& directoryName);
  // After Open: the name it was given and the view it answered.
  const AnsiString& DirectoryName() const noexcept { return FDirectoryName; }
  TCursorDirectory* Directory() const noexcept { return FDirectory; }

private:
  AnsiString FDirectoryName;
  TCursorDirectory* FDirectory = nullptr;
  TDataSession* FSession = nullptr;
  TDataDirectoryBase* FDatabase = nullptr;
  std::unique_ptr<TStorageDirectory> FView;
};

class TSourceCursor final : public TExpFieldValues, public TExpDataSource {
public:
  // `table` is the parse element, which outlives this object.
  explicit TSourceCursor(const TSourceTable& table);
  ~TSourceCursor();
  TSourceCursor(const TSourceCursor&) = delete;
  TSourceCursor& operator=(const TSourceCursor&) = delete;

  // Opens the table. `own` is the statement's database as cursors see it;
  // open errors (missing table, locks, passwords) pass on unchanged, and
  // leave nothing open.
  void Open(TCursorDirectory& own, std::string_view dataExtension, bool wantLive);

  const TSourceTable& Table() const noexcept { return FTable; }
  const TSourceTableName& Name() const noexcept { return FName; }
  TDataCursor& Cursor() const noexcept { return *FDataCursor; }
  int32_t LocaleID() const;

  // The current record, RecordSize bytes of the cursor; valid until the
  // next FirstRecord or NextRecord.
  const uint8_t* CurRecordBuffer() const noexcept { return FCurrent; }
  bool EndOfTable() const noexcept { return FEndOfTable; }
  bool FirstRecord();
  bool NextRecord();

  // SourceFieldValueCallback: a column of the record `recordBuffer`, or of
  // the current record when it is null; a BLOB is read whole.
  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override;

  // The verifier's column lookup over this table: a column written bare or
  // qualified with the table's correlation name gets its table field's
  // number (FieldNum, as filters and expression fields read it), its type,
  // and this table as its data source. `self` is a TSourceCursor.
  static bool LookUpColumn(void* self, TExpToken& token);

  // How far the table's indexes answer `condition` (a prepared tree, freed
  // here), asked of a filter list of this object's own: the cursor's
  // filters and order stay as they are.
  TOptimizeLevel ConditionLevel(TExpTreePtr condition);

  // TExpDataSource.
  AnsiString TableName() const override { return FName.TableName; }
  int32_t LastAutoIncValue() override;
  bool TextSearch(uint16_t fieldNum, const AnsiString& fieldName, std::string_view searchWords,
                  std::string_view valueWords) override;
  uint32_t TextOccurs(uint16_t fieldNum, const AnsiString& fieldName, std::string_view searchWords,
                      std::string_view valueWords) override;

private:
  bool ReadNextVisible();
  // Reads the block after the cursor's position; false when it is empty.
  bool ReadBlock();
  // The filter list of this object's own (made on first use): the cursor's
  // own list comes and goes with the statement's filters. It reads the
  // table's text parameters once for the text functions.
  TCursorFilters& OwnFilters();

  const TSourceTable& FTable;
  TSourceTableName FName;
  TDatabaseUse FDatabase;
  std::unique_ptr<TDataCursor> FDataCursor;
  // The cursor is kept, closed, for the next statement (source_tables.cpp).
  bool FKeepCursor = false;
  std::unique_ptr<TCursorFilters> FOwnFilters;  // before the cursor it reads
  std::vector<uint8_t> FCurRecordBuffer;        // all zeros: the record after the end
  const uint8_t* FCurrent = nullptr;            // FCurRecordBuffer or a slot of FBlock
  bool FEndOfTable = false;
  // The block being read: FBlockCount records of FBlockSlots read, FBlockNext
  // the next slot to take; FBlockLast when the cursor's order has no records
  // after it. The buffers only grow.
  std::vector<uint8_t> FBlock;
  std::vector<uint8_t> FBookmarks;
  int32_t FSingleReads = 0;  // records read one by one since FirstRecord
  int32_t FBlockSlots = 0;
  int32_t FBlockCount = 0;
  int32_t FBlockNext = 0;
  bool FBlockLast = false;
  // FirstRecord's read is still to come: it seeks the first record.
  bool FFromBegin = false;
};

// A table named by LASTAUTOINC or IDENT_CURRENT: opened read-only like a
// source table, it answers the last auto-increment value its table has
// given. It takes no part in rows.
class TExtraTable final : public TExpDataSource {
public:
  // `name` as the function's argument writes it.
  TExtraTable(TDataQuery* owner, const AnsiString& name);
  ~TExtraTable();
  TExtraTable(const TExtraTable&) = delete;
  TExtraTable& operator=(const TExtraTable&) = delete;

  void Open(TCursorDirectory& own, std::string_view dataExtension);
  bool IsOpen() const noexcept;
  // Takes in what other users changed in the table since the last look
  // (its header with the last auto-increment value among it).
  void Refresh();

  AnsiString TableName() const override;
  int32_t LastAutoIncValue() override;
  bool TextSearch(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return false;
  }
  uint32_t TextOccurs(uint16_t, const AnsiString&, std::string_view, std::string_view) override {
    return 0;
  }

private:
  std::unique_ptr<TSourceTable> FTable;
  std::unique_ptr<TSourceCursor> FSource;
};

// Before a statement runs: every LASTAUTOINC and IDENT_CURRENT of its trees
// reads a table it opened for the call. One that reads none (a statement
// that opens no table for it) raises 11950 rather than answering 0. Each
// table is refreshed, so that a statement kept prepared answers with the
// appends other processes made since its last run.
void CheckExtraTables(const TQueryStatement& statement, const TDataQuery& query);

}  // namespace korval
