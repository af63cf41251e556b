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
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/cursor/blobs/cursor_blob_writes.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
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
// A step is a small callable whose captures are copied as bytes (a
// reference or two and a number), kept by value with the function that runs
// it: adding one stores a few words and calls nothing. A write's few steps
// (a changed key or two and the full-text index, or an append's key of each
// index and the full-text index) are kept in place; more go to the heap.
class TUndoList {
public:
  TUndoList() = default;
  TUndoList(const TUndoList&) = delete;
  TUndoList& operator=(const TUndoList&) = delete;

  template <typename F>
  void Add(const F& undo) {
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F> &&
                      sizeof(F) <= sizeof(TStep::Callable) && alignof(F) <= alignof(TStep),
                  "an undo step captures a few references and numbers");
    TStep& step = FCount < InlineSteps ? FInline[FCount] : FMore.emplace_back();
    new (step.Callable) F(undo);
    step.Run = [](const std::byte* callable) {
      (*std::launder(reinterpret_cast<const F*>(callable)))();
    };
    ++FCount;
  }
  void Commit() noexcept {
    FCount = 0;
    FMore.clear();
  }
  ~TUndoList() {
    while (FCount > 0) {
      --FCount;
      const TStep& step = FCount < InlineSteps ? FInline[FCount] : FMore[FCount - InlineSteps];
      try {
        step.Run(step.Callable);
      } catch (...) {}
    }
  }

private:
  struct TStep {
    void (*Run)(const std::byte* callable);
    alignas(void*) std::byte Callable[2 * sizeof(void*)];
  };
  // An append to a table of up to seven indexes allocates nothing.
  static constexpr size_t InlineSteps = 8;

  std::array<TStep, InlineSteps> FInline;  // steps 0 ... InlineSteps - 1, set as added
  std::vector<TStep> FMore;
  size_t FCount = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps

bool TRecordWriter::FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* recordBuffer,
                                uint8_t* oldRecordBuffer) {
  if (FSuppressTriggers) return false;
  TEngineHooks* hooks = FState.FDataDirectory.EngineHooks();
  if (hooks == nullptr || !hooks->HasTrigger()) return false;
  if (!hooks->Trigger(triggerType, FState.FDataDirectory.HookSession(),
                      FState.FDataDirectory.HookDataDirectory(), &FCursor, recordNumber,
                      recordBuffer, oldRecordBuffer))
    return false;
  ++FHookCalls;
  return true;
}

uint8_t TRecordWriter::AskErrorHook(uint8_t errorType, int32_t recordNumber, uint8_t* recordBuffer,
                                    const std::exception& e) {
  uint8_t response = ERRORRESPONSE_FAIL;
  if (FSuppressTriggers) return response;
  TEngineHooks* hooks = FState.FDataDirectory.EngineHooks();
  if (hooks == nullptr) return response;
  ++FHookCalls;
  hooks->Error(errorType, FState.FDataDirectory.HookSession(),
               FState.FDataDirectory.HookDataDirectory(), &FCursor, recordNumber,
               recordBuffer, e, response);
  return response;
}

void TRecordWriter::BeginWrite(TWriteLocks& locks) {
  if (FState.FDataTable->InTransaction()) {
    FState.FChanges->CheckForChanges();
    return;
  }
  WriteLockTable();
  locks.TableWriteLock = !FState.FMode.Exclusive && !FState.FMarkedReadOnly;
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
    release([&] { FState.FSteps->UnlockRecord(std::exchange(locks.RecordLock, 0)); });
  if (locks.TableWriteLock) {
    locks.TableWriteLock = false;
    release([&] { FState.FDataTable->Locks().WriteUnlockTable(); });
  }
}

std::vector<uint8_t> TRecordWriter::ReadTableRecord(int32_t recordNum) {
  std::vector<uint8_t> record;
  ReadTableRecord(recordNum, record);
  return record;
}

void TRecordWriter::ReadTableRecord(int32_t recordNum, std::vector<uint8_t>& record) {
  record.assign(FState.FFields.RecordSize(), 0);
  if (!FState.FSteps->GetRecord(recordNum, false, DirectionNone, record.data(), true))
    FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());
}

TIndexWriter& TRecordWriter::IndexWriter(uint8_t indexPos) {
  return FIndexWriters.At(*FState.FDataTable, &FState.FCacheCursor, indexPos,
                          FState.FErrorTableName.empty() ? FState.FTableName
                                                                  : FState.FErrorTableName,
                          [this] { return FState.Names(); });
}

void TRecordWriter::RaiseUniqueKeyViolations(const TKeySources& sources, const uint8_t* newRecord,
                                             const uint8_t* oldRecord,
                                             std::span<TIndexWriter*> built, bool primaryByInsert) {
  for (uint8_t pos = 0; pos <= sources.IndexCount; ++pos) {
    if (!sources.IsUnique(pos)) continue;
    // A key whose fields keep their bytes is the record's own already.
    if (oldRecord != nullptr && sources.Same(pos, newRecord, oldRecord)) continue;
    TIndexWriter& index = IndexWriter(pos);
    index.BuildNewKey(newRecord);
    if (oldRecord != nullptr) index.BuildOldKey(oldRecord);
    built[pos] = &index;
    if (oldRecord != nullptr && index.KeysEqual()) continue;
    if (pos == 0 && primaryByInsert) continue;
    if (index.Tree().IndexKeyExists(index.NewKey())) index.Tree().RaiseKeyViolation();
  }
}

// ---------------------------------------------------------------------------
// Append

void TRecordWriter::AppendRecord(uint8_t* recordBuffer, TAppendOptions options) {
  FState.RequireOpen();
  FState.FGuards.CheckNotReadOnly();
  for (;;) {
    FState.FSteps->ClearLastRecord();
    FireTrigger(TRIGGER_BEFOREINSERT, -1, recordBuffer, FState.FLastRecord.data());
    try {
      InternalAppendRecord(recordBuffer, options);
      FState.FSteps->ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      FState.FSteps->ClearLastRecord();
      const uint8_t response = AskErrorHook(ERRORTYPE_INSERT, -1, recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) continue;
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalAppendRecord(uint8_t* recordBuffer, TAppendOptions options) {
  const bool refreshFilter = options.RefreshFilter;
  const bool setRecordHash = options.SetRecordHash;
  const bool skipKeyChecks = options.SkipKeyChecks;
  const bool skipAutoInc = options.SkipAutoInc;
  const bool copyRecordNo = options.CopyRecordNo;
  TWriteLocks locks;
  const uint8_t indexPos = FState.FIndexPos;
  try {
    BeginWrite(locks);
    // The slot the record takes: the head of the free chain, else a new one.
    const int32_t freeHead = FState.FDataTable->Counters().NextFreeRecord;
    const int32_t used = FState.FDataTable->PhysicalRecordsUsed();
    if (freeHead < 0 || freeHead > used)
      FState.Raise(KORVAL_FILECORRUPT, FState.Names());
    const int32_t slot = freeHead != 0 ? freeHead : used + 1;
    PutRecordNo(slot, FState.FLastRecord.data());
    FState.FSteps->LockRecord(slot, freeHead == 0);
    if (!FState.FMode.Exclusive && !FState.FMarkedReadOnly)
      locks.RecordLock = slot;

    const size_t length = FState.FDataTable->RecordLength();
    std::copy_n(recordBuffer, FState.FFields.RecordSize(), FState.FScratchRecord.begin());
    uint8_t* scratch = FState.FScratchRecord.data();
    if (!copyRecordNo) PutRecordNo(0, scratch);
    const bool hasAutoInc = FieldTraits().HasAutoInc;
    if (hasAutoInc && !skipAutoInc) SetAutoIncFields(scratch, false);
    CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (setRecordHash) PutRecordHash(CalcRecordHash(scratch), scratch);
    // The unique indexes' writers and new keys, as the check found and built
    // them: the inserts below take them instead of building them again.
    std::array<TIndexWriter*, INDEX_DEFINITION_SLOTS> built{};
    // When the primary index is the only unique one and nothing that may
    // fail comes between its check and its insert (no slot of the free
    // chain to read, no full-text index to open), its insert, the first
    // change, is the check: one descent finds the key or its place.
    bool primaryByInsert = false;
    if (!skipKeyChecks) {
      const TKeySources& sources = KeySources();
      primaryByInsert = sources.Unique == 1u && freeHead == 0 && !sources.TextIndex;
      RaiseUniqueKeyViolations(sources, scratch, nullptr, built, primaryByInsert);
    }

    // Taking the slot: a reused one must be on the free chain.
    int32_t nextFree = 0;
    if (freeHead != 0) {
      std::vector<uint8_t> previous = ReadTableRecord(freeHead);
      previous.resize(length);
      if (GetRecordStatus(previous.data()) != RECORD_DELETED)
        FState.Raise(KORVAL_FILECORRUPT, FState.Names());
      nextFree = GetRecordNo(previous.data());
      if (nextFree < 0 || nextFree > used || nextFree == freeHead)
        FState.Raise(KORVAL_FILECORRUPT, FState.Names());
      if (HasBlobFields() && FBlobWrites != nullptr) {
        FBlobWrites->CopyBlobBlocks(previous.data(), scratch);
        built.fill(nullptr);  // the record changed after its keys were built
      }
    }
    // A cache marks its additions; a record copied into it with its number
    // is an unchanged one.
    PutRecordStatus(
        FState.FMode.CachedUpdates && !copyRecordNo ? RECORD_CACHED : RECORD_LIVE,
        scratch);

    // The changes: keys, BLOBs, the record, then the counters.
    TCursorTextIndex text(FState);
    TUndoList undo;
    TIndexTree::TKeyPlace place;  // where the current index's key went
    for (uint8_t pos = 0; pos <= FState.FDataTable->IndexCount(); ++pos) {
      TIndexWriter& index = built[pos] != nullptr ? *built[pos] : IndexWriter(pos);
      if (built[pos] == nullptr) index.BuildNewKey(scratch);
      TIndexTree::TKeyPlace* at = pos == indexPos ? &place : nullptr;
      if (pos == 0 && primaryByInsert) {
        if (!index.Tree().InsertIndexKeyUnlessPresent(index.NewKey(), slot, at))
          index.Tree().RaiseKeyViolation();
      } else {
        index.Tree().InsertIndexKey(index.NewKey(), slot, at);
      }
      undo.Add([&index] { index.Tree().RemoveIndexKey(index.NewKey()); });
    }
    undo.Add([&text] { text.Undo(); });
    text.Added(scratch, slot);
    const uint64_t editCount = TIndexTree::EditCount();
    bool blobsWritten = false;
    if (HasBlobFields() && FBlobWrites != nullptr)
      blobsWritten = FBlobWrites->SaveRecordBlobs(scratch);
    FState.FDataTable->PutRecord(slot, std::span<const uint8_t>(scratch, length),
                                          FState.FMode.CachedUpdates);
    undo.Commit();
    FState.FDataTable->ChangeCounters(
        [&](TTableCounters& c) { c.NextFreeRecord = nextFree; });
    FState.FCounts->IncRecordCount();
    if (hasAutoInc) SetAutoIncFields(scratch, true);
    SetRecordID(scratch, true);

    std::copy(FState.FScratchRecord.begin(), FState.FScratchRecord.end(),
              FState.FCurrentRecord.begin());
    // A cache's record keeps its stored number (0 for one added there).
    const int32_t stored = FState.FMode.CachedUpdates ? GetRecordNo(scratch) : slot;
    PutRecordNo(stored, FState.FCurrentRecord.data());
    FState.FCurRecordNumber = slot;
    PutRecordNo(stored, recordBuffer);
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
    const bool triggered =
        FireTrigger(TRIGGER_AFTERINSERT, slot, FState.FCurrentRecord.data(),
                    FState.FLastRecord.data());
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    if (refreshFilter) {
      // The cursor stands on the record written, not at an end. Its current
      // record holds the bytes just stored (number included) unless a
      // trigger had the buffer or the table, or a cache's record keeps the
      // number it had.
      FState.FTree->FBOF = FState.FTree->FEOF = false;
      FState.FRanges->RefreshRangeAndFilterUpdate(slot, FState.FCurrentRecord.data(),
                                                   nullptr);
      FState.FOrder->RepositionAtInsertedKey(
          place, editCount, slot, !triggered && !FState.FMode.CachedUpdates);
    }
    EndWrite(locks, false);
  } catch (...) {
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Modify

bool TRecordWriter::CanModifyHeld(int32_t number, const uint8_t* image) {
  // What EditRecordAsRead's read scope and lock would do comes to nothing
  // here: no read lock to take or give back (no strict change detection,
  // none held, the statement's own changes not looked for), and the lock a
  // retake of the record would move into use and the write back.
  const size_t size = FState.FFields.RecordSize();
  if (!FState.FIsOpen || FState.FMode.Exclusive || FState.FMarkedReadOnly ||
      FState.FMode.CachedUpdates || FState.FReadLockHeld ||
      !FState.FChanges->NoCursorChangeDetection() ||
      FState.FDataDirectory.StrictChangeDetection() ||
      FState.FDataDirectory.LockProtocol() != lpPessimistic || number <= 0 ||
      GetRecordNo(image) != number || GetRecordStatus(image) == RECORD_DELETED ||
      FState.FLastRecord.size() != size || FState.FCurrentRecord.size() != size ||
      FState.FScratchRecord.size() != size)
    return false;
  // Program code that runs before the write's unlock (a trigger, an error
  // hook, a text filter) would find the lock out of its place.
  if (const TEngineHooks* hooks = FState.FDataDirectory.EngineHooks();
      hooks != nullptr && (hooks->HasTrigger() || hooks->HandlesErrors() || hooks->FiltersText()))
    return false;
  return FState.FDataTable->Locks().HoldsForTransaction(number);
}

bool TRecordWriter::ModifyHeldRecord(int32_t number, const uint8_t* image, uint8_t* built,
                                     const TBuiltRecord& known) {
  if (!CanModifyHeld(number, image)) return false;
  // The edit begins as EditRecordAsRead would begin it, on the cursor's
  // position and with the lock the transaction's, but with no copy of the
  // image: the write reads it where it is, and the cursor's current record
  // takes the new one. Then ModifyRecord with no trigger to fire and no
  // error hook to ask for a retry (none found above, and nothing runs
  // between): its inner write alone, in `built` itself.
  const size_t size = FState.FFields.RecordSize();
  FState.FCurRecordNumber = number;
  FState.FTree->FBOF = FState.FTree->FEOF = false;
  FState.FLastRecordSlot = number;
  FState.FEditLockWithTransaction = true;
  TModifyEdit edit{.Number = number, .Image = image, .InBuffer = true};
  // A failed write leaves the edit begun, as a failed ModifyRecord does:
  // the image as the current record (unless the write had put the new one
  // there) and as the before-image, for CancelRecord.
  const auto keepEdit = [&] {
    if (!edit.CurrentTaken) std::memcpy(FState.FCurrentRecord.data(), image, size);
    std::memcpy(FState.FLastRecord.data(), image, size);
  };
  try {
    FState.FGuards.CheckNotReadOnly();
    InternalModifyRecord(built, {.RefreshFilter = false}, known, edit);
  } catch (const std::exception& e) {
    keepEdit();
    // The hooks' error call still counts, as ModifyRecord's does; with no
    // error hook the answer is to fail.
    AskErrorHook(ERRORTYPE_UPDATE, number, built, e);
    throw;
  } catch (...) {
    keepEdit();
    throw;
  }
  FState.FSteps->ClearLastRecord();
  return true;
}

void TRecordWriter::ModifyRecord(uint8_t* recordBuffer, TModifyOptions options,
                                 const TBuiltRecord& given) {
  FState.RequireOpen();
  FState.FGuards.CheckNotReadOnly();
  TBuiltRecord known = given;
  for (;;) {
    // A trigger may have changed the buffer the given hash is of, and the
    // table.
    if (FireTrigger(TRIGGER_BEFOREUPDATE, GetRecordNo(FState.FLastRecord.data()), recordBuffer,
                    FState.FLastRecord.data()))
      known = {};
    try {
      TModifyEdit edit{.Number = FState.FSteps->EditSlot()};
      InternalModifyRecord(recordBuffer, options, known, edit);
      FState.FSteps->ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      // The before-image stays for a retry or CancelRecord.
      const uint8_t response = AskErrorHook(
          ERRORTYPE_UPDATE, GetRecordNo(FState.FLastRecord.data()), recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) {
        // The hook may have mended the buffer (and changed the table) before
        // asking for the retry.
        known = {};
        continue;
      }
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalModifyRecord(uint8_t* recordBuffer, TModifyOptions options,
                                         const TBuiltRecord& known, TModifyEdit& edit) {
  const bool unlockIt = options.UnlockIt;
  const bool refreshFilter = options.RefreshFilter;
  const bool skipKeyChecks = options.SkipKeyChecks;
  const int32_t number = edit.Number;
  // The edit's before-image: the cursor's last record, or where the caller
  // holds it.
  const std::span<const uint8_t> last =
      edit.Image != nullptr ? std::span<const uint8_t>(edit.Image, FState.FFields.RecordSize())
                            : std::span<const uint8_t>(FState.FLastRecord);
  // Without an edit begun there is no record to write.
  if (number == 0) FState.Raise(KORVAL_NOCURRREC, FState.Names());
  const bool pessimistic = FState.FDataDirectory.LockProtocol() == lpPessimistic;
  const bool shared = !FState.FMode.Exclusive && !FState.FMarkedReadOnly;
  TWriteLocks locks;
  const uint8_t indexPos = FState.FIndexPos;
  try {
    BeginWrite(locks);
    // Whether the position stays exact through the write: a seek took it with
    // no tree changed since, in this process (the edit count) or by another
    // (the change detection of BeginWrite re-seeks, and of the reads below
    // counts).
    const bool positionExact =
        FState.FTree->FExactAtEditCount == TIndexTree::EditCount() &&
        !FState.FChanges->NoCursorChangeDetection() && !FState.FMode.CachedUpdates;
    const uint32_t changesSeen = FState.FTableChangesSeen;
    const size_t length = FState.FDataTable->RecordLength();
    // The record as the table holds it: the before-image where the caller
    // vouches for it (a calculated field's bytes are the cursor's, so not
    // with those), else read into the writer's own buffer (no allocation a
    // row): nothing the write runs before it stores the record writes
    // through this writer.
    const bool stored = known.BeforeImageStored && !FState.FMode.CachedUpdates &&
                        !FState.FFields.HasExpressionFields() && GetRecordNo(last.data()) == number;
    if (!stored) ReadTableRecord(number, FOldRecord);
    const std::span<const uint8_t> old = stored ? last : std::span<const uint8_t>(FOldRecord);
    assert(!stored || std::ranges::equal(ReadTableRecord(number), old));
    if (!pessimistic && shared) {
      // Another writer changed or deleted the record since the edit began.
      if (GetRecordStatus(old.data()) == RECORD_DELETED ||
          GetRecordHash(old.data()) != GetRecordHash(last.data()))
        FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());
      FState.FSteps->TakeRecordLock(number);
      locks.RecordLock = number;
    } else if (GetRecordStatus(old.data()) == RECORD_DELETED) {
      FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());
    }

    uint8_t* scratch = recordBuffer;
    if (!edit.InBuffer) {
      std::copy_n(recordBuffer, FState.FFields.RecordSize(), FState.FScratchRecord.begin());
      scratch = FState.FScratchRecord.data();
    }
    PutRecordNo(FState.FMode.CachedUpdates ? GetRecordNo(old.data()) : number, scratch);
    CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordID(GetRecordID(old.data()), scratch);
    if (!FState.FMode.CachedUpdates) {
      // The field area was copied unchanged: a hash of the caller's buffer
      // is the scratch record's.
      assert(known.Hash == nullptr || *known.Hash == CalcRecordHash(scratch));
      PutRecordHash(known.Hash != nullptr ? *known.Hash : CalcRecordHash(scratch), scratch);
    }
    // As in an append: the unique indexes' keys, old and new, built once.
    const TKeySources& sources = KeySources();
    // Only the slots of the table's indexes (0 to IndexCount) are read, by
    // the check and the loop below: a row clears those alone, not all 32.
    std::array<TIndexWriter*, INDEX_DEFINITION_SLOTS> built;
    assert(sources.IndexCount < built.size());
    std::fill_n(built.begin(), sources.IndexCount + 1u, nullptr);
    // The caller vouches for the keys only against the table's own record.
    const bool keysKept = known.KeysKept && stored && !sources.TextIndex;
    assert(!keysKept || KeysSame(sources, old.data(), scratch));
    if (!skipKeyChecks && !keysKept) RaiseUniqueKeyViolations(sources, scratch, old.data(), built);
    PutRecordStatus(FState.FMode.CachedUpdates ? RECORD_CACHED : RECORD_LIVE, scratch);

    // The changes: the keys that differ, BLOBs, the record.
    TCursorTextIndex text(FState, sources.TextIndex);
    // The program's text filters may run as the words are split.
    if (sources.TextIndex) {
      if (const TEngineHooks* hooks = FState.FDataDirectory.EngineHooks();
          hooks != nullptr && hooks->FiltersText())
        ++FHookCalls;
    }
    TUndoList undo;
    const bool blobs = FBlobWrites != nullptr && HasBlobFields();
    if (blobs) {
      // Before the text index reads the record's changed BLOBs.
      undo.Add([this, scratch] { FBlobWrites->FreeEmptiedBlobs(scratch); });
      FBlobWrites->EmptyBlankBlobs(scratch);
    }
    bool indexChanged = false;
    bool currentKeyKept = keysKept && indexPos <= sources.IndexCount;
    for (uint8_t pos = 0; !keysKept && pos <= sources.IndexCount; ++pos) {
      // A unique index the key check left without writer keeps its key
      // source: the check compared it already.
      if (built[pos] == nullptr &&
          ((sources.IsUnique(pos) && !skipKeyChecks) || sources.Same(pos, old.data(), scratch))) {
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
    if (sources.TextIndex) {
      undo.Add([&text] { text.Undo(); });
      indexChanged = text.Modified(scratch, old.data(), number) || indexChanged;
    }
    bool blobsWritten = false;
    if (blobs) blobsWritten = FBlobWrites->SaveRecordBlobs(scratch);
    // A record written again with the bytes it holds (the same values) is
    // left as it is: its block stays clean and out of the commit's writes.
    // The header's stamp still moves (the flush below), as for any write.
    if (FState.FMode.CachedUpdates || old.size() < length ||
        !std::equal(scratch, scratch + length, old.begin()))
      FState.FDataTable->PutRecord(number, std::span<const uint8_t>(scratch, length),
                                   FState.FMode.CachedUpdates);
    undo.Commit();
    const uint64_t editCount = TIndexTree::EditCount();
    SetRecordID(scratch, true);

    std::copy_n(scratch, FState.FScratchRecord.size(), FState.FCurrentRecord.begin());
    edit.CurrentTaken = true;
    FlushBuffers({.ForceDataHeader = true,
                  .ForceIndexHeader = indexChanged,
                  .ForceBlobHeader = blobsWritten});
    // A write from an image held elsewhere has no trigger (ModifyHeldRecord).
    if (edit.Image == nullptr)
      FireTrigger(TRIGGER_AFTERUPDATE, number, scratch, FState.FLastRecord.data());
    if (pessimistic && FState.FEditLockWithTransaction) {
      // The lock never left the transaction's set: a caller who keeps it
      // takes it into use now, as the edit would have.
      if (!unlockIt) FState.FDataTable->Locks().RetakeHeldRecord(number);
    } else if (unlockIt && pessimistic) {
      FState.FSteps->UnlockRecord(number);
    }
    // A write that kept the current index's key and the position exact left
    // the record where the position holds it: a seek for the key would land
    // there again, with the same sequence number, while no tree changed after
    // the write's own keys (a trigger's writes) and no range or filter moves
    // the seek (RepositionAtInsertedKey checks both).
    TIndexTree::TKeyPlace place;
    if (positionExact && currentKeyKept && FState.FIndexPos == indexPos &&
        FState.FTableChangesSeen == changesSeen) {
      place.Page = FState.FTree->FCurrentPage.Number();
      place.Pos = FState.FTree->FCurKeyCounter;
      place.Sequence = FState.FTree->FSequenceNumber;
    }
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    if (refreshFilter) {
      // The cursor stands on the record written, not at an end.
      FState.FTree->FBOF = FState.FTree->FEOF = false;
      FState.FRanges->RefreshRangeAndFilterUpdate(number, FState.FCurrentRecord.data(),
                                                  last.data());
      if (FState.FOrder->TakeInsertedKeyPosition(place, editCount, number)) {
        FState.FTree->FExactAtEditCount = editCount;
        FState.FNavigation->RefreshCurrentRecord(DirectionNone);
        FState.FNavigation->VerifyCurrentRecord(DirectionNone);
      } else {
        FState.FNavigation->RepositionCurrentRecord();
      }
    }
    EndWrite(locks, false);
    if (blobs && !FSuppressTriggers) FBlobWrites->ReleaseBeforeImageBlobs(last.data());
  } catch (...) {
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Delete

bool TRecordWriter::FreeStoredRecord(const std::vector<uint8_t>& record, int32_t number,
                                     std::span<const uint8_t> indexPositions,
                                     std::vector<uint8_t>& stored) {
  const size_t length = FState.FDataTable->RecordLength();
  const bool textIndex = KeySources().TextIndex;
  TCursorTextIndex text(FState, textIndex);
  TUndoList undo;
  if (textIndex) undo.Add([&text] { text.Undo(); });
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
  if (!FState.FMode.CachedUpdates)
    PutRecordNo(FState.FDataTable->Counters().NextFreeRecord, stored.data());
  FState.FDataTable->PutRecord(number, stored, FState.FMode.CachedUpdates);
  undo.Commit();
  if (!FState.FMode.CachedUpdates)
    FState.FDataTable->ChangeCounters(
        [&](TTableCounters& c) { c.NextFreeRecord = number; });
  FState.FCounts->DecRecordCount();
  return blobsWritten;
}

void TRecordWriter::RemoveRecord(int32_t recordNumber, uint8_t indexCount) {
  std::vector<uint8_t> positions(indexCount);
  std::iota(positions.begin(), positions.end(), uint8_t{0});
  RemoveRecord(recordNumber, positions);
}

void TRecordWriter::RemoveRecord(int32_t recordNumber, std::span<const uint8_t> indexPositions) {
  FState.RequireOpen();
  FState.FGuards.CheckNotReadOnly();
  const uint8_t indexPos = FState.FIndexPos;
  try {
    const std::vector<uint8_t> record = ReadTableRecord(recordNumber);
    if (GetRecordStatus(record.data()) == RECORD_DELETED)
      FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());
    std::vector<uint8_t> stored;
    const bool blobsWritten = FreeStoredRecord(record, recordNumber, indexPositions, stored);
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
  } catch (...) {
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    throw;
  }
  if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
}

void TRecordWriter::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  FState.RequireOpen();
  FState.FGuards.CheckNotReadOnly();
  for (;;) {
    // No current record: nothing to delete, and no lock taken for it.
    if (FState.AtBOF() && FState.AtEOF()) {
      FState.FValues.ClearRecord(recordBuffer);
      FState.Raise(KORVAL_NOCURRREC, FState.Names());
    }
    FState.FSteps->TakeBeforeImage(FState.FCurrentRecord);
    const int32_t number = FState.FSteps->EditSlot();
    FireTrigger(TRIGGER_BEFOREDELETE, number, FState.FCurrentRecord.data(),
                FState.FLastRecord.data());
    try {
      InternalDeleteRecord(recordBuffer, refreshFilter);
      FState.FSteps->ClearLastRecord();
      return;
    } catch (const std::exception& e) {
      if (HasBlobFields() && !FSuppressTriggers && FBlobWrites != nullptr)
        FBlobWrites->ReleaseBeforeImageBlobs(FState.FLastRecord.data());
      FState.FSteps->ClearLastRecord();
      const uint8_t response = AskErrorHook(ERRORTYPE_DELETE, number, recordBuffer, e);
      if (response == ERRORRESPONSE_RETRY) continue;
      if (response == ERRORRESPONSE_ABORT) throw rtl::EAbort();
      throw;
    }
  }
}

void TRecordWriter::InternalDeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
  const int32_t number = FState.FSteps->EditSlot();
  const bool shared = !FState.FMode.Exclusive && !FState.FMarkedReadOnly;
  TWriteLocks locks;
  const uint8_t indexPos = FState.FIndexPos;
  try {
    BeginWrite(locks);
    FState.FSteps->TakeRecordLock(number);
    if (shared) locks.RecordLock = number;
    // The writer's own buffers (no allocation a row): nothing the delete
    // runs before the trigger after it writes through this writer, and the
    // records are not looked at after it.
    std::vector<uint8_t>& record = FOldRecord;
    ReadTableRecord(number, record);
    // The record must still be the one the caller read (exclusive cursors
    // have no other writer to fear, but a deleted record stays deleted).
    if (GetRecordStatus(record.data()) == RECORD_DELETED ||
        (shared && GetRecordHash(recordBuffer) != GetRecordHash(record.data())))
      FState.Raise(KORVAL_KEYORRECDELETED, FState.Names());

    std::array<uint8_t, INDEX_DEFINITION_SLOTS> positions;
    std::iota(positions.begin(), positions.end(), uint8_t{0});
    const size_t indexes =
        std::min(size_t{FState.FDataTable->IndexCount()} + 1, positions.size());
    std::vector<uint8_t>& stored = FStoredRecord;
    const bool blobsWritten =
        FreeStoredRecord(record, number, std::span(positions).first(indexes), stored);

    std::copy(stored.begin(), stored.end(), FState.FCurrentRecord.begin());
    FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = blobsWritten});
    std::fill(FState.FScratchRecord.begin(), FState.FScratchRecord.end(), 0);
    PutRecordNo(number, FState.FScratchRecord.data());
    FireTrigger(TRIGGER_AFTERDELETE, number, FState.FScratchRecord.data(),
                FState.FLastRecord.data());
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    if (refreshFilter) {
      FState.FRanges->RefreshRangeAndFilterDelete(number, FState.FCurrentRecord.data());
      FState.FNavigation->RepositionCurrentRecord();
    }
    EndWrite(locks, false);
    if (HasBlobFields() && !FSuppressTriggers && FBlobWrites != nullptr)
      FBlobWrites->ReleaseBeforeImageBlobs(FState.FLastRecord.data());
  } catch (...) {
    if (FState.FIndexPos != indexPos) FState.FSteps->SelectIndexPos(indexPos);
    EndWrite(locks, true);
    throw;
  }
}

void TRecordWriter::CancelRecord() {
  FState.RequireOpen();
  const int32_t number = FState.FSteps->EditSlot();
  FState.FSteps->ClearLastRecord();
  // Only an edit holds a lock: an insert's before-image is empty.
  if (number != 0 && FState.FDataDirectory.LockProtocol() == lpPessimistic &&
      FState.FDataTable->Locks().RecordIsLocked(number))
    FState.FSteps->UnlockRecord(number);
}

}  // namespace korval
