// The parse elements of accepted statements: kinds, source tables, joins,
// result columns, merge chains, options, assigned columns, column and index
// definitions, and the table options of the definition statements.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

// A refused text throws out of here and fails the calling test. Callers keep the returned pointer
// in a local while they use references obtained through DataQuery().
std::unique_ptr<TQueryStatement> Prepare(const char* sql) {
  auto statement = std::make_unique<TQueryStatement>();
  statement->PrepareStatement(sql);
  return statement;
}

TEST(SqlParseSelect, EndsAtTheSemicolonAndReadsNothingAfterIt) {
  // The third text has an unclosed quote after the semicolon, which would be refused if the parser
  // read on. The statement text kept by the query leaves out the semicolon as well.
  for (const char* sql : {"SELECT a FROM t", "SELECT a FROM t;", "SELECT a FROM t; 'open"}) {
    auto s = Prepare(sql);
    EXPECT_EQ(s->StatementKind(), skSelect) << sql;
    EXPECT_EQ(s->DataQuery()->StatementText(), "SELECT a FROM t") << sql;
  }
}

TEST(SqlParseSelect, KindsOfEveryOpeningWord) {
  // Each row pairs a text with the kind the parser stores and the statement type reported for it,
  // since the two are separate enumerations.
  struct TCase {
    const char* Sql;
    uint8_t Kind;
    TSQLStatementType Type;
  } cases[] = {
      {"(SELECT a FROM t)", skSelect, stSelect},
      {"INSERT INTO t VALUES (1)", skInsert, stInsert},
      {"UPDATE t SET a = 1", skUpdate, stUpdate},
      {"DELETE FROM t", skDelete, stDelete},
      {"CREATE TABLE t (a INTEGER)", skCreateTable, stCreateTable},
      {"ALTER TABLE t DROP a", skAlterTable, stAlterTable},
      {"EMPTY TABLE t", skEmptyTable, stEmptyTable},
      {"OPTIMIZE TABLE t", skOptimizeTable, stOptimizeTable},
      {"EXPORT TABLE t TO f", skExportTable, stExportTable},
      {"IMPORT TABLE t FROM f", skImportTable, stImportTable},
      {"VERIFY TABLE t", skVerifyTable, stVerifyTable},
      {"REPAIR TABLE t", skRepairTable, stRepairTable},
      {"UPGRADE TABLE t", skUpgradeTable, stUpgradeTable},
      {"DROP TABLE t", skDropTable, stDropTable},
      {"RENAME TABLE t TO u", skRenameTable, stRenameTable},
      {"CREATE INDEX i ON t (a)", skCreateIndex, stCreateIndex},
      {"DROP INDEX t.i", skDropIndex, stDropIndex},
      {"START TRANSACTION", skStartTransaction, stStartTransaction},
      {"ROLLBACK", skRollback, stRollbackTransaction},
      {"COMMIT", skCommit, stCommitTransaction},
  };
  for (const TCase& c : cases) {
    auto s = Prepare(c.Sql);
    EXPECT_EQ(s->StatementKind(), c.Kind) << c.Sql;
    EXPECT_EQ(s->StatementType(), c.Type) << c.Sql;
    // Compares names rather than numbers, which ties the kind held by the query itself to the
    // expected one.
    EXPECT_EQ(GetStatementName(c.Kind), GetStatementName(s->DataQuery()->QueryType()));
  }
  // 21 has a name although no text in the table yields it. 99 is past the last name and past the
  // last kind, so both lookups have to fall back.
  EXPECT_EQ(GetStatementName(21), "BACKUP");
  EXPECT_EQ(GetStatementName(99), "UNKNOWN");
  EXPECT_EQ(StatementTypeOfKind(99), stUnknown);
}

TEST(SqlParseSelect, FromListWithCommaCorrelationAndJoin) {
  auto s = Prepare("SELECT * FROM t, u x JOIN v ON x.a = v.a");
  const TDataQuery& q = *s->DataQuery();
  ASSERT_EQ(q.FSourceTables.size(), 3u);
  EXPECT_EQ(q.FSourceTables[0]->FAliasName, "t");
  EXPECT_EQ(q.FSourceTables[1]->FAliasName, "x");
  EXPECT_EQ(q.FSourceTables[2]->FAliasName, "v");
  // The output order counts from 1, so it is the index plus one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(q.FSourceTables[i]->FOutputOrder, i + 1);
  EXPECT_EQ(q.FSourceTables[1]->FLine, 1);
  // Columns count from 1: in "SELECT * FROM t, u x" the t is at 15, the comma at 16 and u at 18.
  // The position is that of the table name, not of its correlation name x.
  EXPECT_EQ(q.FSourceTables[1]->FColumn, 18);
  // Three tables but one join expression: the comma adds a source table without one, and JOIN adds
  // both.
  ASSERT_EQ(q.FJoinExpressions.size(), 1u);
  EXPECT_EQ(q.FJoinExpressions[0]->FJoinType, jtInner);
  EXPECT_EQ(q.FJoinExpressions[0]->FTargetTable, q.FSourceTables[2].get());
  EXPECT_TRUE(q.FJoinedResult);
  EXPECT_TRUE(q.FSelectAllColumns);
}

TEST(SqlParseSelect, JoinKindsParenthesesAndTableReferences) {
  auto s = Prepare(
      "SELECT a FROM ((Memory\\t AS m LEFT OUTER JOIN u EXCLUSIVE ON m.a = u.a) "
      "RIGHT JOIN v ON v.a = u.a) INNER JOIN [ORDER] ON 1 = 1");
  const TDataQuery& q = *s->DataQuery();
  ASSERT_EQ(q.FSourceTables.size(), 4u);
  // The doubled backslash is C++ escaping; the statement says Memory\t. The table name keeps the
  // database part as written, while the correlation name comes from AS.
  EXPECT_EQ(q.FSourceTables[0]->FTableName, "Memory\\t");
  EXPECT_EQ(q.FSourceTables[0]->FAliasName, "m");
  EXPECT_TRUE(q.FSourceTables[1]->FExclusive);
  // In brackets a clause word such as ORDER is an ordinary table name, and the correlation name is
  // stored without the brackets.
  EXPECT_EQ(q.FSourceTables[3]->FAliasName, "ORDER");
  ASSERT_EQ(q.FJoinExpressions.size(), 3u);
  // The joins are listed in the order written, whatever the parentheses. OUTER is optional, and
  // RIGHT JOIN is still recorded as a right outer join at this stage.
  EXPECT_EQ(q.FJoinExpressions[0]->FJoinType, jtLeftOuter);
  EXPECT_EQ(q.FJoinExpressions[1]->FJoinType, jtRightOuter);
  EXPECT_EQ(q.FJoinExpressions[2]->FJoinType, jtInner);
  EXPECT_FALSE(q.FSelectAllColumns);
}

TEST(SqlParseSelect, ClausesAndOptions) {
  auto s = Prepare(
      "SELECT DISTINCT a, SUM(b) AS total, c + 1 FROM t WHERE a > ? GROUP BY a, 3 "
      "HAVING SUM(b) > 0 ORDER BY a DESC, 2 NOCASE TOP 10 LOCALE CODE 0 "
      "ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  const TDataQuery& q = *s->DataQuery();
  EXPECT_TRUE(q.FDistinctResult);
  ASSERT_EQ(q.FResultFields.size(), 3u);
  EXPECT_EQ(q.FResultFields[0]->FieldName(), "a");
  // Without AS the result name follows the field name. With AS, as in the second column, it is the
  // given name and FAutoResultName turns false.
  EXPECT_EQ(q.FResultFields[0]->FResultName, "a");
  EXPECT_FALSE(q.FResultFields[0]->FIsExpression);
  EXPECT_EQ(q.FResultFields[1]->FCalculationType, rcSum);
  EXPECT_EQ(q.FResultFields[1]->FieldName(), "b");
  EXPECT_EQ(q.FResultFields[1]->FResultName, "total");
  EXPECT_FALSE(q.FResultFields[1]->FAutoResultName);
  // The literal of a result column covers the whole item including AS, whereas the third column,
  // without AS, yields just "c + 1".
  EXPECT_EQ(q.FResultFields[1]->FExpressionLiteral, "SUM(b) AS total");
  EXPECT_TRUE(q.FResultFields[2]->FIsExpression);
  EXPECT_EQ(q.FResultFields[2]->FExpressionLiteral, "c + 1");
  EXPECT_TRUE(q.FHasExpressions);
  EXPECT_TRUE(q.FHasWhereExpression);
  EXPECT_EQ(s->ParametersCount(), 1);
  ASSERT_EQ(q.FGroupByFields.size(), 2u);
  // An integer item names a result column by number: GROUP BY 3 and ORDER BY 2 store 3 and 2 in
  // FFieldNum.
  EXPECT_EQ(q.FGroupByFields[1]->FFieldNum, 3);
  EXPECT_TRUE(q.FHavingResult);
  ASSERT_TRUE(q.FHavingExpressionTokens);
  ASSERT_EQ(q.FOrderByFields.size(), 2u);
  EXPECT_TRUE(q.FOrderByFields[0]->FDescending);
  // The literal of an ORDER BY item includes its direction word, though the direction is also kept
  // as a flag.
  EXPECT_EQ(q.FOrderByFields[0]->FExpressionLiteral, "a DESC");
  EXPECT_EQ(q.FOrderByFields[1]->FFieldNum, 2);
  EXPECT_TRUE(q.FOrderByCaseInsensitive);
  EXPECT_EQ(q.FTopRows, 10);
  EXPECT_TRUE(q.FLocaleIDSet);
  EXPECT_TRUE(q.FEncrypted);
  EXPECT_EQ(q.FEncryptionPassword, "pw");
  EXPECT_TRUE(q.FNoJoinOptimizations);
  EXPECT_TRUE(q.FJoinOptimizeCosts);
}

TEST(SqlParseSelect, AggregateExpressionsMakeHiddenColumns) {
  auto s = Prepare("SELECT SUM(a) / COUNT(a) AS avg_a, LIST(n), LIST(n, '; ') FROM t");
  const TDataQuery& q = *s->DataQuery();
  // The statement has four aggregates but two hidden columns. SUM and COUNT stand inside a larger
  // expression and each need a column of their own; the two LIST calls are whole result columns
  // and hold their calculation themselves.
  ASSERT_EQ(q.FHiddenResultFields.size(), 2u);
  EXPECT_EQ(q.FHiddenResultFields[0]->FCalculationType, rcSum);
  EXPECT_EQ(q.FHiddenResultFields[1]->FCalculationType, rcCount);
  EXPECT_TRUE(q.FHiddenResultFields[0]->FIsHidden);
  EXPECT_TRUE(q.FResultFields[0]->FIsAggregateExpression);
  EXPECT_EQ(q.FResultFields[0]->FResultName, "avg_a");
  EXPECT_TRUE(q.FHasAggregateCalcs);
  // The first LIST names no separator and gets the default comma; the second overrides it for its
  // own column, so the setting is not shared.
  EXPECT_EQ(q.FResultFields[1]->FListSeparator, ",");
  EXPECT_EQ(q.FResultFields[2]->FListSeparator, "; ");
}

TEST(SqlParseSelect, IdentityAloneAndEmptyPassword) {
  auto s = Prepare("SELECT @@IDENTITY");
  // This form has no FROM clause. It is recorded as a flag on the query, and no result column is
  // made for @@IDENTITY.
  EXPECT_TRUE(s->DataQuery()->FIdentityOnly);
  EXPECT_TRUE(s->DataQuery()->FResultFields.empty());
  auto e = Prepare("SELECT a FROM t ENCRYPTED WITH ''");
  // FEncryptedSet says that the clause was written and is kept apart from FEncrypted, which stays
  // false for this text.
  EXPECT_FALSE(e->DataQuery()->FEncrypted);
  EXPECT_TRUE(e->DataQuery()->FEncryptedSet);
}

TEST(SqlParseSelect, IntoWritesATableNeverALiveResult) {
  TQueryStatement s;
  // The live result is requested before the text is read, so the check below shows that INTO
  // overrides the request and not that the request was missing.
  s.SetWantLiveResult(true);
  s.PrepareStatement("SELECT a INTO \"Result\" FROM t");
  EXPECT_EQ(s.DataQuery()->FResultTableName, "Result");
  EXPECT_FALSE(s.DataQuery()->FWantLiveResult);
}

TEST(SqlParseSelect, MergeChainTakesOrderByAndOptionsForTheWhole) {
  auto s = Prepare("SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY 1 TOP 5");
  const TDataQuery& q = *s->DataQuery();
  ASSERT_EQ(q.FMergeQueries.size(), 1u);
  // The merge type sits on the query that follows the operator, and the first SELECT is the parent
  // that owns the list.
  EXPECT_EQ(q.FMergeQueries[0]->FMergeType, mtUnionAll);
  EXPECT_EQ(q.FMergeQueries[0]->ParentQuery(), &q);
  // ORDER BY and TOP stand after the second SELECT but are stored on the first, which represents
  // the whole chain. The merged query keeps -1, the value of a query without TOP.
  EXPECT_EQ(q.FTopRows, 5);
  EXPECT_TRUE(q.FOrderedResult);
  EXPECT_EQ(q.FMergeQueries[0]->FTopRows, -1);

  auto t =
      Prepare("SELECT a FROM t INTERSECT (SELECT a FROM u) EXCEPT DISTINCT SELECT a FROM v TOP 5");
  const TDataQuery& r = *t->DataQuery();
  // The chain is flat: both later queries hang on the first, in the order written. INTERSECT alone
  // and EXCEPT DISTINCT give the plain merge types, as opposed to the ALL forms.
  ASSERT_EQ(r.FMergeQueries.size(), 2u);
  EXPECT_EQ(r.FMergeQueries[0]->FMergeType, mtIntersect);
  EXPECT_TRUE(r.FMergeQueries[0]->FUsingParentheses);
  EXPECT_EQ(r.FMergeQueries[1]->FMergeType, mtExcept);
  // This chain has no ORDER BY, and TOP 5 stays with the last SELECT while the first keeps -1.
  // Compare the chain above, where TOP follows ORDER BY and goes to the first.
  EXPECT_EQ(r.FMergeQueries[1]->FTopRows, 5);
  EXPECT_EQ(r.FTopRows, -1);
}

TEST(SqlParseSelect, SubSelectIsOwnedAndOrderedAutomatically) {
  auto s = Prepare("SELECT a FROM t WHERE a IN (SELECT b FROM u) AND c = ?");
  const TDataQuery& q = *s->DataQuery();
  ASSERT_EQ(q.FSubQueries.size(), 1u);
  const TDataQuery& sub = *q.FSubQueries[0];
  EXPECT_EQ(sub.FSubSelectType, stSubSelect);
  // The sub-select has no ORDER BY in the text. The parser adds an item for its first column, with
  // number 1 and literal "1", and marks the order as automatic.
  EXPECT_TRUE(sub.FAutoOrderedResult);
  ASSERT_EQ(sub.FOrderByFields.size(), 1u);
  EXPECT_EQ(sub.FOrderByFields[0]->FFieldNum, 1);
  EXPECT_EQ(sub.FOrderByFields[0]->FExpressionLiteral, "1");
  // The sub-select's text is kept without the parentheses around it.
  EXPECT_EQ(sub.StatementText(), "SELECT b FROM u");
  // The marker stands after the sub-select, so this also shows that reading goes on correctly in
  // the outer query.
  EXPECT_EQ(s->ParametersCount(), 1);
}

// Sub-selects nest through the expression parser's nesting bound: a text
// nested past it is a parse error, never a stack overflow.
TEST(SqlParseSelect, DeeplyNestedSubSelectsAreRefused) {
  // Builds 400 nested IN sub-selects with all parentheses closed, so the depth is the one thing
  // wrong with the text.
  std::string sql;
  for (int i = 0; i < 400; ++i) sql += "SELECT a FROM t WHERE a IN (";
  sql += "SELECT a FROM t";
  sql.append(400, ')');
  TQueryStatement statement;
  try {
    statement.PrepareStatement(sql);
    // Reached when the text is accepted. The error code is checked in the handler, so another kind
    // of engine error does not pass for the expected one.
    ADD_FAILURE() << "parsed";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_SQLPARSE);
  }
  // 65536 parentheses: a count that wraps in 16 bits would see none open.
  for (size_t count : {size_t{1}, size_t{65536}, size_t{100000}}) {
    // No parenthesis is closed in any of these texts, so each has to be refused, from a single
    // open one up to 100000.
    TQueryStatement s;
    EXPECT_THROW(s.PrepareStatement("SELECT * FROM " + std::string(count, '(') + "t"),
                 EKORVALEngineError)
        << count;
  }
}

TEST(SqlParseChanges, InsertForms) {
  auto v = Prepare("INSERT INTO t VALUES (1, 'x', ?)");
  const TDataQuery& q = *v->DataQuery();
  // Without a column list a single "*" stands for all columns, so there is one assigned column
  // against three values.
  ASSERT_EQ(q.FUpdateFields.size(), 1u);
  EXPECT_EQ(q.FUpdateFields[0]->FFieldName, "*");
  EXPECT_EQ(q.FUpdateValues.size(), 3u);
  EXPECT_EQ(v->TableName(), "t");
  EXPECT_EQ(v->ParametersCount(), 1);

  auto c =
      Prepare("INSERT INTO t x EXCLUSIVE (a, x.b) SELECT a, b FROM u COMMIT INTERVAL 100 FLUSH");
  const TDataQuery& r = *c->DataQuery();
  ASSERT_EQ(r.FUpdateFields.size(), 2u);
  // The correlation name x is declared before the column list and may qualify a column in it: x.b
  // is stored as field b with alias x.
  EXPECT_EQ(r.FUpdateFields[1]->FAliasName, "x");
  EXPECT_TRUE(r.FSourceTables[0]->FExclusive);
  ASSERT_EQ(r.FSubQueries.size(), 1u);
  EXPECT_EQ(r.FSubQueries[0]->FSubSelectType, stInsertSelect);
  // COMMIT INTERVAL 100 FLUSH comes after the SELECT but is stored on the INSERT, not on the
  // sub-query.
  EXPECT_EQ(r.FCommitInterval, 100);
  EXPECT_TRUE(r.FCommitIntervalSet);
  EXPECT_TRUE(r.FCommitFlush);

  // A parenthesis after the table name may open a column list or a SELECT. Here it has to be taken
  // as the SELECT, which leaves "*" as the column list.
  auto p = Prepare("INSERT INTO t (SELECT a FROM u)");
  EXPECT_EQ(p->DataQuery()->FUpdateFields[0]->FFieldName, "*");
  EXPECT_EQ(p->DataQuery()->FSubQueries.size(), 1u);
}

TEST(SqlParseChanges, UpdateAndDelete) {
  auto u = Prepare(
      "UPDATE t AS x SET a = x.b + 1, c = ? FROM t x LEFT JOIN w ON w.a = x.a, v "
      "WHERE x.a = v.a COMMIT FLUSH");
  const TDataQuery& q = *u->DataQuery();
  EXPECT_EQ(q.FUpdateFields.size(), 2u);
  EXPECT_EQ(q.FUpdateValues.size(), 2u);
  // The target appears again in FROM as "t x" and is not counted twice: the tables are x, w and v.
  // That puts w at index 1, ahead of the comma table v.
  ASSERT_EQ(q.FSourceTables.size(), 3u);
  EXPECT_EQ(q.FSourceTables[1]->FAliasName, "w");
  EXPECT_EQ(q.FJoinExpressions.size(), 1u);
  EXPECT_TRUE(q.FJoinedResult);
  EXPECT_TRUE(q.FCommitFlush);
  EXPECT_EQ(u->TableName(), "t");

  auto d = Prepare("DELETE FROM t, u WHERE t.a = u.a COMMIT INTERVAL 5 NOJOINOPTIMIZE");
  // The comma in DELETE FROM adds a second source table, to which the WHERE condition then refers.
  EXPECT_EQ(d->DataQuery()->FSourceTables.size(), 2u);
  EXPECT_TRUE(d->DataQuery()->FNoJoinOptimizations);
  EXPECT_EQ(d->DataQuery()->FCommitInterval, 5);
}

TEST(SqlParseDefinitions, CreateTableColumnsAndKeys) {
  // One statement with nearly all column attributes and table options. Its versions are written
  // MINOR first, and its table clauses follow the primary key without commas, since the options
  // are read one after another.
  auto s = Prepare(
      "CREATE TABLE IF NOT EXISTS \"t\" (a INTEGER, b VARCHAR(20) DESCRIPTION 'B' NOT NULL "
      "UNIQUE DEFAULT -5 MIN 'a' MAXIMUM CURRENT_DATE CHARCASE UPPER COMPRESS 3, "
      "c DECIMAL(10,2), d BYTES(4), e INT IDENTITY, "
      "PRIMARY KEY (a DESC) COMPRESS FULL NOKEYSTATS "
      "TEXT INDEX (b) STOP WORDS 'x  y' SPACE CHARS ',.' INCLUDE CHARS '-' "
      "DESCRIPTION 'tab' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
      "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 7)");
  const TDataQuery& q = *s->DataQuery();
  EXPECT_TRUE(q.FOnlyIfNotExists);
  EXPECT_EQ(q.FResultTableName, "t");
  ASSERT_EQ(q.FCreateFields.size(), 5u);
  const TCreateField& b = *q.FCreateFields[1];
  EXPECT_EQ(b.FDataType, DATATYPE_STRING);
  EXPECT_EQ(b.FLength, 20);
  EXPECT_EQ(b.FDescription, "B");
  EXPECT_TRUE(b.FRequired && b.FRequiredSet);
  // Default, minimum and maximum are kept as text: the sign stays with "-5", and CURRENT_DATE is
  // stored as the word, not as a date.
  EXPECT_EQ(b.FDefaultValue, "-5");
  EXPECT_EQ(b.FMinimumValue, "a");
  EXPECT_EQ(b.FMaximumValue, "CURRENT_DATE");
  EXPECT_EQ(b.FCharCase, 2);
  EXPECT_EQ(b.FCompression, 3);
  EXPECT_EQ(q.FCreateFields[2]->FDataType, DATATYPE_BCD);
  // For DECIMAL(10,2) the second number is the scale. For BYTES(4) the number becomes the length.
  EXPECT_EQ(q.FCreateFields[2]->FDecimals, 2);
  EXPECT_EQ(q.FCreateFields[3]->FLength, 4);
  EXPECT_EQ(q.FCreateFields[4]->FSubType, SUBTYPE_AUTOINC);
  // The literal is the bare column name; DECIMAL(10,2) is not part of it.
  EXPECT_EQ(q.FCreateFields[2]->FExpressionLiteral, "c");
  ASSERT_EQ(q.FCreateIndexes.size(), 2u);
  // The UNIQUE attribute of column b makes an index named after the column. It comes first because
  // the columns are read before the PRIMARY KEY clause.
  EXPECT_TRUE(q.FCreateIndexes[0]->FUnique);
  EXPECT_EQ(q.FCreateIndexes[0]->FIndexName, "b");
  EXPECT_EQ(q.FCreateIndexes[0]->FFieldsList[0]->FFieldName, "b");
  const TCreateIndex& key = *q.FCreateIndexes[1];
  EXPECT_TRUE(key.FIndexName.empty());
  // The flag records the word UNIQUE, which this clause does not contain; a primary key does not
  // set it by itself.
  EXPECT_FALSE(key.FUnique);
  EXPECT_TRUE(key.FFieldsList[0]->FDescending);
  EXPECT_EQ(key.FCompressionLevel, icFull);
  EXPECT_TRUE(key.FNoKeyStats);
  ASSERT_TRUE(q.FCreateTextIndex);
  // The two blanks between x and y are split one by one, which yields the empty word in the
  // middle.
  EXPECT_EQ(q.FStopWords, (std::vector<AnsiString>{"x", "", "y"}));
  EXPECT_TRUE(q.FSpaceChars.Contains(',') && q.FSpaceChars.Contains('.') &&
              !q.FSpaceChars.Contains('-'));
  EXPECT_TRUE(q.FIncludeChars.Contains('-'));
  EXPECT_EQ(q.FDescription, "tab");
  EXPECT_EQ(q.FIndexPageSize, 8192);
  EXPECT_EQ(q.FBlobBlockSize, 1024);
  EXPECT_EQ(q.FUserMajorVersion, 2);
  EXPECT_EQ(q.FUserMinorVersion, 3);
  EXPECT_EQ(q.FLastAutoInc, 7);
  // Set by LAST AUTOINC, the last option of the statement.
  EXPECT_TRUE(q.FStructureAltered);
  EXPECT_EQ(s->TableName(), "t");
}

// A table-level word after a comma ends the columns; in brackets it is a
// column; directly after a type it belongs to the column.
TEST(SqlParseDefinitions, TableLevelWordsEndTheColumns) {
  auto a = Prepare("CREATE TABLE t (a INTEGER, DESCRIPTION 'x')");
  EXPECT_EQ(a->DataQuery()->FCreateFields.size(), 1u);
  // The description lands on the table here, because the comma before it had ended column a.
  EXPECT_EQ(a->DataQuery()->FDescription, "x");
  auto b = Prepare("CREATE TABLE t (a INTEGER, [DESCRIPTION] VARCHAR(5))");
  EXPECT_EQ(b->DataQuery()->FCreateFields.size(), 2u);
  auto c = Prepare("CREATE TABLE t (a INTEGER DESCRIPTION 'x')");
  EXPECT_EQ(c->DataQuery()->FCreateFields[0]->FDescription, "x");
  // This flag belongs to the query, so it shows that the table got no description when the column
  // took it.
  EXPECT_FALSE(c->DataQuery()->FDescriptionSet);
}

TEST(SqlParseDefinitions, CreateIndexFlagsInEitherOrder) {
  // NOCASE stands first here, the order that a single ParseIndexFlags call would not accept; the
  // flags already found before ParseCreateIndex make up the difference.
  auto s = Prepare("CREATE NOCASE UNIQUE INDEX IF NOT EXISTS i ON t (a, b DESC) COMPRESS DUPBYTE");
  const TCreateIndex& i = *s->DataQuery()->FCreateIndexes[0];
  EXPECT_TRUE(i.FUnique && i.FCaseInsensitive);
  EXPECT_EQ(i.FIndexName, "i");
  EXPECT_EQ(i.FFieldsList.size(), 2u);
  EXPECT_EQ(i.FCompressionLevel, icDuplicateByte);
  EXPECT_TRUE(s->DataQuery()->FOnlyIfNotExists);
  EXPECT_EQ(s->TableName(), "t");
}

TEST(SqlParseDefinitions, AlterTableItems) {
  auto s = Prepare(
      "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS x INTEGER AT 2 NOT NULL, "
      "REDEFINE a b VARCHAR(20), REDEFINE c VARCHAR(5), DROP COLUMN IF EXISTS d, "
      "DROP CONSTRAINT k PRIMARY KEY, ADD PRIMARY KEY (x), DESCRIPTION 'y' NOBACKUP");
  const TDataQuery& q = *s->DataQuery();
  EXPECT_TRUE(q.FOnlyIfExists);
  // Six items split into two lists: four for columns and two for keys, each in the order written.
  // The DESCRIPTION after the last comma is no item and is read as a table option.
  ASSERT_EQ(q.FCreateFields.size(), 4u);
  EXPECT_TRUE(q.FCreateFields[0]->FAddField && q.FCreateFields[0]->FOnlyIfNotExists);
  EXPECT_EQ(q.FCreateFields[0]->FAtPos, 2);
  EXPECT_TRUE(q.FCreateFields[0]->FRequired);
  // "REDEFINE a b VARCHAR(20)" has both an old and a new name, and the length comes from the type
  // after the new one.
  EXPECT_EQ(q.FCreateFields[1]->FFieldName, "a");
  EXPECT_EQ(q.FCreateFields[1]->FNewFieldName, "b");
  EXPECT_EQ(q.FCreateFields[1]->FLength, 20);
  // In "REDEFINE c VARCHAR(5)" the word after the name is a type, so it must not end up as the new
  // name.
  EXPECT_EQ(q.FCreateFields[2]->FNewFieldName, "");
  EXPECT_EQ(q.FCreateFields[2]->FLength, 5);
  EXPECT_TRUE(q.FCreateFields[3]->FDropField && q.FCreateFields[3]->FOnlyIfExists);
  ASSERT_EQ(q.FCreateIndexes.size(), 2u);
  EXPECT_TRUE(q.FCreateIndexes[0]->FDropIndex);
  EXPECT_TRUE(q.FCreateIndexes[1]->FAddIndex);
  EXPECT_EQ(q.FDescription, "y");
  EXPECT_TRUE(q.FNoBackups);
  // With no items at all the statement consists of table options.
  auto o = Prepare("ALTER TABLE t DESCRIPTION 'x'");
  EXPECT_TRUE(o->DataQuery()->FDescriptionSet);
}

TEST(SqlParseDefinitions, MaintenanceAndTransactions) {
  auto r = Prepare("REPAIR TABLE IF EXISTS t FORCEINDEXREBUILD");
  EXPECT_TRUE(r->DataQuery()->FForceIndexRebuild);
  auto o = Prepare("OPTIMIZE TABLE t ON i NOBACKUP");
  EXPECT_EQ(o->DataQuery()->FResultIndexName, "i");
  EXPECT_TRUE(o->DataQuery()->FNoBackups);
  auto n = Prepare("RENAME TABLE t TO u");
  EXPECT_EQ(n->DataQuery()->FNewResultTableName, "u");
  auto d = Prepare("DROP INDEX t.i");
  EXPECT_EQ(d->DataQuery()->FResultIndexName, "i");
  // Without a dot no index is named, and the text is still accepted.
  auto t = Prepare("DROP INDEX t");
  EXPECT_EQ(t->DataQuery()->FResultIndexName, "");
  auto e = Prepare(
      "EXPORT TABLE t EXCLUSIVE TO [C:\\out.csv] DELIMITER ';' WITH HEADERS COLUMNS (a, [b c]) "
      "DATE 'yyyy/mm/dd' TIME 'hh:mm' DECIMAL ','");
  const TDataQuery& x = *e->DataQuery();
  EXPECT_TRUE(x.FResultExclusive);
  // The brackets are stripped and the backslash is kept; the doubled one is C++ escaping. The same
  // holds for the column [b c], whose blank survives.
  EXPECT_EQ(x.FResultFile, "C:\\out.csv");
  EXPECT_EQ(x.FDelimiter, ';');
  EXPECT_TRUE(x.FHeaders);
  ASSERT_TRUE(x.FFields);
  EXPECT_EQ(*x.FFields, (std::vector<AnsiString>{"a", "b c"}));
  EXPECT_EQ(x.FDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(x.FTimeFormat, "hh:mm");
  EXPECT_EQ(x.FDecSeparator, ',');
  // IMPORT without options shows the defaults: a comma as delimiter, no column list and the two
  // formats set before the clauses are read.
  auto i = Prepare("IMPORT TABLE t FROM \"in.csv\"");
  EXPECT_EQ(i->DataQuery()->FDelimiter, ',');
  EXPECT_FALSE(i->DataQuery()->FFields);
  EXPECT_EQ(i->DataQuery()->FDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(i->DataQuery()->FTimeFormat, "hh:mm:ss.zzz ampm");
  auto s = Prepare("START TRANSACTION WITH a, b");
  // The list exists when WITH is written. The plain START TRANSACTION below leaves the pointer
  // null, which differs from an empty list.
  ASSERT_TRUE(s->DataQuery()->FTransactionTables);
  EXPECT_EQ(s->DataQuery()->FTransactionTables->size(), 2u);
  EXPECT_FALSE(Prepare("START TRANSACTION")->DataQuery()->FTransactionTables);
  EXPECT_TRUE(Prepare("COMMIT WORK FLUSH")->DataQuery()->FCommitFlush);
  EXPECT_EQ(Prepare("ROLLBACK WORK")->TableName(), "");
}

// Parameter values reach the "?" tokens in marker order: a NULL flag, a
// fixed-width value, a memo by address (kept zero-terminated), and values
// beyond the markers ignored; a marker without a value keeps the last one.
TEST(SqlParameters, ValuesReachTheMarkersInOrder) {
  auto s = Prepare("SELECT a FROM t WHERE a = ? AND b = ? AND c = ?");
  ASSERT_EQ(s->ParametersCount(), 3);
  const char memo[] = "hello";
  const uint8_t* address = reinterpret_cast<const uint8_t*>(memo);
  uint8_t buffer[64] = {};
  TFieldDefinition nullInt, someInt, memoText, extra;
  nullInt.DataType = someInt.DataType = extra.DataType = DATATYPE_INTEGER;
  nullInt.DataSize = someInt.DataSize = extra.DataSize = 4;
  // Each value starts with a flag byte, 0 for NULL and 1 for present, followed by the data. The
  // first integer is NULL at offset 0; the second has its flag at 8 and 42 in the first data byte
  // at 9.
  nullInt.Offset = 0;
  buffer[0] = 0;
  someInt.Offset = 8;
  buffer[8] = 1;
  buffer[9] = 42;
  memoText.DataType = DATATYPE_BLOB;
  memoText.SubType = SUBTYPE_MEMO;
  memoText.Offset = 16;
  // The memo has its flag at 16, the length 5 in the four bytes from 17, and the address from 21.
  // The address is copied with memcpy because 21 is no aligned offset for a pointer.
  buffer[16] = 1;
  buffer[17] = 5;
  std::memcpy(buffer + 21, &address, sizeof address);
  const TFieldDefinition* definitions[] = {&nullInt, &someInt, &memoText, &extra};
  // Four definitions for three markers: the fourth has to be ignored.
  s->SetStatementParameters(4, definitions, buffer);
  const auto& p = s->ConstantParameters();
  EXPECT_TRUE(p[0]->IsNull());
  EXPECT_FALSE(p[1]->IsNull());
  EXPECT_EQ(p[1]->Value()[0], 42);
  EXPECT_EQ(p[2]->DataType(), DATATYPE_BLOB);
  // Five characters plus the terminating zero.
  EXPECT_EQ(p[2]->DataSize(), 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(p[2]->Value()), "hello");
  buffer[9] = 7;
  // Two values for three markers. The second marker takes the new 7, and the memo of the third
  // stays as the first call left it.
  s->SetStatementParameters(2, definitions, buffer);
  EXPECT_EQ(p[1]->Value()[0], 7);
  EXPECT_EQ(p[2]->DataSize(), 6);
}

// A second text, also after a refused one, is read into an empty query.
TEST(SqlParameters, ASecondTextStartsFromAnEmptyQuery) {
  TQueryStatement s;
  // The extra word y after the correlation name x makes this text fail with its columns already
  // read. Had they been kept, the count below would be larger than one.
  EXPECT_THROW(s.PrepareStatement("SELECT a, b FROM t x y"), EKORVALEngineError);
  s.PrepareStatement("SELECT c FROM u WHERE c = ?");
  EXPECT_EQ(s.DataQuery()->FResultFields.size(), 1u);
  EXPECT_EQ(s.DataQuery()->FSourceTables.size(), 1u);
  EXPECT_EQ(s.ParametersCount(), 1);
  EXPECT_EQ(s.DataQuery()->FCreateFields.size(), 0u);
}

// Execution errors carry 11950, the message and the database's name.
TEST(SqlParameters, ExecuteErrorsNameTheDatabase) {
  TQueryStatement s(TStatementSettings{"DB"});
  s.PrepareStatement("SELECT a FROM t");
  try {
    // ExecuteError is expected to throw, so the next line is reached when it returns.
    s.DataQuery()->ExecuteError("boom");
    ADD_FAILURE();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_SQLEXEC);
    EXPECT_EQ(e.ErrorMessage(), "boom");
    EXPECT_EQ(e.ErrorDatabaseName(), "DB");
  }
}

TEST(SqlParameters, LiveRequestAndRowLimitReachTheQuery) {
  TQueryStatement s;
  s.SetWantLiveResult(true);
  s.SetMaxNumOfRows(20);
  s.PrepareStatement("SELECT a FROM t");
  EXPECT_TRUE(s.DataQuery()->FWantLiveResult);
  EXPECT_EQ(s.DataQuery()->FMaxNumOfRows, 20);
  // The limit is set before the text is read and again afterwards; the second call has to reach
  // the query that already exists.
  s.SetMaxNumOfRows(5);
  EXPECT_EQ(s.DataQuery()->FMaxNumOfRows, 5);
  TQueryStatement d;
  d.SetMaxNumOfRows(20);
  d.PrepareStatement("DELETE FROM t");
  // The row limit is not handed to a DELETE, whose query keeps -1.
  EXPECT_EQ(d.DataQuery()->FMaxNumOfRows, -1);
  // No live result was requested on this statement, yet the flag is true, so true is the value a
  // statement starts with.
  EXPECT_TRUE(d.DataQuery()->FWantLiveResult);
}

}  // namespace
}  // namespace korval
