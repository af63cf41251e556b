#pragma once
// TDataChangeStatement: INSERT (VALUES or SELECT), UPDATE and DELETE over
// one table, and the transaction statements START TRANSACTION, COMMIT and
// ROLLBACK.
//
// The target is the statement's first table, opened through a cursor of
// the given directory on the first execution; the assigned columns are
// bound to its fields then and every value is type-checked against its
// column (again at each execution when the statement has parameters).
// A table named with a folder ("\books\2026\work") or in the in-memory
// database ("Memory\work") is opened in that database, through the session
// of the directory's database; the statement's tables may thus live in
// several databases.
//
// Statement-owned transaction. INSERT ... SELECT, UPDATE and DELETE run in
// a transaction of the target table's database, restricted to the target
// table, unless that database is in a transaction already. The databases
// the statement only reads take no part in it. Without COMMIT INTERVAL the whole statement is one
// unit: any failure part way rolls back every row it changed. With COMMIT
// INTERVAL n the transaction is committed after every n rows, its locks
// kept, so that only the rows since the last such commit are rolled back.
// A caller's transaction is committed at the intervals only when the
// statement gives one, and is never ended here. In its own transaction an
// UPDATE or DELETE locks the records it is about to change ahead of their
// writes, a kernel call per run of neighbouring records, and holds them to
// the transaction's end as every record a transaction writes is held.
//
// UPDATE and DELETE first collect the records that the WHERE accepts and
// then change them one by one: a change that moves a record in any order
// (its key columns) never makes it qualify twice, so every matching row
// changes exactly once. UPDATE values are computed from the row as it was
// before the statement changed it.
//
// Progress goes to the handle's abort-progress callback; an abort ends the
// statement quietly, rolling back what its own transaction holds.
//
// Joined UPDATE and DELETE (UPDATE ... FROM, DELETE FROM t, u, INNER and
// LEFT OUTER JOIN): every combination of a target record with the other
// tables' records that the ON conditions and the WHERE accept; UPDATE
// changes the target record once for each of its combinations (the last
// one's values stay), DELETE removes it at its first. A RIGHT OUTER JOIN
// would make another table the one read first: it is refused (11949, "...
// table cannot be the target of a RIGHT OUTER JOIN").
//
// The WHERE may test sub-selects (sub_selects.h); it is then evaluated on
// each record (each combination) instead of as a cursor filter.
//
// LASTAUTOINC and IDENT_CURRENT in the values, the WHERE or the join
// conditions read a table of their own, opened read-only when the
// statement is bound (source_tables.h, TExtraTable): they answer the last
// auto-increment value that table has given at the moment they are
// evaluated, so a row's value sees the appends of the rows before it.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expr/values/exp_links.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TCursorFilters;
class TDatabaseUse;
class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TExpToken;
class TExtraTable;
class TJoinedSources;
class TQueryStatement;
class TSourceTable;
class TSubSelects;
struct TFieldDefinition;

// One value to store: its type and bytes (a text without terminator).
struct TValueBytes {
  uint8_t DataType = 0;
  uint8_t Decimals = 0;
  bool IsNull = true;
  bool Text = false;
  std::string_view Bytes;

  // The value of an evaluated node (its bytes stay the node's).
  static TValueBytes Of(const TExpToken& value);
};

class TDataChangeStatement final : private TExpExtraTableSource {
public:
  // `statement` is prepared with one of the statements above and outlives
  // this object, as does `directory`.
  TDataChangeStatement(TQueryStatement& statement, TCursorDirectory& directory);
  ~TDataChangeStatement();
  TDataChangeStatement(const TDataChangeStatement&) = delete;
  TDataChangeStatement& operator=(const TDataChangeStatement&) = delete;

  // Runs the statement with the parameter values its handle holds now and
  // returns the number of rows it changed (0 for the transaction
  // statements), then tells the handle (and so the engine's SQL trigger).
  // Every failure is an engine error.
  int32_t Execute();
  int32_t RowsAffected() const noexcept { return FRowsAffected; }

private:
  class TStatementTransaction;
  class TRowProgress;
  class TRowsBuiltAhead;
  struct TJoinedTable;
  // A target record (its number) and, when joined, the record of each other
  // table it is combined with (its place among that table's records, -1
  // for the NULL record of an outer join).
  struct TQualifyingRow {
    int32_t RecordNumber = 0;
    std::vector<int32_t> Partners;
  };

  int32_t Run();
  TDataDirectory* Database() const;
  // The SELECT of INSERT ... SELECT; null for any other statement.
  TDataQuery* InsertSelectQuery() const;
  void ExecuteTransactionStatement();
  void Bind();
  void BindColumns();
  void VerifyValues();
  void CountError(size_t columns, size_t values) const;
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  void ExecuteUpdateOrDelete();
  std::unique_ptr<TDataCursor> OpenTable(const TSourceTable& table, TDataDirectory** database);
  std::vector<TQualifyingRow> CollectQualifyingRows();
  std::vector<TQualifyingRow> CollectJoinedRows();
  bool MakeCurrent(int32_t recordNumber, uint8_t* record);
  // Stores one value into assigned column `column` of `record`.
  void StoreValue(size_t column, const TValueBytes& value, uint8_t* record, bool isUpdate);
  void FreeRowBlobs();
  // TExpExtraTableSource: LASTAUTOINC and IDENT_CURRENT name a table.
  TExpDataSource* AddExtraTable(const AnsiString& tableName) override;
  // The statement's trees outlive this object: their nodes forget the
  // extra tables it owns, so that no node names a table that is gone.
  void ForgetExtraTables() noexcept;

  TQueryStatement& FStatement;
  TCursorDirectory& FDirectory;
  // The other databases the statement's tables live in, open while it is
  // bound; they go after the cursors on their tables.
  std::vector<std::unique_ptr<TDatabaseUse>> FDatabases;
  TDataDirectory* FTargetDatabase = nullptr;  // the target table's database
  std::unique_ptr<TDataCursor> FCursor;
  // The WHERE evaluated over the target's records, apart from its cursor.
  std::unique_ptr<TCursorFilters> FWhereFilters;
  std::unique_ptr<TJoinedSources> FReader;
  std::unique_ptr<TSubSelects> FSubSelects;  // of the WHERE; null: none
  std::vector<TJoinedTable> FJoined;         // the other tables of a joined UPDATE or DELETE
  std::vector<std::unique_ptr<TExtraTable>> FExtraTables;  // of LASTAUTOINC, IDENT_CURRENT
  // One assigned column per value: the target's field number and the
  // column token ("*" expanded).
  std::vector<uint16_t> FColumnFields;
  std::vector<std::unique_ptr<TExpToken>> FStarColumns;
  std::vector<TExpToken*> FColumnTokens;
  // The assigned columns' field definitions, taken again at each execution.
  std::vector<const TFieldDefinition*> FColumnDefinitions;
  std::vector<uint8_t> FValueBuffer;  // a value converted to its column's type
  int32_t FLocaleID = 0;
  int32_t FRowsAffected = 0;
  bool FBound = false;
};

}  // namespace korval
