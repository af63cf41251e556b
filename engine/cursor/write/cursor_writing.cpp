// The three record writes and cancelling an edit.
//
// Each write runs in this order: the before-trigger; the table's write lock
// (inside a transaction only change detection); the record lock; every
// check (validity, unique keys, the record unchanged since the caller read
// it); then the changes: index keys, the record, the counters; BLOBs; the
// flush; the after-trigger; and at the end, always, the position refreshed
// and the locks released in reverse. Nothing reaches the table before every
// check has passed, and a failure while keys or the record are written
// takes back the keys already changed, so a failed write leaves neither
// half a record nor stray keys.
//
// On a failure the error hook answers: raise the error, abort quietly
// (rtl::EAbort, which callers do not report) or run the whole write again
// from its before-trigger.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <span>
#include <vector>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/write/cursor_text_index.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {

// The locks one write took.
struct TRecordWriter::TWriteLocks {
  bool TableWriteLock = false;
  int32_t RecordLock = 0;  // the record locked for the write, 0 none
};

namespace {

// Runs `undo` for the steps done so far unless Commit was called; an undo
// that fails itself is dropped, as the original error is the one to report.
// A write's few steps (a changed key or two and the full-text index) are
// kept in place; more go to the heap.
class TUndoList {
public:
  template <typename F>
  void Add(F&& undo) {
    if (FCount < FInline.size())
      FInline[FCount] = std::forward<F>(undo);
    else
      FMore.emplace_back(std::forward<F>(undo));
    ++FCount;
  }
  void Commit() noexcept {
    FCount = 0;
    FMore.clear();
  }
  ~TUndoList() {
    while (FCount > 0) {
      --FCount;
      try {
        if (FCount < FInline.size())
          FInline[FCount]();
        else
          FMore[FCount - FInline.size()]();
      } catch (...) {}
    }
  }

private:
  std::array<std::function<void()>, 4> FInline;
  std::vector<std::function<void()>> FMore;
  size_t FCount = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps

bool TRecordWriter::FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* recordBuffer,
                                uint8_t* oldRecordBuffer) {
  if (FSuppressTriggers) return false;
  TEngineHooks* hooks = FCursor.FDataDirectory.EngineHooks();
  if (hooks == nullptr) return false;
  return hooks->Trigger(triggerType, FCursor.FDataDirectory.HookSession(),
                        FCursor.FDataDirectory.HookDataDirectory(), &FCursor, recordNumber,
                        recordBuffer, oldRecordBuffer);
}

uint8_t TRecordWriter::AskErrorHook(uint8_t errorType, int32_t recordNumber, uint8_t* recordBuffer,
                                    const std::exception& e) {
  uint8_t response = ERRORRESPONSE_FAIL;
  if (FSuppressTriggers) return response;
  TEngineHooks* hooks = FCursor.FDataDirectory.EngineHooks();
  if (hooks == nullptr) return response;
  hooks->Error(errorType, FCursor.FDataDirectory.HookSession(),
               FCursor.FDataDirectory.HookDataDirectory(), &FCursor, recordNumber, recordBuffer, e,
               response);
  return response;
}

void TRecordWriter::BeginWrite(TWriteLocks& locks) {
  if (FCursor.FDataTable->InTransaction()) {
    FCursor.Changes().CheckForChanges();
    return;
  }
  WriteLockTable();
  locks.TableWriteLock = !FCursor.FMode.Exclusive && !FCursor.FMarkedReadOnly;
}

void TRecordWriter::EndWrite(TWriteLocks& locks, bool failed) {
  // On a failure the releases must not replace the write's own error.
  const auto release = [&](auto&& step) {
    if (!failed) {
      step();
      return;
    }
    try {
      step();
    } catch (...) {}
  };
  if (locks.RecordLock != 0)
    release([&] { FCursor.UnlockRecord(std::exchange(locks.RecordLock, 0)); });
  if (locks.TableWriteLock) {
    locks.TableWriteLock = false;
    release([&] { FCursor.FDataTable->Locks().WriteUnlockTable(); });
  }
}

std::vector<uint8_t> TRecordWriter::ReadTableRecord(int32_t recordNum) {
  std::vector<uint8_t> record;
  ReadTableRecord(recordNum, record);
  return record;
}

void TRecordWriter::ReadTableRecord(int32_t recordNum, std::vector<uint8_t>& record) {
  record.assign(FCursor.RecordSize(), 0);
  if (!FCursor.GetRecord(recordNum, false, DirectionNone, record.data(), true))
    FCursor.Raise(KORVAL_KEYORRECDELETED, FCursor.Names());
}

TIndexWriter& TRecordWriter::IndexWriter(uint8_t indexPos) {
  return FIndexWriters.At(
      *FCursor.FDataTable, &FCursor, indexPos,
      FCursor.FErrorTableName.empty() ? FCursor.FTableName : FCursor.FErrorTableName,
      [this] { return FCursor.Names(); });
}

void TRecordWriter::RaiseUniqueKeyViolations(const uint8_t* newRecord, const uint8_t* oldRecord,
                                             std::span<TIndexWriter*> built) {
  for (uint8_t pos = 0; pos <= FCursor.FDataTable->IndexCount(); ++pos) {
    const TIndexDefinition& definition = FCursor.FDataTable->GetIndexDefinition(pos);
    if (!definition.KeyUnique) continue;
    // A key whose fields keep their bytes is the record's own already.
    if (oldRecord != nullptr &&
        SameKeySource(definition, FCursor.FDataTable->Fields(), newRecord, oldRecord))
      continue;
    TIndexWriter& index = IndexWriter(pos);
    index.BuildNewKey(newRecord);
    if (oldRecord != nullptr) index.BuildOldKey(oldRecord);
    built[pos] = &index;
    if (oldRecord != nullptr && index.KeysEqual()) continue;
    if (index.Tree().IndexKeyExists(index.NewKey())) index.Tree().RaiseKeyViolation();
  }
}

// ---------------------------------------------------------------------------
// Append

void TRecordWriter::AppendRecord(uint8_t* recordBuffer, bool refreshFilter, bool setRecordHash,
                                 bool skipKeyChecks, bool skipAutoInc, bool copyRecordNo) {
  FCursor.RequireOpen();
  FCursor.Guards().CheckNotReadOnly();
  for (;;) {
    FCursor.ClearLastRecord();
    FireTrigger(TRIGGER_BEFOREINSERT, -1, recordBuffer, FCursor.FLastRecord.data());
    try {
      InternalAppendRecord(recordBuffer, refreshFilter, setRecordHash, skipKeyChecks, skipAutoInc,
                           copyRecordNo);
      FCursor.ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      FCursor.ClearLastRecord();
      const uint8_t response = AskErrorHook(ERRORTYPE_INSERT, -1, recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) continue;
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalAppendRecord(uint8_t* recordBuffer, bool refreshFilter,
                                         bool setRecordHash, bool skipKeyChecks, bool skipAutoInc,
                                         bool copyRecordNo) {
  TWriteLocks locks;
  const uint8_t indexPos = FCursor.FIndexPos;
  try {
    BeginWrite(locks);
    // The slot the record takes: the head of the free chain, else a new one.
    const int32_t freeHead = FCursor.FDataTable->Counters().NextFreeRecord;
    const int32_t used = FCursor.FDataTable->PhysicalRecordsUsed();
    if (freeHead < 0 || freeHead > used) FCursor.Raise(KORVAL_FILECORRUPT, FCursor.Names());
    const int32_t slot = freeHead != 0 ? freeHead : used + 1;
    PutRecordNo(slot, FCursor.FLastRecord.data());
    FCursor.LockRecord(slot, freeHead == 0);
    if (!FCursor.FMode.Exclusive && !FCursor.FMarkedReadOnly) locks.RecordLock = slot;

    const size_t length = FCursor.FDataTable->RecordLength();
    std::copy_n(recordBuffer, FCursor.RecordSize(), FCursor.FScratchRecord.begin());
    uint8_t* scratch = FCursor.FScratchRecord.data();
    if (!copyRecordNo) PutRecordNo(0, scratch);
    bool hasAutoInc = false;
    for (const TFieldDefinition& field : FCursor.FDataTable->Fields())
      hasAutoInc =
          hasAutoInc || (field.DataType == DATATYPE_INTEGER && field.SubType == SUBTYPE_AUTOINC);
    if (hasAutoInc && !skipAutoInc) SetAutoIncFields(scratch, false);
    CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (setRecordHash) PutRecordHash(CalcRecordHash(scratch), scratch);
    // The unique indexes' writers and new keys, as the check found and built
    // them: the inserts below take them instead of building them again.
    std::array<TIndexWriter*, INDEX_DEFINITION_SLOTS> built{};
    if (!skipKeyChecks) RaiseUniqueKeyViolations(scratch, nullptr, built);

    // Taking the slot: a reused one must be on the free chain.
    int32_t nextFree = 0;
    if (freeHead != 0) {
      std::vector<uint8_t> previous = ReadTableRecord(freeHead);
      previous.resize(length);
      if (GetRecordStatus(previous.data()) != RECORD_DELETED)
        FCursor.Raise(KORVAL_FILECORRUPT, FCursor.Names());
      nextFree = GetRecordNo(previous.data());
      if (nextFree < 0 || nextFree > used || nextFree == freeHead)
        FCursor.Raise(KORVAL_FILECORRUPT, FCursor.Names());
      if (HasBlobFields() && FBlobWrites != nullptr) {
        FBlobWrites->CopyBlobBlocks(previous.data(), scratch);
        built.fill(nullptr);  // the record changed after its keys were built
      }
    }
    // A cache marks its additions; a record copied into it with its number
    // is an unchanged one.
    PutRecordStatus(FCursor.FMode.CachedUpdates && !copyRecordNo ? RECORD_CACHED : RECORD_LIVE,
                    scratch);

    // The changes: keys, BLOBs, the record, then the counters.
    TCursorTextIndex text(FCursor);
    TUndoList undo;
    TIndexTree::TKeyPlace place;  // where the current index's key went
    for (uint8_t pos = 0; pos <= FCursor.FDataTable->IndexCount(); ++pos) {
      TIndexWriter& index = built[pos] != nullptr ? *built[pos] : IndexWriter(pos);
      if (built[pos] == nullptr) index.BuildNewKey(scratch);
      index.Tree().InsertIndexKey(index.NewKey(), slot, pos == indexPos ? &place : nullptr);
      undo.Add([&index] { index.Tree().RemoveIndexKey(index.NewKey()); });
    }
    undo.Add([&text] { text.Undo(); });
    text.Added(scratch, slot);
    const uint64_t editCount = TIndexTree::EditCount();
    bool blobsWritten = false;
    if (HasBlobFields() && FBlobWrites != nullptr)
      blobsWritten = FBlobWrites->SaveRecordBlobs(scratch);
    FCursor.FDataTable->PutRecord(slot, std::span<const uint8_t>(scratch, length),
                                  FCursor.FMode.CachedUpdates);
    undo.Commit();
    FCursor.FDataTable->ChangeCounters([&](TTableCounters& c) { c.NextFreeRecord = nextFree; });
    FCursor.Counts().IncRecordCount();
    if (hasAutoInc) SetAutoIncFields(scratch, true);
    SetRecordID(scratch, true);

    std::copy(FCursor.FScratchRecord.begin(), FCursor.FScratchRecord.end(),
              FCursor.FCurrentRecord.begin());
    // A cache's record keeps its stored number (0 for one added there).
    const int32_t stored = FCursor.FMode.CachedUpdates ? GetRecordNo(scratch) : slot;
    PutRecordNo(stored, FCursor.FCurrentRecord.data());
    FCursor.FCurRecordNumber = slot;
    PutRecordNo(stored, recordBuffer);
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
    const bool triggered = FireTrigger(TRIGGER_AFTERINSERT, slot, FCursor.FCurrentRecord.data(),
                                       FCursor.FLastRecord.data());
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    if (refreshFilter) {
      // The cursor stands on the record written, not at an end. Its current
      // record holds the bytes just stored (number included) unless a
      // trigger had the buffer or the table, or a cache's record keeps the
      // number it had.
      FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
      FCursor.Ranges().RefreshRangeAndFilterUpdate(slot, FCursor.FCurrentRecord.data(), nullptr);
      FCursor.FOrder->RepositionAtInsertedKey(place, editCount, slot,
                                              !triggered && !FCursor.FMode.CachedUpdates);
    }
    EndWrite(locks, false);
  } catch (...) {
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Modify

void TRecordWriter::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                                 bool skipKeyChecks) {
  FCursor.RequireOpen();
  FCursor.Guards().CheckNotReadOnly();
  for (;;) {
    FireTrigger(TRIGGER_BEFOREUPDATE, GetRecordNo(FCursor.FLastRecord.data()), recordBuffer,
                FCursor.FLastRecord.data());
    try {
      InternalModifyRecord(recordBuffer, unlockIt, refreshFilter, skipKeyChecks);
      FCursor.ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      // The before-image stays for a retry or CancelRecord.
      const uint8_t response =
          AskErrorHook(ERRORTYPE_UPDATE, GetRecordNo(FCursor.FLastRecord.data()), recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) continue;
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter,
                                         bool skipKeyChecks) {
  const int32_t number = FCursor.EditSlot();
  // Without an edit begun there is no record to write.
  if (number == 0) FCursor.Raise(KORVAL_NOCURRREC, FCursor.Names());
  const bool pessimistic = FCursor.FDataDirectory.LockProtocol() == lpPessimistic;
  const bool shared = !FCursor.FMode.Exclusive && !FCursor.FMarkedReadOnly;
  TWriteLocks locks;
  const uint8_t indexPos = FCursor.FIndexPos;
  try {
    BeginWrite(locks);
    // Whether the position stays exact through the write: a seek took it with
    // no tree changed since, in this process (the edit count) or by another
    // (the change detection of BeginWrite re-seeks, and of the reads below
    // counts).
    const bool positionExact = FCursor.FTree->FExactAtEditCount == TIndexTree::EditCount() &&
                               !FCursor.Changes().NoCursorChangeDetection() &&
                               !FCursor.FMode.CachedUpdates;
    const uint32_t changesSeen = FCursor.FTableChangesSeen;
    const size_t length = FCursor.FDataTable->RecordLength();
    // Read into the writer's own buffer (no allocation a row): nothing the
    // write runs before it stores the record writes through this writer.
    std::vector<uint8_t>& old = FOldRecord;
    ReadTableRecord(number, old);
    if (!pessimistic && shared) {
      // Another writer changed or deleted the record since the edit began.
      if (GetRecordStatus(old.data()) == RECORD_DELETED ||
          GetRecordHash(old.data()) != GetRecordHash(FCursor.FLastRecord.data()))
        FCursor.Raise(KORVAL_KEYORRECDELETED, FCursor.Names());
      FCursor.LockRecord(number);
      locks.RecordLock = number;
    } else if (GetRecordStatus(old.data()) == RECORD_DELETED) {
      FCursor.Raise(KORVAL_KEYORRECDELETED, FCursor.Names());
    }

    std::copy_n(recordBuffer, FCursor.RecordSize(), FCursor.FScratchRecord.begin());
    uint8_t* scratch = FCursor.FScratchRecord.data();
    PutRecordNo(FCursor.FMode.CachedUpdates ? GetRecordNo(old.data()) : number, scratch);
    CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordID(GetRecordID(old.data()), scratch);
    if (!FCursor.FMode.CachedUpdates) PutRecordHash(CalcRecordHash(scratch), scratch);
    // As in an append: the unique indexes' keys, old and new, built once.
    std::array<TIndexWriter*, INDEX_DEFINITION_SLOTS> built{};
    if (!skipKeyChecks) RaiseUniqueKeyViolations(scratch, old.data(), built);
    PutRecordStatus(FCursor.FMode.CachedUpdates ? RECORD_CACHED : RECORD_LIVE, scratch);

    // The changes: the keys that differ, BLOBs, the record.
    TCursorTextIndex text(FCursor);
    TUndoList undo;
    bool indexChanged = false;
    bool currentKeyKept = false;
    for (uint8_t pos = 0; pos <= FCursor.FDataTable->IndexCount(); ++pos) {
      if (built[pos] == nullptr &&
          SameKeySource(FCursor.FDataTable->GetIndexDefinition(pos), FCursor.FDataTable->Fields(),
                        old.data(), scratch)) {
        currentKeyKept = currentKeyKept || pos == indexPos;
        continue;
      }
      TIndexWriter& index = built[pos] != nullptr ? *built[pos] : IndexWriter(pos);
      if (built[pos] == nullptr) {
        index.BuildOldKey(old.data());
        index.BuildNewKey(scratch);
      }
      currentKeyKept = currentKeyKept || (pos == indexPos && index.KeysEqual());
      if (index.KeysEqual()) continue;
      index.Tree().ReplaceIndexKey(index.OldKey(), index.NewKey(), number);
      undo.Add([&index, number] {
        index.Tree().ReplaceIndexKey(index.NewKey(), index.OldKey(), number);
      });
      indexChanged = true;
    }
    undo.Add([&text] { text.Undo(); });
    indexChanged = text.Modified(scratch, old.data(), number) || indexChanged;
    bool blobsWritten = false;
    if (HasBlobFields() && FBlobWrites != nullptr)
      blobsWritten = FBlobWrites->SaveRecordBlobs(scratch);
    FCursor.FDataTable->PutRecord(number, std::span<const uint8_t>(scratch, length),
                                  FCursor.FMode.CachedUpdates);
    undo.Commit();
    const uint64_t editCount = TIndexTree::EditCount();
    SetRecordID(scratch, true);

    std::copy(FCursor.FScratchRecord.begin(), FCursor.FScratchRecord.end(),
              FCursor.FCurrentRecord.begin());
    FlushBuffers({.ForceDataHeader = true,
                  .ForceIndexHeader = indexChanged,
                  .ForceBlobHeader = blobsWritten});
    FireTrigger(TRIGGER_AFTERUPDATE, number, FCursor.FScratchRecord.data(),
                FCursor.FLastRecord.data());
    if (unlockIt && pessimistic) FCursor.UnlockRecord(number);
    // A write that kept the current index's key and the position exact left
    // the record where the position holds it: a seek for the key would land
    // there again, with the same sequence number, while no tree changed after
    // the write's own keys (a trigger's writes) and no range or filter moves
    // the seek (RepositionAtInsertedKey checks both).
    TIndexTree::TKeyPlace place;
    if (positionExact && currentKeyKept && FCursor.FIndexPos == indexPos &&
        FCursor.FTableChangesSeen == changesSeen) {
      place.Page = FCursor.FTree->FCurrentPage.Number();
      place.Pos = FCursor.FTree->FCurKeyCounter;
      place.Sequence = FCursor.FTree->FSequenceNumber;
    }
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    if (refreshFilter) {
      // The cursor stands on the record written, not at an end.
      FCursor.FTree->FBOF = FCursor.FTree->FEOF = false;
      FCursor.Ranges().RefreshRangeAndFilterUpdate(number, FCursor.FCurrentRecord.data(),
                                                   FCursor.FLastRecord.data());
      if (FCursor.FOrder->TakeInsertedKeyPosition(place, editCount, number)) {
        FCursor.FTree->FExactAtEditCount = editCount;
        FCursor.Navigation().RefreshCurrentRecord(DirectionNone);
        FCursor.Navigation().VerifyCurrentRecord(DirectionNone);
      } else {
        FCursor.Navigation().RepositionCurrentRecord();
      }
    }
    EndWrite(locks, false);
    if (HasBlobFields() && !FSuppressTriggers && FBlobWrites != nullptr)
      FBlobWrites->ReleaseBeforeImageBlobs(FCursor.FLastRecord.data());
  } catch (...) {
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Delete

bool TRecordWriter::FreeStoredRecord(const std::vector<uint8_t>& record, int32_t number,
                                     std::span<const uint8_t> indexPositions,
                                     std::vector<uint8_t>& stored) {
  const size_t length = FCursor.FDataTable->RecordLength();
  TCursorTextIndex text(FCursor);
  TUndoList undo;
  undo.Add([&text] { text.Undo(); });
  text.Deleted(record.data(), number);
  for (uint8_t pos : indexPositions) {
    TIndexWriter& index = IndexWriter(pos);
    index.BuildOldKey(record.data());
    index.Tree().RemoveIndexKey(index.OldKey());
    undo.Add([&index, number] { index.Tree().InsertIndexKey(index.OldKey(), number); });
  }
  bool blobsWritten = false;
  stored.assign(record.begin(), record.begin() + static_cast<ptrdiff_t>(length));
  if (HasBlobFields() && FBlobWrites != nullptr)
    blobsWritten = FBlobWrites->DeleteRecordBlobs(stored.data());
  // The slot goes to the head of the free chain. A cache keeps it instead:
  // status 1 with the number of the record it was copied from, so that
  // applying the cache deletes that record (a slot never reused, as the
  // slot's number field holds no free-chain link).
  PutRecordStatus(RECORD_DELETED, stored.data());
  if (!FCursor.FMode.CachedUpdates)
    PutRecordNo(FCursor.FDataTable->Counters().NextFreeRecord, stored.data());
  FCursor.FDataTable->PutRecord(number, stored, FCursor.FMode.CachedUpdates);
  undo.Commit();
  if (!FCursor.FMode.CachedUpdates)
    FCursor.FDataTable->ChangeCounters([&](TTableCounters& c) { c.NextFreeRecord = number; });
  FCursor.Counts().DecRecordCount();
  return blobsWritten;
}

void TRecordWriter::RemoveRecord(int32_t recordNumber, uint8_t indexCount) {
  std::vector<uint8_t> positions(indexCount);
  std::iota(positions.begin(), positions.end(), uint8_t{0});
  RemoveRecord(recordNumber, positions);
}

void TRecordWriter::RemoveRecord(int32_t recordNumber, std::span<const uint8_t> indexPositions) {
  FCursor.RequireOpen();
  FCursor.Guards().CheckNotReadOnly();
  const uint8_t indexPos = FCursor.FIndexPos;
  try {
    const std::vector<uint8_t> record = ReadTableRecord(recordNumber);
    if (GetRecordStatus(record.data()) == RECORD_DELETED)
      FCursor.Raise(KORVAL_KEYORRECDELETED, FCursor.Names());
    std::vector<uint8_t> stored;
    const bool blobsWritten = FreeStoredRecord(record, recordNumber, indexPositions, stored);
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
  } catch (...) {
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    throw;
  }
  if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
}

void TRecordWriter::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  FCursor.RequireOpen();
  FCursor.Guards().CheckNotReadOnly();
  for (;;) {
    // No current record: nothing to delete, and no lock taken for it.
    if (FCursor.IsBOF() && FCursor.IsEOF()) {
      FCursor.Values().ClearRecord(recordBuffer);
      FCursor.Raise(KORVAL_NOCURRREC, FCursor.Names());
    }
    FCursor.TakeBeforeImage(FCursor.FCurrentRecord);
    const int32_t number = FCursor.EditSlot();
    FireTrigger(TRIGGER_BEFOREDELETE, number, FCursor.FCurrentRecord.data(),
                FCursor.FLastRecord.data());
    try {
      InternalDeleteRecord(recordBuffer, refreshFilter);
      FCursor.ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      if (HasBlobFields() && !FSuppressTriggers && FBlobWrites != nullptr)
        FBlobWrites->ReleaseBeforeImageBlobs(FCursor.FLastRecord.data());
      FCursor.ClearLastRecord();
      const uint8_t response = AskErrorHook(ERRORTYPE_DELETE, number, recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) continue;
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalDeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  const int32_t number = FCursor.EditSlot();
  const bool shared = !FCursor.FMode.Exclusive && !FCursor.FMarkedReadOnly;
  TWriteLocks locks;
  const uint8_t indexPos = FCursor.FIndexPos;
  try {
    BeginWrite(locks);
    FCursor.LockRecord(number);
    if (shared) locks.RecordLock = number;
    std::vector<uint8_t> record = ReadTableRecord(number);
    // The record must still be the one the caller read (exclusive cursors
    // have no other writer to fear, but a deleted record stays deleted).
    if (GetRecordStatus(record.data()) == RECORD_DELETED ||
        (shared && GetRecordHash(recordBuffer) != GetRecordHash(record.data())))
      FCursor.Raise(KORVAL_KEYORRECDELETED, FCursor.Names());

    std::vector<uint8_t> positions(size_t{FCursor.FDataTable->IndexCount()} + 1);
    std::iota(positions.begin(), positions.end(), uint8_t{0});
    std::vector<uint8_t> stored;
    const bool blobsWritten = FreeStoredRecord(record, number, positions, stored);

    std::copy(stored.begin(), stored.end(), FCursor.FCurrentRecord.begin());
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
    std::fill(FCursor.FScratchRecord.begin(), FCursor.FScratchRecord.end(), 0);
    PutRecordNo(number, FCursor.FScratchRecord.data());
    FireTrigger(TRIGGER_AFTERDELETE, number, FCursor.FScratchRecord.data(),
                FCursor.FLastRecord.data());
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    if (refreshFilter) {
      FCursor.Ranges().RefreshRangeAndFilterDelete(number, FCursor.FCurrentRecord.data());
      FCursor.Navigation().RepositionCurrentRecord();
    }
    EndWrite(locks, false);
    if (HasBlobFields() && !FSuppressTriggers && FBlobWrites != nullptr)
      FBlobWrites->ReleaseBeforeImageBlobs(FCursor.FLastRecord.data());
  } catch (...) {
    if (FCursor.FIndexPos != indexPos) FCursor.SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

void TRecordWriter::CancelRecord() {
  FCursor.RequireOpen();
  const int32_t number = FCursor.EditSlot();
  FCursor.ClearLastRecord();
  // Only an edit holds a lock: an insert's before-image is empty.
  if (number != 0 && FCursor.FDataDirectory.LockProtocol() == lpPessimistic &&
      FCursor.FDataTable->Locks().RecordIsLocked(number))
    FCursor.UnlockRecord(number);
}

}  // namespace korval
