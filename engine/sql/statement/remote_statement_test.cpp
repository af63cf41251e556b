// The statement handle on a remote database: each operation one request to
// a scripted server, the items sent, the replies read and checked, the
// server's callbacks relayed while it works, refusals before and after the
// request.

#include "engine/sql/statement/remote_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/remote_cursor_fixture.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/sql_elements.h"
#include "engine/sql/statement/statement_execution.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

using namespace korval::testing;

// The two IDs differ so that a request aimed at the result's cursor (91) cannot be mistaken for
// one aimed at the statement (500).
constexpr int32_t kStatementID = 500;
constexpr int32_t kResultID = 91;

template <class F>
int32_t RaisedCode(F&& f) {
  return Raised(std::forward<F>(f)).Code;
}

// What the relays saw.
struct TSeen {
  // The relays append in the order they are called, so comparing the whole vector checks the order
  // of the callbacks as well as their contents.
  std::vector<std::string> Events;
  // Read at each abort-progress call, so a test can change the answer between two executions of
  // the same handle.
  bool StopAt = false;  // the abort-progress answer
};

// Replies and callbacks are queued before the call that consumes them, and requests are checked
// afterwards. FSeen counts the requests already accounted for, so each request has to be taken
// with Sent, even when its items don't matter; otherwise the next check looks at the wrong one.
class RemoteStatementTest : public CursorRemoteTest {
protected:
  // A handle made on the remote database (request 790 answered).
  std::unique_ptr<TQueryStatement> MakeStatement() {
    // The reply has to be waiting before the handle is made, because the constructor itself sends
    // the create request and reads the new ID.
    Reply({IntegerItem(kStatementID)});
    auto statement = std::make_unique<TQueryStatement>(*FDb);
    EXPECT_EQ(Sent(REQUEST_CREATESTMT), TRemoteItems{IntegerItem(DATABASE_ID)});
    return statement;
  }
  // Prepared with the reply of a statement of `kind` that is not a SELECT.
  std::unique_ptr<TQueryStatement> Prepared(uint8_t kind, int32_t parameters = 0,
                                            std::string_view table = "") {
    auto statement = MakeStatement();
    // The layout is that of a current server for a statement that is not a SELECT: kind, three
    // flags, parameter count, table name. A SELECT would need result columns in place of the name,
    // so it cannot be prepared through this helper.
    Reply({ByteItem(kind), ByteItem(0), ByteItem(0), ByteItem(0), IntegerItem(parameters),
           TextItem(table)});
    statement->PrepareStatement("text");
    Sent(REQUEST_PREPARESTMT);
    return statement;
  }
  // The kamoku table's field definitions, as the server describes them.
  TRemoteItems ResultColumns() const {
    // The open reply's items: two flags, the data header, the password,
    // then the four field definitions.
    TRemoteItems columns{IntegerItem(4)};
    // The half-open range takes items 4 to 7, which must agree with the count of 4 put in front of
    // them. A change to the fixture's table has to be followed in both places.
    columns.insert(columns.end(), FStatic.begin() + 4, FStatic.begin() + 8);
    return columns;
  }

  // The callbacks keep the address of `seen`, so it must outlive every execution of the statement.
  // The data-lost relay is left unset on purpose: the execute request then carries 0 for it and 1
  // for progress and log.
  static void Relays(TQueryStatement& statement, TSeen& seen) {
    TStatementCallbacks& c = statement.Callbacks();
    c.AbortProgress = {[](void* d, uint16_t percent, bool& abort) {
                         auto* s = static_cast<TSeen*>(d);
                         s->Events.push_back("abort " + std::to_string(percent));
                         // The value left in `abort` becomes the stop byte of the answer sent back
                         // to the server.
                         abort = s->StopAt;
                       },
                       &seen};
    c.Progress = {[](void* d, uint16_t percent) {
                    static_cast<TSeen*>(d)->Events.push_back("progress " + std::to_string(percent));
                    return true;
                  },
                  &seen};
    c.Log = {[](void* d, std::string_view line) {
               static_cast<TSeen*>(d)->Events.push_back("log " + std::string(line));
               return true;
             },
             &seen};
  }
};

TEST_F(RemoteStatementTest, UpdateWithParametersRunsAsTheServersStatement) {
  auto statement = MakeStatement();
  EXPECT_TRUE(statement->IsRemote());
  EXPECT_EQ(statement->Remote()->RemoteID(), kStatementID);

  // The text is sent up to its first zero byte; nothing is parsed here.
  const std::string text("UPDATE kamoku SET Memo = ? WHERE ID = ?\0rest", 44);
  Reply({ByteItem(skUpdate), ByteItem(1), ByteItem(0), ByteItem(0), IntegerItem(2),
         TextItem("kamoku")});
  // Both settings travel inside the prepare request, so they are made before the call; they show
  // up there as the live byte 1 and the row limit 25.
  statement->SetWantLiveResult(true);
  statement->SetMaxNumOfRows(25);
  statement->PrepareStatement(text, 3, 7);
  // The string holds 44 bytes: 39 of SQL, the zero byte and "rest". Only the 39 go out, with a
  // length that matches them, and the offsets 3 and 7 close the request.
  EXPECT_EQ(Sent(REQUEST_PREPARESTMT),
            (TRemoteItems{IntegerItem(kStatementID), IntegerItem(39), TextItem(text.substr(0, 39)),
                          ByteItem(1), IntegerItem(25), IntegerItem(3), IntegerItem(7)}));
  EXPECT_EQ(statement->StatementKind(), skUpdate);
  EXPECT_EQ(statement->ParametersCount(), 2);
  EXPECT_EQ(statement->TableName(), "kamoku");
  // The local query object keeps its unknown type, which shows that the kind reported above came
  // from the reply and not from parsing the text.
  EXPECT_EQ(statement->DataQuery()->FQueryType, skUnknown);

  // A memo of five bytes, an integer 7, and a third value beyond the
  // markers, which is not sent.
  std::vector<TFieldDefinition> fields(3);
  // In the caller's buffer each value is a flag byte followed by its data. The memo has its flag
  // at 0, its length at 1 to 4 and the address of its bytes from 5, so the integer can start at 16
  // and the extra value at 24.
  fields[0].DataType = DATATYPE_BLOB;
  fields[0].SubType = SUBTYPE_MEMO;
  fields[0].DataSize = 8;
  fields[0].Offset = 0;
  fields[1].DataType = DATATYPE_INTEGER;
  fields[1].DataSize = 4;
  fields[1].Offset = 16;
  fields[2] = fields[1];
  fields[2].Offset = 24;
  std::vector<uint8_t> buffer(32, 0);
  const char* memo = "abcde";
  buffer[0] = 1;
  EncodeFixed32(&buffer[1], 5);
  // This stores the pointer itself, not the characters. The bytes are fetched through it when the
  // parameters are set, so it has to be valid at that moment; memcpy is used because offset 5 is
  // not aligned for a pointer.
  std::memcpy(&buffer[5], &memo, sizeof memo);
  buffer[16] = 1;
  EncodeFixed32(&buffer[17], 7);
  // The third value is flagged as present, so its absence from the sent list can only come from
  // the statement having two markers.
  buffer[24] = 1;
  const std::vector<const TFieldDefinition*> definitions{&fields[0], &fields[1], &fields[2]};
  statement->SetStatementParameters(3, definitions, buffer.data());
  EXPECT_TRUE(NothingSent());

  TSeen seen;
  Relays(*statement, seen);
  // The three callbacks are queued ahead of the reply, so they reach the relays while the execute
  // call is still waiting for its result.
  Script().Callback(CALLBACK_PROGRESS, {WordItem(10)});
  Script().Callback(CALLBACK_ABORTPROGRESS, {WordItem(50)});
  Script().Callback(CALLBACK_LOG, {TextItem("line")});
  Reply({DoubleItem(0.25), IntegerItem(4)});
  EXPECT_EQ(ExecuteNonSelectStatement(*statement, *FDirectory), 4);
  EXPECT_EQ(seen.Events, (std::vector<std::string>{"progress 10", "abort 50", "log line"}));
  EXPECT_DOUBLE_EQ(statement->Remote()->ExecutionTime(), 0.25);
  EXPECT_EQ(statement->Remote()->RowsAffected(), 4);

  // Three callbacks lead to only one extra request: plain progress and log lines are not answered,
  // abort progress is. Its answer here is 0, meaning go on.
  ASSERT_EQ(Script().Requests.size(), FSeen + 2);
  const TRemoteItems sent = Script().Requests[FSeen].Items;
  EXPECT_EQ(Script().Requests[FSeen].Code, REQUEST_EXECUTESTMT);
  EXPECT_EQ(Script().Requests[FSeen + 1].Code, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(Script().Requests[FSeen + 1].Items, TRemoteItems{ByteItem(0)});
  FSeen += 2;
  // ID, (the parameter list), the plan flag; progress, data lost, log.
  EXPECT_EQ(sent, (TRemoteItems{IntegerItem(kStatementID), ByteItem(0), ByteItem(1), ByteItem(0),
                                ByteItem(1)}));
  // The two values the markers take: the memo's bytes copied, the integer.
  ASSERT_EQ(Script().Parameters.size(), 1u);
  const TParameterList& list = Script().Parameters[0];
  ASSERT_EQ(list.Definitions.size(), 2u);
  EXPECT_EQ(list.Definitions[0].DataType, DATATYPE_BLOB);
  EXPECT_EQ(list.Definitions[0].SubType, SUBTYPE_MEMO);
  EXPECT_EQ(list.Definitions[1].DataType, DATATYPE_INTEGER);
  // The list is packed anew rather than copied from the buffer: one flag byte plus the memo's
  // 8-byte slot puts the integer at 9, where the caller had it at 16.
  EXPECT_EQ(list.Definitions[1].Offset, 9);
  // Fourteen bytes: flag 1, length 5 with the low byte first, four zero bytes, then flag 1 and the
  // integer 7. The caller's address is not sent; the memo's text travels separately in Blobs.
  EXPECT_EQ(list.Values, (std::vector<uint8_t>{1, 5, 0, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0}));
  ASSERT_EQ(list.Blobs.size(), 1u);
  EXPECT_EQ(std::string(list.Blobs[0].begin(), list.Blobs[0].end()), "abcde");

  // A relay that stops the statement answers so.
  seen.StopAt = true;
  Script().Callback(CALLBACK_ABORTPROGRESS, {WordItem(60)});
  Reply({}, KORVAL_SQLEXEC);
  // The relay's stop does not raise by itself here: the answer 1 goes to the server, and the error
  // code of its reply is what the caller gets.
  EXPECT_EQ(RaisedCode([&] { ExecuteNonSelectStatement(*statement, *FDirectory); }),
            KORVAL_SQLEXEC);
  EXPECT_EQ(Script().Requests.back().Items, TRemoteItems{ByteItem(1)});
  FSeen = Script().Requests.size();
  // The failed execution brought no figures, so the 4 rows of the previous one remain.
  EXPECT_EQ(statement->Remote()->RowsAffected(), 4);

  statement.reset();
  EXPECT_EQ(Sent(REQUEST_FREESTMT), TRemoteItems{IntegerItem(kStatementID)});
}

TEST_F(RemoteStatementTest, SelectTakesItsResultSetFromTheExecutionReply) {
  auto statement = MakeStatement();
  // The last flag is select-all. After the parameter count come the column definitions, where
  // another kind of statement would have its table name; that is why TableName is empty further
  // down.
  TRemoteItems prepared{ByteItem(skSelect), ByteItem(0), ByteItem(0), ByteItem(1), IntegerItem(0)};
  Append(prepared, ResultColumns());
  Reply(prepared);
  statement->PrepareStatement("SELECT * FROM kamoku");
  Sent(REQUEST_PREPARESTMT);
  // This reference is still used after Reset, which frees the server's statement but leaves this
  // object in place.
  const TRemoteStatement& remote = *statement->Remote();
  EXPECT_TRUE(remote.Prepared().SelectAllColumns);
  ASSERT_EQ(remote.Prepared().ResultColumns.size(), 4u);
  EXPECT_EQ(remote.Prepared().ResultColumns[0].FieldName, "ID");
  EXPECT_TRUE(statement->TableName().empty());
  // A SELECT is not a change statement here either.
  EXPECT_EQ(RaisedCode([&] { ExecuteNonSelectStatement(*statement, *FDirectory); }),
            KORVAL_SQLEXEC);
  EXPECT_TRUE(NothingSent());

  // The result set: its information, the table's as an open gives it, the
  // field mapping, the order and the state on its first record.
  const auto resultReply = [&](std::string_view plan) {
    TRemoteItems reply{DoubleItem(0.5), IntegerItem(3)};
    // The plan text is present only if the request asked for it. The reply has to match the plan
    // setting, or each later item would be read as the one before it.
    if (!plan.empty()) reply.push_back(TextItem(plan));
    Append(reply, {IntegerItem(kResultID), TextItem("R0001"), ByteItem(1), ByteItem(1), ByteItem(1),
                   ByteItem(0)});
    Append(reply, FStatic);
    Append(reply, ResultColumns());
    reply.push_back(ByteItem(PHYSICAL_ORDER_POS));
    Append(reply, At(1).Items());
    return reply;
  };
  statement->Plan().SetEnabled(true);
  Reply(resultReply("Plan line\r\n"));
  // Called on the remote half directly, since ExecuteNonSelectStatement refuses a SELECT, as just
  // checked.
  EXPECT_EQ(statement->Remote()->Execute(*FDirectory), 3);
  // The first byte after the ID is the plan flag. The three zeros are progress, data lost and log,
  // as this handle has no relays.
  EXPECT_EQ(Sent(REQUEST_EXECUTESTMT), (TRemoteItems{IntegerItem(kStatementID), ByteItem(1),
                                                     ByteItem(0), ByteItem(0), ByteItem(0)}));
  EXPECT_EQ(statement->Plan().Text(), "Plan line\r\n");
  TDataCursor* result = remote.ResultCursor();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->RemoteID(), kResultID);
  EXPECT_TRUE(result->Mode().ResultSet);
  EXPECT_EQ(result->FieldCount(), 4);
  EXPECT_EQ(result->Counts().RecordCount(), 3);
  EXPECT_EQ(result->Navigation().RecordNumber(), 1);

  // Its records are read from the server's result set, at the table's size.
  Reply(Joined({IntegerItem(1)}, Entry(0, Record(20, 2), At(2))));
  std::vector<uint8_t> record(result->RecordSize());
  EXPECT_EQ(result->Navigation().GetNextRecord(record.data()), 0);
  const TRemoteItems read = Sent(REQUEST_GETNEXTRECORD);
  ASSERT_FALSE(read.empty());
  // Reading goes through the result's own cursor ID, 91, not through the statement's 500.
  EXPECT_EQ(read[0], IntegerItem(kResultID));
  EXPECT_EQ(DecodeFixed32(&record[ValueOffset]), 20u);

  // A reply whose result set does not fit is refused, and no result kept.
  TRemoteItems cut = resultReply("");
  // Losing the last three items leaves the front of the reply well formed, so the refusal has to
  // come from checking it to its end.
  cut.resize(cut.size() - 3);
  Reply(cut);
  // Turned off because the cut reply has no plan text; with the flag still on, the cursor
  // information would be read in its place.
  statement->Plan().SetEnabled(false);
  EXPECT_EQ(RaisedCode([&] { statement->Remote()->Execute(*FDirectory); }), KORVAL_UNCOMPRESS);
  Sent(REQUEST_EXECUTESTMT);
  // The cursor of the first, successful execution is gone too: a failed execution does not leave
  // the older result standing.
  EXPECT_EQ(remote.ResultCursor(), nullptr);

  // Each execution replaces the result; closing one asks the server nothing.
  Reply(resultReply(""));
  statement->Remote()->Execute(*FDirectory);
  Sent(REQUEST_EXECUTESTMT);
  ASSERT_NE(remote.ResultCursor(), nullptr);
  Reply({});
  statement->Remote()->SaveResultToTable("Backup", "kept", true);
  // The request names the statement, not the result cursor, because the server saves the result it
  // holds for that statement.
  EXPECT_EQ(Sent(REQUEST_SAVERESULT), (TRemoteItems{IntegerItem(kStatementID), TextItem("Backup"),
                                                    TextItem("kept"), ByteItem(1)}));
  statement->Reset();
  EXPECT_EQ(Sent(REQUEST_FREESTMT), TRemoteItems{IntegerItem(kStatementID)});
  EXPECT_EQ(remote.ResultCursor(), nullptr);
  // A reset handle sends nothing more.
  statement->PrepareStatement("SELECT * FROM kamoku");
  EXPECT_EQ(RaisedCode([&] { statement->Remote()->Execute(*FDirectory); }), KORVAL_SQLEXEC);
  // The free request went out with Reset, so destroying the handle must not send a second one.
  statement.reset();
  EXPECT_TRUE(NothingSent());
}

TEST_F(RemoteStatementTest, TransactionStatementsCarryTheDatabaseAlong) {
  auto start = Prepared(skStartTransaction);
  // A successful start carries a third item, the count of restricted tables, here 0. The rollback
  // and commit replies below end after the rows affected.
  Reply({DoubleItem(0), IntegerItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*start, *FDirectory);
  Sent(REQUEST_EXECUTESTMT);
  // The execute was the only request made, so the database's state was changed locally after the
  // reply.
  EXPECT_TRUE(FDb->InTransaction());

  auto rollback = Prepared(skRollback);
  Reply({DoubleItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*rollback, *FDirectory);
  Sent(REQUEST_EXECUTESTMT);
  EXPECT_FALSE(FDb->InTransaction());

  // A refused start leaves the database outside a transaction.
  Reply({}, KORVAL_SQLEXEC);
  // The first handle is executed again without a new prepare; it stays usable after a successful
  // run and after a refused one.
  EXPECT_EQ(RaisedCode([&] { ExecuteNonSelectStatement(*start, *FDirectory); }), KORVAL_SQLEXEC);
  Sent(REQUEST_EXECUTESTMT);
  EXPECT_FALSE(FDb->InTransaction());

  // The transaction is opened again so that the commit has one to end; otherwise the final check
  // would hold without it.
  Reply({DoubleItem(0), IntegerItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*start, *FDirectory);
  Sent(REQUEST_EXECUTESTMT);
  auto commit = Prepared(skCommit);
  Reply({DoubleItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*commit, *FDirectory);
  Sent(REQUEST_EXECUTESTMT);
  EXPECT_FALSE(FDb->InTransaction());
}

TEST_F(RemoteStatementTest, OlderServersTakeAndGiveFewerItems) {
  // Servers before 40100: no offsets, no parameter count, no table name, no
  // plan flag, no transaction table list.
  Script().PeerVersion = 40000;
  auto statement = MakeStatement();
  // Four items are the whole reply at this version. Expecting a count or a table name after them
  // would make it look too short.
  Reply({ByteItem(skStartTransaction), ByteItem(0), ByteItem(0), ByteItem(0)});
  statement->PrepareStatement("START TRANSACTION", 2, 2);
  // The offsets 2 and 2 given to the call are missing here, and the request ends with the row
  // limit, which is -1 when none was set.
  EXPECT_EQ(Sent(REQUEST_PREPARESTMT),
            (TRemoteItems{IntegerItem(kStatementID), IntegerItem(17), TextItem("START TRANSACTION"),
                          ByteItem(0), IntegerItem(-1)}));
  EXPECT_EQ(statement->ParametersCount(), 0);
  // The plan is enabled to show that the peer's version decides: the execute request below has
  // only the three relay bytes, and the reply has no plan text.
  statement->Plan().SetEnabled(true);
  Reply({DoubleItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*statement, *FDirectory);
  EXPECT_EQ(Sent(REQUEST_EXECUTESTMT),
            (TRemoteItems{IntegerItem(kStatementID), ByteItem(0), ByteItem(0), ByteItem(0)}));
  EXPECT_TRUE(FDb->InTransaction());
  FDb->RollbackTransaction(true);
}

TEST_F(RemoteStatementTest, RefusedAndMalformedRepliesChangeNothing) {
  // A refused creation raises and registers nothing; the next one works.
  Reply({}, KORVAL_REMOTECOMMLOST);
  // A constructor that raises runs no destructor for its object, so no free request follows;
  // MakeStatement next expects its own create request to be the first one unaccounted for.
  EXPECT_EQ(RaisedCode([&] { TQueryStatement refused(*FDb); }), KORVAL_REMOTECOMMLOST);
  Sent(REQUEST_CREATESTMT);

  auto statement = MakeStatement();
  // ResultCode is what the server returns and Expected what the caller sees. They differ for
  // replies that report success but whose items don't fit.
  struct TCase {
    const char* Name;
    TRemoteItems Reply;
    int32_t ResultCode;
    int32_t Expected;
  };
  // The kinds 0 and 23 lie outside the accepted range at its two ends, in replies that are
  // otherwise complete. In the last case a single byte stands where a 768-byte field definition
  // belongs.
  const TCase cases[] = {
      {"server error", {}, KORVAL_SQLPARSE, KORVAL_SQLPARSE},
      {"short reply", {ByteItem(skInsert), ByteItem(0)}, 0, KORVAL_UNCOMPRESS},
      {"kind 0",
       {ByteItem(0), ByteItem(0), ByteItem(0), ByteItem(0), IntegerItem(0), TextItem("")},
       0,
       KORVAL_UNCOMPRESS},
      {"kind 23",
       {ByteItem(23), ByteItem(0), ByteItem(0), ByteItem(0), IntegerItem(0), TextItem("")},
       0,
       KORVAL_UNCOMPRESS},
      {"negative parameter count",
       {ByteItem(skInsert), ByteItem(0), ByteItem(0), ByteItem(0), IntegerItem(-1), TextItem("")},
       0,
       KORVAL_UNCOMPRESS},
      {"column of the wrong size",
       {ByteItem(skSelect), ByteItem(0), ByteItem(0), ByteItem(0), IntegerItem(0), IntegerItem(1),
        ByteItem(0)},
       0,
       KORVAL_UNCOMPRESS},
  };
  // All cases run on one handle, so each also shows that the refusal before it left nothing behind
  // that disturbs the next prepare.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reply(c.Reply, c.ResultCode);
    EXPECT_EQ(RaisedCode([&] { statement->PrepareStatement("INSERT INTO kamoku VALUES (1)"); }),
              c.Expected);
    Sent(REQUEST_PREPARESTMT);
    EXPECT_EQ(statement->Remote()->Prepared().Kind, skUnknown);
  }
  // Not prepared: refused before anything is sent.
  EXPECT_EQ(RaisedCode([&] { ExecuteNonSelectStatement(*statement, *FDirectory); }),
            KORVAL_SQLEXEC);
  EXPECT_TRUE(NothingSent());

  // Freeing ignores the server's refusal.
  Reply({}, KORVAL_REMOTECOMMLOST);
  // The destructor meets the refused reply here, and an exception leaving it would end the
  // program.
  statement.reset();
  Sent(REQUEST_FREESTMT);
}

TEST_F(RemoteStatementTest, DataLostQuestionsAreAnsweredByTheRelay) {
  auto statement = Prepared(skAlterTable, 0, "kamoku");
  EXPECT_EQ(statement->TableName(), "kamoku");
  // The relay is installed without a data pointer, yet writes through the one it receives.
  // CheckCallbacks passes `seen` before the execution, and the recorded event shows that it
  // arrived.
  statement->Callbacks().DataLost = {
      [](void* d, uint8_t cause, std::string_view context, bool& continueWork, bool& stopAsking) {
        static_cast<TSeen*>(d)->Events.push_back(std::to_string(cause) + " " +
                                                 std::string(context));
        continueWork = false;
        stopAsking = true;
        return true;
      },
      nullptr};
  TSeen seen;
  statement->CheckCallbacks(&seen);
  // The server proposes continue 1 and stop asking 0. The relay reverses both, so the answer 0, 1
  // checked below cannot be the proposal merely sent back.
  Script().Callback(CALLBACK_DATALOST, {ByteItem(4), TextItem("Memo"), ByteItem(1), ByteItem(0)});
  Reply({DoubleItem(0), IntegerItem(0)});
  ExecuteNonSelectStatement(*statement, *FDirectory);
  EXPECT_EQ(seen.Events, std::vector<std::string>{"4 Memo"});
  ASSERT_EQ(Script().Requests.size(), FSeen + 2);
  // Data lost wanted, log not.
  const TRemoteItems& sent = Script().Requests[FSeen].Items;
  EXPECT_EQ(TRemoteItems(sent.end() - 2, sent.end()), (TRemoteItems{ByteItem(1), ByteItem(0)}));
  EXPECT_EQ(Script().Requests[FSeen + 1].Items, (TRemoteItems{ByteItem(0), ByteItem(1)}));
  FSeen += 2;
}

}  // namespace
}  // namespace korval
