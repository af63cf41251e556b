// Lifecycle, names, guards, change detection and the thin wrappers over the
// shared table.

#include "engine/cursor/core/data_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_read_scope.h"

#include "engine/sql/expr/front/exp_checker.h"
#include "engine/sql/expr/front/exp_parser.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

// The engine's data extension, which table names never keep.
constexpr std::string_view DATA_EXTENSION = ".dat";

AnsiString CursorTableName(std::string_view value) {
  return rtl::LeftStrMbcs(TableNameFromFileName(value, DATA_EXTENSION), TABLE_NAME_WIDTH);
}

}  // namespace

TDataCursor::TDataCursor(TCursorDirectory& owner) : TCursorState(*this, owner) {
  // A remote session's cursors are its server's twins' (TRemoteCursor).
  const TDataDirectory* directory = FDataDirectory.HookDataDirectory();
  if (directory != nullptr && directory->GetIsRemote()) RaiseError(KORVAL_REMOTEINVREQUEST);
  FDataDirectory.AddDataCursor(this);
}

TDataCursor::TDataCursor(TCursorDirectory& owner, TRemoteTwin)
    : TCursorState(*this, owner) {
  FDataDirectory.AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
  FDataDirectory.RemoveDataCursor(this);
  Reset();
}

void TDataCursor::Reset() noexcept {
  try {
    CloseCursor(true);
  } catch (...) {
    // Closing gives the table back to the database, which does not fail on
    // a close; nothing is left to undo here.
  }
  FFilterExpressionParser.reset();
  FFilterExpressionVerifier.reset();
}

// ---------------------------------------------------------------------------
// Names and errors

void TCursorNaming::SetTableName(std::string_view value) {
  FCursor.Guards().CheckNotOpen();
  FCursor.FTableName = CursorTableName(value);
}

const AnsiString& TCursorNaming::ErrorTableName() const noexcept { return FCursor.FErrorTableName; }

void TCursorNaming::SetErrorTableName(std::string_view value) {
  FCursor.FErrorTableName = CursorTableName(value);
  if (FCursor.FPages) FCursor.FPages->SetNames(FCursor.Names());
}

AnsiString TCursorNaming::GetProperTableName() const {
  return FCursor.FErrorTableName.empty() ? FCursor.FTableName : FCursor.FErrorTableName;
}

AnsiString TCursorNaming::GetProperDataDirectoryName() const {
  return FCursor.FDataDirectory.ProperDataDirectoryName();
}

// ---------------------------------------------------------------------------
// Open and close

void TDataCursor::OpenCursor(bool initializeOnly, bool noRemoteCall) {
  if (FIsOpen) return;
  FFields.Clear();
  if (!initializeOnly) {
    TOpenTableRequest request;
    request.TableName = FTableName;
    request.ErrorTableName = FErrorTableName;
    request.Mode = {.IsExclusive = FMode.Exclusive,
                    .IsTemporary = FMode.Temporary,
                    .IsResultSet = FMode.ResultSet,
                    .IsSourceTable = FMode.SourceTable,
                    .IsSystemOpen = FMode.SystemOpen,
                    .DoHeaderChecks = !(FMode.Repairing || FMode.AlteringStructure)};
    FDataTable = FDataDirectory.OpenDataTable(request);
  }
  if (FDataTable == nullptr) Raise(KORVAL_NOCURRREC, Names());
  FIsOpen = true;
  try {
    OpenTwin(noRemoteCall);
    if (FDataTable->ReadOnly()) FMode.ReadOnly = true;
    FMarkedReadOnly = FDataTable->MarkedReadOnly();
    if (FMarkedReadOnly) FMode.ReadOnly = true;
    Changes().SynchLastUpdateStamps();
    BuildFieldDefinitions();
    const size_t size = RecordSize();
    FCurrentRecord.assign(size, 0);
    FLastRecord.assign(size, 0);
    FScratchRecord.assign(size, 0);
    FHashRecord.assign(size, 0);
    if (TakeTwinOpenState()) return;
    FPages = std::make_unique<TCursorPages>(*FDataTable, this, Names());
    FTree = std::make_unique<TIndexTree>(*FPages, FDataTable->IndexPageSize());
    FIndexPos = PHYSICAL_ORDER_POS;
    FTree->FBeginSequenceNumber = 1;
    FTree->FEndSequenceNumber = FDataTable->Counters().RecordCount;
    FTree->FBOF = FTree->FEOF = false;
    FRangeInEffect = false;
    FFilterRecordCount = 0;
    // The index file re-created at open is rebuilt by index maintenance.
    if (FMode.Repairing) return;
    EnterOpeningOrder();
  } catch (...) {
    CloseCursor(true);
    throw;
  }
}

void TDataCursor::CloseCursor(bool freeIfTemporary) {
  FCacheData.FreeCachedUpdatesCursor();
  if (!FIsOpen) return;
  FOpenBlobs.FreeAllBlobs(true);
  FFilterKeys.clear();
  FFilterList.reset();
  FFilterBitmap.SetBitCount(0);
  FFiltersInEffect = false;
  FRangeInEffect = false;
  FFilterRecordCount = 0;
  FCurrentRecord.clear();
  FLastRecord.clear();
  FScratchRecord.clear();
  FHashRecord.clear();
  FTree.reset();
  FPages.reset();
  FStagedRecords = {};
  ClearIndexWriters();
  FCurRecordNumber = 0;
  Changes().ReadUnlockTable();
  TCursorTable* table = std::exchange(FDataTable, nullptr);
  FIsOpen = false;
  FCallbacks = {};
  FFields.Clear();
  FIndexPos = PHYSICAL_ORDER_POS;
  FIndexName.clear();
  FIndexInfo = TIndexDefinition{};
  FDataDirectory.CloseDataTable(table, {.FreeIfTemporary = freeIfTemporary,
                                        .IsResultSet = FMode.ResultSet,
                                        .IsSourceTable = FMode.SourceTable,
                                        .IsSystemOpen = FMode.SystemOpen});
}

// ---------------------------------------------------------------------------
// Field list

// ---------------------------------------------------------------------------
// Change detection

TCursorReadScope::TCursorReadScope(TDataCursor& cursor, bool detectChanges) : FCursor(cursor) {
  if (FCursor.FReadScopeDepth == 0 && detectChanges) FCursor.Changes().ReadLockForChangeDetection();
  ++FCursor.FReadScopeDepth;
}

TCursorReadScope::~TCursorReadScope() {
  if (--FCursor.FReadScopeDepth == 0) FCursor.Changes().ReadUnlockTable();
}

void TDataCursor::KeepReadLockUse(bool keepOutsideScope) noexcept {
  if (FReadLockHeld || (!keepOutsideScope && FReadScopeDepth == 0)) {
    FDataTable->ReadUnlockTable();
    return;
  }
  FReadLockHeld = true;
}

// A cache miss outside strict change detection: the first one of an
// operation takes the read lock for the rest of it, and the block is read
// under it. Under the table's write lock (a write reading) none is kept.
bool TDataCursor::TryReadLockTable() {
  if (FMode.Exclusive || FMarkedReadOnly) return false;
  const bool changed = FDataTable->ReadLockTable();
  KeepReadLockUse(!FDataTable->Locks().WriteLocked());
  if (changed) ++FTableChangesSeen;
  return changed;
}

// Findings of verify and repair go to the log callback of whoever runs the
// maintenance.
void TDataCursor::LogMessage(std::string_view text) {
  const auto& log = FCallbacks.Log;
  if (log.Function != nullptr) log.Function(log.ClientData, text);
}

// ---------------------------------------------------------------------------
// The shared caches

bool TDataCursor::GetRecord(int32_t recordNum, bool readAhead, uint8_t direction,
                            uint8_t* recordBuffer, bool rememberNumber) {
  RequireOpen();
  const size_t length = FDataTable->RecordLength();
  if (!FDataTable->GetRecord(this, recordNum, readAhead, direction,
                             std::span<uint8_t>(recordBuffer, length)))
    return false;
  if (rememberNumber && !FMode.CachedUpdates && GetRecordStatus(recordBuffer) != RECORD_DELETED)
    PutRecordNo(recordNum, recordBuffer);
  return true;
}

TExpressionParser& TDataCursor::FilterExpressionParser() {
  if (!FFilterExpressionParser) FFilterExpressionParser = std::make_unique<TExpressionParser>(this);
  return *FFilterExpressionParser;
}

TExpressionVerifier& TDataCursor::FilterExpressionVerifier() {
  if (!FFilterExpressionVerifier)
    FFilterExpressionVerifier = std::make_unique<TExpressionVerifier>(this);
  return *FFilterExpressionVerifier;
}

}  // namespace korval
