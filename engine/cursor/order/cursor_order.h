#pragma once
// Order and position of one cursor: the steps through an index order with
// its range and filters, the range's sequence numbers, keyed seeks and the
// repositioning after a change. The cursor owns it; its navigation, range,
// find and locate operations are built from these steps, which work on the
// cursor's tree, pages, range and filters.

#include <cstddef>
#include <cstdint>

#include "engine/storage/btree/index_tree.h"

namespace korval {

class TDataCursor;

class TCursorOrder {
public:
  // `cursor` owns the order and outlives it.
  explicit TCursorOrder(TDataCursor& cursor) noexcept : FCursor(cursor) {}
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
  void CalcRangeSequenceNumbers();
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
  // seek runs.
  void RepositionAtInsertedKey(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                               int32_t recordNumber);
  bool TakeInsertedKeyPosition(const TIndexTree::TKeyPlace& place, uint64_t editCount,
                               int32_t recordNumber);

private:
  TDataCursor& FCursor;
};

}  // namespace korval
