#pragma once
// TKeyOrderedRead: every record a filtered cursor shows, in the order of its
// index, read without a walk along the index.
//
// A walk in index order steps over every entry of the index and tests each
// entry's record number against the filters' bitmap: for filters that keep
// a twelfth of the table, eleven steps in twelve find nothing, and every
// leaf page of the index is read. This read takes the kept records in
// physical order instead (each run of consecutive numbers in one copy),
// builds each one's key of the current index, and sorts by key. The index
// holds each record under exactly the key built from it (a non-unique key
// ends in the record ID), so the sorted keys are the index's order. Two
// equal keys would leave the order between them to the tree: the read
// declines then.
//
// It serves when the filters alone decide what the cursor shows: a local
// cursor in an index order with filters in effect, no range, no callback
// filter, no cached updates, and filters that keep at most an eighth of the
// record slots (over an index most of whose entries pass, the walk costs
// less than the sort). It declines too when the table changed since the
// filters were evaluated, or a kept record turns out deleted; the caller
// walks the order then. The cursor's position is not touched either way.
// Run it inside one read run of the cursor (TDataCursor::TReadRun), so that
// the filters and the records are one state of the table.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korval {

class TCursorState;
class TDataCursor;

class TKeyOrderedRead {
public:
  // Reads the records; false, holding none, when the read does not serve.
  // The buffers are kept for the next read.
  bool Read(TDataCursor& cursor);

  size_t Count() const noexcept { return FOrder.size(); }
  // The i-th record in index order: the table's record bytes (RecordLength),
  // live, with its number in bytes 1 to 4; its number; its key.
  const uint8_t* Record(size_t i) const noexcept {
    return FRecords.data() + size_t{FOrder[i]} * FRecordLength;
  }
  int32_t RecordNumber(size_t i) const noexcept { return FNumbers[FOrder[i]]; }
  const uint8_t* Key(size_t i) const noexcept {
    return FKeys.data() + size_t{FOrder[i]} * FKeySize;
  }

private:
  void Clear() noexcept;
  bool ReadKeptRecords(TCursorState& state, size_t kept);
  bool SortByKey(TCursorState& state);

  size_t FRecordLength = 0;
  size_t FKeySize = 0;
  // In physical order: the records, their numbers, their keys. The byte
  // buffers only grow (their sizes are no counts), so that a read does not
  // clear what it then overwrites.
  std::vector<uint8_t> FRecords;
  std::vector<int32_t> FNumbers;
  std::vector<uint8_t> FKeys;
  // Positions in the lists above, in key order.
  std::vector<uint32_t> FOrder;
};

}  // namespace korval
