#include "engine/cursor/order/key_ordered_read.h"

#include <algorithm>
#include <numeric>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/support/data_bitmap.h"
#include "engine/storage/table/cursor_access.h"

namespace korval {

namespace {

// The read serves filters that keep at most one record slot in this many.
constexpr int64_t MIN_SLOTS_PER_KEPT_RECORD = 8;

// Whether the filters alone decide what `cursor` shows in an index order.
bool FiltersMakeTheOrder(TDataCursor& cursor) {
  if (cursor.IsRemote() || cursor.DataTable() == nullptr || cursor.Mode().CachedUpdates)
    return false;
  if (cursor.Indexes().IndexPos() == PHYSICAL_ORDER_POS) return false;
  TCursorFiltering& filtering = cursor.Filtering();
  return filtering.FiltersInEffect() && !filtering.HasActiveCallbackFilter() &&
         !cursor.Ranges().RangeInEffect();
}

}  // namespace

void TKeyOrderedRead::Clear() noexcept {
  FRecords.clear();
  FNumbers.clear();
  FOrder.clear();
}

bool TKeyOrderedRead::Read(TDataCursor& cursor) {
  Clear();
  if (!FiltersMakeTheOrder(cursor)) return false;
  const int64_t used = cursor.DataTable()->PhysicalRecordsUsed();
  const int64_t kept = cursor.Filtering().FilterBitmap().TotalBitsSet();
  if (kept * MIN_SLOTS_PER_KEPT_RECORD > used) return false;
  // The table seen changed since the filters' evaluation: the bitmap may
  // hold records that no longer pass, which the walk's steps test again.
  if (cursor.Changes().PerformChangeDetection()) return false;
  if (ReadKeptRecords(cursor) && SortByKey(cursor) && !cursor.Changes().PerformChangeDetection())
    return true;
  Clear();
  return false;
}

bool TKeyOrderedRead::ReadKeptRecords(TDataCursor& cursor) {
  TCursorTable& table = *cursor.DataTable();
  const TDataBitmap& kept = cursor.Filtering().FilterBitmap();
  const int32_t used = table.PhysicalRecordsUsed();
  FRecordLength = table.RecordLength();
  int32_t first = 0;
  while (kept.NextBitSet(first)) {
    int32_t end = first;
    if (!kept.NextBitClear(end)) end = kept.BitCount() + 1;
    if (end - 1 > used) return false;
    const int32_t count = end - first;
    const size_t at = FRecords.size();
    FRecords.resize(at + static_cast<size_t>(count) * FRecordLength);
    // False: another process changed the table since the filters saw it.
    if (!table.GetRecords(&cursor, first, count, FRecords.data() + at)) return false;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* record = FRecords.data() + at + static_cast<size_t>(i) * FRecordLength;
      if (GetRecordStatus(record) == RECORD_DELETED) return false;
      PutRecordNo(first + i, record);
      FNumbers.push_back(first + i);
    }
    first = end;
  }
  return true;
}

bool TKeyOrderedRead::SortByKey(TDataCursor& cursor) {
  const TCursorKeys& keys = cursor.Keys();
  const size_t keySize = keys.KeySize();
  const size_t count = FNumbers.size();
  std::vector<uint8_t> keyBytes(count * keySize);
  for (size_t i = 0; i < count; ++i)
    keys.GetKeyValues(FRecords.data() + i * FRecordLength, keyBytes.data() + i * keySize);
  const auto key = [&](uint32_t i) { return keyBytes.data() + size_t{i} * keySize; };
  const auto compare = [&](uint32_t a, uint32_t b) {
    return keys.CompareKeys(key(a), key(b), keySize);
  };
  FOrder.resize(count);
  std::iota(FOrder.begin(), FOrder.end(), 0u);
  // Records appended in key order come sorted already: one pass sees it.
  const auto unordered = std::adjacent_find(
      FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) >= 0; });
  if (unordered == FOrder.end()) return true;
  std::sort(FOrder.begin(), FOrder.end(),
            [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  return std::adjacent_find(FOrder.begin(), FOrder.end(), [&](uint32_t a, uint32_t b) {
           return compare(a, b) == 0;
         }) == FOrder.end();
}

}  // namespace korval
