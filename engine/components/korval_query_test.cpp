// The query component over the journal table: SELECTs with parameters
// answered canned (Open and ExecSQL), several statements in one text, the
// engine's errors for texts that do not parse and for statements it cannot
// execute yet, what the error handler decides, plans and saved results.

#include <gtest/gtest.h>

#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/testing/journal_table_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/dataset/data_link.h"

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
  // A RIGHT OUTER JOIN after another join is not answered yet: the engine's
  // execution error says so.
  query->SetSQL(
      "SELECT a.SNo FROM denpyou1 a JOIN denpyou1 c ON a.SNo = c.SNo "
      "RIGHT OUTER JOIN denpyou1 b ON a.SNo = b.SNo");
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

}  // namespace
}  // namespace korval
