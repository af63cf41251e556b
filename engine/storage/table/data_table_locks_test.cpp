// Locks, change detection and transactions of shared tables: between two
// table objects of one process, and between processes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_file_view.h"
#include "engine/storage/os/os_files.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/testing/os_calls_override.h"
#include "engine/storage/testing/os_test_support.h"
#include "engine/storage/testing/table_world.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using testing::BlockByte;
using testing::FillBlock;
using testing::FillPage;
using testing::PageByte;
using testing::RecordValue;
using testing::RunInChild;
using testing::SetRecordValue;
using testing::TFakeTableDatabase;
using testing::TTableWorld;
using testing::TTestFolder;

using TFsyncCounter = testing::TCallCounter<&TOSCalls::FSync>;
using TMapCounter = testing::TCallCounter<&TOSCalls::MMap>;

// A table of 3 records, 2 pages and 2 blocks on disk, closed, and two
// table objects on it, each through a database object of its own.
class TwoTables : public ::testing::Test {
protected:
  void SetUp() override {
    auto t = FWorld.CreateTable(3);
    FillPage(*t, 1, 0x11);
    FillPage(*t, 2, 0x22);
    FillBlock(*t, 1, 0x33);
    FillBlock(*t, 2, 0x44);
    t->Buffers().FlushBuffers();
    t->CloseTable(false, false);
    FOtherDatabase =
        std::make_unique<TFakeTableDatabase>(FWorld.Session(), FFolder.Engine(), false);
    A = FWorld.NewTable();
    B = std::make_unique<TDataTable>(*FOtherDatabase, "kamoku");
    A->OpenTable(false, true);
    B->OpenTable(false, true);
  }
  void TearDown() override {
    A.reset();
    B.reset();
  }
  std::string FileBytes() {
    return FFolder.ReadNative("kamoku.dat") + "|" + FFolder.ReadNative("kamoku.idx") + "|" +
           FFolder.ReadNative("kamoku.blb");
  }
  void Flush(TDataTable& t) { t.Buffers().FlushBuffers(); }

  TTestFolder FFolder;
  TTableWorld FWorld{FFolder.Engine(), false};
  std::unique_ptr<TFakeTableDatabase> FOtherDatabase;
  std::unique_ptr<TDataTable> A;
  std::unique_ptr<TDataTable> B;
};

// ---------------------------------------------------------------------------
// Locks

TEST_F(TwoTables, RecordTableAndSemaphoreLocksExcludeTheOtherObject) {
  EXPECT_FALSE(A->Locks().LockRecord(5));
  EXPECT_TRUE(A->Locks().RecordIsLocked(5));
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(5); }), KORVAL_RECLOCKFAILED);
  EXPECT_FALSE(B->Locks().RecordIsLocked(5));  // a failed lock changes no bookkeeping
  EXPECT_FALSE(B->Locks().LockRecord(6));
  // A table lock needs every record: refused at once while this object holds
  // one, after the retries while another object does.
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockTable(); }), KORVAL_LOCKED);
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockTable(); }), KORVAL_LOCKED);
  B->Locks().UnlockRecord(6);
  A->Locks().UnlockRecord(5);
  B->Locks().LockRecord(5);
  B->Locks().UnlockRecord(5);

  EXPECT_FALSE(A->Locks().LockTable());
  EXPECT_TRUE(A->Locks().TableIsLocked());
  EXPECT_FALSE(A->Locks().LockRecord(9));  // covered by the table lock: skipped
  EXPECT_FALSE(A->Locks().RecordIsLocked(9));
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(9); }), KORVAL_RECLOCKFAILED);
  A->Locks().UnlockTable();
  EXPECT_EQ(ErrorCode([&] { A->Locks().UnlockTable(); }), KORVAL_UNLOCKFAILED);

  EXPECT_TRUE(A->Locks().LockSemaphore(3));
  EXPECT_FALSE(B->Locks().LockSemaphore(3));
  EXPECT_TRUE(B->Locks().LockSemaphore(4));
  EXPECT_FALSE(A->Locks().LockSemaphore(0));
  EXPECT_FALSE(A->Locks().LockSemaphore(MaxSemaphores + 1));
  EXPECT_FALSE(A->Locks().UnlockSemaphore(MaxSemaphores + 1));
  A->CloseTable(false, false);  // a close releases every lock of the object
  EXPECT_TRUE(B->Locks().LockSemaphore(3));
}

// The lock-file read lock is one per table object while several users rely
// on it: it goes back with the last use; a record lock registers a use of
// its own, and one that fails gives its use back.
TEST_F(TwoTables, TheReadLockGoesBackWithItsLastUse) {
  const testing::TFakeLockFileLocks& locks = FWorld.Database->Locks;
  for (const bool recordLock : {false, true}) {
    SCOPED_TRACE(recordLock);
    A->Locks().ReadLockTable();
    recordLock ? A->Locks().LockRecord(2) : A->Locks().ReadLockTable();
    A->Locks().ReadUnlockTable();
    EXPECT_TRUE(locks.Read);
    A->Locks().ReadUnlockTable();
    EXPECT_FALSE(locks.Read);
    EXPECT_EQ(A->Locks().ReadLockUses(), 0);
  }
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(2); }), KORVAL_RECLOCKFAILED);
  EXPECT_EQ(B->Locks().ReadLockUses(), 0);
  EXPECT_FALSE(FOtherDatabase->Locks.Read);
  A->Locks().UnlockRecord(2);
}

// An open that reads at once keeps the read byte it read the headers under
// for the table's first read, which takes no byte of its own and finds
// nothing changed; the byte goes when that read ends, or when the open's use
// is given back unread. A write lock in between puts it aside like any read
// use's.
TEST_F(TwoTables, AnOpensReadLockServesTheFirstReadAndGoesWithIt) {
  testing::TFakeTableDatabase& database = *FWorld.Database;
  const testing::TFakeLockFileLocks& locks = database.Locks;
  A->CloseTable(false, false);
  database.KeepOpenReads = true;
  for (const char* end : {"read", "nested reads", "unread", "write"}) {
    SCOPED_TRACE(end);
    const int32_t readLocks = locks.ReadLocks;
    A->OpenTable(false, true);
    EXPECT_TRUE(locks.Read);
    EXPECT_TRUE(A->Locks().HoldsOpenReadLock());
    const std::string how = end;
    if (how == "read") {
      EXPECT_FALSE(A->Locks().ReadLockTable());
      A->Locks().ReadUnlockTable();
    } else if (how == "nested reads") {
      A->Locks().ReadLockTable();
      A->Locks().ReadLockTable();
      A->Locks().ReadUnlockTable();
      EXPECT_TRUE(locks.Read);  // the outer read still runs
      A->Locks().ReadUnlockTable();
    } else if (how == "unread") {
      A->Locks().EndOpenReadLock();
    } else {
      A->Locks().WriteLockTable();
      EXPECT_FALSE(locks.Read);
      A->Locks().WriteUnlockTable();
      EXPECT_TRUE(locks.Read);
      A->Locks().EndOpenReadLock();
    }
    EXPECT_FALSE(locks.Read);
    EXPECT_FALSE(A->Locks().HoldsOpenReadLock());
    EXPECT_EQ(A->Locks().ReadLockUses(), 0);
    // One byte for the open and its first read (a write's return takes
    // another).
    EXPECT_EQ(locks.ReadLocks - readLocks, how == "write" ? 2 : 1);
    A->Locks().EndOpenReadLock();  // nothing left to give back
    A->CloseTable(false, false);
  }
  // A close gives back an open's byte that no read took.
  A->OpenTable(false, true);
  A->CloseTable(false, false);
  EXPECT_FALSE(locks.Read);
  database.KeepOpenReads = false;
  A->OpenTable(false, true);
  EXPECT_FALSE(locks.Read);
  EXPECT_FALSE(A->Locks().HoldsOpenReadLock());
}

// The object's own read byte lies inside the area its write lock takes: the
// write lock puts it aside and gives it back to the uses that remain; a use
// registered under the write lock (a write's own reads) takes none.
TEST_F(TwoTables, AWriteLockPutsTheObjectsOwnReadLockAside) {
  const testing::TFakeLockFileLocks& locks = FWorld.Database->Locks;
  A->Locks().ReadLockTable();
  A->Locks().WriteLockTable();
  EXPECT_FALSE(locks.Read);
  EXPECT_TRUE(A->Locks().WriteLocked());
  A->Locks().WriteUnlockTable();
  EXPECT_TRUE(locks.Read);
  A->Locks().ReadUnlockTable();
  EXPECT_FALSE(locks.Read);

  A->Locks().WriteLockTable();
  A->Locks().ReadLockTable();
  A->Locks().WriteUnlockTable();
  EXPECT_FALSE(locks.Read);
  EXPECT_FALSE(A->Locks().WriteLocked());
  A->Locks().ReadUnlockTable();
  EXPECT_EQ(A->Locks().ReadLockUses(), 0);
}

// A lock-file lock whose change detection cannot read the header is given
// back with the error: the caller never learns it was taken, so nobody would
// release it, and other processes could not write the table.
TEST_F(TwoTables, ALockWhoseChangeDetectionFailsIsGivenBack) {
  const std::string saved = FFolder.ReadNative("kamoku.dat");
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write);
    FFolder.WriteNative("kamoku.dat");
    EXPECT_EQ(ErrorCode([&] { write ? A->Locks().WriteLockTable() : A->Locks().ReadLockTable(); }),
              KORVAL_READERR);
    FFolder.WriteNative("kamoku.dat", saved);
    EXPECT_FALSE(FWorld.Database->Locks.HoldsLock());
  }
  // The same for the table lock in the data file: the other object gets it.
  FFolder.WriteNative("kamoku.dat");
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockTable(); }), KORVAL_READERR);
  FFolder.WriteNative("kamoku.dat", saved);
  EXPECT_FALSE(A->Locks().TableIsLocked());
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockTable(); }), 0);
  B->Locks().UnlockTable();
}

TEST_F(TwoTables, RecordLockBookkeepingErrors) {
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockRecord(0); }), KORVAL_RECLOCKFAILED);
  EXPECT_EQ(ErrorCode([&] { A->Locks().UnlockRecord(7); }), KORVAL_UNLOCKFAILED);
  EXPECT_EQ(ErrorCode([&] { A->Locks().UnlockRecord(0); }), KORVAL_UNLOCKFAILED);
  A->Locks().LockRecord(7);
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockRecord(7); }), KORVAL_RECLOCKFAILED);
  // Beyond the bitmaps' first size: they grow.
  A->Locks().LockRecord(100000);
  EXPECT_TRUE(A->Locks().RecordIsLocked(100000));
  A->Locks().UnlockAll(false);
  EXPECT_FALSE(A->Locks().RecordIsLocked(7));
  EXPECT_FALSE(A->Locks().RecordIsLocked(100000));
  B->Locks().LockRecord(100000);
}

// Releasing every record lock skips the walk of a table that took none
// since its last release: whichever way a lock comes in, the next release
// still finds it, round after round.
TEST_F(TwoTables, ReleasingAllFindsEveryWayALockCameIn) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  const auto held = [&](int32_t n) {
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    return !LockFileRegion(other.get(), top - n, 1);
  };
  const std::vector<std::pair<const char*, std::function<void(int32_t)>>> ways = {
      {"locked", [&](int32_t n) { A->Locks().LockRecord(n); }},
      {"new slot outside a transaction", [&](int32_t n) { A->Locks().LockNewRecord(n); }},
      {"retaken in a transaction", [&](int32_t n) {
         A->StartTransaction();
         A->Locks().LockRecord(n);
         A->Locks().UnlockRecord(n);
         ASSERT_TRUE(A->Locks().RetakeHeldRecord(n));
         A->CommitTransaction(false, true);
       }}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, lock] : ways) {
      SCOPED_TRACE(name);
      A->Locks().UnlockAll(false);  // nothing held: nothing to do
      lock(7);
      EXPECT_TRUE(A->Locks().RecordIsLocked(7));
      EXPECT_TRUE(held(7));
      A->Locks().UnlockAll(false);
      EXPECT_FALSE(A->Locks().RecordIsLocked(7));
      EXPECT_FALSE(held(7));
    }
  }
}

TEST_F(TwoTables, LocksReleasedInATransactionAreHeldUntilItEnds) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    A->StartTransaction();
    A->Locks().LockRecord(5);
    A->Locks().UnlockRecord(5);
    EXPECT_FALSE(A->Locks().RecordIsLocked(5));
    EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(5));
    EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(5); }), KORVAL_RECLOCKFAILED);
    {
      // Taking it again needs no operating-system call.
      testing::TOSCallsOverride o;
      OSCalls().OFDLock = [](int, struct flock*) {
        errno = EACCES;
        return -1;
      };
      OSCalls().Flock = [](int, int) {
        errno = EACCES;
        return -1;
      };
      EXPECT_FALSE(A->Locks().LockRecord(5));
    }
    EXPECT_TRUE(A->Locks().RecordIsLocked(5));
    EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(5));
    A->Locks().UnlockRecord(5);
    if (commit)
      A->CommitTransaction(false, true);
    else
      A->RollbackTransaction();
    EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(5));
    B->Locks().LockRecord(5);
    B->Locks().UnlockRecord(5);
  }
  // The table lock follows the same rule.
  A->StartTransaction();
  A->Locks().LockTable();
  A->Locks().UnlockTable();
  EXPECT_FALSE(A->Locks().TableIsLocked());
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(1); }), KORVAL_RECLOCKFAILED);
  A->CommitTransaction(false, true);
  B->Locks().LockRecord(1);
}

// The end of a transaction releases its record bytes in one kernel call per
// run of neighbouring locks, never past a lock it does not release.
TEST_F(TwoTables, ATransactionsEndReleasesItsRecordBytesInRuns) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  A->StartTransaction();
  for (const int32_t n : {2, 8, 4, 6, 3}) {
    A->Locks().LockRecord(n);
    A->Locks().UnlockRecord(n);
  }
  A->Locks().LockRecord(9);  // in use: the transaction's end keeps it
  B->Locks().LockRecord(5);
  {
    testing::TKernelUnlockRecorder unlocks;
    A->CommitTransaction(false, true);
    std::vector<std::pair<int64_t, int64_t>> records;
    for (const auto& call : unlocks.Calls())
      if (call.first > top - 100 && call.first < top) records.push_back(call);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{top - 8, 3}, {top - 4, 3}};
    EXPECT_EQ(records, expected);
  }
  EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(8));
  EXPECT_TRUE(A->Locks().RecordIsLocked(9));
  // What the kernel holds, seen through a descriptor of its own.
  TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
  ASSERT_TRUE(other);
  const std::pair<int32_t, bool> records[] = {{9, false}, {8, true}, {6, true},
                                              {5, false}, {4, true}, {2, true}};
  for (const auto& [n, free] : records)
    EXPECT_EQ(LockFileRegion(other.get(), top - n, 1), free) << n;
  other.reset();
  for (const int32_t n : {2, 3, 4, 6, 8}) EXPECT_FALSE(B->Locks().LockRecord(n)) << n;
}

// The slot an append takes past the table's end gets no byte inside a
// transaction: nobody else can reach it before the commit. Any commit takes
// the bytes of all such records, a kernel call per run, before others can
// see them; from there on everything is as if each had been taken at once.
// A slot the disk holds is locked at once.
TEST_F(TwoTables, ANewSlotsByteWaitsForTheCommit) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  // Whether the kernel holds record n's byte, seen through a descriptor of
  // its own (closed at once, which drops what it took).
  const auto held = [&](int32_t n) {
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    return !LockFileRegion(other.get(), top - n, 1);
  };
  for (const bool goesOn : {false, true}) {
    SCOPED_TRACE(goesOn ? "commit that goes on" : "commit");
    EXPECT_FALSE(A->Locks().LockNewRecord(4));  // outside a transaction: at once
    EXPECT_TRUE(held(4));
    A->Locks().UnlockRecord(4);
    EXPECT_FALSE(held(4));

    A->StartTransaction();
    {
      testing::TOSCallsOverride o;
      OSCalls().OFDLock = [](int, struct flock*) {
        errno = EACCES;
        return -1;
      };
      for (const int32_t n : {4, 5, 6}) EXPECT_FALSE(A->Locks().LockNewRecord(n)) << n;
    }
    EXPECT_EQ(ErrorCode([&] { A->Locks().LockNewRecord(5); }), KORVAL_RECLOCKFAILED);
    EXPECT_FALSE(A->Locks().LockNewRecord(2));  // on disk: locked now
    EXPECT_TRUE(held(2));
    EXPECT_TRUE(A->Locks().RecordIsLocked(4));
    EXPECT_FALSE(held(4));
    for (const int32_t n : {2, 4, 6}) A->Locks().UnlockRecord(n);  // 5 stays in use
    EXPECT_FALSE(A->Locks().LockNewRecord(4));  // held for the transaction: no call
    A->Locks().UnlockRecord(4);
    {
      testing::TKernelWriteLockRecorder locks;
      A->CommitTransaction(false, !goesOn);
      std::vector<std::pair<int64_t, int64_t>> records;
      for (const auto& call : locks.Calls())
        if (call.first > top - 100 && call.first < top) records.push_back(call);
      const std::vector<std::pair<int64_t, int64_t>> expected = {{top - 6, 3}};
      EXPECT_EQ(records, expected);
    }
    EXPECT_TRUE(held(5));
    for (const int32_t n : {2, 4, 6}) EXPECT_EQ(held(n), goesOn) << n;
    if (goesOn) {
      A->RollbackTransaction();
      EXPECT_FALSE(held(4));
      EXPECT_TRUE(held(5));
    }
    A->Locks().UnlockRecord(5);
    EXPECT_FALSE(held(5));
    EXPECT_FALSE(A->Locks().RecordIsLocked(5));
  }
}

// The bytes of the slots a transaction added are taken at its commit, a
// kernel call per run of neighbours, in rising order; the books of those
// put off grow to 8 records for 4 … 8, so that run ends where they do.
TEST_F(TwoTables, ACommitTakesTheAddedSlotsBytesInRuns) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  struct TCase {
    std::vector<int32_t> records;
    std::vector<std::pair<int64_t, int64_t>> calls;
  };
  const TCase cases[] = {
      {{4, 5, 6, 7, 8}, {{top - 8, 5}}},
      {{4, 5, 6, 9, 11, 12}, {{top - 6, 3}, {top - 9, 1}, {top - 12, 2}}},
      {{12}, {{top - 12, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.records.size());
    A->StartTransaction();
    for (const int32_t n : c.records) EXPECT_FALSE(A->Locks().LockNewRecord(n)) << n;
    for (const int32_t n : c.records) A->Locks().UnlockRecord(n);
    testing::TKernelWriteLockRecorder locks;
    A->CommitTransaction(false, true);
    std::vector<std::pair<int64_t, int64_t>> records;
    for (const auto& call : locks.Calls())
      if (call.first > top - 100 && call.first < top) records.push_back(call);
    EXPECT_EQ(records, c.calls);
    for (const int32_t n : c.records) EXPECT_FALSE(A->Locks().RecordIsLocked(n)) << n;
  }
}

// Records a transaction is about to change are taken ahead, a kernel call
// per run of neighbours (records this object holds already left out); from
// there on their own locks make no kernel call, and all go with the
// transaction's end, a commit or a rollback. A record another object holds
// is refused after the retries, and the runs taken before it go with the
// rollback.
TEST_F(TwoTables, RecordsLockedAheadAreHeldInRunsUntilTheEnd) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  const auto held = [&](int32_t n) {
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    return !LockFileRegion(other.get(), top - n, 1);
  };
  const std::vector<int32_t> ahead = {1, 2, 3, 5, 6, 8};
  A->Locks().LockRecordsAhead(ahead);  // outside a transaction: nothing
  EXPECT_FALSE(held(1));
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    A->StartTransaction();
    A->Locks().LockRecord(5);
    {
      testing::TKernelWriteLockRecorder locks;
      A->Locks().LockRecordsAhead(ahead);
      const std::vector<std::pair<int64_t, int64_t>> expected = {
          {top - 3, 3}, {top - 6, 1}, {top - 8, 1}};
      EXPECT_EQ(locks.Calls(), expected);
    }
    for (const int32_t n : ahead) EXPECT_TRUE(held(n)) << n;
    EXPECT_FALSE(held(4));
    EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(2); }), KORVAL_RECLOCKFAILED);
    EXPECT_FALSE(B->Locks().LockRecord(4));
    B->Locks().UnlockRecord(4);
    {
      testing::TOSCallsOverride o;
      OSCalls().OFDLock = [](int, struct flock*) {
        errno = EIO;
        return -1;
      };
      for (const int32_t n : {1, 2, 3, 6, 8}) {
        EXPECT_FALSE(A->Locks().LockRecord(n)) << n;
        A->Locks().UnlockRecord(n);
      }
    }
    A->Locks().UnlockRecord(5);
    if (commit)
      A->CommitTransaction(false, true);
    else
      A->RollbackTransaction();
    for (const int32_t n : ahead) EXPECT_FALSE(held(n)) << n;
    EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(1));
  }
  B->Locks().LockRecord(6);
  A->StartTransaction();
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockRecordsAhead(ahead); }), KORVAL_RECLOCKFAILED);
  EXPECT_TRUE(held(1));
  EXPECT_FALSE(held(8));
  A->RollbackTransaction();
  for (const int32_t n : {1, 2, 3, 5}) EXPECT_FALSE(held(n)) << n;
  EXPECT_TRUE(held(6));
  B->Locks().UnlockRecord(6);
}

// A record the transaction holds (locked ahead, or locked and let go) goes
// back into use with no kernel call and no read-lock use; the books are then
// LockRecord's, and an unlock gives it back to the transaction. Any other
// record is left to LockRecord.
TEST_F(TwoTables, ARecordTheTransactionHoldsIsRetakenWithoutAKernelCall) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  const auto held = [&](int32_t n) {
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    return !LockFileRegion(other.get(), top - n, 1);
  };
  A->Locks().LockRecord(1);
  A->Locks().UnlockRecord(1);
  EXPECT_FALSE(A->Locks().RetakeHeldRecord(1));  // outside a transaction
  A->StartTransaction();
  A->Locks().LockRecordsAhead(std::vector<int32_t>{1, 2});
  A->Locks().LockRecord(3);
  A->Locks().UnlockRecord(3);
  A->Locks().LockRecord(4);
  const int32_t uses = A->Locks().ReadLockUses();
  {
    // Any kernel lock request fails the test.
    testing::TOSCallsOverride o;
    OSCalls().OFDLock = [](int, struct flock*) {
      ADD_FAILURE() << "a kernel lock request";
      errno = EIO;
      return -1;
    };
    for (const int32_t n : {1, 3}) {
      EXPECT_TRUE(A->Locks().RetakeHeldRecord(n)) << n;
      EXPECT_TRUE(A->Locks().RecordIsLocked(n)) << n;
      EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(n)) << n;
    }
    // In use already (retaken, or locked), or not held at all.
    for (const int32_t n : {1, 4, 5, 0}) EXPECT_FALSE(A->Locks().RetakeHeldRecord(n)) << n;
  }
  EXPECT_EQ(A->Locks().ReadLockUses(), uses);
  EXPECT_FALSE(A->Locks().RecordIsLocked(5));
  EXPECT_FALSE(held(5));
  EXPECT_EQ(ErrorCode([&] { A->Locks().LockRecord(1); }), KORVAL_RECLOCKFAILED);
  A->Locks().UnlockRecord(1);
  EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(1));
  EXPECT_FALSE(A->Locks().RecordIsLocked(1));
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(1); }), KORVAL_RECLOCKFAILED);
  for (const int32_t n : {3, 4}) A->Locks().UnlockRecord(n);
  A->CommitTransaction(false, true);
  for (const int32_t n : {1, 2, 3, 4}) EXPECT_FALSE(held(n)) << n;
}

// More record locks than the release takes in one batch all go, a kernel
// call per batch of neighbours.
TEST_F(TwoTables, ATransactionsEndReleasesThousandsOfRecordBytes) {
  const int32_t count = 3000;
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  A->StartTransaction();
  for (int32_t n = 1; n <= count; ++n) {
    A->Locks().LockRecord(n);
    A->Locks().UnlockRecord(n);
  }
  {
    testing::TKernelUnlockRecorder unlocks;
    A->CommitTransaction(false, true);
    const auto records = std::count_if(unlocks.Calls().begin(), unlocks.Calls().end(),
                                       [&](const auto& call) { return call.first >= top - count; });
    EXPECT_EQ(records, 3);
  }
  for (const int32_t n : {1, 1024, 1025, 2048, count})
    EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(n)) << n;
  TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(LockFileRegion(other.get(), top - count, count));
}

// Past EscalationRecordLocks record locks a transaction holds the bytes of
// every record up to the highest it locked (the table's end when higher):
// other objects are refused each of those records and the table, while
// reads go on; no further record of them takes a kernel call; records
// past them are locked as before; and the end of the transaction, committed
// or rolled back, gives back all but the records still in use, after which
// record locks work as before.
TEST_F(TwoTables, ManyRecordLocksOfATransactionBecomeTheTablesBytes) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  constexpr int32_t Last = 2 * (EscalationRecordLocks + 1);
  const auto bFree = [&](int32_t n) {
    if (ErrorCode([&] { B->Locks().LockRecord(n); }) != 0) return false;
    B->Locks().UnlockRecord(n);
    B->Locks().ReadUnlockTable();
    return true;
  };
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    A->StartTransaction();
    // Every second record: the bytes between are the escalation's to take.
    for (int32_t n = 2; n < Last; n += 2) {
      A->Locks().LockRecord(n);
      A->Locks().UnlockRecord(n);
    }
    EXPECT_FALSE(A->Locks().RecordLocksEscalated());
    EXPECT_TRUE(bFree(1));
    A->Locks().LockRecord(Last);
    A->Locks().UnlockRecord(Last);
    EXPECT_TRUE(A->Locks().RecordLocksEscalated());
    for (const int32_t n : {1, 2, 3, 999, Last})
      EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
    EXPECT_EQ(ErrorCode([&] { B->Locks().LockTable(); }), KORVAL_LOCKED);
    EXPECT_TRUE(bFree(Last + 1));
    EXPECT_EQ(RecordValue(*B, 2), 20);
    {
      TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
      ASSERT_TRUE(other);
      EXPECT_FALSE(LockFileRegion(other.get(), top - 1, 1));
      EXPECT_FALSE(LockFileRegion(other.get(), top - 999, 1));
    }
    {
      // Records of the range locked from here on are booked without a
      // kernel call.
      testing::TOSCallsOverride o;
      OSCalls().OFDLock = [](int, struct flock*) {
        errno = EACCES;
        return -1;
      };
      for (int32_t n = 1501; n <= 1601; n += 2) A->Locks().LockRecord(n);
      for (int32_t n = 1501; n < 1601; n += 2) A->Locks().UnlockRecord(n);
      A->Locks().LockRecord(7);  // in use at the end
    }
    EXPECT_TRUE(A->Locks().RecordIsLocked(1601));
    A->Locks().LockRecord(Last + 5);  // past the range: a byte of its own
    EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(Last + 5); }), KORVAL_RECLOCKFAILED);
    A->Locks().UnlockRecord(Last + 5);
    if (commit)
      A->CommitTransaction(false, true);
    else
      A->RollbackTransaction();
    EXPECT_FALSE(A->Locks().RecordLocksEscalated());
    for (const int32_t n : {2, 1551, Last, Last + 5})
      EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(n)) << n;
    // Records 7 and 1601 stay locked for A alone; everything else is free.
    for (const int32_t n : {1, 6, 8, 1001, 1599, 1600, 1602, Last, Last + 5, 5000})
      EXPECT_TRUE(bFree(n)) << n;
    for (const int32_t n : {7, 1601})
      EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(LockFileRegion(other.get(), top - 7, 1));
    EXPECT_TRUE(LockFileRegion(other.get(), top - 6, 6));
    other.reset();
    A->Locks().UnlockRecord(7);
    A->Locks().UnlockRecord(1601);
    EXPECT_TRUE(bFree(7));
  }
}

// Refused the table's bytes (another object holds a record among them), a
// transaction goes on with record locks and asks no more until it ends;
// the next one asks again.
TEST_F(TwoTables, ATransactionRefusedTheTablesBytesGoesOnWithRecordLocks) {
  B->Locks().LockRecord(500);
  B->Locks().ReadUnlockTable();
  A->StartTransaction();
  for (int32_t n = 1; n <= EscalationRecordLocks + 2; ++n)
    if (n != 500) A->Locks().LockRecord(n);
  EXPECT_FALSE(A->Locks().RecordLocksEscalated());
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(EscalationRecordLocks + 2); }),
            KORVAL_RECLOCKFAILED);
  B->Locks().UnlockRecord(500);
  A->Locks().LockRecord(EscalationRecordLocks + 3);
  EXPECT_FALSE(A->Locks().RecordLocksEscalated());
  EXPECT_FALSE(B->Locks().LockRecord(500));
  B->Locks().UnlockRecord(500);
  B->Locks().ReadUnlockTable();
  for (int32_t n = 1; n <= EscalationRecordLocks + 3; ++n)
    if (n != 500) A->Locks().UnlockRecord(n);
  A->CommitTransaction(false, true);

  A->StartTransaction();
  for (int32_t n = 1; n <= EscalationRecordLocks + 1; ++n) A->Locks().LockRecord(n);
  EXPECT_TRUE(A->Locks().RecordLocksEscalated());
  for (int32_t n = 1; n <= EscalationRecordLocks + 1; ++n) A->Locks().UnlockRecord(n);
  A->RollbackTransaction();
  EXPECT_FALSE(B->Locks().LockRecord(500));
}

// Records locked ahead that take the transaction past EscalationRecordLocks
// record locks (those it holds already counting) take the table's bytes
// before any of their own: one kernel call for all of them, where a call
// per record would each walk the file's growing list of locks. Up to that
// count they are locked a run at a time, as before.
TEST_F(TwoTables, RecordsLockedAheadPastTheEscalationCountTakeTheTablesBytesFirst) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  const auto bFree = [&](int32_t n) {
    if (ErrorCode([&] { B->Locks().LockRecord(n); }) != 0) return false;
    B->Locks().UnlockRecord(n);
    B->Locks().ReadUnlockTable();
    return true;
  };
  // Every second record from 2 on, `count` of them.
  const auto everySecond = [](int32_t count) {
    std::vector<int32_t> numbers;
    for (int32_t i = 1; i <= count; ++i) numbers.push_back(2 * i);
    return numbers;
  };
  struct TCase {
    const char* Name;
    bool HoldsFirst;  // record 1 locked and in use before
    int32_t Ahead;
    bool Escalates;
  };
  const TCase cases[] = {
      {"at the count", false, EscalationRecordLocks, false},
      {"past the count", false, EscalationRecordLocks + 1, true},
      {"past it with a record held", true, EscalationRecordLocks, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int32_t> ahead = everySecond(c.Ahead);
    const int32_t last = ahead.back();
    A->StartTransaction();
    if (c.HoldsFirst) A->Locks().LockRecord(1);
    std::vector<std::pair<int64_t, int64_t>> calls;
    {
      testing::TKernelWriteLockRecorder locks;
      A->Locks().LockRecordsAhead(ahead);
      calls = locks.Calls();
    }
    EXPECT_EQ(A->Locks().RecordLocksEscalated(), c.Escalates);
    if (c.Escalates) {
      // Records 1 .. last but the one held.
      const int32_t first = c.HoldsFirst ? 2 : 1;
      const std::vector<std::pair<int64_t, int64_t>> expected = {{top - last, last - first + 1}};
      EXPECT_EQ(calls, expected);
      // The records between are refused too; reads go on.
      for (const int32_t n : {1, 3, 999, last})
        EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
      EXPECT_EQ(RecordValue(*B, 2), 20);
    } else {
      EXPECT_EQ(calls.size(), ahead.size());
      EXPECT_TRUE(bFree(3));
      EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(last); }), KORVAL_RECLOCKFAILED);
    }
    EXPECT_TRUE(bFree(last + 1));
    for (const int32_t n : {2, 4, last}) EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(n));
    if (c.HoldsFirst) A->Locks().UnlockRecord(1);
    A->CommitTransaction(false, true);
    EXPECT_FALSE(A->Locks().RecordLocksEscalated());
    for (const int32_t n : {1, 2, 3, last}) EXPECT_TRUE(bFree(n)) << n;
  }
}

// The end of an escalated transaction gives back the bytes between the
// records still in use a run at a time: one kernel call per run, however many
// records the table has, and the records in use stay locked.
TEST_F(TwoTables, AnEscalatedTransactionsEndReleasesARunPerKernelCall) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  constexpr int32_t Last = 4998;  // the highest of the records ahead
  std::vector<int32_t> ahead;
  for (int32_t n = 3; n <= Last; n += 3) ahead.push_back(n);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    A->StartTransaction();
    A->Locks().LockRecordsAhead(ahead);
    ASSERT_TRUE(A->Locks().RecordLocksEscalated());
    for (const int32_t n : {7, 8, 2000}) A->Locks().LockRecord(n);  // in use at the end
    std::vector<std::pair<int64_t, int64_t>> calls;
    {
      testing::TKernelUnlockRecorder unlocks;
      if (commit)
        A->CommitTransaction(false, true);
      else
        A->RollbackTransaction();
      for (const auto& call : unlocks.Calls())
        if (call.first >= top - Last && call.first < top) calls.push_back(call);
    }
    // Records 2001 .. Last, 9 .. 1999 and 1 .. 6.
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {top - Last, Last - 2000}, {top - 1999, 1991}, {top - 6, 6}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(A->Locks().RecordLocksEscalated());
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    ASSERT_TRUE(other);
    for (const int32_t n : {7, 8, 2000}) EXPECT_FALSE(LockFileRegion(other.get(), top - n, 1)) << n;
    EXPECT_TRUE(LockFileRegion(other.get(), top - Last, Last - 2000));
    EXPECT_TRUE(LockFileRegion(other.get(), top - 1999, 1991));
    EXPECT_TRUE(LockFileRegion(other.get(), top - 6, 6));
    other.reset();
    for (const int32_t n : {7, 8, 2000}) A->Locks().UnlockRecord(n);
  }
}

// Refused the table's bytes ahead (another object holds a record between
// them), the records are locked a run at a time, the other's record stays
// its own, and nothing is left held after the transaction.
TEST_F(TwoTables, RecordsLockedAheadRefusedTheTablesBytesAreLockedOneByOne) {
  std::vector<int32_t> ahead;
  for (int32_t i = 1; i <= EscalationRecordLocks + 1; ++i) ahead.push_back(2 * i);
  B->Locks().LockRecord(3);
  B->Locks().ReadUnlockTable();
  A->StartTransaction();
  A->Locks().LockRecordsAhead(ahead);
  EXPECT_FALSE(A->Locks().RecordLocksEscalated());
  for (const int32_t n : {2, 4, ahead.back()}) {
    EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(n)) << n;
    EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
  }
  EXPECT_FALSE(B->Locks().LockRecord(5));
  B->Locks().UnlockRecord(5);
  B->Locks().ReadUnlockTable();
  A->RollbackTransaction();
  for (const int32_t n : {2, ahead.back()}) {
    EXPECT_FALSE(B->Locks().LockRecord(n)) << n;
    B->Locks().UnlockRecord(n);
    B->Locks().ReadUnlockTable();
  }
  B->Locks().UnlockRecord(3);
}

// Records scattered over the bitmap (a word's first and last bit, runs of
// empty words before, between and after them) go at the end in one kernel
// call (no one holds the bytes between them), none of them on its own after.
TEST_F(TwoTables, ATransactionsEndReleasesScatteredRecordBytes) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  const std::vector<int32_t> cases[] = {
      {1},
      {32, 33},
      {1, 129, 4000},
      {31, 64, 65, 97, 160, 161, 1000},
      {2, 3, 4, 5, 6, 7, 8, 9, 290, 545, 546, 2049},
      // Gaps of 0 to 9 empty words, at a word's first and at its last bit.
      {1, 33, 97, 193, 321, 481, 673, 897, 1153, 1441, 1761},
      {32, 64, 128, 224, 352, 512, 704, 928, 1184, 1472, 1792},
  };
  for (const std::vector<int32_t>& records : cases) {
    SCOPED_TRACE(records.back());
    A->StartTransaction();
    for (const int32_t n : records) {
      A->Locks().LockRecord(n);
      A->Locks().UnlockRecord(n);
    }
    testing::TKernelUnlockRecorder unlocks;
    A->CommitTransaction(false, true);
    std::vector<std::pair<int64_t, int64_t>> calls;
    for (const auto& call : unlocks.Calls())
      if (call.first > top - 5000 && call.first < top) calls.push_back(call);
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {top - records.back(), records.back() - records.front() + 1}};
    EXPECT_EQ(calls, expected);
    for (const int32_t n : records) EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(n)) << n;
  }
}

// A release of record bytes that the system refuses at a transaction's end
// is reported, and the records stay in the books and locked.
TEST_F(TwoTables, ARefusedReleaseAtATransactionsEndIsReported) {
  A->StartTransaction();
  for (const int32_t n : {3, 4}) {
    A->Locks().LockRecord(n);
    A->Locks().UnlockRecord(n);
  }
  {
    testing::TOSCallsOverride faults;
    static int (*real)(int, struct flock*) = nullptr;
    real = faults.Saved().OFDLock;
    OSCalls().OFDLock = [](int fd, struct flock* request) {
      const int64_t top = ComputeLockLayout(false).RecordLockByte;
      if (request->l_type == F_UNLCK && request->l_start > top - 100 && request->l_start < top) {
        errno = EIO;
        return -1;
      }
      return real(fd, request);
    };
    EXPECT_EQ(ErrorCode([&] { A->CommitTransaction(false, true); }), KORVAL_UNLOCKFAILED);
  }
  EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(3));
  EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(4));
  EXPECT_EQ(ErrorCode([&] { B->Locks().LockRecord(4); }), KORVAL_RECLOCKFAILED);
}

// A transaction's end walks its set only between its lowest and highest
// record: records at the first and the last bit of the set's first size,
// past it (the set grows) and between, more than one batch of them, all go;
// a release refused part-way leaves the rest in the books and locked, and
// a second release finds exactly those. The bounds start over each time.
// (B's lock on a record among them keeps the transactions from escalating.)
TEST_F(TwoTables, ATransactionsEndReleasesFromTheFirstToTheLastBit) {
  const int64_t top = ComputeLockLayout(false).RecordLockByte;
  B->Locks().LockRecord(3);
  B->Locks().ReadUnlockTable();
  const auto freeInKernel = [&](int32_t n) {
    TOSFileHandle other = OpenFileAnsi(FFolder.Engine("kamoku.dat"));
    return LockFileRegion(other.get(), top - n, 1);
  };
  std::vector<int32_t> spread;
  for (int32_t n = 1; n <= 8192; n += 3) spread.push_back(n);  // 1 ... 8191
  spread.push_back(8192);
  const std::vector<int32_t> cases[] = {{1}, {8192}, {1, 8192}, {8193}, {5, 9000, 40000}, spread};
  for (const bool refuse : {false, true}) {
    for (const std::vector<int32_t>& records : cases) {
      SCOPED_TRACE(::testing::Message() << records.size() << " records to " << records.back()
                                        << (refuse ? ", refused" : ""));
      A->StartTransaction();
      for (const int32_t n : records) {
        A->Locks().LockRecord(n);
        A->Locks().UnlockRecord(n);
      }
      // The record bytes go highest first, a batch of 1024 to a kernel call
      // here; the refusal hits the last batch (the lowest records).
      const size_t lastBatch = (records.size() - 1) / 1024 * 1024;
      const int32_t kept = records[records.size() - 1 - lastBatch];
      {
        testing::TOSCallsOverride faults;
        static int (*real)(int, struct flock*) = nullptr;
        static int64_t refusedFrom = 0;
        real = faults.Saved().OFDLock;
        refusedFrom = refuse ? top - kept : top;
        OSCalls().OFDLock = [](int fd, struct flock* request) {
          const int64_t top = ComputeLockLayout(false).RecordLockByte;
          if (request->l_type == F_UNLCK && request->l_start >= refusedFrom &&
              request->l_start < top) {
            errno = EIO;
            return -1;
          }
          return real(fd, request);
        };
        if (refuse)
          EXPECT_EQ(ErrorCode([&] { A->CommitTransaction(false, true); }), KORVAL_UNLOCKFAILED);
        else
          A->CommitTransaction(false, true);
      }
      for (size_t i = 0; i < records.size(); ++i) {
        const int32_t n = records[i];
        const bool stays = refuse && records.size() - 1 - i >= lastBatch;
        EXPECT_EQ(A->Locks().CheckForTransactionRecordLock(n), stays) << n;
        EXPECT_EQ(freeInKernel(n), !stays) << n;
      }
      if (refuse) {
        A->Locks().UnlockAll(true);
        for (const int32_t n : records) {
          EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(n)) << n;
          EXPECT_TRUE(freeInKernel(n)) << n;
        }
      }
      EXPECT_FALSE(B->Locks().LockRecord(records.front()));
      B->Locks().UnlockRecord(records.front());
    }
  }
}

// ---------------------------------------------------------------------------
// Change detection

// A cursor whose misses take the table's read lock, as cursors do outside
// strict change detection.
class TReadLockingCursor : public TCacheCursor {
public:
  explicit TReadLockingCursor(TDataTable& table) : FTable(table) {}
  bool TryReadLockTable() override { return FTable.Locks().ReadLockTable(); }
  int32_t RecordReadAheadCount(uint8_t, int32_t) override { return 1; }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view) override {}

private:
  TDataTable& FTable;
};

TEST_F(TwoTables, AnotherObjectsWritesAreSeenAtTheNextLockOrCacheMiss) {
  EXPECT_EQ(RecordValue(*B, 1), 10);
  EXPECT_EQ(PageByte(*B, 1), 0x11);
  EXPECT_EQ(BlockByte(*B, 1), 0x33);
  EXPECT_FALSE(B->Locks().ReadLockTable());  // nothing changed yet
  B->Locks().ReadUnlockTable();

  SetRecordValue(*A, 1, 99);
  FillPage(*A, 1, 0x55);
  Flush(*A);
  EXPECT_EQ(RecordValue(*B, 1), 10);  // still cached
  EXPECT_TRUE(B->Locks().ReadLockTable());
  B->Locks().ReadUnlockTable();
  EXPECT_EQ(RecordValue(*B, 1), 99);
  EXPECT_EQ(PageByte(*B, 1), 0x55);

  // Only the BLOB file changed: the data header's stamp still tells.
  FillBlock(*A, 1, 0x66);
  Flush(*A);
  EXPECT_TRUE(B->Locks().LockTable());
  EXPECT_EQ(BlockByte(*B, 1), 0x66);
  B->Locks().UnlockTable();

  // A miss finds the change before it reads: no block, the caches dropped.
  TTableWorld::AddRecord(*A, 40);
  SetRecordValue(*A, 3, 77);
  Flush(*A);
  TReadLockingCursor cursor(*B);
  TRecord* record = nullptr;
  EXPECT_FALSE(B->Blocks().GetRecord(&cursor, 3, false, ReadNoDirection, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(B->DataFile().Counters().RecordCount(), 4);
  ASSERT_TRUE(B->Blocks().GetRecord(&cursor, 3, false, ReadNoDirection, record));
  B->Blocks().PutRecord(record);
  B->Locks().ReadUnlockTable();
  EXPECT_EQ(RecordValue(*B, 3), 77);
  EXPECT_EQ(RecordValue(*B, 4), 40);
}

// A record read at random from a table many times its data cache's size
// is copied from the file past the cache: the reader's cache takes nothing
// in, a change held in a cache still wins over the file's bytes, and
// another object's write shows once the miss's check has found it.
TEST_F(TwoTables, RandomRecordReadsOfALargeTableKeepCachedChangesAndSeeOtherWrites) {
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxDataBufferSize = 256;  // a record or two
  FWorld.Engine().SetSettings(settings);
  for (TDataTable* t : {A.get(), B.get()}) {
    t->CloseTable(false, false);
    t->OpenTable(false, true);
  }
  for (int32_t n = 4; n <= 40; ++n) TTableWorld::AddRecord(*A, n * 10);
  Flush(*A);
  // Each miss takes one use of the read lock; all are given back.
  class TCountingCursor : public TReadLockingCursor {
  public:
    using TReadLockingCursor::TReadLockingCursor;
    bool TryReadLockTable() override {
      ++Uses;
      return TReadLockingCursor::TryReadLockTable();
    }
    int Uses = 0;
  };
  const auto read = [](TDataTable& t, int32_t n) -> int64_t {
    TCountingCursor cursor(t);
    std::vector<uint8_t> bytes(t.DataFile().RecordLength());
    TCursorTable& table = t;  // the cursors' way in
    const bool got = table.GetRecord(&cursor, n, false, ReadNoDirection, bytes);
    for (; cursor.Uses > 0; --cursor.Uses) t.Locks().ReadUnlockTable();
    return got ? int64_t{DecodeFixed32(&bytes[testing::ValueOffset])} : -1;
  };
  EXPECT_TRUE(B->Locks().ReadLockTable());  // B sees the new records
  B->Locks().ReadUnlockTable();
  const size_t cached = B->DataFile().Contents().BufferCount();
  for (int32_t n : {17, 4, 40, 1, 17}) EXPECT_EQ(read(*B, n), n * 10) << n;
  EXPECT_EQ(B->DataFile().Contents().BufferCount(), cached);

  SetRecordValue(*A, 23, 999);  // held in A's cache, not written
  EXPECT_EQ(read(*A, 23), 999);
  EXPECT_EQ(read(*B, 23), 230);
  Flush(*A);
  EXPECT_EQ(read(*B, 23), -1);  // the check finds the write, the caches go
  EXPECT_EQ(read(*B, 23), 999);
}

// A table opened for a few reads checks its header by reading it and is
// never mapped; one checked often is mapped once. Every round of another
// object's writes is seen at the next lock, read or mapped.
TEST_F(TwoTables, AFewChangeChecksReadTheHeaderAndManyMapItOnce) {
  TMapCounter maps;
  B->CloseTable(false, false);
  B->OpenTable(false, true);
  for (int32_t round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    SetRecordValue(*A, 1, round);
    Flush(*A);
    EXPECT_TRUE(B->Locks().ReadLockTable());
    B->Locks().ReadUnlockTable();
    EXPECT_EQ(RecordValue(*B, 1), round);
    if (round == 4) {
      EXPECT_EQ(TMapCounter::Count(), 0);
    }
  }
  EXPECT_EQ(TMapCounter::Count(), 1);
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(TwoTables, ARollbackRestoresEveryRecordPageBlockAndCounter) {
  // Small caches, so that the transaction has to grow them instead of
  // writing early.
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxDataBufferSize = 256;
  settings.MaxIndexBufferSize = 1024;
  settings.MaxBlobBufferSize = 256;
  FWorld.Engine().SetSettings(settings);
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    A->CloseTable(false, false);
    A->SetExclusive(exclusive);
    B->CloseTable(false, false);
    A->OpenTable(false, true);
    const std::string before = FileBytes();
    const TDataHeader dataHeader = A->DataFile().GetHeader();
    const TIndexHeader indexHeader = A->IndexFile()->GetHeader();
    const TBlobHeader blobHeader = A->BlobFile()->GetHeader();

    A->StartTransaction();
    for (int n = 0; n < 40; ++n) TTableWorld::AddRecord(*A, 1000 + n);
    SetRecordValue(*A, 2, 555);
    A->DataFile().Counters().SetLastAutoIncID(77);
    FillPage(*A, 1, 0x99);
    for (int32_t p = 3; p <= 8; ++p) FillPage(*A, p, 0x77);
    FillBlock(*A, 2, 0x88);
    for (int32_t b = 3; b <= 12; ++b) FillBlock(*A, b, 0x78);
    A->Buffers().FlushBuffers({.AdjustBuffers = true,
                               .ForceDataHeader = true,
                               .ForceIndexHeader = true,
                               .ForceBlobHeader = true,
                               .ForceOSFlush = true});  // only stamps move
    EXPECT_EQ(FileBytes(), before);
    A->RollbackTransaction();
    EXPECT_FALSE(A->InTransaction());

    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(A->DataFile().Counters().RecordCount(), dataHeader.RecordCount);
    EXPECT_EQ(A->DataFile().GetHeader().NextEndingRecord, dataHeader.NextEndingRecord);
    EXPECT_EQ(A->DataFile().GetHeader().UpdateStamp, dataHeader.UpdateStamp);
    EXPECT_EQ(A->DataFile().Counters().GetLastAutoIncID(), dataHeader.LastAutoIncID);
    EXPECT_EQ(A->DataFile().Counters().GetLastRecordID(), dataHeader.LastRecordID);
    EXPECT_EQ(A->IndexFile()->GetHeader().NextEndingPage, indexHeader.NextEndingPage);
    EXPECT_EQ(A->BlobFile()->GetHeader().NextEndingBlock, blobHeader.NextEndingBlock);
    EXPECT_EQ(RecordValue(*A, 2), 20);
    EXPECT_EQ(PageByte(*A, 1), 0x11);
    EXPECT_EQ(BlockByte(*A, 2), 0x44);
  }
}

TEST_F(TwoTables, ACommitWritesEverythingAndForcesOnlyChangedFilesToTheDisk) {
  TFsyncCounter counter;
  int& fsyncs = TFsyncCounter::Count();
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    fsyncs = 0;
    A->StartTransaction();
    SetRecordValue(*A, 3, force ? 31 : 32);
    A->CommitTransaction(force, true);
    // Only the data file changed: one flush when forced.
    EXPECT_EQ(fsyncs, force ? 1 : 0);
    EXPECT_TRUE(B->Locks().ReadLockTable());
    B->Locks().ReadUnlockTable();
    EXPECT_EQ(RecordValue(*B, 3), force ? 31 : 32);
  }
  fsyncs = 0;
  A->StartTransaction();
  FillPage(*A, 2, 0x23);
  FillBlock(*A, 2, 0x45);
  A->CommitTransaction(true, true);
  EXPECT_EQ(fsyncs, 3);  // index, BLOB, and the data header's new stamp
}

TEST_F(TwoTables, ACommitThatFailsPartWayLeavesTheTransactionWithTheDiskState) {
  A->StartTransaction();
  EXPECT_TRUE(FWorld.Database->Locks.Trans);
  A->Locks().LockRecord(2);
  SetRecordValue(*A, 2, 222);
  A->Locks().UnlockRecord(2);  // held until the transaction ends
  FillPage(*A, 1, 0x99);
  FillPage(*A, 3, 0x98);  // a new page
  {
    // The data file's run and header are written; the index file's run
    // fails.
    testing::TOSCallsOverride o;
    static int writes = 0;
    static const TOSCalls* real = nullptr;
    writes = 0;
    real = &o.Saved();
    OSCalls().Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      if (++writes > 2) {
        errno = EIO;
        return -1;
      }
      return real->Write(fd, buffer, count);
    };
    EXPECT_NE(ErrorCode([&] { A->CommitTransaction(true, true); }), 0);
  }
  EXPECT_FALSE(A->InTransaction());
  EXPECT_FALSE(A->Locks().RecordIsLocked(2));
  EXPECT_FALSE(A->Locks().CheckForTransactionRecordLock(2));
  EXPECT_FALSE(FWorld.Database->Locks.Trans);
  EXPECT_FALSE(FWorld.Database->Locks.Write);
  B->Locks().LockRecord(2);
  // The caches were dropped and the headers re-read: what is seen now is
  // what the disk holds, the data file's part written, the index's not.
  EXPECT_TRUE(A->WrittenTo());
  EXPECT_EQ(RecordValue(*A, 2), 222);
  EXPECT_EQ(A->IndexFile()->IOBlocksUsed(), 2);
  EXPECT_EQ(PageByte(*A, 1), 0x11);
}

TEST_F(TwoTables, ACommitThatKeepsTheTransactionWritesAndStaysIn) {
  A->StartTransaction();
  A->Locks().LockRecord(1);
  SetRecordValue(*A, 1, 123);
  A->Locks().UnlockRecord(1);
  A->CommitTransaction(false, false);
  EXPECT_TRUE(A->InTransaction());
  EXPECT_TRUE(A->Locks().CheckForTransactionRecordLock(1));
  EXPECT_TRUE(B->Locks().ReadLockTable());
  B->Locks().ReadUnlockTable();
  EXPECT_EQ(RecordValue(*B, 1), 123);
  A->RollbackTransaction();  // nothing left to undo; the locks go
  EXPECT_EQ(RecordValue(*A, 1), 123);
  B->Locks().LockRecord(1);
}

TEST_F(TwoTables, AnUnrestrictedTransactionUsesTheBytesTheDatabaseHolds) {
  FWorld.Database->Restricted = false;
  A->StartTransaction();
  EXPECT_TRUE(FWorld.Database->Locks.Trans);  // marked, as the database took them
  SetRecordValue(*A, 1, 5);
  A->CommitTransaction(false, true);
  EXPECT_EQ(FWorld.Database->Locks.WriteLocks, 0);  // the commit lock covers it
  EXPECT_TRUE(B->Locks().ReadLockTable());
  B->Locks().ReadUnlockTable();
  EXPECT_EQ(RecordValue(*B, 1), 5);
}

TEST_F(TwoTables, OperatingSystemFlushesOnlyWhenTheSessionDoesNotForceThemAlready) {
  TFsyncCounter counter;
  int& fsyncs = TFsyncCounter::Count();
  fsyncs = 0;
  A->Buffers().FlushOSBuffers();
  EXPECT_EQ(fsyncs, 3);
  FWorld.Session().SetForceBufferFlush(true);
  fsyncs = 0;
  A->Buffers().FlushOSBuffers();
  EXPECT_EQ(fsyncs, 0);
  // The session's setting flushes every file a flush writes.
  SetRecordValue(*A, 1, 11);
  FillBlock(*A, 1, 0x12);
  Flush(*A);
  EXPECT_EQ(fsyncs, 2);  // data and BLOB file
  FWorld.Session().SetForceBufferFlush(false);
}

TEST_F(TwoTables, SoundHeadersPassTheirChecksAndRepairs) {
  bool dataValid = false;
  bool indexValid = false;
  bool blobValid = false;
  A->CheckHeaders();
  A->RepairHeaders(nullptr, true, dataValid, indexValid, blobValid);
  EXPECT_TRUE(dataValid);
  EXPECT_TRUE(indexValid);
  EXPECT_TRUE(blobValid);
  EXPECT_EQ(A->Statistics().GetIndexCacheMisses(), 0);
  EXPECT_EQ(PageByte(*A, 2), 0x22);
  EXPECT_EQ(A->Statistics().GetIndexCacheMisses(), 1);
  EXPECT_EQ(A->Statistics().GetIndexReads(), 1);
  EXPECT_EQ(BlockByte(*A, 2), 0x44);
  EXPECT_EQ(BlockByte(*A, 2), 0x44);
  EXPECT_EQ(A->Statistics().GetBlobCacheHits(), 1);
}

// ---------------------------------------------------------------------------
// Between processes

TEST(DataTableProcesses, LocksExcludeAndWritesAreSeenAcrossProcesses) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  w.CreateTable(3)->CloseTable(false, false);
  testing::TSignalPipe locked;
  testing::TSignalPipe tried;
  testing::TSignalPipe written;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int result = 99;
    try {
      // The child's own engine and files, opened after the fork.
      TTableWorld own(folder.Engine(), false);
      auto t = own.NewTable();
      t->OpenTable(false, true);
      result = 1;
      if (!t->Locks().LockSemaphore(9)) _exit(result);
      t->Locks().LockRecord(2);
      locked.Signal();
      result = 2;
      if (!tried.Wait()) _exit(result);
      t->Locks().UnlockRecord(2);
      t->StartTransaction();
      SetRecordValue(*t, 1, 4242);
      t->CommitTransaction(true, true);
      written.Signal();
      result = 3;
      if (!tried.Wait()) _exit(result);
      t->CloseTable(false, false);
      result = 0;
    } catch (...) {
      result = 98;
    }
    _exit(result);
  }
  auto t = w.NewTable();
  t->OpenTable(false, true);
  EXPECT_EQ(RecordValue(*t, 1), 10);
  ASSERT_TRUE(locked.Wait());
  EXPECT_EQ(ErrorCode([&] { t->Locks().LockRecord(2); }), KORVAL_RECLOCKFAILED);
  EXPECT_EQ(ErrorCode([&] { t->Locks().LockTable(); }), KORVAL_LOCKED);
  EXPECT_FALSE(t->Locks().LockSemaphore(9));
  EXPECT_FALSE(t->Locks().LockRecord(3));
  t->Locks().ReadUnlockTable();  // the record lock's read lock ends with the operation
  tried.Signal();
  ASSERT_TRUE(written.Wait());
  EXPECT_EQ(RecordValue(*t, 1), 10);  // cached
  EXPECT_TRUE(t->Locks().ReadLockTable());
  t->Locks().ReadUnlockTable();
  EXPECT_EQ(RecordValue(*t, 1), 4242);
  t->Locks().LockRecord(2);
  tried.Signal();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(t->Locks().LockSemaphore(9));  // released by the child's close
}

// A transaction of another process that locked more than
// EscalationRecordLocks records holds the whole table: every record lock is
// refused here (so every write), reads go on and see the committed records;
// once it has committed, and again once a second one has rolled back,
// record locks are had here again.
TEST(DataTableProcesses, ATransactionHoldingManyRecordsRefusesEveryRecordElsewhere) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  w.CreateTable(3)->CloseTable(false, false);
  testing::TSignalPipe escalated, tried, ended, checked;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int result = 99;
    try {
      TTableWorld own(folder.Engine(), false);
      auto t = own.NewTable();
      t->OpenTable(false, true);
      for (const bool commit : {true, false}) {
        t->StartTransaction();
        SetRecordValue(*t, 1, commit ? 111 : 222);
        for (int32_t n = 1; n <= EscalationRecordLocks + 1; ++n) {
          t->Locks().LockRecord(n);
          t->Locks().UnlockRecord(n);
        }
        result = commit ? 1 : 2;
        if (!t->Locks().RecordLocksEscalated()) _exit(result);
        escalated.Signal();
        result = commit ? 3 : 4;
        if (!tried.Wait()) _exit(result);
        if (commit)
          t->CommitTransaction(false, true);
        else
          t->RollbackTransaction();
        ended.Signal();
        result = commit ? 5 : 6;
        if (!checked.Wait()) _exit(result);
      }
      t->CloseTable(false, false);
      result = 0;
    } catch (...) {
      result = 98;
    }
    _exit(result);
  }
  auto t = w.NewTable();
  t->OpenTable(false, true);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_TRUE(escalated.Wait());
    for (const int32_t n : {1, 3, 700})
      EXPECT_EQ(ErrorCode([&] { t->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
    EXPECT_EQ(ErrorCode([&] { t->Locks().LockTable(); }), KORVAL_LOCKED);
    t->Locks().ReadLockTable();
    EXPECT_EQ(RecordValue(*t, 1), commit ? 10 : 111);
    EXPECT_EQ(RecordValue(*t, 3), 30);
    t->Locks().ReadUnlockTable();
    tried.Signal();
    ASSERT_TRUE(ended.Wait());
    for (const int32_t n : {1, 3, 700}) {
      t->Locks().LockRecord(n);
      t->Locks().UnlockRecord(n);
      t->Locks().ReadUnlockTable();
    }
    t->Locks().ReadLockTable();
    EXPECT_EQ(RecordValue(*t, 1), 111);
    t->Locks().ReadUnlockTable();
    checked.Signal();
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another process locking ahead more than EscalationRecordLocks scattered
// records holds the whole table from the start: the records between them
// are refused here as well as theirs, reads go on, and its commit gives
// every one of them back.
TEST(DataTableProcesses, RecordsLockedAheadPastTheCountRefuseTheRecordsBetweenElsewhere) {
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  w.CreateTable(3)->CloseTable(false, false);
  constexpr int32_t Last = 2 * (EscalationRecordLocks + 1);
  testing::TSignalPipe escalated, tried, ended;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int result = 99;
    try {
      TTableWorld own(folder.Engine(), false);
      auto t = own.NewTable();
      t->OpenTable(false, true);
      std::vector<int32_t> ahead;
      for (int32_t n = 2; n <= Last; n += 2) ahead.push_back(n);
      t->StartTransaction();
      SetRecordValue(*t, 1, 111);
      t->Locks().LockRecordsAhead(ahead);
      result = 1;
      if (!t->Locks().RecordLocksEscalated()) _exit(result);
      escalated.Signal();
      result = 2;
      if (!tried.Wait()) _exit(result);
      t->CommitTransaction(false, true);
      ended.Signal();
      t->CloseTable(false, false);
      result = 0;
    } catch (...) {
      result = 98;
    }
    _exit(result);
  }
  auto t = w.NewTable();
  t->OpenTable(false, true);
  ASSERT_TRUE(escalated.Wait());
  for (const int32_t n : {2, 3, 999, Last})
    EXPECT_EQ(ErrorCode([&] { t->Locks().LockRecord(n); }), KORVAL_RECLOCKFAILED) << n;
  t->Locks().ReadLockTable();
  EXPECT_EQ(RecordValue(*t, 3), 30);
  t->Locks().ReadUnlockTable();
  tried.Signal();
  ASSERT_TRUE(ended.Wait());
  for (const int32_t n : {2, 3, 999, Last, Last + 1}) {
    t->Locks().LockRecord(n);
    t->Locks().UnlockRecord(n);
    t->Locks().ReadUnlockTable();
  }
  t->Locks().ReadLockTable();
  EXPECT_EQ(RecordValue(*t, 1), 111);
  t->Locks().ReadUnlockTable();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A table larger than its cache copies the blocks it misses from a mapping
// of its data file, and reads what reads would: the table as written, what
// another process changed and appended, and the engine's error (never a
// fault) for records its header claims that the file does not hold. With
// viewed reads off, the same through reads.
TEST(DataTableProcesses, ATableLargerThanItsCacheReadsTheSameThroughItsMapping) {
  constexpr int32_t Records = 60;
  constexpr int32_t IndexPages = 12;
  TTestFolder folder;
  TTableWorld w(folder.Engine(), false);
  TEngineSettings settings = w.Engine().Settings();
  settings.MaxDataBufferSize = 256;
  settings.MaxIndexBufferSize = 1024;
  w.Engine().SetSettings(settings);
  w.CreateTable(Records)->CloseTable(false, false);
  using TPReadCounter = testing::TCallCounter<&TOSCalls::PRead>;
  const auto values = [](TDataTable& t, int32_t count) {
    std::vector<int32_t> v;
    for (int32_t n = 1; n <= count; ++n) v.push_back(RecordValue(t, n));
    return v;
  };
  std::vector<int32_t> written;
  for (int32_t n = 1; n <= Records; ++n) written.push_back(n * 10);
  int round = 0;
  for (const bool viewed : {true, false}) {
    SCOPED_TRACE(viewed ? "viewed" : "read");
    SetViewedReads(viewed);
    auto t = w.NewTable();
    t->OpenTable(false, true);
    EXPECT_EQ(values(*t, static_cast<int32_t>(written.size())), written);
    {
      // Once mapped, the misses of a walk over the table read nothing
      // (each one a read otherwise: the cache is smaller than the table).
      TPReadCounter preads;
      EXPECT_EQ(values(*t, static_cast<int32_t>(written.size())), written);
      EXPECT_EQ(TPReadCounter::Count() == 0, viewed);
    }

    ++round;
    ASSERT_EQ(RunInChild([&] {
                TTableWorld own(folder.Engine(), false);
                auto other = own.NewTable();
                other->OpenTable(false, true);
                other->StartTransaction();
                for (int32_t n = 1; n <= Records; n += 7) SetRecordValue(*other, n, n + round);
                for (int32_t n = 0; n < 30; ++n) TTableWorld::AddRecord(*other, -n);
                other->CommitTransaction(true, true);
                other->CloseTable(false, false);
                return 0;
              }),
              0);
    for (int32_t n = 1; n <= Records; n += 7) written[static_cast<size_t>(n - 1)] = n + round;
    for (int32_t n = 0; n < 30; ++n) written.push_back(-n);
    EXPECT_TRUE(t->Locks().ReadLockTable());
    t->Locks().ReadUnlockTable();
    EXPECT_EQ(values(*t, static_cast<int32_t>(written.size())), written);
    t->CloseTable(false, false);
  }
  SetViewedReads(true);

  // The index file loses its last page behind the header's back.
  auto t = w.NewTable();
  t->OpenTable(false, true);
  for (int32_t p = 1; p <= IndexPages; ++p) FillPage(*t, p, static_cast<uint8_t>(p));
  t->Buffers().FlushBuffers();
  t->CloseTable(false, false);
  const std::string index = folder.Native("kamoku.idx");
  ASSERT_EQ(truncate(index.c_str(), static_cast<off_t>(std::filesystem::file_size(index) - 1024)),
            0);
  int32_t lastError[2] = {0, 0};
  for (const bool viewed : {true, false}) {
    SCOPED_TRACE(viewed ? "viewed" : "read");
    SetViewedReads(viewed);
    t->OpenTable(false, true);
    for (int32_t p = 1; p < IndexPages; ++p) EXPECT_EQ(PageByte(*t, p), p);
    lastError[viewed] = ErrorCode([&] { PageByte(*t, IndexPages); });
    t->CloseTable(false, false);
  }
  SetViewedReads(true);
  EXPECT_NE(lastError[true], 0);
  EXPECT_EQ(lastError[true], lastError[false]);
}

}  // namespace
}  // namespace korval
