#pragma once
// The counts of one cursor: the records of its order, the table's record
// count, and how many records and BLOB blocks are worth reading ahead with
// the one asked for. The cursor owns it and its callers reach it through
// TDataCursor::Counts() (cursor_counts.cpp).
//
// The order's count is a reply field of a remote cursor: it is virtual,
// and the remote cursor's counts (remote/remote_cursor.cpp) give it.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TPage;

class TCursorCounts : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // The records of the order (within the range, passing the filters).
  virtual int32_t RecordCount() const;
  // RecordCount() == 0, without finding the range's sequence numbers when a
  // position taken inside the range shows it holds a key.
  bool OrderEmpty() const;
  // The table's live records (its header counter).
  int32_t TotalRecordCount() const;
  void SetTotalRecordCount(int32_t value);
  void IncRecordCount();
  void DecRecordCount();

  // Read-ahead: records worth reading with the current one (at most count).
  int32_t GetReadAheadCount(int32_t count, uint8_t direction);
  int32_t CountPhysicalReadAhead(int32_t count, uint8_t direction) const;
  int32_t CountSequentialRecords(const TPage& page, int32_t count, int32_t pos,
                                 uint8_t direction) const;
  // BLOB blocks holding bytes offset … length − 1 (1 when none remain).
  int32_t GetBlobBlockCount(int32_t length, int32_t offset) const;
  // At most the BLOB blocks to read ahead on the next fetch.
  int32_t LimitReadAheadBlocks(int32_t count) const { return std::min(FReadAheadBlocks, count); }
  int32_t ReadAheadBlocks() const noexcept { return FReadAheadBlocks; }
  void SetReadAheadBlocks(int32_t value) noexcept { FReadAheadBlocks = value; }
  void SetReadAheadRecords(int32_t value) noexcept { FReadAheadRecords = value; }
  int32_t ReadAheadRecords() const noexcept { return FReadAheadRecords; }
  int32_t TotalReadAheads() const noexcept { return FTotalReadAheads; }

private:
  int32_t FReadAheadRecords = 1;
  int32_t FReadAheadBlocks = 1;
  int32_t FTotalReadAheads = 0;
  int64_t FTotalSizeReadAheads = 0;
};

}  // namespace korval
