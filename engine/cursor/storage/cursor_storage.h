#pragma once
// The cursor's database over the engine's real one: TStorageDirectory
// presents a database (database/data_directory.h) as a TCursorDirectory and
// hands out its shared table objects (table/data_table.h), which are
// TCursorTables themselves.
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
#include "engine/storage/table/data_table.h"

namespace korval {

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
  std::unique_ptr<TSpareCursors> TakeSpareCursors() noexcept override {
    return std::move(FSpareCursors);
  }
  void KeepSpareCursors(std::unique_ptr<TSpareCursors> spares) noexcept override {
    FSpareCursors = std::move(spares);
  }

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
  // A database table object open for this object's cursors.
  struct TOpenTable {
    TDirectoryTable* Table = nullptr;
    int32_t Uses = 0;
  };

  // The registration freed by the database.
  void Forget(TDirectoryCursor* cursor) noexcept { FRegistrations.erase(cursor); }

  TDataDirectory& FDirectory;
  std::map<const TCursorTable*, TOpenTable> FTables;
  std::map<TDirectoryCursor*, TRegistration*> FRegistrations;  // owned by the database
  // Closed cursors registered here: freed first, while this object lives.
  std::unique_ptr<TSpareCursors> FSpareCursors;
};

}  // namespace korval
