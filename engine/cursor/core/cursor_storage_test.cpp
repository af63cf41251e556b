// Cursors on real tables: a table in a test folder (and in "Memory") written
// through the shared table's record calls and the index B-trees, read back
// in every order against a model, closed and reopened, and appended to by
// another process, whose change the cursor takes in at its next lock.

#include "engine/cursor/storage/cursor_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_writes.h"
#include "engine/storage/btree/index_file.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/cache/cache_contents.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::RunInChild;
using testing::TDatabaseWorld;
using testing::TTestFolder;

using testing::BY_ID;
using testing::BY_NAME;
using testing::KeyIndex;
using testing::MODEL_ORDERS;
using testing::ModelIDs;
using testing::TModelRecord;

TTableCreateParams ModelTable() {
  TTableCreateParams p = testing::TableParams(
      {testing::Field("ID", DATATYPE_INTEGER), testing::Field("Name", DATATYPE_STRING, 10)});
  p.SecondaryIndexes = {KeyIndex("ByName", 2, false, false, p.Fields),
                        KeyIndex("ByID", 1, true, false, p.Fields),
                        KeyIndex("ByIDDown", 1, true, true, p.Fields)};
  p.IndexPageSize = 1024;
  return p;
}

// Writes straight through a shared table: the record by the data file's
// record calls, its keys into every index through the B-tree.
class TTableWriter {
public:
  explicit TTableWriter(TDataTable& table) : FTable(table), FAdapter(table) {}

  TModelRecord Add(int32_t id, const std::string& name) {
    std::vector<uint8_t> record(FAdapter.RecordLength(), 0);
    const int32_t recordID = FTable.Header().GetNextRecordID();
    PutRecordID(recordID, record.data());
    const auto fields = FAdapter.Fields();
    record[fields[0].Offset] = 1;
    EncodeFixed32(&record[fields[0].Offset + 1], static_cast<uint32_t>(id));
    if (!name.empty()) {
      record[fields[1].Offset] = 1;
      std::copy(name.begin(), name.end(), record.begin() + fields[1].Offset + 1);
    }
    int32_t number = 0;
    EXPECT_TRUE(FTable.DataFile().AddRecord(nullptr, record.data(), number));
    FTable.Header().IncRecordCount();
    ForEachIndex(record,
                 [&](TIndexTree& tree, const uint8_t* key) { tree.InsertIndexKey(key, number); });
    return {number, recordID, id, name};
  }

  void Delete(int32_t number) {
    std::vector<uint8_t> record(FAdapter.RecordLength(), 0);
    ASSERT_TRUE(FAdapter.GetRecord(nullptr, number, false, DirectionNone, record));
    ForEachIndex(record, [&](TIndexTree& tree, const uint8_t* key) { tree.RemoveIndexKey(key); });
    ASSERT_TRUE(FTable.DataFile().DeleteRecord(nullptr, number, false));
    FTable.Header().DecRecordCount();
  }

private:
  template <typename F>
  void ForEachIndex(const std::vector<uint8_t>& record, F&& f) {
    for (uint8_t pos = 0; pos <= FAdapter.IndexCount(); ++pos) {
      TCursorPages pages(FAdapter, nullptr, TErrorNames().Table("kamoku"));
      pages.SelectIndexPos(pos);
      TIndexTree tree(pages, FAdapter.IndexPageSize());
      std::vector<uint8_t> key(pages.KeyLayout().KeySize, 0);
      BuildIndexKey(FAdapter.GetIndexDefinition(pos), FAdapter.Fields(), 0, record.data(), key);
      f(tree, key.data());
    }
  }

  TDataTable& FTable;
  TCursorTable& FAdapter;
};

class CursorOnRealTable : public testing::RealCursorTest<::testing::TestWithParam<bool>> {
protected:
  CursorOnRealTable() {
    FDatabase = InMemory() ? std::make_unique<TDataDirectory>(
                                 FWorld.Session(), "Memory", "", SharedDirectoryTables(),
                                 testing::TLockTestEngine::ShortTimings())
                           : FWorld.Open();
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
    TDirectoryTable* created = FDatabase->CreateDataTable("kamoku", false, ModelTable());
    TDataTable& table = *created->SharedTable();
    TTableWriter writer(table);
    FModel = testing::BuildModel(
        [&](int32_t id, const std::string& name) { return writer.Add(id, name); },
        [&](int32_t number) { writer.Delete(number); });
    table.Buffers().FlushBuffers();
    // The in-memory database keeps its files only while a table is open.
    if (InMemory()) FDatabase->SetKeepTablesOpen(true);
    FDatabase->CloseDataTable(created, {});
    OpenCursor();
  }
  bool InMemory() const { return GetParam(); }

  void OpenCursor() { FCursor = Open("kamoku"); }

  std::vector<TModelRecord> Ordered(uint8_t indexPos) const {
    return testing::OrderedModel(FModel, indexPos);
  }

  int32_t CurrentRecordID() {
    FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
    std::vector<uint8_t> buffer(FCursor->RecordSize());
    EXPECT_EQ(FCursor->Navigation().GetCurrentRecord(buffer.data()), 0);
    return GetRecordID(buffer.data());
  }

  std::vector<int32_t> ReadForward() { return testing::ReadForward(*FCursor); }
  std::vector<int32_t> ReadBackward() {
    std::vector<int32_t> ids = testing::ReadBackward(*FCursor);
    std::reverse(ids.begin(), ids.end());
    return ids;
  }

  std::vector<uint8_t> SearchRecord(const std::string& name, int32_t id = 0) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    std::vector<uint8_t> text(name.begin(), name.end());
    text.push_back(0);
    std::vector<uint8_t> idBytes(4);
    EncodeFixed32(idBytes.data(), static_cast<uint32_t>(id));
    FCursor->Values().PutField(2, record.data(), name.empty() ? nullptr : text.data());
    FCursor->Values().PutField(1, record.data(), idBytes.data());
    return record;
  }

  // Every order read both ways, record numbers, moves and bookmarks.
  void CheckEveryOrder() {
    std::mt19937 random(7);
    for (uint8_t order : MODEL_ORDERS) {
      SCOPED_TRACE(int(order));
      FCursor->Indexes().SetIndexPos(order);
      const std::vector<TModelRecord> ordered = Ordered(order);
      const int32_t n = static_cast<int32_t>(ordered.size());
      EXPECT_EQ(FCursor->Counts().RecordCount(), n);
      EXPECT_EQ(ReadForward(), ModelIDs(ordered));
      EXPECT_EQ(ReadBackward(), ModelIDs(ordered));
      for (int step = 0; step < 40; ++step) {
        const int32_t k = 1 + static_cast<int32_t>(random() % n);
        // Physical order numbers its records physically: only the position
        // is compared there.
        EXPECT_EQ(FCursor->Navigation().SetToRecordNumber(k), order != PHYSICAL_ORDER_POS);
        ASSERT_EQ(CurrentRecordID(), ordered[k - 1].RecordID) << k;
        const int32_t by = static_cast<int32_t>(random() % 41) - 20;
        FCursor->Navigation().MoveBy(by);
        FCursor->Navigation().RefreshCurrentRecord(DirectionNone);
        const int32_t target = std::clamp(k + by, 1, n);
        if (order == PHYSICAL_ORDER_POS && k + by != target) continue;
        ASSERT_EQ(GetRecordID(FCursor->GetCurrentRecordBuffer()), ordered[target - 1].RecordID);
        std::vector<uint8_t> bookmark(FCursor->Bookmarks().GetBookmarkSize());
        FCursor->Bookmarks().GetBookmark(bookmark.data());
        FCursor->Navigation().SetToRecordNumber(1 + static_cast<int32_t>(random() % n));
        EXPECT_TRUE(FCursor->Bookmarks().SetToBookmark(bookmark.data(), false));
        EXPECT_EQ(CurrentRecordID(), ordered[target - 1].RecordID);
      }
    }
  }

  // Seeks by ID and a range over names.
  void CheckSeeksAndRanges() {
    FCursor->Indexes().SetIndexPos(BY_ID);
    const std::vector<TModelRecord> byID = Ordered(BY_ID);
    std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
    for (size_t i = 0; i < byID.size(); i += 17) {
      FCursor->Keys().GetKeyValues(SearchRecord("", byID[i].ID).data(), key.data());
      ASSERT_TRUE(FCursor->Keys().SeekKey(key.data(), false, false));
      EXPECT_EQ(CurrentRecordID(), byID[i].RecordID);
      // Between two keys a soft seek lands on the next greater one.
      FCursor->Keys().GetKeyValues(SearchRecord("", byID[i].ID - 1).data(), key.data());
      const bool exact = i > 0 && byID[i - 1].ID == byID[i].ID - 1;
      EXPECT_EQ(FCursor->Keys().SeekKey(key.data(), true, false), exact);
      if (!exact) {
        EXPECT_EQ(CurrentRecordID(), byID[i].RecordID);
      }
    }

    FCursor->Indexes().SetIndexPos(BY_NAME);
    std::vector<TModelRecord> inside;
    for (const auto& m : Ordered(BY_NAME))
      if (!m.Name.empty() && m.Name >= "B" && m.Name <= "C") inside.push_back(m);
    const auto begin = SearchRecord("B");
    const auto end = SearchRecord("C");
    FCursor->Ranges().SetRange(false, begin.data(), 1, end.data(), 1);
    EXPECT_EQ(FCursor->Counts().RecordCount(), static_cast<int32_t>(inside.size()));
    EXPECT_EQ(ReadForward(), ModelIDs(inside));
    EXPECT_EQ(ReadBackward(), ModelIDs(inside));
    ASSERT_TRUE(FCursor->Navigation().SetToRecordNumber(3));
    EXPECT_EQ(CurrentRecordID(), inside[2].RecordID);
    FCursor->Ranges().ResetRange();
  }

  std::vector<TModelRecord> FModel;
};

TEST_P(CursorOnRealTable, NavigatesEveryOrderSeeksAndRanges) {
  EXPECT_EQ(FCursor->DataTable()->IndexCount(), 3);
  EXPECT_EQ(FCursor->Fields().All()[1].FieldDatabaseOrigin,
            InMemory() ? AnsiString() : FFolder.Engine());
  EXPECT_EQ(FCursor->Naming().GetProperDataDirectoryName(),
            InMemory() ? "Memory" : FFolder.Engine().substr(0, FFolder.Engine().size() - 1));
  CheckEveryOrder();
  CheckSeeksAndRanges();
}

TEST_P(CursorOnRealTable, ReadsTheSameAfterTheFilesAreClosedAndReopened) {
  FCursor.reset();
  FDatabase->SetKeepTablesOpen(false);
  if (!InMemory()) {
    EXPECT_FALSE(FDatabase->GetHasOpenTables());
  }
  OpenCursor();
  CheckEveryOrder();
  CheckSeeksAndRanges();
}

TEST_P(CursorOnRealTable, TwoCursorsShareOneTableAndEachRegistersItself) {
  TDataCursor second(*FDirectory);
  second.Naming().SetTableName("kamoku");
  second.OpenCursor();
  EXPECT_EQ(second.DataTable(), FCursor->DataTable());
  EXPECT_EQ(FDatabase->DataTableCount(), 1u);
  // The database resets its cursors through their registrations.
  FDatabase->Reset(true);
  EXPECT_FALSE(FCursor->IsOpen());
  EXPECT_FALSE(second.IsOpen());
  OpenCursor();
  CheckEveryOrder();
  // A database freed before its cursors closes them first.
  second.OpenCursor();
  FDatabase.reset();
  EXPECT_FALSE(FCursor->IsOpen());
  EXPECT_FALSE(second.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(FolderAndMemory, CursorOnRealTable, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Folder"; });

// Another process appends under the table's write lock; the first cursor's
// next lock finds the new stamps and shows the record in every order.
TEST(CursorOnRealTableProcesses, AnotherProcessesAppendIsSeenAfterTheNextLock) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto database = world.Open();
  {
    TDirectoryTable* created = database->CreateDataTable("kamoku", false, ModelTable());
    TTableWriter writer(*created->SharedTable());
    for (int32_t i = 0; i < 50; ++i) writer.Add(i * 3, "M" + std::to_string(i % 7));
    created->SharedTable()->Buffers().FlushBuffers();
    database->CloseDataTable(created, {});
  }
  TStorageDirectory directory(*database);
  TDataCursor cursor(directory);
  cursor.Naming().SetTableName("kamoku");
  cursor.OpenCursor();
  cursor.Indexes().SetIndexPos(BY_ID);
  EXPECT_EQ(cursor.Counts().RecordCount(), 50);

  ASSERT_EQ(RunInChild([&] {
              TDatabaseWorld mine(folder);
              auto db = mine.Open();
              TDataTable& table = TDatabaseWorld::OpenShared(*db, "kamoku");
              table.Locks().WriteLockTable();
              TTableWriter(table).Add(-5, "first");
              table.Buffers().FlushBuffers();
              table.Locks().WriteUnlockTable();
              return table.Header().GetRecordCount() == 51 ? 0 : 1;
            }),
            0);

  // Nothing is seen before the cursor locks the table again.
  EXPECT_EQ(cursor.Counts().RecordCount(), 50);
  cursor.Changes().Refresh();
  EXPECT_EQ(cursor.Counts().RecordCount(), 51);
  std::vector<uint8_t> buffer(cursor.RecordSize());
  cursor.Navigation().SetToBegin();
  ASSERT_EQ(cursor.Navigation().GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(GetRecordID(buffer.data()), 51);
  cursor.Indexes().SetIndexPos(PHYSICAL_ORDER_POS);
  cursor.Navigation().SetToEnd();
  ASSERT_EQ(cursor.Navigation().GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(GetRecordID(buffer.data()), 51);
}

// The index pages of a real table "kamoku", new and empty, as a cursor
// reaches them.
class CursorOnRealTablePages : public ::testing::Test {
protected:
  static TCursorTable& CreateAndOpen(TDataDirectory& database) {
    TDatabaseWorld::CreateTable(database, "kamoku", 0);
    return TDatabaseWorld::OpenShared(database, "kamoku");
  }

  TTestFolder folder;
  TDatabaseWorld world{folder};
  std::unique_ptr<TDataDirectory> database = world.Open();
  TCursorTable& table = CreateAndOpen(*database);
};

// Index pages of a real table: appended, put on the free chain, taken back
// last freed first; a chain link back to the page itself is corruption
// (the page would be handed out twice).
TEST_F(CursorOnRealTablePages, FreedPagesAreTakenBackAndALoopingChainIsCorruption) {
  const int32_t end = table.PhysicalPagesUsed();
  TPage* a = table.AllocatePage(PRIMARY_INDEX_POS);
  TPage* b = table.AllocatePage(PRIMARY_INDEX_POS);
  EXPECT_EQ(a->Number(), end + 1);
  EXPECT_EQ(b->Number(), end + 2);
  EXPECT_EQ(table.PhysicalPagesUsed(), end + 2);
  table.FreePage(a);
  table.FreePage(b);
  TPage* c = table.AllocatePage(PRIMARY_INDEX_POS);
  TPage* d = table.AllocatePage(PRIMARY_INDEX_POS);
  EXPECT_EQ(c->Number(), end + 2);
  EXPECT_EQ(d->Number(), end + 1);
  EXPECT_EQ(d->NumberOfKeys(), 0);
  EXPECT_EQ(table.PhysicalPagesUsed(), end + 2);
  table.PutPage(c);

  const int32_t looping = d->Number();
  table.FreePage(d);
  TPage* page = nullptr;
  ASSERT_TRUE(table.GetPage(nullptr, PRIMARY_INDEX_POS, looping, page));
  page->SetRightNumber(looping);
  page->SetDirty(true);
  table.PutPage(page);
  EXPECT_EQ(table_test::ErrorCode([&] { table.AllocatePage(PRIMARY_INDEX_POS); }),
            KORVAL_INDEXCORRUPT);
}

// A cursor's pages of a real table are held and released in the index
// file's cache itself: a hold again counts like a fetch, and the release
// that lets a changed page go queues it for writing, once.
TEST_F(CursorOnRealTablePages, ACursorsPagesAreHeldAndQueuedInTheIndexCache) {
  TPage* made = table.AllocatePage(PRIMARY_INDEX_POS);
  const int32_t number = made->Number();
  table.PutPage(made);
  ASSERT_NE(table.SharedIndexFile(), nullptr);
  table.SharedIndexFile()->FlushBuffers();  // the new page written: clean, not queued
  const auto queued = [&] { return table.SharedIndexFile()->Contents().WriteBufferCount(); };
  const size_t queuedBefore = queued();

  TCursorPages pages(table, nullptr, TErrorNames().Table("kamoku"));
  pages.SelectIndexPos(PRIMARY_INDEX_POS);
  TPage* page = nullptr;
  ASSERT_TRUE(pages.GetPage(number, page));
  EXPECT_EQ(page->BufferedFile(), table.SharedIndexFile());
  EXPECT_EQ(page->UseCount(), 1);
  pages.HoldPageAgain(*page);
  EXPECT_EQ(page->UseCount(), 2);
  page->SetRightNumber(number);
  page->SetDirty(true);
  pages.ReleasePage(page);
  EXPECT_EQ(page->UseCount(), 1);
  pages.ReleasePage(page);
  EXPECT_EQ(page->UseCount(), 0);
  EXPECT_EQ(queued(), queuedBefore + 1);

  // The page the cache keeps is the changed one.
  TPage* again = nullptr;
  ASSERT_TRUE(table.GetPage(nullptr, PRIMARY_INDEX_POS, number, again));
  EXPECT_EQ(again, page);
  EXPECT_EQ(again->RightNumber(), number);
  table.PutPage(again);
  EXPECT_EQ(queued(), queuedBefore + 1);
}

// A link to a page outside the file is corruption; the page just past the
// end is never appended by a read.
TEST_F(CursorOnRealTablePages, LinksOutsideTheFileAreCorruption) {
  const int32_t end = table.PhysicalPagesUsed();
  for (int32_t number : {0, -1, end + 1, end + 100}) {
    TPage* page = nullptr;
    EXPECT_EQ(
        table_test::ErrorCode([&] { table.GetPage(nullptr, PRIMARY_INDEX_POS, number, page); }),
        KORVAL_INDEXCORRUPT)
        << number;
    EXPECT_EQ(page, nullptr);
  }
  EXPECT_EQ(table.PhysicalPagesUsed(), end);
}

// A database object that is not a real table cannot be a cursor's table.
TEST(CursorOnRealTableErrors, AMissingTableRaisesAndLeavesTheCursorClosed) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto database = world.Open();
  TStorageDirectory directory(*database);
  TDataCursor cursor(directory);
  cursor.Naming().SetTableName("nothere");
  EXPECT_THROW(cursor.OpenCursor(), EKORVALEngineError);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_FALSE(database->GetHasOpenTables());
}

}  // namespace
}  // namespace korval
