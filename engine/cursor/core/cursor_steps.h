#pragma once
// TCursorSteps: the steps that the cursor's operations and parts share
// across its rooms, on the state of the cursor that owns it: the opening
// order and index selection, positions to come back to, the record locks of
// edits and writes with the edit's before-image, and the read lock's use.
// The state owns it (TCursorState::FSteps). A remote cursor installs its own
// twin (remote/remote_cursor.cpp): its opening goes to the server's twin,
// its unlock is a request, and it refuses the steps that need pages or a
// tree.
//
// Only the cursor's own rooms include this header; the bodies live beside
// the operations that use them (named at each group).

#include <cstdint>
#include <vector>

#include "engine/cursor/core/cursor_part.h"
#include "engine/cursor/core/position_mark.h"

namespace korval {

struct TFieldDefinition;

class TCursorSteps : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // Opening (core/data_cursor.cpp): before the table's state is read, and
  // in place of the local order's set-up (true: taken over).
  virtual void OpenTwin(bool /*noRemoteCall*/) {}
  virtual bool TakeTwinOpenState() { return false; }
  // Operations with no request of their own run on local cursors only: a
  // remote cursor has no pages or tree to work on.
  virtual void RequireLocal() const {}

  // The order a cursor opens in and its position, index selection, and
  // the range and filters worked out again for the order
  // (order/cursor_navigation.cpp).
  void EnterOpeningOrder();
  void SelectIndexPos(uint8_t indexPos);
  void RefreshRangeAndFilters();
  // Whether a callback filter is active (the step of change detection;
  // order/cursor_filtering.cpp).
  bool CallbackFilterActive() const;

  // TDataCursor::GetRecord, for the parts (core/data_cursor.cpp).
  bool GetRecord(int32_t recordNum, bool readAhead, uint8_t direction, uint8_t* recordBuffer,
                 bool rememberNumber);

  // A position to come back to in the current order
  // (order/cursor_reading.cpp).
  TPositionMark MarkPosition() const;
  void ReturnToMark(const TPositionMark& mark);

  // Keeps the read-lock use the table has just registered for this cursor
  // (a cursor keeps at most one). Inside a read scope it ends with the
  // scope. Outside one it is kept when `keepOutsideScope` (the caller's
  // explicit hold, or a cache miss whose block is read under it: a read
  // operation begun outside any scope ends it with the cursor's next read
  // operation or write), and otherwise given back at once
  // (core/data_cursor.cpp).
  void KeepReadLockUse(bool keepOutsideScope) noexcept;

  // The record lock of the cursor's edits and writes, Writer().LockRecord
  // and UnlockRecord; a remote cursor's unlock is a request
  // (order/cursor_reading.cpp, as the next two).
  void LockRecord(int32_t recordNumber, bool newSlot = false);
  // LockRecord, or for a record the table's transaction holds already,
  // where that needs no lock round, its retake
  // (TTableLocks::RetakeHeldRecord): the lock of an edit's or write's own
  // record.
  void TakeRecordLock(int32_t recordNumber);
  virtual void UnlockRecord(int32_t recordNumber);
  // Keeps the before-image of an edit and locks the record (see
  // GetCurrentRecord).
  void StartEdit(const uint8_t* recordBuffer);
  // The current record's BLOB in `field` as a new open BLOB of
  // recordBuffer (a duplicate's).
  void CloneBlob(const TFieldDefinition& field, uint8_t* recordBuffer);

  // The before-image of an edit (FLastRecord) and the slots it names
  // (write/cursor_record_checks.cpp). EditSlot is the slot an edit or
  // delete writes: the record's number, or in a cache the slot the cursor
  // stood on when the edit began; CurrentSlot that of the current record
  // (0 for none).
  void ClearLastRecord();
  int32_t EditSlot() const noexcept;
  int32_t CurrentSlot() const;
  void TakeBeforeImage(const std::vector<uint8_t>& image);

  // Rebuilds the primary index of a table whose index file the open
  // re-created empty (write/primary_rebuild.cpp).
  void RebuildMissingIndex();

  // Drops the index writers of the table the cursor leaves
  // (write/record_writer.cpp).
  void ClearIndexWriters() noexcept;

private:
  void LoadIndexInfo();

  // StartEdit's copy of the current record between edits.
  std::vector<uint8_t> FSpareImage;
};

}  // namespace korval
