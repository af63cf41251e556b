// Datasets over the cursor of a remote session, served by a cursor server
// in the same process: the same steps (reading both ways, bookmarks,
// record numbers, Locate, edits with a memo of several BLOB blocks,
// appends, deletes, a key violation, a filter, cached updates) played over
// a local table and over the same table on the server see the same
// records and leave the same table behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/components/korval_dataset.h"
#include "engine/components/testing/component_test_support.h"
#include "engine/components/testing/remote_cursor_server.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/database_test_support.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace korval {
namespace {

using testing::TTestFolder;

// A dataset over a cursor of `directory`'s database on `table`: a remote
// cursor when the database belongs to a remote session.
class TCursorDataSet final : public TKORVALDataSet {
public:
  TCursorDataSet(TStorageDirectory& directory, std::string table)
      : FDirectory(directory), FTable(std::move(table)) {}
  // Closes here because FreeHandle is virtual: once this destructor has finished, the base class
  // can no longer reach the override, and FCursor is gone.
  ~TCursorDataSet() override { Close(); }

  // Null until CreateHandle has run and again after FreeHandle. The dataset keeps ownership, so
  // the pointer must not outlive the open dataset.
  TDataCursor* Cursor() const noexcept { return FCursor.get(); }

protected:
  // MakeDataCursor picks the kind of cursor from the directory, so the same dataset class serves
  // both sides of the comparison. The table name has to be set before OpenCursor. The base class
  // gets a plain pointer while FCursor stays the owner.
  TDataCursor* CreateHandle() override {
    FCursor = MakeDataCursor(FDirectory);
    FCursor->Naming().SetTableName(FTable);
    FCursor->OpenCursor();
    return FCursor.get();
  }
  void FreeHandle() override { FCursor.reset(); }

private:
  // Held by reference: the directory must outlive the dataset.
  TStorageDirectory& FDirectory;
  std::string FTable;
  std::unique_ptr<TDataCursor> FCursor;
};

// Builds two separate databases with identical tables, one used directly and one reached through a
// client session, so that a run on one cannot disturb the other.
class RemoteDataSetTest : public testing::TComponentTest {
protected:
  RemoteDataSetTest() {
    FFolder.MakeFolder("local/");
    FFolder.MakeFolder("server/");
    FFolder.MakeFolder("client/");
    FLocal = Database(FWorld.Session(), "local");
    FWorld.Engine().StartDataSession(FServerSession);
    FServerDatabase = Database(*FServerSession, "server");
    // Both tables are filled before the server and its channel factory exist, so the seeding adds
    // nothing to the requests the test inspects later.
    for (TDataDirectory* database : {FLocal.get(), FServerDatabase.get()}) CreateJournal(*database);
    FServer = std::make_unique<testing::TCursorServer>(*FServerDatabase);
    FFactory = std::make_unique<testing::TServedRemoteChannelFactory>(*FServer);
    FWorld.Engine().StartDataSession(FClientSession);
    // The session is made remote before it opens its directory; opened earlier, "client" would not
    // be asked of the server.
    FClientSession->SetIsRemote(true);
    // The client's database is opened on the server by name.
    FClient = static_cast<TDataDirectory*>(FClientSession->OpenDataDirectory("client", ""));
    FLocalDirectory = std::make_unique<TStorageDirectory>(*FLocal);
    FClientDirectory = std::make_unique<TStorageDirectory>(*FClient);
  }
  ~RemoteDataSetTest() override {
    // Teardown runs against the order of construction: the storage directories go before the
    // databases they were built on, and the client closes its directory while the factory and the
    // server still stand. Each session is closed after its databases.
    FClientDirectory.reset();
    FLocalDirectory.reset();
    FClientSession->CloseDataDirectory(FClient);
    FClientSession->SetIsRemote(false);
    FWorld.Engine().CloseDataSession(FClientSession);
    FFactory.reset();
    FServer.reset();
    FServerDatabase.reset();
    FWorld.Engine().CloseDataSession(FServerSession);
    FLocal.reset();
  }

  std::unique_ptr<TDataDirectory> Database(TDataSession& session, const std::string& folder) {
    return std::make_unique<TDataDirectory>(session, folder, FFolder.Engine(folder + "/"),
                                            SharedDirectoryTables(),
                                            testing::TLockTestEngine::ShortTimings());
  }

  // "denpyou1": SNo, Sub_No, tekiyou1, Lkingaku, the primary key SNo;Sub_No;
  // slips 1 to 3 of three lines each.
  static void CreateJournal(TDataDirectory& database) {
    // Field numbers count from 1 in the order of the add calls, so the key fields 1 and 2 are SNo
    // and Sub_No, and the put calls below use the same numbers. Reordering the fields means
    // changing both.
    TTableCreateParams p;
    const auto add = [&](const char* name, uint8_t type, uint16_t length) {
      TFieldDefinition f;
      f.FieldName = name;
      f.DataType = type;
      f.Length = length;
      p.Fields.push_back(f);
    };
    add("SNo", DATATYPE_INTEGER, 0);
    add("Sub_No", DATATYPE_INTEGER, 0);
    add("tekiyou1", DATATYPE_STRING, 20);
    add("Lkingaku", DATATYPE_INTEGER, 0);
    add("biko", DATATYPE_BLOB, 0);
    // Applies to the field added last, so it must directly follow the add of "biko".
    p.Fields.back().SubType = SUBTYPE_MEMO;
    LayOutFields(p.Fields);
    p.BlobBlockSize = 512;
    p.PrimaryIndex.KeyUnique = true;
    p.PrimaryIndex.KeyFieldCount = 2;
    p.PrimaryIndex.KeyFields[0] = 1;
    p.PrimaryIndex.KeyFields[1] = 2;
    // The key length is worked out from the field list, so the list must be complete and laid out
    // by now.
    p.PrimaryIndex.KeySize = static_cast<uint16_t>(KeyLength(p.PrimaryIndex, p.Fields));
    database.CloseDataTable(database.CreateDataTable("denpyou1", false, p), {});
    TStorageDirectory directory(database);
    TDataCursor cursor(directory);
    cursor.Naming().SetTableName("denpyou1");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int32_t sno = 1; sno <= 3; ++sno) {
      for (int32_t sub = 1; sub <= 3; ++sub) {
        // One buffer serves all nine rows, so it is initialised anew for each. The memo is not
        // put, which is why the seeded rows show no bracketed memo part in the log.
        cursor.Writer().InitRecord(record.data());
        const auto put = [&](uint16_t field, const std::vector<uint8_t>& value) {
          cursor.Values().PutField(field, record.data(), value.data());
        };
        put(1, testing::TSlipBooks::Int(sno));
        put(2, testing::TSlipBooks::Int(sub));
        put(3, testing::TSlipBooks::Text("摘要" + std::to_string(sno * 10 + sub)));
        put(4, testing::TSlipBooks::Int(sno * 1000 + sub));
        cursor.Writer().AppendRecord(record.data());
      }
    }
    cursor.CloseCursor(false);
  }

  static std::string Row(TKORVALDataSet& ds) {
    // Without a current record there are no field values to show, so an empty dataset gets a fixed
    // word.
    if (ds.IsEmpty()) return "empty";
    return std::to_string(ds.RecNo()) + ":" + ds.FieldByName("SNo")->AsString() + "-" +
           ds.FieldByName("Sub_No")->AsString() + " " + ds.FieldByName("tekiyou1")->AsString() +
           " " + ds.FieldByName("Lkingaku")->AsString() + Memo(ds);
  }
  // The memo's length and first characters, when it has any.
  static std::string Memo(TKORVALDataSet& ds) {
    // Sizes are in bytes. Six bytes hold exactly two three-byte UTF-8 characters, so the cut does
    // not split one.
    const std::string memo = ds.FieldByName("biko")->AsString();
    return memo.empty() ? "" : " [" + std::to_string(memo.size()) + " " + memo.substr(0, 6) + "]";
  }
  // Logs the count, then each record twice, forwards and backwards: nine records give 19 lines. An
  // empty dataset gives the count alone.
  static void Walk(TKORVALDataSet& ds, std::vector<std::string>& log) {
    log.push_back("count " + std::to_string(ds.RecordCount()));
    for (ds.First(); !ds.Eof(); ds.Next()) log.push_back(Row(ds));
    for (ds.Last(); !ds.Bof(); ds.Prior()) log.push_back(Row(ds));
  }
  static bool Locate(TKORVALDataSet& ds, int sno, int sub) {
    // The values must stand in the same order as the field names.
    return ds.Locate("SNo;Sub_No", fw::VarArrayOf({sno, sub}), {});
  }
  // Only sets fields: the caller puts the dataset into append state first and posts afterwards.
  // The memo is left alone.
  static void Fill(TKORVALDataSet& ds, int sno, int sub, const std::string& text, int amount) {
    ds.FieldByName("SNo")->SetAsInteger(sno);
    ds.FieldByName("Sub_No")->SetAsInteger(sub);
    ds.FieldByName("tekiyou1")->SetAsString(text);
    ds.FieldByName("Lkingaku")->SetAsInteger(amount);
  }

  // The steps, each leaving a line of what the dataset showed.
  static std::vector<std::string> Play(TKORVALDataSet& ds) {
    // The steps build on each other: each starts from the position and the records the previous
    // one left, so inserting or moving a step changes the expected lines after it.
    std::vector<std::string> log;
    ds.Open();
    Walk(ds, log);
    ds.First();
    ds.MoveBy(4);
    const fw::TBookmark mark = ds.Bookmark();
    ds.Last();
    ds.GotoBookmark(mark);
    log.push_back("bookmark " + Row(ds));
    ds.SetRecNo(7);
    log.push_back("recno " + Row(ds));
    // The order matters: the failed search for 9-9 leaves the dataset on 2-2, and the edit below
    // changes that record.
    for (const auto& [sno, sub] : {std::pair{2, 2}, std::pair{9, 9}}) {
      const bool found = Locate(ds, sno, sub);
      log.push_back(std::string("locate ") + (found ? "found " : "missing ") + Row(ds));
    }

    ds.Edit();
    ds.FieldByName("tekiyou1")->SetAsString("変更");
    ds.FieldByName("Lkingaku")->SetAsInteger(999);
    // A memo over several BLOB blocks.
    std::string memo;
    // 400 times six bytes plus 1090 digits (10 + 180 + 900) makes 3490 bytes, which needs at least
    // seven blocks of 512.
    for (int i = 0; i < 400; ++i) memo += "備考" + std::to_string(i);
    ds.FieldByName("biko")->SetAsString(memo);
    ds.Post();
    log.push_back("edited " + Row(ds));
    ds.Append();
    Fill(ds, 4, 1, "新規", 4001);
    ds.Post();
    log.push_back("appended " + Row(ds) + " of " + std::to_string(ds.RecordCount()));
    // A key the table has already: the server's error, with its code.
    ds.Append();
    Fill(ds, 1, 1, "重複", 1);
    try {
      ds.Post();
      log.push_back("duplicate posted");
    } catch (const EKORVALEngineError& e) {
      log.push_back("duplicate refused " + std::to_string(e.ErrorCode()));
    }
    // Drops the refused record, so that the next Edit starts on an existing one.
    ds.Cancel();
    // An edit given up before Post: the amount 1 must not reach the table.
    ds.Edit();
    ds.FieldByName("Lkingaku")->SetAsInteger(1);
    ds.Cancel();
    log.push_back("cancelled " + Row(ds));
    // Of ten records the third goes, leaving nine, and 2-1 moves up to record number 3.
    Locate(ds, 1, 3);
    ds.Delete();
    log.push_back("deleted, now " + Row(ds) + " of " + std::to_string(ds.RecordCount()));

    // A filter the engine evaluates.
    ds.SetFilter("Lkingaku > 2000 AND Sub_No <> 2");
    // Five records pass: 2-1, 2-3, 3-1, 3-3 and 4-1. Slip 1 stays below the limit, and 2-2 fails
    // on both conditions since its amount became 999.
    ds.SetFilteredValue(true);
    log.push_back("filtered");
    Walk(ds, log);
    ds.SetFilteredValue(false);

    // Cached updates: a change, a delete and an append, applied.
    ds.BeginCachedUpdates();
    Locate(ds, 3, 3);
    ds.Edit();
    ds.FieldByName("tekiyou1")->SetAsString("後で");
    ds.Post();
    Locate(ds, 3, 1);
    ds.Delete();
    ds.Append();
    Fill(ds, 5, 1, "追加", 5001);
    ds.Post();
    // Counted before the updates are applied: nine, less 3-1, plus 5-1, is nine again. The line
    // also marks where the test starts reading the applied result.
    log.push_back("cached " + std::to_string(ds.RecordCount()));
    ds.ApplyCachedUpdates();

    // The first walk reads through the dataset that made the changes, the second after a
    // reopening, so that it shows what the table really holds.
    ds.Refresh();
    Walk(ds, log);
    ds.Close();
    ds.Open();
    Walk(ds, log);
    ds.Close();
    return log;
  }

  // Declared before FWorld, which is constructed from it and so must also be destroyed first.
  TTestFolder FFolder;
  testing::TDatabaseWorld FWorld{FFolder};
  TDataSession* FServerSession = nullptr;
  TDataSession* FClientSession = nullptr;
  std::unique_ptr<TDataDirectory> FLocal;
  std::unique_ptr<TDataDirectory> FServerDatabase;
  TDataDirectory* FClient = nullptr;  // the client session's
  std::unique_ptr<testing::TCursorServer> FServer;
  std::unique_ptr<testing::TServedRemoteChannelFactory> FFactory;
  std::unique_ptr<TStorageDirectory> FLocalDirectory;
  std::unique_ptr<TStorageDirectory> FClientDirectory;
};

TEST_F(RemoteDataSetTest, ARemoteDatasetSeesAndLeavesWhatALocalOneDoes) {
  std::vector<std::string> local;
  {
    TCursorDataSet ds(*FLocalDirectory, "denpyou1");
    local = Play(ds);
  }
  std::vector<std::string> remote;
  {
    TCursorDataSet ds(*FClientDirectory, "denpyou1");
    // Opened once just to look at the cursor, which does not exist before Open. Without this
    // check, two local runs would agree and prove nothing about the remote path.
    ds.Open();
    ASSERT_TRUE(ds.Cursor()->IsRemote());
    ds.Close();
    remote = Play(ds);
  }
  // Compares the whole logs line by line, so a difference in any step fails here even if no
  // expectation below names it.
  EXPECT_EQ(remote, local);
  // What the steps saw, checked once on the local side.
  const auto has = [&](const std::string& line) {
    return std::find(local.begin(), local.end(), line) != local.end();
  };
  // The lines following the first match, or none if the marker is missing; the size assertions
  // then stop the test before anything is indexed.
  const auto after = [&](const std::string& line) {
    const auto found = std::find(local.begin(), local.end(), line);
    return found == local.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(found + 1, local.end());
  };
  ASSERT_GE(local.size(), 2u);
  EXPECT_EQ(local[0], "count 9");
  EXPECT_EQ(local[1], "1:1-1 摘要11 1001");
  EXPECT_TRUE(has("bookmark 5:2-2 摘要22 2002"));
  EXPECT_TRUE(has("recno 7:3-1 摘要31 3001"));
  EXPECT_TRUE(has("locate found 5:2-2 摘要22 2002"));
  EXPECT_TRUE(has("locate missing 5:2-2 摘要22 2002"));
  EXPECT_TRUE(has("edited 5:2-2 変更 999 [3490 備考]"));
  EXPECT_TRUE(has("duplicate refused " + std::to_string(KORVAL_KEYVIOL)));
  EXPECT_TRUE(has("deleted, now 3:2-1 摘要21 2001 of 9"));
  const std::vector<std::string> filtered = after("filtered");
  // The count and five records of the forward walk; the backward walk follows them.
  ASSERT_GE(filtered.size(), 6u);
  EXPECT_EQ(filtered[0], "count 5");
  EXPECT_EQ(filtered[1], "1:2-1 摘要21 2001");
  EXPECT_EQ(filtered[2], "2:2-3 摘要23 2003");
  EXPECT_EQ(filtered[5], "5:4-1 新規 4001");
  const std::vector<std::string> applied = after("cached 9");
  // The count and nine records in key order. With 1-3 and 3-1 gone, 2-2 is fourth and 3-3 seventh.
  ASSERT_GE(applied.size(), 10u);
  EXPECT_EQ(applied[0], "count 9");
  EXPECT_EQ(applied[4], "4:2-2 変更 999 [3490 備考]");
  EXPECT_EQ(applied[7], "7:3-3 後で 3003");
  EXPECT_EQ(applied[9], "9:5-1 追加 5001");
  // The remote side went through the server's twin for each kind of step,
  // the cached updates as a stream each way.
  std::set<uint16_t> codes;
  // A set keeps one entry per code, so the count of 1 expected below means sent at least once, not
  // exactly once.
  for (const auto& request : FFactory->Script.Requests) codes.insert(request.Code);
  for (const uint16_t code :
       {REQUEST_OPENCURSOR, REQUEST_GETNEXTRECORD, REQUEST_GETPRIORRECORD, REQUEST_SETTOBOOKMARK,
        REQUEST_SETTORECNO, REQUEST_LOCATE, REQUEST_MODIFYRECORD, REQUEST_APPENDRECORD,
        REQUEST_DELETERECORD, REQUEST_ADDEXPRFILTER, REQUEST_ACTIVATEFILTER, REQUEST_OPENBLOB,
        REQUEST_FREEBLOB, REQUEST_SAVETOSTREAM, REQUEST_LOADFROMSTREAM})
    EXPECT_EQ(codes.count(code), 1u) << code;
}

}  // namespace
}  // namespace korval
