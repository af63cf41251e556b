// Key ranges and keyed search on the current index.
//
// A range is a start and an end key of the current index; a key k lies in
// it when start <= k <= end over KeySize bytes. Its first and last keys'
// sequence numbers make record numbers and counts range-relative.

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

// The bytes of the first fieldCount key fields (null byte and value each),
// and of the null byte and partialLength characters of the next one.
size_t TCursorOrder::CompareLength(int32_t fieldCount, uint16_t partialLength) const {
  const auto fields = FCursor.FDataTable->Fields();
  size_t length = 0;
  for (int32_t i = 0; i < fieldCount && i < FCursor.FIndexInfo.KeyFieldCount; ++i)
    length +=
        static_cast<size_t>(std::max(KeyFieldKeySize(FCursor.FIndexInfo.KeyFields[i], fields), 0)) +
        1;
  if (partialLength != 0) length += partialLength + 1u;
  return std::min<size_t>(length, FCursor.Keys().KeySize());
}

// Fills the key from byte `from` with the lowest (highest) values: 0 (255)
// under ascending fields and the record-ID suffix, the opposite under
// descending ones. Keys compare byte by byte under the plain locale.
void TCursorOrder::PadKey(uint8_t* key, size_t from, bool high) const {
  const auto fields = FCursor.FDataTable->Fields();
  size_t at = 0;
  for (int32_t i = 0; i < FCursor.FIndexInfo.KeyFieldCount && at < FCursor.Keys().KeySize(); ++i) {
    const size_t span =
        static_cast<size_t>(std::max(KeyFieldKeySize(FCursor.FIndexInfo.KeyFields[i], fields), 0)) +
        1;
    const uint8_t fill = (high != FCursor.FIndexInfo.KeyDescendingFields[i]) ? 0xFF : 0x00;
    for (size_t b = std::max(at, from); b < std::min<size_t>(at + span, FCursor.Keys().KeySize());
         ++b)
      key[b] = fill;
    at += span;
  }
  for (size_t b = std::max(at, from); b < FCursor.Keys().KeySize(); ++b)
    key[b] = high ? 0xFF : 0x00;
}

bool TCursorOrder::LeafKeyIsRecordKey() const {
  const int32_t pos = FCursor.FTree->FCurKeyCounter;
  return FBlockStepChanges == FCursor.FTableChangesSeen && !FCursor.FMode.CachedUpdates &&
         !FCursor.FFields.HasExpressionFields() && pos >= 1 &&
         pos <= FCursor.FTree->FCurrentPage.NumberOfKeys();
}

bool TCursorOrder::InRange() {
  if (!FCursor.FRangeInEffect || FCursor.GetIsPhysicalNavigation()) return true;
  const bool leafKey = LeafKeyIsRecordKey();
  const uint8_t* key = leafKey ? FCursor.FTree->GetCurrentKey() : CurrentRecordKey();
  // The step onto this leaf key compared it with one end already.
  const int8_t checked = leafKey ? FStepBound : 0;
  return (checked < 0 || FCursor.Keys().CompareKeys(key, FCursor.FTree->FBeginBuffer.data(),
                                                    FCursor.Keys().KeySize()) >= 0) &&
         (checked > 0 || FCursor.Keys().CompareKeys(key, FCursor.FTree->FEndBuffer.data(),
                                                    FCursor.Keys().KeySize()) <= 0);
}

void TCursorPartDeleter::operator()(TCursorRanges* part) const noexcept { delete part; }

TCursorPartPtr<TCursorRanges> MakeCursorRanges(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorRanges>(new TCursorRanges(cursor));
}

bool TCursorRanges::RangeInEffect() const noexcept { return FCursor.FRangeInEffect; }

void TCursorRanges::ClearRange() {
  FCursor.FRangeInEffect = false;
  TIndexTree* tree = FCursor.FTree.get();
  if (tree == nullptr) return;
  tree->FBeginBuffer.fill(0);
  tree->FEndBuffer.fill(0);
  tree->FBeginSequenceNumber = 1;
  tree->FEndSequenceNumber = FCursor.Counts().TotalRecordCount();
}

void TCursorOrder::CalcRangeSequenceNumbers() {
  if (FCursor.GetIsPhysicalNavigation() || !FCursor.FRangeInEffect || FCursor.FFiltersInEffect) {
    FCursor.FTree->FBeginSequenceNumber = 1;
    FCursor.FTree->FEndSequenceNumber = FCursor.Counts().TotalRecordCount();
    return;
  }
  if (FCursor.Keys().CompareKeys(FCursor.FTree->FBeginBuffer.data(),
                                 FCursor.FTree->FEndBuffer.data(), FCursor.Keys().KeySize()) > 0) {
    FCursor.FTree->FBeginSequenceNumber = FCursor.FTree->FEndSequenceNumber = 0;
    return;
  }
  int64_t first = 0;
  int64_t last = 0;
  FCursor.FTree->RetryBounded([&] { return CalcRangeEnd(true, first); });
  FCursor.FTree->RetryBounded([&] { return CalcRangeEnd(false, last); });
  FCursor.FTree->FBeginSequenceNumber = first;
  FCursor.FTree->FEndSequenceNumber = last;
}

void TCursorRanges::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                             const uint8_t* endBuffer, int32_t endFieldCount) {
  TDataCursor::TReadScope scope(FCursor);
  const TIndexDefinition& index = FCursor.FIndexInfo;
  const auto boundKey = [&](const uint8_t* buffer, int32_t fieldCount, bool high, auto& target) {
    target.fill(0);
    if (buffer == nullptr) {
      // No bound: the range is open at this end.
      FCursor.FOrder->PadKey(target.data(), 0, high);
      return;
    }
    if (keysProvided)
      std::memcpy(target.data(), buffer, FCursor.Keys().KeySize());
    else
      FCursor.Keys().GetKeyValues(buffer, target.data());
    const bool partial = (fieldCount > 0 && fieldCount < index.KeyFieldCount) || !index.KeyUnique;
    if (partial)
      FCursor.FOrder->PadKey(
          target.data(),
          FCursor.FOrder->CompareLength(fieldCount == 0 ? index.KeyFieldCount : fieldCount, 0),
          high);
  };
  boundKey(beginBuffer, beginFieldCount, false, FCursor.FTree->FBeginBuffer);
  boundKey(endBuffer, endFieldCount, true, FCursor.FTree->FEndBuffer);
  FCursor.FRangeInEffect = true;
  FCursor.RefreshRangeAndFilters();
  FCursor.Navigation().RepositionCurrentRecord();
}

void TCursorRanges::ResetRange() {
  TDataCursor::TReadScope scope(FCursor);
  ClearRange();
  FCursor.RefreshRangeAndFilters();
  FCursor.Navigation().RepositionCurrentRecord();
}

void TCursorRanges::RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                                const uint8_t* oldRecordBuffer) {
  FCursor.FOrder->CalcRangeSequenceNumbers();
  if (FCursor.FOrder->ActiveFilters()) {
    FCursor.FFilterList->UpdateRecordInFilters(recordUpdated, recordBuffer);
    FCursor.FOrder->ApplyFilters();
    FCursor.FOrder->UpdateFilterKey(recordUpdated, recordBuffer, oldRecordBuffer);
    return;
  }
  // A bitmap still to be built finds the record as written.
  if (!FCursor.GetIsPhysicalNavigation() || recordUpdated < 1 ||
      FCursor.FOrder->PhysicalBitmapPending())
    return;
  if (recordUpdated > FCursor.FFilterBitmap.BitCount())
    FCursor.FFilterBitmap.SetBitCount(recordUpdated);
  if (GetRecordStatus(recordBuffer) == RECORD_DELETED)
    FCursor.FFilterBitmap.ClearBit(recordUpdated);
  else
    FCursor.FFilterBitmap.SetBit(recordUpdated);
  FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
}

void TCursorRanges::RefreshRangeAndFilterDelete(int32_t recordDeleted,
                                                const uint8_t* recordBuffer) {
  FCursor.FOrder->CalcRangeSequenceNumbers();
  if (FCursor.FOrder->ActiveFilters()) {
    FCursor.FFilterList->DeleteRecordFromFilters(recordDeleted);
    FCursor.FOrder->ApplyFilters();
    FCursor.FOrder->DeleteFilterKey(recordBuffer);
    return;
  }
  if (!FCursor.GetIsPhysicalNavigation() || recordDeleted < 1 ||
      recordDeleted > FCursor.FFilterBitmap.BitCount() || FCursor.FOrder->PhysicalBitmapPending())
    return;
  FCursor.FFilterBitmap.ClearBit(recordDeleted);
  FCursor.FFilterRecordCount = FCursor.FFilterBitmap.TotalBitsSet();
}

bool TCursorOrder::SeekFindKey(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek,
                               uint16_t partialLength, size_t& length) {
  const int32_t fieldCount = FCursor.FIndexInfo.KeyFieldCount;
  length = 0;
  if ((searchFieldCount > 0 && searchFieldCount < fieldCount) || !FCursor.FIndexInfo.KeyUnique ||
      (searchFieldCount == 0 && partialLength != 0)) {
    if (!FCursor.FIndexInfo.KeyUnique && searchFieldCount == 0 && partialLength == 0)
      searchFieldCount = fieldCount;
    length = CompareLength(searchFieldCount, partialLength);
    PadKey(key, length, false);
    SeekKeyPosition(key, true, false);
    if (FCursor.Counts().RecordCount() == 0 || (FCursor.IsBOF() && FCursor.IsEOF())) return false;
    std::vector<uint8_t> current(MAX_KEY_BUFFER_SIZE, 0);
    FCursor.Bookmarks().GetBookmark(current.data());
    return FCursor.Keys().CompareKeys(current.data(), key, length) == 0;
  }
  return SeekKeyPosition(key, isSoftSeek, false);
}

bool TCursorOrder::SeekForFind(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek,
                               uint16_t partialLength, size_t& length) {
  const bool found = SeekFindKey(key, searchFieldCount, isSoftSeek, partialLength, length);
  // Verification may move the cursor; off the end it stands on the last
  // record.
  FCursor.Navigation().RefreshCurrentRecord(DirectionForward);
  FCursor.Navigation().VerifyCurrentRecord(DirectionForward);
  if (FCursor.IsEOF()) {
    FCursor.Navigation().PositionAtLast();
    FCursor.Navigation().RefreshCurrentRecord(DirectionBackward);
    FCursor.Navigation().VerifyCurrentRecord(DirectionBackward);
  }
  return found;
}

}  // namespace korval
