#pragma once
// The race's cursor side reaches its tables through TStorageDirectory, with
// one correction in between: TStorageTable hands the cursor the data file's
// next free record number, which is the number just past the end when the
// free chain is empty, while a cursor's append and delete read that value as
// the chain's head, 0 when it is empty (so every append on a disk table
// failed with 8962). TFreeChainTable gives the head; everything else goes
// straight through. Bench only: it goes once the adapter gives the head.

#include <map>
#include <memory>

#include "engine/cursor/storage/cursor_storage.h"

namespace korval {

class TFreeChainTable final : public TCursorTable {
public:
  explicit TFreeChainTable(TCursorTable& inner) : FInner(inner) {}
  TCursorTable& Inner() const noexcept { return FInner; }

  // The number past the end is never on the chain: it stands for "empty".
  TTableCounters Counters() const override {
    TTableCounters counters = FInner.Counters();
    if (counters.NextFreeRecord == FInner.PhysicalRecordsUsed() + 1) counters.NextFreeRecord = 0;
    return counters;
  }
  void SetCounters(const TTableCounters& value) override { FInner.SetCounters(value); }
  bool ReadOnly() const override { return FInner.ReadOnly(); }
  bool MarkedReadOnly() const override { return FInner.MarkedReadOnly(); }
  bool MissingIndex() const override { return FInner.MissingIndex(); }
  bool InTransaction() const override { return FInner.InTransaction(); }
  int32_t LocaleID() const override { return FInner.LocaleID(); }
  int32_t PhysicalRecordsUsed() const override { return FInner.PhysicalRecordsUsed(); }
  uint16_t RecordLength() const override { return FInner.RecordLength(); }
  std::span<const TFieldDefinition> Fields() const override { return FInner.Fields(); }
  uint16_t BlobFieldCount() const override { return FInner.BlobFieldCount(); }
  int32_t BlobBlockBufferSize() const override { return FInner.BlobBlockBufferSize(); }
  TBlobFile* BlobFieldFile() override { return FInner.BlobFieldFile(); }
  uint8_t IndexCount() const override { return FInner.IndexCount(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const override {
    return FInner.GetIndexDefinition(indexPos);
  }
  uint16_t IndexPageSize() const override { return FInner.IndexPageSize(); }
  TPageKeyLayout PageKeyLayout(uint8_t indexPos) const override {
    return FInner.PageKeyLayout(indexPos);
  }
  int32_t GetRootPageNumber(uint8_t indexPos) const override {
    return FInner.GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) override {
    FInner.SetRootPageNumber(indexPos, value);
  }
  int32_t PhysicalPagesUsed() const override { return FInner.PhysicalPagesUsed(); }
  TTableStamps UpdateStamps() const override { return FInner.UpdateStamps(); }
  bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 std::span<uint8_t> dest) override {
    return FInner.GetRecord(cursor, recordNum, readAhead, direction, dest);
  }
  bool GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) override {
    return FInner.GetRecords(cursor, first, count, dest);
  }
  bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) override {
    return FInner.GetPage(cursor, indexPos, pageNum, page);
  }
  void PutPage(TPage* page) noexcept override { FInner.PutPage(page); }
  TPage* AllocatePage(uint8_t indexPos) override { return FInner.AllocatePage(indexPos); }
  void FreePage(TPage* page) override { FInner.FreePage(page); }
  bool ReadLockTable() override { return FInner.ReadLockTable(); }
  void ReadUnlockTable() noexcept override { FInner.ReadUnlockTable(); }
  void PutRecord(int32_t recordNum, std::span<const uint8_t> source,
                 bool keepNumber = false) override {
    FInner.PutRecord(recordNum, source, keepNumber);
  }
  TTableLocks& Locks() override { return FInner.Locks(); }
  TTableFlushing& Flushing() override { return FInner.Flushing(); }

private:
  TCursorTable& FInner;
};

class TFreeChainDirectory final : public TCursorDirectory {
public:
  // `directory` outlives this object, and this object its cursors.
  explicit TFreeChainDirectory(TDataDirectory& directory) : FInner(directory) {}

  TCursorTable* OpenDataTable(const TOpenTableRequest& request) override {
    TCursorTable* inner = FInner.OpenDataTable(request);
    TOpenTable& open = FTables[inner];
    if (!open.Table) open.Table = std::make_unique<TFreeChainTable>(*inner);
    ++open.Uses;
    return open.Table.get();
  }
  void CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) override {
    TCursorTable* inner = &static_cast<TFreeChainTable*>(table)->Inner();
    FInner.CloseDataTable(inner, request);
    auto it = FTables.find(inner);
    if (it != FTables.end() && --it->second.Uses == 0) FTables.erase(it);
  }
  void AddDataCursor(TDirectoryCursor* cursor) override { FInner.AddDataCursor(cursor); }
  void RemoveDataCursor(TDirectoryCursor* cursor) noexcept override {
    FInner.RemoveDataCursor(cursor);
  }
  AnsiString ProperDataDirectoryName() const override { return FInner.ProperDataDirectoryName(); }
  AnsiString OriginName() const override { return FInner.OriginName(); }
  void CheckTransaction() override { FInner.CheckTransaction(); }
  bool StrictChangeDetection() const override { return FInner.StrictChangeDetection(); }
  TLockProtocol LockProtocol() const override { return FInner.LockProtocol(); }
  TEngineHooks* EngineHooks() override { return FInner.EngineHooks(); }
  THookSession* HookSession() override { return FInner.HookSession(); }
  TDataDirectory* HookDataDirectory() override { return FInner.HookDataDirectory(); }
  void SetSessionLastAutoInc(int32_t value) override { FInner.SetSessionLastAutoInc(value); }

private:
  struct TOpenTable {
    std::unique_ptr<TFreeChainTable> Table;
    int32_t Uses = 0;
  };
  TStorageDirectory FInner;
  std::map<TCursorTable*, TOpenTable> FTables;
};

}  // namespace korval
