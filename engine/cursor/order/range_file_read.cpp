#include "engine/cursor/order/range_file_read.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <string_view>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/cache/cache_interfaces.h"
#include "engine/storage/table/cursor_access.h"

namespace korval {

void TRangeFileRead::Clear() noexcept {
  FNumbers.clear();
  FSorted.clear();
  FPlaces.clear();
  FByNumber.clear();
}

bool TRangeFileRead::Read(TDataCursor& cursor) {
  Clear();
  if (cursor.IsRemote()) return false;
  TCursorState& state = StateOf(cursor);
  if (state.FDataTable == nullptr || state.FMode.CachedUpdates || state.FTree == nullptr ||
      state.GetIsPhysicalNavigation() || !cursor.Ranges().RangeInEffect() ||
      cursor.Filtering().FiltersInEffect() || state.FFields.HasExpressionFields() ||
      state.FDataTable->RecordLength() != cursor.RecordSize())
    return false;
  // The keys and the records must be one state of the table: a change by
  // another process since the cursor last looked, or during the read,
  // leaves the read to the walk, whose steps see it.
  TCursorReadScope scope(cursor);
  if (state.FChanges->PerformChangeDetection()) return false;
  if (WalkKeys(cursor, state) && ReadInFileOrder(state) &&
      !state.FChanges->PerformChangeDetection())
    return true;
  Clear();
  return false;
}

// The range's record numbers in key order, from the keys alone.
bool TRangeFileRead::WalkKeys(TDataCursor& cursor, TCursorState& state) {
  TCursorNavigation& navigation = cursor.Navigation();
  TLeafWalk held;
  navigation.PositionAtFirst();
  while (!state.AtEOF()) {
    const int32_t number = navigation.PhysicalRecordNumber();
    if (number <= 0) return false;
    FNumbers.push_back(number);
    navigation.MoveBy(1, held);
  }
  return true;
}

namespace {

// The cursor on whose behalf a range read fetches its records. A miss on
// the data file reads the run asked for and the cursor's read-ahead, which
// counts the records that follow the cursor's index position in file
// order: for this read, where the range's keys have been walked already,
// that is the stretch past the range's end, records this read never takes.
// Over a file larger than its cache such a look-up then reads and copies a
// leaf's worth of records for the few it wants. The read-ahead is cut to
// the range's records still to come in file order; it is never more than
// the cursor would read.
class TRangeReads final : public TCacheCursor {
public:
  // `sorted`: the range's record numbers, ascending, none twice; they
  // outlive this object.
  TRangeReads(TCacheCursor& cursor, std::span<const int32_t> sorted)
      : FCursor(cursor), FSorted(sorted) {}
  // The run from `sorted[at]` on is read next.
  void Reading(size_t at) noexcept { FAt = at; }
  bool TryReadLockTable() override { return FCursor.TryReadLockTable(); }
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override {
    const int32_t count = FCursor.RecordReadAheadCount(direction, limit);
    if (direction != DirectionForward || FAt >= FSorted.size()) return count;
    // The farthest of the range's records within the cursor's count.
    const int32_t first = FSorted[FAt];
    const auto past =
        std::upper_bound(FSorted.begin() + static_cast<ptrdiff_t>(FAt), FSorted.end(),
                         int64_t{first} + std::max(count, 1) - 1,
                         [](int64_t value, int32_t number) { return value < number; });
    return *(past - 1) - first + 1;
  }
  int32_t BlobReadAheadCount() override { return FCursor.BlobReadAheadCount(); }
  void LogMessage(std::string_view text) override { FCursor.LogMessage(text); }

private:
  TCacheCursor& FCursor;
  std::span<const int32_t> FSorted;
  size_t FAt = 0;
};

}  // namespace

bool TRangeFileRead::ReadInFileOrder(TCursorState& state) {
  TCursorTable& table = *state.FDataTable;
  const size_t count = FNumbers.size();
  FRecordLength = table.RecordLength();
  if (FRecords.size() < count * FRecordLength) FRecords.resize(count * FRecordLength);
  FByNumber.resize(count);
  std::iota(FByNumber.begin(), FByNumber.end(), 0u);
  std::sort(FByNumber.begin(), FByNumber.end(),
            [&](uint32_t a, uint32_t b) { return FNumbers[a] < FNumbers[b]; });
  // One key for each record: a number twice is no index this read knows.
  if (std::adjacent_find(FByNumber.begin(), FByNumber.end(), [&](uint32_t a, uint32_t b) {
        return FNumbers[a] == FNumbers[b];
      }) != FByNumber.end())
    return false;
  FSorted.resize(count);
  for (size_t k = 0; k < count; ++k) FSorted[k] = FNumbers[FByNumber[k]];
  TRangeReads reads(state.FCacheCursor, FSorted);
  FPlaces.resize(count);
  const int32_t used = table.PhysicalRecordsUsed();
  size_t i = 0;
  while (i < count) {
    // A run of consecutive record numbers comes in one copy.
    const int32_t first = FNumbers[FByNumber[i]];
    size_t end = i + 1;
    while (end < count && FNumbers[FByNumber[end]] == first + static_cast<int32_t>(end - i)) ++end;
    const auto length = static_cast<int32_t>(end - i);
    if (first + length - 1 > used) return false;
    uint8_t* run = FRecords.data() + i * FRecordLength;
    // False: another process changed the table meanwhile.
    reads.Reading(i);
    if (!table.GetRecords(&reads, first, length, run)) return false;
    for (size_t k = i; k < end; ++k, run += FRecordLength) {
      if (GetRecordStatus(run) == RECORD_DELETED) return false;
      PutRecordNo(FNumbers[FByNumber[k]], run);
      FPlaces[FByNumber[k]] = static_cast<uint32_t>(k);
    }
    i = end;
  }
  return true;
}

}  // namespace korval
