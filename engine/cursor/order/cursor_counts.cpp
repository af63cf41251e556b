// Record numbers and counts of the cursor's order, and how many records and
// BLOB blocks are worth reading ahead.

#include <algorithm>
#include <cstdlib>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {

// ---------------------------------------------------------------------------
// Numbers and counts

int32_t TDataCursor::RecordNumber() const {
  if (RecordCount() == 0 || FTree->FSequenceNumber <= 0) return 0;
  // With filters the number counts only the records they keep; finding it
  // may read index pages (cursor_filtering.cpp).
  if (FTree->FFilterBitmap != nullptr) return FOrder->FilteredRecordNumber();
  return static_cast<int32_t>(FTree->FSequenceNumber - FTree->FBeginSequenceNumber + 1);
}

int32_t TDataCursor::PhysicalRecordNumber() const {
  if (FTree == nullptr || RecordCount() == 0) return 0;
  if (GetIsPhysicalNavigation()) return FCurRecordNumber;
  const TPage& page = FTree->FCurrentPage;
  const int32_t pos = FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys()) return 0;
  return page.GetRecordNumber(pos);
}

int32_t TDataCursor::RecordCount() const {
  if (FTree == nullptr) return 0;
  if (FFiltersInEffect) {
    // Physical order counts its live records: the bitmap is built here at
    // the latest, since every physical step asks the count first. FOrder
    // changes the cursor's order state, not what the caller sees of it.
    FOrder->EnsurePhysicalBitmap();
    return FFilterRecordCount;
  }
  const int64_t begin = FTree->FBeginSequenceNumber;
  const int64_t end = FTree->FEndSequenceNumber;
  if (begin <= 0 || end <= 0) return 0;
  return static_cast<int32_t>(std::max<int64_t>(end - begin + 1, 0));
}

int32_t TDataCursor::TotalRecordCount() const {
  RequireOpen();
  return FDataTable->Counters().RecordCount;
}

void TDataCursor::SetTotalRecordCount(int32_t value) {
  RequireOpen();
  FDataTable->ChangeCounters([&](TTableCounters& c) { c.RecordCount = value; });
}

void TDataCursor::IncRecordCount() { SetTotalRecordCount(TotalRecordCount() + 1); }
void TDataCursor::DecRecordCount() { SetTotalRecordCount(TotalRecordCount() - 1); }

bool TDataCursor::InTransaction() const {
  RequireOpen();
  return FDataTable->InTransaction();
}

// ---------------------------------------------------------------------------
// Read-ahead

int32_t TDataCursor::RecordReadAheadCount(uint8_t direction, int32_t limit) {
  return std::clamp(GetReadAheadCount(limit, direction), 1, std::max(limit, 1));
}

int32_t TDataCursor::GetReadAheadCount(int32_t count, uint8_t direction) {
  int32_t result = 1;
  if (GetIsPhysicalNavigation())
    result = CountPhysicalReadAhead(count, direction);
  else if (FTree != nullptr && FTree->FCurrentPage.NumberOfKeys() > 0)
    result = CountSequentialRecords(FTree->FCurrentPage, count, FTree->FCurKeyCounter, direction);
  result = std::max(result, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int32_t TDataCursor::GetBlobBlockCount(int32_t length, int32_t offset) const {
  if (length <= 0 || offset >= length) return 1;
  const int64_t size = std::max(FDataTable->BlobBlockBufferSize(), 1);
  const int64_t remaining = int64_t{length} - std::max(offset, 0);
  return static_cast<int32_t>((remaining + size - 1) / size);
}

int32_t TDataCursor::CountSequentialRecords(const TPage& page, int32_t count, int32_t pos,
                                            uint8_t direction) const {
  if (page.NumberOfKeys() == 0) Raise(KORVAL_INDEXCORRUPT, Names());
  pos = std::clamp(pos, 1, int32_t{page.NumberOfKeys()});
  const int32_t step = direction == DirectionBackward ? -1 : 1;
  int32_t result = 1;
  int32_t record = page.GetRecordNumber(pos);
  for (int32_t i = pos + step; i >= 1 && i <= page.NumberOfKeys() && result < count; i += step) {
    const int32_t next = page.GetRecordNumber(i);
    if (next != record + step) break;
    record = next;
    ++result;
  }
  return result;
}

int32_t TDataCursor::CountPhysicalReadAhead(int32_t count, uint8_t direction) const {
  // The records from the current one through the farthest kept one within
  // `count` records that a walk reaches without passing more than a
  // quarter of that (plus 2) records it does not keep in a row: a run read
  // of them brings in every kept record of the stretch at once.
  FOrder->EnsurePhysicalBitmap();
  const int32_t step = direction == DirectionBackward ? -1 : 1;
  const int32_t last =
      FFilterBitmap.FarthestSetBit(FCurRecordNumber, step, count - 1, count / 4 + 2);
  return std::abs(last - FCurRecordNumber) + 1;
}

}  // namespace korval
