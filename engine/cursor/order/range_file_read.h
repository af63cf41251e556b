#pragma once
// TRangeFileRead: every record in a cursor's key range, in the order of its
// index, with the records read from the table in physical order.
//
// A walk of a range reads each record where its key points: over a table
// larger than the processor's caches every step of a walk along a
// secondary index is a trip to main memory. This read walks the range's
// keys only, taking each key's record number, reads the records in
// physical order (each run of consecutive numbers in one copy) and hands
// them back in the walk's order, so that a caller sees exactly what the
// walk would have shown it.
//
// It serves a local cursor in an index order with a range in effect and no
// filters, no cached updates and no expression fields. It declines too when
// the table changed during the read or a record turns out deleted; the
// caller walks the range then. The cursor is left past the range's end, as
// a walk that read every record leaves it. Run it inside one read run of
// the cursor (TDataCursor::TReadRun), so that the keys and the records are
// one state of the table.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korval {

class TCursorState;
class TDataCursor;

class TRangeFileRead {
public:
  // Reads the records; false, holding none, when the read does not serve.
  // The buffers are kept for the next read.
  bool Read(TDataCursor& cursor);

  size_t Count() const noexcept { return FNumbers.size(); }
  // The i-th record of the walk: the table's record bytes (RecordLength),
  // live, with its number in bytes 1 to 4.
  const uint8_t* Record(size_t i) const noexcept {
    return FRecords.data() + size_t{FPlaces[i]} * FRecordLength;
  }
  int32_t RecordNumber(size_t i) const noexcept { return FNumbers[i]; }
  // The k-th record in physical order, for a caller that takes the range's
  // records by their numbers anyway.
  const uint8_t* RecordInFileOrder(size_t k) const noexcept {
    return FRecords.data() + k * FRecordLength;
  }

private:
  void Clear() noexcept;
  bool WalkKeys(TDataCursor& cursor, TCursorState& state);
  bool ReadInFileOrder(TCursorState& state);

  size_t FRecordLength = 0;
  // In the walk's order: the record numbers, and each record's place in
  // FRecords.
  std::vector<int32_t> FNumbers;
  std::vector<uint32_t> FPlaces;
  // The walk's ranks sorted by record number.
  std::vector<uint32_t> FByNumber;
  // The record numbers ascending (FNumbers through FByNumber).
  std::vector<int32_t> FSorted;
  // The records in physical order; the buffer only grows.
  std::vector<uint8_t> FRecords;
};

}  // namespace korval
