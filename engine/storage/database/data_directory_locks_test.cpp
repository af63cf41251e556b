// The lock file within one process: creation from the folder's tables,
// registration, the table limit, corrupt files, read-only folders, every
// error of the locks, and two database objects excluding each other.

#include "engine/storage/database/data_directory_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/database/lock_file_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/lock_test_support.h"

namespace korval {
namespace {

using testing::COMBINATIONS;
using testing::LockErrorOf;
using testing::TCombination;
using testing::TLockTestEngine;
using testing::TRefuseUnlocks;
using testing::TTestFolder;
using Bytes = std::vector<uint8_t>;

std::vector<AnsiString> NamesOf(const TDataDirectoryLocks& locks) {
  std::vector<AnsiString> names;
  for (size_t i = 0; i < locks.Count(); ++i) {
    EXPECT_EQ(locks.Entry(i).TableID(), static_cast<int32_t>(i + 1));
    names.push_back(locks.Entry(i).TableName());
  }
  return names;
}

// The lock file as it lies on disk: its update count and entries.
struct TStoredList {
  int32_t UpdateCount = 0;
  std::vector<AnsiString> Names;
};

TStoredList ReadStored(const TTestFolder& folder) {
  const std::string text = folder.ReadNative("korval.lck");
  const Bytes bytes(text.begin(), text.end());
  const TLockFileHeader header = DecodeLockFileHeader(bytes, nullptr);
  EXPECT_EQ(bytes.size(), LOCK_FILE_HEADER_SIZE + size_t(header.Size) - 4);
  return {header.UpdateCount,
          DecodeLockFileEntries(std::span(bytes).subspan(LOCK_FILE_HEADER_SIZE), nullptr)};
}

std::set<std::string> FolderFiles(const TTestFolder& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native()))
    files.insert(entry.path().filename().string());
  return files;
}

class DataDirectoryLocksTest : public ::testing::Test {
protected:
  TTestFolder Folder;
  TLockTestEngine Engine;
};

TEST_F(DataDirectoryLocksTest, CreatesTheListFromTheFolderTables) {
  testing::WriteTableFile(Folder, "a.dat");
  testing::WriteTableFile(Folder, "b.dat");
  testing::WriteTableFile(Folder, "c.dat");
  testing::WriteTableFile(Folder, "c.idx");
  auto locks = Engine.Open(Folder.Engine());
  ASSERT_FALSE(locks->ReadOnly());
  EXPECT_EQ(locks->UpdateCount(), 1);
  // Listing order: the object's IDs are the file's positions.
  const std::vector<AnsiString> names = NamesOf(*locks);
  EXPECT_EQ(std::set<AnsiString>(names.begin(), names.end()),
            (std::set<AnsiString>{"a", "b", "c"}));
  const TStoredList stored = ReadStored(Folder);
  EXPECT_EQ(stored.UpdateCount, 1);
  EXPECT_EQ(stored.Names, names);
  EXPECT_EQ(Folder.ReadNative("korval.lck").size(), 8u + 6u);  // size 4 + 3 entries of 2
  // The creator's temporary file is gone; the lock file is no table.
  EXPECT_EQ(FolderFiles(Folder),
            (std::set<std::string>{"a.dat", "b.dat", "c.dat", "c.idx", "korval.lck"}));
}

TEST_F(DataDirectoryLocksTest, RegistersNewNamesOnceAndSeesOtherObjectsNames) {
  testing::WriteTableFile(Folder, "a.dat");
  auto first = Engine.Open(Folder.Engine());
  auto second = Engine.Open(Folder.Engine());
  ASSERT_EQ(first->Count(), 1u);

  // A listed name (any case of its letters) is found without a rewrite.
  TDataTableLocks& a = first->AddDataTable("A");
  EXPECT_EQ(a.TableID(), 1);
  EXPECT_EQ(a.TableName(), "a");
  EXPECT_EQ(ReadStored(Folder).UpdateCount, 1);

  // A new name gets the next ID and raises the update count.
  EXPECT_EQ(first->AddDataTable("Ledger").TableID(), 2);
  EXPECT_EQ(ReadStored(Folder).UpdateCount, 2);
  EXPECT_EQ(first->FindDataTable("LEDGER"), 1);
  EXPECT_EQ(first->FindDataTable("nothing"), -1);

  // The other object learns of it when it registers its own.
  EXPECT_EQ(second->AddDataTable("ledger").TableID(), 2);
  EXPECT_EQ(second->AddDataTable("帳簿").TableID(), 3);
  EXPECT_EQ(first->AddDataTable("帳簿").TableID(), 3);
  const TStoredList stored = ReadStored(Folder);
  EXPECT_EQ(stored.UpdateCount, 3);
  EXPECT_EQ(stored.Names, (std::vector<AnsiString>{"a", "Ledger", "帳簿"}));
  EXPECT_EQ(NamesOf(*first), stored.Names);
  EXPECT_EQ(NamesOf(*second), stored.Names);
}

// A name the object knows is served from its own list: its ID never
// changes, so a registration under way elsewhere does not hold it up, while
// a new name still waits for the list.
TEST_F(DataDirectoryLocksTest, AKnownNameIsServedWhileTheListIsBeingWritten) {
  testing::WriteTableFile(Folder, "a.dat");
  auto first = Engine.Open(Folder.Engine());
  auto second = Engine.Open(Folder.Engine());
  second->WriteLockLockFile();
  EXPECT_EQ(first->AddDataTable("A").TableID(), 1);
  EXPECT_EQ(LockErrorOf([&] { first->AddDataTable("b"); }), KORVAL_LOCKWRITELOCK);
  second->WriteUnlockLockFile();
  EXPECT_EQ(first->AddDataTable("b").TableID(), 2);
  EXPECT_EQ(second->AddDataTable("B").TableID(), 2);
}

TEST_F(DataDirectoryLocksTest, The4096thTableRegistersAndThe4097thIsRefused) {
  std::vector<AnsiString> names;
  for (int i = 1; i <= 4095; ++i) names.push_back("t" + std::to_string(i));
  const Bytes image = EncodeLockFile(9, names);
  Folder.WriteNative("korval.lck", std::string(image.begin(), image.end()));
  auto locks = Engine.Open(Folder.Engine());
  ASSERT_EQ(locks->Count(), 4095u);
  EXPECT_EQ(locks->AddDataTable("last").TableID(), 4096);
  try {
    locks->AddDataTable("one too many");
    ADD_FAILURE() << "no error";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_DATABASEFULL);
    EXPECT_EQ(
        e.AnsiMessage().find("The database 'db' is full and cannot contain any more tables") !=
            std::string::npos,
        true)
        << e.AnsiMessage();
  }
  EXPECT_EQ(ReadStored(Folder).UpdateCount, 10);
  EXPECT_EQ(locks->Count(), 4096u);
  // The lock-file write lock went back with the error.
  locks->WriteLockLockFile();
  locks->WriteUnlockLockFile();
}

TEST_F(DataDirectoryLocksTest, CorruptListsAreRefused) {
  // Opening swallows the failure: the database is read-only.
  Folder.WriteNative("korval.lck", std::string("\x01\0\0\0\x10\0\0\0\x03"
                                               "ab",
                                               11));
  EXPECT_TRUE(Engine.Open(Folder.Engine())->ReadOnly());

  // A list that goes bad later is the header corruption error, and the
  // registration gives its write lock back.
  const Bytes good = EncodeLockFile(1, std::vector<AnsiString>{"a"});
  Folder.WriteNative("korval.lck", std::string(good.begin(), good.end()));
  auto locks = Engine.Open(Folder.Engine());
  ASSERT_FALSE(locks->ReadOnly());
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"entries cut short", {2, 0, 0, 0, 9, 0, 0, 0, 1, 'a', 9, 'b'}},
      {"size past the end", {2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 'a'}},
      {"negative size", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'a'}},
      {"zero update count", {0, 0, 0, 0, 6, 0, 0, 0, 1, 'a'}},
      {"header cut short", {2, 0, 0, 0, 6, 0}},
  };
  for (const auto& c : cases) {
    Folder.WriteNative("korval.lck", std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(LockErrorOf([&] { locks->AddDataTable("b"); }), KORVAL_HEADERCORRUPT) << c.what;
    EXPECT_EQ(locks->Count(), 1u) << c.what;
    EXPECT_EQ(LockErrorOf([&] { locks->WriteLockLockFile(); }), 0) << c.what;
    locks->WriteUnlockLockFile();
  }
}

TEST_F(DataDirectoryLocksTest, FailedWritesOfTheListRaiseAndKeepItWhole) {
  auto locks = Engine.Open(Folder.Engine());
  auto other = Engine.Open(Folder.Engine());
  ASSERT_EQ(locks->AddDataTable("a").TableID(), 1);
  {
    // A full disk: the new entry never reaches the file, nor does the header.
    testing::TOSCallsOverride override;
    OSCalls().Write = [](int, const void*, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    EXPECT_EQ(LockErrorOf([&] { locks->AddDataTable("b"); }), KORVAL_WRITEERR);
  }
  EXPECT_EQ(locks->Count(), 1u);
  EXPECT_EQ(ReadStored(Folder).UpdateCount, 2);
  EXPECT_EQ(ReadStored(Folder).Names, (std::vector<AnsiString>{"a"}));
  // The write lock went back with the error.
  EXPECT_EQ(other->AddDataTable("c").TableID(), 2);
  {
    // The list was written but cannot be synced: the error is reported; the
    // entry is in the file, and every object takes its ID from there.
    testing::TOSCallsOverride override;
    OSCalls().FSync = [](int) {
      errno = EIO;
      return -1;
    };
    EXPECT_EQ(LockErrorOf([&] { locks->AddDataTable("d"); }), KORVAL_WRITEERR);
  }
  EXPECT_EQ(locks->AddDataTable("d").TableID(), 3);
  EXPECT_EQ(other->AddDataTable("d").TableID(), 3);
  EXPECT_EQ(ReadStored(Folder).Names, (std::vector<AnsiString>{"a", "c", "d"}));
}

// Opens fail for writing and creates fail: the media is read-only. Counts
// the range locks that reach the system.
struct TReadOnlyMedia {
  static std::string& Prefix() {
    static std::string prefix;
    return prefix;
  }
  static int& LockCalls() {
    static int calls = 0;
    return calls;
  }
  static TOSCalls& Real() {
    static TOSCalls real;
    return real;
  }
  explicit TReadOnlyMedia(const std::string& prefix) {
    Prefix() = prefix;
    LockCalls() = 0;
    Real() = FOverride.Saved();
    OSCalls().Open = [](const char* path, int flags, mode_t mode) {
      if (std::strncmp(path, Prefix().c_str(), Prefix().size()) == 0 &&
          (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) {
        errno = EROFS;
        return -1;
      }
      return Real().Open(path, flags, mode);
    };
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      ++LockCalls();
      return Real().OFDLock(fd, request);
    };
  }
  testing::TOSCallsOverride FOverride;
};

TEST_F(DataDirectoryLocksTest, ReadOnlyFoldersTakeNoLocks) {
  testing::WriteTableFile(Folder, "a.dat");
  TReadOnlyMedia media(Folder.Native());
  for (const bool fileExists : {false, true}) {
    if (fileExists) {
      const Bytes image = EncodeLockFile(1, std::vector<AnsiString>{"a"});
      Folder.WriteNative("korval.lck", std::string(image.begin(), image.end()));
    }
    auto locks = Engine.Open(Folder.Engine());
    ASSERT_TRUE(locks->ReadOnly()) << fileExists;
    TDataTableLocks& table = locks->AddDataTable("a");
    EXPECT_TRUE(table.ReadLock());
    table.ReadUnlock();
    EXPECT_TRUE(table.WriteLock(true));
    table.WriteUnlock(true);
    locks->TransLockDataDirectory();
    locks->TransUnlockDataDirectory();
    locks->TransWriteLockDataDirectory();
    locks->TransWriteUnlockDataDirectory();
    EXPECT_EQ(table.LockStates(), 0);
    EXPECT_EQ(TReadOnlyMedia::LockCalls(), 0);
  }
  EXPECT_EQ(FolderFiles(Folder), (std::set<std::string>{"a.dat", "korval.lck"}));
}

TEST_F(DataDirectoryLocksTest, TheInMemoryDatabaseHasALockFileToo) {
  auto first = Engine.Open("Memory\\", true);
  auto second = Engine.Open("Memory\\", true);
  ASSERT_FALSE(first->ReadOnly());
  EXPECT_EQ(first->AddDataTable("t").TableID(), 1);
  EXPECT_EQ(second->AddDataTable("T").TableID(), 1);
  EXPECT_TRUE(first->Entry(0).WriteLock(true));
  EXPECT_EQ(LockErrorOf([&] { second->Entry(0).ReadLock(); }), KORVAL_READLOCK);
}

// Two database objects of one process exclude each other like two processes.
TEST_F(DataDirectoryLocksTest, TwoObjectsOfOneProcessExcludeEachOther) {
  for (const TCombination& c : COMBINATIONS) {
    auto holder = Engine.Open(Folder.Engine());
    auto contender = Engine.Open(Folder.Engine());
    testing::Take(*holder, c.Holder);
    const int index = int(&c - COMBINATIONS);
    EXPECT_EQ(LockErrorOf([&] { testing::Take(*contender, c.Contender); }), c.Code) << index;
    if (c.Code == 0) {
      testing::Give(*contender, c.Contender);
      continue;
    }
    // The failed call left the contender's flags as they were.
    EXPECT_EQ(contender->Entry(0).LockStates(), 0) << index;
    testing::Give(*holder, c.Holder);
    EXPECT_EQ(LockErrorOf([&] { testing::Take(*contender, c.Contender); }), 0) << index;
    // Objects give back what they hold when they go.
  }
}

TEST_F(DataDirectoryLocksTest, AFailedWriteLockGivesBackOnlyWhatItTook) {
  auto reader = Engine.Open(Folder.Engine());
  auto writer = Engine.Open(Folder.Engine());
  auto other = Engine.Open(Folder.Engine());
  TDataTableLocks& read = reader->AddDataTable("t");
  TDataTableLocks& write = writer->AddDataTable("t");
  TDataTableLocks& third = other->AddDataTable("t");
  ASSERT_TRUE(read.ReadLock());

  // Outside a transaction: the transaction byte it took goes back.
  EXPECT_EQ(LockErrorOf([&] { write.WriteLock(true); }), KORVAL_WRITELOCK);
  EXPECT_EQ(write.LockStates(), 0);
  EXPECT_TRUE(third.TransLock());
  third.TransUnlock();

  // Inside a transaction the byte was held before the call and stays held.
  ASSERT_TRUE(write.TransLock());
  EXPECT_EQ(LockErrorOf([&] { write.WriteLock(true); }), KORVAL_WRITELOCK);
  EXPECT_EQ(write.LockStates(), lsTransLocked);
  EXPECT_EQ(LockErrorOf([&] { third.TransLock(); }), KORVAL_TRANSLOCK);

  // Once the reader is gone, a write lock inside the transaction takes only
  // the area; the transaction byte stays until the transaction ends.
  read.ReadUnlock();
  EXPECT_FALSE(write.WriteLock(false));
  EXPECT_EQ(write.LockStates(), lsTransLocked | lsWriteLocked);
  write.WriteUnlock(false);
  EXPECT_EQ(write.LockStates(), lsTransLocked);
  write.TransUnlock();

  // Outside one it takes and gives back both.
  EXPECT_TRUE(write.WriteLock(true));
  EXPECT_FALSE(write.WriteLock(true));  // held already
  write.WriteUnlock(true);
  EXPECT_EQ(write.LockStates(), 0);
  EXPECT_TRUE(third.TransLock());
}

// A commit's write locks on several tables come all or none: a busy table
// makes the call give back the ones it took, so the committer never waits
// for one table while it holds another.
TEST_F(DataDirectoryLocksTest, WriteLocksOfSeveralTablesComeAllOrNone) {
  auto reader = Engine.Open(Folder.Engine());
  auto writer = Engine.Open(Folder.Engine());
  std::vector<TDataTableLocks*> tables;
  for (const char* name : {"a", "b", "c"}) tables.push_back(&writer->AddDataTable(name));
  TDataTableLocks& busy = reader->AddDataTable("c");
  ASSERT_TRUE(busy.ReadLock());

  EXPECT_EQ(LockErrorOf([&] { writer->WriteLockTables(tables); }), KORVAL_WRITELOCK);
  for (const TDataTableLocks* table : tables) EXPECT_EQ(table->LockStates(), 0);
  // The first two were given back: the reader can read them.
  for (const char* name : {"a", "b"}) {
    TDataTableLocks& other = reader->AddDataTable(name);
    EXPECT_TRUE(other.ReadLock()) << name;
    other.ReadUnlock();
  }

  busy.ReadUnlock();
  writer->WriteLockTables(tables);
  for (const TDataTableLocks* table : tables) EXPECT_EQ(table->LockStates(), lsWriteLocked);
  EXPECT_EQ(LockErrorOf([&] { busy.ReadLock(); }), KORVAL_READLOCK);
  // Held ones are skipped; each gives its lock back on its own.
  writer->WriteLockTables(tables);
  for (TDataTableLocks* table : tables) table->WriteUnlock(false);
  EXPECT_TRUE(busy.ReadLock());
}

TEST_F(DataDirectoryLocksTest, DatabaseLocksMarkEveryEntry) {
  auto locks = Engine.Open(Folder.Engine());
  TDataTableLocks& t = locks->AddDataTable("t");
  locks->TransLockDataDirectory();
  // Marked by the database transaction lock: no read lock, nothing locked.
  EXPECT_FALSE(t.ReadLock());
  EXPECT_FALSE(t.TransLock());
  // A table registered inside the transaction is covered too.
  EXPECT_EQ(locks->AddDataTable("new").LockStates(), lsTransLocked);
  locks->TransUnlockDataDirectory();
  EXPECT_EQ(t.LockStates(), 0);

  locks->TransWriteLockDataDirectory();
  EXPECT_FALSE(t.WriteLock(true));  // skipped while the commit lock is held
  EXPECT_EQ(t.LockStates(), lsWriteLocked);
  locks->TransWriteUnlockDataDirectory();
  EXPECT_EQ(t.LockStates(), 0);

  // A table's write unlock leaves what the database-wide ranges hold to
  // them: another object still finds the table's byte and area taken.
  auto other = Engine.Open(Folder.Engine());
  TDataTableLocks& seen = other->AddDataTable("t");
  locks->TransLockDataDirectory();
  EXPECT_FALSE(t.WriteLock(true));
  EXPECT_EQ(LockErrorOf([&] { t.WriteUnlock(true); }), 0);
  EXPECT_EQ(t.LockStates(), lsTransLocked);
  EXPECT_EQ(LockErrorOf([&] { seen.TransLock(); }), KORVAL_TRANSLOCK);
  locks->TransWriteLockDataDirectory();
  EXPECT_EQ(LockErrorOf([&] { t.WriteUnlock(true); }), 0);
  EXPECT_EQ(t.LockStates(), lsTransLocked | lsWriteLocked);
  EXPECT_EQ(LockErrorOf([&] { seen.ReadLock(); }), KORVAL_READLOCK);
  locks->TransWriteUnlockDataDirectory();
  locks->TransUnlockDataDirectory();
  EXPECT_EQ(t.LockStates(), 0);
  EXPECT_TRUE(seen.TransLock());
}

TEST_F(DataDirectoryLocksTest, LockFileLocksExhaustedRaise) {
  auto holder = Engine.Open(Folder.Engine());
  auto contender = Engine.Open(Folder.Engine());
  holder->WriteLockLockFile();
  EXPECT_EQ(LockErrorOf([&] { contender->ReadLockLockFile(); }), KORVAL_LOCKREADLOCK);
  EXPECT_EQ(LockErrorOf([&] { contender->WriteLockLockFile(); }), KORVAL_LOCKWRITELOCK);
  EXPECT_EQ(LockErrorOf([&] { contender->AddDataTable("t"); }), KORVAL_LOCKWRITELOCK);
  EXPECT_EQ(contender->Count(), 0u);
  holder->WriteUnlockLockFile();
  // Readers of the list share it.
  holder->ReadLockLockFile();
  contender->ReadLockLockFile();
  EXPECT_EQ(LockErrorOf([&] { holder->AddDataTable("t"); }), KORVAL_LOCKWRITELOCK);
  holder->ReadUnlockLockFile();
  contender->ReadUnlockLockFile();
}

TEST_F(DataDirectoryLocksTest, UnlocksRefusedByTheSystemRaise) {
  auto locks = Engine.Open(Folder.Engine());
  TDataTableLocks& t = locks->AddDataTable("t");
  const struct {
    const char* what;
    void (*take)(TDataDirectoryLocks&, TDataTableLocks&);
    void (*give)(TDataDirectoryLocks&, TDataTableLocks&);
    int32_t code;
    const char* text;
  } cases[] = {
      {"lock-file read", [](auto& l, auto&) { l.ReadLockLockFile(); },
       [](auto& l, auto&) { l.ReadUnlockLockFile(); }, KORVAL_LOCKREADUNLOCK,
       "Cannot read unlock the lock file for the database 'db'"},
      {"lock-file write", [](auto& l, auto&) { l.WriteLockLockFile(); },
       [](auto& l, auto&) { l.WriteUnlockLockFile(); }, KORVAL_LOCKWRITEUNLOCK,
       "Cannot write unlock the lock file for the database 'db'"},
      {"table read", [](auto&, auto& e) { e.ReadLock(); }, [](auto&, auto& e) { e.ReadUnlock(); },
       KORVAL_READUNLOCK, "Cannot read unlock the table 't'"},
      {"table write", [](auto&, auto& e) { e.WriteLock(true); },
       [](auto&, auto& e) { e.WriteUnlock(true); }, KORVAL_WRITEUNLOCK,
       "Cannot write unlock the table 't'"},
      {"table transaction", [](auto&, auto& e) { e.TransLock(); },
       [](auto&, auto& e) { e.TransUnlock(); }, KORVAL_TRANSUNLOCK,
       "Transaction cannot unlock the database 'db'"},
      {"database transaction", [](auto& l, auto&) { l.TransLockDataDirectory(); },
       [](auto& l, auto&) { l.TransUnlockDataDirectory(); }, KORVAL_TRANSUNLOCK,
       "Transaction cannot unlock the database 'db'"},
      {"commit", [](auto& l, auto&) { l.TransWriteLockDataDirectory(); },
       [](auto& l, auto&) { l.TransWriteUnlockDataDirectory(); }, KORVAL_TRANSUNLOCK,
       "Transaction cannot unlock the database 'db'"},
  };
  for (const auto& c : cases) {
    c.take(*locks, t);
    const uint8_t held = t.LockStates();
    {
      TRefuseUnlocks refuse;
      try {
        c.give(*locks, t);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const EKORVALEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
        EXPECT_NE(e.AnsiMessage().find(c.text), std::string::npos) << e.AnsiMessage();
      }
      EXPECT_EQ(t.LockStates(), held) << c.what;
    }
    c.give(*locks, t);
    EXPECT_EQ(t.LockStates(), 0) << c.what;
  }
}

TEST_F(DataDirectoryLocksTest, LockErrorsNameTheTableAndTheDatabase) {
  auto holder = Engine.Open(Folder.Engine());
  auto contender = Engine.Open(Folder.Engine());
  holder->AddDataTable("Ledger").WriteLock(true);
  const struct {
    void (*lock)(TDataTableLocks&);
    const char* text;
  } cases[] = {
      {[](TDataTableLocks& e) { e.ReadLock(); }, "Cannot read lock the table 'Ledger'"},
      {[](TDataTableLocks& e) { e.WriteLock(true); }, "Cannot write lock the table 'Ledger'"},
      {[](TDataTableLocks& e) { e.TransLock(); }, "Transaction cannot lock the database 'db'"},
  };
  TDataTableLocks& entry = contender->AddDataTable("ledger");
  for (const auto& c : cases) {
    try {
      c.lock(entry);
      ADD_FAILURE() << c.text;
    } catch (const EKORVALEngineError& e) {
      EXPECT_NE(e.AnsiMessage().find(c.text), std::string::npos) << e.AnsiMessage();
      EXPECT_EQ(e.ErrorTableName(), "Ledger");
      EXPECT_EQ(e.ErrorDatabaseName(), "db");
    }
  }
  EXPECT_EQ(entry.LockStates(), 0);
}

}  // namespace
}  // namespace korval
