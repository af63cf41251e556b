#pragma once
// TDefinitionStatement: the table statements of the dialect, each handed to
// the cursor's table maintenance or text transfer: CREATE TABLE, CREATE
// INDEX, ALTER TABLE, EMPTY TABLE, OPTIMIZE TABLE, EXPORT TABLE, IMPORT
// TABLE, VERIFY TABLE, REPAIR TABLE, UPGRADE TABLE, DROP TABLE, RENAME
// TABLE and DROP INDEX.
//
// The target table is named by the statement in the directory's database,
// or with a folder ("\books\2026\work") or as "Memory\work" in that
// database, opened through the session of the directory's database.
// IF EXISTS makes a statement do nothing on a missing table, IF NOT EXISTS
// on an existing one (and CREATE INDEX IF NOT EXISTS on an existing index).
// The handle's progress, data-lost, stepped-progress and log callbacks
// reach the maintenance work unchanged. Every cursor opened here is closed
// again on every path.
//
// Definitions. A CREATE TABLE without index entries gets the automatic
// primary index (record IDs). Otherwise its PRIMARY KEY is the primary
// index, wherever it was written (without one: the first UNIQUE column),
// and the other entries take the secondary slots in the order they were
// written. Key columns name columns of the statement (CREATE TABLE,
// ALTER TABLE) or of the table (CREATE INDEX), or RecordID and RecordHash.
// ALTER TABLE starts from the table's own definition and applies its items
// in order; a PRIMARY KEY or UNIQUE written at a column of ADD or REDEFINE
// keeps the table's other indexes: PRIMARY KEY sets the primary index like
// ADD PRIMARY KEY, UNIQUE adds a unique index named after the column.

#include <cstdint>
#include <memory>

#include "engine/cursor/core/table_definition.h"

namespace korval {

class TCreateIndex;
class TCursorDirectory;
class TDatabaseUse;
class TDataCursor;
class TQueryStatement;

class TDefinitionStatement {
public:
  // `statement` is prepared with one of the statements above and outlives
  // this object, as does `directory`.
  TDefinitionStatement(TQueryStatement& statement, TCursorDirectory& directory);
  ~TDefinitionStatement();
  TDefinitionStatement(const TDefinitionStatement&) = delete;
  TDefinitionStatement& operator=(const TDefinitionStatement&) = delete;

  // Runs the statement; the number of rows it reports (EMPTY: the rows
  // removed, OPTIMIZE: the rows copied, EXPORT and IMPORT: the rows moved;
  // 0 otherwise), then tells the handle (and so the engine's SQL trigger).
  int32_t Execute();

private:
  int32_t Run();
  // The database of the target table, opened at the first execution.
  void OpenTargetDatabase();
  // A closed cursor on the target table with the handle's callbacks.
  std::unique_ptr<TDataCursor> TargetCursor(bool exclusive) const;
  bool TargetExists() const;
  void ExecuteCreateTable();
  void ExecuteCreateIndex();
  void ExecuteAlterTable();
  int32_t ExecuteEmptyTable();
  int32_t ExecuteTransfer(bool isExport);
  void ExecuteDropIndex();
  // The definition of an index entry, its key columns looked up among
  // `fields`.
  TIndexDefinition IndexDefinitionOf(const TCreateIndex& index,
                                     const std::vector<TFieldDefinition>& fields) const;
  void ApplyAlterIndexes(TTableDefinition& definition) const;

  TQueryStatement& FStatement;
  TCursorDirectory& FDirectory;
  // Another database the target lives in (none: the directory's own).
  std::unique_ptr<TDatabaseUse> FTargetUse;
  TCursorDirectory* FTargetDirectory = nullptr;
  rtl::AnsiString FTargetTable;   // without folder
  rtl::AnsiString FTargetFolder;  // as the statement wrote it; empty: own database
};

}  // namespace korval
