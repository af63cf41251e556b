// What the statements report beyond their rows: the engine's SQL trigger
// after each statement, the rights a statement kind needs, and the plan
// lines of TEXTSEARCH conditions, outer-join targets and IN sub-selects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/session/data_session.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

// The arguments of one trigger call, kept so that a test can check them after the statement has
// returned.
struct TTriggerCall {
  TDataSession* Session;
  TDataDirectory* Database;
  uint8_t Kind;
  // An own copy, since the callback receives the text only by reference.
  std::string Sql;
  double Seconds;
  int32_t Rows;
};

// Starts each test with the same small tables. No trigger is set while the constructor fills them,
// so the setup statements are never recorded.
class StatementReports : public ::testing::Test {
protected:
  // The row counts and plans below rest on these rows: code 'a' is on ids 1 and 3, 'b' on id 2,
  // and u holds 'a' alone, so id 2 has no partner in u.
  StatementReports() {
    W.Exec("CREATE TABLE t (id INTEGER, code VARCHAR(4), note VARCHAR(20), PRIMARY KEY (id))");
    W.Exec("CREATE INDEX ByCode ON t (code)");
    W.Exec("INSERT INTO t VALUES (1, 'a', 'kome mochi')");
    W.Exec("INSERT INTO t VALUES (2, 'b', 'mugi')");
    W.Exec("INSERT INTO t VALUES (3, 'a', NULL)");
    W.Exec("CREATE TABLE u (code VARCHAR(4), name VARCHAR(10), PRIMARY KEY (code))");
    W.Exec("INSERT INTO u VALUES ('a', 'alpha')");
  }
  // The trigger holds a pointer to Calls, and Calls is destroyed before W because it is declared
  // after it. Clearing the hook first keeps W's teardown from calling into a dead vector.
  ~StatementReports() override { Hooks().SetSQLTriggerCallback(nullptr, nullptr); }

  TEngineHooks& Hooks() { return W.Database().DataEngine().Hooks(); }

  // The lambda captures nothing, so the list reaches it through the client pointer. Call this
  // after any setup whose statements should not be counted.
  void Listen() {
    Hooks().SetSQLTriggerCallback(
        &Calls, [](void* client, TDataSession* session, TDataDirectory* database, uint8_t kind,
                   const AnsiString& sql, double seconds, int32_t rows) {
          static_cast<std::vector<TTriggerCall>*>(client)->push_back(
              {session, database, kind, sql, seconds, rows});
          return true;
        });
  }

  // The plan text of one statement run with the plan switched on.
  std::string PlanOf(const std::string& sql) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(sql);
    // The plan is switched on between preparation and execution, and its text is read while the
    // statement still exists. The statement really runs, so a DELETE or UPDATE passed in changes
    // the tables.
    statement.Plan().SetEnabled(true);
    if (statement.StatementKind() == skSelect)
      TSingleTableSelect(statement, W.Directory()).Execute();
    else
      W.Run(statement);
    return statement.Plan().Text();
  }

  testing::TStatementWorld W;
  std::vector<TTriggerCall> Calls;
};

// Each statement kind, once executed, reaches the trigger with its kind,
// its whole text, its rows and the handle's session and database.
TEST_F(StatementReports, EveryExecutedStatementReachesTheSQLTrigger) {
  Listen();
  // One path shared by two cases: the export writes the file that the later import reads.
  const std::string file = W.Folder().Engine("t.txt");
  // The cases share one database and depend on their order. With id 4 inserted, "id > 2" updates
  // ids 3 and 4, giving 2; deleting id 4 leaves three rows, so the export, the import into v and
  // the emptying of v each report 3. At the end t holds ids 1 to 3 again, and the last INSERT adds
  // 11, 12 and 13.
  const struct {
    std::string sql;
    uint8_t kind;
    int32_t rows;
  } cases[] = {
      {"SELECT id FROM t WHERE code = 'a'", skSelect, 2},
      {"INSERT INTO t VALUES (4, 'c', NULL)", skInsert, 1},
      {"UPDATE t SET note = 'x' WHERE id > 2", skUpdate, 2},
      {"DELETE FROM t WHERE id = 4", skDelete, 1},
      {"CREATE TABLE v (id INTEGER, code VARCHAR(4), note VARCHAR(20))", skCreateTable, 0},
      {"EXPORT TABLE t TO \"" + file + "\"", skExportTable, 3},
      {"IMPORT TABLE v FROM \"" + file + "\"", skImportTable, 3},
      {"EMPTY TABLE v", skEmptyTable, 3},
      {"ALTER TABLE v ADD b INTEGER", skAlterTable, 0},
      {"CREATE INDEX ByB ON v (b)", skCreateIndex, 0},
      {"DROP INDEX v.ByB", skDropIndex, 0},
      {"OPTIMIZE TABLE v NOBACKUP", skOptimizeTable, 0},
      {"VERIFY TABLE v", skVerifyTable, 0},
      {"REPAIR TABLE v", skRepairTable, 0},
      {"UPGRADE TABLE v", skUpgradeTable, 0},
      {"RENAME TABLE v TO w", skRenameTable, 0},
      {"DROP TABLE w", skDropTable, 0},
      {"START TRANSACTION", skStartTransaction, 0},
      {"ROLLBACK", skRollback, 0},
      {"START TRANSACTION", skStartTransaction, 0},
      {"COMMIT", skCommit, 0},
      // Skipped by IF EXISTS: executed all the same.
      {"DROP TABLE IF EXISTS nothere", skDropTable, 0},
      // The inner SELECTs are part of their statement, reported once.
      {"INSERT INTO t SELECT id + 10, code, note FROM t WHERE id IN (SELECT id FROM t)", skInsert,
       3},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the size check below counts this statement's calls alone.
    Calls.clear();
    if (c.kind == skSelect)
      EXPECT_EQ(W.Rows(c.sql).size(), static_cast<size_t>(c.rows));
    else
      W.Exec(c.sql);
    // An ASSERT rather than an EXPECT, because front() on an empty vector is undefined.
    ASSERT_EQ(Calls.size(), 1u) << c.sql;
    const TTriggerCall& call = Calls.front();
    EXPECT_EQ(call.Kind, c.kind) << c.sql;
    EXPECT_EQ(call.Sql, c.sql);
    EXPECT_EQ(call.Rows, c.rows) << c.sql;
    // Elapsed time varies from run to run, so only its sign can be checked.
    EXPECT_GE(call.Seconds, 0.0);
    EXPECT_EQ(call.Database, &W.Database());
    EXPECT_EQ(call.Session, &W.Database().DataSession());
  }
}

// A statement that fails reports nothing; a trigger that fails fails the
// statement (after its work is done).
TEST_F(StatementReports, FailuresAndTheSQLTrigger) {
  Listen();
  // Id 1 is already stored and id is the primary key, so this insert fails; the COMMIT after it
  // has no open transaction to end.
  EXPECT_THROW(W.Exec("INSERT INTO t VALUES (1, 'dup', NULL)"), EKORVALEngineError);
  EXPECT_THROW(W.Exec("COMMIT"), EKORVALEngineError);
  EXPECT_TRUE(Calls.empty());
  // Replaces the recording trigger with one that always raises, so Calls plays no further part in
  // this test.
  Hooks().SetSQLTriggerCallback(
      nullptr,
      [](void*, TDataSession*, TDataDirectory*, uint8_t, const AnsiString&, double,
         int32_t) -> bool { RaiseError(KORVAL_SQLEXEC, TErrorNames().Text("refused")); });
  EXPECT_THROW(W.Exec("INSERT INTO t VALUES (9, 'z', NULL)"), EKORVALEngineError);
  // Must come before the query below, which would otherwise reach the raising trigger as well.
  Hooks().SetSQLTriggerCallback(nullptr, nullptr);
  // Row 9 is found although its INSERT threw: the trigger's error does not undo the insert.
  EXPECT_EQ(W.Rows("SELECT id FROM t WHERE id = 9"), (Lines{"9"}));
}

TEST(StatementRights, EachKindNeedsItsRight) {
  using enum TDatabaseRightBit;
  // Kinds that name no plain read or write are settled here: an export counts as Read, an import
  // as Insert and emptying a table as Delete.
  const struct {
    uint8_t kind;
    TDatabaseRightBit right;
  } cases[] = {
      {skSelect, Read},          {skExportTable, Read},       {skInsert, Insert},
      {skImportTable, Insert},   {skUpdate, Update},          {skDelete, Delete},
      {skEmptyTable, Delete},    {skCreateTable, Create},     {skCreateIndex, Create},
      {skAlterTable, Alter},     {skOptimizeTable, Maintain}, {skVerifyTable, Maintain},
      {skRepairTable, Maintain}, {skUpgradeTable, Maintain},  {skDropTable, Drop},
      {skDropIndex, Drop},       {skRenameTable, Rename},     {skBackup, Backup},
      {skRestore, Restore},
  };
  // The kind is cast to int for the failure message, as a uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(StatementRightOfKind(c.kind), c.right) << int(c.kind);
  for (const uint8_t kind : {skUnknown, skStartTransaction, skRollback, skCommit})
    EXPECT_FALSE(StatementRightOfKind(kind).has_value()) << int(kind);
}

// Only a database server's sessions check rights: a local session runs
// its statements whatever its rights check would answer.
TEST_F(StatementReports, ALocalSessionChecksNoRights) {
  // The last callback refuses whatever it is asked. The four statements below fall under four
  // different rights (Insert, Delete, Create and Drop), so none of them may depend on its answer.
  W.Database().DataSession().SetRightsCallbacks(
      nullptr, nullptr, [](void*, TDataDirectoryBase*, uint32_t) { return false; });
  EXPECT_EQ(W.Exec("INSERT INTO t VALUES (5, 'e', NULL)"), 1);
  EXPECT_EQ(W.Exec("DELETE FROM t WHERE id = 5"), 1);
  W.Exec("CREATE TABLE v (a INTEGER)");
  W.Exec("DROP TABLE v");
  W.Database().DataSession().SetRightsCallbacks(nullptr, nullptr, nullptr);
}

// Each expected text is looked for anywhere in the plan, so neither its position nor the text
// around it is checked. Some fragments stop just before a figure, as in "estimated to cost ",
// which keeps the test free of the estimates themselves.
TEST_F(StatementReports, PlanNotesTextSearchOuterJoinTargetsAndSubQueries) {
  const struct {
    std::string sql;
    Lines lines;
  } cases[] = {
      {"SELECT id FROM t WHERE TEXTSEARCH('mochi' IN note)",
       {"WHERE Clause Execution\r\n----------------------\r\n\r\nNOTE: Optimized TEXTSEARCH() "
        "conditions do not use statistics and will show zero \r\n(0) for any I/O costs\r\n\r\n"}},
      {"DELETE FROM t WHERE NOT TEXTSEARCH('kome' IN note) AND id > 5",
       {"NOTE: Optimized TEXTSEARCH()", "NOTE: Using a NOT operator"}},
      // The WHERE's condition on the outer join's target is tested on the
      // combined rows: a filter ahead would lose the NULL rows.
      {"SELECT t.id, u.name FROM t LEFT OUTER JOIN u ON u.code = t.code WHERE u.code = 'a'",
       {"WHERE Clause Execution\r\n----------------------\r\n\r\nThe expression:\r\n\r\n"
        "u.code = 'a'\r\n\r\nwill be applied to each candidate row in the result set as the "
        "result set is \r\ngenerated due to the u table (u) being the target of an OUTER "
        "join\r\n"}},
      {"SELECT id FROM t WHERE code IN (SELECT code FROM u)",
       {"Sub-query",
        "Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\n"
        "code IN (SELECT code FROM u)\r\n\r\nis OPTIMIZED and is estimated to cost "}},
      {"UPDATE t SET note = 'n' WHERE code NOT IN (SELECT code FROM u)",
       {"Sub-Query Execution", "code NOT IN (SELECT code FROM u)", " bytes per candidate row"}},
  };
  // These cases share the tables too, but do not disturb each other: no id is above 5, so the
  // DELETE removes nothing, and the closing UPDATE changes only the note of id 2, whose code 'b'
  // is missing from u.
  for (const auto& c : cases) {
    const std::string plan = PlanOf(c.sql);
    for (const std::string& line : c.lines)
      EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
  }
  // Without TEXTSEARCH, and with the join's target unfiltered, neither note.
  const std::string plain = PlanOf(
      "SELECT t.id FROM t LEFT OUTER JOIN u ON u.code = t.code "
      "WHERE t.code = 'a'");
  EXPECT_EQ(plain.find("TEXTSEARCH"), std::string::npos);
  // The search is case-sensitive, so the "OUTER JOIN" written in the statement itself could not
  // match the note's "OUTER join".
  EXPECT_EQ(plain.find("OUTER join"), std::string::npos);
}

}  // namespace
}  // namespace korval
