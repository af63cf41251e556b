// Writes outside a transaction cut off at each of their writes in turn (a
// child process ends there, as a crash would): the next open of the folder
// finds the table exactly as before the write, byte for byte. And with a
// session that forces each write, a write that returned survives a power
// loss, on an exclusive table as on a shared one. Two kinds of
// write reach the file ahead of the table's flush:
//   BLOB chains   a shared cursor rewrites a line with a longer note, whose
//                 BLOB blocks are written before the record
//   a full cache  an exclusive cursor whose cache holds two index pages
//                 appends a line: the pages it changes are written to make
//                 room before the append ends

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/memo_lines_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/exit_at_write.h"
#include "engine/storage/testing/os_fault_injection.h"
#include "engine/storage/testing/power_loss.h"

namespace korval {
namespace {

using testing::ReadTableFiles;
using testing::RunInChild;
using testing::TDatabaseWorld;
using testing::TExitAtWrite;
using testing::TFolderImage;
using testing::TOSFaultInjector;
using testing::TTestFolder;

constexpr int32_t Lines = 200;

std::string NoteOf(int32_t id, size_t size) {
  std::string note(size, ' ');
  for (size_t i = 0; i < size; ++i) note[i] = static_cast<char>('a' + (id + i) % 26);
  return note;
}

// A cursor on table "t" of the folder, in a database of its own.
struct TLineCursor {
  TLineCursor(const TTestFolder& folder, bool exclusive, bool smallIndexCache = false,
              bool smallTransactionCaches = false, bool forceEachWrite = false)
      : World(folder) {
    World.Session().SetForceBufferFlush(forceEachWrite);
    TEngineSettings settings = World.Engine().Settings();
    // Two index pages: an append into three indexes writes ahead.
    if (smallIndexCache || smallTransactionCaches) settings.MaxIndexBufferCount = 2;
    if (smallTransactionCaches) {
      // Four records too, and no margin: a transaction spills at once.
      settings.MaxDataBufferCount = 4;
      settings.TransactionCacheMargin = 0;
    }
    World.Engine().SetSettings(settings);
    Database = World.Open();
    Directory = std::make_unique<TStorageDirectory>(*Database);
    Cursor = std::make_unique<TDataCursor>(*Directory);
    Cursor->Naming().SetTableName("t");
    Cursor->Mode().Exclusive = exclusive;
    Cursor->OpenCursor();
  }
  ~TLineCursor() {
    Cursor.reset();
    Directory.reset();
    Database.reset();
  }
  void Append(int32_t id, size_t noteSize) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    Cursor->Writer().InitRecord(record.data());
    testing::FillMemoLine(*Cursor, record.data(), id, 1, "N" + std::to_string(id % 40),
                          NoteOf(id, noteSize));
    Cursor->Writer().AppendRecord(record.data());
    Cursor->Blobs().FreeBlob(testing::LINE_NOTE, record.data(), false);
  }
  void Rewrite(int32_t id, size_t noteSize) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(testing::SeekMemoLine(*Cursor, id, record, true));
    testing::FillMemoLine(*Cursor, record.data(), id, 2, "N" + std::to_string(id % 40),
                          NoteOf(id + 1, noteSize));
    Cursor->Writer().ModifyRecord(record.data());
    Cursor->Blobs().FreeBlob(testing::LINE_NOTE, record.data(), false);
  }

  TDatabaseWorld World;
  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;
  std::unique_ptr<TDataCursor> Cursor;
};

class WholeWriteTest : public ::testing::Test {
protected:
  WholeWriteTest() {
    TDatabaseWorld world(FFolder);
    auto db = world.Open();
    db->CloseDataTable(db->CreateDataTable("t", false, testing::MemoLinesTable(12, 1024, 128)), {});
    TLineCursor lines(FFolder, false);
    for (int32_t id = 1; id <= Lines; ++id) lines.Append(id, 40 + static_cast<size_t>(id % 90));
  }

  // Runs `write` on a fresh cursor in a child process cut at each of its
  // writes in turn; after each cut, the next open finds the files as
  // before. The number of writes of the uncut run.
  int ExpectEveryCutRolledBack(bool exclusive, const std::function<void(TLineCursor&)>& write,
                               bool smallTransactionCaches = false) {
    const TFolderImage before = ReadTableFiles(FFolder);
    const auto run = [&](int exitAt) {
      return RunInChild([&] {
        TLineCursor lines(FFolder, exclusive, exclusive, smallTransactionCaches);
        TExitAtWrite::Arm(exitAt);
        write(lines);
        const int seen = TExitAtWrite::Seen();
        TExitAtWrite::Left() = 0;
        return 10 + seen;
      });
    };
    const int uncut = run(1 << 20);
    EXPECT_GT(uncut, 10);
    const int writes = uncut - 10;
    const TFolderImage written = ReadTableFiles(FFolder);
    EXPECT_NE(written, before);
    for (int cut = 1; cut <= writes; ++cut) {
      SCOPED_TRACE(cut);
      for (const auto& [name, bytes] : before) FFolder.WriteNative(name, bytes);
      EXPECT_EQ(run(cut), 0);
      TDatabaseWorld world(FFolder);
      auto db = world.Open();
      const TFolderImage after = ReadTableFiles(FFolder);
      for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name;
    }
    return writes;
  }

  TTestFolder FFolder;
};

TEST_F(WholeWriteTest, ABlobChainWrittenOutsideATransactionIsRolledBack) {
  const int writes =
      ExpectEveryCutRolledBack(false, [](TLineCursor& lines) { lines.Rewrite(57, 900); });
  std::printf("a rewrite with a new note of %d writes cut at each: every cut rolled back\n",
              writes);
}

TEST_F(WholeWriteTest, BlocksAFullCacheWritesAheadAreRolledBack) {
  const int writes =
      ExpectEveryCutRolledBack(true, [](TLineCursor& lines) { lines.Append(Lines + 1, 300); });
  std::printf("an exclusive append of %d writes cut at each: every cut rolled back\n", writes);
}

// A transaction of 150 lines (notes, three indexes, keys out of order)
// through caches of four records and two index pages keeps most of what it
// changes in its spill file: its reads see its own lines, its commit cut at
// each of its writes is rolled back at the next open, and the whole commit
// leaves every line readable by its key.
TEST_F(WholeWriteTest, ATransactionPastItsCachesCommitsWholeOrNotAtAll) {
  constexpr int32_t Added = 150;
  const auto transaction = [](TLineCursor& lines, bool commit) {
    lines.Database->StartTransaction({});
    for (int32_t k = 0; k < Added; ++k) lines.Append(Lines + 1 + (k * 37) % Added, 60);
    std::vector<uint8_t> record;
    for (int32_t id = Lines + 1; id <= Lines + Added; id += 7)
      EXPECT_TRUE(testing::SeekMemoLine(*lines.Cursor, id, record, false)) << id;
    if (commit)
      lines.Database->CommitTransaction();
    else
      lines.Database->RollbackTransaction();
  };
  const int writes = ExpectEveryCutRolledBack(
      false, [&](TLineCursor& lines) { transaction(lines, true); }, true);
  std::printf("a spilled commit of %d writes cut at each: every cut rolled back\n", writes);

  const TFolderImage before = ReadTableFiles(FFolder);
  {
    TLineCursor lines(FFolder, false, false, true);
    transaction(lines, false);
  }
  EXPECT_EQ(ReadTableFiles(FFolder), before);
  {
    TLineCursor lines(FFolder, false, false, true);
    transaction(lines, true);
  }
  TLineCursor lines(FFolder, false);
  std::vector<uint8_t> record;
  for (int32_t id = 1; id <= Lines + Added; ++id)
    EXPECT_TRUE(testing::SeekMemoLine(*lines.Cursor, id, record, false)) << id;
}

// An exclusive table's flush whose first index write fails has written its
// data file: the journal puts that back, so the blocks the flush cleaned in
// the cache no longer match the disk. The caches go with them and the table
// goes on from what the disk holds: a later flush writes no index keys or
// header for a record whose bytes were put back.
TEST_F(WholeWriteTest, AFailedExclusiveFlushLeavesTheTableAsBefore) {
  const TFolderImage before = ReadTableFiles(FFolder);
  {
    TOSFaultInjector faults;  // sees the files opened from here on
    TLineCursor lines(FFolder, true);
    lines.Append(Lines + 1, 0);  // no note: nothing is written ahead
    faults.FailNextWritesTo(".idx", 1);
    EXPECT_ANY_THROW(lines.Cursor->Writer().FlushBuffers({}, true));
    EXPECT_EQ(faults.FailedWrites(), 1);
    lines.Cursor->Writer().FlushBuffers({}, true);
  }
  const TFolderImage after = ReadTableFiles(FFolder);
  for (const auto& [name, bytes] : before)
    EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name;
}

// A session that forces each write: the appends outside a transaction that
// returned are on the disk when the power goes at a random step of a later
// one, on an exclusive table (whose cache would otherwise keep them until it
// fills or the table closes) as on a shared one. Whatever the power cut
// tore, the next open finds the table whole: every line returned, and at
// most the one in flight besides.
TEST_F(WholeWriteTest, AWriteThatReturnedWithForcedWritesSurvivesAPowerLoss) {
  const testing::TFolderImage before = ReadTableFiles(FFolder);
  std::mt19937 random(20261216);
  for (int round = 0; round < 8; ++round) {
    const bool exclusive = round % 2 == 0;
    SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + " round " +
                 std::to_string(round));
    for (const auto& [name, bytes] : before) FFolder.WriteNative(name, bytes);
    int32_t returned = Lines;
    {
      testing::TPowerLoss power(FFolder.Native(), static_cast<uint32_t>(random()));
      try {
        TLineCursor lines(FFolder, exclusive, false, false, true);
        power.CutAtStep(std::uniform_int_distribution<int>(1, 150)(random));
        for (int32_t id = Lines + 1; id <= Lines + 100; ++id) {
          // A note on every fourth line: its BLOB blocks make even an
          // exclusive table write ahead and flush.
          lines.Append(id, id % 4 == 0 ? 40 + static_cast<size_t>(id % 300) : 0);
          returned = id;
        }
      } catch (const std::exception&) {
        // The power went.
      }
      ASSERT_TRUE(power.PowerOff());
      power.Apply();
    }
    TLineCursor lines(FFolder, false);
    const int32_t count = lines.Cursor->Counts().RecordCount();
    EXPECT_TRUE(count == returned || count == returned + 1)
        << count << " lines after " << returned << " returned";
    std::vector<uint8_t> record;
    for (int32_t id = 1; id <= returned; ++id)
      EXPECT_TRUE(testing::SeekMemoLine(*lines.Cursor, id, record, false)) << id;
  }
}

}  // namespace
}  // namespace korval
