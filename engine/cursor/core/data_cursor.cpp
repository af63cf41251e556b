// Lifecycle, names, guards, change detection and the thin wrappers over the
// shared table.

#include "engine/cursor/core/data_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_part.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

namespace {

// The engine's data extension, which table names never keep.
constexpr std::string_view DATA_EXTENSION = ".dat";

// The file-name form is reduced before the cut, so an extension that gets dropped takes up none of
// the TABLE_NAME_WIDTH allowance.
AnsiString CursorTableName(std::string_view value) {
  return rtl::LeftStrMbcs(TableNameFromFileName(value, DATA_EXTENSION), TABLE_NAME_WIDTH);
}

}  // namespace

// A part binds to the cursor's state when it is constructed, so FState must exist by then; the
// cursor's constructors call MakeParts in their bodies for that reason.
TCursorPart::TCursorPart(TDataCursor& cursor) noexcept : FCursor(cursor), FState(cursor.State()) {}

// A const cursor still gives out its state for writing: const here covers the cursor object, not
// what it points to.
TCursorState& StateOf(const TDataCursor& cursor) noexcept { return cursor.State(); }

TDataCursor::TDataCursor(TCursorDirectory& owner)
    : FState(std::make_unique<TCursorState>(*this, *this, owner, FFace)) {
  FState->MakeParts(*this);
  // A remote session's cursors are its server's twins' (TRemoteCursor).
  const TDataDirectory* directory = FState->FDataDirectory.HookDataDirectory();
  // Raised before the cursor is registered: a constructor that throws gets no destructor call, so
  // an entry made earlier would be left pointing at a dead cursor.
  if (directory != nullptr && directory->GetIsRemote()) RaiseError(KORVAL_REMOTEINVREQUEST);
  FState->FDataDirectory.AddDataCursor(this);
}

// The twin's constructor leaves out the remote-directory check, as a twin is the one kind of
// cursor such a directory may hold.
TDataCursor::TDataCursor(TCursorDirectory& owner, TRemoteTwin)
    : FState(std::make_unique<TCursorState>(*this, *this, owner, FFace)) {
  FState->MakeParts(*this);
  FState->FDataDirectory.AddDataCursor(this);
}

// The cursor leaves the directory's list before it closes. FState is a member and so is still
// alive while Reset runs.
TDataCursor::~TDataCursor() {
  FState->FDataDirectory.RemoveDataCursor(this);
  Reset();
}

void TDataCursor::Reset() noexcept {
  try {
    CloseCursor(true);
  } catch (...) {
    // Closing gives the table back to the database, which does not fail on
    // a close; nothing is left to undo here.
  }
}

// ---------------------------------------------------------------------------
// Names and errors

void TCursorNaming::SetTableName(std::string_view value) {
  // The name feeds the open request, so it may change only between opens; the error name below has
  // no such guard.
  FState.FGuards.CheckNotOpen();
  FState.FTableName = CursorTableName(value);
}

const AnsiString& TCursorNaming::ErrorTableName() const noexcept {
  return FState.FErrorTableName;
}

void TCursorNaming::SetErrorTableName(std::string_view value) {
  FState.FErrorTableName = CursorTableName(value);
}

AnsiString TCursorNaming::GetProperTableName() const {
  return FState.FErrorTableName.empty() ? FState.FTableName
                                                 : FState.FErrorTableName;
}

AnsiString TCursorNaming::GetProperDataDirectoryName() const {
  return FState.FDataDirectory.ProperDataDirectoryName();
}

// ---------------------------------------------------------------------------
// Open and close

void TDataCursor::OpenCursor(bool initializeOnly, bool noRemoteCall) {
  // Opening an open cursor does nothing. With initializeOnly no table is requested, so one must
  // already be attached, as SetDataTable does; otherwise the null check below raises.
  if (FState->FIsOpen) return;
  FState->FFields.Clear();
  if (!initializeOnly) {
    TOpenTableRequest request;
    request.TableName = FState->FTableName;
    request.ErrorTableName = FState->FErrorTableName;
    request.Mode = {
        .IsExclusive = FState->FMode.Exclusive,
        .IsTemporary = FState->FMode.Temporary,
        .IsResultSet = FState->FMode.ResultSet,
        .IsSourceTable = FState->FMode.SourceTable,
        .IsSystemOpen = FState->FMode.SystemOpen,
        .DoHeaderChecks = !(FState->FMode.Repairing || FState->FMode.AlteringStructure)};
    FState->FDataTable = FState->FDataDirectory.OpenDataTable(request);
  }
  if (FState->FDataTable == nullptr) FState->Raise(KORVAL_NOCURRREC, FState->Names());
  // Set before the try block because CloseCursor returns early on a cursor that is not open; set
  // later, a failed step would leave the table attached and never handed back.
  FState->FIsOpen = true;
  try {
    FState->FSteps->OpenTwin(noRemoteCall);
    // Read-only mode is only switched on here, so a mode the caller chose before opening survives
    // a writable table.
    if (FState->FDataTable->ReadOnly()) FState->FMode.ReadOnly = true;
    FState->FMarkedReadOnly = FState->FDataTable->MarkedReadOnly();
    if (FState->FMarkedReadOnly) FState->FMode.ReadOnly = true;
    Changes().SynchLastUpdateStamps();
    // The field list was cleared at the start of the open, so it is rebuilt before the record size
    // is taken and the four buffers are allotted.
    FState->BuildFieldDefinitions();
    const size_t size = RecordSize();
    FState->FCurrentRecord.assign(size, 0);
    FState->FLastRecord.assign(size, 0);
    FState->FScratchRecord.assign(size, 0);
    FState->FHashRecord.assign(size, 0);
    // When the twin supplies the open state, the cursor is finished here: the local pages, tree
    // and opening order below are not set up.
    if (FState->FSteps->TakeTwinOpenState()) return;
    FState->FPages = MakeKeptObject<TCursorPages>(*FState->FDataTable, this, *FState);
    FState->MakeTree();
    FState->FIndexPos = PHYSICAL_ORDER_POS;
    FState->FTree->FBeginSequenceNumber = 1;
    // Sequence numbers start at 1 and the end is inclusive: 250 records give 1 to 250, while an
    // empty table gives 1 to 0, an end below the beginning.
    FState->FTree->FEndSequenceNumber = FState->FDataTable->Counters().RecordCount;
    FState->FTree->FBOF = FState->FTree->FEOF = false;
    FState->FRangeInEffect = false;
    FState->FFilterRecordCount = 0;
    // A repair rebuilds every index itself.
    if (FState->FMode.Repairing) return;
    // An index file re-created at open holds no key: the primary index is
    // built from the records before anything is read in its order.
    if (FState->FDataTable->MissingIndex()) {
      FState->FSteps->RebuildMissingIndex();
      // The end was taken before the rebuild, so it is read again from the counters before the
      // opening order is entered.
      FState->FTree->FEndSequenceNumber = FState->FDataTable->Counters().RecordCount;
    }
    FState->FSteps->EnterOpeningOrder();
  } catch (...) {
    // Undoes a half-finished open, temporary table included, then passes the original exception on
    // to the caller.
    CloseCursor(true);
    throw;
  }
}

// The cached-updates cursor is freed even when this cursor is not open. The rest runs once per
// open, and a second call returns early.
void TDataCursor::CloseCursor(bool freeIfTemporary) {
  FState->FCacheData.FreeCachedUpdatesCursor();
  if (!FState->FIsOpen) return;
  FState->FOpenBlobs.FreeAllBlobs(true);
  FState->FFilterKeys.clear();
  FState->FFilterList.reset();
  FState->FFilterBitmap.SetBitCount(0);
  FState->FFiltersInEffect = false;
  FState->FRangeInEffect = false;
  FState->FFilterRecordCount = 0;
  FState->FCurrentRecord.clear();
  FState->FLastRecord.clear();
  FState->FScratchRecord.clear();
  FState->FHashRecord.clear();
  FState->FreeTree();
  // The pages were built on the table object, so they go while it is still attached, ahead of
  // CloseDataTable.
  FState->FPages.reset();
  FState->FStagedRecords = {};
  FState->FSteps->ClearIndexWriters();
  FState->FCurRecordNumber = 0;
  // The read lock is given up while FDataTable is still set, as the next line detaches the table.
  Changes().ReadUnlockTable();
  // The pointer is taken out first and the table handed back last, so if CloseDataTable throws,
  // the cursor already counts as closed and a repeated close cannot return the table twice.
  TCursorTable* table = std::exchange(FState->FDataTable, nullptr);
  FState->FIsOpen = false;
  FState->FCallbacks = {};
  FState->FFields.Clear();
  FState->FIndexPos = PHYSICAL_ORDER_POS;
  FState->FIndexName.clear();
  FState->FIndexInfo = TIndexDefinition{};
  FState->FDataDirectory.CloseDataTable(table, {.FreeIfTemporary = freeIfTemporary,
                                                .IsResultSet = FState->FMode.ResultSet,
                                                .IsSourceTable = FState->FMode.SourceTable,
                                                .IsSystemOpen = FState->FMode.SystemOpen});
}

// ---------------------------------------------------------------------------
// Field list

// ---------------------------------------------------------------------------
// Change detection

TCursorReadScope::TCursorReadScope(TDataCursor& cursor, bool detectChanges) : FCursor(cursor) {
  // Only the outermost scope may lock; an inner one asking for detection under an outer one that
  // did not gets no lock here. The depth rises after the call, so a throw leaves it unchanged.
  if (FCursor.State().FReadScopeDepth == 0 && detectChanges)
    FCursor.Changes().ReadLockForChangeDetection();
  ++FCursor.State().FReadScopeDepth;
}

TCursorReadScope::~TCursorReadScope() {
  // With two nested scopes the depth goes 2, 1, 0 and the unlock comes at 0. It runs even if the
  // scope took no lock itself, since TryReadLockTable may have left one held in the meantime.
  if (--FCursor.State().FReadScopeDepth == 0) FCursor.Changes().ReadUnlockTable();
}

// Called just after a read lock was taken on the table. The cursor keeps at most one use: if one
// is held already, or there is neither a scope nor keepOutsideScope to keep it for, the new use is
// released at once.
void TCursorSteps::KeepReadLockUse(bool keepOutsideScope) noexcept {
  if (FState.FReadLockHeld || (!keepOutsideScope && FState.FReadScopeDepth == 0)) {
    FState.FDataTable->ReadUnlockTable();
    return;
  }
  FState.FReadLockHeld = true;
}

// A cache miss outside strict change detection: the first one of an
// operation takes the read lock for the rest of it, and the block is read
// under it. Under the table's write lock (a write reading) none is kept.
bool TDataCursor::TryReadLockTable() {
  // False means that no change was seen, not that locking failed; an exclusive or marked read-only
  // table is not locked at all.
  if (FState->FMode.Exclusive || FState->FMarkedReadOnly) return false;
  const bool changed = FState->FDataTable->ReadLockTable();
  FState->FSteps->KeepReadLockUse(!FState->FDataTable->Locks().WriteLocked());
  if (changed) ++FState->FTableChangesSeen;
  return changed;
}

// Findings of verify and repair go to the log callback of whoever runs the
// maintenance.
void TDataCursor::LogMessage(std::string_view text) {
  const auto& log = FState->FCallbacks.Log;
  // Without a callback the text is dropped. Closing the cursor clears the callbacks, so they must
  // be set again for the next open.
  if (log.Function != nullptr) log.Function(log.ClientData, text);
}

// ---------------------------------------------------------------------------
// The shared caches

bool TDataCursor::GetRecord(int32_t recordNum, bool readAhead, uint8_t direction,
                            uint8_t* recordBuffer, bool rememberNumber) {
  return FState->FSteps->GetRecord(recordNum, readAhead, direction, recordBuffer, rememberNumber);
}

// The caller's buffer must hold the table's full RecordLength. Deleted records are also returned
// with true, so callers have to look at the status themselves.
bool TCursorSteps::GetRecord(int32_t recordNum, bool readAhead, uint8_t direction,
                             uint8_t* recordBuffer, bool rememberNumber) {
  FState.RequireOpen();
  const size_t length = FState.FDataTable->RecordLength();
  if (!FState.FDataTable->GetRecord(&FState.FCacheCursor, recordNum, readAhead, direction,
                                    std::span<uint8_t>(recordBuffer, length)))
    return false;
  // The number is written into the buffer itself, and only for a live record outside cached
  // updates; otherwise the bytes stay as the table delivered them.
  if (rememberNumber && !FState.FMode.CachedUpdates &&
      GetRecordStatus(recordBuffer) != RECORD_DELETED)
    PutRecordNo(recordNum, recordBuffer);
  return true;
}

// ---------------------------------------------------------------------------
// The public face's reads of the state

const AnsiString& TDataCursor::TableName() const noexcept { return FState->FTableName; }
TCursorDirectory& TDataCursor::DataDirectory() const noexcept { return FState->FDataDirectory; }
bool TDataCursor::IsOpen() const noexcept { return FState->FIsOpen; }
bool TDataCursor::MarkedReadOnly() const noexcept { return FState->FMarkedReadOnly; }
TCursorTable* TDataCursor::DataTable() const noexcept { return FState->FDataTable; }
TCursorCallbacks& TDataCursor::Callbacks() noexcept { return FState->FCallbacks; }
// Valid only while FPages is set, which is from a local open until the close; the pointer is
// dereferenced unchecked.
TCursorPages& TDataCursor::Pages() noexcept { return *FState->FPages; }
TCursorCounters TDataCursor::Counters() const noexcept {
  return TCursorCounters(FState->FDataTable);
}
// Points into a vector that opening refills and closing clears, so the pointer must not be kept
// across either.
const uint8_t* TDataCursor::GetLastRecordBuffer() const noexcept {
  return FState->FLastRecord.data();
}
const uint8_t* TDataCursor::GetCurrentRecordBuffer() const noexcept {
  return FState->FCurrentRecord.data();
}
bool TDataCursor::ServerSynched() const noexcept { return FState->FServerSynched; }
void TDataCursor::SetServerSynched(bool value) noexcept { FState->FServerSynched = value; }
void TDataCursor::SetDataTable(TCursorTable* table) noexcept {
  FState->FDataTable = table;
  // Index writers belong to the table they were made for, so they are dropped whenever another is
  // attached, as on close.
  FState->FSteps->ClearIndexWriters();
}

}  // namespace korval
