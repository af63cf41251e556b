// Transactions over real tables: what a rollback throws away and a commit
// writes, byte for byte on disk, including a commit whose writes fail on
// one table, forced flushes, and other database objects and processes that
// meet the transaction in the locks and see its commit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/os/os_calls.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/exit_at_write.h"
#include "engine/storage/testing/os_fault_injection.h"

namespace korval {
namespace {

using testing::AddValueRecord;
using testing::LockErrorOf;
using testing::ReadTableFiles;
using testing::RecordValue;
using testing::RunInChild;
using testing::TDatabaseWorld;
using testing::TExitAtWrite;
using testing::TFolderImage;
using testing::TOSFaultInjector;
using testing::TTestFolder;

const std::vector<AnsiString> BOTH{"a", "b"};
const std::vector<AnsiString> UNRESTRICTED{};

// A change of every kind: a record rewritten and one added, the record
// counter, an index page and a BLOB block appended.
void ChangeEverything(TDataTable& t, int32_t value) {
  testing::SetRecordValue(t, 1, value);
  ASSERT_TRUE(AddValueRecord(t, value));
  t.DataFile().Counters().SetLastAutoIncID(value);
  testing::FillPage(t, t.IndexFile()->GetIOBlocksUsed() + 1, static_cast<uint8_t>(value));
  testing::FillBlock(t, t.BlobFile()->GetIOBlocksUsed() + 1, static_cast<uint8_t>(value));
}

void FillBlockData(TBlock& block, uint8_t fill) {
  const std::vector<uint8_t> bytes(block.DataSize(), fill);
  block.PutBlockData(0, static_cast<uint16_t>(bytes.size()), bytes.data());
}

class TransactionTest : public ::testing::TestWithParam<bool> {
protected:
  TransactionTest() {
    auto db = FWorld.Open();
    TDatabaseWorld::CreateTable(*db, "a", 3);
    TDatabaseWorld::CreateTable(*db, "b", 2);
  }
  const std::vector<AnsiString>& Tables() const { return GetParam() ? BOTH : UNRESTRICTED; }

  // Both tables open in a database whose transaction changed everything in
  // them; Before is the disk as it was.
  struct TChanged {
    std::unique_ptr<TDataDirectory> Db;
    TDataTable* A = nullptr;
    TDataTable* B = nullptr;
    TFolderImage Before;
  };
  TChanged StartAndChange() {
    TChanged c;
    c.Db = FWorld.Open();
    c.A = &TDatabaseWorld::OpenShared(*c.Db, "a");
    c.B = &TDatabaseWorld::OpenShared(*c.Db, "b");
    c.Before = ReadTableFiles(FFolder);
    c.Db->StartTransaction(Tables());
    ChangeEverything(*c.A, 77);
    ChangeEverything(*c.B, 88);
    return c;
  }

  // Every lock of the last transaction is free again: another database
  // object starts one over the same tables.
  void ExpectTransactionLocksFree() {
    auto other = FWorld.Open();
    TDatabaseWorld::OpenShared(*other, "a");
    TDatabaseWorld::OpenShared(*other, "b");
    other->StartTransaction(Tables());
    EXPECT_TRUE(other->InTransaction());
    other->RollbackTransaction();
  }

  TTestFolder FFolder;
  TDatabaseWorld FWorld{FFolder};
};

// Compares two images file by file, naming the files that differ.
void ExpectSameFiles(const TFolderImage& after, const TFolderImage& before) {
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(after.at(name).size(), bytes.size()) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name;
  }
}

TEST_P(TransactionTest, RollbackRestoresEveryTableByteForByte) {
  auto [db, ap, bp, before] = StartAndChange();
  TDataTable& a = *ap;
  TDataTable& b = *bp;
  EXPECT_EQ(RecordValue(a, 1), 77);
  EXPECT_EQ(a.DataFile().Counters().RecordCount(), 4);
  // Nothing reaches the disk before the commit.
  EXPECT_EQ(ReadTableFiles(FFolder), before);
  db->RollbackTransaction();

  EXPECT_EQ(ReadTableFiles(FFolder), before);
  EXPECT_EQ(RecordValue(a, 1), 10);
  EXPECT_EQ(RecordValue(b, 1), 10);
  EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
  EXPECT_EQ(b.DataFile().Counters().RecordCount(), 2);
  EXPECT_EQ(b.DataFile().Counters().GetLastAutoIncID(), 0);
  db.reset();
  EXPECT_EQ(ReadTableFiles(FFolder), before);
}

// Caches of four records and two index pages, with no margin: a transaction
// of a few hundred changes spills most of them.
void SmallTransactionCaches(TDatabaseWorld& world) {
  TEngineSettings settings = world.Engine().Settings();
  settings.MaxDataBufferCount = 4;
  settings.MaxIndexBufferCount = 2;
  settings.TransactionCacheMargin = 0;
  world.Engine().SetSettings(settings);
}

constexpr int32_t SpillRecords = 300;
constexpr int32_t SpillPages = 24;
constexpr int32_t SpillBlobBlocks = 30;

// The first data byte of BLOB block `number`, read through the BLOB file.
uint8_t BlobBlockByte(TDataTable& t, int32_t number) {
  TBlock block(t.BlobFile()->BlobBlockSize());
  t.BlobFile()->ReadBlock(number, block);
  return block.Data()[0];
}

// Changes far more blocks than the caches hold: records 1 to 3 of "a"
// rewritten first (so they spill, their old bytes on the disk), records,
// index pages and BLOB blocks appended, BLOB block 1 rewritten in between
// when the file has it (its old bytes on the disk too), a record added to
// "b".
void ChangePastTheCaches(TDataTable& a, TDataTable& b) {
  const bool rewrite = a.BlobFile()->GetIOBlocksUsed() >= 1;
  for (int32_t n = 1; n <= 3; ++n) testing::SetRecordValue(a, n, 500 + n);
  for (int32_t i = 1; i <= SpillRecords; ++i) ASSERT_TRUE(AddValueRecord(a, 1000 + i));
  const int32_t pages = a.IndexFile()->GetIOBlocksUsed();
  for (int32_t k = 1; k <= SpillPages; ++k)
    testing::FillPage(a, pages + k, static_cast<uint8_t>(k));
  TBlobFile& blobs = *a.BlobFile();
  for (int32_t k = 1; k <= SpillBlobBlocks; ++k) {
    TBlock block(blobs.BlobBlockSize());
    if (rewrite && k == SpillBlobBlocks / 2) {
      blobs.ReadBlock(1, block);
      FillBlockData(block, 200);
      blobs.WriteBlock(block);
    }
    blobs.AllocateBlock(block);
    FillBlockData(block, static_cast<uint8_t>(100 + k));
    blobs.WriteBlock(block);
  }
  ASSERT_TRUE(AddValueRecord(b, 7));
}

// What ChangePastTheCaches left, read through the table's caches.
void ExpectChangedPastTheCaches(TDataTable& a, int32_t pagesBefore, int32_t blobBlocksBefore) {
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(RecordValue(a, n), 500 + n) << n;
  for (int32_t i = 1; i <= SpillRecords; ++i) EXPECT_EQ(RecordValue(a, 3 + i), 1000 + i) << i;
  for (int32_t k = 1; k <= SpillPages; ++k)
    EXPECT_EQ(testing::PageByte(a, pagesBefore + k), k) << k;
  if (blobBlocksBefore >= 1) {
    EXPECT_EQ(BlobBlockByte(a, 1), 200);
  }
  for (int32_t k = 1; k <= SpillBlobBlocks; ++k)
    EXPECT_EQ(BlobBlockByte(a, blobBlocksBefore + k), 100 + k) << k;
  EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3 + SpillRecords);
}

// A transaction whose changes pass its caches' limits keeps them in a file
// of its own: the caches stay within their limits, its reads see its own
// changes, nothing reaches the tables before the commit, a rollback leaves
// them as they were, and a commit writes every change, which another
// database object then reads from the disk.
TEST_P(TransactionTest, ATransactionPastItsCacheLimitsSpillsAndStaysWhole) {
  SmallTransactionCaches(FWorld);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto db = FWorld.Open();
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
    if (a.BlobFile()->GetIOBlocksUsed() == 0) {
      // A BLOB block on the disk, which the transaction rewrites.
      db->StartTransaction(Tables());
      testing::FillBlock(a, 1, 9);
      db->CommitTransaction();
    }
    const TFolderImage before = ReadTableFiles(FFolder);
    const int32_t pagesBefore = a.IndexFile()->GetIOBlocksUsed();
    const int32_t blobBlocksBefore = a.BlobFile()->GetIOBlocksUsed();
    ASSERT_EQ(blobBlocksBefore, 1);
    db->StartTransaction(Tables());
    ChangePastTheCaches(a, b);
    EXPECT_GT(a.DataFile().Contents().SpilledBufferCount(), SpillRecords / 2);
    EXPECT_GT(a.IndexFile()->Contents().SpilledBufferCount(), SpillPages / 2);
    EXPECT_LE(a.DataFile().Contents().BufferCount(),
              static_cast<size_t>(a.DataFile().Contents().SpillLimit()));
    EXPECT_LE(a.IndexFile()->Contents().BufferCount(),
              static_cast<size_t>(a.IndexFile()->Contents().SpillLimit()));
    // With no margin no BLOB block waits in memory.
    EXPECT_EQ(a.BlobFile()->PendingBlockCount(), 0u);
    EXPECT_EQ(a.BlobFile()->SpilledPendingBlockCount(), SpillBlobBlocks + blobBlocksBefore);
    ExpectChangedPastTheCaches(a, pagesBefore, blobBlocksBefore);
    EXPECT_EQ(ReadTableFiles(FFolder), before);
    if (!commit) {
      db->RollbackTransaction();
      EXPECT_EQ(a.DataFile().Contents().SpilledBufferCount(), 0);
      EXPECT_EQ(a.BlobFile()->SpilledPendingBlockCount(), 0);
      EXPECT_EQ(ReadTableFiles(FFolder), before);
      EXPECT_EQ(RecordValue(a, 1), 10);
      EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
      EXPECT_EQ(b.DataFile().Counters().RecordCount(), 2);
      continue;
    }
    db->CommitTransaction();
    EXPECT_EQ(a.DataFile().Contents().SpilledBufferCount(), 0);
    EXPECT_EQ(a.IndexFile()->Contents().SpilledBufferCount(), 0);
    EXPECT_EQ(a.BlobFile()->SpilledPendingBlockCount(), 0);
    auto other = FWorld.Open();
    ExpectChangedPastTheCaches(TDatabaseWorld::OpenShared(*other, "a"), pagesBefore,
                               blobBlocksBefore);
    EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(*other, "b"), 3), 7);
  }
}

// Bytes of `blocks` blocks of the file in its cache.
int64_t CachedBytesOf(const TBufferedFile& file, int64_t blocks) {
  return blocks * (file.IOBlockSize() + BufferObjectOverhead);
}

// Bytes a file's cache may hold in a transaction before it spills.
int64_t SpillLimitBytes(const TBufferedFile& file) {
  return CachedBytesOf(file, file.Contents().SpillLimit());
}

// An index file at its limit plus margin takes margin from the records
// before it spills a page of its own: the records (written once) spill, the
// pages stay cached, and the two files' limits keep their sum. Once the
// records have given what they can, the pages spill too. The commit writes
// everything, and the files' margins are their own again afterwards.
TEST_P(TransactionTest, AnIndexPastItsMarginTakesRoomFromTheRecordsFirst) {
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxDataBufferCount = 4;
  settings.MaxIndexBufferCount = 2;
  settings.TransactionCacheMargin = 64 * 1024;
  FWorld.Engine().SetSettings(settings);
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDatabaseWorld::OpenShared(*db, "b");
  TDataFile& data = a.DataFile();
  TIndexFile& index = *a.IndexFile();
  const int32_t dataLimit = data.Contents().SpillLimit();
  const int32_t indexLimit = index.Contents().SpillLimit();
  // Both files' limits plus their margins.
  const int64_t sum = CachedBytesOf(data, data.GetMaxBuffers()) +
                      CachedBytesOf(index, index.GetMaxBuffers()) +
                      2 * int64_t{settings.TransactionCacheMargin};
  const int32_t recordsBefore = data.Counters().RecordCount();
  const int32_t pagesBefore = index.IOBlocksUsed();
  const TFolderImage before = ReadTableFiles(FFolder);
  const auto expectWithinTheSum = [&] {
    EXPECT_LE(SpillLimitBytes(data) + SpillLimitBytes(index), sum);
    EXPECT_LE(data.Contents().BufferCount(),
              static_cast<size_t>(data.Contents().SpillLimit() + DataBufferExpand));
    EXPECT_LE(index.Contents().BufferCount(),
              static_cast<size_t>(index.Contents().SpillLimit() + IndexBufferExpand));
  };

  db->StartTransaction(Tables());
  int32_t records = 0;
  while (data.Contents().SpilledBufferCount() == 0 && records < 100000)
    ASSERT_TRUE(AddValueRecord(a, 1000 + records++));
  const int32_t recordsSpilled = data.Contents().SpilledBufferCount();
  // A few pages past the index's own limit: the records make room.
  int32_t pages = indexLimit + 8;
  for (int32_t k = 1; k <= pages; ++k) testing::FillPage(a, pagesBefore + k, 1);
  EXPECT_EQ(index.Contents().SpilledBufferCount(), 0);
  EXPECT_GT(index.Contents().BufferCount(), static_cast<size_t>(indexLimit));
  EXPECT_GT(data.Contents().SpilledBufferCount(), recordsSpilled);
  EXPECT_LT(data.Contents().SpillLimit(), dataLimit);
  expectWithinTheSum();
  // Far more: the records keep a quarter of their margin, the pages spill.
  for (int32_t k = pages + 1; k <= 4 * indexLimit; ++k) testing::FillPage(a, pagesBefore + k, 2);
  pages = 4 * indexLimit;
  EXPECT_GT(index.Contents().SpilledBufferCount(), 0);
  EXPECT_GT(SpillLimitBytes(data), CachedBytesOf(data, data.GetMaxBuffers()));
  expectWithinTheSum();
  EXPECT_EQ(ReadTableFiles(FFolder), before);

  db->CommitTransaction();
  EXPECT_EQ(data.Contents().SpillLimit(), dataLimit);
  EXPECT_EQ(index.Contents().SpillLimit(), indexLimit);
  auto other = FWorld.Open();
  TDataTable& read = TDatabaseWorld::OpenShared(*other, "a");
  EXPECT_EQ(read.DataFile().Counters().RecordCount(), recordsBefore + records);
  for (int32_t i = 0; i < records; ++i)
    EXPECT_EQ(RecordValue(read, recordsBefore + 1 + i), 1000 + i) << i;
  for (int32_t k = 1; k <= pages; ++k)
    EXPECT_EQ(testing::PageByte(read, pagesBefore + k), k <= indexLimit + 8 ? 1 : 2) << k;
}

// The file bytes the cache keeps beside its blocks for the journal are a
// saving, within the bytes a transaction's cache holds before it spills (and
// a cap, which the scale benchmark's memory row checks): a transaction that
// reads and changes more records than its cache's limit keeps the old bytes
// of those within that room, and its commit reads any others' from the
// disk. Every change is written.
TEST_P(TransactionTest, KeptFileBytesStayWithinTheTransactionsCache) {
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.MaxDataBufferCount = 4;
  settings.TransactionCacheMargin = 16 * 1024;
  FWorld.Engine().SetSettings(settings);
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDataFile& data = a.DataFile();
  constexpr int32_t Added = 60;
  db->StartTransaction(Tables());
  for (int32_t i = 1; i <= Added; ++i) ASSERT_TRUE(AddValueRecord(a, i));
  db->CommitTransaction();
  const int32_t records = data.Counters().RecordCount();

  db->StartTransaction(Tables());
  for (int32_t n = 1; n <= records; ++n) testing::SetRecordValue(a, n, 700 + n);
  const auto keptBytes = [&] {
    int64_t bytes = 0;
    for (int32_t n = 1; n <= data.GetIOBlocksUsed(); ++n) {
      const TBuffer* b = data.Contents().FindCachedBuffer(n);
      if (b != nullptr && b->FileImage() != nullptr) bytes += data.IOBlockSize();
    }
    return bytes;
  };
  const int64_t limitBytes =
      int64_t{data.GetMaxBuffers()} * data.IOBlockSize() + settings.TransactionCacheMargin;
  // The transaction holds more blocks than its limit, and no more kept
  // bytes than its room.
  ASSERT_GT(data.Contents().BufferCount(), static_cast<size_t>(data.GetMaxBuffers()));
  EXPECT_GT(keptBytes(), 0);
  EXPECT_LE(keptBytes(), limitBytes);
  db->CommitTransaction();
  EXPECT_LE(keptBytes(), limitBytes);

  auto other = FWorld.Open();
  TDataTable& read = TDatabaseWorld::OpenShared(*other, "a");
  for (int32_t n = 1; n <= records; ++n) EXPECT_EQ(RecordValue(read, n), 700 + n) << n;
}

// A commit that fails on its second table has written the first: the
// journal puts it back, byte for byte, before the error reaches the caller.
TEST_P(TransactionTest, CommitFailingOnTheSecondTableLeavesEveryTableAsBefore) {
  TOSFaultInjector faults;
  auto [db, ap, bp, before] = StartAndChange();
  TDataTable& a = *ap;
  TDataTable& b = *bp;
  // Tables commit last first: b, then a.
  faults.FailWritesTo("/a.");
  EXPECT_NE(LockErrorOf([&] { db->CommitTransaction(); }), 0);
  faults.FailWritesTo("");
  EXPECT_GT(faults.FailedWrites(), 0);
  EXPECT_EQ(db->WrittenTables(), std::vector<AnsiString>{"b"});
  // b is back at once; a, whose writes still fail, is put back by the
  // rollback once the disk works again.
  EXPECT_FALSE(db->WrittenTablesRestored());
  const TFolderImage failed = ReadTableFiles(FFolder);
  for (const char* file : {"b.dat", "b.idx", "b.blb"})
    EXPECT_TRUE(failed.at(file) == before.at(file)) << file;
  EXPECT_TRUE(db->InTransaction());
  db->RollbackTransaction();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_TRUE(db->WrittenTablesRestored());

  ExpectSameFiles(ReadTableFiles(FFolder), before);
  EXPECT_EQ(RecordValue(a, 1), 10);
  EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
  EXPECT_EQ(RecordValue(b, 1), 10);
  EXPECT_EQ(b.DataFile().Counters().RecordCount(), 2);
  ExpectTransactionLocksFree();
}

// The journal takes a changed block's old bytes from what the cache kept of
// the file (the previous commit's writes, reads inside the transaction, the
// read of a BLOB block just before its rewrite) instead of reading them
// again. A failed commit still puts back the disk as it was, also when
// another process committed over the same blocks in between, which leaves
// what this process kept out of date.
TEST_P(TransactionTest, OldBytesKeptByTheCacheRestoreTheDiskAsItWas) {
  for (const bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess);
    TOSFaultInjector faults;
    auto db = FWorld.Open();
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
    db->StartTransaction(Tables());
    ChangeEverything(a, 50);
    ChangeEverything(b, 51);
    db->CommitTransaction();
    // Read now, rewritten in the transaction below from what was read.
    TBlock kept(a.BlobFile()->BlobBlockSize());
    a.BlobFile()->ReadBlock(1, kept);
    if (otherProcess) {
      ASSERT_EQ(RunInChild([&] {
                  TDatabaseWorld mine(FFolder);
                  auto other = mine.Open();
                  TDataTable& t = TDatabaseWorld::OpenShared(*other, "a");
                  other->StartTransaction({"a"});
                  ChangeEverything(t, 60);
                  testing::SetRecordValue(t, 4, 61);
                  TBlock block(t.BlobFile()->BlobBlockSize());
                  t.BlobFile()->ReadBlock(1, block);
                  FillBlockData(block, 62);
                  t.BlobFile()->WriteBlock(block);
                  other->CommitTransaction();
                  return 0;
                }),
                0);
    }
    const TFolderImage before = ReadTableFiles(FFolder);
    db->StartTransaction(Tables());
    ChangeEverything(a, 70);
    testing::SetRecordValue(a, 4, 71);
    FillBlockData(kept, 73);
    a.BlobFile()->WriteBlock(kept);
    ChangeEverything(b, 72);
    faults.FailWritesTo("/a.");
    EXPECT_NE(LockErrorOf([&] { db->CommitTransaction(); }), 0);
    faults.FailWritesTo("");
    db->RollbackTransaction();
    ExpectSameFiles(ReadTableFiles(FFolder), before);
    EXPECT_EQ(RecordValue(a, 1), otherProcess ? 60 : 50);
    EXPECT_EQ(RecordValue(a, 4), otherProcess ? 61 : 50);
    EXPECT_EQ(RecordValue(b, 1), 51);
  }
}

TEST_P(TransactionTest, ForcedCommitsReachTheDisk) {
  TOSFaultInjector counts;
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
  for (const bool force : {false, true}) {
    db->StartTransaction(Tables());
    ChangeEverything(a, force ? 5 : 6);
    ChangeEverything(b, force ? 7 : 8);
    counts.ResetCounts();
    db->CommitTransaction({.ForceFlush = force});
    // Data, index and BLOB file of both tables.
    if (force) {
      EXPECT_GE(counts.FSyncs(), 6);
    } else {
      EXPECT_EQ(counts.FSyncs(), 0);
    }
  }
  db.reset();
  auto reopened = FWorld.Open();
  TDataTable& again = TDatabaseWorld::OpenShared(*reopened, "a");
  EXPECT_EQ(RecordValue(again, 1), 5);
  EXPECT_EQ(again.DataFile().Counters().RecordCount(), 5);
}

// A forced commit syncs each file it wrote once, between the journal's sync
// before the first table write and its sync after the last; all of them are
// data syncs, as a commit changes no name. The journal's slot file is made
// at the folder's first journaled write, and its name reaches the disk
// before any table write relies on the journal in it.
TEST_P(TransactionTest, AForcedCommitSyncsEachFileItWroteOnce) {
  // A folder that no write has journaled in yet.
  ASSERT_TRUE(std::filesystem::remove(FFolder.Native() + "korval.j00"));
  TOSFaultInjector seam;
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
  const auto syncs = [&] {
    std::vector<std::string> names;
    for (const TOSFaultInjector::TSync& sync : seam.Syncs()) {
      const std::string name =
          sync.Path.substr(std::min(sync.Path.size(), FFolder.Native().size()));
      names.push_back((sync.DataOnly ? "" : "whole ") + (name.empty() ? "folder" : name));
    }
    // The tables' files between the journal's syncs, in any order.
    const auto first = std::find(names.begin(), names.end(), "korval.j00");
    const auto last = std::find(names.rbegin(), names.rend(), "korval.j00").base();
    if (last - first > 2) std::sort(first + 1, last - 1);
    return names;
  };
  using TNames = std::vector<std::string>;
  const struct {
    const char* What;
    std::function<void()> Change;
    TNames Syncs;
  } commits[] = {
      {"the first",
       [&] { testing::SetRecordValue(a, 1, 41); },
       {"whole folder", "korval.j00", "a.dat", "korval.j00"}},
      {"one record",
       [&] { testing::SetRecordValue(b, 1, 42); },
       {"korval.j00", "b.dat", "korval.j00"}},
      {"every file of both tables",
       [&] {
         ChangeEverything(a, 43);
         ChangeEverything(b, 44);
       },
       {"korval.j00", "a.blb", "a.dat", "a.idx", "b.blb", "b.dat", "b.idx", "korval.j00"}},
  };
  for (const auto& commit : commits) {
    SCOPED_TRACE(commit.What);
    db->StartTransaction(Tables());
    commit.Change();
    seam.ResetCounts();
    db->CommitTransaction({.ForceFlush = true});
    EXPECT_EQ(syncs(), commit.Syncs);
  }
  EXPECT_EQ(RecordValue(a, 1), 43);
  EXPECT_EQ(RecordValue(b, 1), 44);

  // The slot is found made by the next database object: its maker may have
  // died before the folder reached the disk, so the first commit through it
  // syncs the folder again.
  db.reset();
  auto again = FWorld.Open();
  TDataTable& c = TDatabaseWorld::OpenShared(*again, "a");
  again->StartTransaction(Tables());
  testing::SetRecordValue(c, 1, 45);
  seam.ResetCounts();
  again->CommitTransaction({.ForceFlush = true});
  EXPECT_EQ(syncs(), (TNames{"whole folder", "korval.j00", "a.dat", "korval.j00"}));
}

// A flush to disk that fails is a failed commit, whether the commit or the
// session asked for it: the caller must not believe the data is safe.
TEST_P(TransactionTest, AForcedCommitWhoseSyncFailsIsNoSuccess) {
  for (const bool bySession : {false, true}) {
    SCOPED_TRACE(bySession);
    TOSFaultInjector faults;
    FWorld.Session().SetForceBufferFlush(bySession);
    auto [db, ap, bp, before] = StartAndChange();
    faults.FailSyncsTo("/a.");
    EXPECT_EQ(LockErrorOf([&] { db->CommitTransaction({.ForceFlush = !bySession}); }), KORVAL_WRITEERR);
    faults.FailSyncsTo("");
    EXPECT_EQ(db->WrittenTables(), std::vector<AnsiString>{"b"});
    EXPECT_TRUE(db->InTransaction());
    db->RollbackTransaction();
    EXPECT_FALSE(db->InTransaction());
    ExpectTransactionLocksFree();
  }
  FWorld.Session().SetForceBufferFlush(false);
}

// A forced commit has the disk start writing each table file while it goes
// on, and still syncs every one of them after: a start the system refuses
// is only a head start lost, never a failed commit. A commit not forced
// starts none.
TEST_P(TransactionTest, AForcedCommitStartsTheDisksWriteOfEachFileItSyncs) {
  TOSFaultInjector seam;
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
  // The table files among `paths`, by name, once each.
  const auto tableFiles = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& path : paths) {
      const std::string name = path.substr(std::min(path.size(), FFolder.Native().size()));
      if (name.size() == 5 && name[1] == '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  };
  const std::vector<std::string> everyFile{"a.blb", "a.dat", "a.idx", "b.blb", "b.dat", "b.idx"};
  const struct {
    const char* What;
    bool Force;
    bool Refuse;
  } commits[] = {
      {"forced", true, false},
      {"forced, every start refused", true, true},
      {"not forced", false, false},
  };
  int32_t value = 50;
  for (const auto& commit : commits) {
    SCOPED_TRACE(commit.What);
    ++value;
    db->StartTransaction(Tables());
    ChangeEverything(a, value);
    ChangeEverything(b, value + 100);
    seam.ResetCounts();
    seam.RefuseWriteBackStarts(commit.Refuse);
    db->CommitTransaction({.ForceFlush = commit.Force});
    seam.RefuseWriteBackStarts(false);
    std::vector<std::string> synced;
    for (const TOSFaultInjector::TSync& sync : seam.Syncs()) synced.push_back(sync.Path);
    EXPECT_EQ(tableFiles(synced), commit.Force ? everyFile : std::vector<std::string>{});
    EXPECT_EQ(tableFiles(seam.WriteBackStarts()),
              commit.Force ? everyFile : std::vector<std::string>{});
    auto other = FWorld.Open();
    EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(*other, "a"), 1), value);
    EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(*other, "b"), 1), value + 100);
  }
}

TEST_P(TransactionTest, CommitWithoutReleaseWritesButKeepsOthersOut) {
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDatabaseWorld::OpenShared(*db, "b");
  db->StartTransaction(Tables());
  ChangeEverything(a, 42);
  db->CommitTransaction({.ReleaseLocks = false});
  EXPECT_TRUE(db->InTransaction());
  // Written: a fresh look at the files sees the change.
  auto other = FWorld.Open();
  TDataTable& seen = TDatabaseWorld::OpenShared(*other, "a");
  TDatabaseWorld::OpenShared(*other, "b");
  EXPECT_EQ(RecordValue(seen, 1), 42);
  // Another database object of this process, and another process, wait.
  EXPECT_EQ(LockErrorOf([&] { other->StartTransaction(Tables()); }), KORVAL_TRANSLOCK);
  const auto childStarts = [&] {
    return RunInChild([&] {
      TDatabaseWorld mine(FFolder);
      auto db2 = mine.Open();
      TDatabaseWorld::OpenShared(*db2, "a");
      TDatabaseWorld::OpenShared(*db2, "b");
      const int32_t code = LockErrorOf([&] { db2->StartTransaction(Tables()); });
      if (code == 0) db2->RollbackTransaction();
      return code == 0 ? 0 : code == KORVAL_TRANSLOCK ? 1 : 2;
    });
  };
  EXPECT_EQ(childStarts(), 1);
  db->CommitTransaction();
  EXPECT_EQ(childStarts(), 0);
  other->StartTransaction(Tables());
  EXPECT_TRUE(other->InTransaction());
  other->RollbackTransaction();
}

// A write lock the table held before a restricted commit that keeps its
// transaction is still held after it: the commit gives back only the write
// locks it took itself, and another reader waits. (An unrestricted commit
// takes the database's commit lock, which a table's write lock refuses.)
TEST_P(TransactionTest, CommitWithoutReleaseKeepsAWriteLockHeldBefore) {
  if (!GetParam()) GTEST_SKIP();
  TEngineSettings settings = FWorld.Engine().Settings();
  settings.ReadLockRetries = 2;
  settings.ReadLockWaitTime = 1;
  FWorld.Engine().SetSettings(settings);
  auto other = FWorld.Open();
  TDataTable& seen = TDatabaseWorld::OpenShared(*other, "a");
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDatabaseWorld::OpenShared(*db, "b");
  a.Locks().WriteLockTable();
  db->StartTransaction(Tables());
  ChangeEverything(a, 42);
  db->CommitTransaction({.ReleaseLocks = false});
  EXPECT_EQ(LockErrorOf([&] { seen.Locks().ReadLockTable(); }), KORVAL_READLOCK);
  db->CommitTransaction();
  a.Locks().WriteUnlockTable();
  EXPECT_EQ(LockErrorOf([&] { seen.Locks().ReadLockTable(); }), 0);
  seen.Locks().ReadUnlockTable();
}

// A read lock the table object holds for its users when the transaction
// starts (a cursor keeps one from a read between its operations) lies in the
// area the commit write-locks: the commit must not wait for it in vain.
TEST_P(TransactionTest, ACommitDoesNotWaitForTheTablesOwnReadLock) {
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDatabaseWorld::OpenShared(*db, "b");
  a.Locks().ReadLockTable();
  db->StartTransaction(Tables());
  ChangeEverything(a, 42);
  EXPECT_EQ(LockErrorOf([&] { db->CommitTransaction(); }), 0);
  EXPECT_FALSE(db->InTransaction());
  a.Locks().ReadUnlockTable();
  EXPECT_EQ(a.Locks().ReadLockUses(), 0);
  auto other = FWorld.Open();
  EXPECT_EQ(RecordValue(TDatabaseWorld::OpenShared(*other, "a"), 1), 42);
  ExpectTransactionLocksFree();
}

TEST_P(TransactionTest, ATableOpenedDuringATransactionJoinsOnlyAnUnrestrictedOne) {
  const bool joins = !GetParam();
  auto db = FWorld.Open();
  TDatabaseWorld::OpenShared(*db, "a");
  db->StartTransaction(joins ? UNRESTRICTED : std::vector<AnsiString>{"a"});
  TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
  EXPECT_EQ(b.InTransaction(), joins);
  // A joined table's transaction byte is held like the others'.
  auto other = FWorld.Open();
  TDatabaseWorld::OpenShared(*other, "b");
  EXPECT_EQ(LockErrorOf([&] { other->StartTransaction({"b"}); }), joins ? KORVAL_TRANSLOCK : 0);
  other->RollbackTransaction();
  if (joins) {
    const TFolderImage before = ReadTableFiles(FFolder);
    ChangeEverything(b, 55);
    db->RollbackTransaction();
    EXPECT_EQ(ReadTableFiles(FFolder), before);
    EXPECT_EQ(RecordValue(b, 1), 10);
  }
}

INSTANTIATE_TEST_SUITE_P(RestrictedAndNot, TransactionTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Restricted" : "Unrestricted";
                         });

// A restricted start that fails in a table's change detection, after that
// table took its transaction byte, leaves no byte behind: another process
// can start a transaction over the table at once.
TEST(TransactionProcesses, AStartFailingInChangeDetectionHoldsNoTransactionByte) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto db = world.Open();
  TDatabaseWorld::CreateTable(*db, "a", 3);
  TDatabaseWorld::CreateTable(*db, "b", 2);
  TDatabaseWorld::OpenShared(*db, "a");
  TDatabaseWorld::OpenShared(*db, "b");
  // The data header of "b" cannot be read while the start looks at it.
  const std::string saved = folder.ReadNative("b.dat");
  folder.WriteNative("b.dat");
  EXPECT_NE(LockErrorOf([&] { db->StartTransaction(BOTH); }), 0);
  folder.WriteNative("b.dat", saved);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(RunInChild([&] {
              TDatabaseWorld mine(folder);
              auto other = mine.Open();
              TDatabaseWorld::OpenShared(*other, "a");
              TDatabaseWorld::OpenShared(*other, "b");
              const int32_t code = LockErrorOf([&] { other->StartTransaction(BOTH); });
              if (code == 0) other->RollbackTransaction();
              return code == 0 ? 0 : code == KORVAL_TRANSLOCK ? 1 : 2;
            }),
            0);
  // This database can start one too.
  db->StartTransaction(BOTH);
  EXPECT_TRUE(db->InTransaction());
  db->RollbackTransaction();
}

// Change detection between processes: a commit of another process is seen
// at the next lock, in both change-detection modes.
TEST(TransactionProcesses, ACommitOfAnotherProcessIsSeenAtTheNextLock) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    TTestFolder folder;
    TDatabaseWorld world(folder);
    world.Session().SetStrictChangeDetection(strict);
    auto db = world.Open();
    TDatabaseWorld::CreateTable(*db, "a", 3);
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    ASSERT_EQ(RecordValue(a, 1), 10);  // cached now

    for (int32_t round = 1; round <= 3; ++round) {
      ASSERT_EQ(RunInChild([&] {
                  TDatabaseWorld mine(folder);
                  auto other = mine.Open();
                  TDataTable& t = TDatabaseWorld::OpenShared(*other, "a");
                  other->StartTransaction({"a"});
                  testing::SetRecordValue(t, 1, 100 + round);
                  if (!AddValueRecord(t, round)) return 1;
                  other->CommitTransaction();
                  return 0;
                }),
                0);
      // The next lock finds the change: a read lock, or (in the default
      // mode, where a record lock takes the read lock itself) a record lock.
      const bool byRecordLock = !strict && round % 2 == 0;
      EXPECT_TRUE(byRecordLock ? a.Locks().LockRecord(2) : a.Locks().ReadLockTable());
      EXPECT_EQ(RecordValue(a, 1), 100 + round);
      EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3 + round);
      if (byRecordLock) a.Locks().UnlockRecord(2);
      a.Locks().ReadUnlockTable();
      // A transaction started after the commit also reads the new state.
      db->StartTransaction({"a"});
      EXPECT_EQ(RecordValue(a, 1), 100 + round);
      db->RollbackTransaction();
    }
  }
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// A child process that commits what `change` made in both tables (after
// `caches` set its engine up), cut off at its exitAt-th write: 0 when cut,
// else 10 + the writes it made.
int CommitInChild(const TTestFolder& folder, const std::vector<AnsiString>& tables,
                  const std::function<void(TDatabaseWorld&)>& caches,
                  const std::function<void(TDataTable&, TDataTable&)>& change, int exitAt) {
  return RunInChild([&] {
    TDatabaseWorld world(folder);
    caches(world);
    auto db = world.Open();
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
    db->StartTransaction(tables);
    change(a, b);
    TExitAtWrite::Arm(exitAt);
    db->CommitTransaction({.ForceFlush = true});
    const int seen = TExitAtWrite::Seen();
    TExitAtWrite::Left() = 0;
    return 10 + seen;  // every write of the commit went through
  });
}

void NoCacheSetUp(TDatabaseWorld&) {}
void ChangeBoth(TDataTable& a, TDataTable& b) {
  ChangeEverything(a, 77);
  ChangeEverything(b, 88);
}

// A commit of both tables, made by `change`, cut off at every one of its
// writes in turn (a child process ends there, as a crash would): the next
// open of the folder finds every table exactly as before the commit, byte
// for byte; a commit that got through its last write leaves every table as
// committed. Returns the writes.
int ExpectEveryCutRolledBack(const TTestFolder& folder, const std::vector<AnsiString>& tables,
                             const std::function<void(TDatabaseWorld&)>& caches,
                             const std::function<void(TDataTable&, TDataTable&)>& change) {
  const TFolderImage before = ReadTableFiles(folder);
  const auto commitInChild = [&](int exitAt) {
    return CommitInChild(folder, tables, caches, change, exitAt);
  };
  const int uncut = commitInChild(1 << 20);
  EXPECT_GT(uncut, 10);
  const int writes = uncut - 10;
  EXPECT_NE(ReadTableFiles(folder), before);
  for (int cut = 1; cut <= writes; ++cut) {
    SCOPED_TRACE(cut);
    for (const auto& [name, bytes] : before) folder.WriteNative(name, bytes);
    EXPECT_EQ(commitInChild(cut), 0);
    // The next open puts back what the cut commit wrote.
    TDatabaseWorld world(folder);
    auto db = world.Open();
    ExpectSameFiles(ReadTableFiles(folder), before);
  }
  return writes;
}

TEST_P(TransactionTest, ACommitCutOffAtAnyWriteIsRolledBackAtTheNextOpen) {
  const int writes = ExpectEveryCutRolledBack(FFolder, Tables(), NoCacheSetUp, ChangeBoth);
  std::printf("a commit of %d writes cut at each of them: every cut rolled back\n", writes);
}

// A process that has the tables open and cached while another's commit is
// cut off: the next table lock it takes rolls the cut-off commit back
// before it reads, so it never sees half a commit and the disk is as before
// without any new open of the folder.
TEST_P(TransactionTest, ACommitCutOffIsRolledBackByTheNextLockOfAnOpenTable) {
  const TFolderImage before = ReadTableFiles(FFolder);
  auto db = FWorld.Open();
  TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
  TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
  ASSERT_EQ(RecordValue(a, 1), 10);
  ASSERT_EQ(RecordValue(b, 1), 10);
  const int writes = CommitInChild(FFolder, Tables(), NoCacheSetUp, ChangeBoth, 1 << 20) - 10;
  ASSERT_GT(writes, 0);
  for (int cut = 1; cut <= writes; ++cut) {
    SCOPED_TRACE(cut);
    for (const auto& [name, bytes] : before) FFolder.WriteNative(name, bytes);
    ASSERT_EQ(CommitInChild(FFolder, Tables(), NoCacheSetUp, ChangeBoth, cut), 0);
    // A read lock of one table rolls back the commit of both.
    a.Locks().ReadLockTable();
    ExpectSameFiles(ReadTableFiles(FFolder), before);
    EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
    EXPECT_EQ(RecordValue(a, 1), 10);
    a.Locks().ReadUnlockTable();
    b.Locks().ReadLockTable();
    EXPECT_EQ(b.DataFile().Counters().RecordCount(), 2);
    EXPECT_EQ(RecordValue(b, 1), 10);
    b.Locks().ReadUnlockTable();
  }
}

// The look for crashed commits at a lock asks for the first slot file it
// found missing only when a slot was taken since (the lock file's update
// count tells). A commit cut off in a slot made after this process's last
// look, or in one that a process left empty before it used it, is rolled
// back at the next lock all the same. This process holds the first slot,
// so the cut commits go to the second.
TEST(TransactionProcesses, ACommitCutOffInASlotTakenSinceTheLastLookIsRolledBack) {
  TTestFolder folder;
  {
    TDatabaseWorld world(folder);
    auto db = world.Open();
    TDatabaseWorld::CreateTable(*db, "a", 3);
    TDatabaseWorld::CreateTable(*db, "b", 2);
    TDatabaseWorld::CreateTable(*db, "c", 1);
  }
  const TFolderImage before = ReadTableFiles(folder);
  const auto ofBoth = [](const TFolderImage& image) {
    TFolderImage both;
    for (const auto& [name, bytes] : image)
      if (name.starts_with("a.") || name.starts_with("b.")) both.emplace(name, bytes);
    return both;
  };
  const std::string second = "korval.j01";
  struct TCase {
    const char* Meanwhile;
    bool EmptySlotLeft;  // the second slot file made, unused, after the look
  };
  for (const TCase& c :
       {TCase{"the cut commit makes the slot", false}, TCase{"a slot left empty is taken", true}}) {
    SCOPED_TRACE(c.Meanwhile);
    int writes = 0;
    for (int cut = 0; cut == 0 || cut <= writes; ++cut) {
      SCOPED_TRACE(cut);
      for (const auto& [name, bytes] : before) folder.WriteNative(name, bytes);
      std::filesystem::remove(folder.Native() + second);
      TDatabaseWorld world(folder);
      auto db = world.Open();
      TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
      TDataTable& c3 = TDatabaseWorld::OpenShared(*db, "c");
      db->StartTransaction({"c"});
      testing::SetRecordValue(c3, 1, 5);
      db->CommitTransaction();  // holds the first slot from here
      ASSERT_EQ(db->RollbackJournal()->Slot(), 0);
      a.Locks().ReadLockTable();  // looks: the second slot is missing
      ASSERT_EQ(RecordValue(a, 1), 10);
      a.Locks().ReadUnlockTable();
      if (c.EmptySlotLeft) folder.WriteNative(second);
      if (cut == 0) {
        // The writes of the whole commit, each of them a cut below.
        writes = CommitInChild(folder, BOTH, NoCacheSetUp, ChangeBoth, 1 << 20) - 10;
        ASSERT_GT(writes, 0);
        continue;
      }
      ASSERT_EQ(CommitInChild(folder, BOTH, NoCacheSetUp, ChangeBoth, cut), 0);
      ASSERT_TRUE(std::filesystem::exists(folder.Native() + second));
      a.Locks().ReadLockTable();
      ExpectSameFiles(ofBoth(ReadTableFiles(folder)), ofBoth(before));
      EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
      EXPECT_EQ(RecordValue(a, 1), 10);
      a.Locks().ReadUnlockTable();
    }
  }
}

// Without strict change detection a read takes no lock, so a process can
// cache blocks that a cut-off commit wrote before anybody rolled it back.
// When this process then rolls that commit back (here when its own commit
// takes a journal slot), the header comes back with the stamp those blocks
// were read under: the tables it named drop their caches all the same.
TEST(TransactionProcesses, RollingBackAnotherProcesssCommitDropsWhatWasCachedOfIt) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  {
    auto db = world.Open();
    TDatabaseWorld::CreateTable(*db, "a", 3);
    TDatabaseWorld::CreateTable(*db, "b", 2);
  }
  const TFolderImage before = ReadTableFiles(folder);
  // The writes of a commit of "a" alone, which rewrites record 1.
  const auto commitA = [&](int exitAt) {
    return RunInChild([&] {
      TDatabaseWorld mine(folder);
      auto other = mine.Open();
      TDataTable& t = TDatabaseWorld::OpenShared(*other, "a");
      other->StartTransaction({"a"});
      testing::SetRecordValue(t, 1, 77);
      TExitAtWrite::Arm(exitAt);
      other->CommitTransaction();
      const int seen = TExitAtWrite::Seen();
      TExitAtWrite::Left() = 0;
      return 10 + seen;
    });
  };
  const int writes = commitA(1 << 20) - 10;
  ASSERT_GT(writes, 0);
  int cachedCutOff = 0;
  for (int cut = 1; cut <= writes; ++cut) {
    SCOPED_TRACE(cut);
    for (const auto& [name, bytes] : before) folder.WriteNative(name, bytes);
    auto db = world.Open();
    TDataTable& a = TDatabaseWorld::OpenShared(*db, "a");
    TDataTable& b = TDatabaseWorld::OpenShared(*db, "b");
    db->StartTransaction({"b"});
    ASSERT_EQ(commitA(cut), 0);
    if (RecordValue(a, 1) == 77) ++cachedCutOff;  // read without a lock
    testing::SetRecordValue(b, 1, 5);
    db->CommitTransaction();  // takes a slot: rolls "a" back
    ExpectSameFiles({{"a.dat", folder.ReadNative("a.dat")}}, {{"a.dat", before.at("a.dat")}});
    a.Locks().ReadLockTable();
    EXPECT_EQ(RecordValue(a, 1), 10);
    EXPECT_EQ(a.DataFile().Counters().RecordCount(), 3);
    a.Locks().ReadUnlockTable();
  }
  EXPECT_GT(cachedCutOff, 0);
}

// Every cut rolled back also for a commit that writes spilled blocks, among
// them records whose old bytes the journal takes from the disk.
TEST_P(TransactionTest, ASpilledCommitCutOffAtAnyWriteIsRolledBackAtTheNextOpen) {
  const int writes = ExpectEveryCutRolledBack(
      FFolder, Tables(), SmallTransactionCaches, [](TDataTable& a, TDataTable& b) {
        ChangePastTheCaches(a, b);
        if (a.DataFile().Contents().SpilledBufferCount() == 0) _exit(1);
      });
  std::printf("a spilled commit of %d writes cut at each of them: every cut rolled back\n", writes);
}

// Records read and changed inside the transaction, one after another: the
// journal takes their old bytes from what the cache kept of them, a run of
// them in one piece. Every cut puts each of them back.
TEST_P(TransactionTest, ACutOffCommitOfConsecutiveKeptRecordsIsRolledBack) {
  const int writes =
      ExpectEveryCutRolledBack(FFolder, Tables(), NoCacheSetUp, [](TDataTable& a, TDataTable& b) {
        for (int32_t n = 1; n <= 3; ++n) testing::SetRecordValue(a, n, 60 + n);
        for (int32_t n = 1; n <= 2; ++n) testing::SetRecordValue(b, n, 70 + n);
        for (int32_t n = 1; n <= 3; ++n)
          if (a.DataFile().Contents().FindCachedBuffer(n)->FileImage() == nullptr) _exit(1);
      });
  std::printf("a commit of %d writes cut at each of them: every cut rolled back\n", writes);
}

}  // namespace
}  // namespace korval
