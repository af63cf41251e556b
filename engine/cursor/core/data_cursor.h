#pragma once
// TDataCursor: one user's view of one table. Any number of cursors share a
// table object through their database; the table owns the files, caches and
// locks, the cursor everything private to its view: the field list, the
// record buffers, the current order (an index or physical record order) and
// the position in it.
//
// Its data (the position, the record buffers, the parts) is a TCursorState
// it owns (core/cursor_state.h, a header only the cursor's own rooms
// include): this header states the cursor's public face only.
//
// Reads report the ends as return codes (KORVAL_BOF, KORVAL_EOF,
// KORVAL_NOCURRREC), never as exceptions. Every public read runs between
// ReadLockForChangeDetection and ReadUnlockTable (the read protocol).
//
// A cursor belongs to one session and is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/cursor/core/cursor_face.h"
#include "engine/cursor/core/cursor_fields.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/cache/cache_interfaces.h"

// The parts are named only: a caller includes the header of each part it
// uses (the comments below name them).
namespace korval {

class TCursorCounters;
class TCursorPages;
class TCursorReadRun;
class TCursorState;
struct TRemoteTwin;

class TDataCursor : public TCacheCursor, public TDirectoryCursor {
public:
  // Registers with `owner` (a local session's), which outlives the cursor.
  explicit TDataCursor(TCursorDirectory& owner);
  // Unregisters, then Reset.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes, freeing a temporary table.
  void Reset() noexcept override;

  // -------------------------------------------------------------------------
  // Names

  const AnsiString& TableName() const noexcept;
  // Setting the table's names and the names errors show (core/cursor_naming.h).
  TCursorNaming& Naming() noexcept { return *FFace.Naming; }
  const TCursorNaming& Naming() const noexcept { return *FFace.Naming; }
  TCursorDirectory& DataDirectory() const noexcept;

  // -------------------------------------------------------------------------
  // Open and close

  // Mode flags; changed only while closed (ReadOnly is forced at open for a
  // read-only table).
  TCursorMode& Mode() noexcept { return *FFace.Mode; }
  const TCursorMode& Mode() const noexcept { return *FFace.Mode; }
  bool IsOpen() const noexcept;
  bool MarkedReadOnly() const noexcept;
  // Nothing when open. With initializeOnly the table object was set up by
  // table creation and is not asked for. A failure after the table was
  // obtained closes the cursor again and passes the error on.
  // With noRemoteCall a remote cursor asks the server nothing: a result set
  // whose twin the server opened takes its state from the statement's reply
  // (UnpackResultSet…).
  void OpenCursor(bool initializeOnly = false, bool noRemoteCall = false);
  // Nothing when closed.
  virtual void CloseCursor(bool freeIfTemporary);
  // The table while open (not owned), else nullptr.
  TCursorTable* DataTable() const noexcept;
  // Stands in for the database's open during table creation.
  void SetDataTable(TCursorTable* table) noexcept;

  // Set after each open (closing clears them).
  TCursorCallbacks& Callbacks() noexcept override;
  // order/data_cursor_order.cpp
  void CheckCallbacks(void* newClientData) noexcept override;

  // The cache of cached updates (transfer/cached_updates.h).
  TCachedUpdatesSlot& CachedUpdates() noexcept { return *FFace.CachedUpdates; }
  const TCachedUpdatesSlot& CachedUpdates() const noexcept { return *FFace.CachedUpdates; }

  // -------------------------------------------------------------------------
  // Field list

  uint16_t FieldCount() const noexcept { return FFace.Fields->Count(); }
  // Bytes of this cursor's record buffers: the table's record and the
  // expression fields behind it.
  uint16_t RecordSize() const noexcept { return FFace.Fields->RecordSize(); }
  const TCursorFields& Fields() const noexcept { return *FFace.Fields; }
  // The field values of record buffers (core/cursor_values.h), the field
  // definitions and the mapping (core/cursor_definitions.h).
  TCursorValues& Values() noexcept { return *FFace.Values; }
  TCursorDefinitions& Definitions() noexcept { return *FFace.Definitions; }
  // Bookmarks of the current order (order/cursor_bookmarks.h).
  TCursorBookmarks& Bookmarks() noexcept { return *FFace.Bookmarks; }
  const TCursorBookmarks& Bookmarks() const noexcept { return *FFace.Bookmarks; }

  // -------------------------------------------------------------------------
  // Guards: the checks before an operation and its transaction
  // (core/cursor_guards.h).

  const TCursorGuards& Guards() const noexcept { return *FFace.Guards; }

  // TCacheCursor
  bool TryReadLockTable() override;
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override;
  int32_t BlobReadAheadCount() override;
  void LogMessage(std::string_view text) override;

  // -------------------------------------------------------------------------
  // Open BLOBs, freed when the cursor closes; the BLOB calls by field number
  // are Blobs() (core/cursor_blobs.h).

  TOpenBlobs& OpenBlobs() noexcept { return *FFace.OpenBlobs; }
  TCursorBlobs& Blobs() noexcept { return *FFace.Blobs; }

  // -------------------------------------------------------------------------
  // The shared caches, bound to this cursor

  // Record `recordNum` into `recordBuffer` (RecordSize bytes; the bytes
  // behind the table's record are left as they are). With rememberNumber a
  // live record's bytes 1 to 4 receive its number (not for cached updates).
  // False when another process changed the table (nothing delivered).
  bool GetRecord(int32_t recordNum, bool readAhead, uint8_t direction, uint8_t* recordBuffer,
                 bool rememberNumber);
  // The pages of the current index.
  TCursorPages& Pages() noexcept;
  // The data header's counters of the open table.
  TCursorCounters Counters() const noexcept;

  // -------------------------------------------------------------------------
  // Record buffers (RecordSize bytes)

  const uint8_t* GetLastRecordBuffer() const noexcept;
  const uint8_t* GetCurrentRecordBuffer() const noexcept;

  // Whether the position is the one a client's bookmark last set (cleared
  // when the cursor moves for another client).
  bool ServerSynched() const noexcept;
  void SetServerSynched(bool value) noexcept;
  // Moves to the record that `source` (a cursor on the same table) shows;
  // 8710 when this order does not hold it.
  virtual void SetToDataCursor(TDataCursor& source);

  // -------------------------------------------------------------------------
  // Position

  // Before the first / after the last record; both without a current record
  // (and on a closed cursor).
  bool IsBOF() const noexcept { return *FFace.AtBOF; }
  bool IsEOF() const noexcept { return *FFace.AtEOF; }

  // A run of reads taken as one operation (core/cursor_read_scope.h).
  using TReadRun = TCursorReadRun;

  // -------------------------------------------------------------------------
  // Parts

  // The cursor's data and the parts it owns, for the cursor's own rooms
  // (core/cursor_state.h, included only inside engine/cursor).
  TCursorState& State() const noexcept { return *FState; }

  // The record writer (write/record_writer.h): the writes and record
  // blocks, record checks, locks and flushes. A remote cursor's writer sends
  // the writes, blocks, locks and flushes to the server's twin.
  TRecordWriter& Writer() noexcept { return *FFace.Writer; }
  const TRecordWriter& Writer() const noexcept { return *FFace.Writer; }
  // The key range of the current index (order/cursor_ranges.h).
  TCursorRanges& Ranges() noexcept { return *FFace.Ranges; }
  const TCursorRanges& Ranges() const noexcept { return *FFace.Ranges; }
  // Find, locate and keyed look-ups (order/cursor_search.h).
  TCursorSearch& Search() noexcept { return *FFace.Search; }
  const TCursorSearch& Search() const noexcept { return *FFace.Search; }
  // Adding, dropping and activating filters (order/cursor_filtering.h).
  TCursorFiltering& Filtering() noexcept { return *FFace.Filtering; }
  const TCursorFiltering& Filtering() const noexcept { return *FFace.Filtering; }
  // The keys of the current index and the keyed seek (core/cursor_keys.h).
  TCursorKeys& Keys() noexcept { return *FFace.Keys; }
  const TCursorKeys& Keys() const noexcept { return *FFace.Keys; }
  // Moves, the current record and record blocks (order/cursor_navigation.h).
  TCursorNavigation& Navigation() const noexcept { return *FFace.Navigation; }
  // The order's and table's counts, read-ahead (order/cursor_counts.h).
  TCursorCounts& Counts() const noexcept { return *FFace.Counts; }
  // Change detection and the read lock (core/cursor_changes.h).
  TCursorChanges& Changes() const noexcept { return *FFace.Changes; }
  // Which index orders the cursor, and the table's indexes
  // (core/cursor_indexes.h).
  TCursorIndexes& Indexes() const noexcept { return *FFace.Indexes; }

  // =========================================================================
  // Remote sessions. A cursor of a remote session is a TRemoteCursor
  // (remote/remote_cursor.h), the server's twin of which every operation
  // above that has a request of its own goes to: those operations are
  // virtual, and it overrides them, or installs its own twin of the part
  // (Writer, Ranges, Search, Blobs, Indexes...) that holds them. A
  // TDataCursor is local: made on a remote session it raises 10255
  // (KORVAL_REMOTEINVREQUEST).
  virtual bool IsRemote() const noexcept { return false; }
  // The server's number for the cursor; 0 locally.
  int32_t RemoteID() const noexcept override { return 0; }
  // Records a remote next or prior request asks for (at least 1); 1 locally.
  virtual int32_t RecordsToRead() const noexcept { return 1; }
  virtual void SetRecordsToRead(int32_t) noexcept {}

protected:
  // The base of the remote twin: no local-session check.
  TDataCursor(TCursorDirectory& owner, TRemoteTwin);

private:
  // What the accessors above hand out; the state points it at its objects
  // (core/cursor_face.h).
  TCursorFace FFace;

protected:
  // Made first and freed last: the parts work on it. The steps its parts
  // share are its TCursorSteps (core/cursor_steps.h).
  const std::unique_ptr<TCursorState> FState;
};

}  // namespace korval
