#include "engine/storage/table/data_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/replace_files.h"
#include "engine/storage/table/table_test_support.h"
#include "engine/storage/testing/fake_table_database.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using testing::TFakeTableDatabase;
using testing::TTestFolder;

// ID (INTEGER, record offset 25), Name, Day and Memo (BLOB).
std::vector<TFieldDefinition> FieldsWithMemo() {
  std::vector<TFieldDefinition> f = table_test::ThreeFields();
  TFieldDefinition memo;
  memo.FieldName = "Memo";
  memo.DataType = DATATYPE_BLOB;
  f.push_back(memo);
  LayOutFields(f);
  return f;
}

constexpr uint16_t ValueOffset = 26;  // the ID field's value, after its null flag

// An engine, a session and a database of one folder (or the in-memory
// database) in which tables are made.
class TTableWorld {
public:
  TTableWorld(AnsiString path, bool inMemory) {
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FSession->SetLockRetries(2);
    FSession->SetLockWait(1);
    Database = std::make_unique<TFakeTableDatabase>(*FSession, std::move(path), inMemory);
  }
  TDataSession& Session() { return *FSession; }
  TDataEngine& Engine() { return FEngine; }

  std::unique_ptr<TDataTable> NewTable(std::string_view name = "kamoku") {
    return std::make_unique<TDataTable>(*Database, name);
  }

  // A new table with a BLOB field and `records` records, written and open.
  std::unique_ptr<TDataTable> CreateTable(int32_t records, bool encrypted = false,
                                          std::string_view password = {}) {
    auto t = NewTable();
    TTableCreateParams p;
    p.Fields = FieldsWithMemo();
    p.Description = "accounts";
    p.Encrypted = encrypted;
    p.Password = AnsiString(password);
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    t->CreateTable(p);
    for (int32_t n = 1; n <= records; ++n) AddRecord(*t, n * 10);
    t->FlushBuffers(false, false, false, false, false);
    return t;
  }

  bool FileExists(const AnsiString& name) {
    TEngineFile f(&FEngine.FileRegistry());
    f.SetInMemory(Database->Memory);
    f.SetFileName(name);
    return f.Exists();
  }

  static void AddRecord(TDataTable& t, int32_t value) {
    std::vector<uint8_t> r(t.DataFile().RecordLength(), 0);
    EncodeFixed32(&r[RECORD_ID_OFFSET], static_cast<uint32_t>(t.DataFile().GetNextRecordID()));
    r[ValueOffset - 1] = 1;
    EncodeFixed32(&r[ValueOffset], static_cast<uint32_t>(value));
    int32_t number = 0;
    ASSERT_TRUE(t.DataFile().AddRecord(nullptr, r.data(), number));
    t.DataFile().IncRecordCount();
  }

  // Members in this order: tables made by a test are freed before the
  // session and the engine.
private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;

public:
  std::unique_ptr<TFakeTableDatabase> Database;
};

int32_t RecordValue(TDataTable& t, int32_t number) {
  TRecord* r = nullptr;
  if (!t.GetRecord(nullptr, number, false, ReadNoDirection, r)) return -1;
  const auto value = static_cast<int32_t>(DecodeFixed32(r->Buffer() + ValueOffset));
  t.PutRecord(r);
  return value;
}

void SetRecordValue(TDataTable& t, int32_t number, int32_t value) {
  TRecord* r = nullptr;
  ASSERT_TRUE(t.GetRecord(nullptr, number, false, ReadNoDirection, r));
  EncodeFixed32(r->Buffer() + ValueOffset, static_cast<uint32_t>(value));
  r->SetIsDirty(true);
  t.PutRecord(r);
}

// Page `number` as a data page holding `fill` bytes (appended when it is
// the next page).
void FillPage(TDataTable& t, int32_t number, uint8_t fill) {
  TPage* page = nullptr;
  ASSERT_TRUE(t.GetPage(nullptr, 0, number, page));
  page->SetPageType(PAGETYPE_DATA);
  page->AllocateBuffer();
  std::fill(page->Data().begin(), page->Data().end(), fill);
  page->SetDirty(true);
  t.PutPage(page);
}

uint8_t PageByte(TDataTable& t, int32_t number) {
  TPage* page = nullptr;
  EXPECT_TRUE(t.GetPage(nullptr, 0, number, page));
  const uint8_t b = page->Data().empty() ? 0 : page->Data()[7];
  t.PutPage(page);
  return b;
}

void FillBlock(TDataTable& t, int32_t number, uint8_t fill) {
  TBlock* block = nullptr;
  ASSERT_TRUE(t.GetBlock(nullptr, number, false, ReadNoDirection, block));
  std::vector<uint8_t> bytes(block->DataSize(), fill);
  block->PutBlockData(0, static_cast<uint16_t>(bytes.size()), bytes.data());
  t.PutBlock(block);
}

uint8_t BlockByte(TDataTable& t, int32_t number) {
  TBlock* block = nullptr;
  EXPECT_TRUE(t.GetBlock(nullptr, number, false, ReadNoDirection, block));
  const uint8_t b = block->Data()[3];
  t.PutBlock(block);
  return b;
}

// ---------------------------------------------------------------------------
// Creating, opening, renaming, emptying and deleting

class DataTableFiles : public ::testing::TestWithParam<bool> {
protected:
  TTestFolder FFolder;
};

TEST_P(DataTableFiles, TheThreeFilesLiveAndDieTogether) {
  const bool inMemory = GetParam();
  TTableWorld w(inMemory ? AnsiString("Mem\\") : FFolder.Engine(), inMemory);
  auto t = w.CreateTable(3);
  FillPage(*t, 1, 0x5A);
  FillBlock(*t, 1, 0x6B);
  t->FlushBuffers(false, false, false, false, false);
  const AnsiString dat = t->DataFileName();
  const AnsiString idx = t->IndexFileName();
  const AnsiString blb = t->BlobFileName();
  EXPECT_EQ(dat, w.Database->Path + "kamoku.dat");
  t->CloseTable(false, false);
  EXPECT_FALSE(t->IsOpen());
  for (const AnsiString& name : {dat, idx, blb}) EXPECT_TRUE(w.FileExists(name)) << name;

  // A fresh object reads what the first wrote, through all three caches.
  t = w.NewTable("kamoku.dat");  // the data extension is replaced, not doubled
  t->OpenTable(false, true);
  EXPECT_EQ(t->UseCount(), 1);
  EXPECT_EQ(t->DataFile().RecordCount(), 3);
  EXPECT_EQ(RecordValue(*t, 2), 20);
  EXPECT_EQ(PageByte(*t, 1), 0x5A);
  EXPECT_EQ(BlockByte(*t, 1), 0x6B);
  EXPECT_FALSE(t->MissingIndex());

  // Emptying: every header cleared, every file cut after its header.
  t->EmptyTable();
  t->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(t->DataFile().RecordCount(), 0);
  EXPECT_EQ(t->IndexFile()->IOBlocksUsed(), 0);
  EXPECT_EQ(t->BlobFile()->IOBlocksUsed(), 0);
  EXPECT_EQ(t->DataFile().GetSize(), t->DataFile().HeaderSize());
  t->CloseTable(false, false);

  t->RenameTable(*w.Database, "Sub\\shiwake.dat", false);
  for (const AnsiString& name : {dat, idx, blb}) EXPECT_FALSE(w.FileExists(name)) << name;
  auto renamed = w.NewTable("shiwake");
  for (const AnsiString& name :
       {renamed->DataFileName(), renamed->IndexFileName(), renamed->BlobFileName()})
    EXPECT_TRUE(w.FileExists(name)) << name;
  renamed->OpenTable(false, true);
  EXPECT_EQ(renamed->DataFile().FieldCount(), 4);
  renamed->CloseTable(false, false);
  renamed->DeleteTable();
  for (const AnsiString& name :
       {renamed->DataFileName(), renamed->IndexFileName(), renamed->BlobFileName()})
    EXPECT_FALSE(w.FileExists(name)) << name;
}

TEST_P(DataTableFiles, RenamingToBackupNamesReplacesOldBackups) {
  const bool inMemory = GetParam();
  TTableWorld w(inMemory ? AnsiString("Mem\\") : FFolder.Engine(), inMemory);
  for (int round = 1; round <= 2; ++round) {
    auto t = w.CreateTable(round);
    t->CloseTable(false, false);
    t->RenameTable(*w.Database, "kamoku", true);
    EXPECT_FALSE(w.FileExists(t->DataFileName()));
  }
  auto backup = w.NewTable("probe");
  const AnsiString dbk = w.Database->Path + "kamoku.dbk";
  EXPECT_TRUE(w.FileExists(dbk));
  EXPECT_TRUE(w.FileExists(w.Database->Path + "kamoku.ibk"));
  EXPECT_TRUE(w.FileExists(w.Database->Path + "kamoku.bbk"));
  // The second round's backup (two records) replaced the first's.
  TEngineFile f(&w.Engine().FileRegistry());
  f.SetInMemory(inMemory);
  f.SetFileName(dbk);
  f.OpenFile();
  EXPECT_EQ(f.GetSize(), 512 + 768 * 4 + 2 * int64_t{FieldsWithMemo()[3].Offset + 9});
  f.CloseFile();
}

TEST_P(DataTableFiles, AMissingOrUnreadableIndexIsRecreatedWithTheDefaultDefinitions) {
  const bool inMemory = GetParam();
  TTableWorld w(inMemory ? AnsiString("Mem\\") : FFolder.Engine(), inMemory);
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "unreadable" : "missing");
    auto t = w.CreateTable(2);
    t->CloseTable(false, false);
    TEngineFile idx(&w.Engine().FileRegistry());
    idx.SetInMemory(inMemory);
    idx.SetFileName(t->IndexFileName());
    if (truncate) {
      idx.OpenFile();
      idx.Seek(100, SeekFromBeginning);
      idx.Write(nullptr, 0);
      idx.CloseFile();
    } else {
      idx.DeleteFile();
    }
    t->OpenTable(false, true);
    EXPECT_TRUE(t->MissingIndex());
    EXPECT_EQ(RecordValue(*t, 2), 20);
    const TIndexDefinition& primary = t->IndexFile()->GetIndexDefinition(PRIMARY_INDEX_POS);
    EXPECT_EQ(primary.KeyFields[0], RECORDID_FIELD);
    EXPECT_EQ(primary.KeySize, RECORDID_KEY_SIZE);
    EXPECT_TRUE(primary.KeyUnique);
    const TIndexDefinition& text = t->IndexFile()->GetIndexDefinition(FULLTEXT_INDEX_POS);
    EXPECT_EQ(text.IndexName, "Sys Text");
    EXPECT_EQ(text.KeySize, FULLTEXT_KEY_SIZE);
    EXPECT_EQ(text.KeyCompressionType, KEYCOMPRESS_BOTH);
    EXPECT_TRUE(text.NoKeyStatistics);
    t->CloseTable(false, false);
    EXPECT_FALSE(t->MissingIndex());
    t->OpenTable(false, true);  // the re-created file now opens as it is
    EXPECT_FALSE(t->MissingIndex());
    t->CloseTable(false, false);
    t->DeleteTable();
  }
}

TEST_P(DataTableFiles, AFailedOpenLeavesTheTableClosedAndAFailedCreateRemovesItsFiles) {
  const bool inMemory = GetParam();
  TTableWorld w(inMemory ? AnsiString("Mem\\") : FFolder.Engine(), inMemory);
  auto t = w.NewTable();
  EXPECT_EQ(ErrorCode([&] { t->OpenTable(false, true); }), KORVAL_OSENOENT);
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(t->UseCount(), 0);

  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  p.SecondaryIndexes.resize(1);  // an unnamed secondary index is refused
  EXPECT_NE(ErrorCode([&] { t->CreateTable(p); }), 0);
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(t->UseCount(), 0);
  EXPECT_FALSE(w.FileExists(t->DataFileName()));
  EXPECT_FALSE(w.FileExists(t->IndexFileName()));
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, DataTableFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST(DataTable, ATableKeptOpenByItsDatabaseKeepsItsFilesOpen) {
  TTableWorld w("Mem\\", true);
  w.Database->KeepOpen = true;
  auto t = w.CreateTable(1);
  t->CloseTable(false, false);
  EXPECT_TRUE(t->IsOpen());
  EXPECT_TRUE(t->DataFile().IsOpen());
  t->OpenTable(false, true);
  EXPECT_EQ(RecordValue(*t, 1), 10);
  t->CloseTable(false, false);
  EXPECT_TRUE(t->DataFile().IsOpen());
  t->CloseTable(false, true);  // a system close really closes
  EXPECT_FALSE(t->DataFile().IsOpen());
}

TEST(DataTable, AnExclusiveTableWritesAtCloseUnlessTemporaryAndFreed) {
  TTableWorld w("Mem\\", true);
  for (const bool temporary : {true, false}) {
    SCOPED_TRACE(temporary ? "temporary" : "permanent");
    w.CreateTable(1)->CloseTable(false, false);
    auto e = w.NewTable();
    e->SetExclusive(true);
    e->SetTemporary(temporary);
    e->OpenTable(false, true);
    SetRecordValue(*e, 1, 222);
    EXPECT_EQ(e->DataFile().Writes(), 0);  // exclusive tables write lazily
    e->CloseTable(true, false);
    EXPECT_EQ(e->DataFile().Writes(), temporary ? 0 : 1);
  }
  auto t = w.NewTable();
  t->OpenTable(false, true);
  EXPECT_EQ(RecordValue(*t, 1), 222);
  t->CloseTable(false, false);
}

// ---------------------------------------------------------------------------
// Encrypted tables

bool SupplyKey(void* clientData) {
  auto* session = static_cast<TDataSession*>(clientData);
  session->AddPassword("Kagi-1");
  return true;
}

TEST(DataTable, EncryptedTablesOpenOnlyWithTheirPassword) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  auto t = w.CreateTable(2, true, "Kagi-1");
  FillPage(*t, 1, 0x5A);
  FillBlock(*t, 1, 0x6B);
  t->FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(t->GetPassword(), "Kagi-1");
  t->CloseTable(false, false);

  // Nothing readable on disk: records, pages and blocks are enciphered.
  const std::string dat = folder.ReadNative("kamoku.dat");
  const std::string idx = folder.ReadNative("kamoku.idx");
  const std::string blb = folder.ReadNative("kamoku.blb");
  EXPECT_EQ(idx.find(std::string(64, '\x5A')), std::string::npos);
  EXPECT_EQ(blb.find(std::string(64, '\x6B')), std::string::npos);

  w.Session().DeleteAllPasswords();
  EXPECT_EQ(ErrorCode([&] { t->OpenTable(false, true); }), KORVAL_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(t->IsOpen());
  w.Session().AddPassword("Kagi-2");  // one letter off
  EXPECT_EQ(ErrorCode([&] { t->OpenTable(false, true); }), KORVAL_NOTSUFFTABLERIGHTS);

  // The application supplies the right one when asked.
  w.Session().SetPasswordCallback(&w.Session(), SupplyKey);
  t->OpenTable(false, true);
  EXPECT_EQ(RecordValue(*t, 2), 20);
  EXPECT_EQ(PageByte(*t, 1), 0x5A);
  EXPECT_EQ(BlockByte(*t, 1), 0x6B);
  t->CloseTable(false, false);
}

// ---------------------------------------------------------------------------
// Replacing files

class ReplaceFilesTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void Reset() {
    for (const char* n : {"t.dat", "t.idx", "n.dat", "n.idx", "t.dat.~old", "t.idx.~old"})
      std::filesystem::remove(FFolder.Native(n));
    FFolder.WriteNative("t.dat", "old data");
    FFolder.WriteNative("t.idx", "old index");
    FFolder.WriteNative("n.dat", "new data");
    FFolder.WriteNative("n.idx", "new index");
  }
  std::vector<TFileReplacement> Replacements() {
    return {{FFolder.Engine("n.dat"), FFolder.Engine("t.dat"), {}},
            {FFolder.Engine("n.idx"), FFolder.Engine("t.idx"), {}}};
  }
  void Replace() { ReplaceFiles(FRegistry, false, Replacements()); }
  void ExpectOld() {
    EXPECT_EQ(FFolder.ReadNative("t.dat"), "old data");
    EXPECT_EQ(FFolder.ReadNative("t.idx"), "old index");
    EXPECT_EQ(FFolder.ReadNative("n.dat"), "new data");
    EXPECT_EQ(FFolder.ReadNative("n.idx"), "new index");
    EXPECT_FALSE(FFolder.ExistsNative("t.dat.~old"));
  }

  TTestFolder FFolder;
  TFileRegistry FRegistry;
};

struct TCallCounter {
  static int& Calls() {
    static int calls = 0;
    return calls;
  }
  static int& FailAt() {
    static int failAt = 0;
    return failAt;
  }
  static const TOSCalls*& Real() {
    static const TOSCalls* real = nullptr;
    return real;
  }
  static bool Fails() { return ++Calls() == FailAt(); }
};

TEST_F(ReplaceFilesTest, NewFilesTakeTheOldNamesAndBackupsAreKeptWhenAsked) {
  testing::TOSCallsOverride o;
  TCallCounter::Real() = &o.Saved();
  TCallCounter::Calls() = 0;
  TCallCounter::FailAt() = 0;
  OSCalls().FSync = [](int fd) {
    TCallCounter::Fails();
    return TCallCounter::Real()->FSync(fd);
  };
  std::vector<TFileReplacement> r = Replacements();
  r[0].BackupName = FFolder.Engine("t.dbk");
  ReplaceFiles(FRegistry, false, r);
  EXPECT_EQ(TCallCounter::Calls(), 3);  // the two new files and their folder
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "new data");
  EXPECT_EQ(FFolder.ReadNative("t.idx"), "new index");
  EXPECT_EQ(FFolder.ReadNative("t.dbk"), "old data");
  EXPECT_FALSE(FFolder.ExistsNative("n.dat"));
  EXPECT_FALSE(FFolder.ExistsNative("t.idx.~old"));
}

TEST_F(ReplaceFilesTest, AFailureAtAnyStepBeforeTheSwapCompletesRestoresTheOldFiles) {
  // Renames: two moves aside and two moves in; flushes: two files and the
  // folder.
  for (const bool failFlush : {false, true}) {
    for (int step = 1; step <= (failFlush ? 3 : 4); ++step) {
      SCOPED_TRACE((failFlush ? "flush " : "rename ") + std::to_string(step));
      Reset();
      testing::TOSCallsOverride o;
      TCallCounter::Real() = &o.Saved();
      TCallCounter::Calls() = 0;
      TCallCounter::FailAt() = step;
      if (failFlush) {
        OSCalls().FSync = [](int fd) {
          if (TCallCounter::Fails()) {
            errno = EIO;
            return -1;
          }
          return TCallCounter::Real()->FSync(fd);
        };
      } else {
        OSCalls().RenameNoReplace = [](const char* from, const char* to) {
          if (TCallCounter::Fails()) {
            errno = ENOSPC;
            return -1;
          }
          return TCallCounter::Real()->RenameNoReplace(from, to);
        };
      }
      EXPECT_NE(ErrorCode([&] { Replace(); }), 0);
      ExpectOld();
    }
  }
}

TEST_F(ReplaceFilesTest, AnOldFileThatCannotBeDeletedWaitsAsideUntilTheNextReplacement) {
  {
    testing::TOSCallsOverride o;
    OSCalls().Unlink = [](const char*) {
      errno = EACCES;
      return -1;
    };
    Replace();
  }
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "new data");
  EXPECT_EQ(FFolder.ReadNative("t.dat.~old"), "old data");
  FFolder.WriteNative("n.dat", "newer data");
  FFolder.WriteNative("n.idx", "newer index");
  Replace();
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "newer data");
  EXPECT_FALSE(FFolder.ExistsNative("t.dat.~old"));
  EXPECT_FALSE(FFolder.ExistsNative("t.idx.~old"));
}

TEST(DataTable, ReplacingTableFilesSwapsAllThreeInMemoryToo) {
  TTableWorld w("Mem\\", true);
  auto t = w.CreateTable(1);
  t->CloseTable(false, false);
  auto rebuilt = w.NewTable("rebuilt");
  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  rebuilt->CreateTable(p);
  for (int n = 1; n <= 4; ++n) TTableWorld::AddRecord(*rebuilt, n);
  rebuilt->FlushBuffers(false, false, false, false, false);
  rebuilt->CloseTable(false, false);

  t->ReplaceTableFiles("rebuilt", true);
  EXPECT_FALSE(w.FileExists(rebuilt->DataFileName()));
  EXPECT_TRUE(w.FileExists("Mem\\kamoku.dbk"));
  t->OpenTable(false, true);
  EXPECT_EQ(t->DataFile().RecordCount(), 4);
  t->CloseTable(false, false);
}

}  // namespace
}  // namespace korval
