#pragma once
// TCursorState: what a cursor holds of its own. TDataCursor
// (core/data_cursor.h) owns it, and its operations and parts work on it.
// Only the cursor's own rooms (engine/cursor) include this header, so that
// a change of the cursor's data rebuilds the cursor library and not the
// cursor's callers.
//
// Position. In index order the position is the index tree's private copy of
// the current leaf, the entry in it and the key's sequence number (1-based
// ordinal in the whole index order). In physical order it is the current
// record number, and the cursor walks the set bits of the filter bitmap
// (bit n = record n; without filters every live record). BOF and EOF are
// flags beside a position that still designates the first or last record;
// an empty order has both set (the cleared position).
//
// The members are open to the parts: a part reaches them through the state
// it was made with (TCursorPart::FState) or TDataCursor::State(), with no
// further indirection.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cached_updates_slot.h"
#include "engine/cursor/core/cursor_blob_host.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_face.h"
#include "engine/cursor/core/cursor_fields.h"
#include "engine/cursor/core/cursor_guards.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_parts.h"
#include "engine/cursor/core/cursor_upkeep.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/cache/staged_blocks.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/support/kept_blocks.h"

namespace korval {

class TCursorReadScope;
class TCursorSteps;
class TDataCursor;

class TCursorState final : public TPageErrorNames {
public:
  // `cursor` owns the state and `face`, and is `cache` to the shared caches;
  // the parts are made by MakeParts once the cursor holds the state
  // (cursor_state.cpp).
  TCursorState(TDataCursor& cursor, TCacheCursor& cache, TCursorDirectory& owner,
               TCursorFace& face);
  ~TCursorState();
  TCursorState(const TCursorState&) = delete;
  TCursorState& operator=(const TCursorState&) = delete;

  // The parts that work on the state, in their order of making; then
  // ShowParts.
  void MakeParts(TDataCursor& cursor);
  // Points the cursor's face at the objects and parts it hands out: after
  // MakeParts, and after a remote cursor installed its twins.
  void ShowParts() noexcept;
  // The index tree of a local cursor's position, made at open and freed at
  // close: the face's ends are the tree's flags while it lives.
  void MakeTree();
  void FreeTree() noexcept;
  // The ends a remote cursor reports (its last reply's), for good.
  void ShowEnds(const bool& atBOF, const bool& atEOF) noexcept;

  // The read protocol of one public operation (core/cursor_read_scope.h).
  using TReadScope = TCursorReadScope;

  // Steps on this data alone.
  // The ends of the position, as the cursor shows them (TDataCursor::IsBOF
  // and IsEOF).
  bool AtBOF() const noexcept { return *FAtBOF; }
  bool AtEOF() const noexcept { return *FAtEOF; }
  // The order's kind (callers outside the cursor ask Indexes()).
  bool GetIsPhysicalNavigation() const noexcept { return FIndexPos == PHYSICAL_ORDER_POS; }
  // The names errors show: the database's and the table's.
  TErrorNames Names() const;
  // Names, for the cursor's pages.
  TErrorNames PageErrorNames() const override { return Names(); }
  [[noreturn]] void Raise(uint16_t code, TErrorNames names) const;
  // 8709 (KORVAL_NOCURRREC) unless open on a table. On nearly every
  // operation, so the test is inline and only the raising is a call.
  void RequireOpen() const {
    if (!FIsOpen || FDataTable == nullptr) RaiseNotOpen();
  }
  [[noreturn]] void RaiseNotOpen() const;
  // The field list of the open table, and the record buffers of its size.
  void BuildFieldDefinitions();
  void SizeRecordBuffers();
  void ClearFilterKeys() noexcept { FFilterKeys.clear(); }

  // Order and position (order/cursor_order.h): the steps of index order,
  // ranges, seeks and repositioning behind the cursor's operations.
  TCursorPartPtr<TCursorOrder> FOrder;

  // Identity and mode
  // The owning cursor as the table's reads and index writers take it.
  TCacheCursor& FCacheCursor;
  TCursorDirectory& FDataDirectory;
  TCursorTable* FDataTable = nullptr;  // not owned
  AnsiString FTableName;
  AnsiString FErrorTableName;
  TCursorNaming FNaming;
  TTableStamps FLastUpdateStamps;
  bool FIsOpen = false;
  TCursorMode FMode;
  TCursorGuards FGuards;  // on FMode and FIsOpen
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
  // The edit's record lock stayed among its transaction's instead of being
  // taken into use (TRecordWriter::EditHeldRecord): its write lets nothing go.
  bool FEditLockWithTransaction = false;
  std::vector<uint8_t> FScratchRecord;  // the record being written
  std::vector<uint8_t> FHashRecord;     // record hashes of tables with BLOBs

  // Order and position
  // Made at each open: their blocks are kept for the next (MakeKeptObject).
  TKeptObjectPtr<TCursorPages> FPages;
  TKeptObjectPtr<TIndexTree> FTree;  // position in index order, range, BOF/EOF
  // The ends the face shows (ShowEnds), kept here too so that the parts
  // read them without going through the face.
  const bool* FAtBOF = &NO_POSITION_END;
  const bool* FAtEOF = &NO_POSITION_END;
  uint8_t FIndexPos = PHYSICAL_ORDER_POS;
  AnsiString FIndexName;
  TIndexDefinition FIndexInfo;
  TCursorKeys FKeys;  // on FIndexInfo
  // Changes of the table found by this cursor's read locks (the caches
  // were dropped). The filters' scans note it with the records they keep.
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
  TCursorValues FValues;
  TCursorDefinitions FDefinitions;
  TCursorPartPtr<TCursorBookmarks> FBookmarks;
  // What the open BLOBs ask of the cursor (core/cursor_blob_host.h).
  TCursorBlobHost FBlobHost;
  TOpenBlobs FOpenBlobs;  // on FBlobHost
  // The BLOB calls (a remote cursor installs its own).
  std::unique_ptr<TCursorBlobs> FBlobs;
  TCachedUpdatesSlot FCacheData;

  // The parts with one job each, handed out by TDataCursor; a remote
  // cursor installs its own twin of a part whose operations are requests.
  TCursorPartPtr<TCursorRanges> FRanges;
  TCursorPartPtr<TCursorSearch> FSearch;
  TCursorPartPtr<TCursorFiltering> FFiltering;
  TCursorPartPtr<TCursorNavigation> FNavigation;
  TCursorPartPtr<TCursorCounts> FCounts;
  TCursorPartPtr<TCursorChanges> FChanges;
  TCursorPartPtr<TCursorIndexes> FIndexes;
  // The record writer (write/record_writer.h).
  TCursorPartPtr<TRecordWriter> FWriter;
  // A remote cursor's twins of the whole-table operations; a local cursor
  // has none (its callers pass the local ones).
  std::unique_ptr<TCursorUpkeep> FUpkeep;
  std::unique_ptr<TCursorTransfers> FTransfers;
  // The steps the parts share (core/cursor_steps.h); a remote cursor's
  // twin of them.
  std::unique_ptr<TCursorSteps> FSteps;

  // The cursor's face, which ShowParts points at the above.
  TCursorFace& FFace;
};

// TDataCursor::State, for the steps that are handed a cursor and work on
// its state alone (core/data_cursor.cpp): they need not include the
// facade's header.
TCursorState& StateOf(const TDataCursor& cursor) noexcept;

}  // namespace korval
