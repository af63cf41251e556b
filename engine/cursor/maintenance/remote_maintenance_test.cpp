// The table lifecycle and index calls on a remote cursor: one request each,
// its items in order, the reply read back (errors included), and no file
// work on this side.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/maintenance/table_upgrade.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/testing/remote_cursor_fixture.h"
#include "engine/storage/support/char_sets.h"

namespace korval {
namespace {

using testing::Append;
using testing::ByteItem;
using testing::IntegerItem;
using testing::Joined;
using testing::TextItem;
using testing::TRemoteItem;
using testing::TRemoteItems;

TRemoteItem FieldItem(const TFieldDefinition& field) {
  TRemoteItem bytes(FIELD_DEFINITION_SIZE);
  EncodeFieldDefinition(field,
                        std::span<uint8_t, FIELD_DEFINITION_SIZE>(bytes.data(), bytes.size()));
  return bytes;
}

TRemoteItem IndexItem(const TIndexDefinition& index) {
  TRemoteItem bytes(INDEX_DEFINITION_SIZE);
  EncodeIndexDefinition(index, bytes);
  return bytes;
}

class MaintenanceRemoteRequests : public testing::CursorRemoteTest {
protected:
  // A closed, exclusive cursor of "kamoku" whose twin the server made.
  TRemoteCursor& Closed() {
    Reply({IntegerItem(testing::CURSOR_ID)});
    FCursor = std::make_unique<TRemoteCursor>(*FDirectory);
    FCursor->Naming().SetTableName("kamoku");
    FCursor->Mode().Exclusive = true;
    FSeen = Script().Requests.size();
    return *FCursor;
  }
  // The prefix of a closed cursor's request and the table name.
  static TRemoteItems Named(const TRemoteItems& rest) {
    return Joined(
        {IntegerItem(testing::CURSOR_ID), {}, ByteItem(1), ByteItem(1), TextItem("kamoku")}, rest);
  }

  // Two fields and a memo, a unique index over the first, odd sizes, one
  // stop word.
  static TTableDefinition Definition() {
    TTableDefinition d;
    d.LocaleID = 1041;
    d.UserMajorVersion = 3;
    d.UserMinorVersion = 2;
    d.Description = "Kamoku master";
    d.IndexPageSize = 1001;
    d.BlobBlockSize = 130;
    d.Fields = testing::FieldsWithMemo();
    d.IndexCount = 1;
    d.Indexes[PRIMARY_INDEX_POS] = AutomaticPrimaryIndexDefinition();
    d.Indexes[1] = testing::KeyIndex("ByID", 1, true, false, d.Fields);
    d.StopWords = std::vector<AnsiString>{"no"};
    return d;
  }
  // The definition's items: sizes rounded up to multiples of 8.
  static TRemoteItems DefinitionItems(const TTableDefinition& d) {
    TRemoteItems items = {IntegerItem(d.LocaleID),
                          IntegerItem(d.UserMajorVersion),
                          IntegerItem(d.UserMinorVersion),
                          ByteItem(0),
                          TextItem(""),
                          TextItem(d.Description),
                          IntegerItem(1008),
                          IntegerItem(136),
                          IntegerItem(-1),
                          IntegerItem(static_cast<int32_t>(d.Fields.size()))};
    for (const TFieldDefinition& f : d.Fields) items.push_back(FieldItem(f));
    items.push_back(IntegerItem(1));
    for (uint8_t pos : {uint8_t{0}, uint8_t{1}, FULLTEXT_INDEX_POS})
      items.push_back(IndexItem(d.Indexes[pos]));
    Append(items, {ByteItem(1), IntegerItem(1), TextItem("no"), TextItem(CharSetToString({})),
                   TextItem(CharSetToString({}))});
    return items;
  }

  bool LocalFilesOf(const char* table) const {
    for (const char* ext : {".dat", ".idx", ".blb"})
      if (std::filesystem::exists(FFolder.Native(std::string(table) + ext))) return true;
    return false;
  }
};

// The closed cursor's table requests: each sends its inputs after the
// table name, reads its reply, and makes or touches no file here.
TEST_F(MaintenanceRemoteRequests, TableRequestsSendTheirInputs) {
  struct TCase {
    const char* Name;
    uint16_t Code;
    std::function<int32_t(TRemoteCursor&)> Call;
    TRemoteItems Rest;
    TRemoteItems Reply;
    int32_t Result;
  };
  const TTableDefinition d = Definition();
  const TCase cases[] = {
      {"create",
       REQUEST_CREATETABLE,
       [&](TRemoteCursor& c) {
         c.Naming().SetTableName("neu");
         CreateTable(c, d, false, true);
         return 0;
       },
       {},
       {},
       0},
      {"delete",
       REQUEST_DELETETABLE,
       [](TRemoteCursor& c) {
         DeleteTable(c);
         return 0;
       },
       {},
       {},
       0},
      {"rename",
       REQUEST_RENAMETABLE,
       [](TRemoteCursor& c) {
         RenameTable(c, "kamoku2");
         return 0;
       },
       {TextItem("kamoku2")},
       {},
       0},
      {"optimise",
       REQUEST_OPTIMIZETABLE,
       [](TRemoteCursor& c) {
         c.Callbacks().Progress = {[](void*, uint16_t) { return true; }, nullptr};
         return OptimizeTable(c, "ByID", true);
       },
       {TextItem("ByID"), ByteItem(1), ByteItem(1)},
       {IntegerItem(42)},
       42},
      {"alter",
       REQUEST_ALTERTABLE,
       [&](TRemoteCursor& c) {
         c.Callbacks().DataLost = {
             [](void*, uint8_t, std::string_view, bool&, bool&) { return true; }, nullptr};
         AlterTable(c, d, false);
         return 0;
       },
       Joined(DefinitionItems(d), {ByteItem(0), ByteItem(0), ByteItem(1)}),
       {},
       0},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TRemoteCursor& c = Closed();
    Reply(t.Reply);
    EXPECT_EQ(t.Call(c), t.Result);
    TRemoteItems expected = Named(t.Rest);
    if (t.Code == REQUEST_CREATETABLE) {
      expected[4] = TextItem("neu");
      Append(expected, DefinitionItems(d));
      expected.push_back(ByteItem(1));
    }
    EXPECT_EQ(Sent(t.Code), expected);
    EXPECT_FALSE(c.IsOpen());
    FCursor.reset();
    Sent(REQUEST_FREECURSOR);
  }
  EXPECT_FALSE(LocalFilesOf("neu"));
  EXPECT_FALSE(LocalFilesOf("kamoku2"));
  EXPECT_TRUE(LocalFilesOf("kamoku"));  // deleted and renamed on the server only
}

// The server's refusal is raised and leaves the cursor closed; a reply
// short of its result is a reply error; a precondition this side checks
// sends nothing.
TEST_F(MaintenanceRemoteRequests, RefusalsAndBadReplies) {
  TRemoteCursor& c = Closed();
  Reply({}, KORVAL_TABLEEXISTS);
  EXPECT_EQ(testing::Raised([&] { CreateTable(c, Definition(), true, false); }).Code,
            KORVAL_TABLEEXISTS);
  Sent(REQUEST_CREATETABLE);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_TRUE(NothingSent());  // no open after the refusal

  Reply({});
  EXPECT_EQ(testing::Raised([&] { OptimizeTable(c, "", false); }).Code, KORVAL_UNCOMPRESS);
  Sent(REQUEST_OPTIMIZETABLE);
  Reply({IntegerItem(-1)});
  EXPECT_EQ(testing::Raised([&] { OptimizeTable(c, "", false); }).Code, KORVAL_UNCOMPRESS);
  Sent(REQUEST_OPTIMIZETABLE);

  c.Mode().Exclusive = false;
  EXPECT_EQ(testing::Raised([&] { CreateTable(c, Definition(), false, true); }).Code,
            KORVAL_NEEDEXCLACCESS);
  EXPECT_EQ(testing::Raised([&] { AlterTable(c, Definition(), false); }).Code,
            KORVAL_NEEDEXCLACCESS);
  EXPECT_TRUE(NothingSent());
}

// Checking, repairing and upgrading the closed cursor's table are requests
// of the server, the options sent as their flags (verify only, BLOB
// signatures, progress, log, index rebuild; an upgrade's progress and
// log); recovering deleted records is refused before anything is sent.
TEST_F(MaintenanceRemoteRequests, ChecksAndUpgradesAreTheServers) {
  struct TCase {
    const char* Name;
    std::function<bool(TDataCursor&)> Run;
    uint16_t Code;
    TRemoteItems Reply;
    TRemoteItems Flags;
    bool Result;
  };
  const TCase cases[] = {
      {"verify",
       [](TDataCursor& c) { return VerifyTable(c); },
       REQUEST_REPAIRTABLE,
       {ByteItem(1)},
       {ByteItem(1), ByteItem(0), ByteItem(0), ByteItem(0), ByteItem(0)},
       true},
      {"repair",
       [](TDataCursor& c) {
         return RepairTable(c, {.ForceIndexRebuild = true, .FixBlobSignatures = true});
       },
       REQUEST_REPAIRTABLE,
       {ByteItem(0)},
       {ByteItem(0), ByteItem(1), ByteItem(0), ByteItem(0), ByteItem(1)},
       false},
      {"upgrade",
       [](TDataCursor& c) {
         UpgradeTable(c);
         return true;
       },
       REQUEST_UPGRADETABLE,
       {},
       {ByteItem(0), ByteItem(0)},
       true},
  };
  TRemoteCursor& c = Closed();
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    Reply(t.Reply);
    EXPECT_EQ(t.Run(c), t.Result);
    EXPECT_EQ(Sent(t.Code), Named(t.Flags));
  }
  EXPECT_EQ(testing::Raised([&] { RepairTable(c, {.RecoverDeletedRecords = true}); }).Code,
            KORVAL_REMOTEINVREQUEST);
  EXPECT_TRUE(NothingSent());
}

// The server's progress and data-lost events inside a maintenance request
// reach the cursor's callbacks, and the decisions go back to it.
TEST_F(MaintenanceRemoteRequests, CallbacksAreServedDuringTheRequest) {
  struct TSeen {
    std::vector<int> Percents;
    std::vector<std::string> Lost;
  } seen;
  TRemoteCursor& c = Closed();
  c.Callbacks().Progress = {[](void* data, uint16_t percent) {
                              static_cast<TSeen*>(data)->Percents.push_back(percent);
                              return true;
                            },
                            &seen};
  c.Callbacks().DataLost = {[](void* data, uint8_t cause, std::string_view context,
                               bool& continueWork, bool& stopAsking) {
                              static_cast<TSeen*>(data)->Lost.push_back(std::to_string(cause) +
                                                                        " " + std::string(context));
                              continueWork = false;
                              stopAsking = true;
                              return true;
                            },
                            &seen};
  const auto callback = [&](uint16_t type, TRemoteItems items) {
    Script().Callback(type, Joined({IntegerItem(testing::CURSOR_ID)}, items));
  };
  callback(CALLBACK_PROGRESS, {testing::WordItem(50)});
  callback(CALLBACK_DATALOST, {ByteItem(4), TextItem("Memo"), ByteItem(1), ByteItem(0)});
  callback(CALLBACK_PROGRESS, {testing::WordItem(100)});
  Reply({});
  AlterTable(c, Definition(), true);
  ASSERT_EQ(Script().Requests.size(), FSeen + 2);
  EXPECT_EQ(Script().Requests[FSeen].Code, REQUEST_ALTERTABLE);
  EXPECT_EQ(Script().Requests[FSeen + 1].Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(Script().Requests[FSeen + 1].Items, (TRemoteItems{ByteItem(0), ByteItem(1)}));
  FSeen += 2;
  EXPECT_EQ(seen.Percents, (std::vector<int>{50, 100}));
  EXPECT_EQ(seen.Lost, (std::vector<std::string>{"4 Memo"}));
}

// LeaveOpen opens the new table through the server as any open does.
TEST_F(MaintenanceRemoteRequests, CreateLeftOpenOpensTheNewTable) {
  TRemoteCursor& c = Closed();
  Reply({});
  testing::TState begin;
  begin.BOF = true;
  Reply(OpenReply(PRIMARY_INDEX_POS, begin));
  CreateTable(c, Definition(), true, false);
  ASSERT_EQ(Script().Requests.size(), FSeen + 2);
  EXPECT_EQ(Script().Requests[FSeen].Code, REQUEST_CREATETABLE);
  EXPECT_EQ(Script().Requests[FSeen].Items.back(), ByteItem(0));
  EXPECT_EQ(Script().Requests[FSeen + 1].Code, REQUEST_OPENCURSOR);
  FSeen += 2;
  EXPECT_TRUE(c.IsOpen());
}

// The open cursor's requests: emptying takes the state the reply brings;
// a copy sends the copy-data flag only to servers that take it.
TEST_F(MaintenanceRemoteRequests, EmptyAndCopyOfTheOpenTable) {
  TDataCursor& c = OnRecord(2);
  c.Mode().Exclusive = true;
  const TRemoteItem key{1, 0, 0, 0, 20};
  Reply(testing::At(2).Items());
  c.Ranges().SetRange(true, key.data(), 1, nullptr, 0);
  Sent(REQUEST_SETRANGE);
  ASSERT_TRUE(c.Ranges().RangeInEffect());
  testing::TState empty;
  empty.BOF = true;
  empty.Count = 0;
  empty.TableRecords = 0;
  Reply(empty.Items());
  EmptyTable(c);
  EXPECT_EQ(Sent(REQUEST_EMPTYTABLE), Prefix(testing::At(2), {TextItem("kamoku")}));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(c.Counts().RecordCount(), 0);
  EXPECT_FALSE(c.Ranges().RangeInEffect());

  for (const int64_t version : {int64_t{43500}, int64_t{43400}}) {
    SCOPED_TRACE(version);
    Script().PeerVersion = version;
    Reply({});
    CopyTable(c, "Archiv", "kamoku_alt", true, false);
    TRemoteItems expected = Prefix(empty, {TextItem("kamoku"), TextItem("Archiv"),
                                           TextItem("kamoku_alt"), ByteItem(1), ByteItem(0)});
    if (version >= 43500) expected.push_back(ByteItem(0));
    EXPECT_EQ(Sent(REQUEST_COPYTABLE), expected);
  }
  Script().PeerVersion = 44200;
}

// Index requests act on the open twin; the reply describes the table anew
// and the cursor takes its order and state from it. An added index comes
// back completed; a refused one changes nothing.
TEST_F(MaintenanceRemoteRequests, IndexRequestsTakeTheTableAnew) {
  TDataCursor& c = Open();
  c.Mode().Exclusive = true;
  TIndexDefinition byID;
  byID.IndexName = "ByID";
  byID.KeyFieldCount = 1;
  byID.KeyFields[0] = 1;
  byID.KeyUnique = true;
  Reply(OpenReply(testing::BY_ID_POS, testing::At(1)));
  AddSecondaryIndex(c, byID, true);
  TIndexDefinition asSent;
  asSent.IndexName = "ByID";
  asSent.KeyFieldCount = 1;
  asSent.KeyFields[0] = 1;
  asSent.KeyUnique = true;
  EXPECT_EQ(Sent(REQUEST_ADDSECONDARYINDEX),
            Prefix(FState, {IndexItem(asSent), ByteItem(1), ByteItem(0), ByteItem(0)}));
  EXPECT_EQ(byID, c.DataTable()->GetIndexDefinition(testing::BY_ID_POS));
  EXPECT_GT(byID.KeySize, 0);
  EXPECT_EQ(c.Indexes().IndexPos(), testing::BY_ID_POS);
  EXPECT_EQ(c.Navigation().RecordNumber(), 1);

  Reply({}, KORVAL_KEYVIOL);
  EXPECT_EQ(testing::Raised([&] { DeleteIndex(c, "ByID"); }).Code, KORVAL_KEYVIOL);
  EXPECT_EQ(Sent(REQUEST_DELETEINDEX), Prefix(testing::At(1), {TextItem("ByID")}));
  EXPECT_EQ(c.Indexes().IndexPos(), testing::BY_ID_POS);
  EXPECT_EQ(c.Navigation().RecordNumber(), 1);

  testing::TState begin;
  begin.BOF = true;
  Reply(OpenReply(PRIMARY_INDEX_POS, begin));
  DeleteAllIndexes(c);
  EXPECT_EQ(Sent(REQUEST_DELETEALLINDEXES), Prefix(testing::At(1)));
  EXPECT_EQ(c.Indexes().IndexPos(), PRIMARY_INDEX_POS);
  EXPECT_TRUE(c.IsBOF());

  // A closed cursor has no twin to change.
  c.CloseCursor(false);
  Sent(REQUEST_CLOSECURSOR);
  EXPECT_NE(testing::Raised([&] { DeleteAllIndexes(c); }).Code, 0);
  EXPECT_TRUE(NothingSent());
}

}  // namespace
}  // namespace korval
