#pragma once
// Order and position of one cursor: the steps through an index order with
// its range and filters, the range's sequence numbers, keyed seeks and the
// repositioning after a change. The cursor owns it; its navigation, range,
// find and locate operations are built from these steps, which work on the
// cursor's tree, pages, range and filters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/storage/btree/index_tree.h"

namespace korval {

class TCursorState;
class TDataCursor;

class TCursorOrder {
public:
  // `cursor` owns the order and outlives it.
  TCursorOrder(TDataCursor& cursor, TCursorState& state) noexcept
      : FCursor(cursor), FState(state) {}
  TCursorOrder(const TCursorOrder&) = delete;
  TCursorOrder& operator=(const TCursorOrder&) = delete;

  // Index order (cursor_navigation.cpp).
  bool PositionAtEndInIndex(bool first);
  enum class TRangeAdjustment { Inside, Outside, Retry };
  TRangeAdjustment AdjustRangePosition(TLeafWalk& walk);
  bool StepInOrder(TLeafWalk& walk, bool forward);
  bool StandOnFilteredKey(TLeafWalk& walk, bool forward);
  bool UndoStepBeyondRange(TLeafWalk& walk, bool forward, bool& retry);
  // Range (cursor_ranges.cpp).
  bool InRange();
  // Whether InRange may take the current leaf entry for the record's key:
  // while a record-block step of one read protocol is checked and the table
  // was not found changed since the step, the read protocol keeps the entry
  // equal to the key of the record it leads to (only without expression
  // fields and cached updates, whose records are computed on reading).
  bool LeafKeyIsRecordKey() const;
  void BeginBlockStepChecks(bool stepped) noexcept;
  // The current record's key for the current index (KeySize bytes), built
  // into a buffer of the cursor that the next call overwrites.
  const uint8_t* CurrentRecordKey();
  // Marks the range's first and last sequence numbers (the tree's
  // FBeginSequenceNumber and FEndSequenceNumber) to be found again: with a
  // range in index order they are found on the first read that needs them
  // (EnsureRangeSequenceNumbers), since most statements under a range only
  // step through it; without one they are set here.
  void CalcRangeSequenceNumbers();
  // Every reader of the range's sequence numbers calls this first.
  void EnsureRangeSequenceNumbers();
  // Sets the sequence numbers outright; nothing is left to find.
  void SetRangeSequenceNumbers(int64_t first, int64_t last) noexcept;
  bool RangeSequencePending() const noexcept;
  bool RangeKeyTaken() const noexcept;
  bool CalcRangeEnd(bool begin, int64_t& sequence);
  size_t CompareLength(int32_t fieldCount, uint16_t partialLength) const;
  // Seeks `key` (built, not padded) as Find does: a partial search pads it
  // from the compare length; returns found and the length compared (0 for
  // the whole key).
  bool SeekFindKey(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek, uint16_t partialLength,
                   size_t& length);
  // SeekFindKey, then the current record verified (off the end: the last).
  bool SeekForFind(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek, uint16_t partialLength,
                   size_t& length);
  void PadKey(uint8_t* key, size_t from, bool high) const;
  // A move in index order from `held`: the current leaf as a step left it
  // (a block read keeps it from one step to the next); fetched again when
  // it holds another page or one the cache dropped.
  bool MoveByInIndex(int32_t count, TLeafWalk& held);
  bool TakeNextPosition(TLeafWalk& walk);
  bool SeekKeyInIndex(const uint8_t* key, bool isSoftSeek, bool& found);
  // SeekKey without the read protocol and without reading the record: for
  // operations that refresh and verify the record themselves.
  bool SeekKeyPosition(const uint8_t* key, bool isSoftSeek, bool nearSet);
  bool SetToSequenceNumberInIndex(int32_t value);
  void SetToSequenceNumber(int32_t value);
  void SetToPhysicalRecordNumber(int32_t value);
  void RepositionPhysical();
  void RepositionByKey();
  // RepositionCurrentRecord after a write whose insert of the current
  // index's key told where the key went (`place`, with the tree edit count
  // that followed the write's own inserts): a seek for the current record's
  // key lands there while no tree has changed since and no range changes the
  // seek. Otherwise, and when the place does not hold `recordNumber`, the
  // seek runs. With `currentStored` the current record already holds the
  // record as the table stores it, so where the place holds it is not read
  // again (its expression fields are computed).
  void RepositionAtInsertedKey(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                               int32_t recordNumber, bool currentStored = false);
  bool TakeInsertedKeyPosition(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                               int32_t recordNumber);

  // Filters in the order (cursor_filtering.cpp).
  // Physical order's bitmap of the live records is built on the first step,
  // count or read-ahead that reads it (EnsurePhysicalBitmap), not when the
  // order is entered or refreshed: a filter installed first, or a change to
  // an index, replaces it unread, and walking every primary key for it is
  // most of the cost of opening a cursor for a filtered read.
  void RebuildPhysicalBitmap() noexcept { FPhysicalBitmapPending = true; }
  void EnsurePhysicalBitmap();
  bool PhysicalBitmapPending() const noexcept { return FPhysicalBitmapPending; }
  void DropPendingPhysicalBitmap() noexcept { FPhysicalBitmapPending = false; }
  // Takes the active filters' result as the order's records (filter
  // bitmap, count, the index walk's filter), ANDed with the range in index
  // order; without active filters the order is the table's own.
  void ApplyFilters();
  bool ActiveFilters() const;
  template <typename Change>
  void ChangeFilters(Change&& change);
  // The filter key list: built anew from the filter bitmap when few
  // records pass; kept in step with one record written or deleted.
  void BuildFilterKeys();
  void UpdateFilterKey(int32_t recordNumber, const uint8_t* recordBuffer,
                       const uint8_t* oldRecordBuffer);
  void DeleteFilterKey(const uint8_t* recordBuffer);
  bool FilterKeysServe() const noexcept;
  // Filter-key order: the first (last) listed key, or `count` list entries
  // on from the current key, sought in the index. False when the list does
  // not serve or does not hold the position (the index walk follows).
  bool PositionAtFilterKey(bool first);
  bool MoveByFilterKeys(int32_t count);
  // With filters in index order: the current key's place among the
  // records the filters keep, and the move to the value-th of them.
  int32_t FilteredRecordNumber();
  void SetToFilteredSequenceNumber(int32_t value);
  bool RecordQualifies();

private:
  // The cursor's operations read and reset the position state below.
  friend class TDataCursor;
  friend class TCursorNavigation;

  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
  std::vector<uint8_t> FRecordKey;  // CurrentRecordKey
  // While a record-block step is checked: the count of table changes the
  // cursor had found when the step took its position (RangeCheckKey).
  std::optional<uint32_t> FBlockStepChanges;
  // The range end (1) or start (-1) with which the last move's final step
  // compared the current leaf key and found it inside; 0 for none.
  int8_t FStepBound = 0;
  uint8_t FFilterKeyIndexPos = PHYSICAL_ORDER_POS;  // the index the filter key list holds keys of
  // The last record number counted with filters in index order, the key
  // and sequence number it was counted at, whether that key's record
  // passes, and the filter result it belongs to (FFilterResult, which
  // every recount of the filters advances).
  struct TNumberedKey {
    std::vector<uint8_t> Key;
    int64_t Sequence = 0;
    int32_t Number = 0;
    bool Kept = false;
    uint64_t Result = 0;
    uint8_t IndexPos = PHYSICAL_ORDER_POS;
  } FNumberedKey;
  uint64_t FFilterResult = 1;
  // FCursor.FFilterBitmap and FFilterRecordCount do not yet tell physical
  // order's live records (RebuildPhysicalBitmap).
  bool FPhysicalBitmapPending = false;
  // While a record block is read forward: records FRunFirst … FRunFirst +
  // FRunCount - 1 as this operation read them in one run (one change check
  // for them, as cache hits have none), which its steps take instead of
  // reading each again. Nothing outside ReadRecordsForward.
  bool FRunActive = false;
  int32_t FRunFirst = 0;
  int32_t FRunCount = 0;
  // FCursor.FTableChangesSeen when the run was read: a change found since
  // (a later miss of the block, whose check the run's cache hits did not
  // have) leaves the run's bytes older than the file's.
  uint32_t FRunChangesSeen = 0;
  // The table's record length when the run was read.
  size_t FRunLength = 0;
  std::vector<uint8_t> FRunRecords;
  // In physical order, 1 for each run record the walk's bitmap kept when
  // the run was read (only those are copied into it); empty when the run
  // holds every record.
  std::vector<uint8_t> FRunKept;

  void BuildPhysicalBitmap();
  // Copies record `number` into `dest` from the block's run, reading the
  // run anew from it (the cursor's forward read-ahead) when it is not in
  // it; false when no run serves (one record to read, a change found).
  bool TakeRunRecord(int32_t number, uint8_t* dest);
  // Reads the run's records into FRunRecords (TakeRunRecord).
  bool GatherRunRecords(int32_t number, int32_t count, size_t length);
};

}  // namespace korval
