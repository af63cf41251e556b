#pragma once
// The race's engine sides: the storage layer driven directly (TEngineJournal:
// records of the shared table object and B-tree operations over the table's
// page cache, with the locks and checks a cursor performs), and the table
// as the program reaches it through a database and table cursors
// (TCursorJournal).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/journal_race/journal_schema.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"

namespace korval::journal_race {

class TBenchLockFileLocks final : public TTableLockFileLocks {
public:
  explicit TBenchLockFileLocks(TDataTableLocks& entry) : FEntry(entry) {}
  bool ReadLock() override { return FEntry.ReadLock(); }
  void ReadUnlock() override {
    if (FEntry.Has(lsReadLocked)) FEntry.ReadUnlock();
  }
  bool WriteLock(bool transLock) override { return FEntry.WriteLock(transLock); }
  void WriteUnlock(bool transUnlock) override {
    if (FEntry.Has(lsWriteLocked))
      FEntry.WriteUnlock(transUnlock);
    else if (transUnlock && FEntry.Has(lsTransLocked))
      FEntry.TransUnlock();
  }
  bool TransLock() override { return FEntry.TransLock(); }
  void TransUnlock() override {
    if (FEntry.Has(lsTransLocked)) FEntry.TransUnlock();
  }
  bool HoldsLock() const override { return FEntry.LockStates() != 0; }
  // Transactions here are restricted: the database never takes all bytes.
  void MarkTransLocked() override {}

private:
  TDataTableLocks& FEntry;
};

// A database of one disk folder with its lock file; restricted transactions.
class TBenchDatabase final : public TTableDatabase {
public:
  TBenchDatabase(TDataEngine& engine, TDataSession& session, AnsiString path)
      : FSession(session), FPath(std::move(path)), FLocks(engine, {FPath, "AAA", false}) {
    FLocks.Open();
  }
  TDataSession& Session() const override { return FSession; }
  AnsiString DirectoryPath() const override { return FPath; }
  AnsiString ProperName() const override { return "AAA"; }
  bool InMemory() const override { return false; }
  bool ReadOnly() const override { return false; }
  bool KeepTablesOpen() const override { return false; }
  bool RestrictedTransaction() const override { return true; }
  TTableLockFileLocks* AddDataTable(std::string_view tableName) override {
    if (!FEntry) FEntry = std::make_unique<TBenchLockFileLocks>(FLocks.AddDataTable(tableName));
    return FEntry.get();
  }

private:
  TDataSession& FSession;
  AnsiString FPath;
  TDataDirectoryLocks FLocks;
  std::unique_ptr<TBenchLockFileLocks> FEntry;
};

// What the cache asks of a cursor: no other process changes the table; a
// forward read takes as many records as the cache allows.
class TBenchCursor final : public TCacheCursor {
public:
  bool TryReadLockTable() override { return false; }
  int32_t RecordReadAheadCount(uint8_t, int32_t limit) override { return limit; }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view) override {}
};

// The pages of one index of the table, through the table's page cache.
class TTablePages final : public TPageProvider {
public:
  TTablePages(TDataTable& table, TCacheCursor* cursor, uint8_t indexPos,
              std::span<const TFieldDefinition> fields)
      : FTable(table),
        FCursor(cursor),
        FIndexPos(indexPos),
        FDefinition(table.Definitions().GetIndexDefinition(indexPos)),
        FLayout(table.IndexFile()->Definitions().PageKeyLayout(indexPos)),
        FComparer(FDefinition, indexPos, fields, table.Header().GetLocaleID()) {}

  const TPageKeyLayout& KeyLayout() const override { return FLayout; }
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const override {
    return FComparer.CompareKeys(left, right, length);
  }
  bool KeysCompareAsBytes() const override { return FComparer.PlainBytes(); }
  bool GetPage(int32_t pageNumber, TPage*& page) override {
    return FTable.Blocks().GetPage(FCursor, FIndexPos, pageNumber, page);
  }
  void PutPage(TPage* page) noexcept override { FTable.Blocks().PutPage(page); }
  // The free chain's head, else the page after the last one, which the
  // cache appends and counts itself.
  TPage* AllocatePage() override {
    TIndexFile& file = *FTable.IndexFile();
    const int32_t number = file.PageNumbers().GetNextFreePageNumber();
    const bool reused = number <= file.IOBlocksUsed();
    TPage* page = nullptr;
    if (!FTable.Blocks().GetPage(FCursor, FIndexPos, number, page))
      throw std::runtime_error("changed");
    if (reused) {
      const int32_t next = page->RightNumber();
      if (!file.PageNumbers().ValidPageNumber(next) || next == number) {
        FTable.Blocks().PutPage(page);
        RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
      }
      file.PageNumbers().SetNextFreePageNumber(next);
    }
    page->Initialize(FLayout);
    page->SetNumber(number);
    page->SetDirty(true);
    return page;
  }
  void FreePage(TPage* page) override {
    FTable.IndexFile()->Pages().ReleasePage(*page);
    FTable.Blocks().PutPage(page);
  }
  int32_t GetRootPageNumber() const override {
    return FTable.Header().GetRootPageNumber(FIndexPos);
  }
  void SetRootPageNumber(int32_t value) override {
    FTable.Header().SetRootPageNumber(FIndexPos, value);
  }
  int32_t PagesUsed() const override { return FTable.Statistics().GetPhysicalPagesUsed(); }
  int32_t PhysicalRecordsUsed() const override {
    return FTable.Statistics().GetPhysicalRecordsUsed();
  }
  TErrorNames ErrorNames() const override {
    TErrorNames names;
    names.TableName = "denpyou1";
    names.IndexName = FDefinition.IndexName;
    return names;
  }
  AnsiString IndexName() const override { return FDefinition.IndexName; }

  const TIndexDefinition& Definition() const { return FDefinition; }

private:
  TDataTable& FTable;
  TCacheCursor* FCursor;
  uint8_t FIndexPos;
  TIndexDefinition FDefinition;
  TPageKeyLayout FLayout;
  TKeyComparer FComparer;
};

// An engine of its own with one session, and the table's fields and
// definition. Derived sides free their databases before the engine goes.
// The table caches' budget: 0 keeps the engine's defaults; otherwise that
// many MiB, half for records and half for index pages.
class TEngineSide {
protected:
  explicit TEngineSide(int32_t cacheMiB) : FFields(JournalFields()) {
    if (cacheMiB > 0) {
      TEngineSettings s = FEngine.Settings();
      s.MaxDataBufferSize = s.MaxIndexBufferSize = cacheMiB * (1 << 19);
      s.MaxDataBufferCount = s.MaxIndexBufferCount = cacheMiB * (1 << 19) / 128;
      FEngine.SetSettings(s);
    }
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
  }

  // "denpyou1": primary key SNo, Sub_No; "hizuke" on hizuke, SNo, Sub_No.
  TTableCreateParams TableParams() const {
    TTableCreateParams p;
    p.Fields = FFields;
    p.UserMajorVersion = 1;
    p.PrimaryIndex = KeyDefinition({1, 2}, true, "", FFields);
    p.SecondaryIndexes.push_back(KeyDefinition({3, 1, 2}, false, "hizuke", FFields));
    p.IndexPageSize = 4096;
    return p;
  }

  // `utf8` in CP932, cut to `room` bytes between characters and terminated,
  // in a buffer of the side's own that every text reuses, as a caller
  // converting many values keeps one: SQLite's side binds the caller's bytes
  // where they are.
  std::string_view Cp932Text(const std::string& utf8, size_t room) const {
    rtl::Utf8ToCp932(utf8, FText);
    FText.resize(rtl::LeftBytesMbcs(FText, room));
    return FText;
  }

  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::vector<TFieldDefinition> FFields;

private:
  mutable AnsiString FText;
};

// The table "denpyou1" in a folder, opened shared, with its two indexes.
class TEngineJournal : private TEngineSide {
public:
  TEngineJournal(const AnsiString& folder, std::span<const TJournalLine> lines,
                 int32_t cacheMiB = 0)
      : TEngineSide(cacheMiB), FLines(lines) {
    FDatabase = std::make_unique<TBenchDatabase>(FEngine, *FSession, folder);
    FRecordLength = static_cast<size_t>(ComputeRecordLength(FFields));
    FProbe.resize(FRecordLength);
  }
  ~TEngineJournal() { Close(); }

  void Create() {
    Close();
    auto table = std::make_unique<TDataTable>(*FDatabase, "denpyou1");
    const TTableCreateParams p = TableParams();
    table->CreateTable(p);
    table->Buffers().FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
    table->CloseTable(false, false);
    // Opened again as the program opens it: shared, with its lock-file entry.
    FTable = std::make_unique<TDataTable>(*FDatabase, "denpyou1");
    FTable->OpenTable(false, true);
    FPrimaryPages = std::make_unique<TTablePages>(*FTable, &FCursor, PRIMARY_INDEX_POS, FFields);
    FHizukePages = std::make_unique<TTablePages>(*FTable, &FCursor, HizukeIndexPos, FFields);
    FPrimary = std::make_unique<TIndexTree>(*FPrimaryPages, 4096);
    FHizuke = std::make_unique<TIndexTree>(*FHizukePages, 4096);
  }

  void Close() {
    FPrimary.reset();
    FHizuke.reset();
    FPrimaryPages.reset();
    FHizukePages.reset();
    if (FTable) {
      FTable->CloseTable(false, false);
      FTable->DeleteTable();
      FTable.reset();
    }
  }

  // Every line in one transaction, as a cursor appends (the transaction
  // start detected other processes' changes and holds the transaction
  // byte, so no write lock per line): the record built field by field
  // (CP932 texts), the unique check, the record ID and hash, a free slot, the
  // keys of both indexes; a commit, `forced` to disk or not.
  void AppendAll(bool tableLock, bool forced = false) {
    if (tableLock) FTable->Locks().LockTable();
    FTable->StartTransaction();
    std::vector<uint8_t> record(FRecordLength);
    for (const TJournalLine& l : FLines) {
      Image(l, record);
      BuildKey(*FPrimaryPages, record.data(), FKey);
      if (FPrimary->FindIndexKey(FKey.data())) FPrimary->RaiseKeyViolation();
      EncodeFixed32(&record[RECORD_ID_OFFSET],
                    static_cast<uint32_t>(FTable->Header().GetNextRecordID()));
      StampHash(record);
      int32_t number = 0;
      if (!FTable->DataFile().AddRecord(&FCursor, record.data(), number))
        throw std::runtime_error("changed");
      FTable->Header().IncRecordCount();
      FPrimary->InsertIndexKey(FKey.data(), number);
      BuildKey(*FHizukePages, record.data(), FKey);
      FHizuke->InsertIndexKey(FKey.data(), number);
    }
    FTable->CommitTransaction(forced, true);
    if (tableLock) FTable->Locks().UnlockTable();
  }

  // A primary-key look-up under the table read lock; the record copied out
  // as into a cursor's buffer. Returns Lkingaku.
  double Seek(int32_t sno, int32_t subNo) {
    FTable->Locks().ReadLockTable();
    std::fill(FProbe.begin(), FProbe.end(), 0);
    PutInteger(FProbe, 0, sno);
    PutInteger(FProbe, 1, subNo);
    BuildKey(*FPrimaryPages, FProbe.data(), FKey);
    double amount = -1;
    if (FPrimary->SeekExactKey(FKey.data())) {
      const int32_t number = FPrimary->FCurrentPage.GetRecordNumber(FPrimary->FCurKeyCounter);
      ReadRecord(number, false, FCurrent);
      amount = Amount(FCurrent.data());
    }
    FTable->Locks().ReadUnlockTable();
    return amount;
  }

  // Σ Lkingaku over days [from, to) through the "hizuke" index.
  double SumRange(int32_t from, int32_t to) {
    FTable->Locks().ReadLockTable();
    std::vector<uint8_t> begin(FHizukePages->KeyLayout().KeySize, 0);
    std::vector<uint8_t> end(begin.size(), 0);
    DayKey(from, begin.data());
    DayKey(to, end.data());
    double sum = 0;
    TLeafWalk walk;
    if (LowerBound(*FHizuke, *FHizukePages, begin.data(), walk)) {
      do {
        if (FHizukePages->CompareKeys(walk.Key(), end.data(), HizukeKeyPrefix) >= 0) break;
        ReadRecord(walk.RecordNumber(), true, FCurrent);
        sum += Amount(FCurrent.data());
      } while (FHizuke->StepNextKey(walk));
    }
    FTable->Locks().ReadUnlockTable();
    return sum;
  }

  // Every line in primary-key order. Returns Σ Lkingaku.
  double FullScan() {
    FTable->Locks().ReadLockTable();
    double sum = 0;
    FPrimary->FBeginSequenceNumber = 1;
    FPrimary->FEndSequenceNumber = FTable->Header().GetRecordCount();
    TLeafWalk walk;
    if (FPrimary->SeekSequenceNumber(1, walk)) {
      do {
        ReadRecord(walk.RecordNumber(), true, FCurrent);
        sum += Amount(FCurrent.data());
      } while (FPrimary->StepNextKey(walk));
    }
    FTable->Locks().ReadUnlockTable();
    return sum;
  }

  // The changed lines in one transaction, as a cursor posts an edit: the
  // look-up, the record lock, the record read, the new values and hash, the
  // keys compared (unchanged here, so no index changes), the record written.
  void Modify(std::span<const TJournalLine> changed, bool tableLock, bool forced = false) {
    if (tableLock) FTable->Locks().LockTable();
    FTable->StartTransaction();
    std::vector<uint8_t> old(FRecordLength);
    std::vector<uint8_t> oldKey(MAX_KEY_BUFFER_SIZE);
    for (const TJournalLine& l : changed) {
      std::fill(FProbe.begin(), FProbe.end(), 0);
      PutInteger(FProbe, 0, l.SNo);
      PutInteger(FProbe, 1, l.SubNo);
      BuildKey(*FPrimaryPages, FProbe.data(), FKey);
      if (!FPrimary->SeekExactKey(FKey.data())) throw std::runtime_error("line not found");
      const int32_t number = FPrimary->FCurrentPage.GetRecordNumber(FPrimary->FCurKeyCounter);
      FTable->Locks().LockRecord(number);
      ReadRecord(number, false, old);
      FCurrent = old;
      PutValues(FCurrent, l);
      StampHash(FCurrent);
      for (TTablePages* pages : {FPrimaryPages.get(), FHizukePages.get()}) {
        BuildKey(*pages, old.data(), oldKey);
        BuildKey(*pages, FCurrent.data(), FKey);
        if (pages->CompareKeys(oldKey.data(), FKey.data(), pages->KeyLayout().KeySize) != 0)
          throw std::logic_error("the benchmark changes no key");
      }
      TRecord* target = nullptr;
      if (!FTable->Blocks().GetRecord(&FCursor, number, false, ReadNoDirection, target))
        throw std::runtime_error("changed");
      std::copy(FCurrent.begin() + RECORD_ID_OFFSET, FCurrent.end(),
                target->Buffer() + RECORD_ID_OFFSET);
      target->SetIsDirty(true);
      FTable->Blocks().PutRecord(target);
      FTable->Locks().UnlockRecord(number);
    }
    FTable->CommitTransaction(forced, true);
    if (tableLock) FTable->Locks().UnlockTable();
  }

  // Both trees sound: every page reachable from the root, keys in order,
  // record numbers inside the data file, key counts as stored.
  bool IndexesSound() {
    for (TIndexTree* tree : {FPrimary.get(), FHizuke.get()}) {
      const int32_t root = tree == FPrimary.get() ? FPrimaryPages->GetRootPageNumber()
                                                  : FHizukePages->GetRootPageNumber();
      if (root == 0 || !tree->VerifyIndexPage(root, nullptr, std::nullopt)) return false;
    }
    return true;
  }

  int32_t RecordCount() const { return FTable->Header().GetRecordCount(); }
  const TDataTable& Table() const { return *FTable; }

private:
  void Image(const TJournalLine& l, std::vector<uint8_t>& r) const {
    std::fill(r.begin(), r.end(), 0);
    PutInteger(r, 0, l.SNo);
    PutInteger(r, 1, l.SubNo);
    PutInteger(r, 2, l.Hizuke);
    PutText(r, 3, l.Lcode);
    PutText(r, 4, l.Rcode);
    PutText(r, 5, l.LHcode);
    PutText(r, 6, l.RHcode);
    PutText(r, 9, l.Tekiyou1);
    for (size_t i = 0; i < l.Flags.size(); ++i) {
      const TFieldDefinition& f = FFields[11 + i];
      r[f.Offset] = 1;
      EncodeFixed16(&r[f.Offset + 1u], static_cast<uint16_t>(l.Flags[i]));
    }
    PutValues(r, l);
  }
  // The fields a modify changes.
  void PutValues(std::vector<uint8_t>& r, const TJournalLine& l) const {
    PutDouble(r, 7, l.Lkingaku);
    PutDouble(r, 8, l.Rkingaku);
    PutText(r, 10, l.Tekiyou2);
  }
  void PutInteger(std::vector<uint8_t>& r, size_t field, int32_t value) const {
    const TFieldDefinition& f = FFields[field];
    r[f.Offset] = 1;
    EncodeFixed32(&r[f.Offset + 1u], static_cast<uint32_t>(value));
  }
  void PutDouble(std::vector<uint8_t>& r, size_t field, double value) const {
    const TFieldDefinition& f = FFields[field];
    r[f.Offset] = 1;
    std::memcpy(&r[f.Offset + 1u], &value, sizeof value);
  }
  // CP932, cut to the field; empty text is null.
  void PutText(std::vector<uint8_t>& r, size_t field, const std::string& utf8) const {
    const TFieldDefinition& f = FFields[field];
    std::fill_n(&r[f.Offset], f.DataSize + 1u, 0);
    if (utf8.empty()) return;
    const std::string_view text = Cp932Text(utf8, f.DataSize - 1u);
    r[f.Offset] = 1;
    std::memcpy(&r[f.Offset + 1u], text.data(), text.size());
  }
  double Amount(const uint8_t* record) const {
    double value = 0;
    std::memcpy(&value, record + FFields[7].Offset + 1, sizeof value);
    return value;
  }
  void StampHash(std::vector<uint8_t>& record) const {
    const TMD5Digest hash =
        MD5DigestBuffer(record.data() + RECORD_PREFIX_SIZE, record.size() - RECORD_PREFIX_SIZE);
    EncodeMD5Digest(hash, &record[RECORD_HASH_OFFSET]);
  }
  void BuildKey(const TTablePages& pages, const uint8_t* record, std::vector<uint8_t>& key) const {
    key.assign(pages.KeyLayout().KeySize, 0);
    BuildIndexKey(pages.Definition(), FFields, FTable->Header().GetLocaleID(), record, key);
  }
  // The "hizuke" key prefix of a day, the rest zero (before every line of
  // that day).
  void DayKey(int32_t day, uint8_t* key) const {
    std::vector<uint8_t> r(FRecordLength, 0);
    PutInteger(r, 2, day);
    std::vector<uint8_t> full;
    BuildKey(*FHizukePages, r.data(), full);
    std::copy_n(full.begin(), HizukeKeyPrefix, key);
  }
  // Copies record `number` out of the cache.
  void ReadRecord(int32_t number, bool readAhead, std::vector<uint8_t>& into) {
    TRecord* record = nullptr;
    if (!FTable->Blocks().GetRecord(&FCursor, number, readAhead,
                                    readAhead ? ReadForward : ReadNoDirection, record))
      throw std::runtime_error("changed");
    into.assign(record->Buffer(), record->Buffer() + FRecordLength);
    FTable->Blocks().PutRecord(record);
  }
  // The walk on the first key ≥ key; false when there is none.
  static bool LowerBound(TIndexTree& tree, TPageProvider& pages, const uint8_t* key,
                         TLeafWalk& walk) {
    TPageRef page;
    bool retry = false;
    if (!tree.GetRootPage(page, retry)) return false;
    while (!page->IsLeaf()) {
      const int32_t child = page->GetRecordNumber(tree.PageLowerBound(*page, key));
      if (!page.Fetch(pages, child)) throw std::runtime_error("changed");
    }
    walk.Pos = tree.PageLowerBound(*page, key);
    walk.Page = std::move(page);
    if (pages.CompareKeys(walk.Key(), key, pages.KeyLayout().KeySize) < 0)
      return tree.StepNextKey(walk);
    return true;
  }

  std::span<const TJournalLine> FLines;
  std::unique_ptr<TBenchDatabase> FDatabase;
  TBenchCursor FCursor;
  size_t FRecordLength = 0;
  std::unique_ptr<TDataTable> FTable;
  std::unique_ptr<TTablePages> FPrimaryPages;
  std::unique_ptr<TTablePages> FHizukePages;
  std::unique_ptr<TIndexTree> FPrimary;
  std::unique_ptr<TIndexTree> FHizuke;
  std::vector<uint8_t> FKey;
  std::vector<uint8_t> FProbe;
  std::vector<uint8_t> FCurrent;
};

// --- Engine side through cursors ---------------------------------------------

// The same table as the program reaches it: a database over the folder
// (TDataDirectory with its lock file), cursors (TDataCursor) on the table
// through the storage adapters, the database's transaction around the
// append and the modify. Records are built with the cursor's field calls.
class TCursorJournal : private TEngineSide {
public:
  TCursorJournal(const AnsiString& folder, std::span<const TJournalLine> lines,
                 int32_t cacheMiB = 0)
      : TEngineSide(cacheMiB) {
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", folder, SharedDirectoryTables());
    FCursors = std::make_unique<TStorageDirectory>(*FDatabase);
    FLines = lines;
  }
  ~TCursorJournal() { Close(); }

  void Create() {
    Close();
    const TTableCreateParams p = TableParams();
    FDatabase->CloseDataTable(FDatabase->CreateDataTable("denpyou1", false, p), {});
    FPrimary = OpenCursor(PRIMARY_INDEX_POS);
    FHizuke = OpenCursor(HizukeIndexPos);
    FRecord.assign(FPrimary->RecordSize(), 0);
    FProbe.assign(FPrimary->RecordSize(), 0);
  }

  void Close() {
    FPrimary.reset();
    FHizuke.reset();
    if (FDatabase && FDatabase->DataTableExists("denpyou1", false, false))
      FDatabase->DeleteDataTable("denpyou1");
  }

  // Every line built with the cursor's field calls and appended, in one
  // database transaction; the commit `forced` to disk or not. With
  // `tableLock` the cursor holds the table lock around the transaction.
  void AppendAll(bool tableLock, bool forced = false) {
    if (tableLock) FPrimary->Writer().LockTable();
    FDatabase->StartTransaction();
    for (const TJournalLine& l : FLines) {
      Image(l, FRecord);
      FPrimary->Writer().AppendRecord(FRecord.data());
    }
    FDatabase->CommitTransaction({.ForceFlush = forced});
    if (tableLock) FPrimary->Writer().UnlockTable();
  }

  // A primary-key look-up; the record copied out. Returns Lkingaku.
  double Seek(int32_t sno, int32_t subNo) {
    Probe(sno, subNo);
    if (!FPrimary->Search().ExactFind(FProbe.data(), FRecord.data())) return -1;
    return Amount(*FPrimary, FRecord.data());
  }

  // Σ Lkingaku over days [from, to): a range over "hizuke" on its first
  // field, read forward in record blocks.
  double SumRange(int32_t from, int32_t to) {
    std::vector<uint8_t> begin(FHizuke->RecordSize(), 0), end(begin.size(), 0);
    FHizuke->Values().PutField(3, begin.data(), reinterpret_cast<const uint8_t*>(&from));
    const int32_t last = to - 1;
    FHizuke->Values().PutField(3, end.data(), reinterpret_cast<const uint8_t*>(&last));
    FHizuke->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
    FHizuke->Navigation().SetToBegin();
    const double sum = SumForward(*FHizuke);
    FHizuke->Ranges().ResetRange();
    return sum;
  }

  // Every line in primary-key order, read in record blocks. Returns
  // Σ Lkingaku.
  double FullScan() {
    FPrimary->Navigation().SetToBegin();
    return SumForward(*FPrimary);
  }

  // The changed lines in one database transaction, each as an edit: found,
  // read with its lock, the fields put, written. With `tableLock` the cursor
  // holds the table lock around the transaction.
  void Modify(std::span<const TJournalLine> changed, bool tableLock, bool forced = false) {
    if (tableLock) FPrimary->Writer().LockTable();
    FDatabase->StartTransaction();
    for (const TJournalLine& l : changed) {
      Probe(l.SNo, l.SubNo);
      if (!FPrimary->Search().ExactFind(FProbe.data(), FRecord.data()))
        throw std::runtime_error("line not found");
      if (FPrimary->Navigation().GetCurrentRecord(FRecord.data(), true) != 0)
        throw std::runtime_error("line not locked");
      PutValues(FRecord, l);
      FPrimary->Writer().ModifyRecord(FRecord.data());
    }
    FDatabase->CommitTransaction({.ForceFlush = forced});
    if (tableLock) FPrimary->Writer().UnlockTable();
  }

  int32_t RecordCount() const { return FPrimary->Counts().RecordCount(); }
  // The cursor in primary-key order, for races of their own.
  TDataCursor& Primary() const { return *FPrimary; }

private:
  std::unique_ptr<TDataCursor> OpenCursor(uint8_t indexPos) {
    auto cursor = std::make_unique<TDataCursor>(*FCursors);
    cursor->Naming().SetTableName("denpyou1");
    cursor->OpenCursor();
    cursor->Indexes().SetIndexPos(indexPos);
    return cursor;
  }
  void Probe(int32_t sno, int32_t subNo) {
    FPrimary->Values().ClearRecord(FProbe.data());
    FPrimary->Values().PutField(1, FProbe.data(), reinterpret_cast<const uint8_t*>(&sno));
    FPrimary->Values().PutField(2, FProbe.data(), reinterpret_cast<const uint8_t*>(&subNo));
  }
  void Image(const TJournalLine& l, std::vector<uint8_t>& r) {
    FPrimary->Values().ClearRecord(r.data());
    Put(r, 1, &l.SNo);
    Put(r, 2, &l.SubNo);
    Put(r, 3, &l.Hizuke);
    PutText(r, 4, l.Lcode);
    PutText(r, 5, l.Rcode);
    PutText(r, 6, l.LHcode);
    PutText(r, 7, l.RHcode);
    PutText(r, 10, l.Tekiyou1);
    for (size_t i = 0; i < l.Flags.size(); ++i) Put(r, static_cast<uint16_t>(12 + i), &l.Flags[i]);
    PutValues(r, l);
  }
  // The fields a modify changes.
  void PutValues(std::vector<uint8_t>& r, const TJournalLine& l) {
    Put(r, 8, &l.Lkingaku);
    Put(r, 9, &l.Rkingaku);
    PutText(r, 11, l.Tekiyou2);
  }
  template <typename T>
  void Put(std::vector<uint8_t>& r, uint16_t field, const T* value) {
    FPrimary->Values().PutField(field, r.data(), reinterpret_cast<const uint8_t*>(value));
  }
  // CP932, cut to the field, terminated; empty text is null.
  void PutText(std::vector<uint8_t>& r, uint16_t field, const std::string& utf8) {
    if (utf8.empty()) {
      FPrimary->Values().PutField(field, r.data(), nullptr);
      return;
    }
    const std::string_view text = Cp932Text(utf8, FFields[field - 1u].DataSize - 1u);
    FPrimary->Values().PutField(field, r.data(), reinterpret_cast<const uint8_t*>(text.data()));
  }
  // Σ Lkingaku of the records after the cursor's position, read as a
  // caller reads many records: a record block of BlockRecords at a time, one
  // read protocol (change detection, read lock) per block.
  double SumForward(TDataCursor& cursor) {
    const size_t recordSize = cursor.RecordSize();
    FBlock.resize(BlockRecords * recordSize);
    FBookmarks.resize(BlockRecords * static_cast<size_t>(cursor.Bookmarks().GetBookmarkSize()));
    double sum = 0;
    uint16_t result = 0;
    while (result == 0) {
      int32_t count = BlockRecords;
      result = cursor.Navigation().ReadNextRecordBlock(count, FBlock.data(), FBookmarks.data());
      for (int32_t i = 0; i < count; ++i)
        sum += Amount(cursor, &FBlock[static_cast<size_t>(i) * recordSize]);
    }
    return sum;
  }
  static double Amount(TDataCursor& cursor, const uint8_t* record) {
    double value = 0;
    bool blank = false;
    cursor.Values().GetField(8, record, reinterpret_cast<uint8_t*>(&value), blank);
    return value;
  }

  std::span<const TJournalLine> FLines;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FCursors;
  std::unique_ptr<TDataCursor> FPrimary;
  std::unique_ptr<TDataCursor> FHizuke;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FProbe;
  static constexpr int32_t BlockRecords = 256;
  std::vector<uint8_t> FBlock;
  std::vector<uint8_t> FBookmarks;
};

}  // namespace korval::journal_race
