#pragma once
// Moving through one cursor's order and reading the records it passes: to
// either end, by a count, to a record number; the current, next and prior
// record; blocks of records with their bookmarks; and the steps that keep
// the position and the current record's copy in step with the table. The
// cursor owns it and its callers reach it through
// TDataCursor::Navigation(); it works on the cursor's tree, bitmap and
// record buffers through the order's steps (cursor_order.h).
//
// The moves and reads that are requests of a remote cursor are virtual, and
// the remote cursor's navigation (remote/remote_cursor.cpp) sends them to
// the server's twin, the one dispatch between the two.

#include <cstddef>
#include <cstdint>

#include "engine/cursor/core/cursor_part.h"

namespace korval {

struct TLeafWalk;

class TCursorNavigation : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  virtual void SetToBegin();
  // SetToBegin for a caller that has just read every record the cursor
  // shows, in its index order and in the same read run (key_ordered_read.h):
  // `firstKey` is the first one's key. The cursor stands on that record
  // marked BOF without the walk from the index's first key over the keys
  // the filters leave out. Without an exact hit, and on a remote cursor,
  // it is SetToBegin.
  virtual void SetToBeginAtKey(const uint8_t* firstKey);
  virtual void SetToEnd();
  // True when RecordNumber then equals value.
  virtual bool SetToRecordNumber(int32_t value);
  void MoveBy(int32_t count);
  // A move in index order from `held`: the current leaf as a step left it
  // (a block read keeps it from one step to the next); fetched again when
  // it holds another page or one the cache dropped.
  void MoveBy(int32_t count, TLeafWalk& held);

  // 0 without a current key; else its ordinal within the range.
  virtual int32_t RecordNumber() const;
  virtual int32_t PhysicalRecordNumber() const;

  // Copies the current record: 0, or KORVAL_BOF / KORVAL_EOF / KORVAL_NOCURRREC
  // with the buffer zeroed. With lockIt an edit starts on the current
  // record: its before-image is kept and, under pessimistic locking, the
  // record is locked; when the record differs from `recordBuffer` (as the
  // caller last read it) or is gone, KORVAL_KEYORRECDELETED, no lock kept.
  virtual uint16_t GetCurrentRecord(uint8_t* recordBuffer, bool lockIt = false);
  // The current record's field values without system bytes, for inserting a
  // duplicate: auto-increment fields stay blank, BLOB fields are open BLOBs
  // (read and write) holding copies of the contents. KORVAL_NOCURRREC leaves the
  // buffer untouched; a null buffer gives 0.
  virtual uint16_t CloneCurrentRecord(uint8_t* recordBuffer);
  // One record on (back) and a copy of it; a null buffer only moves.
  virtual uint16_t GetNextRecord(uint8_t* recordBuffer);
  virtual uint16_t GetPriorRecord(uint8_t* recordBuffer);
  // SetToBegin and then GetNextRecord in one: the first record of the
  // order is sought and read once, not once to stand before it and again
  // to step onto it.
  virtual uint16_t GetFirstRecord(uint8_t* recordBuffer);

  // Record blocks: `numRecords` slots on entry, records delivered on exit;
  // records and bookmarks fill consecutive slots of RecordSize and
  // GetBookmarkSize bytes.
  virtual uint16_t ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                        uint8_t* bookmarksBuffer);
  virtual uint16_t ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                       uint8_t* bookmarksBuffer);
  virtual uint16_t ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                        uint8_t* bookmarksBuffer);
  virtual uint16_t ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                       uint8_t* bookmarksBuffer);
  // The block starts with the readOffset-th record of the order (1-based).
  virtual uint16_t ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                           uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // The block starts readOffset records after the bookmarked one (0: with
  // it). Not found: no records and KORVAL_EOF. With resetPosition the
  // cursor returns to the bookmark afterwards.
  virtual uint16_t ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                           bool resetPosition, int32_t& numRecords,
                                           uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
  // Reads each slot's record again by its bookmark: status 0 and the record,
  // 1 with KORVAL_KEYORRECDELETED in the record-number bytes when the
  // bookmark is gone, 2 with the error's code when reading failed.
  virtual void RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                  uint8_t* bookmarksBuffer);

  // The steps behind the operations above, for the cursor's own rooms.
  void ClearPosition();
  void PositionAtFirst();
  void PositionAtLast();
  void RefreshCurrentRecord(uint8_t direction);
  // The same for record `number`, the one PhysicalRecordNumber gives (0: none).
  void RefreshCurrentRecord(int32_t number, uint8_t direction);
  // Makes record `recNumber` current by its physical number (stream
  // loading); outside the file the current record becomes empty.
  void SetCurrentRecord(int32_t recNumber);
  // The same without a read: `record` (RecordSize bytes) is the copy the
  // caller took of the current record SetCurrentRecord(recNumber) made,
  // and the caller knows that nothing changed the record since.
  void SetCurrentRecord(int32_t recNumber, const uint8_t* record);
  // That, then the edit GetCurrentRecord(nullptr, true) begins on the
  // record, in one step: for a caller that writes record after record it
  // read ahead.
  void EditRecordAsRead(int32_t recNumber, const uint8_t* record);
  // Whether the caller's copy may stand in for the read, as above: the
  // remote twin's position and current record are its server's, so it says
  // no and the caller reads the record through it.
  virtual bool TakesRecordCopies() const noexcept { return true; }
  void RepositionCurrentRecord();
  void VerifyCurrentRecord(uint8_t direction);
  bool CompareCurrentRecordToKey(const uint8_t* keyBuffer, size_t compareLength);

private:
  // A step of one key (count 1 or -1) taken on the position's copy of its
  // leaf, when the order lets it be (cursor_navigation.cpp); false, nothing
  // changed, otherwise.
  bool StepInCopiedLeaf(int32_t count);
  // After a move that a retry found again by key: KORVAL_INDEXCORRUPT unless
  // it ended beyond `startKey` (cursor_navigation.cpp).
  void CheckMovedBeyond(const uint8_t* startKey, bool forward) const;
  // The end of a forward read: the current record copied to `recordBuffer`
  // (when not null), or KORVAL_EOF with it cleared.
  uint16_t CopyRecordStoodOn(uint8_t* recordBuffer);
  // Record blocks (cursor_reading.cpp).
  uint16_t ReadRecordsForward(int32_t first, int32_t& last, uint8_t* recordsBuffer,
                              uint8_t* bookmarksBuffer);
  // A forward step's read of record `number` into `dest` (the cursor's
  // current record, or a block's slot): from the block's run when it holds
  // it, with the record number put in a live record. No expression fields.
  void ReadForwardRecord(int32_t number, uint8_t* dest);
  // A forward block's step in physical order read straight into the
  // caller's slot: true when the record qualifies as it is, with no check
  // that reads the current record.
  bool ReadQualifyingRecordInto(uint8_t* record);
  // The same step onto the first of a run of records the order keeps one
  // after another in the file: up to `slots` of them copied by one read of
  // the table into consecutive slots, each with its bookmark, the cursor
  // left on the last. 0 when the step is to be taken record by record (the
  // first is deleted, or the read found a change). Not while the filters
  // hold the records their last scan kept: those come from its copies.
  int32_t ReadQualifyingRunInto(int32_t slots, uint8_t* records, uint8_t* bookmarks);
  // A forward block's steps in index order without filters or range, taken
  // on the position's copy of its leaf: the records of the keys after the
  // current one, up to `slots`, copied from the table straight into
  // consecutive slots (each run of consecutive record numbers in one copy),
  // each with its bookmark, the position left on the last. 0 when the next
  // step is to be taken on its own: the copy is used up or no longer the
  // cached leaf, the next record is deleted, or the read found a change.
  int32_t ReadLeafRunInto(int32_t slots, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadRecordsBackward(int32_t& count, uint8_t* recordsBuffer, bool compact,
                               uint8_t* bookmarksBuffer);
};

}  // namespace korval
