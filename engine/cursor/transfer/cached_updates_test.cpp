#include "engine/cursor/transfer/cached_updates.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/testing/transfer_test_support.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using testing::F_COUNT;
using testing::F_MEMO;
using testing::F_NAME;
using testing::Memo;
using testing::Snapshot;
using testing::TStored;
using testing::TTransferWorld;

// Per record, by Count: name and memo.
using TBook = std::pair<std::string, std::string>;
std::map<int32_t, TBook> Books(TDataCursor& cursor) {
  std::map<int32_t, TBook> books;
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::vector<uint8_t> count(8, 0);
    std::vector<uint8_t> name(64, 0);
    bool blank = false;
    cursor.GetField(F_COUNT, record.data(), count.data(), blank);
    cursor.GetField(F_NAME, record.data(), name.data(), blank);
    books[static_cast<int32_t>(DecodeFixed32(count.data()))] = {
        reinterpret_cast<const char*>(name.data()), Memo(cursor, record.data())};
  }
  return books;
}

// Whether the in-memory database holds a table of that name.
bool InMemory(TDataEngine& engine, const AnsiString& tableName) {
  TDataSession* session = nullptr;
  engine.StartDataSession(session);
  bool exists = false;
  {
    TDataDirectory memory(*session, "Memory", "Temp", SharedDirectoryTables());
    exists = memory.DataTableExists(tableName, false, false);
  }
  engine.CloseDataSession(session);
  return exists;
}

// No BLOB of the cursor is open.
bool NoOpenBlobs(TDataCursor& cursor) { return cursor.OpenBlobs().Blobs().empty(); }

class CachedUpdatesCycle : public ::testing::Test {
protected:
  CachedUpdatesCycle() {
    World.CreateTable("books");
    Source = World.OpenCursor("books");
    for (int32_t i = 0; i < 30; ++i)
      Add(*Source, "r" + std::to_string(i), i, i % 3 == 0 ? "memo " + std::to_string(i) : "");
    // With the first records gone, the source's record numbers are not the
    // cache's slots.
    Delete(*Source, 0);
    Delete(*Source, 1);
  }

  static void Add(TDataCursor& cursor, const std::string& name, int32_t count,
                  const std::string& memo) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    cursor.PutField(F_NAME, record.data(), text.data());
    std::vector<uint8_t> number = TStored::Int(count, 8);
    cursor.PutField(F_COUNT, record.data(), number.data());
    if (!memo.empty()) SetMemo(cursor, record.data(), memo);
    cursor.AppendRecord(record.data());
    cursor.ReleaseRecordBlobHandles(record.data(), false);
  }
  static void SetMemo(TDataCursor& cursor, uint8_t* record, const std::string& memo) {
    cursor.OpenBlob(F_MEMO, record, TBlobOpenMode::ReadWrite, false);
    cursor.TruncateBlob(F_MEMO, record, 0, false);
    cursor.PutBlob(F_MEMO, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                   static_cast<int32_t>(memo.size()), false);
  }
  // Makes the record whose Count is `count` current and copies it.
  static std::vector<uint8_t> Find(TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::vector<uint8_t> value(8, 0);
      bool blank = false;
      cursor.GetField(F_COUNT, record.data(), value.data(), blank);
      if (DecodeFixed32(value.data()) == static_cast<uint32_t>(count)) return record;
    }
    ADD_FAILURE() << count;
    return record;
  }
  // Changes the name (and with a memo given, the memo) of record `count`.
  static void Change(TDataCursor& cursor, int32_t count, const std::string& name,
                     const std::string& memo = {}) {
    std::vector<uint8_t> record = Find(cursor, count);
    cursor.GetCurrentRecord(record.data(), true);
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    cursor.PutField(F_NAME, record.data(), text.data());
    if (!memo.empty()) SetMemo(cursor, record.data(), memo);
    cursor.ModifyRecord(record.data());
    cursor.ReleaseRecordBlobHandles(record.data(), false);
  }
  static void Delete(TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record = Find(cursor, count);
    cursor.DeleteRecord(record.data());
  }

  // A unique index on Name; the source cursor opened again.
  void AddNameIndex() {
    Source.reset();
    {
      TDataCursor exclusive(*World.Directory);
      exclusive.SetTableName("books");
      exclusive.Mode().Exclusive = true;
      exclusive.OpenCursor();
      TIndexDefinition byName;
      byName.IndexName = "ByName";
      byName.KeyFields[0] = F_NAME;
      byName.KeyUnique = true;
      AddSecondaryIndex(exclusive, byName, false);
    }
    Source = World.OpenCursor("books");
  }

  TTransferWorld World;
  std::unique_ptr<TDataCursor> Source;
};

TEST_F(CachedUpdatesCycle, PopulateEditApplyAndFree) {
  const size_t sessions = World.Engine().SessionCount();
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(World.Engine().SessionCount(), sessions + 1);
  // The copies: the same records, RecordIDs and memos, each unchanged and
  // carrying its source's record number, not its own slot.
  EXPECT_EQ(Snapshot(cache), Snapshot(*Source));
  std::vector<int32_t> numbers;
  std::vector<uint8_t> record(Source->RecordSize(), 0);
  Source->SetToBegin();
  while (Source->GetNextRecord(record.data()) == 0) numbers.push_back(GetRecordNo(record.data()));
  std::vector<int32_t> cached;
  for (int32_t slot = 1; slot <= cache.DataTable()->PhysicalRecordsUsed(); ++slot) {
    cache.SetCurrentRecord(slot);
    EXPECT_EQ(GetRecordStatus(cache.GetCurrentRecordBuffer()), RECORD_LIVE);
    cached.push_back(GetRecordNo(cache.GetCurrentRecordBuffer()));
  }
  EXPECT_EQ(cached, numbers);
  EXPECT_EQ(numbers.front(), 3);

  // Edited, added and deleted in the cache, memos included.
  std::map<int32_t, TBook> expected = Books(*Source);
  Change(cache, 4, "four");
  Change(cache, 5, "five", "a memo where there was none");
  Change(cache, 9, "r9", std::string(3000, 'x'));
  Add(cache, "added", 77, "added memo");
  Delete(cache, 6);
  Add(cache, "gone", 88, "gone memo");
  Delete(cache, 88);
  expected[4].first = "four";
  expected[5] = {"five", "a memo where there was none"};
  expected[9].second = std::string(3000, 'x');
  expected[77] = {"added", "added memo"};
  expected.erase(6);
  const auto before = Snapshot(*Source);
  EXPECT_EQ(Books(cache), expected);
  EXPECT_EQ(Snapshot(*Source), before);  // nothing reaches the table before the apply

  ApplyCachedUpdatesToCursor(cache, *Source);
  EXPECT_EQ(Books(*Source), expected);
  EXPECT_TRUE(NoOpenBlobs(*Source));
  EXPECT_TRUE(NoOpenBlobs(cache));

  // Refilled: the same cache, now a copy of the table with nothing to apply.
  Change(cache, 4, "lost");
  EXPECT_EQ(&GetCachedUpdatesCursor(*Source), &cache);
  EXPECT_EQ(World.Engine().SessionCount(), sessions + 1);
  EXPECT_EQ(Books(cache), expected);
  const auto applied = Snapshot(*Source);
  ApplyCachedUpdatesToCursor(cache, *Source);
  EXPECT_EQ(Snapshot(*Source), applied);

  // Freed on request, its table deleted, and with the source cursor's close.
  const AnsiString table = cache.TableName();
  EXPECT_TRUE(InMemory(World.Engine(), table));
  Source->FreeCachedUpdatesCursor();
  EXPECT_EQ(Source->CacheData(), nullptr);
  EXPECT_EQ(World.Engine().SessionCount(), sessions);
  EXPECT_FALSE(InMemory(World.Engine(), table));
  PopulateCachedUpdates(*Source);  // no cache: nothing
  GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(World.Engine().SessionCount(), sessions + 1);
  Source->CloseCursor(false);
  EXPECT_EQ(World.Engine().SessionCount(), sessions);
}

TEST_F(CachedUpdatesCycle, TheCacheTakesTheOrderAndTheIndexes) {
  AddNameIndex();
  Source->SetIndexName("ByName");
  // Only the records the cursor shows: a range from "r2" to "r3".
  std::vector<uint8_t> from(Source->RecordSize(), 0);
  std::vector<uint8_t> to(Source->RecordSize(), 0);
  for (auto& [buffer, name] : {std::pair{&from, "r2"}, std::pair{&to, "r3"}}) {
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    Source->PutField(F_NAME, buffer->data(), text.data());
  }
  Source->SetRange(false, from.data(), 1, to.data(), 1);
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(cache.IndexName(), "ByName");
  EXPECT_EQ(Snapshot(cache), Snapshot(*Source));
  EXPECT_EQ(cache.RecordCount(), 12);  // r2, r20 … r29, r3
  // The unique index came along: the cache refuses a duplicate itself.
  EXPECT_EQ(testing::Raised([&] { Add(cache, "r25", 100, ""); }).Code, KORVAL_KEYVIOL);
}

// The cache-error callback: logs each call, answers from a list (then skip)
// and, before a retry, renames the new record.
struct TRetryLog {
  TDataCursor* Cursor;  // the table's
  std::vector<uint8_t> Responses;
  std::vector<std::tuple<uint8_t, bool, bool>> Calls;  // operation, retrying, old == new
  static bool Call(void* clientData, int32_t, uint16_t, uint8_t* recordBuffer,
                   uint8_t* oldRecordBuffer, const std::exception&, uint8_t operation,
                   bool retrying, uint8_t& response) {
    auto& log = *static_cast<TRetryLog*>(clientData);
    response = log.Calls.size() < log.Responses.size() ? log.Responses[log.Calls.size()] : 3;
    log.Calls.emplace_back(operation, retrying, recordBuffer == oldRecordBuffer);
    if (response == CACHE_RESPONSE_RETRY) {
      std::vector<uint8_t> text = TStored::Text("dup2");
      text.resize(64, 0);
      log.Cursor->PutField(F_NAME, recordBuffer, text.data());
      // A changed record is tried again over the table's version.
      if (operation == CACHE_OPERATION_MODIFY)
        PutRecordHash(GetRecordHash(oldRecordBuffer), recordBuffer);
    }
    return true;
  }
};

TEST_F(CachedUpdatesCycle, AFailedAdditionWithAMemoGoesToTheCallback) {
  AddNameIndex();
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  Add(cache, "dup", 50, "the added memo");
  Add(*Source, "dup", 51, "");  // since the cache was filled
  const std::map<int32_t, TBook> before = Books(*Source);
  struct TCase {
    uint8_t Response;
    int32_t Raised;  // 0, an engine code, or -1 for the silent abort
    bool Added;
  };
  // The retry comes last: it changes the table.
  const TCase cases[] = {{CACHE_RESPONSE_FAIL, KORVAL_KEYVIOL, false},
                         {CACHE_RESPONSE_ABORT, -1, false},
                         {3, 0, false},
                         {CACHE_RESPONSE_RETRY, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Response);
    TRetryLog log{Source.get(), {c.Response}, {}};
    TStreamOptions options;
    options.CacheError = {&TRetryLog::Call, &log};
    int32_t raised = 0;
    try {
      ApplyCachedUpdatesToCursor(cache, *Source, options);
    } catch (const EKORVALEngineError& e) {
      raised = e.ErrorCode();
    } catch (const rtl::EAbort&) {
      raised = -1;
    }
    EXPECT_EQ(raised, c.Raised);
    // The old record of an addition is the new one; a retry keeps its memo.
    EXPECT_EQ(
        log.Calls,
        (std::vector<std::tuple<uint8_t, bool, bool>>{{CACHE_OPERATION_APPEND, false, true}}));
    std::map<int32_t, TBook> expected = before;
    if (c.Added) expected[50] = {"dup2", "the added memo"};
    EXPECT_EQ(Books(*Source), expected);
    EXPECT_TRUE(NoOpenBlobs(*Source));
    EXPECT_TRUE(NoOpenBlobs(cache));
  }
}

TEST_F(CachedUpdatesCycle, ARetriedChangeKeepsItsMemo) {
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  Change(cache, 9, "nine", "the cached memo");
  Change(*Source, 9, "changed");  // since the cache was filled
  TRetryLog log{Source.get(), {CACHE_RESPONSE_RETRY}, {}};
  TStreamOptions options;
  options.CacheError = {&TRetryLog::Call, &log};
  ApplyCachedUpdatesToCursor(cache, *Source, options);
  EXPECT_EQ(log.Calls,
            (std::vector<std::tuple<uint8_t, bool, bool>>{{CACHE_OPERATION_MODIFY, false, false}}));
  EXPECT_EQ(Books(*Source)[9], (TBook{"dup2", "the cached memo"}));
  EXPECT_TRUE(NoOpenBlobs(*Source));
  EXPECT_TRUE(NoOpenBlobs(cache));
}

}  // namespace
}  // namespace korval
