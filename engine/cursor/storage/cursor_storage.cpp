#include "engine/cursor/storage/cursor_storage.h"

#include <memory>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// ---------------------------------------------------------------------------
// TStorageDirectory

class TStorageDirectory::TRegistration final : public TRegisteredCursor {
public:
  TRegistration(TStorageDirectory& owner, TDirectoryCursor& cursor)
      : FOwner(owner), FCursor(&cursor) {}
  // Freed by the database while the cursor lives: the cursor gives its
  // table back before the database frees the table objects.
  ~TRegistration() override {
    if (FCursor == nullptr) return;
    FCursor->Reset();
    FOwner.Forget(FCursor);
  }
  void Detach() noexcept { FCursor = nullptr; }

  void Reset() override {
    if (FCursor != nullptr) FCursor->Reset();
  }
  void CheckCallbacks(void* newClientData) override {
    if (FCursor != nullptr) FCursor->CheckCallbacks(newClientData);
  }
  int32_t RemoteID() const noexcept override { return FCursor ? FCursor->RemoteID() : 0; }

private:
  TStorageDirectory& FOwner;
  TDirectoryCursor* FCursor;
};

TStorageDirectory::~TStorageDirectory() {
  // The spare cursors unregister themselves here.
  FSpareCursors.reset();
  // Cursors outlive neither this object nor the database; a registration
  // left behind must not reach back here.
  for (auto& [cursor, registration] : FRegistrations) registration->Detach();
}

TCursorTable* TStorageDirectory::OpenDataTable(const TOpenTableRequest& request) {
  TDirectoryTable* opened =
      FDirectory.OpenDataTable(request.TableName, request.ErrorTableName, request.Mode);
  try {
    TDataTable* shared = opened->SharedTable();
    if (shared == nullptr)
      RaiseError(
          KORVAL_OSENOENT,
          TErrorNames().Database(FDirectory.GetProperDataDirectoryName()).Table(request.TableName));
    TOpenTable& entry = FTables[shared];
    entry.Table = opened;
    ++entry.Uses;
    return shared;
  } catch (...) {
    // The open ends with nothing changed: the use just taken is given back.
    FDirectory.CloseDataTable(opened, {.IsResultSet = request.Mode.IsResultSet,
                                       .IsSourceTable = request.Mode.IsSourceTable,
                                       .IsSystemOpen = request.Mode.IsSystemOpen});
    throw;
  }
}

void TStorageDirectory::CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) {
  auto it = FTables.find(table);
  if (it == FTables.end()) return;
  TDirectoryTable* closing = it->second.Table;
  // The database may free the table object on this close: its entry goes
  // with the last use.
  if (--it->second.Uses == 0) FTables.erase(it);
  FDirectory.CloseDataTable(closing, request);
}

void TStorageDirectory::AddDataCursor(TDirectoryCursor* cursor) {
  auto registration = std::make_unique<TRegistration>(*this, *cursor);
  TRegistration* registered = registration.get();
  FDirectory.AddDataCursor(std::move(registration));
  FRegistrations[cursor] = registered;
}

void TStorageDirectory::RemoveDataCursor(TDirectoryCursor* cursor) noexcept {
  auto it = FRegistrations.find(cursor);
  if (it == FRegistrations.end()) return;
  TRegistration* registration = it->second;
  FRegistrations.erase(it);
  registration->Detach();
  try {
    FDirectory.RemoveDataCursor(registration);
  } catch (...) {
    // Removal only looks the object up; the database frees it otherwise.
  }
}

AnsiString TStorageDirectory::ProperDataDirectoryName() const {
  return FDirectory.GetProperDataDirectoryName();
}

AnsiString TStorageDirectory::OriginName() const {
  if (FDirectory.DataSession().GetIsServer()) return FDirectory.DirectoryName();
  return FDirectory.DirectoryPath();
}

bool TStorageDirectory::StrictChangeDetection() const {
  return FDirectory.DataSession().StrictChangeDetection();
}

TLockProtocol TStorageDirectory::LockProtocol() const {
  return FDirectory.DataSession().LockProtocol();
}

}  // namespace korval
