#pragma once
// The key range of one cursor: a start and an end key of the current index
// that restrict its order, and the range's (and filters') bookkeeping after
// the cursor's own writes. The cursor owns it and its callers reach it
// through TDataCursor::Ranges(); it works on the cursor's tree and order.
//
// Setting and resetting a range are requests of a remote cursor: they are
// virtual, and the remote cursor's ranges (remote/remote_cursor.cpp) send
// them to the server's twin, the one dispatch between the two.

#include <cstdint>
#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TDataCursor;

class TCursorRanges : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // Restricts the order to the keys from the begin key to the end key
  // (records, or keys with keysProvided; the first n fields of each, all for
  // 0). A missing buffer leaves that end open.
  virtual void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                        const uint8_t* endBuffer, int32_t endFieldCount);
  virtual void ResetRange();
  // Selects the index at `indexPos` and restricts it to the keys of the
  // first `fieldCount` fields of `record` (0: all), as SetIndexPos and
  // SetRange would, and leaves the cursor before the range's first record
  // without looking for it: a reading that starts with SetToBegin or a step
  // forward needs no position, and looking would cost a descent and a
  // record read per step. Local cursors only.
  void SetIndexRange(uint8_t indexPos, const uint8_t* record, int32_t fieldCount);
  bool RangeInEffect() const noexcept;
  // Drops the range without repositioning.
  void ClearRange();
  // After this cursor added or changed (deleted) record n: the range's
  // sequence numbers, the record's bits in the filters and its entry in
  // the filter key list (found by the key of `oldRecordBuffer`, null for an
  // append), and its place among the records of physical order.
  void RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                   const uint8_t* oldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* recordBuffer);

private:
  // The begin (high false) or end key of a range into `target`: from a
  // record or a key (keysProvided), padded past the first fieldCount fields;
  // a missing buffer leaves that end open.
  void BoundKey(bool keysProvided, const uint8_t* buffer, int32_t fieldCount, bool high,
                uint8_t* target) const;
};

}  // namespace korval
