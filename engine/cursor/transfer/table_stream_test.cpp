/*
 * Saves tables to streams, loads them back and applies cached changes, then compares the rows,
 * error codes and callback calls with what is expected. The first fixture fills a books table and
 * leaves a target table empty. The second adds a cache table loaded from the books in mode 1, so
 * its records carry the books' numbers and hashes, and the tests then change the cache or the
 * books before applying one to the other. Two helpers build mode 2 streams by writing record
 * headers at fixed byte offsets, so a change of the record layout must be carried into them as
 * well.
 */
#include "engine/cursor/transfer/table_stream.h"

#include <gtest/gtest.h>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_counters.h"
#include "engine/cursor/testing/transfer_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using testing::F_COUNT;
using testing::F_MEMO;
using testing::F_NAME;
using testing::Memo;
using testing::Snapshot;
using testing::TSnapshot;
using testing::TStored;
using testing::TTransferWorld;

// Gives each test 30 books, r0 to r29 with Count 0 to 29, and an empty target. Name, Count and
// position agree, so tests can use the Count of a record as its index in the row list.
class TableStream : public ::testing::Test {
protected:
  TableStream() {
    World.CreateTable("books");
    World.CreateTable("target");
    Books = World.OpenCursor("books");
    Target = World.OpenCursor("target");
    for (int32_t i = 0; i < 30; ++i)
      TTransferWorld::Append(*Books, {{F_NAME, TStored::Text("r" + std::to_string(i))},
                                      {F_COUNT, TStored::Int(i, 4)}});
    // Memos on every third record, one of several blocks.
    std::vector<uint8_t> record(Books->RecordSize(), 0);
    Books->Navigation().SetToBegin();
    for (int32_t i = 0; Books->Navigation().GetNextRecord(record.data()) == 0; ++i) {
      if (i % 3 != 0) continue;
      Books->Navigation().GetCurrentRecord(record.data(), true);
      Books->Blobs().OpenBlob(F_MEMO, record.data(), TBlobOpenMode::ReadWrite, false);
      // The length grows with the index: 10 bytes for record 0, 133 for record 3, up to 1117 for
      // record 27. The fill letter changes too, so a memo attached to the wrong record shows up in
      // a comparison.
      const std::string memo(static_cast<size_t>(10 + i * 41), static_cast<char>('a' + i % 26));
      Books->Blobs().PutBlob(F_MEMO, record.data(), 0,
                             reinterpret_cast<const uint8_t*>(memo.data()),
                             static_cast<int32_t>(memo.size()), false);
      // The blob calls work on the record buffer, so the record is written back once its memo is
      // in place.
      Books->Writer().ModifyRecord(record.data());
    }
  }

  // Declared before the cursors because members are destroyed in reverse order: the cursors go
  // first, while the world they were opened from still exists.
  TTransferWorld World;
  std::unique_ptr<TDataCursor> Books;
  std::unique_ptr<TDataCursor> Target;
};

TEST_F(TableStream, PlainAndRecordModesRoundTrip) {
  const TSnapshot books = Snapshot(*Books);
  // Plain: the same values under new RecordIDs.
  const std::vector<uint8_t> plain = SaveToStream(*Books, STREAM_MODE_PLAIN);
  LoadFromStream(*Target, plain, STREAM_MODE_PLAIN);
  // Rows and memos are compared separately here because a plain load gives new RecordIDs, so whole
  // snapshots would differ. The mode 1 copy below is held to the whole snapshot.
  TSnapshot loaded = Snapshot(*Target);
  EXPECT_EQ(loaded.Rows, books.Rows);
  EXPECT_EQ(loaded.Memos, books.Memos);
  // Records: RecordIDs kept as well.
  World.CreateTable("copy");
  auto copy = World.OpenCursor("copy");
  LoadFromStream(*copy, SaveToStream(*Books, STREAM_MODE_RECORDS), STREAM_MODE_RECORDS);
  copy->Changes().ForceRefresh();
  EXPECT_EQ(Snapshot(*copy), books);
  // An empty stream loads nothing.
  LoadFromStream(*copy, {}, STREAM_MODE_PLAIN);
  EXPECT_EQ(Snapshot(*copy), books);
}

TEST_F(TableStream, FieldsAreMatchedByNameAndConverted) {
  TTableCreateParams p;
  // The target has the stream's two fields in the opposite order, with a wider Count, a shorter
  // Name and one field the stream lacks. Matching by position would put the text into Count.
  p.Fields = {testing::Field("Count", DATATYPE_LARGEINT), testing::Field("Extra", DATATYPE_INTEGER),
              testing::Field("Name", DATATYPE_STRING, 2)};
  p.Fields[1].Default = "5";
  LayOutFields(p.Fields);
  p.IndexPageSize = 1024;
  World.CreateTable("narrow", p);
  auto narrow = World.OpenCursor("narrow");
  // The stream of a cursor whose field list is Name and Count only.
  World.CreateTable("two", [] {
    TTableCreateParams q;
    q.Fields = {testing::Field("Name", DATATYPE_STRING, 30),
                testing::Field("Count", DATATYPE_INTEGER)};
    LayOutFields(q.Fields);
    q.IndexPageSize = 1024;
    return q;
  }());
  auto two = World.OpenCursor("two");
  TTransferWorld::Append(*two, {{1, TStored::Text("abc")}, {2, TStored::Int(-7, 4)}});
  LoadFromStream(*narrow, SaveToStream(*two, STREAM_MODE_PLAIN), STREAM_MODE_PLAIN);
  const auto rows = TTransferWorld::Rows(*narrow);
  ASSERT_EQ(rows.size(), 1u);
  // The row holds stored bytes, so -7 widened from 4 to 8 bytes is F9 followed by seven FF. The
  // explicit lengths here and on the next check matter where a value contains zero bytes, which
  // would end a plain literal early.
  EXPECT_EQ(rows[0][0], TStored::Int(-7, 8).size() == 8
                            ? std::string("\xF9\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)
                            : "");
  EXPECT_EQ(rows[0][1], std::string("\x05\0\0\0", 4));  // absent from the stream: default
  EXPECT_EQ(rows[0][2], "ab");                          // cut to the target

  // A text that is no date does not convert.
  TTableCreateParams d;
  d.Fields = {testing::Field("Name", DATATYPE_DATE), testing::Field("Count", DATATYPE_INTEGER)};
  LayOutFields(d.Fields);
  d.IndexPageSize = 1024;
  World.CreateTable("dated", d);
  auto dated = World.OpenCursor("dated");
  // The stream's Name is the text abc, and the field of that name here is a date. The load must
  // report the stream error with the conversion message, not store a blank.
  const testing::TRaised raised =
      testing::Raised([&] { LoadFromStream(*dated, SaveToStream(*two, 0), STREAM_MODE_PLAIN); });
  EXPECT_EQ(raised.Code, KORVAL_LOADSTREAMERROR);
  EXPECT_NE(raised.Message.find("Invalid data value in stream data"), std::string::npos);
  // A stream field without a field of that name.
  EXPECT_EQ(testing::Raised([&] {
              // The books have a memo field that this two-field table lacks. The failed name
              // lookup keeps its own error code and is not turned into the stream error.
              LoadFromStream(*two, SaveToStream(*Books, 0), STREAM_MODE_PLAIN);
            }).Code,
            KORVAL_OUTOFRANGE);
}

TEST_F(TableStream, CutOrDamagedStreamsAreRefusedAndEarlierRecordsStay) {
  const std::vector<uint8_t> whole = SaveToStream(*Books, STREAM_MODE_RECORDS);
  int32_t refused = 0;
  // The step is 1 below length 64 and then grows with the length, for example 11 at length 640.
  // The signature and the fields right after it are cut at each byte, while the long record part
  // is only sampled.
  for (size_t length = 1; length < whole.size(); length += 1 + length / 64) {
    SCOPED_TRACE(length);
    // Records loaded before an error stay, so each cut needs a fresh table. The cursor is closed
    // before its table is deleted.
    Target.reset();
    World.Database->DeleteDataTable("target");
    World.CreateTable("target");
    Target = World.OpenCursor("target");
    const std::span<const uint8_t> cut(whole.data(), length);
    const testing::TRaised raised =
        testing::Raised([&] { LoadFromStream(*Target, cut, STREAM_MODE_RECORDS); });
    // A cut that falls exactly between two records is a shorter but valid stream and loads without
    // an error. That is why no single length is required to fail, only that some do.
    if (raised.Code != 0) {
      ++refused;
      EXPECT_EQ(raised.Code, KORVAL_LOADSTREAMERROR) << raised.Message;
    }
    Target->Changes().ForceRefresh();
    EXPECT_LE(Target->Counts().RecordCount(), 30);
  }
  EXPECT_GT(refused, 0);
  // One damaged byte: the byte at At is XORed with Value, which changes it for any Value but 0,
  // and Message must appear in the error text.
  struct TCase {
    const char* Name;
    size_t At;
    uint8_t Value;
    const char* Message;
  };
  // Offset 25 is the high byte of the little-endian field count. Flipping bit 0x40 there adds
  // 0x4000, or 16384, to the count, far above the limit of 1024.
  const TCase cases[] = {
      {"signature", 0, 0x5A, "Invalid signature in stream data"},
      {"field count", 25, 0x40, "Invalid field count in stream data"},
  };
  const testing::TRaised cut = testing::Raised([&] {
    // 28 bytes are the 26 before the field descriptions, then a data type and the first of the two
    // bytes of a data size. The first description is therefore cut in the middle.
    LoadFromStream(*Target, std::span<const uint8_t>(whole.data(), 28), STREAM_MODE_RECORDS);
  });
  EXPECT_NE(cut.Message.find("Invalid field definitions in stream data"), std::string::npos);
  // No fields, then bytes: plain records of nothing would never end.
  std::vector<uint8_t> noFields(whole.begin(), whole.begin() + 26);
  // Offsets 24 and 25 hold the field count, so both bytes must be cleared to make it 0.
  noFields[24] = noFields[25] = 0;
  noFields.push_back(1);
  EXPECT_NE(testing::Raised([&] {
              LoadFromStream(*Target, noFields, STREAM_MODE_PLAIN);
            }).Message.find("Invalid field count in stream data"),
            std::string::npos);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> damaged = whole;
    damaged[c.At] ^= c.Value;
    const testing::TRaised raised =
        testing::Raised([&] { LoadFromStream(*Target, damaged, STREAM_MODE_RECORDS); });
    EXPECT_EQ(raised.Code, KORVAL_LOADSTREAMERROR);
    EXPECT_NE(raised.Message.find(c.Message), std::string::npos) << raised.Message;
  }
}

// ---------------------------------------------------------------------------
// Cached updates

struct TCallbackLog {
  std::vector<uint8_t> Responses;               // one per call, in order; then skip
  std::vector<std::pair<uint8_t, bool>> Calls;  // operation, retrying
  std::vector<int32_t> Codes;
  // Static so that it can be passed as a plain function; the log it writes to arrives through
  // clientData. It notes the error code, picks the next scripted response and records the call.
  static bool Call(void* clientData, int32_t, uint16_t, uint8_t* recordBuffer,
                   uint8_t* oldRecordBuffer, const std::exception& e, uint8_t operation,
                   bool retrying, uint8_t& response) {
    auto& log = *static_cast<TCallbackLog*>(clientData);
    const auto* engine = dynamic_cast<const EKORVALEngineError*>(&e);
    // An exception that is not an engine error is logged as -1, so it cannot pass for an expected
    // code.
    log.Codes.push_back(engine != nullptr ? engine->ErrorCode() : -1);
    // The number of calls logged so far is the index of the next response, so this must run before
    // the call itself is added. With one response given, the first call gets it and a second call
    // gets 3.
    response = log.Calls.size() < log.Responses.size() ? log.Responses[log.Calls.size()] : 3;
    log.Calls.emplace_back(operation, retrying);
    // A retry takes the table's record as its base: its hash.
    if (response == CACHE_RESPONSE_RETRY)
      PutRecordHash(GetRecordHash(oldRecordBuffer), recordBuffer);
    return true;
  }
};

// Adds a cache cursor whose table mirrors the books at the moment of filling. A later change to a
// book makes its hash differ from the one the cache holds, which is how the tests create
// conflicts.
class CachedUpdates : public TableStream {
protected:
  CachedUpdates() {
    World.CreateTable("cache");
    // The cache holds the books' records with their numbers and hashes.
    {
      // The filling cursor lives in its own block, so it is closed before the cached-updates
      // cursor opens the same table. The fill itself thus runs without cached updates and marks
      // nothing as changed.
      auto fill = World.OpenCursor("cache");
      LoadFromStream(*fill, SaveToStream(*Books, STREAM_MODE_RECORDS), STREAM_MODE_RECORDS);
    }
    // Built by hand because the mode flag has to be set between naming the table and opening the
    // cursor.
    Cache = std::make_unique<TDataCursor>(*World.Directory);
    Cache->Naming().SetTableName("cache");
    Cache->Mode().CachedUpdates = true;
    Cache->OpenCursor();
  }
  // Changes the record whose Count is `count` in `cursor` to `name`.
  static void Rename(TDataCursor& cursor, int32_t count, const std::string& name) {
    // Finds the record by its Count, so it still works after deletions have shifted positions. It
    // stops at the first match. Without a match the test is marked failed, but the caller carries
    // on, since FAIL only returns from this function.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      std::vector<uint8_t> value(4, 0);
      bool blank = false;
      cursor.Values().GetField(F_COUNT, record.data(), value.data(), blank);
      if (DecodeFixed32(value.data()) != static_cast<uint32_t>(count)) continue;
      cursor.Navigation().GetCurrentRecord(record.data(), true);
      std::vector<uint8_t> text = TStored::Text(name);
      // PutField receives a bare pointer without a length, so the text is padded with zeros to
      // give it bytes to read behind a short name.
      text.resize(64, 0);
      cursor.Values().PutField(F_NAME, record.data(), text.data());
      cursor.Writer().ModifyRecord(record.data());
      return;
    }
    FAIL() << count;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& row : TTransferWorld::Rows(*Books)) names.push_back(row[0]);
    return names;
  }

  std::unique_ptr<TDataCursor> Cache;
  TCallbackLog Log;
};

// A mode 2 stream of the records of `cursor` (whose table has the books'
// fields), each with the record number and status given.
std::vector<uint8_t> CacheStream(TDataCursor& cursor, TDataCursor& empty,
                                 const std::vector<std::pair<int32_t, uint8_t>>& headers) {
  std::vector<uint8_t> stream = SaveToStream(cursor, STREAM_MODE_RECORDS);
  // A mode 2 stream of an empty table ends after the field descriptions, so its size is the offset
  // of the first record. This holds only if both tables have the same fields.
  size_t at = SaveToStream(empty, STREAM_MODE_CACHED).size();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Navigation().SetToBegin();
  for (const auto& [number, status] : headers) {
    EXPECT_EQ(cursor.Navigation().GetNextRecord(record.data()), 0);
    EncodeFixed32(&stream[at], static_cast<uint32_t>(number));
    // The status follows number (4), RecordID (4) and hash (16), hence offset 24, and the values
    // start at 25. Only number and status are replaced; RecordID and hash stay those of the
    // cursor's record.
    stream[at + 24] = status;
    at += 25;
    for (uint16_t f = 1; f <= cursor.FieldCount(); ++f) {
      const TFieldDefinition& field = cursor.Definitions().GetFieldDefinition(f);
      // Walks over the values to find the next header. A null takes 1 byte, a 4-byte integer 1 +
      // 4, and a blob of 10 bytes 1 + 4 + 10.
      if (stream[at++] == 0) continue;
      at += field.DataType == DATATYPE_BLOB ? 4 + DecodeFixed32(&stream[at]) : field.DataSize;
    }
  }
  return stream;
}

TEST_F(CachedUpdates, ChangesAndAdditionsReachTheTable) {
  Rename(*Cache, 4, "four");
  std::vector<std::string> expected = Names();
  expected[4] = "four";
  ApplyCachedUpdatesToCursor(*Cache, *Books);
  EXPECT_EQ(Names(), expected);
  // A record added to a cache carries the record number 0.
  TTransferWorld::Append(*Target, {{F_NAME, TStored::Text("new")}, {F_COUNT, TStored::Int(99, 4)}});
  World.CreateTable("empty");
  auto empty = World.OpenCursor("empty");
  LoadFromStream(*Books, CacheStream(*Target, *empty, {{0, RECORD_CACHED}}), STREAM_MODE_CACHED);
  expected.push_back("new");
  EXPECT_EQ(Names(), expected);
  // Added and deleted again in the cache: nothing reaches the table.
  LoadFromStream(*Books, CacheStream(*Target, *empty, {{0, RECORD_DELETED}}), STREAM_MODE_CACHED);
  EXPECT_EQ(Names(), expected);
}

TEST_F(CachedUpdates, ADeletionInTheCacheReachesTheTable) {
  std::vector<uint8_t> record(Cache->RecordSize(), 0);
  Cache->Navigation().SetToBegin();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Cache->Navigation().GetNextRecord(record.data()), 0);
  // Read before the deletion, since it is needed afterwards to go back to the slot and to compare
  // the number kept in it.
  const int32_t number = GetRecordNo(record.data());
  const int32_t slots = Cache->DataTable()->PhysicalRecordsUsed();
  Cache->Navigation().GetCurrentRecord(record.data(), false);
  Cache->Writer().DeleteRecord(record.data());
  // The cache keeps the slot, marked deleted with the source's number, and
  // does not hand it out again.
  EXPECT_EQ(Cache->Counts().RecordCount(), 29);
  Cache->Navigation().SetCurrentRecord(number);
  EXPECT_EQ(GetRecordStatus(Cache->GetCurrentRecordBuffer()), RECORD_DELETED);
  EXPECT_EQ(GetRecordNo(Cache->GetCurrentRecordBuffer()), number);
  // No free slot is on offer, so an addition cannot overwrite the deletion mark before it has been
  // applied.
  EXPECT_EQ(Cache->DataTable()->Counters().NextFreeRecord, 0);
  EXPECT_EQ(Cache->DataTable()->PhysicalRecordsUsed(), slots);

  // With a change and two additions made in the same cache (one of them
  // deleted again there), the deletion, the change and the one addition
  // reach the table in one apply.
  Rename(*Cache, 6, "six");
  for (const auto& [name, count] : {std::pair{"gone", 88}, std::pair{"added", 77}})
    TTransferWorld::Append(*Cache,
                           {{F_NAME, TStored::Text(name)}, {F_COUNT, TStored::Int(count, 4)}});
  // An addition carries the number 0 and can itself be edited and deleted.
  Cache->Navigation().SetCurrentRecord(slots + 2);
  EXPECT_EQ(GetRecordNo(Cache->GetCurrentRecordBuffer()), 0);
  Rename(*Cache, 88, "gone2");
  // Writes the same name again on purpose: an edited addition must still count as one addition and
  // reach the table once.
  Rename(*Cache, 77, "added");
  {
    std::vector<uint8_t> added(Cache->RecordSize(), 0);
    Cache->Navigation().SetToBegin();
    std::vector<uint8_t> value(4, 0);
    bool blank = false;
    while (Cache->Navigation().GetNextRecord(added.data()) == 0) {
      Cache->Values().GetField(F_COUNT, added.data(), value.data(), blank);
      if (DecodeFixed32(value.data()) == 88) break;
    }
    Cache->Navigation().GetCurrentRecord(added.data(), false);
    Cache->Writer().DeleteRecord(added.data());
  }
  // 30 records less the deleted one, plus two additions, less the one deleted again.
  EXPECT_EQ(Cache->Counts().RecordCount(), 30);
  std::vector<std::string> expected = Names();
  // The rename goes in before the erase, because removing index 2 moves record 6 to index 5.
  expected[6] = "six";
  expected.erase(expected.begin() + 2);
  expected.push_back("added");
  ApplyCachedUpdatesToCursor(*Cache, *Books);
  EXPECT_EQ(Books->Counts().RecordCount(), 30);
  EXPECT_EQ(Names(), expected);
}

// The cache does hold 30 records here, but all have status 0, and mode 2 takes only changed ones.
// The snapshot also shows that the books keep their RecordIDs.
TEST_F(CachedUpdates, AnEmptyCacheAppliesNothing) {
  const TSnapshot before = Snapshot(*Books);
  ApplyCachedUpdatesToCursor(*Cache, *Books);
  EXPECT_EQ(Snapshot(*Books), before);
}

TEST_F(CachedUpdates, ConflictsGoToTheCallback) {
  Rename(*Cache, 4, "four");
  Rename(*Cache, 5, "five");
  Rename(*Books, 4, "changed");  // since the cache was filled
  struct TCase {
    std::vector<uint8_t> Responses;
    int32_t Raised;  // 0, an engine code, or -1 for the silent abort
    const char* Four;
    std::vector<std::pair<uint8_t, bool>> Calls;
  };
  // Response 3 skips the record, 0 raises the original error, 1 aborts silently and 2 retries. The
  // retry succeeds without a second call because the callback gave the record the hash the table
  // now holds.
  const TCase cases[] = {
      {{3}, 0, "changed", {{CACHE_OPERATION_MODIFY, false}}},
      {{0}, KORVAL_KEYORRECDELETED, "changed", {{CACHE_OPERATION_MODIFY, false}}},
      {{1}, -1, "changed", {{CACHE_OPERATION_MODIFY, false}}},
      {{2}, 0, "four", {{CACHE_OPERATION_MODIFY, false}}},
  };
  for (const TCase& c : cases) {
    Rename(*Books, 4, "changed");
    // A case that carried on has applied five to this record. Putting r5 back keeps it from
    // becoming a second conflict, as the log must hold one call only.
    Rename(*Books, 5, "r5");
    Log = {};
    Log.Responses = c.Responses;
    TStreamOptions options;
    options.CacheError = {&TCallbackLog::Call, &Log};
    int32_t raised = 0;
    try {
      ApplyCachedUpdatesToCursor(*Cache, *Books, options);
    } catch (const EKORVALEngineError& e) {
      raised = e.ErrorCode();
    } catch (const rtl::EAbort&) {
      raised = -1;
    }
    EXPECT_EQ(raised, c.Raised);
    EXPECT_EQ(Log.Calls, c.Calls);
    EXPECT_EQ(Log.Codes, std::vector<int32_t>(c.Calls.size(), KORVAL_KEYORRECDELETED));
    Books->Changes().ForceRefresh();
    EXPECT_EQ(Names()[4], c.Four);
    // The record after the conflict is applied unless applying stopped.
    EXPECT_EQ(Names()[5], c.Raised == 0 ? "five" : "r5");
  }
}

// A stream of mode 2 deleting record `number` with the hash given.
std::vector<uint8_t> DeleteStream(TDataCursor& empty, int32_t number, int32_t id,
                                  const TMD5Digest& hash) {
  // The stream of an empty table supplies everything before the records; one record is then added
  // by hand.
  std::vector<uint8_t> stream = SaveToStream(empty, STREAM_MODE_CACHED);
  uint8_t header[25];
  EncodeFixed32(header, static_cast<uint32_t>(number));
  EncodeFixed32(header + 4, static_cast<uint32_t>(id));
  EncodeMD5Digest(hash, header + 8);
  header[24] = RECORD_DELETED;
  stream.insert(stream.end(), header, header + 25);
  // One zero byte per field marks each value as null, so the deletion is identified by its header
  // alone.
  stream.insert(stream.end(), empty.FieldCount(), 0);
  return stream;
}

TEST_F(CachedUpdates, ADeletionNeedsTheRecordUnchangedAlsoInAnExclusiveTable) {
  TStreamOptions options;
  options.CacheError = {&TCallbackLog::Call, &Log};
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    if (exclusive) {
      // The shared cursor was closed at the end of the previous round, so the table can be opened
      // exclusively here.
      Books = std::make_unique<TDataCursor>(*World.Directory);
      Books->Naming().SetTableName("books");
      Books->Mode().Exclusive = true;
      Books->OpenCursor();
    }
    // Clearing the log also empties its responses, so each failure in this test is answered with
    // 3. The options keep pointing at the same object.
    Log = {};
    const int32_t count = Books->Counts().RecordCount();
    std::vector<uint8_t> record(Books->RecordSize(), 0);
    Books->Navigation().SetToBegin();
    Books->Navigation().GetNextRecord(record.data());
    const int32_t number = GetRecordNo(record.data());
    const int32_t id = GetRecordID(record.data());
    const TMD5Digest hash = GetRecordHash(record.data());
    // A stale hash: offered as a failed delete, skipped.
    LoadFromStream(*Books, DeleteStream(*Target, number, id, {}), STREAM_MODE_CACHED, options);
    EXPECT_EQ(Books->Counts().RecordCount(), count);
    // The record's own hash: deleted.
    LoadFromStream(*Books, DeleteStream(*Target, number, id, hash), STREAM_MODE_CACHED, options);
    EXPECT_EQ(Books->Counts().RecordCount(), count - 1);
    // Its slot taken again by a new record, which the same stream leaves.
    TTransferWorld::Append(*Books,
                           {{F_NAME, TStored::Text("new")}, {F_COUNT, TStored::Int(99, 4)}});
    Books->Navigation().SetCurrentRecord(number);
    // The new record sits under the old record number but has the newest RecordID. A deletion that
    // went by the number alone would remove the wrong record.
    EXPECT_EQ(GetRecordID(Books->GetCurrentRecordBuffer()), Books->Counters().GetLastRecordID());
    LoadFromStream(*Books, DeleteStream(*Target, number, id, hash), STREAM_MODE_CACHED, options);
    EXPECT_EQ(Books->Counts().RecordCount(), count);
    // Two of the three deletions fail, the stale one and the one aimed at the reused slot. The
    // successful one in between makes no call.
    EXPECT_EQ(Log.Calls, (std::vector<std::pair<uint8_t, bool>>{{CACHE_OPERATION_DELETE, false},
                                                                {CACHE_OPERATION_DELETE, false}}));
    EXPECT_EQ(Log.Codes, (std::vector<int32_t>{KORVAL_KEYORRECDELETED, KORVAL_KEYORRECDELETED}));
    Books.reset();
  }
  // A record number outside the table is a damaged stream.
  Books = World.OpenCursor("books");
  // With about 30 slots in the table, record 1000 cannot exist. This is reported as a stream error
  // rather than as a deleted record.
  EXPECT_EQ(testing::Raised([&] {
              LoadFromStream(*Books, DeleteStream(*Target, 1000, 1, {}), STREAM_MODE_CACHED);
            }).Code,
            KORVAL_LOADSTREAMERROR);
}

}  // namespace
}  // namespace korval
