#include "engine/cursor/transfer/cached_updates.h"
#include "engine/cursor/transfer/text_transfer.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cached_updates_slot.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/testing/remote_cursor_fixture.h"
#include "engine/cursor/testing/transfer_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using testing::At;
using testing::F_COUNT;
using testing::F_MEMO;
using testing::F_NAME;
using testing::Memo;
using testing::Snapshot;
using testing::TState;
using testing::TStored;
using testing::TTransferWorld;

// Per record, by Count: name and memo.
using TBook = std::pair<std::string, std::string>;
std::map<int32_t, TBook> Books(TDataCursor& cursor) {
  std::map<int32_t, TBook> books;
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Navigation().SetToBegin();
  while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
    std::vector<uint8_t> count(8, 0);
    std::vector<uint8_t> name(64, 0);
    bool blank = false;
    cursor.Values().GetField(F_COUNT, record.data(), count.data(), blank);
    cursor.Values().GetField(F_NAME, record.data(), name.data(), blank);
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
    cursor.Writer().InitRecord(record.data());
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    cursor.Values().PutField(F_NAME, record.data(), text.data());
    std::vector<uint8_t> number = TStored::Int(count, 8);
    cursor.Values().PutField(F_COUNT, record.data(), number.data());
    if (!memo.empty()) SetMemo(cursor, record.data(), memo);
    cursor.Writer().AppendRecord(record.data());
    cursor.Blobs().ReleaseRecordBlobHandles(record.data(), false);
  }
  static void SetMemo(TDataCursor& cursor, uint8_t* record, const std::string& memo) {
    cursor.Blobs().OpenBlob(F_MEMO, record, TBlobOpenMode::ReadWrite, false);
    cursor.Blobs().TruncateBlob(F_MEMO, record, 0, false);
    cursor.Blobs().PutBlob(F_MEMO, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                           static_cast<int32_t>(memo.size()), false);
  }
  // Makes the record whose Count is `count` current and copies it.
  static std::vector<uint8_t> Find(TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      std::vector<uint8_t> value(8, 0);
      bool blank = false;
      cursor.Values().GetField(F_COUNT, record.data(), value.data(), blank);
      if (DecodeFixed32(value.data()) == static_cast<uint32_t>(count)) return record;
    }
    ADD_FAILURE() << count;
    return record;
  }
  // Changes the name (and with a memo given, the memo) of record `count`.
  static void Change(TDataCursor& cursor, int32_t count, const std::string& name,
                     const std::string& memo = {}) {
    std::vector<uint8_t> record = Find(cursor, count);
    cursor.Navigation().GetCurrentRecord(record.data(), true);
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    cursor.Values().PutField(F_NAME, record.data(), text.data());
    if (!memo.empty()) SetMemo(cursor, record.data(), memo);
    cursor.Writer().ModifyRecord(record.data());
    cursor.Blobs().ReleaseRecordBlobHandles(record.data(), false);
  }
  static void Delete(TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record = Find(cursor, count);
    cursor.Writer().DeleteRecord(record.data());
  }

  // A unique index on Name; the source cursor opened again.
  void AddNameIndex() {
    Source.reset();
    {
      TDataCursor exclusive(*World.Directory);
      exclusive.Naming().SetTableName("books");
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
  Source->Navigation().SetToBegin();
  while (Source->Navigation().GetNextRecord(record.data()) == 0)
    numbers.push_back(GetRecordNo(record.data()));
  std::vector<int32_t> cached;
  for (int32_t slot = 1; slot <= cache.DataTable()->PhysicalRecordsUsed(); ++slot) {
    cache.Navigation().SetCurrentRecord(slot);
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
  Source->CachedUpdates().FreeCachedUpdatesCursor();
  EXPECT_EQ(Source->CachedUpdates().CacheData(), nullptr);
  EXPECT_EQ(World.Engine().SessionCount(), sessions);
  EXPECT_FALSE(InMemory(World.Engine(), table));
  PopulateCachedUpdates(*Source);  // no cache: nothing
  GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(World.Engine().SessionCount(), sessions + 1);
  Source->CloseCursor(false);
  EXPECT_EQ(World.Engine().SessionCount(), sessions);
}

// A memo emptied in the table, and one emptied in the cache: each record
// keeps its emptied chain's reference where it was written, and neither
// copy (into the cache, back into the table) takes it along. The cache
// shows the first memo empty and gives it a new text; the second reaches
// the table empty; every other memo stays.
TEST_F(CachedUpdatesCycle, EmptiedMemosCrossBetweenTableAndCacheEmpty) {
  const auto emptyMemo = [](TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record = Find(cursor, count);
    cursor.Navigation().GetCurrentRecord(record.data(), true);
    SetMemo(cursor, record.data(), "");
    cursor.Writer().ModifyRecord(record.data());
    cursor.Blobs().ReleaseRecordBlobHandles(record.data(), false);
  };
  emptyMemo(*Source, 3);
  std::map<int32_t, TBook> expected = Books(*Source);
  ASSERT_EQ(expected[3].second, "");
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(Books(cache), expected);
  Change(cache, 3, "r3", "memo again");
  emptyMemo(cache, 6);
  expected[3].second = "memo again";
  expected[6].second = "";
  EXPECT_EQ(Books(cache), expected);
  ApplyCachedUpdatesToCursor(cache, *Source);
  EXPECT_EQ(Books(*Source), expected);
  EXPECT_TRUE(NoOpenBlobs(*Source));
  EXPECT_TRUE(NoOpenBlobs(cache));
  // Refilled from the table, the cache reads the same.
  PopulateCachedUpdates(*Source);
  EXPECT_EQ(Books(cache), expected);
}

TEST_F(CachedUpdatesCycle, TheCacheTakesTheOrderAndTheIndexes) {
  AddNameIndex();
  Source->Indexes().SetIndexName("ByName");
  // Only the records the cursor shows: a range from "r2" to "r3".
  std::vector<uint8_t> from(Source->RecordSize(), 0);
  std::vector<uint8_t> to(Source->RecordSize(), 0);
  for (auto& [buffer, name] : {std::pair{&from, "r2"}, std::pair{&to, "r3"}}) {
    std::vector<uint8_t> text = TStored::Text(name);
    text.resize(64, 0);
    Source->Values().PutField(F_NAME, buffer->data(), text.data());
  }
  Source->Ranges().SetRange(false, from.data(), 1, to.data(), 1);
  TDataCursor& cache = GetCachedUpdatesCursor(*Source);
  EXPECT_EQ(cache.Indexes().IndexName(), "ByName");
  EXPECT_EQ(Snapshot(cache), Snapshot(*Source));
  EXPECT_EQ(cache.Counts().RecordCount(), 12);  // r2, r20 … r29, r3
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
      log.Cursor->Values().PutField(F_NAME, recordBuffer, text.data());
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

// A cache of a remote cursor: the table's description from the open reply,
// its text parameters (710) and records (590, mode 1) from the server; the
// changes go back as one stream (580, mode 2), and the server's cache
// errors reach the caller's callback, whose answer and corrected record
// go back to the server.
class TransferRemote : public testing::CursorRemoteTest {
protected:
  // The server's records as it would stream them.
  std::vector<uint8_t> ServerStream() {
    testing::TDatabaseWorld server{FFolder};
    std::unique_ptr<TDataDirectory> db = server.Open();
    TStorageDirectory directory(*db);
    TDataCursor local(directory);
    local.Naming().SetTableName("kamoku");
    local.OpenCursor();
    // Three records written as a cursor writes them (the fixture's records
    // have no keys).
    for (int32_t id = 10; id <= 30; id += 10) {
      std::vector<uint8_t> record(local.RecordSize(), 0);
      record[testing::ValueOffset - 1] = 1;
      EncodeFixed32(&record[testing::ValueOffset], static_cast<uint32_t>(id));
      local.Writer().AppendRecord(record.data());
    }
    std::vector<uint8_t> stream = SaveToStream(local, STREAM_MODE_RECORDS);
    local.CloseCursor(false);
    return stream;
  }
  struct TErrors {
    std::vector<std::tuple<int32_t, uint16_t, uint8_t, bool>> Seen;  // number, code, op, retry
    static bool Ask(void* data, int32_t number, uint16_t, uint8_t* record, uint8_t*,
                    const std::exception& e, uint8_t operation, bool retrying, uint8_t& response) {
      const auto* error = dynamic_cast<const EKORVALEngineError*>(&e);
      static_cast<TErrors*>(data)->Seen.emplace_back(number, error ? error->ErrorCode() : 0,
                                                     operation, retrying);
      record[testing::ValueOffset] = 99;  // corrected for the retry
      response = CACHE_RESPONSE_RETRY;
      return true;
    }
  };
};

TEST_F(TransferRemote, CacheFillsFromTheServerAndAppliesThroughIt) {
  using testing::IntegerItem;
  using testing::TextItem;
  using testing::TRemoteItem;
  TDataCursor& c = OnRecord(2);
  const std::vector<uint8_t> stream = ServerStream();
  ASSERT_GT(stream.size(), 100u) << stream.size();
  Reply({IntegerItem(1), TextItem("the"), TextItem(" ,."), TextItem("abc")});
  Reply({IntegerItem(static_cast<int32_t>(stream.size())), stream});
  TDataCursor& cache = GetCachedUpdatesCursor(c);
  const auto& requests = Script().Requests;
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].Code, REQUEST_TEXTINDEXPARAMS);
  EXPECT_EQ(requests.back().Code, REQUEST_SAVETOSTREAM);
  EXPECT_EQ(cache.Counts().RecordCount(), 3);
  const TTextIndexParams text = ReadTextIndexParams(*SharedTableOf(cache).IndexFile());
  EXPECT_EQ(text.StopWords, std::vector<AnsiString>{"the"});
  EXPECT_TRUE(text.SpaceChars.Contains(','));
  EXPECT_FALSE(text.SpaceChars.Contains('a'));

  // One change in the cache travels as one record of a mode-2 stream.
  std::vector<uint8_t> record(cache.RecordSize(), 0);
  cache.Navigation().SetToBegin();
  ASSERT_EQ(cache.Navigation().GetNextRecord(record.data()), 0);
  cache.Navigation().GetCurrentRecord(record.data(), true);
  EncodeFixed32(&record[testing::ValueOffset], 15);
  cache.Writer().ModifyRecord(record.data());

  const size_t before = requests.size();
  TErrors errors;
  TStreamOptions options;
  options.CacheError = {&TErrors::Ask, &errors};
  const TRemoteItem failed = Record(15, 1);
  Script().Callback(CALLBACK_CACHEERROR,
                    {IntegerItem(testing::CURSOR_ID), IntegerItem(1), failed, Record(10, 1),
                     testing::WordItem(KORVAL_KEYORRECDELETED), TextItem("changed"),
                     testing::ByteItem(1), testing::ByteItem(0)});
  Reply({});
  Reply(At(2).Items());  // the refresh after the load
  ApplyCachedUpdatesToCursor(cache, c, options);
  ASSERT_EQ(requests.size(), before + 3);
  EXPECT_EQ(requests.back().Code, REQUEST_REFRESH);
  const auto& load = requests[before];
  EXPECT_EQ(load.Code, REQUEST_LOADFROMSTREAM);
  ASSERT_EQ(load.Items.size(), 9u);
  EXPECT_EQ(load.Items[6], testing::ByteItem(STREAM_MODE_CACHED));
  EXPECT_EQ(load.Items[7], testing::ByteItem(0));  // no progress callback
  EXPECT_EQ(load.Items[8], testing::ByteItem(1));  // cache errors are served
  EXPECT_EQ(errors.Seen, (std::vector<std::tuple<int32_t, uint16_t, uint8_t, bool>>{
                             {1, KORVAL_KEYORRECDELETED, CACHE_OPERATION_MODIFY, false}}));
  const auto& answer = requests[before + 1];
  EXPECT_EQ(answer.Code, REQUEST_CALLBACKRESPONSE);
  TRemoteItem corrected = failed;
  corrected[testing::ValueOffset] = 99;
  EXPECT_EQ(answer.Items,
            (testing::TRemoteItems{testing::ByteItem(CACHE_RESPONSE_RETRY), corrected}));
  EXPECT_EQ(Script().Started, Script().Ended);
}

// An import the server runs leaves the cursor on the view the server
// reports afterwards; with a progress callback the server relays its
// progress, which arrives before the reply.
TEST_F(TransferRemote, ImportTakesTheServersViewAndRelaysProgress) {
  TDataCursor& c = OnRecord(2);
  std::vector<uint16_t> seen;
  c.Callbacks().Progress = {[](void* data, uint16_t percent) {
                              static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
                              return true;
                            },
                            &seen};
  Script().Callback(CALLBACK_PROGRESS,
                    {testing::IntegerItem(testing::CURSOR_ID), testing::WordItem(50)});
  Reply({testing::IntegerItem(4)});
  TState grown = At(2);
  grown.Count = 7;
  grown.TableRecords = 7;
  Reply(grown.Items());
  TTextTransferOptions options;
  options.Headers = true;
  EXPECT_EQ(ImportTable(c, "C:\\in.csv", {}, options), 4);
  const auto& requests = Script().Requests;
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].Code, REQUEST_IMPORTTABLE);
  EXPECT_EQ(requests[requests.size() - 2].Items.back(), testing::ByteItem(1));
  EXPECT_EQ(requests.back().Code, REQUEST_REFRESH);
  EXPECT_EQ(seen, std::vector<uint16_t>{50});
  EXPECT_EQ(c.Counts().RecordCount(), 7);
}

}  // namespace
}  // namespace korval
