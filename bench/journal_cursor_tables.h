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
  int32_t GetNextFreeRecordNumber() const override {
    const int32_t head = FInner.GetNextFreeRecordNumber();
    return head == FInner.PhysicalRecordsUsed() + 1 ? 0 : head;
  }
  bool ReadOnly() const override { return FInner.ReadOnly(); }
  bool MarkedReadOnly() const override { return FInner.MarkedReadOnly(); }
  bool MissingIndex() const override { return FInner.MissingIndex(); }
  bool InTransaction() const override { return FInner.InTransaction(); }
  int32_t LocaleID() const override { return FInner.LocaleID(); }
  int32_t GetRecordCount() const override { return FInner.GetRecordCount(); }
  void SetRecordCount(int32_t value) override { FInner.SetRecordCount(value); }
  int32_t PhysicalRecordsUsed() const override { return FInner.PhysicalRecordsUsed(); }
  uint16_t RecordLength() const override { return FInner.RecordLength(); }
  std::span<const TFieldDefinition> Fields() const override { return FInner.Fields(); }
  uint16_t BlobFieldCount() const override { return FInner.BlobFieldCount(); }
  int32_t BlobBlockBufferSize() const override { return FInner.BlobBlockBufferSize(); }
  void SetNextFreeRecordNumber(int32_t value) override { FInner.SetNextFreeRecordNumber(value); }
  int32_t GetLastRecordID() const override { return FInner.GetLastRecordID(); }
  void SetLastRecordID(int32_t value) override { FInner.SetLastRecordID(value); }
  int32_t GetLastAutoIncID() const override { return FInner.GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) override { FInner.SetLastAutoIncID(value); }
  int32_t GetLastBlobSignature() const override { return FInner.GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t value) override { FInner.SetLastBlobSignature(value); }
  TBlobFile* BlobFile() override { return FInner.BlobFile(); }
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
  int32_t LastDataUpdateStamp() const override { return FInner.LastDataUpdateStamp(); }
  int32_t LastIndexUpdateStamp() const override { return FInner.LastIndexUpdateStamp(); }
  int32_t LastBlobUpdateStamp() const override { return FInner.LastBlobUpdateStamp(); }
  bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 std::span<uint8_t> dest) override {
    return FInner.GetRecord(cursor, recordNum, readAhead, direction, dest);
  }
  bool GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) override {
    return FInner.GetPage(cursor, indexPos, pageNum, page);
  }
  void PutPage(TPage* page) noexcept override { FInner.PutPage(page); }
  TPage* AllocatePage(uint8_t indexPos) override { return FInner.AllocatePage(indexPos); }
  void FreePage(TPage* page) override { FInner.FreePage(page); }
  bool LockRecord(int32_t recordNumber) override { return FInner.LockRecord(recordNumber); }
  void UnlockRecord(int32_t recordNumber) override { FInner.UnlockRecord(recordNumber); }
  bool ReadLockTable() override { return FInner.ReadLockTable(); }
  void ReadUnlockTable() noexcept override { FInner.ReadUnlockTable(); }
  void PutRecord(int32_t recordNum, std::span<const uint8_t> source) override {
    FInner.PutRecord(recordNum, source);
  }
  bool LockTable() override { return FInner.LockTable(); }
  void UnlockTable() override { FInner.UnlockTable(); }
  bool TableIsLocked() const override { return FInner.TableIsLocked(); }
  bool RecordIsLocked(int32_t recordNumber) const override {
    return FInner.RecordIsLocked(recordNumber);
  }
  bool LockSemaphore(int32_t semaphoreToLock) override {
    return FInner.LockSemaphore(semaphoreToLock);
  }
  bool UnlockSemaphore(int32_t semaphoreToUnlock) override {
    return FInner.UnlockSemaphore(semaphoreToUnlock);
  }
  bool WriteLockTable() override { return FInner.WriteLockTable(); }
  void WriteUnlockTable() override { FInner.WriteUnlockTable(); }
  void FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                    bool forceBlobHeader, bool forceOSFlush) override {
    FInner.FlushBuffers(adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader,
                        forceOSFlush);
  }
  void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                          bool updateBlobHeader) override {
    FInner.UpdateHeaderStamps(updateDataHeader, updateIndexHeader, updateBlobHeader);
  }
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) override {
    FInner.FreeBuffers(adjustBuffers, readHeaders, readIndexes);
  }
  void FlushOSBuffers() override { FInner.FlushOSBuffers(); }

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
