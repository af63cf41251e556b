/*
 * Lets cursor code run against one table held in memory, with changes and failures that a test
 * arms beforehand and counters it reads afterwards. TFakeDirectory hands the cursor a table it
 * does not own; record calls end in a vector of byte buffers, while index calls go through a page
 * cache to a TIndexFile kept in memory. Locks and flushes are objects of their own that reach back
 * into the table as friends, so they share its data stamp, read-lock count, pending change report
 * and page cache.
 */
#pragma once
// A table and a database for cursor tests (never linked into the engine):
// records in memory, indexes in an in-memory index file whose pages are
// cached as page objects with use counts, and a database that hands out that
// one table. A test can make a later record or page fetch report another
// process's change, and can change the header stamps as another process's
// write would.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/table/record_layout.h"

namespace korval::testing {

// The code and text of the engine error `f` raises; code 0 when none.
struct TRaised {
  int32_t Code = 0;
  std::string Message;
};

template <typename F>
TRaised Raised(F&& f) {
  // Only engine errors are turned into a result; an exception of another type passes through to
  // the caller.
  try {
    f();
  } catch (const EKORVALEngineError& e) {
    return {e.ErrorCode(), e.what()};
  }
  return {};
}

struct TFakeIndex {
  AnsiString Name;
  // Copied in this order into the definition's KeyFields, so the first entry is the leading key
  // field.
  std::vector<uint16_t> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  std::vector<bool> Descending;  // per key field; empty: all ascending
};

// Declared ahead because the lock and flush classes keep a reference to the table while the table
// holds both as members. Their methods that touch its fields are therefore defined after the
// class.
class TFakeTable;

// The fake table's record, table, semaphore and write locks, held in this
// object and counted.
class TFakeTableLocks final : public TTableLocks {
public:
  explicit TFakeTableLocks(TFakeTable& table) noexcept : FTable(table) {}

  // A record lock registers a read-lock use, as the real table's does.
  bool LockRecord(int32_t recordNumber) override;
  void UnlockRecord(int32_t recordNumber) override { FLockedRecords.erase(recordNumber); }
  // Reports another process's change when the table was told to.
  bool LockTable() override;
  void UnlockTable() override { FTableLocked = false; }
  bool TableIsLocked() const noexcept override { return FTableLocked; }
  bool RecordIsLocked(int32_t recordNumber) const override {
    return FLockedRecords.count(recordNumber) != 0;
  }
  // False when the semaphore is already held, since the set then refuses the insertion;
  // UnlockSemaphore likewise returns false for one that is not held.
  bool LockSemaphore(int32_t n) override { return FSemaphores.insert(n).second; }
  bool UnlockSemaphore(int32_t n) override { return FSemaphores.erase(n) != 0; }
  bool WriteLocked() const noexcept override { return false; }
  // FWriteLocks only grows, while the depth falls again with each unlock. Two nested locks and
  // their unlocks leave WriteLocks() at 2 and WriteLockDepth() at 0.
  bool WriteLockTable() override {
    ++FWriteLocks;
    ++FWriteLockDepth;
    return false;
  }
  void WriteUnlockTable() override { --FWriteLockDepth; }

  // For the tests
  int32_t WriteLockDepth() const { return FWriteLockDepth; }
  int32_t WriteLocks() const { return FWriteLocks; }
  int32_t LockedRecordCount() const { return static_cast<int32_t>(FLockedRecords.size()); }

private:
  TFakeTable& FTable;
  std::set<int32_t> FLockedRecords;
  std::set<int32_t> FSemaphores;
  bool FTableLocked = false;
  int32_t FWriteLocks = 0;
  int32_t FWriteLockDepth = 0;
};

// The fake table's flushes: counted; a forced data header and a stamp
// update advance the data stamp as a shared table's write does, and freeing
// drops the cached pages.
class TFakeTableFlushing final : public TTableFlushing {
public:
  explicit TFakeTableFlushing(TFakeTable& table) noexcept : FTable(table) {}

  void FlushBuffers(const TFlushOptions& options) override;
  void UpdateHeaderStamps(bool updateDataHeader, bool, bool) override;
  void FreeBuffers(const TFreeOptions&) override;
  void FlushOSBuffers() override {}
  bool WritesAhead() const override { return false; }
  bool FlushesEachWrite() const override { return false; }

  // For the tests
  int32_t Flushes() const { return FFlushes; }
  int32_t IndexHeaderFlushes() const { return FIndexHeaderFlushes; }
  int32_t StampUpdates() const { return FStampUpdates; }

private:
  TFakeTable& FTable;
  int32_t FFlushes = 0;
  int32_t FIndexHeaderFlushes = 0;
  int32_t FStampUpdates = 0;
};

class TFakeTable : public TCursorTable {
public:
  // The index file, the cached pages and the trees built here all take this one size, and
  // IndexPageSize() reports it to the cursor, so they agree on how large a page is.
  static constexpr uint16_t PAGE_SIZE = 1024;

  // `fields`: name, type, length; laid out as a new table. The primary index
  // is the automatic one over the RecordID.
  TFakeTable(std::vector<TFieldDefinition> fields, const std::vector<TFakeIndex>& indexes)
      : FFields(std::move(fields)) {
    // The record length is computed from the fields once they are laid out, and the index
    // definitions below measure their keys over the same list, so this comes first.
    LayOutFields(FFields);
    FRecordLength = static_cast<uint16_t>(ComputeRecordLength(FFields));
    TTableFileParams params;
    params.TableName = "kamoku";
    params.DatabaseName = "Memory";
    params.SignatureDigest = MD5DigestString("IKSNEV_MOE");
    FFile = std::make_unique<TIndexFile>(params, PAGE_SIZE, &FRegistry);
    FFile->SetInMemory(true);
    FFile->SetFileName("Memory\\kamoku.idx");
    FFile->CreateFile();
    // The primary index goes in before the secondary ones; ForEachIndex later visits positions 0
    // to IndexCount() inclusive, with 0 for the primary.
    TIndexDefinition primary = AutomaticPrimaryIndexDefinition();
    FFile->Definitions().AddPrimaryIndex(primary, FFields);
    for (const TFakeIndex& index : indexes) {
      TIndexDefinition d;
      d.IndexName = index.Name;
      d.KeyUnique = index.Unique;
      d.KeyCaseInsensitive = index.CaseInsensitive;
      d.KeyFieldCount = static_cast<uint8_t>(index.Fields.size());
      for (size_t i = 0; i < index.Fields.size(); ++i) {
        d.KeyFields[i] = index.Fields[i];
        // A Descending list shorter than Fields leaves the remaining fields ascending: with two
        // key fields and Descending {true}, the first is descending and the second ascending.
        d.KeyDescendingFields[i] = i < index.Descending.size() && index.Descending[i];
      }
      // KeyLength reads the definition, so the fields and flags are filled in first. A key that is
      // not unique gets room for the record's suffix, which tells records with equal values apart.
      d.KeySize =
          static_cast<uint16_t>(KeyLength(d, FFields) + (d.KeyUnique ? 0 : KEY_SUFFIX_SIZE));
      FFile->Definitions().AddSecondaryIndex(d, FFields);
    }
  }
  ~TFakeTable() override { FFile->CloseFile(); }

  // -------------------------------------------------------------------------
  // TCursorTable
  bool ReadOnly() const override { return FReadOnly; }
  bool MarkedReadOnly() const override { return FMarkedReadOnly; }
  bool MissingIndex() const override { return false; }
  bool InTransaction() const override { return false; }
  int32_t LocaleID() const override { return 0; }
  int32_t PhysicalRecordsUsed() const override { return static_cast<int32_t>(FRecords.size()); }
  uint16_t RecordLength() const override { return FRecordLength; }
  std::span<const TFieldDefinition> Fields() const override { return FFields; }
  uint16_t BlobFieldCount() const override { return 0; }
  int32_t BlobBlockBufferSize() const override { return 1006; }
  TTableCounters Counters() const override { return FCounters; }
  void SetCounters(const TTableCounters& value) override { FCounters = value; }
  // The data stamp is this object's own counter and the index stamp is the file's; the third stamp
  // stays 0.
  TTableStamps UpdateStamps() const override { return {FDataStamp, FFile->LastUpdateStamp(), 0}; }
  TFakeTableLocks& Locks() override { return FLocks; }
  TFakeTableFlushing& Flushing() override { return FFlushing; }
  uint8_t IndexCount() const override { return FFile->Definitions().IndexCount(); }
  const TIndexDefinition& GetIndexDefinition(uint8_t indexPos) const override {
    return FFile->Definitions().GetIndexDefinition(indexPos);
  }
  uint64_t IndexDefinitionsVersion() const override { return FFile->Definitions().Version(); }
  uint16_t IndexPageSize() const override { return PAGE_SIZE; }
  TPageKeyLayout PageKeyLayout(uint8_t indexPos) const override {
    return FFile->Definitions().PageKeyLayout(indexPos);
  }
  int32_t GetRootPageNumber(uint8_t indexPos) const override {
    return FFile->PageNumbers().GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) override {
    FFile->PageNumbers().SetRootPageNumber(indexPos, value);
  }
  int32_t PhysicalPagesUsed() const override { return FFile->IOBlocksUsed(); }

  bool GetRecord(TCacheCursor* cursor, int32_t recordNum, bool readAhead, uint8_t direction,
                 std::span<uint8_t> dest) override {
    // Tested before the change countdown, so a fetch that fails this way does not use up a step of
    // ReportChangeAtFetch.
    if (FFailReads) RaiseError(KORVAL_READERR, TErrorNames().Table("kamoku"));
    // On a reported change the caller gets false, with dest untouched and the read not counted.
    if (ChangeReported()) return false;
    // Record numbers start at 1, hence the minus one where the vector is indexed; 0 and numbers
    // past the last slot raise an error. A deleted record still has its slot and can be read.
    if (recordNum < 1 || recordNum > PhysicalRecordsUsed())
      RaiseError(KORVAL_FILECORRUPT, TErrorNames().Table("kamoku"));
    // Keeps the count the cursor asked for so that a test can look at it. Reads without a cursor
    // or without read-ahead leave the earlier value in place.
    if (cursor != nullptr && readAhead) FLastReadAhead = cursor->RecordReadAheadCount(direction, 8);
    const auto& record = FRecords[recordNum - 1];
    std::copy(record.begin(), record.end(), dest.begin());
    ++FRecordReads;
    return true;
  }
  bool GetPage(TCacheCursor*, uint8_t indexPos, int32_t pageNum, TPage*& page) override {
    if (FFailReads) RaiseError(KORVAL_READERR, TErrorNames().Table("kamoku"));
    if (ChangeReported()) return false;
    // Creates an empty entry when the page is not cached yet. Map entries keep their address, so
    // the reference holds while others are added.
    TCached& cached = FCache[pageNum];
    if (!cached.Page) {
      // The page is read into an object of its own and enters the cache only when the read
      // succeeded. The key layout is set first, from the index position of this first fetch; later
      // fetches of a cached page do not use indexPos.
      auto fresh = std::make_unique<TPage>(PAGE_SIZE);
      fresh->Initialize(FFile->Definitions().PageKeyLayout(indexPos));
      try {
        FFile->Pages().ReadPage(pageNum, *fresh);
      } catch (...) {
        // Removes the entry made above, so that a failed read leaves no entry without a page and
        // the next fetch tries to read again.
        FCache.erase(pageNum);
        throw;
      }
      cached.Page = std::move(fresh);
    }
    // Each successful fetch adds one use, which the caller gives back with PutPage. The cache owns
    // the page, and the caller only borrows the pointer.
    ++cached.UseCount;
    page = cached.Page.get();
    return true;
  }
  void PutPage(TPage* page) noexcept override {
    auto it = FCache.find(page->Number());
    // A release that matches no fetch is counted rather than raised, because this method is
    // noexcept; a test checks BadReleases() for it.
    if (it == FCache.end() || it->second.UseCount == 0) {
      ++FBadReleases;
      return;
    }
    --it->second.UseCount;
    // A changed page is written at every release, even while other uses remain, so the file has
    // its contents before FreeBuffers drops the cache.
    if (page->IsDirty()) FFile->Pages().WritePage(*page);
  }
  TPage* AllocatePage(uint8_t indexPos) override {
    const int32_t number = FFile->PageNumbers().GetNextFreePageNumber();
    // Filed under the number about to be taken, because PutPage finds the entry by the page's own
    // number. An entry left from an earlier life of that page is used again, with its page object.
    TCached& cached = FCache[number];
    if (!cached.Page) cached.Page = std::make_unique<TPage>(PAGE_SIZE);
    FFile->Pages().TakePage(*cached.Page, indexPos);
    ++cached.UseCount;
    return cached.Page.get();
  }
  void FreePage(TPage* page) override {
    // The page goes back to the file while the caller's use still holds it; PutPage then drops
    // that use and writes the page if it is dirty.
    FFile->Pages().ReleasePage(*page);
    PutPage(page);
  }
  bool ReadLockTable() override {
    ++FReadLocks;
    // Reports the change once and clears the flag. LockTable uses the same flag, so whichever of
    // the two runs first takes the report.
    return std::exchange(FChangeOnReadLock, false);
  }
  void ReadUnlockTable() noexcept override { ++FReadUnlocks; }

  // -------------------------------------------------------------------------
  // For the tests

  // A new record from `values` (one per field, as the value bytes the
  // record holds; an empty vector leaves the field blank) in the next slot;
  // returns its record number.
  int32_t AddRecord(const std::vector<std::vector<uint8_t>>& values) {
    std::vector<uint8_t> record(FRecordLength, 0);
    // The RecordID must be in the record before the index keys are built, as the primary index is
    // over it.
    PutRecordID(++FCounters.LastRecordID, record.data());
    for (size_t i = 0; i < values.size() && i < FFields.size(); ++i) {
      if (values[i].empty()) continue;
      const TFieldDefinition& field = FFields[i];
      // A field is a flag byte followed by its data, and 1 marks it as filled. With Offset 20 and
      // a four-byte value, byte 20 becomes 1 and bytes 21 to 24 take the value. Longer values are
      // cut at DataSize, and shorter ones leave zeros behind them.
      record[field.Offset] = 1;
      std::copy_n(values[i].begin(), std::min<size_t>(values[i].size(), field.DataSize),
                  record.begin() + field.Offset + 1);
    }
    FRecords.push_back(record);
    // The record is already in the vector, so its size is the one-based number that the index
    // entries carry: the first record gets 1.
    const int32_t number = static_cast<int32_t>(FRecords.size());
    ForEachIndex([&](TIndexTree& tree,
                     const std::vector<uint8_t>& key) { tree.InsertIndexKey(key.data(), number); },
                 record);
    ++FCounters.RecordCount;
    return number;
  }
  // Another writer changes the record's hash (and so its contents).
  void TouchRecord(int32_t number) {
    auto& record = FRecords[number - 1];
    TMD5Digest hash = GetRecordHash(record.data());
    // One changed word is enough to make the hash differ. The field bytes, index entries, counters
    // and stamps stay as they were, so only a comparison of the record itself shows the change.
    ++hash.A;
    PutRecordHash(hash, record.data());
  }
  void DeleteRecord(int32_t number) {
    auto& record = FRecords[number - 1];
    // The keys are rebuilt from the record as it stands, so its contents must still be those its
    // index entries were made from. The slot stays and is only marked deleted: RecordCount falls,
    // while PhysicalRecordsUsed() and the other record numbers do not move.
    ForEachIndex(
        [&](TIndexTree& tree, const std::vector<uint8_t>& key) { tree.RemoveIndexKey(key.data()); },
        record);
    PutRecordStatus(RECORD_DELETED, record.data());
    --FCounters.RecordCount;
  }
  // As another process's write: the stamps change.
  void ChangeStamps() { ++FDataStamp; }
  // The n-th record or page fetch from now reports another process's change.
  void ReportChangeAtFetch(int32_t n) { FChangeAfter = n; }
  // The next read lock or table lock reports another process's change.
  void ReportChangeOnReadLock() { FChangeOnReadLock = true; }
  // Every record and page fetch fails with a read error until cleared.
  void FailReads(bool fail) { FFailReads = fail; }
  // The two flags are independent: ReadOnly() returns the first and MarkedReadOnly() the second.
  void SetReadOnly(bool readOnly, bool marked) {
    FReadOnly = readOnly;
    FMarkedReadOnly = marked;
  }
  // Sums the uses over all cached pages, so a page fetched twice counts as 2. It is 0 once every
  // fetched or allocated page has been put back.
  int32_t HeldPages() const {
    int32_t held = 0;
    for (const auto& [number, cached] : FCache) held += cached.UseCount;
    return held;
  }
  int32_t BadReleases() const { return FBadReleases; }
  int32_t RecordReads() const { return FRecordReads; }
  int32_t ReadLocks() const { return FReadLocks; }
  int32_t ReadUnlocks() const { return FReadUnlocks; }
  int32_t LastReadAhead() const { return FLastReadAhead; }
  const std::vector<uint8_t>& Record(int32_t number) const { return FRecords[number - 1]; }

private:
  struct TCached {
    std::unique_ptr<TPage> Page;
    int32_t UseCount = 0;
  };
  // Counts record and page fetches together. After ReportChangeAtFetch(3) the counter goes 2, 1, 0
  // and the third fetch reports the change; at 0 the first test stops the countdown, so later
  // fetches are normal until it is armed again.
  bool ChangeReported() { return FChangeAfter > 0 && --FChangeAfter == 0; }
  template <typename F>
  void ForEachIndex(F&& f, const std::vector<uint8_t>& record) {
    // IndexCount() leaves out the primary index, so the loop includes the upper bound: with three
    // secondary indexes it visits positions 0, 1, 2 and 3.
    for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
      // Each index gets a binding and tree of its own with no cursor behind it, so a test's change
      // to the table moves no cursor position.
      TCursorPages pages(*this, nullptr, TErrorNames().Table("kamoku"));
      pages.SelectIndexPos(pos);
      TIndexTree tree(pages, PAGE_SIZE);
      std::vector<uint8_t> key(pages.KeyLayout().KeySize, 0);
      // The locale is 0, as LocaleID() reports, so these keys are built under the same locale as
      // those a cursor's index writer builds for this table.
      BuildIndexKey(GetIndexDefinition(pos), FFields, 0, record.data(), key);
      f(tree, key);
    }
  }

  std::vector<TFieldDefinition> FFields;
  uint16_t FRecordLength = 0;
  // Stands before FFile, which is given a pointer to it: members are destroyed in reverse order,
  // so the registry outlives the file.
  TFileRegistry FRegistry;
  std::unique_ptr<TIndexFile> FFile;
  std::map<int32_t, TCached> FCache;
  std::vector<std::vector<uint8_t>> FRecords;
  TTableCounters FCounters;
  int32_t FDataStamp = 1;
  int32_t FChangeAfter = 0;
  bool FChangeOnReadLock = false;
  bool FFailReads = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  int32_t FBadReleases = 0;
  int32_t FReadLocks = 0;
  int32_t FReadUnlocks = 0;
  int32_t FRecordReads = 0;
  int32_t FLastReadAhead = 0;

  TFakeTableLocks FLocks{*this};
  TFakeTableFlushing FFlushing{*this};
  friend class TFakeTableLocks;
  friend class TFakeTableFlushing;

  // -------------------------------------------------------------------------
  // Writing: records written in place; the locks and flushes are the parts
  // above.
public:
  void PutRecord(int32_t recordNum, std::span<const uint8_t> source,
                 bool /*keepNumber*/ = false) override {
    if (FFailPutRecord) {
      // Cleared before raising, so only this one write fails and a retry goes through. The failed
      // write changes no record and is not counted.
      FFailPutRecord = false;
      RaiseError(KORVAL_WRITEERR, TErrorNames().Table("kamoku"));
    }
    // One past the last record is allowed and appends a slot: with 3 records, 4 adds one and 5
    // raises an error. Index entries and RecordCount are not touched here, unlike in AddRecord, so
    // they are left to the caller.
    if (recordNum < 1 || recordNum > PhysicalRecordsUsed() + 1)
      RaiseError(KORVAL_FILECORRUPT, TErrorNames().Table("kamoku"));
    if (recordNum == PhysicalRecordsUsed() + 1) FRecords.emplace_back(FRecordLength, 0);
    // Copies as many bytes as source has, so source must not be longer than the record length.
    std::copy(source.begin(), source.end(), FRecords[recordNum - 1].begin());
    ++FRecordWrites;
  }

  // The next PutRecord fails with a write error.
  void FailNextPutRecord() { FFailPutRecord = true; }
  int32_t RecordWrites() const { return FRecordWrites; }

private:
  bool FFailPutRecord = false;
  int32_t FRecordWrites = 0;
};

inline bool TFakeTableLocks::LockRecord(int32_t recordNumber) {
  // A second lock on the same record raises an error whoever asks, as the set does not record an
  // owner. The check comes first, so a refused lock is not counted as a read-lock use.
  if (FLockedRecords.count(recordNumber) != 0)
    RaiseError(KORVAL_RECLOCKFAILED, TErrorNames().Table("kamoku"));
  FLockedRecords.insert(recordNumber);
  ++FTable.FReadLocks;
  return false;
}

inline bool TFakeTableLocks::LockTable() {
  if (FTableLocked) RaiseError(KORVAL_LOCKED, TErrorNames().Table("kamoku"));
  // The lock is taken even when a change is reported; the result only tells the caller that what
  // it has read may be out of date.
  FTableLocked = true;
  return std::exchange(FTable.FChangeOnReadLock, false);
}

inline void TFakeTableFlushing::FlushBuffers(const TFlushOptions& options) {
  ++FFlushes;
  // Only a forced data header moves the data stamp; a forced index header is just counted, and a
  // plain flush raises FFlushes alone.
  if (options.ForceDataHeader) ++FTable.FDataStamp;
  if (options.ForceIndexHeader) ++FIndexHeaderFlushes;
}

inline void TFakeTableFlushing::UpdateHeaderStamps(bool updateDataHeader, bool, bool) {
  ++FStampUpdates;
  if (updateDataHeader) ++FTable.FDataStamp;
}

// The next fetch of a page reads it from the index file again. The cache owns the pages, so a
// pointer obtained before this call must not be used after it.
inline void TFakeTableFlushing::FreeBuffers(const TFreeOptions&) { FTable.FCache.clear(); }

class TFakeDirectory : public TCursorDirectory {
public:
  explicit TFakeDirectory(TCursorTable* table) : FTable(table) {}

  TCursorTable* OpenDataTable(const TOpenTableRequest& request) override {
    // Kept before the check below, so a test can see the request of a failed open too, although
    // FOpens counts only those that succeeded. A directory made with a null table acts as one
    // where the table does not exist.
    FLastOpen = request;
    if (FTable == nullptr) RaiseError(KORVAL_OSENOENT, TErrorNames().Table(request.TableName));
    ++FOpens;
    return FTable;
  }
  // Only notes the request: the table belongs to the test and stays usable, so a cursor can open
  // it again.
  void CloseDataTable(TCursorTable*, const TCloseTableRequest& request) override {
    FLastClose = request;
    ++FCloses;
  }
  // FCursors is the number registered now, not a total, and returns to 0 when each added cursor
  // has been removed.
  void AddDataCursor(TDirectoryCursor*) override { ++FCursors; }
  void RemoveDataCursor(TDirectoryCursor*) noexcept override { --FCursors; }
  AnsiString ProperDataDirectoryName() const override { return "AAA"; }
  AnsiString OriginName() const override { return "\\books\\2024\\"; }
  void CheckTransaction() override { ++FTransactionChecks; }
  bool StrictChangeDetection() const override { return FStrict; }
  TLockProtocol LockProtocol() const override { return lpPessimistic; }
  uint8_t FilterIndexThreshhold() const override { return FFilterIndexThreshhold; }

  TCursorTable* FTable;
  TOpenTableRequest FLastOpen;
  TCloseTableRequest FLastClose;
  int32_t FOpens = 0;
  int32_t FCloses = 0;
  int32_t FCursors = 0;
  int32_t FTransactionChecks = 0;
  // This and the threshold below are plain public fields that a test sets to change what the
  // directory reports to the cursor.
  bool FStrict = false;
  uint8_t FFilterIndexThreshhold = 1;

  // -------------------------------------------------------------------------
  // Record writing
  TEngineHooks* EngineHooks() override { return &FHooks; }
  THookSession* HookSession() override { return nullptr; }
  TDataDirectory* HookDataDirectory() override { return nullptr; }
  // Keeps only the latest value, where a test can read it back; there is no session object behind
  // it, as HookSession() returns null.
  void SetSessionLastAutoInc(int32_t value) override { FSessionLastAutoInc = value; }

  TEngineHooks FHooks;
  int32_t FSessionLastAutoInc = 0;
};

}  // namespace korval::testing
