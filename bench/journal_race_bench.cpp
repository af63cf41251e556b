// The journal-line table "denpyou1" (17 columns, primary key SNo, Sub_No,
// index "hizuke" on hizuke, SNo, Sub_No) with 100000 lines of one fiscal
// year, raced against SQLite on the same disk folder in the same run:
//
//   Append       every line in one transaction, committed with a flush to disk
//   Seek         100000 primary-key look-ups, each with its read lock
//   MonthRanges  twelve monthly ranges over "hizuke", summing "Lkingaku"
//   FullScan     every line in primary-key order, summing "Lkingaku"
//                (the engine reads both in record blocks of 256 lines, as a
//                caller reads many records)
//   Modify       every 10th line's amounts and second description, in one
//                transaction
//   AppendTableLocked, ModifyTableLocked
//                the same with the engine holding the table lock for the
//                transaction, as a careful caller of a bulk change does: it
//                excludes every other writer, as SQLite's write transaction
//                does, and record locks then cost nothing
//
// Each benchmark times three sides in turn, each in a folder of its own:
//
//   engine   the table as the program reaches it: a database (TDataDirectory)
//            and table cursors (TDataCursor) through the storage adapters,
//            the database's transaction around the append and the modify;
//            this is the benchmark's own time
//   storage  the storage layer driven directly, without the cursor library:
//            records of the shared table object (TDataTable) and the B-tree
//            operations (TIndexTree) over the table's page cache, with the
//            locks, change detection, record hashes and key checks a cursor
//            performs on each of these operations
//   SQLite   the yardstick
//
// The counters give each side in milliseconds, ratio = engine / SQLite and
// storage_ratio = storage / SQLite (ratio_table_locked and
// storage_ratio_table_locked for the table-locked runs). SQLite runs with its defaults (rollback
// journal, synchronous FULL, 2 MB page cache), one prepared statement per operation.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/journal_cursor_tables.h"
#include "bench/journal_fields.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_directory_locks.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/data_table.h"
#include "platform/rtl/date_time.h"

namespace korval {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t LineCount = 100000;
constexpr uint8_t HizukeIndexPos = 1;
// Key bytes of "hizuke" in its index: the null byte and the 4-byte day.
constexpr size_t HizukeKeyPrefix = 5;

// ---------------------------------------------------------------------------
// The data

struct TJournalLine {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  int32_t Hizuke = 0;  // day number
  std::string Lcode, Rcode, LHcode, RHcode;
  double Lkingaku = 0;
  double Rkingaku = 0;
  std::string Tekiyou1, Tekiyou2;  // UTF-8; an empty second description is null
  std::array<int16_t, 6> Flags{};  // LflgS, RflgS, FlgT, FlgU, FlgV, FlgW
};

int32_t DayNumber(int year, int month, int day) {
  int32_t n = 0;
  if (!rtl::TryEncodeDayNumber(year, month, day, n)) throw std::logic_error("bad date");
  return n;
}

// The first day of the fiscal year's months 0 … 12 (April 2025 … April 2026).
int32_t MonthStart(int month) {
  const int m = 4 + month;
  return DayNumber(m > 12 ? 2026 : 2025, m > 12 ? m - 12 : m, 1);
}

// Slips of 1 to 6 lines in date order over the fiscal year, with the codes,
// amounts and descriptions of an NPO's books.
std::vector<TJournalLine> MakeJournal() {
  static const char* const accounts[] = {
      "11110", "11120", "11130", "11210", "11310", "11410", "12110", "21110", "21210", "31110",
      "41110", "41210", "41310", "41410", "42110", "43110", "51110", "51210", "51310", "52110",
      "52210", "52310", "52410", "52510", "52610", "52710", "53110", "53210", "54110", "61110"};
  static const char* const texts[] = {
      "会費収入",         "寄付金受入",     "補助金収入（市）", "事業収入　講座参加費",
      "事務用品購入",     "電気料金",       "水道料金",         "通信費　電話・インターネット",
      "家賃支払",         "給料手当",       "社会保険料",       "旅費交通費　出張",
      "消耗品費",         "印刷製本費",     "支払手数料　振込", "会議費　茶菓代",
      "委託費　清掃業務", "租税公課　印紙", "雑収入　預金利息", "賃借料　コピー機リース"};
  static const char* const names[] = {"山田様", "鈴木様", "佐藤様", "田中様", "高橋様",
                                      "伊藤様", "渡辺様", "中村様", "小林様", "加藤様"};
  std::mt19937 random(20250401);
  std::vector<TJournalLine> lines;
  lines.reserve(LineCount);
  const int32_t first = MonthStart(0);
  const int32_t days = MonthStart(12) - first;
  // About 2.5 lines a slip on average.
  const int32_t slips = LineCount * 2 / 5;
  int32_t sno = 0;
  while (static_cast<int32_t>(lines.size()) < LineCount) {
    ++sno;
    const int32_t day = first + static_cast<int32_t>(int64_t{sno - 1} * days / slips) % days;
    const int month = static_cast<int>((day - first) * 12 / days) + 1;
    const int parts = std::min<int>(1 + static_cast<int>(random() % 6) / 2 + (random() % 7 == 0),
                                    LineCount - static_cast<int>(lines.size()));
    for (int s = 1; s <= parts; ++s) {
      TJournalLine l;
      l.SNo = sno;
      l.SubNo = s;
      l.Hizuke = day;
      l.Lcode = accounts[random() % std::size(accounts)];
      l.Rcode = accounts[random() % std::size(accounts)];
      if (random() % 3 == 0) l.LHcode = "00" + std::to_string(1 + random() % 9);
      if (random() % 4 == 0) l.RHcode = "00" + std::to_string(1 + random() % 9);
      const double amount = static_cast<double>(100 * (1 + random() % 50000));
      l.Lkingaku = amount;
      l.Rkingaku = amount;
      l.Tekiyou1 =
          std::string(texts[random() % std::size(texts)]) + "　" + std::to_string(month) + "月分";
      if (random() % 2 == 0)
        l.Tekiyou2 = std::string(names[random() % std::size(names)]) + "　No." +
                     std::to_string(random() % 1000);
      l.Flags = {static_cast<int16_t>(random() % 3),
                 static_cast<int16_t>(random() % 3),
                 0,
                 static_cast<int16_t>(random() % 2),
                 0,
                 0};
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

// The modify of one line: both amounts up by 1 yen and a new second
// description.
void ModifyLine(TJournalLine& l, int round) {
  l.Lkingaku += 1;
  l.Rkingaku += 1;
  l.Tekiyou2 = "訂正済　第" + std::to_string(round) + "回";
}

// ---------------------------------------------------------------------------
// Storage side: the engine without cursors

TIndexDefinition KeyDefinition(std::vector<uint16_t> keyFields, bool unique, AnsiString name,
                               std::span<const TFieldDefinition> fields) {
  TIndexDefinition d;
  d.IndexName = std::move(name);
  d.KeyUnique = unique;
  d.KeyFieldCount = static_cast<uint8_t>(keyFields.size());
  std::copy(keyFields.begin(), keyFields.end(), d.KeyFields.begin());
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : KEY_SUFFIX_SIZE));
  return d;
}

// The table's entry in the real lock file, as the table object asks for it.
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
        FDefinition(table.GetIndexDefinition(indexPos)),
        FLayout(table.IndexFile()->PageKeyLayout(indexPos)),
        FComparer(FDefinition, indexPos, fields, table.GetLocaleID()) {}

  const TPageKeyLayout& KeyLayout() const override { return FLayout; }
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const override {
    return FComparer.CompareKeys(left, right, length);
  }
  bool GetPage(int32_t pageNumber, TPage*& page) override {
    return FTable.GetPage(FCursor, FIndexPos, pageNumber, page);
  }
  void PutPage(TPage* page) noexcept override { FTable.PutPage(page); }
  // The free chain's head, else the page after the last one, which the
  // cache appends and counts itself.
  TPage* AllocatePage() override {
    TIndexFile& file = *FTable.IndexFile();
    const int32_t number = file.GetNextFreePageNumber();
    const bool reused = number <= file.IOBlocksUsed();
    TPage* page = nullptr;
    if (!FTable.GetPage(FCursor, FIndexPos, number, page)) throw std::runtime_error("changed");
    if (reused) {
      const int32_t next = page->RightNumber();
      if (!file.ValidPageNumber(next) || next == number) {
        FTable.PutPage(page);
        RaiseError(KORVAL_INDEXCORRUPT, ErrorNames());
      }
      file.SetNextFreePageNumber(next);
    }
    page->Initialize(FLayout);
    page->SetNumber(number);
    page->SetDirty(true);
    return page;
  }
  void FreePage(TPage* page) override {
    FTable.IndexFile()->ReleasePage(*page);
    FTable.PutPage(page);
  }
  int32_t GetRootPageNumber() const override { return FTable.GetRootPageNumber(FIndexPos); }
  void SetRootPageNumber(int32_t value) override { FTable.SetRootPageNumber(FIndexPos, value); }
  int32_t PagesUsed() const override { return FTable.GetPhysicalPagesUsed(); }
  int32_t PhysicalRecordsUsed() const override { return FTable.GetPhysicalRecordsUsed(); }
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
class TEngineSide {
protected:
  TEngineSide() : FFields(JournalFields()) {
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

  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  std::vector<TFieldDefinition> FFields;
};

// The table "denpyou1" in a folder, opened shared, with its two indexes.
class TEngineJournal : private TEngineSide {
public:
  TEngineJournal(const AnsiString& folder, std::span<const TJournalLine> lines) {
    FDatabase = std::make_unique<TBenchDatabase>(FEngine, *FSession, folder);
    // Records in the engine's form, built once: CP932 texts.
    FRecordLength = static_cast<size_t>(ComputeRecordLength(FFields));
    FProbe.resize(FRecordLength);
    for (const TJournalLine& l : lines) FImages.push_back(Image(l));
  }
  ~TEngineJournal() { Close(); }

  void Create() {
    Close();
    auto table = std::make_unique<TDataTable>(*FDatabase, "denpyou1");
    const TTableCreateParams p = TableParams();
    table->CreateTable(p);
    table->FlushBuffers(false, true, true, false, false);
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
  // byte, so no write lock per line): the unique check, the record ID and hash, a free slot, the
  // keys of both indexes; a commit that flushes to disk.
  void AppendAll(bool tableLock) {
    if (tableLock) FTable->LockTable();
    FTable->StartTransaction();
    std::vector<uint8_t> record(FRecordLength);
    for (const auto& image : FImages) {
      std::copy(image.begin(), image.end(), record.begin());
      BuildKey(*FPrimaryPages, record.data(), FKey);
      if (FPrimary->FindIndexKey(FKey.data())) FPrimary->RaiseKeyViolation();
      EncodeFixed32(&record[RECORD_ID_OFFSET], static_cast<uint32_t>(FTable->GetNextRecordID()));
      StampHash(record);
      int32_t number = 0;
      if (!FTable->DataFile().AddRecord(&FCursor, record.data(), number))
        throw std::runtime_error("changed");
      FTable->IncRecordCount();
      FPrimary->InsertIndexKey(FKey.data(), number);
      BuildKey(*FHizukePages, record.data(), FKey);
      FHizuke->InsertIndexKey(FKey.data(), number);
    }
    FTable->CommitTransaction(true, true);
    if (tableLock) FTable->UnlockTable();
  }

  // A primary-key look-up under the table read lock; the record copied out
  // as into a cursor's buffer. Returns Lkingaku.
  double Seek(int32_t sno, int32_t subNo) {
    FTable->ReadLockTable();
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
    FTable->ReadUnlockTable();
    return amount;
  }

  // Σ Lkingaku over days [from, to) through the "hizuke" index.
  double SumRange(int32_t from, int32_t to) {
    FTable->ReadLockTable();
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
    FTable->ReadUnlockTable();
    return sum;
  }

  // Every line in primary-key order. Returns Σ Lkingaku.
  double FullScan() {
    FTable->ReadLockTable();
    double sum = 0;
    FPrimary->FBeginSequenceNumber = 1;
    FPrimary->FEndSequenceNumber = FTable->GetRecordCount();
    TLeafWalk walk;
    if (FPrimary->SeekSequenceNumber(1, walk)) {
      do {
        ReadRecord(walk.RecordNumber(), true, FCurrent);
        sum += Amount(FCurrent.data());
      } while (FPrimary->StepNextKey(walk));
    }
    FTable->ReadUnlockTable();
    return sum;
  }

  // The changed lines in one transaction, as a cursor posts an edit: the
  // look-up, the record lock, the record read, the new values and hash, the
  // keys compared (unchanged here, so no index changes), the record written.
  void Modify(std::span<const TJournalLine> changed, bool tableLock) {
    if (tableLock) FTable->LockTable();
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
      FTable->LockRecord(number);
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
      if (!FTable->GetRecord(&FCursor, number, false, ReadNoDirection, target))
        throw std::runtime_error("changed");
      std::copy(FCurrent.begin() + RECORD_ID_OFFSET, FCurrent.end(),
                target->Buffer() + RECORD_ID_OFFSET);
      target->SetIsDirty(true);
      FTable->PutRecord(target);
      FTable->UnlockRecord(number);
    }
    FTable->CommitTransaction(true, true);
    if (tableLock) FTable->UnlockTable();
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

  int32_t RecordCount() const { return FTable->GetRecordCount(); }
  const TDataTable& Table() const { return *FTable; }

private:
  std::vector<uint8_t> Image(const TJournalLine& l) const {
    std::vector<uint8_t> r(FRecordLength, 0);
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
    return r;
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
    const AnsiString text = rtl::Utf8ToCp932(utf8);
    r[f.Offset] = 1;
    std::memcpy(&r[f.Offset + 1u], text.data(), std::min<size_t>(text.size(), f.DataSize - 1u));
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
    BuildIndexKey(pages.Definition(), FFields, FTable->GetLocaleID(), record, key);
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
    if (!FTable->GetRecord(&FCursor, number, readAhead, readAhead ? ReadForward : ReadNoDirection,
                           record))
      throw std::runtime_error("changed");
    into.assign(record->Buffer(), record->Buffer() + FRecordLength);
    FTable->PutRecord(record);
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

  std::unique_ptr<TBenchDatabase> FDatabase;
  TBenchCursor FCursor;
  size_t FRecordLength = 0;
  std::vector<std::vector<uint8_t>> FImages;
  std::unique_ptr<TDataTable> FTable;
  std::unique_ptr<TTablePages> FPrimaryPages;
  std::unique_ptr<TTablePages> FHizukePages;
  std::unique_ptr<TIndexTree> FPrimary;
  std::unique_ptr<TIndexTree> FHizuke;
  std::vector<uint8_t> FKey;
  std::vector<uint8_t> FProbe;
  std::vector<uint8_t> FCurrent;
};

// ---------------------------------------------------------------------------
// Engine side through cursors

// The same table as the program reaches it: a database over the folder
// (TDataDirectory with its lock file), cursors (TDataCursor) on the table
// through the storage adapters, the database's transaction around the
// append and the modify. Records are built with the cursor's field calls.
class TCursorJournal : private TEngineSide {
public:
  TCursorJournal(const AnsiString& folder, std::span<const TJournalLine> lines) {
    FDatabase = std::make_unique<TDataDirectory>(*FSession, "AAA", folder, SharedDirectoryTables());
    FCursors = std::make_unique<TFreeChainDirectory>(*FDatabase);
    FLines = lines;
  }
  ~TCursorJournal() { Close(); }

  void Create() {
    Close();
    const TTableCreateParams p = TableParams();
    FDatabase->CloseDataTable(FDatabase->CreateDataTable("denpyou1", false, p), false, false, false,
                              false);
    FPrimary = OpenCursor(PRIMARY_INDEX_POS);
    FHizuke = OpenCursor(HizukeIndexPos);
    FRecord.assign(FPrimary->RecordSize(), 0);
    FProbe.assign(FPrimary->RecordSize(), 0);
    if (FImages.empty())
      for (const TJournalLine& l : FLines) FImages.push_back(Image(l));
  }

  void Close() {
    FPrimary.reset();
    FHizuke.reset();
    if (FDatabase && FDatabase->DataTableExists("denpyou1", false, false))
      FDatabase->DeleteDataTable("denpyou1");
  }

  // Every line appended by the cursor in one database transaction; the
  // commit flushes to disk. With `tableLock` the cursor holds the table lock
  // around the transaction.
  void AppendAll(bool tableLock) {
    if (tableLock) FPrimary->LockTable();
    FDatabase->StartTransaction();
    for (const auto& image : FImages) {
      std::copy(image.begin(), image.end(), FRecord.begin());
      FPrimary->AppendRecord(FRecord.data());
    }
    FDatabase->CommitTransaction(true, true);
    if (tableLock) FPrimary->UnlockTable();
  }

  // A primary-key look-up; the record copied out. Returns Lkingaku.
  double Seek(int32_t sno, int32_t subNo) {
    Probe(sno, subNo);
    if (!FPrimary->ExactFind(FProbe.data(), FRecord.data())) return -1;
    return Amount(*FPrimary, FRecord.data());
  }

  // Σ Lkingaku over days [from, to): a range over "hizuke" on its first
  // field, read forward in record blocks.
  double SumRange(int32_t from, int32_t to) {
    std::vector<uint8_t> begin(FHizuke->RecordSize(), 0), end(begin.size(), 0);
    FHizuke->PutField(3, begin.data(), reinterpret_cast<const uint8_t*>(&from));
    const int32_t last = to - 1;
    FHizuke->PutField(3, end.data(), reinterpret_cast<const uint8_t*>(&last));
    FHizuke->SetRange(false, begin.data(), 1, end.data(), 1);
    FHizuke->SetToBegin();
    const double sum = SumForward(*FHizuke);
    FHizuke->ResetRange();
    return sum;
  }

  // Every line in primary-key order, read in record blocks. Returns
  // Σ Lkingaku.
  double FullScan() {
    FPrimary->SetToBegin();
    return SumForward(*FPrimary);
  }

  // The changed lines in one database transaction, each as an edit: found,
  // read with its lock, the fields put, written. With `tableLock` the cursor
  // holds the table lock around the transaction.
  void Modify(std::span<const TJournalLine> changed, bool tableLock) {
    if (tableLock) FPrimary->LockTable();
    FDatabase->StartTransaction();
    for (const TJournalLine& l : changed) {
      Probe(l.SNo, l.SubNo);
      if (!FPrimary->ExactFind(FProbe.data(), FRecord.data()))
        throw std::runtime_error("line not found");
      if (FPrimary->GetCurrentRecord(FRecord.data(), true) != 0)
        throw std::runtime_error("line not locked");
      PutValues(FRecord, l);
      FPrimary->ModifyRecord(FRecord.data());
    }
    FDatabase->CommitTransaction(true, true);
    if (tableLock) FPrimary->UnlockTable();
  }

  int32_t RecordCount() const { return FPrimary->RecordCount(); }

private:
  std::unique_ptr<TDataCursor> OpenCursor(uint8_t indexPos) {
    auto cursor = std::make_unique<TDataCursor>(*FCursors);
    cursor->SetTableName("denpyou1");
    cursor->OpenCursor();
    cursor->SetIndexPos(indexPos);
    return cursor;
  }
  void Probe(int32_t sno, int32_t subNo) {
    FPrimary->ClearRecord(FProbe.data());
    FPrimary->PutField(1, FProbe.data(), reinterpret_cast<const uint8_t*>(&sno));
    FPrimary->PutField(2, FProbe.data(), reinterpret_cast<const uint8_t*>(&subNo));
  }
  std::vector<uint8_t> Image(const TJournalLine& l) {
    std::vector<uint8_t> r(FPrimary->RecordSize(), 0);
    FPrimary->ClearRecord(r.data());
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
    return r;
  }
  // The fields a modify changes.
  void PutValues(std::vector<uint8_t>& r, const TJournalLine& l) {
    Put(r, 8, &l.Lkingaku);
    Put(r, 9, &l.Rkingaku);
    PutText(r, 11, l.Tekiyou2);
  }
  template <typename T>
  void Put(std::vector<uint8_t>& r, uint16_t field, const T* value) {
    FPrimary->PutField(field, r.data(), reinterpret_cast<const uint8_t*>(value));
  }
  // CP932, cut to the field, terminated; empty text is null.
  void PutText(std::vector<uint8_t>& r, uint16_t field, const std::string& utf8) {
    if (utf8.empty()) {
      FPrimary->PutField(field, r.data(), nullptr);
      return;
    }
    AnsiString text = rtl::Utf8ToCp932(utf8);
    text.resize(std::min<size_t>(text.size(), FFields[field - 1u].DataSize - 1u));
    FPrimary->PutField(field, r.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
  }
  // Σ Lkingaku of the records after the cursor's position, read as a
  // caller reads many records: a record block of BlockRecords at a time, one
  // read protocol (change detection, read lock) per block.
  double SumForward(TDataCursor& cursor) {
    const size_t recordSize = cursor.RecordSize();
    FBlock.resize(BlockRecords * recordSize);
    FBookmarks.resize(BlockRecords * static_cast<size_t>(cursor.GetBookmarkSize()));
    double sum = 0;
    uint16_t result = 0;
    while (result == 0) {
      int32_t count = BlockRecords;
      result = cursor.ReadNextRecordBlock(count, FBlock.data(), FBookmarks.data());
      for (int32_t i = 0; i < count; ++i)
        sum += Amount(cursor, &FBlock[static_cast<size_t>(i) * recordSize]);
    }
    return sum;
  }
  static double Amount(TDataCursor& cursor, const uint8_t* record) {
    double value = 0;
    bool blank = false;
    cursor.GetField(8, record, reinterpret_cast<uint8_t*>(&value), blank);
    return value;
  }

  std::span<const TJournalLine> FLines;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TFreeChainDirectory> FCursors;
  std::unique_ptr<TDataCursor> FPrimary;
  std::unique_ptr<TDataCursor> FHizuke;
  std::vector<std::vector<uint8_t>> FImages;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FProbe;
  static constexpr int32_t BlockRecords = 256;
  std::vector<uint8_t> FBlock;
  std::vector<uint8_t> FBookmarks;
};

// ---------------------------------------------------------------------------
// SQLite side

class TStatement {
public:
  TStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return FStatement; }

private:
  sqlite3_stmt* FStatement = nullptr;
};

void Check(sqlite3* db, int rc, int expected) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

class TSQLiteJournal {
public:
  explicit TSQLiteJournal(std::string file) : FFile(std::move(file)) {}
  ~TSQLiteJournal() { Close(); }

  void Create() {
    Close();
    std::filesystem::remove(FFile);
    Check(nullptr, sqlite3_open(FFile.c_str(), &FDb), SQLITE_OK);
    Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Sub_No INTEGER, hizuke DATE, Lcode VARCHAR(5), "
        "Rcode VARCHAR(5), LHcode VARCHAR(3), RHcode VARCHAR(3), Lkingaku MONEY, Rkingaku MONEY, "
        "tekiyou1 VARCHAR(40), tekiyou2 VARCHAR(40), LflgS SMALLINT, RflgS SMALLINT, "
        "FlgT SMALLINT, FlgU SMALLINT, FlgV SMALLINT, FlgW SMALLINT, PRIMARY KEY (SNo, Sub_No))");
    Exec("CREATE INDEX hizuke ON denpyou1 (hizuke, SNo, Sub_No)");
    FInsert = std::make_unique<TStatement>(
        FDb,
        "INSERT INTO denpyou1 VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)");
    FSeek = std::make_unique<TStatement>(
        FDb, "SELECT Lkingaku FROM denpyou1 WHERE SNo = ?1 AND Sub_No = ?2");
    FRange = std::make_unique<TStatement>(
        FDb, "SELECT SUM(Lkingaku) FROM denpyou1 WHERE hizuke >= ?1 AND hizuke < ?2");
    // Lines were inserted in key order, so the row order is the key order.
    FScan = std::make_unique<TStatement>(FDb, "SELECT Lkingaku FROM denpyou1");
    FUpdate = std::make_unique<TStatement>(
        FDb,
        "UPDATE denpyou1 SET Lkingaku = ?3, Rkingaku = ?4, tekiyou2 = ?5 "
        "WHERE SNo = ?1 AND Sub_No = ?2");
  }

  void Close() {
    FInsert.reset();
    FSeek.reset();
    FRange.reset();
    FScan.reset();
    FUpdate.reset();
    if (FDb != nullptr) sqlite3_close(FDb);
    FDb = nullptr;
  }

  void AppendAll(std::span<const TJournalLine> lines) {
    Exec("BEGIN");
    sqlite3_stmt* s = **FInsert;
    for (const TJournalLine& l : lines) {
      sqlite3_bind_int(s, 1, l.SNo);
      sqlite3_bind_int(s, 2, l.SubNo);
      sqlite3_bind_int(s, 3, l.Hizuke);
      BindText(s, 4, l.Lcode);
      BindText(s, 5, l.Rcode);
      BindText(s, 6, l.LHcode);
      BindText(s, 7, l.RHcode);
      sqlite3_bind_double(s, 8, l.Lkingaku);
      sqlite3_bind_double(s, 9, l.Rkingaku);
      BindText(s, 10, l.Tekiyou1);
      BindText(s, 11, l.Tekiyou2);
      for (int i = 0; i < 6; ++i) sqlite3_bind_int(s, 12 + i, l.Flags[static_cast<size_t>(i)]);
      Check(FDb, sqlite3_step(s), SQLITE_DONE);
      sqlite3_reset(s);
    }
    Exec("COMMIT");
  }

  double Seek(int32_t sno, int32_t subNo) {
    sqlite3_stmt* s = **FSeek;
    sqlite3_bind_int(s, 1, sno);
    sqlite3_bind_int(s, 2, subNo);
    const double amount = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : -1;
    sqlite3_reset(s);
    return amount;
  }

  double SumRange(int32_t from, int32_t to) {
    sqlite3_stmt* s = **FRange;
    sqlite3_bind_int(s, 1, from);
    sqlite3_bind_int(s, 2, to);
    Check(FDb, sqlite3_step(s), SQLITE_ROW);
    const double sum = sqlite3_column_double(s, 0);
    sqlite3_reset(s);
    return sum;
  }

  double FullScan() {
    sqlite3_stmt* s = **FScan;
    double sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_double(s, 0);
    sqlite3_reset(s);
    return sum;
  }

  // SQLite's write transaction excludes other writers in either case.
  void Modify(std::span<const TJournalLine> changed, bool /*tableLock*/) {
    Exec("BEGIN");
    sqlite3_stmt* s = **FUpdate;
    for (const TJournalLine& l : changed) {
      sqlite3_bind_int(s, 1, l.SNo);
      sqlite3_bind_int(s, 2, l.SubNo);
      sqlite3_bind_double(s, 3, l.Lkingaku);
      sqlite3_bind_double(s, 4, l.Rkingaku);
      BindText(s, 5, l.Tekiyou2);
      Check(FDb, sqlite3_step(s), SQLITE_DONE);
      if (sqlite3_changes(FDb) != 1) throw std::runtime_error("line not found");
      sqlite3_reset(s);
    }
    Exec("COMMIT");
  }

  std::string Plan(const char* sql) {
    TStatement s(FDb, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    while (sqlite3_step(*s) == SQLITE_ROW)
      plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(*s, 3))) + "; ";
    return plan;
  }

private:
  void Exec(const char* sql) {
    Check(FDb, sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  static void BindText(sqlite3_stmt* s, int n, const std::string& text) {
    if (text.empty())
      sqlite3_bind_null(s, n);
    else
      sqlite3_bind_text(s, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }

  std::string FFile;
  sqlite3* FDb = nullptr;
  std::unique_ptr<TStatement> FInsert, FSeek, FRange, FScan, FUpdate;
};

// ---------------------------------------------------------------------------
// The race

enum class Side { Cursor, Storage, SQLite };

// Seconds of each side.
struct TTimes {
  double Cursor = 0, Storage = 0, SQLite = 0;
};

// The figure each side found.
struct TSums {
  double Cursor = 0, Storage = 0, SQLite = 0;
  double& Of(Side side) {
    return side == Side::Cursor ? Cursor : side == Side::Storage ? Storage : SQLite;
  }
};

class TRace {
public:
  TRace() : FLines(MakeJournal()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_race_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder");
    FFolder = pattern + "/";
    // Each engine side in a folder of its own, with its own lock file.
    AnsiString cursorPath, storagePath;
    for (const char* sub : {"cursor", "storage"}) std::filesystem::create_directory(FFolder + sub);
    if (!FromNativePath(FFolder + "cursor/", cursorPath) ||
        !FromNativePath(FFolder + "storage/", storagePath))
      throw std::runtime_error("no engine path");
    FCursor = std::make_unique<TCursorJournal>(cursorPath, FLines);
    FStorage = std::make_unique<TEngineJournal>(storagePath, FLines);
    FSQLite = std::make_unique<TSQLiteJournal>(FFolder + "race.db");
    std::printf(
        "journal race: engine = cursors (TDataCursor over TDataDirectory, database "
        "transactions); storage = storage layer without cursors (TDataTable records, TIndexTree "
        "over the table's page cache); %d lines in %s\n",
        LineCount, FFolder.c_str());
  }
  ~TRace() {
    FCursor.reset();
    FStorage.reset();
    FSQLite.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // Fresh files on every side, then the appends timed; with `tableLock` the
  // engine sides hold the table lock.
  TTimes Append(bool tableLock = false) {
    FCursor->Create();
    FStorage->Create();
    FSQLite->Create();
    FFilled = false;
    TTimes t;
    t.Cursor = Time([&] { FCursor->AppendAll(tableLock); });
    t.Storage = Time([&] { FStorage->AppendAll(tableLock); });
    t.SQLite = Time([&] { FSQLite->AppendAll(FLines); });
    if (FCursor->RecordCount() != LineCount || FStorage->RecordCount() != LineCount ||
        !FStorage->IndexesSound())
      throw std::logic_error("an engine table is not whole after the append");
    FFilled = true;
    return t;
  }

  void EnsureFilled() {
    if (!FFilled) Append();
  }

  std::vector<TJournalLine>& Lines() { return FLines; }
  TCursorJournal& Cursor() { return *FCursor; }
  TEngineJournal& Storage() { return *FStorage; }
  TSQLiteJournal& SQLite() { return *FSQLite; }

  template <typename Body>
  static double Time(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Each side timed on its own part of the work.
  template <typename Work>
  static TTimes TimeAll(Work&& work) {
    TTimes t;
    t.Cursor = Time([&] { work(Side::Cursor); });
    t.Storage = Time([&] { work(Side::Storage); });
    t.SQLite = Time([&] { work(Side::SQLite); });
    return t;
  }

private:
  std::vector<TJournalLine> FLines;
  std::string FFolder;
  std::unique_ptr<TCursorJournal> FCursor;
  std::unique_ptr<TEngineJournal> FStorage;
  std::unique_ptr<TSQLiteJournal> FSQLite;
  bool FFilled = false;
};

TRace& Race() {
  static TRace race;
  return race;
}

// `work` on one side's journal (each side has the same calls).
template <typename Work>
auto OnSide(Side side, Work&& work) {
  TRace& race = Race();
  switch (side) {
    case Side::Cursor:
      return work(race.Cursor());
    case Side::Storage:
      return work(race.Storage());
    case Side::SQLite:
      break;
  }
  return work(race.SQLite());
}

// The benchmark's own time is the cursor side's. The ratios of runs in which
// the engine holds the table lock carry their own names.
void Report(benchmark::State& state, const TTimes& t, bool tableLocked = false) {
  const std::string suffix = tableLocked ? "_table_locked" : "";
  state.SetIterationTime(t.Cursor);
  state.counters["engine_ms"] = t.Cursor * 1e3;
  state.counters["storage_ms"] = t.Storage * 1e3;
  state.counters["sqlite_ms"] = t.SQLite * 1e3;
  state.counters["ratio" + suffix] = t.Cursor / t.SQLite;
  state.counters["storage_ratio" + suffix] = t.Storage / t.SQLite;
}

// Every side must have found the same figure.
void Compare(benchmark::State& state, const TSums& sums) {
  if (sums.Cursor != sums.SQLite || sums.Storage != sums.SQLite) {
    state.SkipWithError(("sides disagree: cursor " + std::to_string(sums.Cursor) + " / storage " +
                         std::to_string(sums.Storage) + " / SQLite " + std::to_string(sums.SQLite))
                            .c_str());
  }
}

// One reading piece of work on every side, warmed once, then timed.
template <typename Read>
void RaceReads(benchmark::State& state, Read&& read) {
  TRace& race = Race();
  race.EnsureFilled();
  TSums sums;
  const auto work = [&](Side side) { sums.Of(side) = read(side); };
  for (Side side : {Side::Cursor, Side::Storage, Side::SQLite}) work(side);
  for (auto _ : state) Report(state, TRace::TimeAll(work));
  Compare(state, sums);
}

void BM_Append(benchmark::State& state) {
  for (auto _ : state) Report(state, Race().Append());
}

void BM_AppendTableLocked(benchmark::State& state) {
  for (auto _ : state) Report(state, Race().Append(true), true);
}

void BM_Seek(benchmark::State& state) {
  // Random order over all lines, the same for every side.
  std::vector<std::pair<int32_t, int32_t>> keys;
  for (const TJournalLine& l : Race().Lines()) keys.emplace_back(l.SNo, l.SubNo);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  RaceReads(state, [&](Side side) {
    double sum = 0;
    for (const auto& [sno, sub] : keys) {
      sum += OnSide(side, [&](auto& journal) { return journal.Seek(sno, sub); });
    }
    return sum;
  });
}

void BM_MonthRanges(benchmark::State& state) {
  RaceReads(state, [](Side side) {
    double sum = 0;
    for (int m = 0; m < 12; ++m) {
      const int32_t from = MonthStart(m), to = MonthStart(m + 1);
      sum += OnSide(side, [&](auto& journal) { return journal.SumRange(from, to); });
    }
    return sum;
  });
  state.SetLabel(
      Race().SQLite().Plan("SELECT SUM(Lkingaku) FROM denpyou1 WHERE hizuke >= 1 AND hizuke < 2"));
}

double FullScan(Side side) {
  return OnSide(side, [](auto& journal) { return journal.FullScan(); });
}

void BM_FullScan(benchmark::State& state) {
  RaceReads(state, FullScan);
  state.SetLabel(Race().SQLite().Plan("SELECT Lkingaku FROM denpyou1"));
}

void RaceModify(benchmark::State& state, bool tableLock) {
  TRace& race = Race();
  race.EnsureFilled();
  static int round = 0;
  for (auto _ : state) {
    ++round;
    std::vector<TJournalLine> changed;
    for (size_t i = 0; i < race.Lines().size(); i += 10) {
      ModifyLine(race.Lines()[i], round);
      changed.push_back(race.Lines()[i]);
    }
    Report(state, TRace::TimeAll([&](Side side) {
             OnSide(side, [&](auto& journal) { journal.Modify(changed, tableLock); });
           }),
           tableLock);
  }
  TSums sums;
  for (Side side : {Side::Cursor, Side::Storage, Side::SQLite}) sums.Of(side) = FullScan(side);
  Compare(state, sums);
}

void BM_Modify(benchmark::State& state) { RaceModify(state, false); }

void BM_ModifyTableLocked(benchmark::State& state) { RaceModify(state, true); }

#define RACE(name) \
  BENCHMARK(name)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
RACE(BM_Append);
RACE(BM_Seek);
RACE(BM_MonthRanges);
RACE(BM_FullScan);
RACE(BM_Modify);
RACE(BM_AppendTableLocked);
RACE(BM_ModifyTableLocked);

}  // namespace
}  // namespace korval
