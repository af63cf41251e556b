#pragma once
// A cursor of a remote session against a scripted server (the scripted
// channel of engine/storage/testing): the server's table "kamoku" (four
// fields, the last a memo; a unique index ByID over the first; three
// records), described in the open reply as the server would, and helpers
// for the cursor state replies carry and the requests sent.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/cursor/testing/cursor_test_support.h"
#include "engine/storage/blob/blob_header_format.h"
#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/testing/remote_table_items.h"
#include "engine/storage/testing/scripted_remote_channel.h"

namespace korval::testing {

constexpr int32_t DATABASE_ID = 0x0A0B0C0D;
constexpr int32_t CURSOR_ID = 77;
constexpr uint16_t MEMO_FIELD = 4;
constexpr uint8_t BY_ID_POS = 1;

inline TRemoteItem WordItem(uint16_t value) {
  TRemoteItem item(2);
  EncodeFixed16(item.data(), value);
  return item;
}

inline void Append(TRemoteItems& to, const TRemoteItems& items) {
  to.insert(to.end(), items.begin(), items.end());
}

inline TRemoteItems Joined(TRemoteItems first, const TRemoteItems& second) {
  Append(first, second);
  return first;
}

// The cursor state as a reply carries it, for a table of three records.
struct TState {
  int32_t RecordNumber = 0;
  int32_t Physical = 0;
  int32_t Count = 3;
  TRemoteItem Bookmark;
  bool BOF = false;
  bool EOF_ = false;
  int32_t TableRecords = 3;

  TRemoteItems Items() const {
    return {IntegerItem(RecordNumber),
            IntegerItem(Physical),
            IntegerItem(Count),
            IntegerItem(TableRecords),
            IntegerItem(0),
            DoubleItem(46000.25),
            IntegerItem(TableRecords),
            Bookmark,
            ByteItem(BOF),
            ByteItem(EOF_)};
  }
};

// The state of the n-th record (1 … 3) of the ByID order: bookmark = key.
inline TState At(int32_t n) {
  TState s;
  s.RecordNumber = n;
  s.Physical = n;
  s.Bookmark = TRemoteItem{1, 0, 0, 0, static_cast<uint8_t>(n)};
  return s;
}

class CursorRemoteTest : public ::testing::Test {
protected:
  CursorRemoteTest() {
    CaptureServerTable();
    FWorld.Session().SetIsRemote(true);
    FDb = FWorld.Open();
    FDb->SetRemoteID(DATABASE_ID);
    FDirectory = std::make_unique<TStorageDirectory>(*FDb);
  }
  ~CursorRemoteTest() override {
    FCursor.reset();
    FDirectory.reset();
    FDb.reset();
    FWorld.Session().SetIsRemote(false);
  }

  // The server's table: four fields (the last a memo), a unique index ByID
  // over the first, three records.
  void CaptureServerTable() {
    std::unique_ptr<TDataDirectory> db = FWorld.Open();
    TTableCreateParams p;
    p.Fields = testing::FieldsWithMemo();
    p.SecondaryIndexes = {testing::KeyIndex("ByID", 1, true, false, p.Fields)};
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    TDirectoryTable* created = db->CreateDataTable("kamoku", false, p);
    TDataTable& t = *created->SharedTable();
    for (int32_t n = 1; n <= 3; ++n) testing::AddValueRecord(t, n);
    t.Buffers().FlushBuffers();
    FStatic = StaticTableInfoItems(t);
    FRecordSize = t.DataFile().RecordLength();
    db->CloseDataTable(created, {});
  }

  TRemoteScript& Script() { return FFactory.Script; }
  void Reply(TRemoteItems items, int32_t resultCode = 0) {
    Script().Reply(std::move(items), resultCode);
  }
  // The one request sent since the last call, which must have this code.
  TRemoteItems Sent(uint16_t code) {
    EXPECT_EQ(Script().Started, Script().Ended);
    EXPECT_EQ(Script().Requests.size(), FSeen + 1) << "request " << code;
    if (Script().Requests.size() != FSeen + 1) return {};
    const TRemoteScript::TRequest& request = Script().Requests[FSeen++];
    EXPECT_EQ(request.Code, code);
    return request.Items;
  }
  bool NothingSent() { return Script().Requests.size() == FSeen; }
  // The prefix every cursor request begins with.
  static TRemoteItems Prefix(const TState& s) {
    return {IntegerItem(CURSOR_ID), s.Bookmark, ByteItem(s.BOF), ByteItem(s.EOF_)};
  }
  static TRemoteItems Prefix(const TState& s, const TRemoteItems& rest) {
    TRemoteItems items = Prefix(s);
    Append(items, rest);
    return items;
  }

  // A record whose ID field holds `id`, numbered `number`.
  TRemoteItem Record(int32_t id, int32_t number = 0) const {
    TRemoteItem r(FRecordSize, 0);
    EncodeFixed32(&r[1], static_cast<uint32_t>(number));
    r[testing::ValueOffset - 1] = 1;
    EncodeFixed32(&r[testing::ValueOffset], static_cast<uint32_t>(id));
    return r;
  }
  static TRemoteItems Entry(uint16_t result, TRemoteItem record, const TState& s) {
    TRemoteItems items{WordItem(result), std::move(record)};
    Append(items, s.Items());
    return items;
  }

  // A cursor made and opened on "kamoku" at BOF of the primary index.
  TDataCursor& Open() {
    Reply({IntegerItem(CURSOR_ID)});
    FCursor = std::make_unique<TRemoteCursor>(*FDirectory);
    FCursor->Naming().SetTableName("kamoku");
    TState begin;
    begin.BOF = true;
    Reply(OpenReply(PRIMARY_INDEX_POS, begin));
    FCursor->OpenCursor();
    FSeen = Script().Requests.size();
    FState = begin;
    return *FCursor;
  }

  // The open reply: the table's information, the order, the state.
  TRemoteItems OpenReply(uint8_t indexPos, const TState& state) const {
    TRemoteItems reply = FStatic;
    reply.push_back(ByteItem(indexPos));
    Append(reply, state.Items());
    return reply;
  }

  // Moves the open cursor into the ByID order onto record n.
  TDataCursor& OnRecord(int32_t n) {
    TDataCursor& c = Open();
    TRemoteItems reply{ByteItem(BY_ID_POS)};
    Append(reply, At(n).Items());
    Reply(reply);
    c.Indexes().SetIndexName("ByID");
    Sent(REQUEST_SETINDEXNAME);
    FState = At(n);
    return c;
  }

  // Reads record 2 of the ByID order from a reply that also brings record
  // 3, which the cursor keeps.
  void ReadWithOneKept(TDataCursor& c) {
    c.SetRecordsToRead(2);
    TRemoteItems reply{IntegerItem(2)};
    Append(reply, Entry(0, Record(20, 2), At(2)));
    Append(reply, Entry(0, Record(30, 3), At(3)));
    Reply(reply);
    EXPECT_EQ(c.Navigation().GetNextRecord(nullptr), 0);
    Sent(REQUEST_GETNEXTRECORD);
  }

  testing::TScriptedRemoteChannelFactory FFactory;
  TTestFolder FFolder;
  TDatabaseWorld FWorld{FFolder};
  std::unique_ptr<TDataDirectory> FDb;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::unique_ptr<TRemoteCursor> FCursor;
  TRemoteItems FStatic;  // the open reply's table information
  size_t FRecordSize = 0;
  TState FState;  // what the cursor was last told
  size_t FSeen = 0;
};

}  // namespace korval::testing
