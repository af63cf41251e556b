// Open BLOBs through a cursor on a real table: a MEMO stored into the BLOB
// file and read back with its edge offsets, read-only writes ignored, uses
// counted, duplicates of a record owning copies of its BLOBs, and a close
// freeing every open BLOB.

#include <gtest/gtest.h>

#include <numeric>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using table_test::ErrorCode;
using testing::TDatabaseWorld;
using testing::TTestFolder;

constexpr uint16_t MEMO = 4;  // ID, Name, Day, Memo

class CursorBlobs : public testing::RealCursorTest<> {
protected:
  CursorBlobs() {
    OpenDatabase();
    TDatabaseWorld::CreateTable(*FDatabase, "kamoku", 2);
    FCursor = Open("kamoku");
    // The table's records were written without index keys.
    FCursor->Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
    FContents.resize(1000);
    std::iota(FContents.begin(), FContents.end(), uint8_t{7});
    StoreMemo(FContents);
  }

  // The memo of the first record replaced by
  // `contents`: the BLOB stored as the record writing does, then the record
  // bytes written back into the data file.
  void StoreMemo(const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> record(FCursor->RecordSize());
    FCursor->Navigation().SetToBegin();
    ASSERT_EQ(FCursor->Navigation().GetNextRecord(record.data()), 0);
    const int32_t number = GetRecordNo(record.data());
    FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false, true);
    FCursor->Blobs().TruncateBlob(MEMO, record.data(), 0, false);
    FCursor->Blobs().PutBlob(MEMO, record.data(), 0, contents.data(),
                             static_cast<int32_t>(contents.size()), false);
    const std::span<uint8_t> span(record);
    FCursor->OpenBlobs().UpdateBlobSignatures(span);
    ASSERT_TRUE(FCursor->OpenBlobs().SaveModifiedBlobs(span));
    FCursor->OpenBlobs().UpdateBlobBlocks(span);
    FCursor->Blobs().FreeAllBlobs(false);
    TDataTable& table = Table();
    TRecord* stored = nullptr;
    ASSERT_TRUE(table.Blocks().GetRecord(nullptr, number, false, ReadNoDirection, stored));
    const TFieldDefinition& memo = FCursor->Definitions().GetPhysicalFieldDefinition(MEMO);
    std::copy_n(record.begin() + memo.Offset, memo.DataSize + 1, stored->Buffer() + memo.Offset);
    stored->SetIsDirty(true);
    table.Blocks().PutRecord(stored);
    table.Buffers().FlushBuffers();
    FCursor->Changes().Refresh();
  }

  TDataTable& Table() { return dynamic_cast<TDataTable&>(*FCursor->DataTable()); }

  std::vector<uint8_t> Current() {
    std::vector<uint8_t> record(FCursor->RecordSize());
    FCursor->Navigation().SetToBegin();
    EXPECT_EQ(FCursor->Navigation().GetNextRecord(record.data()), 0);
    return record;
  }

  std::vector<uint8_t> ReadAll(const std::vector<uint8_t>& record, int32_t size) {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(FCursor->Blobs().GetBlob(MEMO, record.data(), 0, size, bytes.data(), false), size);
    return bytes;
  }

  std::vector<uint8_t> FContents;
};

TEST_F(CursorBlobs, AStoredMemoReadsBackWithItsEdgeOffsets) {
  // BLOB blocks of 128 bytes hold 110 data bytes each: 1000 bytes take 10.
  EXPECT_EQ(FCursor->Blobs().GetBlobSpaceUsed(), 10 * 128);
  std::vector<uint8_t> record = Current();
  EXPECT_EQ(FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadOnly, false), 1000);
  EXPECT_TRUE(FCursor->Blobs().ValidBlobHandle(MEMO, record.data(), false));
  EXPECT_EQ(FCursor->Blobs().GetBlobSize(MEMO, record.data(), false), 1000);
  EXPECT_EQ(ReadAll(record, 1000), FContents);
  std::vector<uint8_t> tail(100);
  EXPECT_EQ(FCursor->Blobs().GetBlob(MEMO, record.data(), 1000, 100, tail.data(), false), 0);
  EXPECT_EQ(FCursor->Blobs().GetBlob(MEMO, record.data(), 995, 100, tail.data(), false), 5);
  EXPECT_EQ(tail[4], FContents[999]);
  // Read-only: writes are ignored, without an error.
  const uint8_t x[3] = {1, 2, 3};
  FCursor->Blobs().PutBlob(MEMO, record.data(), 0, x, 3, false);
  FCursor->Blobs().TruncateBlob(MEMO, record.data(), 10, false);
  EXPECT_EQ(ReadAll(record, 1000), FContents);
  // Counts that cannot describe bytes are refused before any use.
  EXPECT_EQ(ErrorCode([&] { FCursor->Blobs().PutBlob(MEMO, record.data(), 0, x, -1, false); }),
            KORVAL_INVALIDBLOBLEN);
  EXPECT_EQ(
      ErrorCode([&] { FCursor->Blobs().GetBlob(MEMO, record.data(), -1, 3, tail.data(), false); }),
      KORVAL_INVALIDBLOBLEN);
  FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
  EXPECT_FALSE(FCursor->Blobs().ValidBlobHandle(MEMO, record.data(), false));
  EXPECT_EQ(record, Current());
}

TEST_F(CursorBlobs, AShorterRewriteReadsBackAndTwoOpensNeedTwoFrees) {
  StoreMemo(std::vector<uint8_t>(10, 0x5A));
  std::vector<uint8_t> record = Current();
  EXPECT_EQ(FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadOnly, false), 10);
  EXPECT_EQ(FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadOnly, false), 10);
  EXPECT_EQ(ReadAll(record, 10), std::vector<uint8_t>(10, 0x5A));
  FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
  EXPECT_TRUE(FCursor->Blobs().ValidBlobHandle(MEMO, record.data(), false));
  FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
  EXPECT_FALSE(FCursor->Blobs().ValidBlobHandle(MEMO, record.data(), false));
  EXPECT_EQ(record, Current());
}

TEST_F(CursorBlobs, ACloneOwnsACopyOfTheOriginalsMemo) {
  const std::vector<uint8_t> original = Current();
  std::vector<uint8_t> clone(FCursor->RecordSize(), 0xEE);
  ASSERT_EQ(FCursor->Navigation().CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(GetRecordID(clone.data()), 0);
  EXPECT_TRUE(FCursor->Blobs().ValidBlobHandle(MEMO, clone.data(), false));
  EXPECT_EQ(FCursor->Blobs().GetBlobSize(MEMO, clone.data(), false), 1000);
  EXPECT_EQ(ReadAll(clone, 1000), FContents);
  // The clone's BLOB is its own and writable; the original's chain and the
  // cursor's record are untouched, and no BLOB of the original stays open.
  const uint8_t x[3] = {1, 2, 3};
  FCursor->Blobs().PutBlob(MEMO, clone.data(), 0, x, 3, false);
  std::vector<uint8_t> record = Current();
  EXPECT_EQ(record, original);
  FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadOnly, false);
  EXPECT_EQ(ReadAll(record, 1000), FContents);
  FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
  FCursor->Blobs().FreeBlob(MEMO, clone.data(), false);
  // Nothing was left open: neither the original's nor the clone's BLOB.
  EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
}

TEST_F(CursorBlobs, ClosingTheCursorFreesEveryOpenBlob) {
  std::vector<uint8_t> record = Current();
  FCursor->Blobs().OpenBlob(MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
  std::vector<uint8_t> copy = record;
  FCursor->Blobs().CreateBlobCopies(copy.data(), false);
  EXPECT_GE(FCursor->OpenBlobs().NumObjects(), 2);
  FCursor->CloseCursor(false);
  EXPECT_EQ(FCursor->OpenBlobs().NumObjects(), 0);
}

}  // namespace
}  // namespace korval
