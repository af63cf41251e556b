// Keyed search on the current index and look-ups through another index.
//
// A search key is built from a record (or given) for the current index; a
// partial search pads it from the compare length of its first fields, so a
// soft seek lands on the first key that starts with them.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/position_mark.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/storage/btree/key_layout.h"

namespace korval {

// The delete sits here, where cursor_search.h has made TCursorSearch a complete type, so its
// destructor runs; code that only holds the pointer can do with a forward declaration.
void TCursorPartDeleter::operator()(TCursorSearch* part) const noexcept { delete part; }

TCursorPartPtr<TCursorSearch> MakeCursorSearch(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorSearch>(new TCursorSearch(cursor));
}

// Builds or copies a full key, lets SeekForFind place the cursor, then for a hard seek checks the
// record it landed on. A null buffer returns false before the read scope opens.
bool TCursorSearch::Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                         bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) {
  if (buffer == nullptr) return false;
  TCursorReadScope scope(FCursor);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  // A given key must hold at least KeySize() bytes for the current index. Otherwise the buffer is
  // a record, from which the key is built.
  if (keyProvided)
    std::memcpy(key.data(), buffer, FState.FKeys.KeySize());
  else
    FState.FKeys.GetKeyValues(buffer, key.data());
  size_t length = 0;
  bool found =
      FState.FOrder->SeekForFind(key.data(), searchFieldCount, isSoftSeek, partialLength, length);
  // A hard find counts only if the record under the cursor matches the key. The compare covers the
  // length SeekForFind reports, and 0 stands for the whole key. A soft seek skips this, as the
  // nearest key will do.
  if (found && !isSoftSeek)
    found = FState.FNavigation->CompareCurrentRecordToKey(
        key.data(), length != 0 ? length : FState.FKeys.KeySize());
  // Copied on a miss too, so the caller gets whatever record is current then and must go by the
  // return value.
  if (newRecordBuffer != nullptr)
    std::memcpy(newRecordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return found;
}

// Whole-key look-up straight in the tree, with no padding and no soft seek. Physical order has no
// key to seek by, so it returns false there. On a miss neither the current record nor
// newRecordBuffer is refreshed here.
bool TCursorSearch::ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer) {
  FState.FSteps->RequireLocal();
  if (buffer == nullptr || FState.GetIsPhysicalNavigation()) return false;
  // The spare key of the last find, zeroed (a find a row allocates and
  // clears nothing more); a nested find would find it taken and make its
  // own, and a failure drops it.
  std::vector<uint8_t> key = std::move(FSpareKey);
  // Allocates on the first call, and whenever the spare is out on loan to an outer find or was
  // lost to an exception.
  if (key.size() != MAX_KEY_BUFFER_SIZE) key.assign(MAX_KEY_BUFFER_SIZE, 0);
  const size_t built = FState.FKeys.KeySize();  // the bytes the build writes
  FState.FKeys.GetKeyValues(buffer, key.data());
  const bool found =
      FState.FCounts->RecordCount() != 0 && FState.FTree->SeekExactKey(key.data());
  // Zeroes just the bytes the build wrote, which keeps the rule that the spare is all zeros
  // between calls. It must come before the miss returns, or the next find would lose the spare.
  std::fill_n(key.begin(), built, 0);
  FSpareKey = std::move(key);
  if (!found) return false;
  FState.FNavigation->RefreshCurrentRecord(DirectionNone);
  if (newRecordBuffer != nullptr)
    std::memcpy(newRecordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return true;
}

// Seeks the key and leaves the cursor on a real record even when the seek runs off the end. With a
// three-field index, a searchFieldCount of 2 takes the prefix branch, while 0 or 3 seeks the whole
// key.
bool TCursorSearch::CompareFind(const uint8_t* buffer, int32_t searchFieldCount) {
  FState.FSteps->RequireLocal();
  if (buffer == nullptr || FState.GetIsPhysicalNavigation()) return false;
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  FState.FKeys.GetKeyValues(buffer, key.data());
  bool result = false;
  if (searchFieldCount > 0 && searchFieldCount < FState.FIndexInfo.KeyFieldCount) {
    const size_t length = FState.FOrder->CompareLength(searchFieldCount, 0);
    FState.FOrder->PadKey(key.data(), length, false);
    FState.FOrder->SeekKeyPosition(key.data(), true, false);
    // BOF and EOF together mean there is no row to stand on, hence no key to read; the result then
    // stays false.
    if (FState.FCounts->RecordCount() != 0 && !(FState.AtBOF() && FState.AtEOF())) {
      std::vector<uint8_t> current(MAX_KEY_BUFFER_SIZE, 0);
      FState.FBookmarks->GetBookmark(current.data());
      // Compares only the first length bytes, so the padding has no say. True means the key landed
      // on does not sort after the wanted prefix.
      result = FState.FKeys.CompareKeys(current.data(), key.data(), length) <= 0;
    }
  } else {
    result = FState.FOrder->SeekKeyPosition(key.data(), true, false);
  }
  // Done after the result is settled, so stepping back to the last row cannot change the answer.
  if (FState.AtEOF()) FState.FNavigation->PositionAtLast();
  FState.FNavigation->RefreshCurrentRecord(DirectionNone);
  return result;
}

// Tests whether the fields of first lead those of second, in the same order. With
// partialFieldsMatch, fields 3,5 match an index on 3,5,7; without it the counts 2 and 3 differ and
// it fails. The arguments are not interchangeable, and a zero ends the field list.
bool TCursorSearch::CompareIndexDefinitions(const TIndexDefinition& first,
                                            const TIndexDefinition& second, bool partialFieldsMatch,
                                            bool descendingFieldsMatch) const {
  const auto fields = FState.FDataTable->Fields();
  bool hasString = false;
  for (size_t i = 0; i < MAX_KEY_FIELDS && first.KeyFields[i] != 0; ++i) {
    const uint16_t number = first.KeyFields[i];
    // Field numbers start at 1, hence the minus one; a number outside the table is passed over
    // here instead of indexing out of bounds.
    if (number >= 1 && number <= fields.size() && fields[number - 1u].DataType == DATATYPE_STRING)
      hasString = true;
  }
  // Case handling matters only when a string field takes part, so other keys match whatever the
  // flag says.
  if (hasString && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
  if (!partialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (descendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
  for (size_t i = 0; i < MAX_KEY_FIELDS && first.KeyFields[i] != 0; ++i) {
    if (second.KeyFields[i] != first.KeyFields[i]) return false;
    if (descendingFieldsMatch && second.KeyDescendingFields[i] != first.KeyDescendingFields[i])
      return false;
  }
  return true;
}

// Describes the wanted fields as an index definition and returns the first position that fits,
// which may have further fields after them. On false, availableIndexPos is left as it was.
bool TCursorSearch::IndexAvailableForFields(std::span<const uint16_t> fields,
                                            bool isCaseInsensitive, bool matchDescending,
                                            uint8_t& availableIndexPos) const {
  FState.RequireOpen();
  TIndexDefinition wanted;
  wanted.KeyFieldCount = static_cast<uint8_t>(std::min(fields.size(), MAX_KEY_FIELDS));
  std::copy_n(fields.begin(), wanted.KeyFieldCount, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = isCaseInsensitive;
  // The bound is inclusive: with an IndexCount of 2, positions 0, 1 and 2 are tried, and the
  // lowest match wins.
  for (uint8_t pos = 0; pos <= FState.FDataTable->IndexCount(); ++pos) {
    if (CompareIndexDefinitions(wanted, FState.FDataTable->GetIndexDefinition(pos), true,
                                matchDescending)) {
      availableIndexPos = pos;
      return true;
    }
  }
  return false;
}

// Seeks in the index at indexPos, switches back to the cursor's own index, then finds the same
// record there. Whatever the outcome, the own index is selected again on the way out.
bool TCursorSearch::LocateByIndex(uint8_t indexPos, const uint8_t* recordBuffer,
                                  uint8_t* newRecordBuffer, uint16_t partialLength, bool isSoftSeek,
                                  int32_t searchFieldCount) {
  FState.FSteps->RequireLocal();
  if (recordBuffer == nullptr) return false;
  TCursorReadScope scope(FCursor);
  const uint8_t ownPos = FState.FIndexPos;
  // Taken while the own index is still selected, since the search below moves the cursor.
  const TPositionMark start = FState.FSteps->MarkPosition();
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  size_t length = 0;
  bool found = false;
  FState.FSteps->SelectIndexPos(indexPos);
  try {
    FState.FOrder->CalcRangeSequenceNumbers();
    FState.FKeys.GetKeyValues(recordBuffer, key.data());
    found =
        FState.FOrder->SeekForFind(key.data(), searchFieldCount, isSoftSeek, partialLength, length);
  } catch (...) {
    // The own index must be back before the range and filters are refreshed and the mark is
    // returned to, as both belong to that order.
    FState.FSteps->SelectIndexPos(ownPos);
    FState.FSteps->RefreshRangeAndFilters();
    try {
      FState.FSteps->ReturnToMark(start);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  // Read before switching back, while the cursor still stands where the search left it.
  const int32_t record = FState.FNavigation->PhysicalRecordNumber();
  FState.FSteps->SelectIndexPos(ownPos);
  FState.FSteps->RefreshRangeAndFilters();
  // The search ran in the cursor's own order, so there is no position to carry over and only the
  // match needs confirming.
  if (found && indexPos == ownPos) {
    found = FState.FNavigation->CompareCurrentRecordToKey(
        key.data(), length != 0 ? length : FState.FKeys.KeySize());
  } else if (found && FState.GetIsPhysicalNavigation()) {
    // Physical order has no key: the record number stands in.
    FState.FOrder->SetToPhysicalRecordNumber(record);
    FState.FNavigation->RefreshCurrentRecord(DirectionNone);
    found = FState.FNavigation->PhysicalRecordNumber() == record;
  } else if (found) {
    // The key is built after the switch, so it has the own index's layout, with values from the
    // record the search loaded. The seek may land on a neighbour, for instance, so the whole key
    // is compared before the find counts.
    std::vector<uint8_t> own(MAX_KEY_BUFFER_SIZE, 0);
    FState.FKeys.GetKeyValues(FState.FCurrentRecord.data(), own.data());
    FState.FOrder->SeekKeyPosition(own.data(), true, false);
    FState.FNavigation->RefreshCurrentRecord(DirectionNone);
    found = FState.FNavigation->CompareCurrentRecordToKey(own.data(), FState.FKeys.KeySize());
  }
  // Nothing found: the cursor is back where it was, as after a scan that
  // found nothing (the search moved it in the other index, or to the
  // nearest key of its own).
  if (!found) FState.FSteps->ReturnToMark(start);
  // Unlike Find, a miss leaves the caller's buffer untouched.
  if (found && newRecordBuffer != nullptr)
    std::memcpy(newRecordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return found;
}

}  // namespace korval
