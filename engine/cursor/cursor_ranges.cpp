// Key ranges and keyed search on the current index.
//
// A range is a start and an end key of the current index; a key k lies in
// it when start <= k <= end over KeySize bytes. Its first and last keys'
// sequence numbers make record numbers and counts range-relative.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/btree/key_layout.h"

namespace korval {

// The bytes of the first fieldCount key fields (null byte and value each),
// and of the null byte and partialLength characters of the next one.
size_t TDataCursor::CompareLength(int32_t fieldCount, uint16_t partialLength) const {
  const auto fields = FDataTable->Fields();
  size_t length = 0;
  for (int32_t i = 0; i < fieldCount && i < FIndexInfo.KeyFieldCount; ++i)
    length +=
        static_cast<size_t>(std::max(KeyFieldKeySize(FIndexInfo.KeyFields[i], fields), 0)) + 1;
  if (partialLength != 0) length += partialLength + 1u;
  return std::min<size_t>(length, KeySize());
}

// Fills the key from byte `from` with the lowest (highest) values: 0 (255)
// under ascending fields and the record-ID suffix, the opposite under
// descending ones. Keys compare byte by byte under the plain locale.
void TDataCursor::PadKey(uint8_t* key, size_t from, bool high) const {
  const auto fields = FDataTable->Fields();
  size_t at = 0;
  for (int32_t i = 0; i < FIndexInfo.KeyFieldCount && at < KeySize(); ++i) {
    const size_t span =
        static_cast<size_t>(std::max(KeyFieldKeySize(FIndexInfo.KeyFields[i], fields), 0)) + 1;
    const uint8_t fill = (high != FIndexInfo.KeyDescendingFields[i]) ? 0xFF : 0x00;
    for (size_t b = std::max(at, from); b < std::min<size_t>(at + span, KeySize()); ++b)
      key[b] = fill;
    at += span;
  }
  for (size_t b = std::max(at, from); b < KeySize(); ++b) key[b] = high ? 0xFF : 0x00;
}

bool TDataCursor::InRange() const {
  if (!FRangeInEffect || GetIsPhysicalNavigation()) return true;
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  GetKeyValues(FCurrentRecord.data(), key.data());
  return CompareKeys(key.data(), FTree->FBeginBuffer.data(), KeySize()) >= 0 &&
         CompareKeys(key.data(), FTree->FEndBuffer.data(), KeySize()) <= 0;
}

void TDataCursor::ClearRange() {
  FRangeInEffect = false;
  if (FTree == nullptr) return;
  FTree->FBeginBuffer.fill(0);
  FTree->FEndBuffer.fill(0);
  FTree->FBeginSequenceNumber = 1;
  FTree->FEndSequenceNumber = TotalRecordCount();
}

void TDataCursor::CalcRangeSequenceNumbers() {
  if (GetIsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect) {
    FTree->FBeginSequenceNumber = 1;
    FTree->FEndSequenceNumber = TotalRecordCount();
    return;
  }
  if (CompareKeys(FTree->FBeginBuffer.data(), FTree->FEndBuffer.data(), KeySize()) > 0) {
    FTree->FBeginSequenceNumber = FTree->FEndSequenceNumber = 0;
    return;
  }
  int64_t first = 0;
  int64_t last = 0;
  while (!CalcRangeEnd(true, first)) {}
  while (!CalcRangeEnd(false, last)) {}
  FTree->FBeginSequenceNumber = first;
  FTree->FEndSequenceNumber = last;
}

void TDataCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                           const uint8_t* endBuffer, int32_t endFieldCount) {
  TReadScope scope(*this);
  const auto boundKey = [&](const uint8_t* buffer, int32_t fieldCount, bool high, auto& target) {
    target.fill(0);
    if (buffer == nullptr) {
      // No bound: the range is open at this end.
      PadKey(target.data(), 0, high);
      return;
    }
    if (keysProvided)
      std::memcpy(target.data(), buffer, KeySize());
    else
      GetKeyValues(buffer, target.data());
    const bool partial =
        (fieldCount > 0 && fieldCount < FIndexInfo.KeyFieldCount) || !FIndexInfo.KeyUnique;
    if (partial)
      PadKey(target.data(),
             CompareLength(fieldCount == 0 ? FIndexInfo.KeyFieldCount : fieldCount, 0), high);
  };
  boundKey(beginBuffer, beginFieldCount, false, FTree->FBeginBuffer);
  boundKey(endBuffer, endFieldCount, true, FTree->FEndBuffer);
  FRangeInEffect = true;
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::ResetRange() {
  TReadScope scope(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

bool TDataCursor::Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                       bool isSoftSeek, uint16_t partialLength, uint8_t* newRecordBuffer) {
  if (buffer == nullptr) return false;
  TReadScope scope(*this);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  if (keyProvided)
    std::memcpy(key.data(), buffer, KeySize());
  else
    GetKeyValues(buffer, key.data());
  bool found = false;
  size_t length = 0;
  const int32_t fieldCount = FIndexInfo.KeyFieldCount;
  if ((searchFieldCount > 0 && searchFieldCount < fieldCount) || !FIndexInfo.KeyUnique ||
      (searchFieldCount == 0 && partialLength != 0)) {
    if (!FIndexInfo.KeyUnique && searchFieldCount == 0 && partialLength == 0)
      searchFieldCount = fieldCount;
    length = CompareLength(searchFieldCount, partialLength);
    PadKey(key.data(), length, false);
    SeekKey(key.data(), true, false);
    if (RecordCount() != 0 && !(IsBOF() && IsEOF())) {
      std::vector<uint8_t> current(MAX_KEY_BUFFER_SIZE, 0);
      GetBookmark(current.data());
      found = CompareKeys(current.data(), key.data(), length) == 0;
    }
  } else {
    found = SeekKey(key.data(), isSoftSeek, false);
  }
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (IsEOF()) {
    PositionAtLast();
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
  }
  if (found && !isSoftSeek)
    found = CompareCurrentRecordToKey(key.data(), length != 0 ? length : KeySize());
  if (newRecordBuffer != nullptr) std::memcpy(newRecordBuffer, FCurrentRecord.data(), RecordSize());
  return found;
}

}  // namespace korval
