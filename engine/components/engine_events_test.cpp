// Engine events reaching the engine component's handlers: record triggers,
// write-error actions, transaction triggers and custom functions, and a
// handler's exception passing through the engine without leaving a lock or
// a half-written record behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/functions.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/components/query_params.h"
#include "engine/components/testing/component_test_support.h"
#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/open_blobs.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "platform/dataset/field.h"

namespace korval {
namespace {

using testing::TDataModule;
using testing::TSlipBooks;
using testing::TTestFolder;

// "kamoku": Code integer (unique primary key) and Name string(20).
class EngineEvents : public testing::TComponentTest {
protected:
  // Order matters: the table can only be created through books that sit on an open database, and
  // the database comes out of the module's own list.
  void SetUp() override {
    FModule = std::make_unique<TDataModule>(FFolder);
    FDatabase = FModule->Databases["AAA"];
    FDatabase->Open();
    FBooks = std::make_unique<TSlipBooks>(*FDatabase);
    FBooks->Create("kamoku", {{"Code", DATATYPE_INTEGER}, {"Name", DATATYPE_STRING, 20}}, true);
  }
  void TearDown() override {
    // The handlers refer to the test's locals: gone before the books close.
    Events() = TKORVALEngineEvents();
    // The books were built on the module's database, so they are released before the module.
    // FDatabase is a plain pointer into that module and must not be used after these two resets.
    FBooks.reset();
    FModule.reset();
    testing::TComponentTest::TearDown();
  }

  // Hands out the registry's own handler set by reference, so a handler assigned through it is the
  // one the trampolines look up at the next event.
  TKORVALEngineEvents& Events() { return GetEngineRegistry().Events(); }
  TDataCursor& Kamoku() { return FBooks->Cursor("kamoku"); }
  void Append(int32_t code, const std::string& name) {
    FBooks->Append("kamoku", {TSlipBooks::Int(code), TSlipBooks::Text(name)});
  }
  // Name of the record with this code; empty when there is none.
  std::string NameOf(int32_t code) {
    TDataCursor& cursor = Kamoku();
    cursor.Changes().ForceRefresh();
    // One buffer serves as search key and as result: only Code is filled in before the search, and
    // ExactFind then overwrites the buffer with the record it found, from which Name is read.
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Writer().InitRecord(record.data());
    cursor.Values().PutField(1, record.data(), TSlipBooks::Int(code).data());
    if (!cursor.Search().ExactFind(record.data(), record.data())) return {};
    // Twenty bytes for the field and one for the closing zero, which the conversion to UTF-8 needs
    // to find the end. The field counts CP932 bytes, so it holds ten double-byte characters.
    std::vector<char> name(21, 0);
    bool blank = false;
    cursor.Values().GetField(2, record.data(), reinterpret_cast<uint8_t*>(name.data()), blank);
    return rtl::Cp932ToUtf8(name.data());
  }

  TTestFolder FFolder;
  std::unique_ptr<TDataModule> FModule;
  TKORVALDatabase* FDatabase = nullptr;
  std::unique_ptr<TSlipBooks> FBooks;
};

// Runs two inserts in a restricted transaction, an update outside of any transaction and a delete
// that is rolled back, while each handler adds a line to one log. Comparing the whole log at the
// end checks the order as well as the values each handler saw.
TEST_F(EngineEvents, TriggersRunInOrderAndBeforeHandlersChangeTheRecord) {
  std::vector<std::string> log;
  // Builds a handler that logs its label, the table, the name, the session and the database. The
  // label is captured by value because the parameter is gone once this lambda returns; the log
  // lives as long as the test and can be captured by reference.
  const auto trigger = [&](const char* what) {
    return [&log, what](TKORVALSession& session, TKORVALDatabase& database,
                        const std::string& table, TKORVALRecord& record) {
      log.push_back(std::string(what) + " " + table + " " + record.AsString("Name") + " " +
                    session.SessionName() + " " + database.DatabaseName());
    };
  };
  TKORVALEngineEvents& events = Events();
  events.BeforeInsertTrigger = [&](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                   TKORVALRecord& record) {
    log.push_back("before insert " + record.AsString("Name"));
    // The handler never calls BeginEdit itself: a before-trigger is handed a record already in
    // edit state, which the setters below require.
    EXPECT_TRUE(record.IsEditing());
    // The record's field objects: one record, typed values.
    ASSERT_EQ(record.FieldCount(), 2);
    EXPECT_EQ(record.Fields(0)->FieldName(), "Code");
    EXPECT_GT(record.FieldByName("Code")->AsInteger(), 0);
    EXPECT_EQ(record.FindField("nothing"), nullptr);
    EXPECT_EQ(record.DataSet().RecordCount(), 1);
    // The name is extended by both routes, the field object first and the record's setter second.
    // The second reads back what the first wrote, so 会費 becomes 会費収 and then 会費収入; if the two did
    // not share one buffer, a character would be lost.
    record.FieldByName("Name")->SetAsString(record.AsString("Name") + "収");
    EXPECT_TRUE(record.Modified());
    record.SetAsString("Name", record.AsString("Name") + "入");
  };
  events.AfterInsertTrigger = trigger("after insert");
  events.BeforeUpdateTrigger = [&](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                   TKORVALRecord& record) {
    // Logs old and new value side by side, to show that the old record is still at hand while the
    // buffer already holds the new one.
    log.push_back("before update " + record.OldAsString("Name") + ">" + record.AsString("Name"));
  };
  events.AfterUpdateTrigger = trigger("after update");
  events.BeforeDeleteTrigger = trigger("before delete");
  events.AfterDeleteTrigger = [&](TKORVALSession&, TKORVALDatabase&, const std::string& table,
                                  TKORVALRecord& record) {
    // Logs whether there is a record number, as 1 or 0, so the expected text does not depend on
    // the number itself.
    log.push_back("after delete " + table + " " + std::to_string(record.RecordNumber() > 0));
  };
  events.StartTransactionTrigger = [&](TKORVALSession&, TKORVALDatabase&,
                                       const std::vector<std::string>* tables) {
    // The pointer must be tested before use: it is null when the transaction covers the whole
    // database, which is logged as "all".
    log.push_back("start " + (tables != nullptr ? tables->at(0) : std::string("all")));
  };
  events.CommitTrigger = [&](TKORVALSession&, TKORVALDatabase&) { log.push_back("commit"); };
  events.RollbackTrigger = [&](TKORVALSession&, TKORVALDatabase&) { log.push_back("rollback"); };

  FDatabase->StartTransaction({"kamoku"});
  Append(1, "会費");
  Append(2, "雑");
  FDatabase->Commit(true);
  // Reads the stored record back, which proves that the before handler's changes went into the
  // table and not just into the buffer the handlers saw.
  EXPECT_EQ(NameOf(1), "会費収入");

  TDataCursor& cursor = Kamoku();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Navigation().SetToBegin();
  ASSERT_EQ(cursor.Navigation().GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.Navigation().GetCurrentRecord(record.data(), true), 0);
  cursor.Values().PutField(2, record.data(), TSlipBooks::Text("寄付").data());
  // No transaction is open here, so the log gets the two update lines with no start or commit
  // around them.
  cursor.Writer().ModifyRecord(record.data());
  FDatabase->StartTransaction();
  cursor.Navigation().SetToBegin();
  // The first call gives 会費's record, now named 寄付, and the second gives 雑収入, which is the one
  // deleted.
  ASSERT_EQ(cursor.Navigation().GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.Navigation().GetNextRecord(record.data()), 0);
  cursor.Writer().DeleteRecord(record.data());  // takes the record lock itself
  // The after-delete handler has already run by now. A rollback takes the delete back but not what
  // a handler did, so handlers with outside effects need the rollback trigger to learn of it.
  FDatabase->Rollback();

  const std::vector<std::string> expected = {
      "start kamoku",
      "before insert 会費",
      "after insert kamoku 会費収入 BBB_-1 AAA",
      "before insert 雑",
      "after insert kamoku 雑収入 BBB_-1 AAA",
      "commit",
      "before update 会費収入>寄付",
      "after update kamoku 寄付 BBB_-1 AAA",
      "start all",
      "before delete kamoku 雑収入 BBB_-1 AAA",
      "after delete kamoku 1",
      "rollback",
  };
  EXPECT_EQ(log, expected);
  // An after-trigger has ended the edit state of every record a before-trigger opened, so no
  // cursor is left as a key in the map.
  EXPECT_TRUE(Events().EditingRecords.empty());
}

// The trigger hook stays installed for the engine's life; only a write
// with a handler to run calls it (and reads back what the handler may have
// changed). A handler assigned after the engine started still fires.
TEST_F(EngineEvents, OnlyAssignedTriggersReachTheWrite) {
  TDataCursor& cursor = Kamoku();
  // The counter may already stand above zero, so later checks compare with this value instead of a
  // fixed number.
  const uint64_t start = cursor.Writer().HookCalls();
  Append(1, "会費");
  EXPECT_EQ(cursor.Writer().HookCalls(), start);

  std::vector<std::string> log;
  Events().AfterInsertTrigger = [&](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                    TKORVALRecord& record) {
    log.push_back(record.AsString("Name"));
  };
  Append(2, "寄付");
  EXPECT_EQ(log, std::vector<std::string>{"寄付"});
  EXPECT_GT(cursor.Writer().HookCalls(), start);

  // Assigning null empties the handler, and the next write has to notice that by itself, with no
  // hook being reinstalled.
  Events().AfterInsertTrigger = nullptr;
  const uint64_t cleared = cursor.Writer().HookCalls();
  Append(3, "雑");
  EXPECT_EQ(cursor.Writer().HookCalls(), cleared);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(NameOf(3), "雑");
}

// Provokes the same key violation three times and has the handler choose a different action each
// time: fail raises the engine's error, abort raises a silent EAbort, and retry writes the record
// again as the handler left it.
TEST_F(EngineEvents, ErrorActionsFailAbortOrRetry) {
  Append(1, "会費");
  std::vector<std::string> log;
  // Captured by reference, so changing it between the steps changes the handler's answer without
  // assigning a new handler.
  fw::TDataAction action = fw::TDataAction::daFail;
  Events().OnInsertError = [&](TKORVALSession&, TKORVALDatabase&, const std::string& table,
                               TKORVALRecord& record, const std::exception& e,
                               fw::TDataAction& chosen) {
    // The handler receives a plain std::exception; the cast gives null for anything that is not an
    // engine error, which is then logged as 0.
    const auto* engineError = dynamic_cast<const EKORVALEngineError*>(&e);
    log.push_back(table + " " + std::to_string(engineError ? engineError->ErrorCode() : 0));
    // A retry must change what caused the error. With Code still 1 the second attempt would meet
    // the same duplicate and call this handler again.
    if (action == fw::TDataAction::daRetry) record.SetAsInteger("Code", 2);
    chosen = action;
  };

  try {
    Append(1, "重複");
    ADD_FAILURE() << "the duplicate went in";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_KEYVIOL);
  }
  action = fw::TDataAction::daAbort;
  EXPECT_THROW(Append(1, "重複"), rtl::EAbort);
  action = fw::TDataAction::daRetry;
  // Code 1 is refused, the handler makes it 2, and the second attempt goes in. That is why the log
  // gets one more line and not two, record 1 keeps 会費, and 再試行 is found under 2.
  Append(1, "再試行");
  EXPECT_EQ(log, (std::vector<std::string>{"kamoku 9729", "kamoku 9729", "kamoku 9729"}));
  EXPECT_EQ(NameOf(1), "会費");
  EXPECT_EQ(NameOf(2), "再試行");
  EXPECT_TRUE(Events().EditingRecords.empty());
}

// Lets a before-insert handler fail after it has changed the record, then checks each thing that
// could remain: edit state, a stored record, a table lock. It ends with a failing transaction
// trigger.
TEST_F(EngineEvents, AHandlersExceptionLeavesNothingBehind) {
  Events().BeforeInsertTrigger = [](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                    TKORVALRecord& record) {
    // Changes the record before raising, so that there is a half-finished edit to abandon.
    record.SetAsString("Name", "途中");
    throw rtl::Exception("科目コードが使われています");
  };
  // Repeated because a leftover of one attempt, such as a record still in edit state, would show
  // as a different result in the next.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      Append(7, "x");
      ADD_FAILURE() << "the insert went through";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_TRIGGERERROR);
      // The handler's UTF-8 message is carried as CP932 in the engine error, so the expected text
      // is converted before comparing.
      EXPECT_EQ(e.ErrorMessage(), rtl::Utf8ToCp932("科目コードが使われています"));
      EXPECT_EQ(e.ErrorTableName(), "kamoku");
    }
  }
  EXPECT_TRUE(Events().EditingRecords.empty());
  EXPECT_EQ(NameOf(7), "");
  // Errors of the program's own kinds pass unchanged.
  Events().BeforeInsertTrigger = [](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                    TKORVALRecord&) { throw std::bad_alloc(); };
  EXPECT_THROW(Append(7, "x"), std::bad_alloc);
  Events().BeforeInsertTrigger = nullptr;

  // No lock stayed: another session of this process takes the table lock.
  TKORVALSession other;
  other.SetSessionName("Other");
  auto* database = fw::TComponent::Create<TKORVALDatabase>(other);
  database->SetDatabaseName("Books");
  database->SetDirectory(FFolder.Native("data"));
  database->Open();
  {
    // These books live in a block of their own, so the second session's cursor is closed before
    // the first session writes again.
    TSlipBooks books(*database);
    TDataCursor& cursor = books.Cursor("kamoku");
    cursor.Writer().LockTable();
    cursor.Writer().UnlockTable();
  }
  // The same key that was refused earlier now goes in, so the failed attempts did not reserve it
  // either.
  Append(7, "後で");
  EXPECT_EQ(NameOf(7), "後で");

  // A transaction trigger's failure is engine error 11315.
  Events().StartTransactionTrigger = [](TKORVALSession&, TKORVALDatabase&,
                                        const std::vector<std::string>*) {
    throw rtl::Exception("no");
  };
  try {
    FDatabase->StartTransaction();
    ADD_FAILURE() << "the transaction started";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_TRANSTRIGGERERROR);
  }
}

// Calls the hook directly with a hand-built call, so that the conversion from the handler's
// variant to the declared result type can be checked byte by byte without running SQL.
TEST_F(EngineEvents, CustomFunctionsAnswerInTheDeclaredType) {
  TEngineHooks& hooks = GetEngineRegistry().Instance().Handle().Hooks();
  std::string seen;
  // The handler returns whatever this holds at the moment of the call; each step below sets it
  // first.
  fw::Variant answer;
  Events().OnCustomFunction = [&](const std::string& name, TKORVALParams& params,
                                  fw::Variant& result) {
    seen = name + ":" + params.Items(0)->AsString();
    result = answer;
  };
  // One string argument, as the evaluator lays it out.
  TKORVALParams args;
  args.CreateParam(fw::TFieldType::ftUnknown, "A")->SetAsString("科目");
  const TEngineParams packed = args.BuildEngineParams();
  // Points into packed, which therefore has to outlive every call made below.
  const TFieldDefinition* definitions[1] = {&packed.Definitions[0]};
  const auto call = [&](uint8_t type, uint8_t subType) {
    TCustomFunctionCall c;
    c.FunctionName = "DESCRIBE";
    c.ParamCount = 1;
    c.ParamDefinitions = definitions;
    c.ParamValues = packed.Values.data();
    c.ResultType = type;
    c.ResultSubType = subType;
    hooks.CustomFunction(c);
    return c;
  };
  // The handler answers with text although a float is declared: "12.50" is converted and arrives
  // as the eight bytes of the double 12.5.
  answer = fw::Variant("12.50");
  TCustomFunctionCall c = call(DATATYPE_FLOAT, 0);
  EXPECT_EQ(seen, "DESCRIBE:科目");
  ASSERT_EQ(c.ResultSize, 8);
  EXPECT_EQ(DecodeDouble(c.Result.get()), 12.5);
  // Text that cannot be converted gives the same answer as Null does next: no result buffer, which
  // stands for the SQL NULL, and no error.
  answer = fw::Variant("no number");
  EXPECT_EQ(call(DATATYPE_FLOAT, 0).Result, nullptr);
  answer = fw::Variant::Null();
  EXPECT_EQ(call(DATATYPE_FLOAT, 0).Result, nullptr);
  // Long text is not cut: 600 characters come back in 601 bytes, the extra one being the closing
  // zero.
  answer = fw::Variant(std::string(600, 'x'));
  c = call(DATATYPE_STRING, 0);
  EXPECT_EQ(c.ResultSize, 601);
  // A boolean result takes two bytes, with true stored as 1.
  answer = fw::Variant(true);
  c = call(DATATYPE_BOOLEAN, 0);
  ASSERT_EQ(c.ResultSize, 2);
  EXPECT_EQ(DecodeFixed16(c.Result.get()), 1);
}

// A BLOB is written before its record is appended, so a refused insert has something to give back:
// the open BLOB object and the space it would take in the table.
TEST_F(EngineEvents, AFailedInsertLeavesNoBlobBehind) {
  FBooks->Create("tekiyou", {{"Code", DATATYPE_INTEGER}, {"Memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO}});
  TDataCursor& cursor = FBooks->Cursor("tekiyou");
  const auto append = [&](int32_t code, const std::string& memo) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Writer().InitRecord(record.data());
    cursor.Values().PutField(1, record.data(), TSlipBooks::Int(code).data());
    cursor.Blobs().OpenBlob(2, record.data(), TBlobOpenMode::ReadWrite, false);
    cursor.Blobs().PutBlob(2, record.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                           static_cast<int32_t>(memo.size()), false);
    try {
      cursor.Writer().AppendRecord(record.data());
    } catch (...) {
      // The caller opened the BLOB and must free it on both paths. Here that happens before the
      // original exception is passed on, otherwise the open-object count checked below could not
      // be zero.
      cursor.Blobs().FreeBlob(2, record.data(), false);
      throw;
    }
    cursor.Blobs().FreeBlob(2, record.data(), false);
  };
  // Measured before the failing insert, so the later comparison covers space taken and not
  // returned.
  const int64_t spaceBefore = cursor.Blobs().GetBlobSpaceUsed();
  Events().BeforeInsertTrigger = [](TKORVALSession&, TKORVALDatabase&, const std::string&,
                                    TKORVALRecord&) { throw rtl::Exception("refused"); };
  EXPECT_THROW(append(1, std::string(3000, 'm')), EKORVALEngineError);
  EXPECT_EQ(cursor.OpenBlobs().NumObjects(), 0);
  cursor.Changes().ForceRefresh();
  EXPECT_EQ(cursor.Counts().RecordCount(), 0);
  EXPECT_EQ(cursor.Blobs().GetBlobSpaceUsed(), spaceBefore);
  Events().BeforeInsertTrigger = nullptr;
  // The same 3000 bytes go in once the handler is gone, so it was the handler that refused them
  // and the table is still usable.
  append(1, std::string(3000, 'm'));
  cursor.Changes().ForceRefresh();
  EXPECT_EQ(cursor.Counts().RecordCount(), 1);
}

// Compresses the same text with the built-in routine, with a handler and with the handler cleared
// again, all through one hooks object whose routine is exchanged underneath.
TEST_F(EngineEvents, CompressionFollowsItsHandler) {
  TEngineHooks& hooks = GetEngineRegistry().Instance().Handle().Hooks();
  const std::string text(200, 'a');
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> builtIn;
  hooks.Compress(in, static_cast<int32_t>(text.size()), 6, builtIn);

  TKORVALEngine engine;
  int calls = 0;
  // Goes through the engine component because a codec handler works by replacing the hook, unlike
  // the triggers, which are looked up at each event.
  engine.SetOnCompress(
      [&](const uint8_t* buffer, int32_t bytes, uint8_t, std::vector<uint8_t>& out) {
        ++calls;
        out.assign(buffer, buffer + bytes);  // stored as it is
      });
  std::vector<uint8_t> out;
  hooks.Compress(in, static_cast<int32_t>(text.size()), 6, out);
  EXPECT_EQ(calls, 1);
  // The handler copies its input, so 200 bytes in must give 200 bytes out; repeated letters would
  // shrink under zlib.
  EXPECT_EQ(out.size(), text.size());
  // Cleared: the engine's own zlib again.
  engine.SetOnCompress(nullptr);
  hooks.Compress(in, static_cast<int32_t>(text.size()), 6, out);
  EXPECT_EQ(calls, 1);
  // The vector still held the handler's 200 bytes before this call, so equality also shows that
  // the output is replaced and not appended to.
  EXPECT_EQ(out, builtIn);
  std::vector<uint8_t> back;
  hooks.Decompress(out.data(), static_cast<int32_t>(out.size()), back);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

}  // namespace
}  // namespace korval
