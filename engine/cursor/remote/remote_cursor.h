#pragma once
// TRemoteCursor: the cursor of a remote session, the local half of a twin
// the database server keeps. Every operation of TDataCursor that has a
// request of its own is overridden here, or in the twin this cursor installs
// of the part that holds it (its writer, ranges, search, BLOB calls and
// index selection, in remote_cursor.cpp), and forwards itself as that request
// (request_names.h); the cursor keeps only what the replies carry (the wire
// format is in cursor_remote_codec.h). Operations without a request raise
// 10255 (KORVAL_REMOTEINVREQUEST): a remote cursor has no pages or tree.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/filter_function.h"
#include "engine/cursor/remote/cursor_remote_state.h"
#include "engine/expr/values/exp_token.h"
#include "engine/storage/session/request_names.h"

namespace korval {

class TDataTable;
struct TTextIndexParams;

class TRemoteCursor final : public TDataCursor, private TRemoteCallbackHandler {
public:
  // Registers with `owner` (a remote session's database), then the server
  // makes its twin, unless noRemoteCall: a result set whose twin the server
  // made already.
  explicit TRemoteCursor(TCursorDirectory& owner, bool noRemoteCall = false);
  // Closes and frees the twin, then as TDataCursor.
  ~TRemoteCursor() override;

  void Reset() noexcept override;
  bool IsRemote() const noexcept override { return true; }
  int32_t RemoteID() const noexcept override { return FRemote.RemoteID; }
  int32_t RecordsToRead() const noexcept override { return FRemote.RecordsToRead; }
  void SetRecordsToRead(int32_t value) noexcept override {
    FRemote.RecordsToRead = std::max(value, 1);
  }

  // A result set the server built reaches a remote cursor made and opened
  // without remote calls through the statement's reply, whose items these
  // read in turn (KORVAL_UNCOMPRESS for a malformed one):
  //   info: remote ID (4), table name, exclusive (1), temporary (1),
  //         result set (1), source table (1) — while closed;
  //   fields: field count (4), then per field its 768-byte definition
  //         (byte 480 marking an expression field) and, for an expression
  //         field, its packed expression tree (one item)
  //         — the cursor's field mapping from then on;
  //   cursor info: the index position to select (1), the cursor state.
  void UnpackResultSetInfo(TRemoteChannel& reply);
  void UnpackResultSetFields(TRemoteChannel& reply);
  void UnpackResultSetCursorInfo(TRemoteChannel& reply);

  // The operations of TDataCursor, each one request.
  void CloseCursor(bool freeIfTemporary) override;
  void SetToDataCursor(TDataCursor& source) override { RemoteSetToDataCursor(source); }

  // Text import and export (560, 570) and table streams (580, 590), run by
  // the server's twin (the cursor's twin of the transfers calls them,
  // remote_upkeep.h). Import and export send the file name, the delimiter (1), the
  // field count (4), each field definition whole (768 bytes), the date and
  // time formats, the decimal separator (1), the header and progress flags
  // (1 each); the reply gives the number of records (4).
  int32_t RemoteTransferTable(uint16_t requestCode, std::string_view fileName, char delimiter,
                              std::span<const TFieldDefinition> fields, std::string_view dateFormat,
                              std::string_view timeFormat, char decSeparator, bool headers,
                              bool sendProgress);
  // Saving sends the mode (1; to servers from version 41700) and the progress
  // flag; the reply gives the stream's size (4) and its bytes, which must
  // agree (KORVAL_UNCOMPRESS otherwise).
  std::vector<uint8_t> RemoteSaveToStream(uint8_t mode, bool sendProgress);
  // Loading sends the stream's size (4) and bytes, the mode (from 41700),
  // the progress flag and the errors flag (from 41700).
  void RemoteLoadFromStream(std::span<const uint8_t> source, uint8_t mode, bool sendProgress,
                            bool sendErrors);

  // Filters, each kept by the server's twin under the remote ID its reply
  // gave; here only the handle, the activation and a callback filter's
  // record test (the server asks it record by record). A text is parsed
  // and checked here and sent as its tree.
  // The cursor's filter calls (Filtering()) come here.
  int32_t RemoteAddFilter(const TFilterRequest& filterRequest);
  void RemoteDropFilter(int32_t filterHandle, bool noRemoteCall);
  void RemoteActivateFilter(int32_t filterHandle);
  void RemoteDeactivateFilter(int32_t filterHandle);
  TOptimizeLevel RemoteGetFilterOptimizeLevel() const;
  // Seconds the server spent on the last activation (servers from 40600).
  double FilterExecutionTime() const noexcept { return FFilterExecutionTime; }
  void CheckCallbacks(void* newClientData) noexcept override;

  // Repair or verify (490) and upgrade (500) of the table named by the
  // cursor, run by the server; the flags say whether it relays progress
  // and log lines to the cursor's callbacks. Repair's reply: the result (1).
  struct TRepairRequest {
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    bool SendProgress = false;
    bool SendLog = false;
    bool ForceIndexRebuild = false;
  };
  bool RemoteRepairTable(TRepairRequest repair);
  void RemoteUpgradeTable(bool sendProgress, bool sendLog);

  // A maintenance request of the table (creation, alteration, copies,
  // indexes: the cursor's twin of the whole-table operations packs their
  // inputs, remote_upkeep.h): the prefix is
  // packed, then the table name unless the request is about the open
  // twin's indexes; callbacks are served during the exchange.
  void BeginTableRequest(TRemoteRequest& request, bool withTableName);
  // Refuses a request of the open twin while the cursor is closed (before
  // any request is begun).
  void CheckTwinOpen() const;
  // The reply of a request that changed the open table's indexes: the
  // items of the open reply (the table's information, the order to select
  // (1), the cursor state), taken over as an open takes them.
  void TakeChangedTableInfo(TRemoteChannel& reply);
  // A reply's cursor state (an emptied table).
  void TakeCursorInfo(TRemoteChannel& reply);
  // The session's link to the server (KORVAL_REMOTECONNECT when it has none).
  TRemoteChannel& RemoteChannel() const;

  // The table's full-text parameters (710). Request: the table name. Reply:
  // the stop-word count (4), each word, the space and the include
  // characters each as the text of their members.
  TTextIndexParams RemoteTextIndexParams();

  // The server's callbacks of a type the cursor does not serve itself (a
  // stream load's cache errors) go to `handler` during the next requests,
  // after the cursor's remote ID that begins them.
  void SetMoreCallbacks(TRemoteCallbackHandler* handler) noexcept { FMoreCallbacks = handler; }

private:
  // The opening by the twin, the record unlock the writer's UnlockRecord
  // reaches (one request), and the refusal of local-only steps.
  friend class TRemoteCursorSteps;
  // The writes, record blocks, flushes, table locks and semaphores, each a
  // request of the twin (remote_cursor.cpp): the cursor's writer.
  friend class TRemoteRecordWriter;
  // Setting and resetting a range, requests of the twin: the cursor's ranges.
  friend class TRemoteCursorRanges;
  // Find and Locate, requests of the twin: the cursor's search.
  friend class TRemoteCursorSearch;
  // Opening and freeing BLOBs, requests of the twin: the cursor's BLOB calls.
  friend class TRemoteCursorBlobs;
  // Adding, dropping and activating filters, requests of the twin.
  friend class TRemoteCursorFiltering;
  friend class TRemoteCursorBookmarks;
  // Moves, record reads and blocks, requests of the twin; the counts and
  // change detection, the server's.
  friend class TRemoteCursorNavigation;
  friend class TRemoteCursorCounts;
  friend class TRemoteCursorChanges;
  // Selecting an index by name, a request of the twin.
  friend class TRemoteCursorIndexes;

  TDataTable& RemoteTable() const;
  void RemoteFreeCursor() noexcept;
  void RemoteOpenCursor(bool noRemoteCall);
  void TakeRemoteOpenState();
  void RemoteCloseCursor() noexcept;
  // The request of this cursor: the prefix packed, a kept reply dropped.
  void BeginCursorRequest(TRemoteRequest& request);
  // Takes over a state (and the record that came with it) after checking
  // every part of it.
  void TakeRemoteState(const TRemoteCursorReply& reply, std::span<const uint8_t> record);
  template <class TItems>
  void UnpackCursorInfo(TItems& items, std::span<const uint8_t> record = {});
  void SelectRemoteIndex(uint8_t indexPos);
  void SkipStaticTableInfo(TRemoteChannel& reply) const;
  // Reading
  template <class TItems>
  uint16_t UnpackReadEntry(TItems& items, uint8_t* recordBuffer);
  uint16_t RemoteReadRecord(uint16_t requestCode, uint8_t* recordBuffer);
  bool ServeKeptRecord(uint16_t requestCode, uint8_t* recordBuffer, uint16_t& result);
  uint16_t RemoteGetCurrentRecord(uint8_t* recordBuffer, bool lockIt);
  void RemoteRefresh();
  uint16_t RemoteCloneCurrentRecord(uint8_t* recordBuffer);
  bool RemoteSetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet);
  void RemoteGetBookmark(uint8_t* bookmarkBuffer) const;
  void RemoteVerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF);
  void RemoteSetToDataCursor(TDataCursor& source);
  uint16_t RemoteReadRecordBlock(uint16_t requestCode, int32_t readOffset,
                                 const uint8_t* bookmarkBuffer, bool resetPosition,
                                 int32_t& numRecords, uint8_t* recordsBuffer,
                                 uint8_t* bookmarksBuffer);
  void RemoteRefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                uint8_t* bookmarksBuffer);
  // Navigation and search
  void RemoteSetIndexName(std::string_view value);
  void RemoteMove(uint16_t requestCode);
  bool RemoteSetToRecordNumber(int32_t value);
  bool RemoteFind(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                  bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer);
  bool RemoteLocate(std::span<const uint16_t> fields, const uint8_t* recordBuffer,
                    bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
  void RemoteSetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                      const uint8_t* endBuffer, int32_t endFieldCount);
  void RemoteResetRange();
  // Writing and locks
  void RemoteWriteRecord(uint16_t requestCode, uint8_t* recordBuffer, bool unlockIt);
  void RemoteDeleteRecord(const uint8_t* recordBuffer);
  void RemoteCancelRecord();
  void RemoteSimpleRequest(uint16_t requestCode);
  void RemoteFlushBuffers(bool forceFlush);
  void RemoteUnlockRecord(int32_t recordNumber);
  bool RemoteSemaphore(uint16_t requestCode, int32_t semaphore);
  void NoteRemoteRecordLock(int32_t recordNumber);
  void ForgetRemoteRecordLock() noexcept;
  void RemoteWriteRecordBlock(uint16_t requestCode, int32_t& recordsWritten,
                              const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                              uint8_t* bookmarkBuffer);
  void RemoteDeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                               uint8_t* bookmarksBuffer);
  // BLOBs: `field` is field fieldNum of the cursor's list or, with
  // usePhysicalFields, of the table's; `record` the buffer that holds it.
  int32_t RemoteOpenBlob(uint16_t fieldNum, const TFieldDefinition& field,
                         std::span<uint8_t> record, TBlobOpenMode mode, bool usePhysicalFields,
                         bool systemBlob);
  void RemoteFreeBlob(uint16_t fieldNum, const TFieldDefinition& field, std::span<uint8_t> record,
                      bool usePhysicalFields);
  void RemoteFreeAllBlobs(bool forceFree);
  // The field a server BLOB handle stands in within `record`.
  const TFieldDefinition* FieldOfServerBlob(std::span<const uint8_t> record, int32_t handle) const;

  void SetRemoteID(const TRemoteChannel& channel, int32_t remoteID);
  // Callbacks: those of the cursor the callback names, then this cursor's
  // record filter, progress, log and data-lost callbacks.
  TServed ServeCallback(uint16_t callbackType, TRemoteChannel& channel,
                        std::vector<std::vector<uint8_t>>& answer) override;
  TServed ServeCursorCallback(uint16_t callbackType, TRemoteChannel& channel,
                              std::vector<std::vector<uint8_t>>& answer);
  bool TestRecordWithCallbackFilter(int32_t recordNumber, std::span<const uint8_t> record);
  // Filters
  struct TRemoteFilter {
    int32_t Handle = 0;
    int32_t RemoteID = 0;
    bool IsActive = false;
    void* ClientData = nullptr;
    pFilterFunction Callback = nullptr;  // null: an expression filter
    TExpTreePtr Tokens;                  // a tree the filter owns
  };
  TRemoteFilter& FindRemoteFilter(int32_t filterHandle);
  // Request 740, 750 or 760 for one filter's remote ID (0: all); the reply
  // ends with the cursor state.
  void RemoteFilterRequest(uint16_t requestCode, int32_t remoteID);

  TRemoteCursorState FRemote;
  std::vector<TRemoteFilter> FRemoteFilters;
  double FFilterExecutionTime = 0;
  TRemoteCallbackHandler* FMoreCallbacks = nullptr;
};

// The cursor of `owner`'s session: a TRemoteCursor on a remote session, a
// TDataCursor on a local one.
std::unique_ptr<TDataCursor> MakeDataCursor(TCursorDirectory& owner, bool noRemoteCall = false);

}  // namespace korval
