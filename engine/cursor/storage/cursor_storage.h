#pragma once
// The cursor's table and database over the engine's real ones: TStorageTable
// presents a shared table object (table/data_table.h) as a TCursorTable, and
// TStorageDirectory a database (database/data_directory.h) as a
// TCursorDirectory.
//
// Registration. The database owns what is registered with it
// (unique_ptr<TRegisteredCursor>), while a cursor registers itself when it is
// made and unregisters when it is destroyed. Each registered cursor is
// therefore represented in the database by a small registration object that
// points at the cursor: the database resets the cursor and passes callback
// changes on through it, and when the database frees it (the database is
// freed first) the cursor is reset and forgotten, so that its own
// unregistration later does nothing.

#include <map>
#include <memory>

#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/database/data_directory.h"

namespace korval {

class TStorageTable final : public TCursorTable {
public:
  // `table` is open and outlives this object.
  explicit TStorageTable(TDataTable& table) : FTable(table) {}

  TDataTable& SharedTable() const noexcept { return FTable; }

  bool ReadOnly() const override { return FTable.ReadOnly(); }
  bool MarkedReadOnly() const override { return FTable.MarkedReadOnly(); }
  bool MissingIndex() const override { return FTable.MissingIndex(); }
  bool InTransaction() const override { return FTable.InTransaction(); }
  int32_t LocaleID() const override { return FTable.Header().GetLocaleID(); }

  TTableCounters Counters() const override { return FTable.Header().Counters(); }
  void SetCounters(const TTableCounters& value) override { FTable.Header().SetCounters(value); }
  int32_t PhysicalRecordsUsed() const override {
    return FTable.Statistics().GetPhysicalRecordsUsed();
  }
  uint16_t RecordLength() const override { return FTable.DataFile().RecordLength(); }
  std::span<const TFieldDefinition> Fields() const override {
    return FTable.DataFile().FieldDefinitions();
  }
  uint16_t BlobFieldCount() const override { return FTable.Header().GetBlobFieldCount(); }
  int32_t BlobBlockBufferSize() const override {
    return FTable.Statistics().GetBlobBlockBufferSize();
  }
  TBlobFile* BlobFile() override { return FTable.HasBlobFields() ? FTable.BlobFile() : nullptr; }
  TIndexFile* SharedIndexFile() override { return FTable.IndexFile(); }

  uint8_t IndexCount() const override { return FTable.Definitions().GetIndexCount(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const override {
    return FTable.Definitions().GetIndexDefinition(indexPos);
  }
  uint16_t IndexPageSize() const override { return IndexFile().IndexPageSize(); }
  TPageKeyLayout PageKeyLayout(uint8_t indexPos) const override {
    return IndexFile().Definitions().PageKeyLayout(indexPos);
  }
  int32_t GetRootPageNumber(uint8_t indexPos) const override {
    return FTable.Header().GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) override {
    FTable.Header().SetRootPageNumber(indexPos, value);
  }
  int32_t PhysicalPagesUsed() const override { return FTable.Statistics().GetPhysicalPagesUsed(); }

  TTableStamps UpdateStamps() const override { return FTable.Statistics().UpdateStamps(); }

  bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 std::span<uint8_t> dest) override;
  bool GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) override;
  bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) override;
  void PutPage(TPage* page) noexcept override;
  TPage* AllocatePage(uint8_t indexPos) override;
  void FreePage(TPage* page) override;

  bool ReadLockTable() override { return FTable.Locks().ReadLockTable(); }
  void ReadUnlockTable() noexcept override;

  void PutRecord(int32_t recordNum, std::span<const uint8_t> source,
                 bool keepNumber = false) override;
  TTableLocks& Locks() override { return FTable.Locks(); }
  TTableFlushing& Flushing() override { return FTable.Buffers(); }

private:
  TIndexFile& IndexFile() const { return *FTable.IndexFile(); }
  [[noreturn]] void RaiseCorrupt(int32_t code) const;

  TDataTable& FTable;
};

class TStorageDirectory final : public TCursorDirectory {
public:
  // `directory` outlives this object, and this object its cursors.
  explicit TStorageDirectory(TDataDirectory& directory) : FDirectory(directory) {}
  ~TStorageDirectory() override;
  TStorageDirectory(const TStorageDirectory&) = delete;
  TStorageDirectory& operator=(const TStorageDirectory&) = delete;

  TDataDirectory& Directory() const noexcept { return FDirectory; }

  // A database object that is not a real table is closed again and raises
  // the not-found error.
  TCursorTable* OpenDataTable(const TOpenTableRequest& request) override;
  void CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) override;
  void AddDataCursor(TDirectoryCursor* cursor) override;
  void RemoveDataCursor(TDirectoryCursor* cursor) noexcept override;

  AnsiString ProperDataDirectoryName() const override;
  AnsiString OriginName() const override;
  void CheckTransaction() override { FDirectory.CheckTransaction(); }
  bool StrictChangeDetection() const override;
  TEngineHooks* EngineHooks() override { return &FDirectory.DataEngine().Hooks(); }
  THookSession* HookSession() override { return &FDirectory.DataSession(); }
  TDataDirectory* HookDataDirectory() override { return &FDirectory; }
  void SetSessionLastAutoInc(int32_t value) override {
    FDirectory.DataSession().SetSessionLastAutoInc(value);
  }
  TLockProtocol LockProtocol() const override;
  uint8_t FilterIndexThreshhold() const override {
    return FDirectory.DataEngine().Settings().FilterIndexThreshhold;
  }

private:
  class TRegistration;
  // The adapter of a database table object open for this object's cursors.
  struct TOpenTable {
    std::unique_ptr<TStorageTable> Table;
    int32_t Uses = 0;
  };

  // The registration freed by the database.
  void Forget(TDirectoryCursor* cursor) noexcept { FRegistrations.erase(cursor); }

  TDataDirectory& FDirectory;
  std::map<TDirectoryTable*, TOpenTable> FTables;
  std::map<TDirectoryCursor*, TRegistration*> FRegistrations;  // owned by the database
};

}  // namespace korval
