#include "engine/storage/table/data_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/replace_files.h"
#include "engine/storage/testing/fake_remote_channel.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"
#include "engine/storage/testing/power_loss.h"
#include "engine/storage/testing/table_world.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using testing::BlockByte;
using testing::FieldsWithMemo;
using testing::FillBlock;
using testing::FillPage;
using testing::PageByte;
using testing::RecordValue;
using testing::SetRecordValue;
using testing::TFakeTableDatabase;
using testing::TTableWorld;
using testing::TTestFolder;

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
  t->Buffers().FlushBuffers();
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
  EXPECT_EQ(t->Uses().UseCount(), 1);
  EXPECT_EQ(t->DataFile().Counters().RecordCount(), 3);
  EXPECT_EQ(RecordValue(*t, 2), 20);
  EXPECT_EQ(PageByte(*t, 1), 0x5A);
  EXPECT_EQ(BlockByte(*t, 1), 0x6B);
  EXPECT_FALSE(t->MissingIndex());

  // Emptying: every header cleared, every file cut after its header.
  t->EmptyTable();
  t->Buffers().FlushBuffers();
  EXPECT_EQ(t->DataFile().Counters().RecordCount(), 0);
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
    const TIndexDefinition& primary =
        t->IndexFile()->Definitions().GetIndexDefinition(PRIMARY_INDEX_POS);
    EXPECT_EQ(primary.KeyFields[0], RECORDID_FIELD);
    EXPECT_EQ(primary.KeySize, RECORDID_KEY_SIZE);
    EXPECT_TRUE(primary.KeyUnique);
    const TIndexDefinition& text =
        t->IndexFile()->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS);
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
  EXPECT_EQ(t->Uses().UseCount(), 0);

  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  p.SecondaryIndexes.resize(1);  // an unnamed secondary index is refused
  EXPECT_NE(ErrorCode([&] { t->CreateTable(p); }), 0);
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(t->Uses().UseCount(), 0);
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
    EXPECT_EQ(e->DataFile().Statistics().Writes(), 0);  // exclusive tables write lazily
    e->CloseTable(true, false);
    EXPECT_EQ(e->DataFile().Statistics().Writes(), temporary ? 0 : 1);
  }
  auto t = w.NewTable();
  t->OpenTable(false, true);
  EXPECT_EQ(RecordValue(*t, 1), 222);
  t->CloseTable(false, false);
}

TEST_P(DataTableFiles, AnIndexBackupRestoresTheIndexAndGoesWhereItIsTold) {
  const bool inMemory = GetParam();
  TTableWorld w(inMemory ? AnsiString("Mem\\") : FFolder.Engine(), inMemory);
  TFakeTableDatabase temp(w.Session(), inMemory ? AnsiString("Tmp\\") : FFolder.Engine("tmp/"),
                          inMemory);
  // Another session's backup of a table of the same name, in the shared
  // private folder: never read, replaced or removed by this table.
  const std::string foreign = "another session's index";
  if (!inMemory) {
    FFolder.MakeFolder("tmp");
    FFolder.WriteNative("tmp/kamoku.ibk", foreign);
  }
  auto t = w.CreateTable(1);
  FillPage(*t, 1, 0x11);  // cached only: the backup writes it first
  t->InternalBackupIndex(temp);
  const AnsiString backup = temp.Path + std::to_string(CurrentThreadID()) + "_kamoku.ibk";
  EXPECT_TRUE(w.FileExists(backup));

  FillPage(*t, 1, 0x22);
  FillPage(*t, 2, 0x23);
  t->Header().SetRootPageNumber(0, 2);
  t->Buffers().FlushBuffers();
  t->InternalRestoreIndex(temp, false, false);
  EXPECT_EQ(t->Statistics().GetPhysicalPagesUsed(), 1);
  EXPECT_EQ(t->Header().GetRootPageNumber(0), 0);
  EXPECT_EQ(PageByte(*t, 1), 0x11);
  // Kept, and moved into the table's own folder.
  EXPECT_FALSE(w.FileExists(backup));
  EXPECT_TRUE(w.FileExists(w.Database->Path + "kamoku.ibk"));

  t->InternalBackupIndex(temp);
  t->InternalRestoreIndex(temp, true, true);  // only removed
  EXPECT_FALSE(w.FileExists(backup));
  t->CloseTable(false, false);
  if (!inMemory) {
    EXPECT_EQ(FFolder.ReadNative("tmp/kamoku.ibk"), foreign);
  }
}

TEST(DataTable, AccessorsAnswerFromTheirFiles) {
  TTableWorld w("Mem\\", true);
  auto t = w.CreateTable(2);
  EXPECT_EQ(t->Header().GetRecordCount(), 2);
  EXPECT_EQ(t->Header().GetFieldCount(), 4);
  EXPECT_EQ(t->Header().GetBlobFieldCount(), 1);
  EXPECT_EQ(t->Header().GetIndexPageSize(), 1024);
  EXPECT_EQ(t->Header().GetBlobBlockSize(), 128);
  EXPECT_EQ(t->Header().GetDescription(), "accounts");
  EXPECT_EQ(t->Definitions().GetFieldNumber("Memo"), 4);
  EXPECT_EQ(t->Statistics().GetIndexPageBufferSize(), 1024 - 13);
  EXPECT_EQ(t->Statistics().GetBlobBlockBufferSize(), 128 - 18);
  EXPECT_EQ(t->Statistics().GetPhysicalRecordsUsed(), 2);
  EXPECT_EQ(t->Header().GetLastAutoIncID(), 0);
  EXPECT_TRUE(t->Definitions().GetAutoPrimaryIndex());
  EXPECT_EQ(t->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS).KeySize, FULLTEXT_KEY_SIZE);
  auto page = t->Blocks().CreatePage(0);
  EXPECT_EQ(page->Layout().KeySize, RECORDID_KEY_SIZE);
  auto record = t->Blocks().CreateRecord();
  EXPECT_EQ(record->Size(), t->Statistics().GetRecordBufferSize());
  t->CloseTable(false, false);

  // LastAutoIncID -1 is stored as 0.
  auto u = w.NewTable("other");
  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  p.LastAutoIncID = -1;
  u->CreateTable(p);
  EXPECT_EQ(u->Header().GetLastAutoIncID(), 0);
  u->CloseTable(false, false);
}

TEST(DataTable, ARemoteTableOnlyMirrorsTheServersAndKeepsLockBookkeeping) {
  TTableWorld w("Mem\\", true);
  testing::TFakeRemoteChannelFactory factory;
  w.Session().SetIsRemote(true);
  auto t = w.NewTable();
  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  t->CreateTable(p);
  EXPECT_TRUE(t->IsOpen());
  EXPECT_FALSE(w.FileExists(t->DataFileName()));
  t->CloseTable(false, false);
  t->OpenTable(false, true);  // no file to open
  EXPECT_TRUE(t->IsOpen());
  EXPECT_FALSE(t->Locks().LockRecord(4));
  EXPECT_TRUE(t->Locks().RecordIsLocked(4));
  EXPECT_TRUE(t->Locks().LockSemaphore(2));
  t->StartTransaction();
  t->Locks().UnlockRecord(4);
  EXPECT_TRUE(t->Locks().CheckForTransactionRecordLock(4));
  t->CommitTransaction(false, true);
  EXPECT_FALSE(t->Locks().CheckForTransactionRecordLock(4));
  t->CloseTable(false, false);
  EXPECT_FALSE(t->IsOpen());
  t->DeleteTable();  // the server's work
  w.Session().SetIsRemote(false);
}

// The server holds the locks: table locks and a release of many records at
// once are only booked, and nothing waits for a byte.
TEST(DataTable, ARemoteTableBooksTableLocksAndReleasesRecordsTogether) {
  TTableWorld w("Mem\\", true);
  testing::TFakeRemoteChannelFactory factory;
  w.Session().SetIsRemote(true);
  auto t = w.NewTable();
  t->OpenTable(false, true);
  EXPECT_FALSE(t->Locks().LockTable());
  EXPECT_TRUE(t->Locks().TableIsLocked());
  t->Locks().UnlockTable();
  for (int32_t n : {3, 4, 9}) t->Locks().LockRecord(n);
  t->Locks().UnlockAll(false);
  for (int32_t n : {3, 4, 9}) EXPECT_FALSE(t->Locks().RecordIsLocked(n));
  t->CloseTable(false, false);
  EXPECT_FALSE(t->IsOpen());
  w.Session().SetIsRemote(false);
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
  t->Buffers().FlushBuffers();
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
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Native()))
      std::filesystem::remove(entry.path());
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
    EXPECT_FALSE(FFolder.ExistsNative("t.dat.~swp"));
  }
  // The folder's files and their contents.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Native())) {
      const std::string name = entry.path().filename().string();
      files[name] = FFolder.ReadNative(name);
    }
    return files;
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
  // The two new files, the marker and the folder it is in, the folder after
  // the moves, the marker's state, the folder without the marker.
  EXPECT_EQ(TCallCounter::Calls(), 7);
  EXPECT_FALSE(FFolder.ExistsNative("t.dat.~swp"));
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "new data");
  EXPECT_EQ(FFolder.ReadNative("t.idx"), "new index");
  EXPECT_EQ(FFolder.ReadNative("t.dbk"), "old data");
  EXPECT_FALSE(FFolder.ExistsNative("n.dat"));
  EXPECT_FALSE(FFolder.ExistsNative("t.idx.~old"));
}

TEST_F(ReplaceFilesTest, AFailureAtAnyStepBeforeTheSwapCompletesRestoresTheOldFiles) {
  // Renames: two moves aside and two moves in; flushes: two files, the
  // marker, the folder twice and the marker's state.
  for (const bool failFlush : {false, true}) {
    for (int step = 1; step <= (failFlush ? 6 : 4); ++step) {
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

// The process "dies" after `Left()` more changes on disk: every create,
// write, flush, rename and delete after them fails, as nothing of a dead
// process reaches the disk.
struct TCrashAfter {
  static int& Left() {
    static int left = 0;
    return left;
  }
  static const TOSCalls*& Real() {
    static const TOSCalls* real = nullptr;
    return real;
  }
  // False once the process has "died".
  static bool Alive() {
    if (Left() == 0) {
      errno = EIO;
      return false;
    }
    --Left();
    return true;
  }
  // Runs `work` in a process that dies after `steps` changes; true when it
  // ended before that.
  template <typename F>
  static bool Run(int steps, F&& work) {
    testing::TOSCallsOverride o;
    Real() = &o.Saved();
    Left() = steps;
    OSCalls().Open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_CREAT) != 0 && !Alive()) return -1;
      return Real()->Open(path, flags, mode);
    };
    OSCalls().Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      return Alive() ? Real()->Write(fd, buffer, count) : -1;
    };
    OSCalls().FSync = [](int fd) { return Alive() ? Real()->FSync(fd) : -1; };
    OSCalls().RenameNoReplace = [](const char* from, const char* to) {
      return Alive() ? Real()->RenameNoReplace(from, to) : -1;
    };
    OSCalls().Unlink = [](const char* path) { return Alive() ? Real()->Unlink(path) : -1; };
    try {
      work();
      return Left() > 0;
    } catch (const EKORVALEngineError&) {
      return false;
    }
  }
};

// A crash after each change the replacement makes on disk (the process
// stops: every later change fails) and then the recovery that the next open
// of the table runs: the old files or the new ones are in place, whole, and
// nothing of the replacement is left behind.
TEST_F(ReplaceFilesTest, ACrashAtAnyStepLeavesTheOldOrTheNewFilesAtTheNextOpen) {
  const std::map<std::string, std::string> oldFiles = Files();
  const std::map<std::string, std::string> newFiles{{"t.dat", "new data"}, {"t.idx", "new index"}};
  std::set<std::string> outcomes;
  int steps = 0;
  for (int step = 0;; ++step) {
    steps = step;
    SCOPED_TRACE(step);
    Reset();
    const bool finished = TCrashAfter::Run(step, [&] { Replace(); });
    TFileRegistry fresh;  // the next process
    RecoverReplacement(fresh, ReplaceMarkerName(FFolder.Engine("t.dat")));
    const std::map<std::string, std::string> after = Files();
    if (after == oldFiles) {
      outcomes.insert("old");
    } else {
      EXPECT_EQ(after, newFiles);
      outcomes.insert("new");
    }
    if (finished) break;
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
  // Creates, writes, flushes, renames and deletes of the whole replacement.
  EXPECT_GE(steps, 12);
}

// Whatever came under a name that a crash left free (an older build's open
// made an empty index where the index had been moved aside), and a crash of
// the recovery itself at any of its steps: the next recovery still puts the
// old files or the new ones in place. What came under the name is kept aside
// (it is not the table's), and the next replacement goes through.
TEST_F(ReplaceFilesTest, RecoveryFinishesOrUndoesTheSwapWhateverTookTheFreedNames) {
  const std::map<std::string, std::string> oldFiles = Files();
  const std::map<std::string, std::string> newFiles{{"t.dat", "new data"}, {"t.idx", "new index"}};
  int strays = 0;
  for (int step = 0;; ++step) {
    SCOPED_TRACE(step);
    Reset();
    const bool finished = TCrashAfter::Run(step, [&] { Replace(); });
    std::set<std::string> stray;
    for (const char* name : {"t.dat", "t.idx"}) {
      if (FFolder.ExistsNative(name)) continue;
      FFolder.WriteNative(name, std::string("made since: ") + name);
      stray.insert(std::string("made since: ") + name);
    }
    strays += static_cast<int>(stray.size());
    // The recovery dies after each of its own steps in turn, until one runs
    // to its end.
    for (int recoverySteps = 0;; ++recoverySteps) {
      SCOPED_TRACE(recoverySteps);
      const bool recovered = TCrashAfter::Run(recoverySteps, [&] {
        TFileRegistry fresh;
        RecoverReplacement(fresh, ReplaceMarkerName(FFolder.Engine("t.dat")));
      });
      if (recovered) break;
      ASSERT_LT(recoverySteps, 40) << "the recovery never ends";
    }
    std::map<std::string, std::string> after = Files();
    std::set<std::string> keptAside;
    for (auto it = after.begin(); it != after.end();) {
      if (it->second.starts_with("made since: ")) {
        EXPECT_TRUE(it->first.starts_with(it->second.substr(12) + ".~old")) << it->first;
        keptAside.insert(it->second);
        it = after.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(keptAside, stray);
    EXPECT_TRUE(after == oldFiles || after == newFiles) << ::testing::PrintToString(after);
    FFolder.WriteNative("n.dat", "newer data");
    FFolder.WriteNative("n.idx", "newer index");
    Replace();
    EXPECT_EQ(FFolder.ReadNative("t.dat"), "newer data");
    EXPECT_EQ(FFolder.ReadNative("t.idx"), "newer index");
    if (finished) break;
  }
  EXPECT_GT(strays, 0);
}

// Errors name the file whose move failed and why. A file made under a
// target's name while the swap runs (by a process of an older build) stops
// the replacement as "file exists" naming it, and the old files go back; a
// recovery whose moves the folder refuses names the file it could not move,
// not the old one waiting aside.
TEST_F(ReplaceFilesTest, AReplacementOrRecoveryThatCannotGoOnNamesTheRealCause) {
  struct TSeam {
    static const TOSCalls*& Real() {
      static const TOSCalls* real = nullptr;
      return real;
    }
    static std::string& Folder() {
      static std::string folder;
      return folder;
    }
  };
  TSeam::Folder() = FFolder.Native();
  const auto message = [](const EKORVALEngineError& e) { return std::string(e.what()); };
  {
    testing::TOSCallsOverride o;
    TSeam::Real() = &o.Saved();
    OSCalls().RenameNoReplace = [](const char* from, const char* to) {
      const int result = TSeam::Real()->RenameNoReplace(from, to);
      if (result == 0 && std::string_view(to).ends_with("t.idx.~old"))
        std::ofstream(TSeam::Folder() + "t.idx") << "made since";
      return result;
    };
    try {
      Replace();
      ADD_FAILURE() << "replaced";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_OSUNKNOWN) << message(e);
      EXPECT_NE(message(e).find("t.idx'"), std::string::npos) << message(e);
      EXPECT_NE(message(e).find("File exists"), std::string::npos) << message(e);
    }
  }
  ExpectOld();
  EXPECT_EQ(FFolder.ReadNative("t.idx.~old2"), "made since");

  // A crash with both old files aside, and a file made since under one name.
  Reset();
  for (int step = 0; !FFolder.ExistsNative("t.idx.~old"); ++step) {
    Reset();
    TCrashAfter::Run(step, [&] { Replace(); });
  }
  ASSERT_FALSE(FFolder.ExistsNative("t.idx"));
  FFolder.WriteNative("t.idx", "made since");
  {
    testing::TOSCallsOverride o;
    TSeam::Real() = &o.Saved();
    // Only the moves back of the old files go through.
    OSCalls().RenameNoReplace = [](const char* from, const char* to) {
      if (!std::string_view(from).ends_with(".~old")) {
        errno = EACCES;
        return -1;
      }
      return TSeam::Real()->RenameNoReplace(from, to);
    };
    TFileRegistry fresh;
    try {
      RecoverReplacement(fresh, ReplaceMarkerName(FFolder.Engine("t.dat")));
      ADD_FAILURE() << "recovered";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_OSEACCES) << message(e);
      EXPECT_NE(message(e).find("t.idx'"), std::string::npos) << message(e);
    }
  }
  // What could go back did; the rest waits for the next open.
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "old data");
  EXPECT_TRUE(FFolder.ExistsNative("t.dat.~swp"));
  TFileRegistry fresh;
  RecoverReplacement(fresh, ReplaceMarkerName(FFolder.Engine("t.dat")));
  EXPECT_EQ(FFolder.ReadNative("t.idx"), "old index");
  EXPECT_EQ(FFolder.ReadNative("t.idx.~old2"), "made since");
  EXPECT_FALSE(FFolder.ExistsNative("t.dat.~swp"));
}

// A power loss at each step of a replacement (names not synced are lost,
// writes not synced kept, lost or torn), then the recovery of the next open:
// the old files or the new ones, whole, and nothing else.
TEST_F(ReplaceFilesTest, APowerLossAtAnyStepLeavesTheOldOrTheNewFiles) {
  const std::map<std::string, std::string> oldFiles = Files();
  const std::map<std::string, std::string> newFiles{{"t.dat", "new data"}, {"t.idx", "new index"}};
  std::set<std::string> outcomes;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    Reset();
    bool cut = false;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      Reset();
      {
        testing::TPowerLoss power(FFolder.Native(), seed * 7919 + static_cast<uint32_t>(step));
        power.CutAtStep(step);
        try {
          Replace();
        } catch (const EKORVALEngineError&) {}
        cut = power.PowerOff();
        power.Apply();
      }
      TFileRegistry fresh;  // after the restart
      RecoverReplacement(fresh, ReplaceMarkerName(FFolder.Engine("t.dat")));
      const std::map<std::string, std::string> after = Files();
      if (after == oldFiles) {
        outcomes.insert("old");
      } else {
        EXPECT_EQ(after, newFiles) << "seed " << seed;
        outcomes.insert("new");
      }
      if (!cut) break;
    }
    if (!cut) break;
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// A file under the aside name that no marker accounts for (left by an
// older version) may be the only copy of a table: it is never removed.
TEST_F(ReplaceFilesTest, AnUnmarkedAsideFileIsNeverRemoved) {
  FFolder.WriteNative("t.dat.~old", "only copy");
  Replace();
  EXPECT_EQ(FFolder.ReadNative("t.dat"), "new data");
  EXPECT_EQ(FFolder.ReadNative("t.dat.~old"), "only copy");
  EXPECT_FALSE(FFolder.ExistsNative("t.dat.~old2"));
  EXPECT_FALSE(FFolder.ExistsNative("t.dat.~swp"));
}

// The table "rebuilt" with `records` records, written and closed: what a
// rebuild hands to ReplaceTableFiles.
std::unique_ptr<TDataTable> RebuiltTable(TTableWorld& w, int32_t records) {
  auto rebuilt = w.NewTable("rebuilt");
  TTableCreateParams p;
  p.Fields = FieldsWithMemo();
  rebuilt->CreateTable(p);
  for (int32_t n = 1; n <= records; ++n) TTableWorld::AddRecord(*rebuilt, n);
  rebuilt->Buffers().FlushBuffers();
  rebuilt->CloseTable(false, false);
  return rebuilt;
}

// A swap cut off half way is undone when the table is next opened.
TEST(DataTable, OpeningATableUndoesAReplacementCutOffHalfWay) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  auto t = w.CreateTable(3);
  t->CloseTable(false, false);
  auto rebuilt = RebuiltTable(w, 5);
  {
    // The process stops after the data file was moved in.
    testing::TOSCallsOverride o;
    static const TOSCalls* real = &o.Saved();
    static int renames = 0;
    renames = 0;
    OSCalls().RenameNoReplace = [](const char* from, const char* to) {
      if (++renames > 4) {
        errno = EIO;
        return -1;
      }
      return real->RenameNoReplace(from, to);
    };
    OSCalls().Unlink = [](const char*) {
      errno = EIO;
      return -1;
    };
    EXPECT_THROW(t->ReplaceTableFiles("rebuilt", false), EKORVALEngineError);
  }
  EXPECT_TRUE(w.FileExists(t->DataFileName() + ".~swp"));
  t->OpenTable(false, true);
  EXPECT_EQ(t->DataFile().Counters().RecordCount(), 3);
  t->CloseTable(false, false);
  EXPECT_FALSE(w.FileExists(t->DataFileName() + ".~swp"));
  EXPECT_TRUE(w.FileExists(rebuilt->DataFileName()));
}

// While another process moves a table's files, the table is not whole: an
// open then is refused and makes nothing in place of a file moved aside (an
// empty index made under the old name would stand in the way of the old
// one's return). Once the other process is gone, the next open undoes the
// swap it left.
TEST(DataTable, AnOpenWhileAnotherProcessReplacesTheFilesIsRefused) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  auto t = w.CreateTable(3);
  t->CloseTable(false, false);
  auto rebuilt = RebuiltTable(w, 5);
  {
    // The old files aside, the new data file moved in; then nothing moves.
    testing::TOSCallsOverride o;
    static const TOSCalls* real = &o.Saved();
    static int renames = 0;
    real = &o.Saved();
    renames = 0;
    OSCalls().RenameNoReplace = [](const char* from, const char* to) {
      if (++renames > 4) {
        errno = EIO;
        return -1;
      }
      return real->RenameNoReplace(from, to);
    };
    OSCalls().Unlink = [](const char*) {
      errno = EIO;
      return -1;
    };
    EXPECT_THROW(t->ReplaceTableFiles("rebuilt", false), EKORVALEngineError);
  }
  ASSERT_FALSE(w.FileExists(t->IndexFileName()));
  // The process moving the files holds the marker.
  TFileRegistry other;
  TEngineFile marker(&other);
  marker.SetFileName(t->DataFileName() + ".~swp");
  marker.SetExclusive(true);
  marker.OpenFile();
  EXPECT_EQ(ErrorCode([&] { t->OpenTable(false, true); }), KORVAL_OSEACCES);
  EXPECT_FALSE(t->IsOpen());
  EXPECT_FALSE(w.FileExists(t->IndexFileName()));
  marker.CloseFile();
  t->OpenTable(false, true);
  EXPECT_EQ(t->DataFile().Counters().RecordCount(), 3);
  t->CloseTable(false, false);
  EXPECT_FALSE(w.FileExists(t->DataFileName() + ".~swp"));
}

// A power loss at each step of a rebuilt table's swap (the rebuilt files
// written but neither they nor their names synced when it begins): the
// next open finds the old table or the new one, every record readable.
TEST(DataTable, APowerLossAtAnyStepOfAReplacementLeavesTheOldOrTheNewTable) {
  std::set<int32_t> seen;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    TTestFolder folder;
    bool cut = false;
    {
      TTableWorld w(folder.Engine(), false);
      auto t = w.CreateTable(3);
      t->CloseTable(false, false);
      testing::TPowerLoss power(folder.Native(), static_cast<uint32_t>(step));
      auto rebuilt = RebuiltTable(w, 5);
      power.CutAtStep(step);
      try {
        t->ReplaceTableFiles("rebuilt", false);
      } catch (const EKORVALEngineError&) {}
      cut = power.PowerOff();
      power.Apply();
    }
    TTableWorld next(folder.Engine(), false);  // after the restart
    auto t = next.NewTable();
    t->OpenTable(false, true);
    const int32_t count = t->DataFile().Counters().RecordCount();
    ASSERT_TRUE(count == 3 || count == 5) << count;
    for (int32_t n = 1; n <= count; ++n) EXPECT_EQ(RecordValue(*t, n), count == 3 ? n * 10 : n);
    t->CloseTable(false, false);
    seen.insert(count);
    if (!cut) break;
  }
  EXPECT_EQ(seen, (std::set<int32_t>{3, 5}));
}

TEST(DataTable, ReplacingTableFilesSwapsAllThreeInMemoryToo) {
  TTableWorld w("Mem\\", true);
  auto t = w.CreateTable(1);
  t->CloseTable(false, false);
  auto rebuilt = RebuiltTable(w, 4);

  t->ReplaceTableFiles("rebuilt", true);
  EXPECT_FALSE(w.FileExists(rebuilt->DataFileName()));
  EXPECT_TRUE(w.FileExists("Mem\\kamoku.dbk"));
  t->OpenTable(false, true);
  EXPECT_EQ(t->DataFile().Counters().RecordCount(), 4);
  t->CloseTable(false, false);
}

// ---------------------------------------------------------------------------
// Definitions kept between opens

// Counts, while it lives, the reads of definition blocks: both start right
// after their file's 512-byte header.
class TDefinitionReads {
public:
  TDefinitionReads() {
    Real() = &FOverride.Saved();
    Reads() = 0;
    OSCalls().PRead = [](int fd, void* buffer, size_t count, off_t offset) {
      if (offset == 512) ++Reads();
      return Real()->PRead(fd, buffer, count, offset);
    };
  }
  int Count() const { return Reads(); }

private:
  static const TOSCalls*& Real() {
    static const TOSCalls* real = nullptr;
    return real;
  }
  static int& Reads() {
    static int reads = 0;
    return reads;
  }
  testing::TOSCallsOverride FOverride;
};

// The definitions read by one open of a table are kept for the next open of
// its files, by any table object of the process. A reopen takes them only
// while the files are the same and unchanged: each case changes the table
// through another object between two opens, and the second open must then
// read the definitions again and see the change.
TEST(DataTable, AReopenKeepsDefinitionsOnlyWhileTheFilesAreUnchanged) {
  struct TCase {
    const char* What;
    void (*Change)(TTableWorld& w);
    const char* FieldName;       // of field 2 after the change
    std::string_view IndexName;  // of the full-text index after it
    int32_t Records;             // after it
    bool Kept;                   // the reopen takes the kept definitions
  };
  const auto renameField = [](TTableWorld& w) {
    auto other = w.NewTable();
    other->OpenTable(false, true);
    TFieldDefinition field = *other->DataFile().GetFieldDefinitionByPos(2);
    field.FieldName = "Title";
    other->DataFile().UpdateFieldDefinitionByPos(2, field);
    other->Buffers().FlushBuffers();
    other->CloseTable(false, false);
  };
  const auto renameIndex = [](TTableWorld& w) {
    auto other = w.NewTable();
    other->OpenTable(false, true);
    TIndexDefinition index = other->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS);
    index.IndexName = "SYS TEXT";  // the name compares without regard to case
    other->IndexFile()->Definitions().UpdateIndexDefinition(FULLTEXT_INDEX_POS, index);
    other->Buffers().FlushBuffers();
    other->CloseTable(false, false);
  };
  const auto replaceFiles = [](TTableWorld& w) {
    auto rebuilt = w.NewTable("rebuilt");
    TTableCreateParams p;
    p.Fields = FieldsWithMemo();
    p.Fields[1].FieldName = "Title";
    rebuilt->CreateTable(p);
    rebuilt->CloseTable(false, false);
    w.NewTable()->ReplaceTableFiles("rebuilt", false);
  };
  const TCase cases[] = {
      {"unchanged", [](TTableWorld&) {}, "Name", FULLTEXT_INDEX_NAME, 3, true},
      {"a field renamed in place", renameField, "Title", FULLTEXT_INDEX_NAME, 3, false},
      {"an index renamed in place", renameIndex, "Name", "SYS TEXT", 3, false},
      {"the files replaced by a rebuilt table", replaceFiles, "Title", FULLTEXT_INDEX_NAME, 0,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestFolder folder;
    TTableWorld w(folder.Engine(), false);
    w.CreateTable(3)->CloseTable(false, false);
    auto first = w.NewTable();
    first->OpenTable(false, true);  // reads and keeps the definitions
    first->CloseTable(false, false);
    first.reset();
    c.Change(w);

    testing::TOSCallsOverride o;
    static const TOSCalls* real = nullptr;
    static int definitionReads = 0;
    real = &o.Saved();
    definitionReads = 0;
    // Both definition blocks start right after their file's 512-byte header.
    OSCalls().PRead = [](int fd, void* buffer, size_t count, off_t offset) {
      if (offset == 512) ++definitionReads;
      return real->PRead(fd, buffer, count, offset);
    };
    auto t = w.NewTable();
    t->OpenTable(false, true);
    EXPECT_EQ(t->DataFile().GetFieldDefinitionByPos(2)->FieldName, c.FieldName);
    EXPECT_EQ(t->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS).IndexName, c.IndexName);
    EXPECT_EQ(t->DataFile().Counters().RecordCount(), c.Records);
    EXPECT_EQ(definitionReads == 0, c.Kept) << definitionReads;
    t->CloseTable(false, false);
  }
}

// Kept definitions serve every later open of unchanged files, not only the
// next: whether each open makes a table object of its own or one object
// opens again, the definitions go back to be kept after each served open.
TEST(DataTable, KeptDefinitionsServeEveryLaterOpenOfUnchangedFiles) {
  for (const bool sameObject : {false, true}) {
    SCOPED_TRACE(sameObject ? "one object" : "an object each");
    TTestFolder folder;
    TTableWorld w(folder.Engine(), false);
    w.CreateTable(3)->CloseTable(false, false);
    auto table = w.NewTable();
    table->OpenTable(false, true);  // reads and keeps the definitions
    table->CloseTable(false, false);

    const TDefinitionReads reads;
    for (int open = 1; open <= 3; ++open) {
      if (!sameObject) table = w.NewTable();
      table->OpenTable(false, true);
      EXPECT_EQ(table->DataFile().GetFieldDefinitionByPos(2)->FieldName, "Name") << open;
      EXPECT_EQ(table->Definitions().GetIndexDefinition(FULLTEXT_INDEX_POS).IndexName,
                FULLTEXT_INDEX_NAME)
          << open;
      table->CloseTable(false, false);
      EXPECT_EQ(reads.Count(), 0) << open;
    }
  }
}

}  // namespace
}  // namespace korval
