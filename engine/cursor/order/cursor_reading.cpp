// Records leaving the cursor: the current, next and prior records, blocks of
// records with their bookmarks, single field values, definition look-ups
// and bookmarks (positioning on another cursor's record is the facade's:
// data_cursor_order.cpp).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/position_mark.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

// ---------------------------------------------------------------------------
// Single records

void TCursorSteps::LockRecord(int32_t recordNumber, bool newSlot) {
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  // Outside strict change detection the record lock takes the read lock
  // itself and lets it go while it waits for the record; a use this cursor
  // kept from a cache miss would hold the byte through that wait, so it is
  // handed to the record lock.
  if (FState.FReadLockHeld && !FState.FDataDirectory.StrictChangeDetection())
    FState.FChanges->ReadUnlockTable();
  const bool changed = newSlot ? FState.FDataTable->Locks().LockNewRecord(recordNumber)
                               : FState.FDataTable->Locks().LockRecord(recordNumber);
  // The resynchronisation reads under the lock's use; outside a read scope
  // the use ends with this call. When it fails, the record goes back with
  // the error: the caller never learns that it holds it. A cursor whose
  // change detection the SQL executor switched off (its statement holds the
  // table in its transaction and is the one changing it) is not
  // resynchronised.
  try {
    if (!FState.FChanges->NoCursorChangeDetection() &&
        (changed || FState.FChanges->PerformChangeDetection()))
      FState.FChanges->ForceRefresh();
  } catch (...) {
    KeepReadLockUse(false);
    try {
      FState.FDataTable->Locks().UnlockRecord(recordNumber);
    } catch (...) {}
    throw;
  }
  KeepReadLockUse(false);
}

// A record the cursor's transaction holds already (a statement locks the
// records it changes ahead) goes back into use without LockRecord's round:
// with the cursor's change detection off and no read-lock use of its own
// kept, the lock would find nothing to detect and its use of the read lock
// would only be given back at the end of the operation.
void TCursorSteps::TakeRecordLock(int32_t recordNumber) {
  const bool retake = !FState.FMode.Exclusive && !FState.FMarkedReadOnly && !FState.FReadLockHeld &&
                      FState.FChanges->NoCursorChangeDetection();
  if (!retake || !FState.FDataTable->Locks().RetakeHeldRecord(recordNumber))
    LockRecord(recordNumber);
}

void TCursorSteps::UnlockRecord(int32_t recordNumber) {
  if (FState.FMode.Exclusive || FState.FMarkedReadOnly) return;
  FState.FDataTable->Locks().UnlockRecord(recordNumber);
}

void TCursorSteps::StartEdit(const uint8_t* recordBuffer) {
  // The before-image is taken only once the edit holds its lock: a
  // CancelRecord after a failed start must not release a lock another
  // cursor of the table holds on the record. The copy goes into the spare
  // vector, which then trades places with the last edit's before-image (an
  // edit a row allocates nothing and copies the record once); a nested
  // edit would find it taken and make its own, and a failure drops it.
  std::vector<uint8_t> image = std::move(FSpareImage);
  const std::vector<uint8_t>& current = FState.FCurrentRecord;
  FState.FEditLockWithTransaction = false;
  // The spare is mostly the last edit's image, of the record's size: the
  // bytes are copied over it.
  if (image.size() == current.size() && !current.empty())
    std::memcpy(image.data(), current.data(), current.size());
  else
    image.assign(current.begin(), current.end());
  const int32_t number = CurrentSlot();
  const bool pessimistic = FState.FDataDirectory.LockProtocol() == lpPessimistic;
  if (pessimistic) TakeRecordLock(number);
  // The lock may have brought the record up to date.
  const bool gone = GetRecordStatus(FState.FCurrentRecord.data()) == RECORD_DELETED ||
                    GetRecordNo(FState.FCurrentRecord.data()) != GetRecordNo(image.data());
  const bool changed = recordBuffer != nullptr && !FState.FMode.Exclusive &&
                       GetRecordHash(recordBuffer) != GetRecordHash(FState.FCurrentRecord.data());
  if (!gone && !changed) {
    // TakeBeforeImage without a second copy: the image and the last
    // before-image trade places.
    FState.FLastRecord.swap(image);
    FState.FLastRecordSlot = CurrentSlot();
    FSpareImage = std::move(image);
    return;
  }
  if (pessimistic) UnlockRecord(number);
  FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());
}

uint16_t TCursorNavigation::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
  TCursorReadScope scope(FCursor);
  if (lockIt && FState.FSteps->CurrentSlot() != 0 && !(FState.AtBOF() && FState.AtEOF()))
    FState.FSteps->StartEdit(recordBuffer);
  uint16_t result = 0;
  if (FState.AtBOF() && FState.AtEOF())
    result = KORVAL_NOCURRREC;
  else if (FState.AtBOF())
    result = KORVAL_BOF;
  else if (FState.AtEOF())
    result = KORVAL_EOF;
  if (recordBuffer == nullptr) return result;
  if (result != 0)
    FState.FValues.ClearRecord(recordBuffer);
  else
    std::memcpy(recordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return result;
}

void TCursorNavigation::EditRecordAsRead(int32_t recNumber, const uint8_t* record) {
  SetCurrentRecord(recNumber, record);
  // The record is current, the cursor at neither end: GetCurrentRecord
  // would begin the edit and answer 0.
  TCursorReadScope scope(FCursor);
  if (FState.FSteps->CurrentSlot() != 0) FState.FSteps->StartEdit(nullptr);
}

uint16_t TCursorNavigation::CloneCurrentRecord(uint8_t* recordBuffer) {
  TCursorReadScope scope(FCursor);
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
  if (FState.AtBOF() && FState.AtEOF()) return KORVAL_NOCURRREC;
  if (recordBuffer == nullptr) return 0;
  FState.FValues.ClearRecord(recordBuffer);
  std::vector<uint8_t> value;
  for (uint16_t pos = 1; pos <= FState.FFields.Count(); ++pos) {
    const TFieldDefinition& field = *FState.FFields.ByPos(pos);
    bool isBlank = true;
    value.assign(std::max<size_t>(field.DataSize, 4), 0);
    ReadFieldValue(field, FState.FCurrentRecord.data(), isBlank, value.data());
    if (isBlank) continue;
    // An auto-increment value is the original's; the duplicate gets its own
    // when it is appended.
    if (field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC) continue;
    if (field.DataType == DATATYPE_BLOB)
      FState.FSteps->CloneBlob(field, recordBuffer);
    else
      FState.FValues.ResolveFieldWrite(field, recordBuffer, value.data(), true, false);
  }
  return 0;
}

// A BLOB reference names the original's chain, which the duplicate must
// never share (a write of either would change both): the duplicate gets an
// open BLOB of its own, written with the original's contents, stored as a
// new chain when the duplicate is appended.
void TCursorSteps::CloneBlob(const TFieldDefinition& field, uint8_t* recordBuffer) {
  const std::span<uint8_t> source(FState.FCurrentRecord);
  const std::span<uint8_t> target(recordBuffer, FState.FFields.RecordSize());
  const int32_t size = FState.FOpenBlobs.OpenBlob(field, source, TBlobOpenMode::ReadOnly, true);
  try {
    std::vector<uint8_t> contents(static_cast<size_t>(size));
    FState.FOpenBlobs.GetBlob(field, source, 0, size, contents.data());
    FState.FOpenBlobs.OpenBlob(field, target, TBlobOpenMode::ReadWrite, false);
    FState.FOpenBlobs.PutBlob(field, target, 0, contents);
  } catch (...) {
    FState.FOpenBlobs.FreeBlob(field, source);
    throw;
  }
  FState.FOpenBlobs.FreeBlob(field, source);
}

uint16_t TCursorNavigation::GetNextRecord(uint8_t* recordBuffer) {
  TCursorReadScope scope(FCursor);
  if (!FState.AtBOF() && StepInCopiedLeaf(1)) {
    // A walk's plain step, as MoveBy takes it: the position stands on a key
    // of its leaf copy, so the record is that key's, and with neither
    // filters nor range a live record qualifies as it is (only a deleted
    // one makes VerifyCurrentRecord move on).
    const TIndexTree& tree = *FState.FTree;
    RefreshCurrentRecord(tree.FCurrentPage.GetRecordNumber(tree.FCurKeyCounter),
                         DirectionForward);
    if (GetRecordStatus(FState.FCurrentRecord.data()) == RECORD_DELETED)
      VerifyCurrentRecord(DirectionForward);
  } else {
    if (FState.AtBOF())
      PositionAtFirst();
    else
      MoveBy(1);
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
  }
  return CopyRecordStoodOn(recordBuffer);
}

// Stepping on from before the first record (GetNextRecord at BOF) stands on
// the first record as PositionAtFirst finds it, whatever SetToBegin did
// before, so the two reads come to this one.
uint16_t TCursorNavigation::GetFirstRecord(uint8_t* recordBuffer) {
  TCursorReadScope scope(FCursor);
  PositionAtFirst();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  return CopyRecordStoodOn(recordBuffer);
}

uint16_t TCursorNavigation::CopyRecordStoodOn(uint8_t* recordBuffer) {
  if (FState.AtEOF()) {
    if (recordBuffer != nullptr) FState.FValues.ClearRecord(recordBuffer);
    return KORVAL_EOF;
  }
  if (recordBuffer != nullptr)
    std::memcpy(recordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return 0;
}

uint16_t TCursorNavigation::GetPriorRecord(uint8_t* recordBuffer) {
  TCursorReadScope scope(FCursor);
  if (FState.AtEOF())
    PositionAtLast();
  else
    MoveBy(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  if (FState.AtBOF()) {
    if (recordBuffer != nullptr) FState.FValues.ClearRecord(recordBuffer);
    return KORVAL_BOF;
  }
  if (recordBuffer != nullptr)
    std::memcpy(recordBuffer, FState.FCurrentRecord.data(), FState.FFields.RecordSize());
  return 0;
}

// ---------------------------------------------------------------------------
// Record blocks

namespace {

// The checks of a block's steps end with the block, however it ends.
struct TBlockStepChecksEnd {
  std::optional<uint32_t>& Changes;
  ~TBlockStepChecksEnd() { Changes.reset(); }
};

// What one run of a forward block read holds at most.
constexpr size_t BLOCK_RUN_BYTES = 64 * 1024;

}  // namespace

bool TCursorOrder::TakeRunRecord(int32_t number, uint8_t* dest) {
  if (!FRunActive) return false;
  // A record the filters' last scan passed and kept, with the change checks
  // of a read (cursor_filters.h): the table is not read a second time.
  if (FState.FFilterList != nullptr &&
      FState.FFilterList->TakeKeptRecord(number, dest))
    return true;
  if (number < FRunFirst || number >= FRunFirst + FRunCount ||
      FRunChangesSeen != FState.FTableChangesSeen) {
    FRunCount = 0;
    const size_t length = FState.FDataTable->RecordLength();
    const auto limit = static_cast<int32_t>(BLOCK_RUN_BYTES / std::max<size_t>(length, 1));
    const int32_t count =
        std::min(FState.FCacheCursor.RecordReadAheadCount(DirectionForward, limit),
                 FState.FDataTable->PhysicalRecordsUsed() - number + 1);
    if (count <= 1) return false;
    // Only grows: the bytes are overwritten by the read.
    if (FRunRecords.size() < static_cast<size_t>(count) * length)
      FRunRecords.resize(static_cast<size_t>(count) * length);
    if (!GatherRunRecords(number, count, length)) return false;
    FRunFirst = number;
    FRunCount = count;
    FRunChangesSeen = FState.FTableChangesSeen;
    FRunLength = length;
  }
  // A record the walk was not to keep is not in the run: read on its own.
  if (!FRunKept.empty() && FRunKept[static_cast<size_t>(number - FRunFirst)] == 0) return false;
  std::memcpy(dest, FRunRecords.data() + static_cast<size_t>(number - FRunFirst) * FRunLength,
              FRunLength);
  return true;
}

// A walk in physical order takes only the records its bitmap keeps, and a
// filtered one keeps few of a stretch: only those stretches of kept records
// are copied into the run, each by one read of the table (the first checks
// for changes, the later ones find their blocks staged or cached). Any read
// that finds a change leaves no run. In index order the run's records are
// the leaf's consecutive record numbers, all taken.
bool TCursorOrder::GatherRunRecords(int32_t number, int32_t count, size_t length) {
  FRunKept.clear();
  const TDataBitmap& kept = FState.FFilterBitmap;
  const int32_t last = number + count - 1;
  if (!FState.GetIsPhysicalNavigation() || FPhysicalBitmapPending ||
      last > kept.BitCount())
    return FState.FDataTable->GetRecords(&FState.FCacheCursor, number, count, FRunRecords.data());
  FRunKept.assign(static_cast<size_t>(count), 0);
  int32_t n = number;
  while (n <= last) {
    if (!kept.BitSet(n)) {
      ++n;
      continue;
    }
    int32_t end = n;
    while (end < last && kept.BitSet(end + 1)) ++end;
    const size_t offset = static_cast<size_t>(n - number);
    if (!FState.FDataTable->GetRecords(&FState.FCacheCursor, n, end - n + 1,
                                       FRunRecords.data() + offset * length)) {
      FRunKept.clear();
      return false;
    }
    std::fill_n(FRunKept.begin() + static_cast<std::ptrdiff_t>(offset), end - n + 1, uint8_t{1});
    n = end + 1;
  }
  return true;
}

// A step that moved takes its position from the tree in this read protocol:
// until the table is found changed, its leaf entry is its record's key.
void TCursorOrder::BeginBlockStepChecks(bool stepped) noexcept {
  if (stepped)
    FBlockStepChanges = FState.FTableChangesSeen;
  else
    FBlockStepChanges.reset();
}

uint16_t TCursorNavigation::ReadRecordsForward(int32_t first, int32_t& last, uint8_t* recordsBuffer,
                                               uint8_t* bookmarksBuffer) {
  const size_t recordSize = FState.FFields.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FState.FBookmarks->GetBookmarkSize());
  if (last < first) {
    last = first - 1;
    return 0;
  }
  uint16_t result = 0;
  int32_t filled = first - 1;
  // The leaf the steps walk along stays held for the whole block.
  TLeafWalk held;
  TBlockStepChecksEnd checksEnd{FState.FOrder->FBlockStepChanges};
  struct TRunEnd {
    TCursorOrder& Order;
    ~TRunEnd() {
      Order.FRunActive = false;
      Order.FRunCount = 0;
    }
  } runEnd{*FState.FOrder};
  // In index order without filters, the steps that stay inside the
  // position's leaf copy (and the range) read their records straight into
  // the slots (ReadLeafRunInto). The step onto a leaf's first key then reads
  // its one record: a run read ahead for it would replace the staged bytes
  // that the leaf's other records are copied from.
  const bool leafRuns =
      !FState.GetIsPhysicalNavigation() && FState.FTree != nullptr &&
      FState.FTree->FFilterBitmap == nullptr &&
      !FState.FCounts->OrderEmpty() && !FState.FFields.HasExpressionFields() &&
      FState.FCurrentRecord.size() == recordSize &&
      FState.FDataTable->RecordLength() == recordSize &&
      !(FState.FFilterList != nullptr && FState.FFilterList->HoldsKeptRecords());
  FState.FOrder->FRunActive = !leafRuns;
  FState.FOrder->FRunCount = 0;
  // Each block checks for other processes' changes before the first kept
  // record it serves, as a run read from the file would.
  if (FState.FFilterList != nullptr) FState.FFilterList->BeginKeptRead();
  // A step in physical order onto a record that qualifies as it is read
  // copies it once, into its slot; the current record is then the one in
  // that slot and is copied from there only when something other than such
  // a step comes next, and when the block ends. A physical step reads no
  // bytes of the current record (nor do the bookmark and the run), and
  // without expression fields a record's bytes are those the table gives.
  const bool direct = FState.GetIsPhysicalNavigation() && !FState.FFields.HasExpressionFields() &&
                      FState.FCurrentRecord.size() == recordSize &&
                      FState.FDataTable->RecordLength() == recordSize;
  // Records the filters' last scan kept are taken from its copies, a step
  // at a time (a block that finds them gone takes the rest so too).
  const bool runs =
      direct && !(FState.FFilterList != nullptr && FState.FFilterList->HoldsKeptRecords());
  struct TPendingCurrent {
    std::vector<uint8_t>& Current;
    const uint8_t* Record = nullptr;
    void Take() noexcept {
      if (Record != nullptr) std::memcpy(Current.data(), Record, Current.size());
      Record = nullptr;
    }
    ~TPendingCurrent() { Take(); }
  } pending{FState.FCurrentRecord};
  for (int32_t k = first; k <= last; ++k) {
    if (leafRuns && !FState.AtBOF() && !FState.AtEOF()) {
      const size_t slot = static_cast<size_t>(k - 1);
      if (const int32_t run = ReadLeafRunInto(last - k + 1, recordsBuffer + slot * recordSize,
                                              bookmarksBuffer + slot * bookmarkSize);
          run > 0) {
        k += run - 1;
        pending.Record = recordsBuffer + static_cast<size_t>(k - 1) * recordSize;
        filled = k;
        continue;
      }
    }
    const bool steps = FState.AtBOF() || !FState.AtEOF();
    const bool directStep = direct && !FState.AtBOF() && !FState.AtEOF();
    if (!directStep) pending.Take();
    FState.FOrder->FStepBound = 0;
    if (FState.AtBOF())
      PositionAtFirst();
    else if (!FState.AtEOF())
      MoveBy(1, held);
    FState.FOrder->BeginBlockStepChecks(steps);
    uint8_t* record = recordsBuffer + (k - 1) * recordSize;
    uint8_t* bookmark = bookmarksBuffer + (k - 1) * bookmarkSize;
    if (directStep && !FState.AtEOF() && PhysicalRecordNumber() != 0) {
      // A run of kept records comes in one copy: its steps would only move
      // on to the next set bit.
      if (const int32_t run = runs ? ReadQualifyingRunInto(last - k + 1, record, bookmark) : 0;
          run > 0) {
        k += run - 1;
        pending.Record = recordsBuffer + (k - 1) * recordSize;
        filled = k;
        continue;
      }
      if (ReadQualifyingRecordInto(record)) {
        pending.Record = record;
        FState.FBookmarks->GetBookmark(bookmark);
        filled = k;
        continue;
      }
      // As RefreshCurrentRecord would have left it: the checks go on as
      // for any step.
      pending.Record = nullptr;
      std::memcpy(FState.FCurrentRecord.data(), record, recordSize);
    } else {
      pending.Take();
      RefreshCurrentRecord(DirectionForward);
    }
    VerifyCurrentRecord(DirectionForward);
    if (FState.AtEOF()) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = KORVAL_EOF;
      break;
    }
    std::memcpy(record, FState.FCurrentRecord.data(), recordSize);
    FState.FBookmarks->GetBookmark(bookmark);
    filled = k;
  }
  last = filled;
  return result;
}

int32_t TCursorNavigation::ReadLeafRunInto(int32_t slots, uint8_t* records, uint8_t* bookmarks) {
  TIndexTree& tree = *FState.FTree;
  int32_t ahead = std::min(slots, tree.KeysAheadInCopiedLeaf());
  if (ahead <= 0) return 0;
  FState.RequireOpen();
  const TPage& leaf = tree.FCurrentPage;
  const int32_t from = tree.FCurKeyCounter + 1;
  const size_t recordSize = FState.FFields.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FState.FBookmarks->GetBookmarkSize());
  const size_t keySize = FState.FKeys.KeySize();
  if (FState.FRangeInEffect) {
    // The position is inside the range, so the keys after it are past its
    // start; they end at its end. A leaf's keys are in order: when the last
    // key ahead is inside, all are, otherwise a bisection finds the first
    // one beyond.
    const uint8_t* end = tree.FEndBuffer.data();
    const auto inside = [&](int32_t k) {
      return FState.FKeys.CompareKeys(leaf.GetKey(from + k), end, keySize) <= 0;
    };
    if (!inside(ahead - 1)) {
      int32_t lo = 0;
      int32_t hi = ahead - 1;  // keys before lo are inside, key hi is not
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (inside(mid))
          lo = mid + 1;
        else
          hi = mid;
      }
      ahead = lo;
      if (ahead == 0) return 0;
    }
  }
  // The entries ahead lie one after another in the leaf copy: the key, then
  // the record number.
  leaf.GetKey(from + ahead - 1);  // raises for an entry outside the leaf
  const uint8_t* const entries = leaf.GetKey(from);
  const size_t entrySize = leaf.EntryStride();
  const size_t numberOffset = leaf.Layout().NumberOffset();
  const auto entry = [&](int32_t k) { return entries + static_cast<size_t>(k) * entrySize; };
  const auto numberOf = [&](int32_t k) {
    return static_cast<int32_t>(DecodeFixed32(entry(k) + numberOffset));
  };
  // Each record's key becomes its bookmark. Keys of 8 to 16 bytes (most
  // are) are copied as two overlapping words, without a call per record.
  const auto copyKey = [keySize, shortKey = keySize >= 8 && keySize <= 16](uint8_t* mark,
                                                                          const uint8_t* key) {
    if (shortKey) {
      std::memcpy(mark, key, 8);
      std::memcpy(mark + keySize - 8, key + keySize - 8, 8);
    } else {
      std::memcpy(mark, key, keySize);
    }
  };
  TStagedBlocks& staged = FState.FStagedRecords;
  int32_t taken = 0;
  while (taken < ahead) {
    const int32_t number = numberOf(taken);
    int32_t count = 1;
    while (taken + count < ahead && numberOf(taken + count) == number + count) ++count;
    uint8_t* dest = records + static_cast<size_t>(taken) * recordSize;
    if (staged.Holds(number)) {
      // The staged bytes serve as the table's copy would, without a check.
      count = std::min(count, staged.First + staged.Count - number);
      if (staged.Stride == recordSize) {
        std::memcpy(dest, staged.Block(number), static_cast<size_t>(count) * recordSize);
      } else {
        for (int32_t i = 0; i < count; ++i)
          std::memcpy(dest + static_cast<size_t>(i) * recordSize, staged.Block(number + i),
                      recordSize);
      }
    } else {
      // A change found leaves the rest to the steps, which find the
      // position again.
      if (!FState.FDataTable->GetRecords(&FState.FCacheCursor, number, count, dest)) break;
      staged = FState.FDataTable->StagedRecords(number + count);
    }
    // A deleted record is left to the step's own checks.
    int32_t live = 0;
    for (; live < count; ++live) {
      uint8_t* record = dest + static_cast<size_t>(live) * recordSize;
      if (GetRecordStatus(record) == RECORD_DELETED) break;
      if (!FState.FMode.CachedUpdates) PutRecordNo(number + live, record);
      copyKey(bookmarks + static_cast<size_t>(taken + live) * bookmarkSize, entry(taken + live));
    }
    taken += live;
    if (live < count) break;
  }
  if (taken == 0) return 0;
  FState.FLastForwardRecord = numberOf(taken - 1);
  tree.SkipAheadInCopiedLeaf(taken);
  FState.FOrder->FStepBound = 0;
  return taken;
}

uint16_t TCursorNavigation::ReadRecordsBackward(int32_t& count, uint8_t* recordsBuffer,
                                                bool compact, uint8_t* bookmarksBuffer) {
  const size_t recordSize = FState.FFields.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FState.FBookmarks->GetBookmarkSize());
  uint16_t result = 0;
  int32_t read = 0;
  TLeafWalk held;
  TBlockStepChecksEnd checksEnd{FState.FOrder->FBlockStepChanges};
  for (int32_t k = count; k >= 1; --k) {
    const bool steps = FState.AtEOF() || !FState.AtBOF();
    FState.FOrder->FStepBound = 0;
    if (FState.AtEOF())
      PositionAtLast();
    else if (!FState.AtBOF())
      MoveBy(-1, held);
    FState.FOrder->BeginBlockStepChecks(steps);
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
    uint8_t* record = recordsBuffer + (k - 1) * recordSize;
    uint8_t* bookmark = bookmarksBuffer + (k - 1) * bookmarkSize;
    if (FState.AtBOF()) {
      std::memset(record, 0, recordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = KORVAL_BOF;
      break;
    }
    std::memcpy(record, FState.FCurrentRecord.data(), recordSize);
    FState.FBookmarks->GetBookmark(bookmark);
    ++read;
  }
  if (read < count && compact && read > 0) {
    const int32_t from = count - read;
    std::memmove(recordsBuffer, recordsBuffer + from * recordSize, read * recordSize);
    std::memmove(bookmarksBuffer, bookmarksBuffer + from * bookmarkSize, read * bookmarkSize);
  }
  count = read;
  return result;
}

uint16_t TCursorNavigation::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                 uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  PositionAtFirst();
  MoveBy(-1);
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                 uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  return ReadRecordsBackward(numRecords, recordsBuffer, true, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                                uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  PositionAtLast();
  MoveBy(1);
  return ReadRecordsBackward(numRecords, recordsBuffer, true, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                                    uint8_t* recordsBuffer,
                                                    uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  const int32_t before = readOffset - 1;
  if (FState.FMode.ResultSet && FState.FMode.SourceTable) {
    // A live result in physical order has no record numbers to go to: it
    // walks, from the nearer end, to the record before the block, so that
    // the block starts with record readOffset as for every other cursor.
    const int32_t count = FState.FCounts->RecordCount();
    if (before < 1) {
      PositionAtFirst();
      MoveBy(-1);
    } else if (before > count / 2) {
      PositionAtLast();
      MoveBy(before - count);
    } else {
      PositionAtFirst();
      MoveBy(before - 1);
    }
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
  } else {
    SetToRecordNumber(before);
  }
  return ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

uint16_t TCursorNavigation::ReadBookmarkRecordBlock(int32_t readOffset,
                                                    const uint8_t* bookmarkBuffer,
                                                    bool resetPosition, int32_t& numRecords,
                                                    uint8_t* recordsBuffer,
                                                    uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  if (!FState.FBookmarks->SetToBookmark(bookmarkBuffer, false, true)) {
    numRecords = 0;
    return KORVAL_EOF;
  }
  uint16_t result = 0;
  try {
    // One record short of the start: the forward read steps onto it (from
    // BOF onto the first record).
    MoveBy(readOffset - 1);
    FState.FTree->FEOF = false;
    result = ReadRecordsForward(1, numRecords, recordsBuffer, bookmarksBuffer);
  } catch (...) {
    if (resetPosition) FState.FBookmarks->SetToBookmark(bookmarkBuffer, true, true);
    throw;
  }
  if (resetPosition) FState.FBookmarks->SetToBookmark(bookmarkBuffer, true, true);
  return result;
}

void TCursorNavigation::RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                           uint8_t* bookmarksBuffer) {
  TCursorReadScope scope(FCursor);
  if (!FState.FDataDirectory.StrictChangeDetection()) FState.FChanges->Refresh();
  const size_t recordSize = FState.FFields.RecordSize();
  const size_t bookmarkSize = static_cast<size_t>(FState.FBookmarks->GetBookmarkSize());
  for (int32_t k = 0; k < numRecords; ++k) {
    uint8_t* record = recordsBuffer + k * recordSize;
    uint8_t* bookmark = bookmarksBuffer + k * bookmarkSize;
    try {
      if (!FState.FBookmarks->SetToBookmark(bookmark, false, true)) {
        std::memset(record, 0, recordSize);
        PutRecordStatus(RECORD_DELETED, record);
        PutRecordNo(KORVAL_KEYORRECDELETED, record);
        continue;
      }
      GetCurrentRecord(record);
      PutRecordStatus(RECORD_LIVE, record);
      FState.FBookmarks->GetBookmark(bookmark);
    } catch (const std::exception& e) {
      PutRecordStatus(RECORD_FAILED, record);
      PutRecordNo(ConvertExceptionToCode(e), record);
    }
  }
}

// ---------------------------------------------------------------------------
// Positions to come back to

TPositionMark TCursorSteps::MarkPosition() const {
  TPositionMark mark;
  mark.Bookmark.assign(static_cast<size_t>(FState.FBookmarks->GetBookmarkSize()), 0);
  FState.FBookmarks->GetBookmark(mark.Bookmark.data());
  mark.WasBOF = FState.AtBOF();
  mark.WasEOF = FState.AtEOF();
  return mark;
}

void TCursorSteps::ReturnToMark(const TPositionMark& mark) {
  FState.FBookmarks->SetToBookmark(mark.Bookmark.data(), true, true);
  FState.FTree->FBOF = mark.WasBOF;
  FState.FTree->FEOF = mark.WasEOF;
}
}  // namespace korval
