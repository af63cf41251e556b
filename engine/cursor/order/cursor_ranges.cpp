// Key ranges and keyed search on the current index.
//
// A range is a start and an end key of the current index; a key k lies in
// it when start <= k <= end over KeySize bytes. Its first and last keys'
// sequence numbers make record numbers and counts range-relative.

#include <algorithm>
#include <cstring>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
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
  const auto fields = FState.FDataTable->Fields();
  size_t length = 0;
  // A fieldCount past the index's own stops at its last key field, and a negative size counts as
  // 0, so that such a field adds only its null byte.
  for (int32_t i = 0; i < fieldCount && i < FState.FIndexInfo.KeyFieldCount; ++i)
    length += static_cast<size_t>(
                  std::max(KeyFieldKeySize(FState.FIndexInfo.KeyFields[i], fields), 0)) +
              1;
  // The next field's null byte is counted with its characters: one whole field of 4 bytes and a
  // partialLength of 3 give 5 + 4 = 9.
  if (partialLength != 0) length += partialLength + 1u;
  // Capped at the key size, since callers pad from this offset and compare this many bytes of a
  // key.
  return std::min<size_t>(length, FState.FKeys.KeySize());
}

// Fills the key from byte `from` with the lowest (highest) values: 0 (255)
// under ascending fields and the record-ID suffix, the opposite under
// descending ones. Keys compare byte by byte under the plain locale.
void TCursorOrder::PadKey(uint8_t* key, size_t from, bool high) const {
  const auto fields = FState.FDataTable->Fields();
  size_t at = 0;
  for (int32_t i = 0; i < FState.FIndexInfo.KeyFieldCount && at < FState.FKeys.KeySize();
       ++i) {
    const size_t span = static_cast<size_t>(std::max(
                            KeyFieldKeySize(FState.FIndexInfo.KeyFields[i], fields), 0)) +
                        1;
    // The comparison works as an exclusive or: high under an ascending field and low under a
    // descending one give 0xFF, the other two cases 0x00.
    const uint8_t fill = (high != FState.FIndexInfo.KeyDescendingFields[i]) ? 0xFF : 0x00;
    // `from` may fall inside a field, whose earlier bytes are kept. With a field at 5 spanning 21
    // bytes and `from` 9, bytes 9 to 25 are filled; a field that ends before `from` is left alone.
    for (size_t b = std::max(at, from); b < std::min<size_t>(at + span, FState.FKeys.KeySize());
         ++b)
      key[b] = fill;
    at += span;
  }
  // What follows the last key field has no direction of its own, so here `high` alone picks the
  // fill.
  for (size_t b = std::max(at, from); b < FState.FKeys.KeySize(); ++b)
    key[b] = high ? 0xFF : 0x00;
}

bool TCursorOrder::LeafKeyIsRecordKey() const {
  const int32_t pos = FState.FTree->FCurKeyCounter;
  // FBlockStepChanges is empty outside the checks of a block step, and an empty optional equals no
  // count, so the answer is then false. Leaf positions count from 1; the bounds test keeps a
  // position off the page from being read as a key.
  return FBlockStepChanges == FState.FTableChangesSeen &&
         !FState.FMode.CachedUpdates && !FState.FFields.HasExpressionFields() &&
         pos >= 1 && pos <= FState.FTree->FCurrentPage.NumberOfKeys();
}

bool TCursorOrder::InRange() {
  // The bounds are keys of the current index and mean nothing in physical order, where every
  // record counts as inside.
  if (!FState.FRangeInEffect || FState.GetIsPhysicalNavigation()) return true;
  const bool leafKey = LeafKeyIsRecordKey();
  const uint8_t* key = leafKey ? FState.FTree->GetCurrentKey() : CurrentRecordKey();
  // The step onto this leaf key compared it with one end already.
  const int8_t checked = leafKey ? FStepBound : 0;
  // FStepBound is -1 after a comparison with the start and 1 after one with the end, so that half
  // is skipped; at 0 both ends are compared. Both are inclusive.
  return (checked < 0 || FState.FKeys.CompareKeys(key, FState.FTree->FBeginBuffer.data(),
                                                    FState.FKeys.KeySize()) >= 0) &&
         (checked > 0 || FState.FKeys.CompareKeys(key, FState.FTree->FEndBuffer.data(),
                                                    FState.FKeys.KeySize()) <= 0);
}

void TCursorPartDeleter::operator()(TCursorRanges* part) const noexcept { delete part; }

TCursorPartPtr<TCursorRanges> MakeCursorRanges(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorRanges>(new TCursorRanges(cursor));
}

bool TCursorRanges::RangeInEffect() const noexcept { return FState.FRangeInEffect; }

void TCursorRanges::ClearRange() {
  FState.FRangeInEffect = false;
  TIndexTree* tree = FState.FTree.get();
  if (tree == nullptr) return;
  // Bounds are read only while a range is in effect, and a new range
  // writes all the bytes it compares (BoundKey).
  const size_t keySize = FState.FKeys.KeySize();
  std::fill_n(tree->FBeginBuffer.data(), keySize, uint8_t{0});
  std::fill_n(tree->FEndBuffer.data(), keySize, uint8_t{0});
  // The numbers again span the whole order, and a search still pending for the dropped range is
  // cancelled.
  FState.FOrder->SetRangeSequenceNumbers(1, FState.FCounts->TotalRecordCount());
}

void TCursorOrder::SetRangeSequenceNumbers(int64_t first, int64_t last) noexcept {
  TIndexTree& tree = *FState.FTree;
  tree.FRangeSequencePending = false;
  tree.FRangeKeyTaken = false;
  tree.FBeginSequenceNumber = first;
  tree.FEndSequenceNumber = last;
}

bool TCursorOrder::RangeSequencePending() const noexcept {
  return FState.FTree->FRangeSequencePending;
}

bool TCursorOrder::RangeKeyTaken() const noexcept {
  return FState.FTree->FRangeSequencePending && FState.FTree->FRangeKeyTaken;
}

void TCursorOrder::CalcRangeSequenceNumbers() {
  // With filters in effect the range is already part of their result (ApplyFilters), so the
  // sequence numbers must not narrow the order a second time.
  if (FState.GetIsPhysicalNavigation() || !FState.FRangeInEffect ||
      FState.FFiltersInEffect)
    return SetRangeSequenceNumbers(1, FState.FCounts->TotalRecordCount());
  FState.FTree->FRangeSequencePending = true;
  FState.FTree->FRangeKeyTaken = false;
}

void TCursorOrder::EnsureRangeSequenceNumbers() {
  if (!FState.FTree->FRangeSequencePending) return;
  // A start beyond the end encloses no key, so neither end is searched for.
  if (FState.FKeys.CompareKeys(FState.FTree->FBeginBuffer.data(),
                                 FState.FTree->FEndBuffer.data(),
                                 FState.FKeys.KeySize()) > 0)
    return SetRangeSequenceNumbers(0, 0);
  int64_t first = 0;
  int64_t last = 0;
  // Both ends are found into locals and stored together afterwards; an exception from either
  // search skips the store, so one new number is never paired with an old one.
  FState.FTree->RetryBounded([&] { return CalcRangeEnd(true, first); });
  FState.FTree->RetryBounded([&] { return CalcRangeEnd(false, last); });
  SetRangeSequenceNumbers(first, last);
}

// Only the current index's KeySize bytes of a bound are ever compared or
// read, so only they are written.
void TCursorRanges::BoundKey(bool keysProvided, const uint8_t* buffer, int32_t fieldCount,
                             bool high, uint8_t* target) const {
  const TIndexDefinition& index = FState.FIndexInfo;
  const size_t keySize = FState.FKeys.KeySize();
  std::fill_n(target, keySize, uint8_t{0});
  if (buffer == nullptr) {
    // No bound: the range is open at this end.
    FState.FOrder->PadKey(target, 0, high);
    return;
  }
  // A provided key is read for the full key size, even when only its first fields count, so the
  // caller's buffer must be that long.
  if (keysProvided)
    std::memcpy(target, buffer, keySize);
  else
    FState.FKeys.GetKeyValues(buffer, target);
  // Keys of a non-unique index are padded even when all fields are given. With one 4-byte field,
  // padding starts at byte 5: what follows is 0x00 in the start and 0xFF in the end, so entries
  // with equal values all fall between them. A unique index with all fields given keeps its exact
  // key.
  const bool partial = (fieldCount > 0 && fieldCount < index.KeyFieldCount) || !index.KeyUnique;
  if (partial)
    FState.FOrder->PadKey(
        target, FState.FOrder->CompareLength(fieldCount == 0 ? index.KeyFieldCount : fieldCount, 0),
        high);
}

void TCursorRanges::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                             const uint8_t* endBuffer, int32_t endFieldCount) {
  TCursorReadScope scope(FCursor);
  BoundKey(keysProvided, beginBuffer, beginFieldCount, false, FState.FTree->FBeginBuffer.data());
  BoundKey(keysProvided, endBuffer, endFieldCount, true, FState.FTree->FEndBuffer.data());
  // Set only after both bounds are written, because InRange compares with them as soon as the flag
  // is on.
  FState.FRangeInEffect = true;
  FState.FSteps->RefreshRangeAndFilters();
  FState.FNavigation->RepositionCurrentRecord();
}

void TCursorRanges::SetIndexRange(uint8_t indexPos, const uint8_t* record, int32_t fieldCount) {
  FState.FSteps->RequireLocal();
  FState.RequireOpen();
  FState.FIndexes->CheckIndexPos(indexPos);
  TCursorReadScope scope(FCursor);
  // The old bounds are keys of the index being left, so the range is dropped before another index
  // is selected.
  FState.FRangeInEffect = false;
  FState.FSteps->SelectIndexPos(indexPos);
  // BoundKey builds keys from the current index's definition, so the selection has to come first.
  // One record serves both ends, which differ only in their padding: the range holds the keys that
  // share its first fields.
  BoundKey(false, record, fieldCount, false, FState.FTree->FBeginBuffer.data());
  BoundKey(false, record, fieldCount, true, FState.FTree->FEndBuffer.data());
  FState.FRangeInEffect = true;
  FState.FSteps->RefreshRangeAndFilters();
  // Before the first record, as a source table opens (EnterOpeningOrder).
  FState.FTree->FBOF = true;
  FState.FTree->FEOF = false;
  FState.FTree->FSequenceNumber = 0;
  FState.FCurRecordNumber = 0;
  FState.FNavigation->RefreshCurrentRecord(0, DirectionNone);
}

void TCursorRanges::ResetRange() {
  TCursorReadScope scope(FCursor);
  // Cleared before the refresh, since ApplyFilters would otherwise combine the filters with the
  // old range again.
  ClearRange();
  FState.FSteps->RefreshRangeAndFilters();
  FState.FNavigation->RepositionCurrentRecord();
}

void TCursorRanges::RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                                const uint8_t* oldRecordBuffer) {
  // A write can add or move a key, so the numbers found earlier no longer hold.
  FState.FOrder->CalcRangeSequenceNumbers();
  if (FState.FOrder->ActiveFilters()) {
    // Each filter takes the record first, then ApplyFilters combines their results, and the key
    // list follows last. The bitmap is then the filters' result, so the physical order's update
    // below must not touch it.
    FState.FFilterList->UpdateRecordInFilters(recordUpdated, recordBuffer);
    FState.FOrder->ApplyFilters();
    FState.FOrder->UpdateFilterKey(recordUpdated, recordBuffer, oldRecordBuffer);
    return;
  }
  // A bitmap still to be built finds the record as written.
  if (!FState.GetIsPhysicalNavigation() || recordUpdated < 1 ||
      FState.FOrder->PhysicalBitmapPending())
    return;
  // An appended record can lie past the bitmap's end: with 100 bits, record 101 needs the bitmap
  // grown before its bit is set.
  if (recordUpdated > FState.FFilterBitmap.BitCount())
    FState.FFilterBitmap.SetBitCount(recordUpdated);
  if (GetRecordStatus(recordBuffer) == RECORD_DELETED)
    FState.FFilterBitmap.ClearBit(recordUpdated);
  else
    FState.FFilterBitmap.SetBit(recordUpdated);
  // Counted anew rather than adjusted by one, because a changed record's bit may have been set
  // already.
  FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
}

void TCursorRanges::RefreshRangeAndFilterDelete(int32_t recordDeleted,
                                                const uint8_t* recordBuffer) {
  FState.FOrder->CalcRangeSequenceNumbers();
  if (FState.FOrder->ActiveFilters()) {
    FState.FFilterList->DeleteRecordFromFilters(recordDeleted);
    FState.FOrder->ApplyFilters();
    FState.FOrder->DeleteFilterKey(recordBuffer);
    return;
  }
  // A record past the bitmap's end has no bit to clear, so the bitmap is not grown for it.
  if (!FState.GetIsPhysicalNavigation() || recordDeleted < 1 ||
      recordDeleted > FState.FFilterBitmap.BitCount() || FState.FOrder->PhysicalBitmapPending())
    return;
  FState.FFilterBitmap.ClearBit(recordDeleted);
  FState.FFilterRecordCount = FState.FFilterBitmap.TotalBitsSet();
}

bool TCursorOrder::SeekFindKey(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek,
                               uint16_t partialLength, size_t& length) {
  const int32_t fieldCount = FState.FIndexInfo.KeyFieldCount;
  length = 0;
  // The prefix search serves fewer fields than the index has, a non-unique index, whose keys can
  // go on after equal fields, and a partial first field. Only a whole key of a unique index is
  // sought as it stands.
  if ((searchFieldCount > 0 && searchFieldCount < fieldCount) ||
      !FState.FIndexInfo.KeyUnique || (searchFieldCount == 0 && partialLength != 0)) {
    // CompareLength takes 0 fields literally and would return 0, so "all fields" is spelled out.
    // With a partialLength the 0 stays: 3 characters of the first field give a length of 4.
    if (!FState.FIndexInfo.KeyUnique && searchFieldCount == 0 && partialLength == 0)
      searchFieldCount = fieldCount;
    length = CompareLength(searchFieldCount, partialLength);
    // Padded low, the key sorts no later than any key sharing its prefix, so the seek arrives at
    // the first of them.
    PadKey(key, length, false);
    // Soft whatever the caller asked for, because the padded key itself need not exist in the
    // index.
    SeekKeyPosition(key, true, false);
    if (FState.FCounts->RecordCount() == 0 || (FState.AtBOF() && FState.AtEOF())) return false;
    std::vector<uint8_t> current(MAX_KEY_BUFFER_SIZE, 0);
    FState.FBookmarks->GetBookmark(current.data());
    // The seek's own result is not used: a match means that the key stood on agrees in the first
    // `length` bytes, the padding left out.
    return FState.FKeys.CompareKeys(current.data(), key, length) == 0;
  }
  return SeekKeyPosition(key, isSoftSeek, false);
}

bool TCursorOrder::SeekForFind(uint8_t* key, int32_t searchFieldCount, bool isSoftSeek,
                               uint16_t partialLength, size_t& length) {
  // The result describes the seek alone; the verification that follows can move the cursor without
  // changing it.
  const bool found = SeekFindKey(key, searchFieldCount, isSoftSeek, partialLength, length);
  // Verification may move the cursor; off the end it stands on the last
  // record.
  FState.FNavigation->RefreshCurrentRecord(DirectionForward);
  FState.FNavigation->VerifyCurrentRecord(DirectionForward);
  // From the last record verification runs backward, so a deleted record there leads to an earlier
  // one instead of off the end again.
  if (FState.AtEOF()) {
    FState.FNavigation->PositionAtLast();
    FState.FNavigation->RefreshCurrentRecord(DirectionBackward);
    FState.FNavigation->VerifyCurrentRecord(DirectionBackward);
  }
  return found;
}

}  // namespace korval
