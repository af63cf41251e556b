#include "engine/cursor/storage/cursor_storage.h"

#include <stdexcept>

#include <algorithm>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// ---------------------------------------------------------------------------
// TStorageTable

void TStorageTable::RaiseCorrupt(int32_t code) const {
  RaiseError(static_cast<uint16_t>(code),
             TErrorNames().Database(FTable.ProperDataDirectoryName()).Table(FTable.TableName()));
}

bool TStorageTable::GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead,
                              uint8_t direction, std::span<uint8_t> dest) {
  // The cache appends a block for the number just past the end; a reader
  // never asks for one, so that number is as corrupt as any other outside.
  if (recordNum < 1 || recordNum > PhysicalRecordsUsed())
    RaiseCorrupt(FTable.DataFile().CorruptionErrorCode());
  TRecord* record = nullptr;
  if (!FTable.Blocks().GetRecord(cursor, recordNum, readAhead, direction, record)) return false;
  const size_t length = std::min<size_t>(dest.size(), RecordLength());
  std::copy_n(record->Buffer(), length, dest.begin());
  FTable.Blocks().PutRecord(record);
  return true;
}

bool TStorageTable::GetRecords(TCacheCursor* cursor, int32_t first, int32_t count, uint8_t* dest) {
  if (count <= 0) return true;
  if (first < 1 || count > PhysicalRecordsUsed() - first + 1)
    RaiseCorrupt(FTable.DataFile().CorruptionErrorCode());
  TDataFile& file = FTable.DataFile();
  // Enciphered records are deciphered as the cache takes them; a
  // transaction's blocks are the cache's business.
  if (file.Encrypted() || file.InMemory() || FTable.InTransaction())
    return TCursorTable::GetRecords(cursor, first, count, dest);
  return file.CopyBlocks(cursor, first, count, RecordLength(), dest);
}

// A record written into the cache under the write lock; the number just
// past the end appends a record slot.
void TStorageTable::PutRecord(int32_t recordNum, std::span<const uint8_t> source, bool keepNumber) {
  if (recordNum < 1 || recordNum > PhysicalRecordsUsed() + 1)
    RaiseCorrupt(FTable.DataFile().CorruptionErrorCode());
  if (source.size() < RecordLength())
    throw std::invalid_argument("record write shorter than the record length");
  TRecord* record = nullptr;
  // No cursor: a write runs after change detection, under the write lock.
  if (!FTable.Blocks().GetRecord(nullptr, recordNum, false, ReadNoDirection, record))
    RaiseCorrupt(FTable.DataFile().CorruptionErrorCode());
  record->CopyBuffer(source.data());
  // A deleted record's number bytes link the free chain and stay as given.
  if (record->Status() != RECORD_DELETED && !keepNumber) record->SetOriginalNumber(recordNum);
  FTable.Blocks().PutRecord(record);
}

// A page the tree names by a link. The cache would append a blank page for
// the number just past the end, so a damaged child or sibling link could grow
// the file during a read: any number outside the file is index corruption.
bool TStorageTable::GetPage(TCacheCursor* cursor, uint8_t indexPos, int32_t pageNum, TPage*& page) {
  if (pageNum < 1 || pageNum > PhysicalPagesUsed()) RaiseCorrupt(KORVAL_INDEXCORRUPT);
  return FTable.Blocks().GetPage(cursor, indexPos, pageNum, page);
}

void TStorageTable::PutPage(TPage* page) noexcept { FTable.Blocks().PutPage(page); }

// The free chain's head (its successor becomes the head), or a page appended
// through the cache; either is held and initialised empty for the index.
TPage* TStorageTable::AllocatePage(uint8_t indexPos) {
  TIndexFile& file = IndexFile();
  const int32_t number = file.PageNumbers().GetNextFreePageNumber();
  const bool append = number == file.IOBlocksUsed() + 1;
  if (!append && !file.PageNumbers().ValidPageNumber(number)) RaiseCorrupt(KORVAL_INDEXCORRUPT);
  TPage* page = nullptr;
  // No cursor: an allocation runs inside a write, after change detection.
  FTable.Blocks().GetPage(nullptr, indexPos, number, page);
  int32_t next = 0;
  if (!append) {
    next = page->RightNumber();
    // A link out of the file, or back to the page itself, would hand the
    // same page out twice.
    if (!file.PageNumbers().ValidPageNumber(next) || next == number) {
      FTable.Blocks().PutPage(page);
      RaiseCorrupt(KORVAL_INDEXCORRUPT);
    }
  }
  file.PageNumbers().SetNextFreePageNumber(next);
  page->Initialize(file.Definitions().PageKeyLayout(indexPos));
  page->SetNumber(number);
  page->SetDirty(true);
  return page;
}

void TStorageTable::FreePage(TPage* page) {
  try {
    IndexFile().Pages().ReleasePage(*page);
  } catch (...) {
    FTable.Blocks().PutPage(page);
    throw;
  }
  FTable.Blocks().PutPage(page);
}

void TStorageTable::ReadUnlockTable() noexcept {
  try {
    FTable.Locks().ReadUnlockTable();
  } catch (...) {
    // Releasing a lock-file byte fails only with the lock file gone; the
    // lock goes with it.
  }
}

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
    TOpenTable& entry = FTables[opened];
    if (!entry.Table) entry.Table = std::make_unique<TStorageTable>(*shared);
    ++entry.Uses;
    return entry.Table.get();
  } catch (...) {
    // The open ends with nothing changed: the use just taken is given back.
    FDirectory.CloseDataTable(opened, {.IsResultSet = request.Mode.IsResultSet,
                                       .IsSourceTable = request.Mode.IsSourceTable,
                                       .IsSystemOpen = request.Mode.IsSystemOpen});
    throw;
  }
}

void TStorageDirectory::CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) {
  auto it = std::find_if(FTables.begin(), FTables.end(),
                         [&](const auto& entry) { return entry.second.Table.get() == table; });
  if (it == FTables.end()) return;
  TDirectoryTable* closing = it->first;
  // The database may free the table object on this close: the adapter goes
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
