// TRemoteCursor: each public operation of a cursor on a remote session is
// one request to the server's twin (request_names.h), and the cursor takes
// over the state the reply carries. The items of each
// request and reply are listed above the operation after the cursor prefix
// and before the cursor state (cursor_remote_codec.h).

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/remote/cursor_remote_codec.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/remote/remote_upkeep.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/expr/tree/exp_tree_pack.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {

namespace {

// Servers from this engine version send the table password in the
// open-table reply.
constexpr int64_t PasswordInOpenReplyVersion = 41600;

// Cursor requests sent through each channel so far. Another cursor's read
// in the same direction leaves the channel's request code as it was; this
// count tells a cursor that its kept reply is no longer the last one. One
// entry per channel ever made (a session has one).
class TCursorRequestCounts {
public:
  uint64_t Next(const TRemoteChannel& channel) {
    const std::lock_guard lock(FMutex);
    return ++FCounts[&channel];
  }
  uint64_t Current(const TRemoteChannel& channel) {
    const std::lock_guard lock(FMutex);
    const auto it = FCounts.find(&channel);
    return it == FCounts.end() ? 0 : it->second;
  }

private:
  std::mutex FMutex;
  std::unordered_map<const TRemoteChannel*, uint64_t> FCounts;
};

TCursorRequestCounts& CursorRequests() {
  static TCursorRequestCounts counts;
  return counts;
}

// The remote cursors by channel and remote ID: a server callback inside one
// cursor's request may be for another cursor of the session (a callback
// filter of a joined table).
class TRemoteCursorRegistry {
public:
  void Add(const TRemoteChannel& channel, int32_t remoteID, TRemoteCursor* cursor) {
    const std::lock_guard lock(FMutex);
    FCursors[{&channel, remoteID}] = cursor;
  }
  void Remove(const TRemoteCursor* cursor) noexcept {
    const std::lock_guard lock(FMutex);
    std::erase_if(FCursors, [cursor](const auto& entry) { return entry.second == cursor; });
  }
  TRemoteCursor* Find(const TRemoteChannel& channel, int32_t remoteID) {
    const std::lock_guard lock(FMutex);
    const auto it = FCursors.find({&channel, remoteID});
    return it == FCursors.end() ? nullptr : it->second;
  }

private:
  std::mutex FMutex;
  std::map<std::pair<const TRemoteChannel*, int32_t>, TRemoteCursor*> FCursors;
};

TRemoteCursorRegistry& RemoteCursors() {
  static TRemoteCursorRegistry registry;
  return registry;
}

// Whether the table object has the order a reply names (physical order,
// or an index of a table object that has its indexes).
bool IsRemoteIndexPos(TDataTable& table, uint8_t indexPos) {
  if (indexPos == PHYSICAL_ORDER_POS) return true;
  if (table.IndexFile() == nullptr) return false;
  return indexPos == FULLTEXT_INDEX_POS || indexPos <= table.Definitions().GetIndexCount();
}

// Gives up the table object's note of a record lock, if it has one.
void DropRecordLockNote(TCursorTable* table, int32_t recordNumber) noexcept {
  if (recordNumber <= 0 || table == nullptr) return;
  try {
    if (table->Locks().RecordIsLocked(recordNumber)) table->Locks().UnlockRecord(recordNumber);
  } catch (...) {
    // The note only mirrors the server's lock: giving it up never fails
    // the operation that ended the lock.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

TRemoteChannel& TRemoteCursor::RemoteChannel() const {
  TDataDirectory* directory = FState->FDataDirectory.HookDataDirectory();
  if (directory == nullptr) RaiseError(KORVAL_REMOTECONNECT);
  return directory->DataSession().ConnectedChannel();
}

TDataTable& TRemoteCursor::RemoteTable() const {
  // A remote session's databases hand out their shared tables, never
  // stand-ins.
  auto* table = dynamic_cast<TDataTable*>(FState->FDataTable);
  if (table == nullptr) FState->Raise(KORVAL_NOCURRREC, FState->Names());
  return *table;
}

// Request: the database's remote ID. Reply: the cursor's remote ID.
// The writer of a remote cursor: the operations that are requests go to the
// twin; the record checks and the rest stay those of the local writer.
class TRemoteRecordWriter final : public TRecordWriter {
public:
  explicit TRemoteRecordWriter(TRemoteCursor& cursor) : TRecordWriter(cursor), FRemote(cursor) {}

  void AppendRecord(uint8_t* recordBuffer, TAppendOptions /*options*/) override {
    FRemote.RemoteWriteRecord(REQUEST_APPENDRECORD, recordBuffer, false);
  }
  // The server's writer hashes the record it stores.
  void ModifyRecord(uint8_t* recordBuffer, TModifyOptions options,
                    const TBuiltRecord& /*known*/) override {
    FRemote.RemoteWriteRecord(REQUEST_MODIFYRECORD, recordBuffer, options.UnlockIt);
  }
  void DeleteRecord(uint8_t* recordBuffer, bool /*refreshFilter*/) override {
    FRemote.RemoteDeleteRecord(recordBuffer);
  }
  void CancelRecord() override { FRemote.RemoteCancelRecord(); }
  void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                      uint8_t* recordBuffer, uint8_t* bookmarkBuffer) override {
    FRemote.RemoteWriteRecordBlock(REQUEST_ADDRECORDBLOCK, recordsAdded, paramRecordBuffer,
                                   recordBuffer, bookmarkBuffer);
  }
  void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                         uint8_t* recordBuffer, uint8_t* bookmarkBuffer) override {
    FRemote.RemoteWriteRecordBlock(REQUEST_UPDATERECORDBLOCK, recordsUpdated, paramRecordBuffer,
                                   recordBuffer, bookmarkBuffer);
  }
  void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                         uint8_t* bookmarksBuffer) override {
    FRemote.RemoteDeleteRecordBlock(numRecords, recordsDeleted, recordsBuffer, bookmarksBuffer);
  }
  void FlushBuffers(const TFlushOptions& /*options*/, bool forceFlush) override {
    FRemote.RemoteFlushBuffers(forceFlush);
  }
  void FlushOSBuffers() override { FRemote.RemoteSimpleRequest(REQUEST_FLUSHOSBUFFERS); }
  void LockTable() override { FRemote.RemoteSimpleRequest(REQUEST_LOCKTABLE); }
  void UnlockTable() override { FRemote.RemoteSimpleRequest(REQUEST_UNLOCKTABLE); }
  bool LockSemaphore(int32_t semaphoreToLock) override {
    return FRemote.RemoteSemaphore(REQUEST_LOCKSEMAPHORE, semaphoreToLock);
  }
  bool UnlockSemaphore(int32_t semaphoreToUnlock) override {
    return FRemote.RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, semaphoreToUnlock);
  }

private:
  TRemoteCursor& FRemote;
};

// The key range of a remote cursor: set and reset by the twin.
class TRemoteCursorRanges final : public TCursorRanges {
public:
  explicit TRemoteCursorRanges(TRemoteCursor& cursor) : TCursorRanges(cursor), FRemote(cursor) {}

  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                const uint8_t* endBuffer, int32_t endFieldCount) override {
    FRemote.RemoteSetRange(keysProvided, beginBuffer, beginFieldCount, endBuffer, endFieldCount);
  }
  void ResetRange() override { FRemote.RemoteResetRange(); }

private:
  TRemoteCursor& FRemote;
};

// Find and Locate of a remote cursor: run by the twin.
class TRemoteCursorSearch final : public TCursorSearch {
public:
  explicit TRemoteCursorSearch(TRemoteCursor& cursor) : TCursorSearch(cursor), FRemote(cursor) {}

  bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount, bool isSoftSeek,
            uint16_t partialLength, uint8_t* newRecordBuffer) override {
    return FRemote.RemoteFind(keyProvided, buffer, searchFieldCount, isSoftSeek, partialLength,
                              newRecordBuffer);
  }
  bool Locate(std::span<const uint16_t> fields, const uint8_t* recordBuffer, bool isCaseInsensitive,
              uint16_t lastPartialLength, uint8_t* newRecordBuffer) override {
    return FRemote.RemoteLocate(fields, recordBuffer, isCaseInsensitive, lastPartialLength,
                                newRecordBuffer);
  }

private:
  TRemoteCursor& FRemote;
};

// The BLOB calls of a remote cursor: opening and freeing are requests of the
// twin; the other calls reach the contents it sent.
class TRemoteCursorBlobs final : public TCursorBlobs {
public:
  explicit TRemoteCursorBlobs(TRemoteCursor& cursor) : TCursorBlobs(cursor), FRemote(cursor) {}

  int32_t OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, TBlobOpenMode mode,
                   bool usePhysicalFields, bool systemBlob) override {
    const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
    return FRemote.RemoteOpenBlob(fieldNum, field, BlobRecord(recordBuffer, usePhysicalFields),
                                  mode, usePhysicalFields, systemBlob);
  }
  void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) override {
    const TFieldDefinition& field = BlobField(fieldNum, usePhysicalFields);
    FRemote.RemoteFreeBlob(fieldNum, field, BlobRecord(recordBuffer, usePhysicalFields),
                           usePhysicalFields);
  }
  void FreeAllBlobs(bool forceFree) override { FRemote.RemoteFreeAllBlobs(forceFree); }

protected:
  TBlobSet& OpenSet() override { return FRemote.FRemote.Blobs; }

private:
  TRemoteCursor& FRemote;
};

// The filter calls of a remote cursor: the filters are the twin's, kept
// here by handle.
class TRemoteCursorFiltering final : public TCursorFiltering {
public:
  explicit TRemoteCursorFiltering(TRemoteCursor& cursor)
      : TCursorFiltering(cursor), FRemote(cursor) {}

  // The twin's filters take neither UseExisting nor CalculateCosts.
  int32_t AddFilter(const TFilterRequest& request) override {
    return FRemote.RemoteAddFilter(request);
  }
  void DropFilter(int32_t filterHandle, bool noRemoteCall) override {
    FRemote.RemoteDropFilter(filterHandle, noRemoteCall);
  }
  void ActivateFilter(int32_t filterHandle) override { FRemote.RemoteActivateFilter(filterHandle); }
  void DeactivateFilter(int32_t filterHandle) override {
    FRemote.RemoteDeactivateFilter(filterHandle);
  }
  TOptimizeLevel GetFilterOptimizeLevel() const override {
    return FRemote.RemoteGetFilterOptimizeLevel();
  }
  // The filters are the twin's: no bitmap here to read the records by.
  bool FiltersMakeTheOrder() const override { return false; }

private:
  TRemoteCursor& FRemote;
};

// Moves and record reads of a remote cursor: each one request of the twin;
// the numbers are the last reply's.
class TRemoteCursorNavigation final : public TCursorNavigation {
public:
  explicit TRemoteCursorNavigation(TRemoteCursor& cursor)
      : TCursorNavigation(cursor), FRemote(cursor) {}

  void SetToBegin() override { FRemote.RemoteMove(REQUEST_SETTOBEGIN); }
  // The twin has no request for it: the plain move.
  void SetToBeginAtKey(const uint8_t* /*firstKey*/) override { SetToBegin(); }
  void SetToEnd() override { FRemote.RemoteMove(REQUEST_SETTOEND); }
  bool SetToRecordNumber(int32_t value) override { return FRemote.RemoteSetToRecordNumber(value); }
  int32_t RecordNumber() const override { return FRemote.FRemote.Info.RecordNumber; }
  int32_t PhysicalRecordNumber() const override { return FRemote.FRemote.Info.CurRecordNumber; }
  bool TakesRecordCopies() const noexcept override { return false; }
  uint16_t GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) override {
    return FRemote.RemoteGetCurrentRecord(recordBuffer, lockIt);
  }
  uint16_t CloneCurrentRecord(uint8_t* recordBuffer) override {
    return FRemote.RemoteCloneCurrentRecord(recordBuffer);
  }
  uint16_t GetNextRecord(uint8_t* recordBuffer) override {
    return FRemote.RemoteReadRecord(REQUEST_GETNEXTRECORD, recordBuffer);
  }
  uint16_t GetPriorRecord(uint8_t* recordBuffer) override {
    return FRemote.RemoteReadRecord(REQUEST_GETPRIORRECORD, recordBuffer);
  }
  // The twin has no request for it: the two moves.
  uint16_t GetFirstRecord(uint8_t* recordBuffer) override {
    SetToBegin();
    return GetNextRecord(recordBuffer);
  }
  uint16_t ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                uint8_t* bookmarksBuffer) override {
    return Block(REQUEST_READFIRSTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
  }
  uint16_t ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                               uint8_t* bookmarksBuffer) override {
    return Block(REQUEST_READNEXTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
  }
  uint16_t ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                uint8_t* bookmarksBuffer) override {
    return Block(REQUEST_READPRIORRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
  }
  uint16_t ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                               uint8_t* bookmarksBuffer) override {
    return Block(REQUEST_READLASTRECORDBLOCK, 0, numRecords, recordsBuffer, bookmarksBuffer);
  }
  uint16_t ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                   uint8_t* bookmarksBuffer) override {
    return Block(REQUEST_READABSOLUTERECORDBLOCK, readOffset, numRecords, recordsBuffer,
                 bookmarksBuffer);
  }
  uint16_t ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                   bool resetPosition, int32_t& numRecords, uint8_t* recordsBuffer,
                                   uint8_t* bookmarksBuffer) override {
    return FRemote.RemoteReadRecordBlock(REQUEST_READBOOKMARKRECORDBLOCK, readOffset,
                                         bookmarkBuffer, resetPosition, numRecords, recordsBuffer,
                                         bookmarksBuffer);
  }
  void RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                          uint8_t* bookmarksBuffer) override {
    FRemote.RemoteRefreshRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  }

private:
  uint16_t Block(uint16_t requestCode, int32_t readOffset, int32_t& numRecords,
                 uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
    return FRemote.RemoteReadRecordBlock(requestCode, readOffset, nullptr, false, numRecords,
                                         recordsBuffer, bookmarksBuffer);
  }

  TRemoteCursor& FRemote;
};

// The order's count of a remote cursor: the last reply's.
class TRemoteCursorCounts final : public TCursorCounts {
public:
  explicit TRemoteCursorCounts(TRemoteCursor& cursor) : TCursorCounts(cursor), FRemote(cursor) {}

  int32_t RecordCount() const override { return FRemote.FRemote.Info.RecordCount; }

private:
  TRemoteCursor& FRemote;
};

// Change detection of a remote cursor: the server detects the changes; a
// refresh is a request.
class TRemoteCursorChanges final : public TCursorChanges {
public:
  explicit TRemoteCursorChanges(TRemoteCursor& cursor) : TCursorChanges(cursor), FRemote(cursor) {}

  void SynchLastUpdateStamps() override {}
  bool PerformChangeDetection() const override { return false; }
  void Refresh() override { FRemote.RemoteRefresh(); }

private:
  TRemoteCursor& FRemote;
};

// The bookmarks of a remote cursor: taken, set and verified by the twin.
class TRemoteCursorBookmarks final : public TCursorBookmarks {
public:
  explicit TRemoteCursorBookmarks(TRemoteCursor& cursor)
      : TCursorBookmarks(cursor), FRemote(cursor) {}

  void GetBookmark(uint8_t* bookmarkBuffer) const override {
    FRemote.RemoteGetBookmark(bookmarkBuffer);
  }
  bool SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                     bool /*suppressChangeDetection*/) override {
    return FRemote.RemoteSetToBookmark(bookmarkBuffer, nearSet);
  }
  void VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF) override {
    FRemote.RemoteVerifyBookmarkPosition(bookmarkBuffer, wasBOF, wasEOF);
  }

private:
  TRemoteCursor& FRemote;
};

// Index selection of a remote cursor: selecting by name is a request of the
// twin (by position the cursor refuses as a local operation).
class TRemoteCursorIndexes final : public TCursorIndexes {
public:
  explicit TRemoteCursorIndexes(TRemoteCursor& cursor) : TCursorIndexes(cursor), FRemote(cursor) {}

  void SetIndexName(std::string_view value) override { FRemote.RemoteSetIndexName(value); }

private:
  TRemoteCursor& FRemote;
};

// The steps of a remote cursor: the opening is the twin's, the unlock one
// request, and the steps on pages or a tree are refused.
class TRemoteCursorSteps final : public TCursorSteps {
public:
  explicit TRemoteCursorSteps(TRemoteCursor& cursor) : TCursorSteps(cursor), FRemote(cursor) {}

  void OpenTwin(bool noRemoteCall) override { FRemote.RemoteOpenCursor(noRemoteCall); }
  bool TakeTwinOpenState() override {
    FRemote.TakeRemoteOpenState();
    return true;
  }
  void RequireLocal() const override { RaiseError(KORVAL_REMOTEINVREQUEST); }
  void UnlockRecord(int32_t recordNumber) override { FRemote.RemoteUnlockRecord(recordNumber); }

private:
  TRemoteCursor& FRemote;
};

TRemoteCursor::TRemoteCursor(TCursorDirectory& owner, bool noRemoteCall)
    : TDataCursor(owner, TRemoteTwin{}) {
  FState->FWriter.reset(new TRemoteRecordWriter(*this));
  FState->FRanges.reset(new TRemoteCursorRanges(*this));
  FState->FSearch.reset(new TRemoteCursorSearch(*this));
  FState->FFiltering.reset(new TRemoteCursorFiltering(*this));
  FState->FBookmarks.reset(new TRemoteCursorBookmarks(*this));
  FState->FNavigation.reset(new TRemoteCursorNavigation(*this));
  FState->FCounts.reset(new TRemoteCursorCounts(*this));
  FState->FChanges.reset(new TRemoteCursorChanges(*this));
  FState->FIndexes.reset(new TRemoteCursorIndexes(*this));
  FState->FBlobs = std::make_unique<TRemoteCursorBlobs>(*this);
  FState->FSteps = std::make_unique<TRemoteCursorSteps>(*this);
  FState->FUpkeep = MakeRemoteUpkeep(*this);
  FState->FTransfers = MakeRemoteTransfers(*this);
  FState->ShowParts();
  FState->ShowEnds(FRemote.Info.AtBOF, FRemote.Info.AtEOF);
  if (noRemoteCall) return;
  TRemoteRequest request(RemoteChannel(), REQUEST_CREATECURSOR);
  request.PackInteger(FState->FDataDirectory.HookDataDirectory()->RemoteID());
  request.Exchange();
  SetRemoteID(request.Channel(), UnpackInteger(request.Channel()));
}

void TRemoteCursor::SetRemoteID(const TRemoteChannel& channel, int32_t remoteID) {
  RemoteCursors().Remove(this);
  FRemote.RemoteID = remoteID;
  if (remoteID != 0) RemoteCursors().Add(channel, remoteID, this);
}

// The twin goes before the base class unregisters: the base's own reset
// would no longer reach this class's close.
TRemoteCursor::~TRemoteCursor() {
  Reset();
  RemoteCursors().Remove(this);
  // The reply's ends go with this class; the base sees no position.
  FState->ShowEnds(NO_POSITION_END, NO_POSITION_END);
}

void TRemoteCursor::Reset() noexcept {
  TDataCursor::Reset();
  RemoteFreeCursor();
}

std::unique_ptr<TDataCursor> MakeDataCursor(TCursorDirectory& owner, bool noRemoteCall) {
  const TDataDirectory* directory = owner.HookDataDirectory();
  if (directory != nullptr && directory->GetIsRemote())
    return std::make_unique<TRemoteCursor>(owner, noRemoteCall);
  return std::make_unique<TDataCursor>(owner);
}

void TRemoteCursor::CheckTwinOpen() const { FState->RequireOpen(); }

// Request: the prefix. Result sets are freed by their statement.
void TRemoteCursor::RemoteFreeCursor() noexcept {
  if (FRemote.RemoteID == 0 || FState->FMode.ResultSet) return;
  try {
    TRemoteRequest request(RemoteChannel(), REQUEST_FREECURSOR);
    BeginCursorRequest(request);
    request.Exchange();
  } catch (...) {
    // The cursor goes away whether or not the server heard of it.
  }
  FRemote.RemoteID = 0;
  RemoteCursors().Remove(this);
}

void TRemoteCursor::BeginCursorRequest(TRemoteRequest& request) {
  request.ServeCallbacks(this);
  FRemote.Kept = {};
  CursorRequests().Next(request.Channel());
  PackCursorPrefix(request, FRemote.RemoteID, FRemote.Info);
}

// The open's first half (the open goes on with the table information taken
// over). Request: table name, exclusive (1), read-only (1). Reply: the table's
// static information (the items TDataTable::UnpackStaticTableInfo reads),
// the index position to select (1), the cursor state. The static
// information is taken over by a cursor that is a result set or a source
// table but not both, or that is the table object's only user; other
// cursors share a table object that mirrors the server's already, whose
// structure cannot change while it is open.
void TRemoteCursor::RemoteOpenCursor(bool noRemoteCall) {
  if (noRemoteCall) return;
  TDataTable& table = RemoteTable();
  // A table object not described yet takes the information in any case.
  const bool takeOver = FState->FMode.ResultSet != FState->FMode.SourceTable ||
                        table.Uses().UseCount() <= 1 || table.IndexFile() == nullptr;
  TRemoteRequest request(RemoteChannel(), REQUEST_OPENCURSOR);
  BeginCursorRequest(request);
  request.PackString(FState->FTableName);
  request.PackBoolean(FState->FMode.Exclusive);
  request.PackBoolean(FState->FMode.ReadOnly);
  request.Exchange();
  FRemote.ServerOpen = true;
  TRemoteChannel& reply = request.Channel();
  if (takeOver)
    table.Remote().UnpackStaticTableInfo(reply);
  else
    SkipStaticTableInfo(reply);
  FRemote.OpenIndexPos = UnpackByte(reply);
  FRemote.OpenState = UnpackCursorReply(reply);
}

// The open's second half, once the field list and record buffers stand.
// The pages object of a remote cursor only describes and compares the keys
// of its order (bookmarks); it never reads a page.
void TRemoteCursor::TakeRemoteOpenState() {
  FState->FRangeInEffect = false;
  FState->FPages = MakeKeptObject<TCursorPages>(*FState->FDataTable, this, *FState);
  if (FRemote.ServerOpen) {
    SelectRemoteIndex(FRemote.OpenIndexPos);
    TakeRemoteState(FRemote.OpenState, {});
    return;
  }
  // Opened without a remote call, the cursor learns its order and state
  // from the statement's reply.
  SelectRemoteIndex(PHYSICAL_ORDER_POS);
  FRemote.Info = {};
}

void TRemoteCursor::SkipStaticTableInfo(TRemoteChannel& reply) const {
  const TDataTable& table = RemoteTable();
  // Both flags, the data header, the password, the field definitions, the
  // index header, the index definitions (0 … IndexCount and 31), the BLOB
  // header.
  int32_t items = 3 + (reply.PeerVersion() >= PasswordInOpenReplyVersion ? 1 : 0) +
                  table.Header().GetFieldCount() + 1 + table.Definitions().GetIndexCount() + 2 +
                  (table.Header().GetBlobFieldCount() > 0 ? 1 : 0);
  for (; items > 0; --items) reply.SkipUnpack();
}

// Request: the prefix (not for result sets, nor after an open the server
// refused); a failure is ignored, and the cursor's BLOBs are forgotten
// without telling the server.
void TRemoteCursor::RemoteCloseCursor() noexcept {
  if (!FState->FMode.ResultSet && std::exchange(FRemote.ServerOpen, false)) {
    try {
      TRemoteRequest request(RemoteChannel(), REQUEST_CLOSECURSOR);
      BeginCursorRequest(request);
      request.Exchange();
    } catch (...) {
      // Closing never fails on the exchange: the cursor closes here anyway.
    }
  }
  FRemote.Blobs.FreeAll(true);
  FRemote.ExpressionTrees.clear();
  FRemote.Kept = {};
  FRemote.LockedRecord = 0;  // the table object lets the session's locks go
  FRemote.Info = {};
}

void TRemoteCursor::CloseCursor(bool freeIfTemporary) {
  if (!IsOpen()) return;
  RemoteCloseCursor();
  // The twin's filters went with its close.
  FRemoteFilters.clear();
  TDataCursor::CloseCursor(freeIfTemporary);
}

// Reply: the cursor state.
void TRemoteCursor::RemoteRefresh() {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_REFRESH);
  BeginCursorRequest(request);
  request.Exchange();
  UnpackCursorInfo(request.Channel());
}

// ---------------------------------------------------------------------------
// The cursor state

template <class TItems>
void TRemoteCursor::UnpackCursorInfo(TItems& items, std::span<const uint8_t> record) {
  TakeRemoteState(UnpackCursorReply(items), record);
}

void TRemoteCursor::TakeRemoteState(const TRemoteCursorReply& reply,
                                    std::span<const uint8_t> record) {
  // The counters are checked (and taken) first: a bad one changes nothing.
  RemoteTable().DataFile().TakeVariableTableInfo(reply.Table);
  FRemote.Info = reply.Cursor;
  if (record.size() == FState->FCurrentRecord.size())
    std::memcpy(FState->FCurrentRecord.data(), record.data(), record.size());
  // The record number bytes name the current record, as a local cursor's do.
  PutRecordNo(reply.Cursor.AtBOF || reply.Cursor.AtEOF ? 0 : reply.Cursor.CurRecordNumber,
              FState->FCurrentRecord.data());
}

void TRemoteCursor::UnpackResultSetInfo(TRemoteChannel& reply) {
  Guards().CheckNotOpen();
  const int32_t remoteID = UnpackInteger(reply);
  const AnsiString tableName = reply.UnpackString();
  TCursorMode mode = FState->FMode;
  mode.Exclusive = UnpackBoolean(reply);
  mode.Temporary = UnpackBoolean(reply);
  mode.ResultSet = UnpackBoolean(reply);
  mode.SourceTable = UnpackBoolean(reply);
  Naming().SetTableName(tableName);
  SetRemoteID(reply, remoteID);
  FState->FMode = mode;
}

void TRemoteCursor::UnpackResultSetFields(TRemoteChannel& reply) {
  FState->RequireOpen();
  std::vector<TFieldDefinition> fields;
  std::vector<TExpTreePtr> trees;
  for (int32_t count = UnpackCount(reply); count > 0; --count) {
    std::span<const uint8_t> bytes = UnpackItem(reply, FIELD_DEFINITION_SIZE);
    fields.push_back(DecodeFieldDefinition(bytes, Naming().GetProperTableName()));
    TFieldDefinition& field = fields.back();
    field.ExpressionField = bytes[EXPRESSION_FIELD_BYTE] != 0;
    field.ExpressionTokens = nullptr;
    if (!field.ExpressionField) continue;
    std::span<const uint8_t> packed = reply.Unpack();
    TExpToken* tree = nullptr;
    if (UnpackExpressionTree(packed, tree) != static_cast<int32_t>(packed.size())) {
      FreeExpressionTree(tree);
      RaiseError(KORVAL_UNCOMPRESS);
    }
    trees.emplace_back(tree);
    field.ExpressionTokens = tree;
  }
  Definitions().SetFieldMapping(fields);
  // The fields of the mapping replaced point at none of the old trees.
  FRemote.ExpressionTrees = std::move(trees);
}

void TRemoteCursor::UnpackResultSetCursorInfo(TRemoteChannel& reply) {
  FState->RequireOpen();
  const uint8_t indexPos = UnpackByte(reply);
  const TRemoteCursorReply state = UnpackCursorReply(reply);
  // Both parts are checked before either is taken.
  if (!IsRemoteIndexPos(RemoteTable(), indexPos)) RaiseError(KORVAL_UNCOMPRESS);
  TakeRemoteState(state, {});
  SelectRemoteIndex(indexPos);
}

// An index the table object does not have (or a table object without
// indexes yet) is a malformed reply.
void TRemoteCursor::SelectRemoteIndex(uint8_t indexPos) {
  if (!IsRemoteIndexPos(RemoteTable(), indexPos)) RaiseError(KORVAL_UNCOMPRESS);
  FState->FPages->SelectIndexPos(indexPos);
  FState->FIndexPos = indexPos;
  FState->FIndexInfo = FState->FPages->Definition();
  FState->FIndexName = FState->FIndexInfo.IndexName;
}

// ---------------------------------------------------------------------------
// Reading

template <class TItems>
uint16_t TRemoteCursor::UnpackReadEntry(TItems& items, uint8_t* recordBuffer) {
  const uint16_t result = UnpackReadResult(items);
  std::span<const uint8_t> record = UnpackRecord(items, RecordSize(), result != 0);
  UnpackCursorInfo(items, record);
  if (recordBuffer != nullptr) {
    if (result == 0)
      std::memcpy(recordBuffer, FState->FCurrentRecord.data(), RecordSize());
    else
      Values().ClearRecord(recordBuffer);
  }
  return result;
}

// Request: records wanted (4). Reply: a count (at least 1) of read entries.
// The first is served now; the others stay in a copy of the reply for the
// next calls in the same direction, until used up, an end is reached, or
// the session sent any other request (of this cursor or another).
uint16_t TRemoteCursor::RemoteReadRecord(uint16_t requestCode, uint8_t* recordBuffer) {
  FState->RequireOpen();
  uint16_t result = 0;
  if (ServeKeptRecord(requestCode, recordBuffer, result)) return result;
  std::vector<uint8_t> copy;
  uint64_t number = 0;
  {
    TRemoteRequest request(RemoteChannel(), requestCode);
    BeginCursorRequest(request);
    request.PackInteger(FRemote.RecordsToRead);
    request.Exchange();
    std::span<const uint8_t> received = request.Channel().GetReceiveBuffer();
    copy.assign(received.begin(), received.end());
    // Inside the request section no other request can have gone out.
    number = CursorRequests().Current(request.Channel());
  }
  TSavedReply reply(copy, REPLY_HEADER_SIZE);
  const int32_t count = UnpackCount(reply);
  if (count < 1) RaiseError(KORVAL_UNCOMPRESS);
  result = UnpackReadEntry(reply, recordBuffer);
  if (result == 0 && count > 1)
    FRemote.Kept = {requestCode, std::move(copy), reply.Position(), count - 1, number};
  return result;
}

bool TRemoteCursor::ServeKeptRecord(uint16_t requestCode, uint8_t* recordBuffer, uint16_t& result) {
  TKeptReply& kept = FRemote.Kept;
  const auto sentSince = [&] {
    TRemoteChannel& channel = RemoteChannel();
    return channel.GetRequestCode() != requestCode ||
           CursorRequests().Current(channel) != kept.CursorRequest;
  };
  if (kept.RequestCode != requestCode || kept.EntriesLeft <= 0 || sentSince()) {
    kept = {};
    return false;
  }
  TSavedReply reply(kept.Buffer, kept.Position);
  try {
    result = UnpackReadEntry(reply, recordBuffer);
  } catch (...) {
    kept = {};
    throw;
  }
  kept.Position = reply.Position();
  if (--kept.EntriesLeft == 0 || result != 0) kept = {};
  return true;
}

// Request: lockIt (1), the record as the caller last read it (empty
// without). Reply: a read entry. A record the server locked for the edit
// under pessimistic locking is noted in the table object as well.
uint16_t TRemoteCursor::RemoteGetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_GETCURRECORD);
  BeginCursorRequest(request);
  request.PackBoolean(lockIt);
  PackBytes(request, recordBuffer == nullptr
                         ? std::span<const uint8_t>()
                         : std::span<const uint8_t>(recordBuffer, RecordSize()));
  request.Exchange();
  const uint16_t result = UnpackReadEntry(request.Channel(), recordBuffer);
  if (lockIt && result == 0) {
    FState->FLastRecord = FState->FCurrentRecord;
    if (FState->FDataDirectory.LockProtocol() == lpPessimistic)
      NoteRemoteRecordLock(FRemote.Info.CurRecordNumber);
  }
  return result;
}

// Reply: a read entry, then the list of the BLOBs the server opened for the
// copy (their handles stand in the copy's BLOB fields).
uint16_t TRemoteCursor::RemoteCloneCurrentRecord(uint8_t* recordBuffer) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_CLONECURRECORD);
  BeginCursorRequest(request);
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  const uint16_t result = UnpackReadResult(reply);
  std::span<const uint8_t> record = UnpackRecord(reply, RecordSize(), result != 0);
  std::vector<TRemoteBlobItem> blobs = UnpackBlobList(reply);
  std::vector<const TFieldDefinition*> fields;
  for (const TRemoteBlobItem& blob : blobs) {
    fields.push_back(FieldOfServerBlob(record, blob.Handle));
    if (fields.back() == nullptr) RaiseError(KORVAL_UNCOMPRESS);
  }
  // The copy is not the current record: the state is taken without it.
  UnpackCursorInfo(reply);
  for (size_t i = 0; i < blobs.size(); ++i)
    FRemote.Blobs.Add(blobs[i].Handle, *fields[i], TBlobOpenMode::ReadWrite,
                      blobs[i].EngineAllocated, std::move(blobs[i].Contents));
  if (recordBuffer != nullptr && result == 0)
    std::memcpy(recordBuffer, record.data(), RecordSize());
  return result;
}

const TFieldDefinition* TRemoteCursor::FieldOfServerBlob(std::span<const uint8_t> record,
                                                         int32_t handle) const {
  if (record.empty()) return nullptr;
  for (const TFieldDefinition& field : FState->FFields.All())
    if (field.DataType == DATATYPE_BLOB && !field.ExpressionField &&
        TRemoteBlobs::ServerHandle(field, record) == handle)
      return &field;
  return nullptr;
}

// Request: the bookmark to go to (the bookmark size), near set (1). Reply:
// found (1), the cursor state.
bool TRemoteCursor::RemoteSetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_SETTOBOOKMARK);
  BeginCursorRequest(request);
  PackBytes(request, {bookmarkBuffer, size_t(Bookmarks().GetBookmarkSize())});
  request.PackBoolean(nearSet);
  request.Exchange();
  const bool found = UnpackBoolean(request.Channel());
  UnpackCursorInfo(request.Channel());
  return found;
}

void TRemoteCursor::RemoteGetBookmark(uint8_t* bookmarkBuffer) const {
  const size_t size = size_t(Bookmarks().GetBookmarkSize());
  const std::vector<uint8_t>& bookmark = FRemote.Info.Bookmark;
  const size_t copied = std::min(size, bookmark.size());
  // An empty bookmark (no position yet) has no bytes to copy from.
  std::copy_n(bookmark.begin(), copied, bookmarkBuffer);
  std::fill_n(bookmarkBuffer + copied, size - copied, uint8_t{0});
}

// The server re-establishes a position from the prefix of the next
// request: taking the client's position over here is all it takes.
void TRemoteCursor::RemoteVerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF,
                                                 bool wasEOF) {
  if (FState->FServerSynched) return;
  FRemote.Info.Bookmark.assign(bookmarkBuffer, bookmarkBuffer + Bookmarks().GetBookmarkSize());
  FRemote.Info.AtBOF = wasBOF;
  FRemote.Info.AtEOF = wasEOF;
  FRemote.Kept = {};
  FState->FServerSynched = true;
}

// Request: the source cursor's remote ID (4). Reply: the cursor state.
void TRemoteCursor::RemoteSetToDataCursor(TDataCursor& source) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_SETTOCURSOR);
  BeginCursorRequest(request);
  request.PackInteger(source.RemoteID());
  request.Exchange();
  UnpackCursorInfo(request.Channel());
}

// Request: slots (4); the absolute read also the offset (4); the bookmark
// read also the offset (4), the bookmark (the bookmark size) and
// reset-position (1). Reply: result (2), records read (4, 0 … slots), the
// records (that many record sizes) and their bookmarks (that many bookmark
// sizes) as one item each, the cursor state.
uint16_t TRemoteCursor::RemoteReadRecordBlock(uint16_t requestCode, int32_t readOffset,
                                              const uint8_t* bookmarkBuffer, bool resetPosition,
                                              int32_t& numRecords, uint8_t* recordsBuffer,
                                              uint8_t* bookmarksBuffer) {
  FState->RequireOpen();
  const size_t bookmarkSize = size_t(Bookmarks().GetBookmarkSize());
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.PackInteger(numRecords);
  if (requestCode == REQUEST_READABSOLUTERECORDBLOCK ||
      requestCode == REQUEST_READBOOKMARKRECORDBLOCK)
    request.PackInteger(readOffset);
  if (requestCode == REQUEST_READBOOKMARKRECORDBLOCK) {
    PackBytes(request, {bookmarkBuffer, bookmarkSize});
    request.PackBoolean(resetPosition);
  }
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  const uint16_t result = UnpackReadResult(reply);
  const int32_t count = UnpackCount(reply);
  if (count > std::max(numRecords, 0)) RaiseError(KORVAL_UNCOMPRESS);
  std::span<const uint8_t> records = UnpackItem(reply, size_t(count) * RecordSize());
  std::span<const uint8_t> bookmarks = UnpackItem(reply, size_t(count) * bookmarkSize);
  UnpackCursorInfo(reply);
  std::copy(records.begin(), records.end(), recordsBuffer);
  std::copy(bookmarks.begin(), bookmarks.end(), bookmarksBuffer);
  numRecords = count;
  return result;
}

// Request: slots (4), their bookmarks (one item). Reply: the records (one
// item, each with its outcome in its status byte), the bookmarks as
// rewritten, the cursor state.
void TRemoteCursor::RemoteRefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                             uint8_t* bookmarksBuffer) {
  FState->RequireOpen();
  const size_t slots = size_t(std::max(numRecords, 0));
  const size_t bookmarkSize = size_t(Bookmarks().GetBookmarkSize());
  TRemoteRequest request(RemoteChannel(), REQUEST_REFRESHRECORDBLOCK);
  BeginCursorRequest(request);
  request.PackInteger(numRecords);
  PackBytes(request, {bookmarksBuffer, slots * bookmarkSize});
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  std::span<const uint8_t> records = UnpackItem(reply, slots * RecordSize());
  std::span<const uint8_t> bookmarks = UnpackItem(reply, slots * bookmarkSize);
  UnpackCursorInfo(reply);
  std::copy(records.begin(), records.end(), recordsBuffer);
  std::copy(bookmarks.begin(), bookmarks.end(), bookmarksBuffer);
}

// ---------------------------------------------------------------------------
// Navigation and search

// Request: the index name. Reply: the index position (1), the cursor state.
void TRemoteCursor::RemoteSetIndexName(std::string_view value) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_SETINDEXNAME);
  BeginCursorRequest(request);
  request.PackString(value);
  request.Exchange();
  const uint8_t indexPos = UnpackByte(request.Channel());
  const TRemoteCursorReply state = UnpackCursorReply(request.Channel());
  // Both parts are checked before either is taken.
  if (!IsRemoteIndexPos(RemoteTable(), indexPos)) RaiseError(KORVAL_UNCOMPRESS);
  TakeRemoteState(state, {});
  SelectRemoteIndex(indexPos);
  FState->FRangeInEffect = false;
}

// Set to begin and to end. Reply: the cursor state.
void TRemoteCursor::RemoteMove(uint16_t requestCode) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.Exchange();
  UnpackCursorInfo(request.Channel());
}

// Request: the record number (4). Reply: reached (1), the cursor state.
bool TRemoteCursor::RemoteSetToRecordNumber(int32_t value) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_SETTORECNO);
  BeginCursorRequest(request);
  request.PackInteger(value);
  request.Exchange();
  const bool reached = UnpackBoolean(request.Channel());
  UnpackCursorInfo(request.Channel());
  return reached;
}

namespace {

// A search reply: found (1), the current record (empty without one), the
// cursor state. The record goes to `newRecordBuffer` when one is given.
template <class TTake>
bool TakeSearchReply(TRemoteChannel& reply, size_t recordSize, uint8_t* newRecordBuffer,
                     TTake take) {
  const bool found = UnpackBoolean(reply);
  std::span<const uint8_t> record = UnpackRecord(reply, recordSize, true);
  take(record);
  if (newRecordBuffer != nullptr && !record.empty())
    std::memcpy(newRecordBuffer, record.data(), recordSize);
  return found;
}

}  // namespace

// Request: key provided (1), the key (key size) or the record, search field
// count (4), soft seek (1), partial length (2). Reply: a search reply.
bool TRemoteCursor::RemoteFind(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                               bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_FIND);
  BeginCursorRequest(request);
  request.PackBoolean(keyProvided);
  PackBytes(request, {buffer, keyProvided ? Keys().KeySize() : RecordSize()});
  request.PackInteger(searchFieldCount);
  request.PackBoolean(isSoftSeek);
  PackWord(request, partialLength);
  request.Exchange();
  return TakeSearchReply(request.Channel(), RecordSize(), newRecordBuffer,
                         [&](auto record) { UnpackCursorInfo(request.Channel(), record); });
}

// Request: the field numbers (2 bytes each, one item), the record,
// case-insensitive (1), the last field's partial length (2). Reply: a
// search reply.
bool TRemoteCursor::RemoteLocate(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                                 bool isCaseInsensitive, uint16_t lastPartialLength,
                                 uint8_t* newRecordBuffer) {
  FState->RequireOpen();
  if (fields.empty() || recordBuffer == nullptr) return false;
  std::vector<uint8_t> numbers(fields.size() * 2);
  for (size_t i = 0; i < fields.size(); ++i) EncodeFixed16(&numbers[i * 2], fields[i]);
  TRemoteRequest request(RemoteChannel(), REQUEST_LOCATE);
  BeginCursorRequest(request);
  PackBytes(request, numbers);
  PackBytes(request, {recordBuffer, RecordSize()});
  request.PackBoolean(isCaseInsensitive);
  PackWord(request, lastPartialLength);
  request.Exchange();
  return TakeSearchReply(request.Channel(), RecordSize(), newRecordBuffer,
                         [&](auto record) { UnpackCursorInfo(request.Channel(), record); });
}

// Request: keys provided (1), the begin key or record (empty for an open
// begin), its field count (4), the same of the end. Reply: the cursor
// state.
void TRemoteCursor::RemoteSetRange(bool keysProvided, const uint8_t* beginBuffer,
                                   int32_t beginFieldCount, const uint8_t* endBuffer,
                                   int32_t endFieldCount) {
  FState->RequireOpen();
  const size_t size = keysProvided ? Keys().KeySize() : RecordSize();
  const auto bytes = [&](const uint8_t* buffer) {
    return buffer == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(buffer, size);
  };
  TRemoteRequest request(RemoteChannel(), REQUEST_SETRANGE);
  BeginCursorRequest(request);
  request.PackBoolean(keysProvided);
  PackBytes(request, bytes(beginBuffer));
  request.PackInteger(beginFieldCount);
  PackBytes(request, bytes(endBuffer));
  request.PackInteger(endFieldCount);
  request.Exchange();
  UnpackCursorInfo(request.Channel());
  FState->FRangeInEffect = true;
}

// Reply: the cursor state.
void TRemoteCursor::RemoteResetRange() {
  RemoteMove(REQUEST_RESETRANGE);
  FState->FRangeInEffect = false;
}

// ---------------------------------------------------------------------------
// Writing and locks

// Append and modify. Request: the record, the changed BLOBs right after
// it; modify then unlock-it (1). Reply: the record as written (its RecordID and
// autoincrement values the server's), the cursor state.
void TRemoteCursor::RemoteWriteRecord(uint16_t requestCode, uint8_t* recordBuffer, bool unlockIt) {
  FState->RequireOpen();
  Guards().CheckNotReadOnly();
  const auto changed = FRemote.Blobs.Changed();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  PackBytes(request, {recordBuffer, RecordSize()});
  PackBlobList(request, changed);
  if (requestCode == REQUEST_MODIFYRECORD) request.PackBoolean(unlockIt);
  request.Exchange();
  std::span<const uint8_t> record = UnpackRecord(request.Channel(), RecordSize(), false);
  UnpackCursorInfo(request.Channel(), record);
  std::memcpy(recordBuffer, record.data(), RecordSize());
  // The server holds what was sent, and freed its engine-allocated BLOBs
  // with the write (their handles go out again).
  for (const auto& [handle, blob] : changed) blob->SetDirty(false);
  FRemote.Blobs.FreeAll(false);
  if (requestCode == REQUEST_MODIFYRECORD && unlockIt) ForgetRemoteRecordLock();
}

// Request: the record as the caller last read it. Reply: the cursor state.
void TRemoteCursor::RemoteDeleteRecord(const uint8_t* recordBuffer) {
  FState->RequireOpen();
  Guards().CheckNotReadOnly();
  TRemoteRequest request(RemoteChannel(), REQUEST_DELETERECORD);
  BeginCursorRequest(request);
  PackBytes(request, {recordBuffer, RecordSize()});
  request.Exchange();
  UnpackCursorInfo(request.Channel());
  // The server freed its engine-allocated BLOBs with the delete.
  FRemote.Blobs.FreeAll(false);
  ForgetRemoteRecordLock();
}

void TRemoteCursor::RemoteCancelRecord() {
  RemoteSimpleRequest(REQUEST_CANCELRECORD);
  ForgetRemoteRecordLock();
}

// Cancel, flush to the operating system, lock and unlock the table: the
// prefix, and an empty reply.
void TRemoteCursor::RemoteSimpleRequest(uint16_t requestCode) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.Exchange();
}

// Request: force (1).
void TRemoteCursor::RemoteFlushBuffers(bool forceFlush) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_FLUSHBUFFERS);
  BeginCursorRequest(request);
  request.PackBoolean(forceFlush);
  request.Exchange();
}

// Request: the record number (4).
void TRemoteCursor::RemoteUnlockRecord(int32_t recordNumber) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_UNLOCKRECORD);
  BeginCursorRequest(request);
  request.PackInteger(recordNumber);
  request.Exchange();
  // The server's lock was the session's, whichever of the table object's
  // cursors noted it.
  if (recordNumber == FRemote.LockedRecord) FRemote.LockedRecord = 0;
  DropRecordLockNote(FState->FDataTable, recordNumber);
}

// Request: the semaphore (4). Reply: the outcome (1).
bool TRemoteCursor::RemoteSemaphore(uint16_t requestCode, int32_t semaphore) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.PackInteger(semaphore);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

// The table object may have lost the note this cursor remembers (another
// of its cursors unlocked the record), or hold one another cursor made: the
// note follows the table object's state, not the cursor's memory.
void TRemoteCursor::NoteRemoteRecordLock(int32_t recordNumber) {
  if (FState->FMode.Exclusive || FState->FMarkedReadOnly || recordNumber <= 0) return;
  if (recordNumber != FRemote.LockedRecord) ForgetRemoteRecordLock();
  if (!FState->FDataTable->Locks().RecordIsLocked(recordNumber)) {
    FState->FDataTable->Locks().LockRecord(recordNumber);
    // The use of the table's read lock that the lock registers: a remote
    // cursor reads nothing under it.
    FState->FDataTable->ReadUnlockTable();
  }
  FRemote.LockedRecord = recordNumber;
}

void TRemoteCursor::ForgetRemoteRecordLock() noexcept {
  DropRecordLockNote(FState->FDataTable, std::exchange(FRemote.LockedRecord, 0));
}

// Add and update. Request: per cursor field one item of its packed value (a
// BLOB field's bytes; any other field's not-null byte and value bytes);
// update also the bookmark and the record as the caller last read it.
// Reply: the record (its status byte the outcome, with a failure's code in
// its number bytes), its bookmark, the records written (4, 0 or 1), the
// cursor state.
void TRemoteCursor::RemoteWriteRecordBlock(uint16_t requestCode, int32_t& recordsWritten,
                                           const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                                           uint8_t* bookmarkBuffer) {
  FState->RequireOpen();
  recordsWritten = 0;
  const size_t bookmarkSize = size_t(Bookmarks().GetBookmarkSize());
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  const uint8_t* value = paramRecordBuffer;
  for (const TFieldDefinition& field : FState->FFields.All()) {
    if (field.DataType == DATATYPE_BLOB) {
      int32_t length = 0;
      const uint8_t* data = nullptr;
      std::memcpy(&length, value + 1, sizeof(length));
      std::memcpy(&data, value + 5, sizeof(data));
      PackBytes(request, data == nullptr || length <= 0
                             ? std::span<const uint8_t>()
                             : std::span<const uint8_t>(data, size_t(length)));
      value += TRecordWriter::PACKED_BLOB_VALUE_SIZE;
      continue;
    }
    PackBytes(request, {value, 1 + size_t(field.DataSize)});
    value += 1 + size_t(field.DataSize);
  }
  if (requestCode == REQUEST_UPDATERECORDBLOCK) {
    PackBytes(request, {bookmarkBuffer, bookmarkSize});
    PackBytes(request, {recordBuffer, RecordSize()});
  }
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  std::span<const uint8_t> record = UnpackRecord(reply, RecordSize(), false);
  std::span<const uint8_t> bookmark = UnpackItem(reply, bookmarkSize);
  const int32_t written = UnpackCount(reply);
  if (written > 1) RaiseError(KORVAL_UNCOMPRESS);
  UnpackCursorInfo(reply);
  std::copy(record.begin(), record.end(), recordBuffer);
  std::copy(bookmark.begin(), bookmark.end(), bookmarkBuffer);
  recordsWritten = written;
}

// Request: slots (4), the records (one item), their bookmarks (one item).
// Reply: records deleted (4), the records with each outcome in its status
// byte (one item), the cursor state.
void TRemoteCursor::RemoteDeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted,
                                            uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  FState->RequireOpen();
  Guards().CheckNotReadOnly();
  const size_t slots = size_t(std::max(numRecords, 0));
  TRemoteRequest request(RemoteChannel(), REQUEST_DELETERECORDBLOCK);
  BeginCursorRequest(request);
  request.PackInteger(numRecords);
  PackBytes(request, {recordsBuffer, slots * RecordSize()});
  PackBytes(request, {bookmarksBuffer, slots * size_t(Bookmarks().GetBookmarkSize())});
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  const int32_t deleted = UnpackCount(reply);
  if (size_t(deleted) > slots) RaiseError(KORVAL_UNCOMPRESS);
  std::span<const uint8_t> records = UnpackItem(reply, slots * RecordSize());
  UnpackCursorInfo(reply);
  std::copy(records.begin(), records.end(), recordsBuffer);
  recordsDeleted = deleted;
}

// ---------------------------------------------------------------------------
// BLOBs

// Request: remote ID (4), field number (2), the record, open mode (1),
// physical fields (1), engine-allocated (1). Reply: the record with the
// server's negated handle in the field, the size (4), when above 0 the
// bytes. A BLOB open here already gains a use and keeps its contents.
int32_t TRemoteCursor::RemoteOpenBlob(uint16_t fieldNum, const TFieldDefinition& field,
                                      std::span<uint8_t> record, TBlobOpenMode mode,
                                      bool usePhysicalFields, bool systemBlob) {
  TRemoteRequest request(RemoteChannel(), REQUEST_OPENBLOB);
  request.PackInteger(FRemote.RemoteID);
  PackWord(request, fieldNum);
  PackBytes(request, record);
  PackByte(request, static_cast<uint8_t>(mode));
  request.PackBoolean(usePhysicalFields);
  request.PackBoolean(systemBlob);
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  std::span<const uint8_t> returned = UnpackRecord(reply, record.size(), false);
  const int32_t handle = TRemoteBlobs::ServerHandle(field, returned);
  if (handle == 0) RaiseError(KORVAL_UNCOMPRESS);
  std::vector<uint8_t> opened(returned.begin(), returned.end());
  const int32_t size = UnpackCount(reply);
  std::vector<uint8_t> contents;
  if (size > 0) {
    std::span<const uint8_t> bytes = UnpackItem(reply, size_t(size));
    contents.assign(bytes.begin(), bytes.end());
  }
  const TBlobBuffer& blob = FRemote.Blobs.Add(handle, field, mode, systemBlob, std::move(contents));
  std::copy(opened.begin(), opened.end(), record.begin());
  return blob.Size();
}

// Request: remote ID (4), field number (2), the record (the server's
// negated handle in the field), physical fields (1), engine-allocated (1).
// Reply: the record with the field's first block back.
void TRemoteCursor::RemoteFreeBlob(uint16_t fieldNum, const TFieldDefinition& field,
                                   std::span<uint8_t> record, bool usePhysicalFields) {
  const TBlobBuffer& blob = FRemote.Blobs.OpenBlobOf(field, record);
  const int32_t handle = blob.RemoteID();
  TRemoteRequest request(RemoteChannel(), REQUEST_FREEBLOB);
  request.PackInteger(FRemote.RemoteID);
  PackWord(request, fieldNum);
  PackBytes(request, record);
  request.PackBoolean(usePhysicalFields);
  request.PackBoolean(blob.EngineAllocated());
  request.Exchange();
  std::span<const uint8_t> returned = UnpackRecord(request.Channel(), record.size(), false);
  std::copy(returned.begin(), returned.end(), record.begin());
  FRemote.Blobs.Release(handle);
}

// Request: remote ID (4), force (1).
void TRemoteCursor::RemoteFreeAllBlobs(bool forceFree) {
  TRemoteRequest request(RemoteChannel(), REQUEST_FREEALLBLOBS);
  request.PackInteger(FRemote.RemoteID);
  request.PackBoolean(forceFree);
  request.Exchange();
  FRemote.Blobs.FreeAll(forceFree);
}

// ---------------------------------------------------------------------------
// Text import and export, table streams

namespace {

// Servers from this version take the stream mode and the errors flag.
constexpr int64_t StreamModeVersion = 41700;

}  // namespace

int32_t TRemoteCursor::RemoteTransferTable(uint16_t requestCode, std::string_view fileName,
                                           char delimiter, std::span<const TFieldDefinition> fields,
                                           std::string_view dateFormat, std::string_view timeFormat,
                                           char decSeparator, bool headers, bool sendProgress) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.PackString(fileName);
  PackByte(request, static_cast<uint8_t>(delimiter));
  request.PackInteger(static_cast<int32_t>(fields.size()));
  std::array<uint8_t, FIELD_DEFINITION_SIZE> definition{};
  for (const TFieldDefinition& field : fields) {
    EncodeFieldDefinition(field, definition);
    PackBytes(request, definition);
  }
  request.PackString(dateFormat);
  request.PackString(timeFormat);
  PackByte(request, static_cast<uint8_t>(decSeparator));
  request.PackBoolean(headers);
  request.PackBoolean(sendProgress);
  request.Exchange();
  return UnpackInteger(request.Channel());
}

std::vector<uint8_t> TRemoteCursor::RemoteSaveToStream(uint8_t mode, bool sendProgress) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_SAVETOSTREAM);
  BeginCursorRequest(request);
  if (request.Channel().PeerVersion() >= StreamModeVersion) PackByte(request, mode);
  request.PackBoolean(sendProgress);
  request.Exchange();
  const int32_t size = UnpackCount(request.Channel());
  const std::span<const uint8_t> bytes = UnpackItem(request.Channel(), static_cast<size_t>(size));
  return {bytes.begin(), bytes.end()};
}

void TRemoteCursor::RemoteLoadFromStream(std::span<const uint8_t> source, uint8_t mode,
                                         bool sendProgress, bool sendErrors) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), REQUEST_LOADFROMSTREAM);
  BeginCursorRequest(request);
  const bool modeKnown = request.Channel().PeerVersion() >= StreamModeVersion;
  request.PackInteger(static_cast<int32_t>(source.size()));
  PackBytes(request, source);
  if (modeKnown) PackByte(request, mode);
  request.PackBoolean(sendProgress);
  if (modeKnown) request.PackBoolean(sendErrors);
  request.Exchange();
}

// ---------------------------------------------------------------------------
// The server's callbacks

namespace {

// Servers from this version name the cursor in each of its callbacks.
constexpr int64_t CursorInCallbackVersion = 44000;
// Servers from this version report how long an activation took.
constexpr int64_t FilterTimeVersion = 40600;

std::vector<uint8_t> ByteAnswer(bool value) { return {static_cast<uint8_t>(value ? 1 : 0)}; }

}  // namespace

TRemoteCallbackHandler::TServed TRemoteCursor::ServeCallback(
    uint16_t callbackType, TRemoteChannel& channel, std::vector<std::vector<uint8_t>>& answer) {
  // The cursor the callback names (servers before 44000: this one); an ID
  // no cursor of the session has is a reply that does not fit.
  TRemoteCursor* target = this;
  if (channel.PeerVersion() >= CursorInCallbackVersion) {
    const int32_t remoteID = UnpackInteger(channel);
    if (remoteID != FRemote.RemoteID) target = RemoteCursors().Find(channel, remoteID);
    if (target == nullptr) RaiseError(KORVAL_UNCOMPRESS);
  }
  switch (callbackType) {
    case CALLBACK_RECORDFILTER:
    case CALLBACK_PROGRESS:
    case CALLBACK_STEPPEDPROGRESS:
    case CALLBACK_LOG:
    case CALLBACK_DATALOST:
      return target->ServeCursorCallback(callbackType, channel, answer);
    default:
      return FMoreCallbacks != nullptr
                 ? FMoreCallbacks->ServeCallback(callbackType, channel, answer)
                 : TServed::Unknown;
  }
}

TRemoteCallbackHandler::TServed TRemoteCursor::ServeCursorCallback(
    uint16_t callbackType, TRemoteChannel& channel, std::vector<std::vector<uint8_t>>& answer) {
  TCursorCallbacks& callbacks = Callbacks();
  switch (callbackType) {
    case CALLBACK_RECORDFILTER: {
      const int32_t recordNumber = UnpackInteger(channel);
      const std::span<const uint8_t> record = UnpackRecord(channel, RecordSize(), false);
      answer.push_back(ByteAnswer(TestRecordWithCallbackFilter(recordNumber, record)));
      return TServed::Answered;
    }
    case CALLBACK_PROGRESS: {
      const uint16_t percent = UnpackWord(channel);
      if (callbacks.Progress.Function != nullptr)
        callbacks.Progress.Function(callbacks.Progress.ClientData, percent);
      return TServed::NotAnswered;
    }
    case CALLBACK_STEPPEDPROGRESS: {
      const AnsiString step = channel.UnpackString();
      const uint16_t percent = UnpackWord(channel);
      if (callbacks.SteppedProgress.Function != nullptr)
        callbacks.SteppedProgress.Function(callbacks.SteppedProgress.ClientData, step, percent);
      return TServed::NotAnswered;
    }
    case CALLBACK_LOG: {
      const AnsiString message = channel.UnpackString();
      if (callbacks.Log.Function != nullptr)
        callbacks.Log.Function(callbacks.Log.ClientData, message);
      return TServed::NotAnswered;
    }
    default: {  // CALLBACK_DATALOST
      const uint8_t cause = UnpackByte(channel);
      const AnsiString context = channel.UnpackString();
      bool continueWork = UnpackBoolean(channel);
      bool stopAsking = UnpackBoolean(channel);
      if (callbacks.DataLost.Function != nullptr)
        callbacks.DataLost.Function(callbacks.DataLost.ClientData, cause, context, continueWork,
                                    stopAsking);
      answer.push_back(ByteAnswer(continueWork));
      answer.push_back(ByteAnswer(stopAsking));
      return TServed::Answered;
    }
  }
}

// The server tests a record against the cursor's callback filters one
// record at a time; only the first active one is asked (the server keeps
// one callback filter's result per cursor).
bool TRemoteCursor::TestRecordWithCallbackFilter(int32_t recordNumber,
                                                 std::span<const uint8_t> record) {
  for (const TRemoteFilter& filter : FRemoteFilters) {
    if (filter.Callback == nullptr || !filter.IsActive) continue;
    // The callback may keep the buffer's contents but not change the reply.
    std::vector<uint8_t> copy(record.begin(), record.end());
    return filter.Callback(filter.ClientData, this, static_cast<int32_t>(copy.size()), copy.data(),
                           recordNumber);
  }
  return true;
}

void TRemoteCursor::CheckCallbacks(void* newClientData) noexcept {
  TDataCursor::CheckCallbacks(newClientData);
  for (TRemoteFilter& filter : FRemoteFilters)
    if (filter.Callback != nullptr) filter.ClientData = newClientData;
}

// ---------------------------------------------------------------------------
// Filters

int32_t TRemoteCursor::RemoteAddFilter(const TFilterRequest& filterRequest) {
  const pFilterFunction filterCallback = filterRequest.FilterCallback;
  const std::string_view filterExpr = filterRequest.FilterExpr;
  TExpToken* const nextToken = filterRequest.NextToken;
  bool freeTokens = filterRequest.FreeTokens;
  FState->RequireOpen();
  if (FRemoteFilters.size() >= MAX_CURSOR_FILTERS) Guards().CheckError(KORVAL_INTERNALLIMIT);
  TRemoteFilter filter;
  std::vector<uint8_t> packed;
  if (filterCallback != nullptr) {
    filter.Callback = filterCallback;
    filter.ClientData = filterRequest.ClientData;
  } else if (!filterExpr.empty()) {
    TCursorFilters parser(*this);
    TExpTreePtr tree = parser.ParseFilterExpression(filterExpr, filterRequest.CaseInsensitive,
                                                    filterRequest.NoPartialMatch);
    PackExpressionTree(tree.get(), packed);
    freeTokens = true;
  } else if (nextToken != nullptr) {
    PackExpressionTree(nextToken, packed);
  } else {
    Guards().CheckError(KORVAL_INVALIDFILTER, "invalid filter specified");
  }
  TRemoteRequest request(RemoteChannel(), filterCallback != nullptr ? REQUEST_ADDCALLBACKFILTER
                                                                    : REQUEST_ADDEXPRFILTER);
  BeginCursorRequest(request);
  if (filterCallback == nullptr) {
    PackBytes(request, packed);
    request.PackBoolean(freeTokens);
  }
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  filter.RemoteID = UnpackInteger(reply);
  if (filterCallback == nullptr && UnpackByte(reply) > static_cast<uint8_t>(olFull))
    RaiseError(KORVAL_UNCOMPRESS);
  UnpackCursorInfo(reply);
  // A tree given to the filter is its own once the filter stands; until
  // then a failure leaves it with the caller.
  if (filterCallback == nullptr && filterExpr.empty() && freeTokens) filter.Tokens.reset(nextToken);
  for (filter.Handle = 1;; ++filter.Handle)
    if (std::none_of(FRemoteFilters.begin(), FRemoteFilters.end(),
                     [&](const TRemoteFilter& f) { return f.Handle == filter.Handle; }))
      break;
  FRemoteFilters.push_back(std::move(filter));
  return FRemoteFilters.back().Handle;
}

TRemoteCursor::TRemoteFilter& TRemoteCursor::FindRemoteFilter(int32_t filterHandle) {
  for (TRemoteFilter& filter : FRemoteFilters)
    if (filter.Handle == filterHandle) return filter;
  Guards().CheckError(KORVAL_NOSUCHFILTER);
  throw std::logic_error("unreachable");
}

void TRemoteCursor::RemoteFilterRequest(uint16_t requestCode, int32_t remoteID) {
  FState->RequireOpen();
  TRemoteRequest request(RemoteChannel(), requestCode);
  BeginCursorRequest(request);
  request.PackInteger(remoteID);
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  double seconds = 0;
  if (requestCode == REQUEST_ACTIVATEFILTER && reply.PeerVersion() >= FilterTimeVersion)
    seconds = UnpackDouble(reply);
  UnpackCursorInfo(reply);
  if (requestCode == REQUEST_ACTIVATEFILTER) FFilterExecutionTime = seconds;
}

// Without a remote call (the server dropped its filters itself) only the
// local entries go.
void TRemoteCursor::RemoteDropFilter(int32_t filterHandle, bool noRemoteCall) {
  if (filterHandle == 0) {
    if (!noRemoteCall && !FRemoteFilters.empty()) RemoteFilterRequest(REQUEST_DROPFILTER, 0);
    FRemoteFilters.clear();
    return;
  }
  TRemoteFilter& filter = FindRemoteFilter(filterHandle);
  if (!noRemoteCall) RemoteFilterRequest(REQUEST_DROPFILTER, filter.RemoteID);
  std::erase_if(FRemoteFilters, [&](const TRemoteFilter& f) { return f.Handle == filterHandle; });
}

// Active already while the server evaluates it: it asks the callback
// filter's record test meanwhile. A refused activation leaves them as they
// were.
void TRemoteCursor::RemoteActivateFilter(int32_t filterHandle) {
  TRemoteFilter* filter = filterHandle == 0 ? nullptr : &FindRemoteFilter(filterHandle);
  std::vector<bool> wasActive;
  for (TRemoteFilter& f : FRemoteFilters) {
    wasActive.push_back(f.IsActive);
    if (filter == nullptr || &f == filter) f.IsActive = true;
  }
  try {
    RemoteFilterRequest(REQUEST_ACTIVATEFILTER, filter == nullptr ? 0 : filter->RemoteID);
  } catch (...) {
    for (size_t i = 0; i < FRemoteFilters.size(); ++i) FRemoteFilters[i].IsActive = wasActive[i];
    throw;
  }
}

void TRemoteCursor::RemoteDeactivateFilter(int32_t filterHandle) {
  TRemoteFilter* filter = filterHandle == 0 ? nullptr : &FindRemoteFilter(filterHandle);
  RemoteFilterRequest(REQUEST_DEACTIVATEFILTER, filter == nullptr ? 0 : filter->RemoteID);
  for (TRemoteFilter& f : FRemoteFilters)
    if (filter == nullptr || &f == filter) f.IsActive = false;
}

// Reply: the level (1), the cursor state. The question changes only what
// the cursor keeps of its twin, never the cursor as its users see it.
TOptimizeLevel TRemoteCursor::RemoteGetFilterOptimizeLevel() const {
  auto& self = const_cast<TRemoteCursor&>(*this);
  FState->RequireOpen();
  TRemoteRequest request(self.RemoteChannel(), REQUEST_GETFILTEROPTIMIZELEVEL);
  self.BeginCursorRequest(request);
  request.Exchange();
  const uint8_t level = UnpackByte(request.Channel());
  if (level > static_cast<uint8_t>(olFull)) RaiseError(KORVAL_UNCOMPRESS);
  self.UnpackCursorInfo(request.Channel());
  return static_cast<TOptimizeLevel>(level);
}

// ---------------------------------------------------------------------------
// Repair and upgrade

// Request 490: the table name, verify only (1), fix BLOB signatures (1), the
// progress and log flags (1 each), force index rebuild (1). Reply: the
// result (1).
bool TRemoteCursor::RemoteRepairTable(TRepairRequest repair) {
  TRemoteRequest request(RemoteChannel(), REQUEST_REPAIRTABLE);
  BeginCursorRequest(request);
  request.PackString(FState->FTableName);
  request.PackBoolean(repair.VerifyOnly);
  request.PackBoolean(repair.FixBlobSignatures);
  request.PackBoolean(repair.SendProgress);
  request.PackBoolean(repair.SendLog);
  request.PackBoolean(repair.ForceIndexRebuild);
  request.Exchange();
  return UnpackBoolean(request.Channel());
}

void TRemoteCursor::BeginTableRequest(TRemoteRequest& request, bool withTableName) {
  BeginCursorRequest(request);
  if (withTableName) request.PackString(FState->FTableName);
}

void TRemoteCursor::TakeChangedTableInfo(TRemoteChannel& reply) {
  FState->RequireOpen();
  RemoteTable().Remote().UnpackStaticTableInfo(reply);
  SelectRemoteIndex(UnpackByte(reply));
  UnpackCursorInfo(reply);
}

void TRemoteCursor::TakeCursorInfo(TRemoteChannel& reply) { UnpackCursorInfo(reply); }

TTextIndexParams TRemoteCursor::RemoteTextIndexParams() {
  TRemoteRequest request(RemoteChannel(), REQUEST_TEXTINDEXPARAMS);
  BeginCursorRequest(request);
  request.PackString(FState->FTableName);
  request.Exchange();
  TRemoteChannel& reply = request.Channel();
  TTextIndexParams params;
  for (int32_t count = UnpackCount(reply); count > 0; --count)
    params.StopWords.push_back(reply.UnpackString());
  params.SpaceChars = StringToCharSet(reply.UnpackString());
  params.IncludeChars = StringToCharSet(reply.UnpackString());
  return params;
}

// Request 500: the table name, the progress and log flags (1 each).
void TRemoteCursor::RemoteUpgradeTable(bool sendProgress, bool sendLog) {
  TRemoteRequest request(RemoteChannel(), REQUEST_UPGRADETABLE);
  BeginCursorRequest(request);
  request.PackString(FState->FTableName);
  request.PackBoolean(sendProgress);
  request.PackBoolean(sendLog);
  request.Exchange();
}

}  // namespace korval
