// The query component over the journal table: SELECTs with parameters
// answered canned (Open and ExecSQL), several statements in one text, the
// engine's errors for texts that do not parse and for statements it cannot
// execute yet, what the error handler decides, plans and saved results.

#include <gtest/gtest.h>

#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/components/testing/journal_table_fixture.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/strings.h"
#include "platform/dataset/variant.h"

namespace korval {
namespace {

using testing::Message;

class QueryComponentTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FillSlips();
  }
  // Slips 1..4, lines 1..3 each.
  void FillSlips() {
    std::unique_ptr<TKORVALTable> table = NewTable();
    table->Open();
    for (int sno = 1; sno <= 4; ++sno) {
      for (int sub = 1; sub <= 3; ++sub) AppendLine(*table, sno, sub, 10 - sno);
    }
  }
  std::unique_ptr<TKORVALQuery> NewQuery(const std::string& sql) {
    auto query = std::make_unique<TKORVALQuery>();
    query->SetSessionName("BBB");
    query->SetDatabaseName("AAA");
    query->SetSQL(sql);
    return query;
  }
};

TEST_F(QueryComponentTest, SelectWithParametersOpensOnItsRows) {
  std::unique_ptr<TKORVALQuery> query = NewQuery(
      "SELECT Sub_No, Lkingaku, tekiyou1 AS 摘要 FROM denpyou1\r\n"
      "WHERE SNo = :PM1 ORDER BY Sub_No DESC");
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(query->Text(),
            "SELECT Sub_No, Lkingaku, tekiyou1 AS 摘要 FROM denpyou1\r\n"
            "WHERE SNo = ? ORDER BY Sub_No DESC");
  query->ParamByName("PM1")->SetAsInteger(3);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 3);
  EXPECT_EQ(query->FieldCount(), 3);
  EXPECT_EQ(query->FieldByName("Sub_No")->AsInteger(), 3);
  EXPECT_EQ(query->FieldByName("Lkingaku")->AsInteger(), 3003);
  EXPECT_EQ(query->FieldByName("摘要")->AsString(), "摘要3");
  query->Last();
  EXPECT_EQ(query->FieldByName("Sub_No")->AsInteger(), 1);
  ASSERT_TRUE(query->Locate("Sub_No", fw::Variant(2), {}));
  EXPECT_EQ(query->FieldByName("Lkingaku")->AsInteger(), 3002);
  query->Close();

  // Run again with another value; ExecSQL opens a SELECT as well.
  query->ParamByName("PM1")->SetAsInteger(1);
  query->ExecSQL();
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RecordCount(), 3);
  EXPECT_EQ(query->FieldByName("Lkingaku")->AsInteger(), 1003);
  query->Close();
  query->ParamByName("PM1")->SetAsInteger(9);
  query->Open();
  EXPECT_TRUE(query->IsEmpty());
}

TEST_F(QueryComponentTest, SeveralStatementsShowTheLastResult) {
  std::unique_ptr<TKORVALQuery> query = NewQuery(
      "SELECT SNo FROM denpyou1 WHERE Sub_No = :N;\r\n"
      "SELECT SNo, Sub_No FROM denpyou1 WHERE SNo = 2 ORDER BY Sub_No;\r\n");
  ASSERT_EQ(query->ParamCount(), 1);  // the first statement's
  query->ParamByName("N")->SetAsInteger(1);
  query->Open();
  EXPECT_EQ(query->FieldCount(), 2);
  EXPECT_EQ(query->RecordCount(), 3);
  EXPECT_EQ(query->FieldByName("Sub_No")->AsInteger(), 1);
  query->Close();
  // A failing statement stops the run with its error.
  query->SetSQL("SELECT SNo FROM denpyou1; SELECT nothing FROM denpyou1");
  EXPECT_THROW(query->Open(), EKORVALEngineError);
  EXPECT_FALSE(query->Active());
}

TEST_F(QueryComponentTest, EngineErrorsOfTheText) {
  std::unique_ptr<TKORVALQuery> query = NewQuery("SELECT FROM denpyou1");
  try {
    query->Open();
    FAIL() << "opened";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
  }
  EXPECT_FALSE(query->Active());
  // Set operands of different widths are refused when the statement runs.
  query->SetSQL("SELECT SNo FROM denpyou1 UNION SELECT SNo, Sub_No FROM denpyou1");
  try {
    query->ExecSQL();
    FAIL() << "executed";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_SQLEXEC) << e.what();
  }
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->Database(), nullptr);  // the database was let go again
  query->SetSQL("");
  EXPECT_EQ(Message([&] { query->ExecSQL(); }), "No SQL statement available");
}

TEST_F(QueryComponentTest, TheProgramsStatementsThroughTheQuery) {
  // Saving a slip deletes its old lines first.
  std::unique_ptr<TKORVALQuery> query = NewQuery("Delete From denpyou1 where SNo= :PM1");
  query->ParamByName("PM1")->SetAsInteger(2);
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(query->Database(), nullptr);
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 9);
  EXPECT_FALSE(table->FindKey({fw::Variant(2)}));
  table->Close();

  // A schema script: a table and its index, then rows through INSERT.
  query->SetSQL(
      "CREATE TABLE 補助 (kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20),\r\n"
      "  PRIMARY KEY (kamoku_CD, hojo_CD));\r\n"
      "CREATE INDEX 名前 ON 補助 (補助科目名);\r\n"
      "INSERT INTO 補助 VALUES ('1110', '001', '小口現金');\r\n");
  query->ExecSQL();
  std::unique_ptr<TKORVALTable> created = NewTable("補助");
  created->UpdateIndexDefs();
  ASSERT_EQ(created->IndexDefs().Count(), 2);
  EXPECT_EQ(created->IndexDefs().Items(1)->Name(), "名前");
  created->Open();
  EXPECT_EQ(created->RecordCount(), 1);
  EXPECT_EQ(created->FieldByName("補助科目名")->AsString(), "小口現金");
}

// The database's Execute takes a parameter list that names each value once:
// every marker of the text, in every statement, takes the value of its name
// (case aside), whatever the list's order. A marker the list does not name,
// or a name no marker uses, is refused before anything runs.
TEST_F(QueryComponentTest, DatabaseExecuteBindsTheGivenParametersByName) {
  TKORVALDatabase& aaa = *FModule->Databases["AAA"];
  auto amounts = [&](int sno) {
    std::unique_ptr<TKORVALQuery> query = NewQuery(
        "SELECT Lkingaku FROM denpyou1 WHERE SNo = " + std::to_string(sno) + " ORDER BY Sub_No");
    query->Open();
    std::vector<int> values;
    for (; !query->Eof(); query->Next()) values.push_back(query->Fields(0)->AsInteger());
    return values;
  };
  TKORVALParams params;
  params.CreateParam(fw::TFieldType::ftInteger, "k")->SetAsInteger(2);
  params.CreateParam(fw::TFieldType::ftInteger, "r")->SetAsInteger(7);
  EXPECT_EQ(aaa.Execute("UPDATE denpyou1 SET Lkingaku = :R + :R WHERE SNo = :K", &params), 3);
  EXPECT_EQ(amounts(2), (std::vector<int>{14, 14, 14}));
  // A later statement takes its values from the list too, also when the
  // statement before it had no parameter of that name.
  EXPECT_EQ(aaa.Execute("UPDATE denpyou1 SET Lkingaku = :r WHERE SNo = :k - 1;\r\n"
                        "UPDATE denpyou1 SET Lkingaku = 0 WHERE SNo = 4;\r\n"
                        "DELETE FROM denpyou1 WHERE SNo = :K + 1 AND Sub_No < :R",
                        &params),
            9);
  EXPECT_EQ(amounts(1), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(amounts(3), (std::vector<int>{}));
  EXPECT_EQ(amounts(4), (std::vector<int>{0, 0, 0}));

  struct TCase {
    const char* sql;
    std::vector<const char*> names;
    std::string message;
  };
  const TCase refused[] = {
      {"UPDATE denpyou1 SET Lkingaku = 1 WHERE SNo = :K AND Sub_No = :S",
       {"K"},
       "パラメータ 'S' が見つかりません"},
      {"UPDATE denpyou1 SET Lkingaku = 1 WHERE SNo = :K",
       {"K", "S"},
       "Parameter 'S' is not used by the SQL text"},
      // The first statement would change rows: it must not run.
      {"UPDATE denpyou1 SET Lkingaku = 1 WHERE SNo = :K; DELETE FROM denpyou1 WHERE SNo = :S",
       {"K"},
       "パラメータ 'S' が見つかりません"},
      {"UPDATE denpyou1 SET Lkingaku = 1 WHERE SNo = 2",
       {"K"},
       "Parameter 'K' is not used by the SQL text"},
  };
  for (const TCase& c : refused) {
    TKORVALParams given;
    for (const char* name : c.names) {
      given.CreateParam(fw::TFieldType::ftInteger, name)->SetAsInteger(2);
    }
    EXPECT_EQ(Message([&] { aaa.Execute(c.sql, &given); }), c.message) << c.sql;
    EXPECT_EQ(amounts(2), (std::vector<int>{14, 14, 14})) << c.sql;
  }
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(QueryComponentTest, ADatabaseComponentFreedUnderAPreparedQuery) {
  auto database = std::make_unique<TKORVALDatabase>();
  database->SetSessionName("BBB");
  database->SetDatabaseName("QDB");
  database->SetDirectory(FFolder.Native("data/"));
  std::unique_ptr<TKORVALQuery> query = NewQuery("SELECT SNo FROM denpyou1");
  query->SetDatabaseName("QDB");
  query->Prepare();
  ASSERT_EQ(query->Database(), database.get());
  query->Open();
  EXPECT_EQ(query->RecordCount(), 12);
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->SetDatabaseName("QDB");
  table->Open();
  // Freeing the database closes the query and the table and lets them go.
  database.reset();
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  query->UnPrepare();
  EXPECT_FALSE(query->Prepared());
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(QueryComponentTest, ParametersFollowTheMasterRecord) {
  std::unique_ptr<TKORVALTable> slips = NewTable();
  slips->Open();
  slips->SetFilter("Sub_No = 1");
  slips->SetFilteredValue(true);
  fw::TDataSource source;
  source.SetDataSet(slips.get());
  std::unique_ptr<TKORVALQuery> lines =
      NewQuery("SELECT Sub_No, Lkingaku FROM denpyou1 WHERE SNo = :SNo ORDER BY Sub_No");
  lines->SetDataSource(&source);
  lines->Open();
  EXPECT_EQ(lines->RecordCount(), 3);
  EXPECT_EQ(lines->FieldByName("Lkingaku")->AsInteger(), 1001);
  slips->Next();
  EXPECT_EQ(lines->FieldByName("Lkingaku")->AsInteger(), 2001);
  slips->Last();
  EXPECT_EQ(lines->FieldByName("Lkingaku")->AsInteger(), 4001);
  fw::TDataSource own;
  own.SetDataSet(lines.get());
  EXPECT_EQ(Message([&] { lines->SetDataSource(&own); }), "Circular data links are not allowed");

  // The link's fields: every parameter named after a master field gives that
  // field, and the query's own field of the name when it has one.
  std::unique_ptr<TKORVALQuery> linked = NewQuery(
      "SELECT SNo, Lkingaku FROM denpyou1 WHERE SNo = :SNo AND Sub_No >= :Sub_No "
      "AND Lkingaku <> :Other");
  linked->ParamByName("Other")->SetAsInteger(-1);
  linked->SetDataSource(&source);
  linked->Open();
  std::vector<fw::TField*> master{nullptr}, detail{nullptr};
  linked->GetDetailLinkFields(master, detail);
  EXPECT_EQ(master, slips->GetFieldList("SNo;Sub_No"));
  EXPECT_EQ(detail, std::vector<fw::TField*>{linked->FieldByName("SNo")});
  linked->Close();
  linked->SetDataSource(nullptr);
  linked->GetDetailLinkFields(master, detail);
  EXPECT_TRUE(master.empty());
  EXPECT_TRUE(detail.empty());
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(QueryComponentTest, QueryErrorActionsAndTheEventsAroundEachStatement) {
  // The second statement fails; the first and third delete slips 1 and 3.
  const std::string script =
      "DELETE FROM denpyou1 WHERE SNo = 1;\r\n"
      "DELETE FROM nothing WHERE SNo = 2;\r\n"
      "DELETE FROM denpyou1 WHERE SNo = 3";
  struct TCase {
    const char* What;
    TAbortAction Action;
    bool Throws;
    int RowsAffected;
    int Before;
  };
  const TCase cases[] = {
      {"continue", TAbortAction::aaContinue, false, 6, 3},
      {"abort", TAbortAction::aaAbort, true, 3, 2},
  };
  for (const TCase& c : cases) {
    // The four slips of the fixture again.
    NewQuery("DELETE FROM denpyou1")->ExecSQL();
    FillSlips();
    std::unique_ptr<TKORVALQuery> query = NewQuery(script);
    int before = 0, after = 0, errors = 0;
    query->BeforeExecute = [&](fw::TDataSet&) { ++before; };
    query->AfterExecute = [&](fw::TDataSet&) { ++after; };
    query->OnQueryError = [&](fw::TDataSet&, const std::exception& e, TAbortAction& action) {
      EXPECT_NE(std::string(e.what()).find("nothing"), std::string::npos) << e.what();
      ++errors;
      action = c.Action;
    };
    if (c.Throws) {
      EXPECT_THROW(query->ExecSQL(), fw::EAbort) << c.What;
    } else {
      query->ExecSQL();
    }
    EXPECT_EQ(errors, 1) << c.What;
    EXPECT_EQ(before, c.Before) << c.What;
    EXPECT_EQ(query->RowsAffected(), c.RowsAffected) << c.What;
    EXPECT_FALSE(query->Active()) << c.What;
    // The text describes the first statement again.
    EXPECT_EQ(query->Text().rfind("DELETE FROM denpyou1 WHERE SNo = 1", 0), 0u) << c.What;
  }
}

TEST_F(QueryComponentTest, AFailureRollsBackTheTransactionTheTextStarted) {
  std::unique_ptr<TKORVALQuery> query = NewQuery(
      "START TRANSACTION;\r\n"
      "DELETE FROM denpyou1 WHERE SNo = 1;\r\n"
      "DELETE FROM nothing;\r\n"
      "COMMIT");
  EXPECT_THROW(query->ExecSQL(), EKORVALEngineError);
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 12);
  table->Close();

  // Retry: the handler mends the text's target once and the statement runs
  // again.
  query->SetSQL("DELETE FROM denpyou1 WHERE SNo = :S");
  query->ParamByName("S")->SetAsString("x");
  int errors = 0;
  query->OnQueryError = [&](fw::TDataSet&, const std::exception&, TAbortAction& action) {
    ++errors;
    query->ParamByName("S")->SetAsInteger(4);
    action = TAbortAction::aaRetry;
  };
  query->ExecSQL();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(query->RowsAffected(), 3);
}

// A START TRANSACTION refused because the program already holds one is not
// the text's transaction: the failure leaves the program's uncommitted rows
// alone, with or without an error handler, and the program's commit lands.
TEST_F(QueryComponentTest, ARefusedStartLeavesTheProgramsTransactionAlone) {
  for (const bool handler : {false, true}) {
    TKORVALDatabase& database = *FModule->Databases.at("AAA");
    database.Open();
    database.StartTransaction({});
    std::unique_ptr<TKORVALTable> table = NewTable();
    table->Open();
    AppendLine(*table, 90, 1, 1);
    std::unique_ptr<TKORVALQuery> query =
        NewQuery("START TRANSACTION;\r\nDELETE FROM denpyou1 WHERE SNo = 90;\r\nCOMMIT");
    if (handler) {
      query->OnQueryError = [](fw::TDataSet&, const std::exception&, TAbortAction& action) {
        action = TAbortAction::aaAbort;
      };
      EXPECT_THROW(query->ExecSQL(), fw::EAbort);
    } else {
      EXPECT_THROW(query->ExecSQL(), EKORVALEngineError);
    }
    ASSERT_TRUE(database.InTransaction()) << handler;
    table->Refresh();
    EXPECT_EQ(table->RecordCount(), 13) << handler;
    database.Commit(true);
    table->Close();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 13) << handler;
    EXPECT_TRUE(table->FindKey({fw::Variant(90), fw::Variant(1)})) << handler;
    table->Delete();
  }
}

TEST_F(QueryComponentTest, PlanExecutionTimeSaveToTableAndStatementType) {
  std::unique_ptr<TKORVALQuery> query =
      NewQuery("SELECT SNo, Sub_No, Lkingaku FROM denpyou1 WHERE Sub_No = 2 ORDER BY SNo");
  query->SetGeneratePlan(true);
  query->Open();
  ASSERT_EQ(query->Plan().size(), 1u);
  EXPECT_FALSE(query->Plan()[0].empty());
  EXPECT_GE(query->ExecutionTime(), 0.0);
  EXPECT_FALSE(query->ResultIsLive());
  query->Next();
  std::vector<int> progress;
  query->OnSaveProgress = [&](fw::TDataSet&, uint16_t percent) { progress.push_back(percent); };
  query->SaveToTable("", "saved");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(query->FieldByName("SNo")->AsInteger(), 2);  // where it was
  query->Close();
  std::unique_ptr<TKORVALTable> saved = NewTable("saved");
  saved->Open();
  ASSERT_EQ(saved->RecordCount(), 4);
  saved->Last();
  EXPECT_EQ(saved->FieldByName("SNo")->AsInteger(), 4);
  EXPECT_EQ(saved->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(4002));
  // Nothing happens without a result.
  query->SaveToTable("", "other");
  EXPECT_FALSE(NewTable("other")->Exists());

  // The public type of a prepared statement.
  EXPECT_EQ(query->SQLStatementType(), TSQLStatementType::stUnknown);  // closed: unprepared
  query->SetSQL("CREATE INDEX code ON denpyou1 (Lcode)");
  query->Prepare();
  EXPECT_EQ(query->SQLStatementType(), TSQLStatementType::stCreateIndex);
  EXPECT_EQ(int(query->SQLStatementType()), 6);
  query->UnPrepare();
}

// A live result is counted, not copied, when it opens: the count it
// reports and the rows it shows and saves are those its filter keeps.
TEST_F(QueryComponentTest, ALiveResultCountsTheRowsItShows) {
  std::unique_ptr<TKORVALQuery> query =
      NewQuery("SELECT SNo, Sub_No, Lkingaku * 2 AS twice FROM denpyou1 WHERE Sub_No > 1");
  query->SetRequestLive(true);
  query->SetGeneratePlan(true);
  query->Open();
  ASSERT_TRUE(query->ResultIsLive());
  std::string plan;
  for (const std::string& line : query->Plan()) plan += line + "\n";
  EXPECT_NE(plan.find(">>>>> 8 rows affected"), std::string::npos) << plan;
  EXPECT_EQ(query->RecordCount(), 8);
  EXPECT_EQ(query->FieldByName("twice")->AsInteger(), 2004);
  query->SaveToTable("", "saved");
  query->Close();
  std::unique_ptr<TKORVALTable> saved = NewTable("saved");
  saved->Open();
  EXPECT_EQ(saved->RecordCount(), 8);
  saved->Last();
  EXPECT_EQ(saved->FieldByName("twice")->AsInteger(), 8006);
}

TEST_F(QueryComponentTest, TableNameBlankStatementsAndTheResultAsAParameter) {
  std::unique_ptr<TKORVALQuery> query = NewQuery("DELETE FROM denpyou1 WHERE SNo = :S");
  EXPECT_EQ(query->TableName(), "");
  EXPECT_EQ(query->LocaleID(), 0);
  query->Prepare();
  EXPECT_EQ(query->TableName(), "denpyou1");
  query->UnPrepare();

  // A statement of blanks between two reaches the engine, which finds no
  // statement in it; the statement after it is not lost.
  query->SetSQL("DELETE FROM denpyou1 WHERE SNo = 4; ; DELETE FROM denpyou1 WHERE SNo = 3");
  std::vector<std::string> errors;
  query->OnQueryError = [&](fw::TDataSet&, const std::exception& e, TAbortAction&) {
    errors.push_back(e.what());
  };
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 6);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Missing SELECT"), std::string::npos) << errors[0];
  query->OnQueryError = nullptr;

  // The open result's rows as a BLOB parameter, and from it into a table.
  query->SetSQL("SELECT * FROM denpyou1 ORDER BY SNo, Sub_No");
  TKORVALParams params;
  TKORVALParam& rows = *params.CreateParam(fw::TFieldType::ftUnknown, "Rows");
  EXPECT_NE(Message([&] { rows.Assign(*query); }), "");  // not open
  query->Open();
  ASSERT_EQ(query->RecordCount(), 6);
  rows.Assign(*query);
  EXPECT_EQ(rows.DataType(), fw::TFieldType::ftBlob);
  fw::TMemoryStream fromQuery, fromParam;
  query->SaveToStream(fromQuery);
  rows.SaveToStream(fromParam);
  EXPECT_EQ(fromParam.Data(), fromQuery.Data());
  query->Close();
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->SetExclusive(true);
  table->Open();
  table->EmptyTable();
  rows.AssignTo(*table);
  EXPECT_EQ(table->RecordCount(), 6);
  table->Last();
  EXPECT_EQ(SNo(*table), 2);
}

// A live result over a table whose first field is hidden: the cache leaves
// that field out and numbers the others from 1, so every column, plain or
// computed, sits elsewhere in the cache's record than in the table's.
class LiveCachedUpdatesTest : public QueryComponentTest {
protected:
  struct TRow {
    bool HasSecret;
    int Secret, Code;
    std::string Name;
    int Amount;
    std::string Memo;
    bool operator==(const TRow&) const = default;
    friend void PrintTo(const TRow& r, std::ostream* os) {
      *os << (r.HasSecret ? std::to_string(r.Secret) : "null") << " " << r.Code << " " << r.Name
          << " " << r.Amount << " " << r.Memo;
    }
  };
  using TBooks = testing::TSlipBooks;

  void SetUp() override {
    QueryComponentTest::SetUp();
    TKORVALDatabase& data = *FModule->Databases["AAA"];
    data.Open();
    FBooks = std::make_unique<TBooks>(data);
    FBooks->Create("kakushi", {{"Secret", DATATYPE_INTEGER, 0, 0, true},
                               {"Code", DATATYPE_INTEGER},
                               {"Name", DATATYPE_STRING, 20},
                               {"Amount", DATATYPE_INTEGER},
                               {"Memo", DATATYPE_STRING, 10}});
    for (int code = 1; code <= 4; ++code) {
      FBooks->Append("kakushi", {TBooks::Int(100 + code), TBooks::Int(code),
                                 TBooks::Text("名" + std::to_string(code)), TBooks::Int(code * 10),
                                 TBooks::Text("m" + std::to_string(code))});
    }
  }
  void TearDown() override {
    FBooks.reset();
    QueryComponentTest::TearDown();
  }

  // The table's records as stored, hidden field included, in file order.
  std::vector<TRow> Stored() {
    TDataCursor& cursor = FBooks->Cursor("kakushi");
    cursor.Changes().ForceRefresh();
    std::vector<TRow> rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<uint8_t> value(32);
    const auto integer = [&](uint16_t f, bool& blank) {
      cursor.Values().GetField(f, record.data(), value.data(), blank);
      return blank ? 0 : int(int32_t(DecodeFixed32(value.data())));
    };
    const auto text = [&](uint16_t f) {
      bool blank = false;
      std::fill(value.begin(), value.end(), 0);
      cursor.Values().GetField(f, record.data(), value.data(), blank);
      return rtl::Cp932ToUtf8(reinterpret_cast<const char*>(value.data()));
    };
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      TRow row{};
      bool blank = false;
      row.Secret = integer(1, blank);
      row.HasSecret = !blank;
      row.Code = integer(2, blank);
      row.Name = text(3);
      row.Amount = integer(4, blank);
      row.Memo = text(5);
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<TBooks> FBooks;
};

TEST_F(LiveCachedUpdatesTest, EditsThroughTheCacheReachTheTableAndKeepWhatItDoesNotShow) {
  std::unique_ptr<TKORVALQuery> query = NewQuery(
      "SELECT Name AS 名前, Amount, Code, Amount * 2 AS Twice FROM kakushi WHERE Code >= 2");
  query->SetRequestLive(true);
  query->Open();
  ASSERT_TRUE(query->ResultIsLive());
  query->BeginCachedUpdates();
  EXPECT_EQ(query->RecordCount(), 3);
  ASSERT_TRUE(query->Locate("Code", fw::Variant(2), {}));
  EXPECT_EQ(query->FieldByName("名前")->AsString(), "名2");
  EXPECT_EQ(query->FieldByName("Amount")->AsInteger(), 20);
  EXPECT_EQ(query->FieldByName("Twice")->AsInteger(), 40);

  ASSERT_TRUE(query->Locate("Code", fw::Variant(3), {}));
  query->Edit();
  query->FieldByName("名前")->SetAsString("変更");
  query->FieldByName("Amount")->SetAsInteger(77);
  query->Post();
  EXPECT_EQ(query->FieldByName("Twice")->AsInteger(), 154);
  ASSERT_TRUE(query->Locate("Code", fw::Variant(4), {}));
  query->Delete();
  query->Append();
  query->FieldByName("名前")->SetAsString("新");
  query->FieldByName("Code")->SetAsInteger(9);
  query->FieldByName("Amount")->SetAsInteger(5);
  query->Post();
  // Code 2 changes in the cache and, under it, in the table: the handler
  // reads the cached values through the result's columns and skips it.
  ASSERT_TRUE(query->Locate("Code", fw::Variant(2), {}));
  query->Edit();
  query->FieldByName("Amount")->SetAsInteger(22);
  query->Post();
  std::unique_ptr<TKORVALTable> other = NewTable("kakushi");
  other->Open();
  ASSERT_TRUE(other->Locate("Code", fw::Variant(2), {}));
  other->Edit();
  other->FieldByName("Amount")->SetAsInteger(21);
  other->Post();
  other->Close();
  std::vector<std::string> seen;
  query->OnCachedUpdateError = [&](TKORVALDataSet&, TKORVALRecordDataSet& record,
                                   const std::exception&, TUpdateType, TUpdateAction& action) {
    seen.push_back(record.FieldByName("名前")->AsString() + "/" +
                   record.FieldByName("Amount")->AsString());
    action = TUpdateAction::uaSkip;
  };
  EXPECT_EQ(Stored().size(), 4u);  // nothing applied yet
  query->ApplyCachedUpdates();
  EXPECT_EQ(seen, std::vector<std::string>{"名2/22"});

  const std::vector<TRow> expected = {{true, 101, 1, "名1", 10, "m1"},
                                      {true, 102, 2, "名2", 21, "m2"},
                                      {true, 103, 3, "変更", 77, "m3"},
                                      {false, 0, 9, "新", 5, ""}};
  EXPECT_EQ(Stored(), expected);
  query->Refresh();
  ASSERT_TRUE(query->Locate("Code", fw::Variant(3), {}));
  EXPECT_EQ(query->FieldByName("Twice")->AsInteger(), 154);
}

}  // namespace
}  // namespace korval
