// The database's view of a shared table object: the bookkeeping of
// data_directory.cpp over the real table of table/data_table.h.

#include <memory>

#include "engine/storage/database/data_directory.h"

namespace korval {

namespace {

// Owns one TDataTable and forwards the directory's calls to it. It adds logic only where the two
// interfaces differ: the lock table ID, the rename target, the commit options and the error name.
class TSharedDirectoryTable final : public TDirectoryTable {
public:
  TSharedDirectoryTable(TDataDirectory& directory, const TDirectoryTableSpec& spec)
      : FDirectory(directory),
        FTable(std::make_unique<TDataTable>(directory.TableDatabase(), spec.TableName)) {
    if (spec.ErrorTableName != spec.TableName) FTable->SetErrorTableName(spec.ErrorTableName);
    FTable->SetExclusive(spec.Exclusive);
    FTable->SetTemporary(spec.Temporary);
    FTable->SetReadOnly(spec.ReadOnly);
  }

  const AnsiString& TableName() const noexcept override { return FTable->GetTableName(); }
  // Use counts live in the table's Uses(), not in a copy here, so code that reaches the table
  // through SharedTable() sees the same numbers.
  int32_t UseCount() const noexcept override { return FTable->Uses().UseCount(); }
  int32_t ClientUseCount() const noexcept override { return FTable->Uses().ClientUseCount(); }
  void IncClientUseCount() noexcept override { FTable->Uses().IncClientUseCount(); }
  void DecClientUseCount() noexcept override { FTable->Uses().DecClientUseCount(); }
  bool Exclusive() const noexcept override { return FTable->Exclusive(); }
  void SetExclusive(bool value) noexcept override { FTable->SetExclusive(value); }
  bool Temporary() const noexcept override { return FTable->Temporary(); }
  void SetTemporary(bool value) noexcept override { FTable->SetTemporary(value); }
  bool InTransaction() const noexcept override { return FTable->InTransaction(); }
  // Exclusive and marked read-only tables, and tables of a database without
  // a lock file (a remote session's), take no lock-file locks.
  int32_t LockTableID() const noexcept override {
    // 0 means no lock-file locks, as real IDs start at 1. HasLockFile() is tested before Locks()
    // is used below.
    if (FTable->Exclusive() || FTable->MarkedReadOnly() || !FDirectory.HasLockFile()) return 0;
    // Turns the list position into an ID: position 0 is table 1.
    return FDirectory.Locks().FindDataTable(FTable->GetTableName()) + 1;
  }

  void CreateTable(const TTableCreateParams& params) override { FTable->CreateTable(params); }
  void OpenTable(bool systemOpen, bool doHeaderChecks) override {
    FTable->OpenTable(systemOpen, doHeaderChecks);
  }
  void CloseTable(bool freeIfTemporary, bool systemOpen) override {
    FTable->CloseTable(freeIfTemporary, systemOpen);
  }
  bool ParkUnused() override { return FTable->ParkUnused(); }
  void RenameTable(TDataDirectory* newDirectory, const AnsiString& newName,
                   bool backupExtensions) override {
    // A null newDirectory renames within the present folder.
    TDataDirectory& target = newDirectory != nullptr ? *newDirectory : FDirectory;
    FTable->RenameTable(target.TableDatabase(), newName, backupExtensions);
  }
  void DeleteTable() override { FTable->DeleteTable(); }
  void StartTransaction() override { FTable->StartTransaction(); }
  void CommitTransaction(TCommitOptions options) override {
    // Both options are flags, so swapping the arguments would still compile.
    FTable->CommitTransaction(options.ForceFlush, options.ReleaseLocks);
  }
  // Has to run before CommitTransaction: the journal can put back only old bytes it took before
  // the files were overwritten.
  void JournalCommitWrites(TRollbackJournal& journal) override {
    FTable->Buffers().JournalQueuedWrites(journal);
  }
  void RollbackTransaction() override { FTable->RollbackTransaction(); }
  bool Parked() const noexcept override { return FTable->Parked(); }
  void SetErrorTableName(const AnsiString& errorTableName) override {
    // A name equal to the table's own is passed as an empty string; the constructor skips the call
    // in that case.
    FTable->SetErrorTableName(errorTableName == TableName() ? AnsiString() : errorTableName);
  }
  // Lends the table: ownership stays with FTable, so the pointer is valid only as long as this
  // object.
  TDataTable* SharedTable() noexcept override { return FTable.get(); }

private:
  // Not owned: the directory must outlive this object, since LockTableID and RenameTable use it.
  TDataDirectory& FDirectory;
  std::unique_ptr<TDataTable> FTable;
};

}  // namespace

// The lambda captures nothing, so one factory can serve several directories; each call hands its
// caller ownership of a new object.
TDirectoryTableFactory SharedDirectoryTables() {
  return [](TDataDirectory& directory, const TDirectoryTableSpec& spec) {
    return std::unique_ptr<TDirectoryTable>(
        std::make_unique<TSharedDirectoryTable>(directory, spec));
  };
}

}  // namespace korval
