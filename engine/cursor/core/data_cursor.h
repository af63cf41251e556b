#pragma once
// TDataCursor: one user's view of one table. Any number of cursors share a
// table object through their database; the table owns the files, caches and
// locks, the cursor everything private to its view: the field list, the
// record buffers, the current order (an index or physical record order) and
// the position in it.
//
// Position. In index order the position is the index tree's private copy of
// the current leaf, the entry in it and the key's sequence number (1-based
// ordinal in the whole index order). In physical order it is the current
// record number, and the cursor walks the set bits of the filter bitmap
// (bit n = record n; without filters every live record). BOF and EOF are
// flags beside a position that still designates the first or last record;
// an empty order has both set (the cleared position).
//
// Reads report the ends as return codes (KORVAL_BOF, KORVAL_EOF,
// KORVAL_NOCURRREC), never as exceptions. Every public read runs between
// ReadLockForChangeDetection and ReadUnlockTable (the read protocol).
//
// A cursor belongs to one session and is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cached_updates_slot.h"
#include "engine/cursor/core/cursor_blob_host.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_fields.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_parts.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/cache/staged_blocks.h"
#include "engine/storage/support/data_bitmap.h"

namespace korval {

class TCursorReadScope;
class TCursorReadRun;
struct TPositionMark;
class TDataTable;
class TExpressionParser;
class TExpressionVerifier;
class TRemoteRequest;

class TDataCursor : public TCacheCursor, public TDirectoryCursor {
public:
  // Registers with `owner` (a local session's), which outlives the cursor.
  explicit TDataCursor(TCursorDirectory& owner);
  // Unregisters, then Reset.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes (freeing a temporary table) and frees the private objects.
  void Reset() noexcept override;

  // -------------------------------------------------------------------------
  // Names

  const AnsiString& TableName() const noexcept { return FTableName; }
  // Setting the table's names and the names errors show (core/cursor_naming.h).
  TCursorNaming& Naming() noexcept { return FNaming; }
  const TCursorNaming& Naming() const noexcept { return FNaming; }
  TCursorDirectory& DataDirectory() const noexcept { return FDataDirectory; }

  // -------------------------------------------------------------------------
  // Open and close

  // Mode flags; changed only while closed (ReadOnly is forced at open for a
  // read-only table).
  TCursorMode& Mode() noexcept { return FMode; }
  const TCursorMode& Mode() const noexcept { return FMode; }
  bool IsOpen() const noexcept { return FIsOpen; }
  bool MarkedReadOnly() const noexcept { return FMarkedReadOnly; }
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
  TCursorTable* DataTable() const noexcept { return FDataTable; }
  // Stands in for the database's open during table creation.
  void SetDataTable(TCursorTable* table) noexcept {
    FDataTable = table;
    ClearIndexWriters();
  }

  // Set after each open (closing clears them).
  TCursorCallbacks& Callbacks() noexcept override { return FCallbacks; }
  // order/cursor_callbacks.cpp
  void CheckCallbacks(void* newClientData) noexcept override;

  // The cache of cached updates (transfer/cached_updates.h).
  TCachedUpdatesSlot& CachedUpdates() noexcept { return FCacheData; }
  const TCachedUpdatesSlot& CachedUpdates() const noexcept { return FCacheData; }

  // -------------------------------------------------------------------------
  // Field list

  uint16_t FieldCount() const noexcept { return FFields.Count(); }
  // Bytes of this cursor's record buffers: the table's record and the
  // expression fields behind it.
  uint16_t RecordSize() const noexcept { return FFields.RecordSize(); }
  const TCursorFields& Fields() const noexcept { return FFields; }
  // The field values of record buffers (core/cursor_values.h), the field
  // definitions and the mapping (core/cursor_definitions.h).
  TCursorValues& Values() noexcept { return FValues; }
  TCursorDefinitions& Definitions() noexcept { return FDefinitions; }
  // Bookmarks of the current order (order/cursor_bookmarks.h).
  TCursorBookmarks& Bookmarks() noexcept { return *FBookmarks; }
  const TCursorBookmarks& Bookmarks() const noexcept { return *FBookmarks; }

  // -------------------------------------------------------------------------
  // Guards: the checks before an operation and its transaction
  // (core/cursor_guards.h).

  const TCursorGuards& Guards() const noexcept { return FGuards; }

  // TCacheCursor
  bool TryReadLockTable() override;
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override;
  int32_t BlobReadAheadCount() override;
  void LogMessage(std::string_view text) override;

  // -------------------------------------------------------------------------
  // Open BLOBs, freed when the cursor closes; the BLOB calls by field number
  // are Blobs() (core/cursor_blobs.h).

  TOpenBlobs& OpenBlobs() noexcept { return FOpenBlobs; }
  TCursorBlobs& Blobs() noexcept { return *FBlobs; }

  // -------------------------------------------------------------------------
  // The shared caches, bound to this cursor

  // Record `recordNum` into `recordBuffer` (RecordSize bytes; the bytes
  // behind the table's record are left as they are). With rememberNumber a
  // live record's bytes 1 to 4 receive its number (not for cached updates).
  // False when another process changed the table (nothing delivered).
  bool GetRecord(int32_t recordNum, bool readAhead, uint8_t direction, uint8_t* recordBuffer,
                 bool rememberNumber);
  // The pages of the current index.
  TCursorPages& Pages() noexcept { return *FPages; }
  // The data header's counters of the open table.
  TCursorCounters Counters() const noexcept { return TCursorCounters(FDataTable); }

  // -------------------------------------------------------------------------
  // Record buffers (RecordSize bytes)

  const uint8_t* GetLastRecordBuffer() const noexcept { return FLastRecord.data(); }
  const uint8_t* GetCurrentRecordBuffer() const noexcept { return FCurrentRecord.data(); }

  // Whether the position is the one a client's bookmark last set (cleared
  // when the cursor moves for another client).
  bool ServerSynched() const noexcept { return FServerSynched; }
  void SetServerSynched(bool value) noexcept { FServerSynched = value; }
  // Moves to the record that `source` (a cursor on the same table) shows;
  // 8710 when this order does not hold it.
  virtual void SetToDataCursor(TDataCursor& source);

  // -------------------------------------------------------------------------
  // Position

  // Before the first / after the last record; both without a current record
  // (and on a closed cursor).
  virtual bool IsBOF() const noexcept { return FTree == nullptr || FTree->FBOF; }
  virtual bool IsEOF() const noexcept { return FTree == nullptr || FTree->FEOF; }
protected:
  // Steps and states of the operations above, for the cursor's own rooms
  // (order/, write/, remote/).
  void ClearFilterKeys() noexcept { FFilterKeys.clear(); }
  // The parser and type checker of filter texts, created on first use.
  TExpressionParser& FilterExpressionParser();
  TExpressionVerifier& FilterExpressionVerifier();

protected:
  // The read protocol of one public operation (core/cursor_read_scope.h).
  friend class TCursorReadScope;
  using TReadScope = TCursorReadScope;

public:
  // A run of reads taken as one operation (core/cursor_read_scope.h).
  using TReadRun = TCursorReadRun;

protected:
  // Keeps the read-lock use the table has just registered for this cursor
  // (a cursor keeps at most one). Inside a read scope it ends with the
  // scope. Outside one it is kept when `keepOutsideScope` (the caller's
  // explicit hold, or a cache miss whose block is read under it: a read
  // operation begun outside any scope ends it with the cursor's next read
  // operation or write), and otherwise given back at once.
  void KeepReadLockUse(bool keepOutsideScope) noexcept;

  [[noreturn]] void Raise(uint16_t code, TErrorNames names) const;
  TErrorNames Names() const;
  void RequireOpen() const;
  // The order's kind, for the cursor's rooms (callers ask Indexes()).
  bool GetIsPhysicalNavigation() const noexcept { return FIndexPos == PHYSICAL_ORDER_POS; }
  // Operations with no request of their own run on local cursors only: a
  // remote cursor has no pages or tree to work on.
  virtual void RequireLocal() const {}
  void BuildFieldDefinitions();
  void SizeRecordBuffers();
  void SelectIndexPos(uint8_t indexPos);
  // The order a cursor opens in and its position (cursor_navigation.cpp).
  void EnterOpeningOrder();
  void LoadIndexInfo();
  void RefreshRangeAndFilters();

  // Order and position (order/cursor_order.h): the steps of index order,
  // ranges, seeks and repositioning behind the operations above.
  friend class TCursorOrder;
  TCursorPartPtr<TCursorOrder> FOrder = MakeCursorOrder(*this);

  // A position to come back to in the current order (core/position_mark.h,
  // cursor_reading.cpp).
  TPositionMark MarkPosition() const;
  void ReturnToMark(const TPositionMark& mark);

  // The record lock of the cursor's writes, Writer().LockRecord and
  // UnlockRecord (cursor_reading.cpp); a remote cursor's unlock is a request.
  void LockRecord(int32_t recordNumber, bool newSlot = false);
  virtual void UnlockRecord(int32_t recordNumber);

  // Keeps the before-image of an edit and locks the record (see
  // GetCurrentRecord).
  void StartEdit(const uint8_t* recordBuffer);

  // The current record's BLOB in `field` as a new open BLOB of recordBuffer.
  void CloneBlob(const TFieldDefinition& field, uint8_t* recordBuffer);

  // Identity and mode
  TCursorDirectory& FDataDirectory;
  TCursorTable* FDataTable = nullptr;  // not owned
  AnsiString FTableName;
  AnsiString FErrorTableName;
  friend class TCursorNaming;
  TCursorNaming FNaming{*this};
  TTableStamps FLastUpdateStamps;
  bool FIsOpen = false;
  TCursorMode FMode;
  friend class TCursorGuards;
  TCursorGuards FGuards{*this, FMode, FIsOpen};
  bool FMarkedReadOnly = false;
  bool FReadLockHeld = false;  // this cursor holds one use of the table read lock
  bool FServerSynched = true;
  TCursorCallbacks FCallbacks;
  int32_t FReadScopeDepth = 0;

  // Record buffers, RecordSize bytes each.
  std::vector<uint8_t> FCurrentRecord;  // as last read; bytes 1 to 4 its number
  std::vector<uint8_t> FLastRecord;     // the before-image of an edit
  // The slot of the edit's record. A cache's records carry the number of
  // the record they were copied from (0 for one added), not their slot.
  int32_t FLastRecordSlot = 0;
  std::vector<uint8_t> FScratchRecord;  // the record being written
  std::vector<uint8_t> FHashRecord;     // record hashes of tables with BLOBs

  // Order and position
  std::unique_ptr<TCursorPages> FPages;
  std::unique_ptr<TIndexTree> FTree;  // position in index order, range, BOF/EOF
  uint8_t FIndexPos = PHYSICAL_ORDER_POS;
  AnsiString FIndexName;
  TIndexDefinition FIndexInfo;
  friend class TCursorKeys;
  TCursorKeys FKeys{*this, FIndexInfo};
  // Changes of the table found by this cursor's read locks (the caches
  // were dropped). The filters' scans note it with the records they keep.
  friend class TCursorFilters;
  uint32_t FTableChangesSeen = 0;
  int32_t FCurRecordNumber = 0;  // physical order
  // The staged records a forward walk in file order takes its next records
  // from (TCursorTable::StagedRecords; it points into the open table's data
  // file), and the record its last forward read took: a view is looked for
  // only when a read follows on from it.
  TStagedBlocks FStagedRecords;
  int32_t FLastForwardRecord = 0;

  // Filters (physical order: the records of the order)
  bool FRangeInEffect = false;
  bool FFiltersInEffect = false;
  TDataBitmap FFilterBitmap;
  int32_t FFilterRecordCount = 0;
  std::vector<std::vector<uint8_t>> FFilterKeys;
  TCursorPartPtr<TCursorFilters> FFilterList;

  TCursorFields FFields;
  // Field values, definitions and bookmarks, each a part of its own.
  friend class TCursorValues;
  friend class TCursorDefinitions;
  friend class TCursorBookmarks;
  TCursorValues FValues{*this};
  TCursorDefinitions FDefinitions{*this};
  TCursorPartPtr<TCursorBookmarks> FBookmarks = MakeCursorBookmarks(*this);
  // What the open BLOBs ask of the cursor (core/cursor_blob_host.h).
  friend class TCursorBlobHost;
  TCursorBlobHost FBlobHost{*this};
  TOpenBlobs FOpenBlobs{FBlobHost};
  // The BLOB calls (a remote cursor installs its own).
  friend class TCursorBlobs;
  std::unique_ptr<TCursorBlobs> FBlobs = std::make_unique<TCursorBlobs>(*this);
  std::unique_ptr<TExpressionParser> FFilterExpressionParser;
  std::unique_ptr<TExpressionVerifier> FFilterExpressionVerifier;
  TCachedUpdatesSlot FCacheData;

  // =========================================================================
  // The parts with one job each. A remote cursor installs its own twin of a
  // part whose operations are requests (the one local or remote dispatch).
public:
  // The record writer (write/record_writer.h): the writes and record
  // blocks, record checks, locks and flushes. A remote cursor's writer sends
  // the writes, blocks, locks and flushes to the server's twin.
  TRecordWriter& Writer() noexcept { return *FWriter; }
  const TRecordWriter& Writer() const noexcept { return *FWriter; }
  // The key range of the current index (order/cursor_ranges.h).
  TCursorRanges& Ranges() noexcept { return *FRanges; }
  const TCursorRanges& Ranges() const noexcept { return *FRanges; }
  // Find, locate and keyed look-ups (order/cursor_search.h).
  TCursorSearch& Search() noexcept { return *FSearch; }
  const TCursorSearch& Search() const noexcept { return *FSearch; }
  // Adding, dropping and activating filters (order/cursor_filtering.h).
  TCursorFiltering& Filtering() noexcept { return *FFiltering; }
  const TCursorFiltering& Filtering() const noexcept { return *FFiltering; }
  // The keys of the current index and the keyed seek (core/cursor_keys.h).
  TCursorKeys& Keys() noexcept { return FKeys; }
  const TCursorKeys& Keys() const noexcept { return FKeys; }
  // Moves, the current record and record blocks (order/cursor_navigation.h).
  TCursorNavigation& Navigation() const noexcept { return *FNavigation; }
  // The order's and table's counts, read-ahead (order/cursor_counts.h).
  TCursorCounts& Counts() const noexcept { return *FCounts; }
  // Change detection and the read lock (core/cursor_changes.h).
  TCursorChanges& Changes() const noexcept { return *FChanges; }
  // Which index orders the cursor, and the table's indexes
  // (core/cursor_indexes.h).
  TCursorIndexes& Indexes() const noexcept { return *FIndexes; }

protected:
  // Each part is defined, made and deleted in its own room
  // (core/cursor_parts.h).
  friend class TCursorRanges;
  friend class TCursorSearch;
  friend class TCursorFiltering;
  friend class TCursorNavigation;
  friend class TCursorCounts;
  friend class TCursorChanges;
  friend class TCursorIndexes;
  TCursorPartPtr<TCursorRanges> FRanges = MakeCursorRanges(*this);
  TCursorPartPtr<TCursorSearch> FSearch = MakeCursorSearch(*this);
  TCursorPartPtr<TCursorFiltering> FFiltering = MakeCursorFiltering(*this);
  TCursorPartPtr<TCursorNavigation> FNavigation = MakeCursorNavigation(*this);
  TCursorPartPtr<TCursorCounts> FCounts = MakeCursorCounts(*this);
  TCursorPartPtr<TCursorChanges> FChanges = MakeCursorChanges(*this);
  TCursorPartPtr<TCursorIndexes> FIndexes = MakeCursorIndexes(*this);
  // Whether a callback filter is active (the step of change detection).
  bool CallbackFilterActive() const;

protected:
  // The record writer (write/record_writer.h) does the work of the
  // operations above on the cursor's table, buffers and position.
  friend class TRecordWriter;
  friend class TCursorTextIndex;
  TCursorPartPtr<TRecordWriter> FWriter = MakeRecordWriter(*this);
  // Drops the index writers of the table the cursor leaves.
  void ClearIndexWriters() noexcept;
  // The before-image of an edit (FLastRecord) and the slots it names.
  void ClearLastRecord();
  // The slot an edit or delete writes: the record's number, or in a cache
  // the slot the cursor stood on when the edit began.
  int32_t EditSlot() const noexcept;
  // The slot of the current record (0 for none).
  int32_t CurrentSlot() const;
  void TakeBeforeImage(const std::vector<uint8_t>& image);

  // =========================================================================
  // Remote sessions. A cursor of a remote session is a TRemoteCursor
  // (remote/remote_cursor.h), the server's twin of which every operation
  // above that has a request of its own goes to: those operations are
  // virtual, and it overrides them, or installs its own twin of the part
  // (Writer, Ranges, Search, Blobs, Indexes...) that holds them. A
  // TDataCursor is local: made on a remote session it raises 10255
  // (KORVAL_REMOTEINVREQUEST).
public:
  virtual bool IsRemote() const noexcept { return false; }
  // The server's number for the cursor; 0 locally.
  int32_t RemoteID() const noexcept override { return 0; }
  // Records a remote next or prior request asks for (at least 1); 1 locally.
  virtual int32_t RecordsToRead() const noexcept { return 1; }
  virtual void SetRecordsToRead(int32_t) noexcept {}

protected:
  // The base of the remote twin: no local-session check.
  TDataCursor(TCursorDirectory& owner, TRemoteTwin);
  // The steps of opening that the twin takes over: before the table's state
  // is read, and in place of the local order's set-up (true: taken over).
  virtual void OpenTwin(bool /*noRemoteCall*/) {}
  virtual bool TakeTwinOpenState() { return false; }
};

}  // namespace korval
