// The statement parser against a table of statements: every grammar branch
// of the dialect, the exact message of each refusal with its line and
// column, and the parse elements of the statements that are accepted.

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/statement/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

struct TParseError {
  // The text is parsed as C++ sees it after escapes, which matters when counting columns: db\\5 in
  // the source is one backslash in the SQL, so the 5 in "SELECT * FROM db\\5" stands at column 18,
  // not 19.
  const char* Sql;
  // Compared whole, so spacing and case count, including the two spaces in "found  in" of the
  // invalid expression texts. Long texts are split into adjacent literals, which C++ joins with
  // nothing between them, so each piece must carry its own space at the break. The wording depends
  // on where parsing stops: input that runs out gives "Missing BY", while a wrong token gives
  // "Expected BY but instead found a". A quoted string is shown with its quotes.
  const char* Message;
  int32_t Line;
  // Counted from 1 on each line, with a tab as one column. It is normally the first character of
  // the refused token, or one past the end when something is missing: "SELECT" is six characters
  // long, so its missing expression is at 7. Some checks point back to an earlier place:
  // VARCHAR(0) is reported at 17, where the column name a stands, and the duplicate t in "FROM t,
  // u t" at the first t, column 15, not the second at 20. A bad DECIMAL scale is reported at the
  // scale itself, column 30.
  int32_t Column;
};

// Each statement fails with engine error 11949 with this text and position.
const TParseError PARSE_ERRORS[] = {
    {"SELECT", "Missing expression in SELECT SQL statement", 1, 7},
    {"SELEC * FROM t",
     "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
     "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SELEC "
     "in SQL statement",
     1, 1},
    {"SELECT a AS 'x' FROM t", "Expected column name but instead found 'x' in SELECT SQL statement",
     1, 13},
    {"SELECT * FROM t ORDER BY a UNION SELECT * FROM u",
     "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
    {"SELECT * FROM (t)", "Expected end of statement but instead found ) in SELECT SQL statement",
     1, 17},
    {"SELECT * FROM (t JOIN u ON t.a = u.a", "Missing ) in SELECT SQL statement", 1, 37},
    {"SELECT * FROM t, u t", "Duplicate table or table correlation name t in SELECT SQL statement",
     1, 15},
    {"SELECT * FROM t INTO x",
     "Expected end of statement but instead found x in SELECT SQL statement", 1, 22},
    {"INSERT INTO x SELECT * INTO y FROM t",
     "Invalid expression INTO found  in SELECT SQL statement", 1, 24},
    {"UPDATE t SET a = 1 FROM u",
     "Expected UPDATE table name but instead found u in UPDATE SQL statement", 1, 25},
    {"SELECT @ IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement", 1, 10},
    {"SELECT a + SUM(b) FROM t",
     "Invalid use of non-aggregated column in expression in SELECT SQL statement", 1, 8},
    {"SELECT SUM(MAX(b)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement",
     1, 8},
    {"SELECT * FROM t ORDER BY 'x'",
     "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
     "'x' in SELECT SQL statement",
     1, 26},
    {"SELECT * FROM t ORDER BY UPPER(a)",
     "Expected column name, or constant value but instead found UPPER in SELECT SQL statement", 1,
     26},
    {"SELECT * FROM t LOCALE CODE 5",
     "Expected locale code but instead found 5 in SELECT SQL statement", 1, 29},
    {"SELECT * FROM t LOCALE ANSI",
     "Expected locale constant but instead found ANSI in SELECT SQL statement", 1, 24},
    {"SELECT * FROM t ENCRYPTED 'x'", "Expected WITH but instead found 'x' in SELECT SQL statement",
     1, 27},
    {"SELECT * FROM t ENCRYPTED WITH x",
     "Expected String but instead found x in SELECT SQL statement", 1, 32},
    {"SELECT * FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1,
     21},
    {"SELECT * FROM t INNER u ON a = b",
     "Expected JOIN but instead found u in SELECT SQL statement", 1, 23},
    {"SELECT * FROM t LEFT OUTER u", "Expected JOIN but instead found u in SELECT SQL statement", 1,
     28},
    {"SELECT * FROM t JOIN u WHERE", "Missing ON in SELECT SQL statement", 1, 29},
    {"SELECT * FROM t JOIN u ON t.a = u.a FULL",
     "Invalid expression FULL found  in SELECT SQL statement", 1, 37},
    {"SELECT * FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
    {"SELECT * FROM t ORDER a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
    {"INSERT x VALUES (1)", "Expected INTO but instead found x in INSERT SQL statement", 1, 8},
    {"INSERT INTO x (a, b) 5",
     "Expected VALUES or SELECT but instead found 5 in INSERT SQL statement", 1, 22},
    {"INSERT INTO x VALUES (1, 2", "Missing ) in INSERT SQL statement", 1, 27},
    {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
    {"DELETE FROM t COMMIT", "Missing INTERVAL and/or FLUSH in DELETE SQL statement", 1, 21},
    {"DELETE FROM t COMMIT INTERVAL x",
     "Expected Integer but instead found x in DELETE SQL statement", 1, 31},
    {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 12},
    {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
    {"UPDATE t SET a = 1 FROM t x",
     "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 1, 27},
    {"UPDATE 5 SET a = 1", "Expected table name but instead found 5 in UPDATE SQL statement", 1, 8},
    {"CREATE VIEW v",
     "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
    {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
    {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
    {"ALTER INDEX t", "Expected TABLE but instead found INDEX in SQL statement", 1, 7},
    {"SELECT * FROM t x y", "Expected end of statement but instead found y in SELECT SQL statement",
     1, 19},
    {"SELECT * FROM t\n  WHERE a =\n    ORDER BY b",
     "Expected end of statement but instead found BY in SELECT SQL statement", 3, 11},
    {"SELECT * FROM t WHERE a IN (SELECT b INTO z FROM u)",
     "Invalid expression INTO found  in SELECT SQL statement", 1, 38},
    {"SELECT * FROM t ORDER", "Missing BY in SELECT SQL statement", 1, 22},
    {"CREATE TABLE t (a VARCHAR NOT NULL)",
     "Expected ( but instead found NOT in CREATE TABLE SQL statement", 1, 27},
    {"CREATE TABLE t (a VARCHAR(0))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
     "statement",
     1, 17},
    {"CREATE TABLE t (a VARCHAR(513))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
     "statement",
     1, 17},
    {"CREATE TABLE t (a WIDECHAR(257))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
     "statement",
     1, 17},
    {"CREATE TABLE t (a DECIMAL(10,5))",
     "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in "
     "CREATE TABLE SQL statement",
     1, 30},
    {"CREATE TABLE t (a INTEGER DEFAULT abc)",
     "Expected default expression but instead found abc in CREATE TABLE SQL statement", 1, 35},
    {"CREATE TABLE t (a INTEGER MIN abc)",
     "Expected minimum expression but instead found abc in CREATE TABLE SQL statement", 1, 31},
    {"CREATE TABLE t (a INTEGER MAX abc)",
     "Expected maximum expression but instead found abc in CREATE TABLE SQL statement", 1, 31},
    {"CREATE TABLE t (a INTEGER COMPRESS 'x')",
     "Expected Integer but instead found 'x' in CREATE TABLE SQL statement", 1, 36},
    {"CREATE TABLE t (a VARCHAR(5) CHARCASE MIXED)",
     "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement", 1,
     39},
    {"CREATE TABLE t (a INTEGER NOT x)",
     "Expected NULL but instead found x in CREATE TABLE SQL statement", 1, 31},
    {"CREATE TABLE t (a INTEGER PRIMARY x)",
     "Expected KEY but instead found x in CREATE TABLE SQL statement", 1, 35},
    {"CREATE TABLE t (a)",
     "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 1, 18},
    {"CREATE TABLE t (a INTEGER, PRIMARY x)",
     "Expected KEY but instead found x in CREATE TABLE SQL statement", 1, 36},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS ALL)",
     "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE TABLE SQL "
     "statement",
     1, 53},
    {"CREATE TABLE t (a INTEGER, USER MINOR VERSION 3 USER MAJOR VERSION 2 USER MAJOR VERSION 4)",
     "Expected ) but instead found USER in CREATE TABLE SQL statement", 1, 70},
    {"CREATE TABLE t (a INTEGER, USER PATCH VERSION 3)",
     "Expected MAJOR or MINOR but instead found PATCH in CREATE TABLE SQL statement", 1, 33},
    {"CREATE TABLE t (a INTEGER, BLOB SIZE 3)",
     "Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement", 1, 33},
    {"CREATE TABLE t (a INTEGER, TEXT (a))",
     "Expected INDEX but instead found ( in CREATE TABLE SQL statement", 1, 33},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP 'x')",
     "Expected WORDS but instead found 'x' in CREATE TABLE SQL statement", 1, 48},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE 'x')",
     "Expected CHARS but instead found 'x' in CREATE TABLE SQL statement", 1, 49},
    {"CREATE TABLE IF EXISTS t (a INTEGER)",
     "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 17},
    {"CREATE TABLE IF NOT t (a INTEGER)",
     "Expected EXISTS but instead found t in CREATE TABLE SQL statement", 1, 21},
    {"CREATE INDEX i t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1,
     16},
    {"CREATE UNIQUE i ON t (a)",
     "Expected INDEX but instead found i in CREATE UNIQUE SQL statement", 1, 15},
    {"ALTER TABLE IF t", "Expected EXISTS but instead found t in ALTER TABLE SQL statement", 1, 16},
    {"EXPORT TABLE t TO 'f.csv'",
     "Expected file name but instead found 'f.csv' in EXPORT TABLE SQL statement", 1, 19},
    {"EXPORT TABLE t FROM f", "Expected TO but instead found FROM in EXPORT TABLE SQL statement", 1,
     16},
    {"IMPORT TABLE t TO f", "Expected FROM but instead found TO in IMPORT TABLE SQL statement", 1,
     16},
    {"EXPORT TABLE t TO f DELIMITER 5",
     "Expected NULL, or String expression but instead found 5 in EXPORT TABLE SQL statement", 1,
     31},
    {"EXPORT TABLE t TO f WITH x",
     "Expected HEADERS but instead found x in EXPORT TABLE SQL statement", 1, 26},
    {"EXPORT TABLE t TO f COLUMNS (a, 'b')",
     "Expected column name but instead found 'b' in EXPORT TABLE SQL statement", 1, 33},
    {"EXPORT TABLE t TO f DATE x",
     "Expected date format string but instead found x in EXPORT TABLE SQL statement", 1, 26},
    {"EXPORT TABLE t TO f TIME x",
     "Expected time format string but instead found x in EXPORT TABLE SQL statement", 1, 26},
    {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1, 16},
    {"OPTIMIZE TABLE t ON 5",
     "Expected index name but instead found 5 in OPTIMIZE TABLE SQL statement", 1, 21},
    {"DROP INDEX t.5", "Expected end of statement but instead found .5 in DROP INDEX SQL statement",
     1, 13},
    {"DROP TABLE t extra",
     "Expected end of statement but instead found extra in DROP TABLE SQL statement", 1, 14},
    {"ROLLBACK WORK x", "Expected end of statement but instead found x in ROLLBACK SQL statement",
     1, 15},
    {"COMMIT WORK FLUSH x", "Expected end of statement but instead found x in COMMIT SQL statement",
     1, 19},
    {"START TRANSACTION WITH a, 5",
     "Expected table name but instead found 5 in START TRANSACTION SQL statement", 1, 27},
    {"SELECT * FROM t TOP 5 ORDER BY a",
     "Expected end of statement but instead found ORDER in SELECT SQL statement", 1, 23},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX () STOP WORDS x)",
     "Expected constant value but instead found x in CREATE TABLE SQL statement", 1, 53},
    {"SELECT LIST(a, b) FROM t",
     "Expected constant value but instead found b in SELECT SQL statement", 1, 16},
    {"SELECT a FROM t INTERSECT SELECT a INTO x FROM u",
     "Invalid expression INTO found  in SELECT SQL statement", 1, 36},
    {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
    {"(INSERT INTO t VALUES (1))", "Expected SELECT but instead found INSERT in SQL statement", 1,
     2},
    {"SELECT a FROM t UNION",
     "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
     "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SELECT SQL statement",
     1, 22},
    {"SELECT a FROM t UNION ALL INSERT", "Missing INTO in INSERT SQL statement", 1, 33},
    {"SELECT * FROM t AS 5",
     "Expected table correlation name but instead found 5 in SELECT SQL statement", 1, 20},
    {"UPDATE t SET a = 1 FROM t AS 5",
     "Expected table correlation name but instead found 5 in UPDATE SQL statement", 1, 30},
    {"UPDATE t x SET a = 1 FROM t y",
     "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 1, 29},
    {"INSERT INTO t (SELECT a FROM u", "Missing ) in SELECT SQL statement", 1, 31},
    {"INSERT INTO t (a, 5) VALUES (1)",
     "Expected column name but instead found 5 in INSERT SQL statement", 1, 19},
    {"INSERT INTO t (a VALUES (1)", "Expected ) but instead found VALUES in INSERT SQL statement",
     1, 18},
    {"INSERT INTO t VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement", 1, 22},
    {"SELECT * FROM t WHERE a = ? ORDER BY ?",
     "Invalid expression ? found  in SELECT SQL statement", 1, 38},
    {"SELECT * INTO 5 FROM t", "Expected table name but instead found 5 in SELECT SQL statement", 1,
     15},
    {"SELECT * FROM 5", "Expected table name but instead found 5 in SELECT SQL statement", 1, 15},
    {"SELECT * FROM db\\5", "Expected table name but instead found 5 in SELECT SQL statement", 1,
     18},
    {"ALTER TABLE t ADD a", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
    {"ALTER TABLE t ADD a INTEGER AT x",
     "Expected Integer but instead found x in ALTER TABLE SQL statement", 1, 32},
    {"ALTER TABLE t DROP CONSTRAINT k KEY",
     "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1, 33},
    {"ALTER TABLE t DROP PRIMARY x",
     "Expected KEY but instead found x in ALTER TABLE SQL statement", 1, 28},
    {"ALTER TABLE t ADD CONSTRAINT k UNIQUE KEY (a)",
     "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1, 39},
    {"ALTER TABLE t ADD a INTEGER NOBACKUP x",
     "Expected end of statement but instead found x in ALTER TABLE SQL statement", 1, 38},
    {"ALTER TABLE t REDEFINE a b c",
     "Expected end of statement but instead found c in ALTER TABLE SQL statement", 1, 28},
    {"ALTER TABLE t DROP COLUMN 5",
     "Expected column name but instead found 5 in ALTER TABLE SQL statement", 1, 27},
    {"IMPORT TABLE t FROM f DECIMAL 5",
     "Expected NULL, or String expression but instead found 5 in IMPORT TABLE SQL statement", 1,
     31},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) INCLUDE 'x')",
     "Expected CHARS but instead found 'x' in CREATE TABLE SQL statement", 1, 51},
    {"CREATE TABLE t (a INTEGER, LOCALE ANSI)",
     "Expected locale constant but instead found ANSI in CREATE TABLE SQL statement", 1, 35},
    {"CREATE TABLE t (a INTEGER, ENCRYPTED WITH 5)",
     "Expected String but instead found 5 in CREATE TABLE SQL statement", 1, 43},
    {"CREATE TABLE t (a INTEGER, USER MAJOR x)",
     "Expected VERSION but instead found x in CREATE TABLE SQL statement", 1, 39},
    {"CREATE TABLE t (a INTEGER, USER MAJOR VERSION x)",
     "Expected Integer but instead found x in CREATE TABLE SQL statement", 1, 47},
    {"CREATE TABLE t (a INTEGER, INDEX PAGE x)",
     "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
    {"CREATE TABLE t (a INTEGER, BLOB BLOCK x)",
     "Expected SIZE but instead found x in CREATE TABLE SQL statement", 1, 39},
    {"CREATE TABLE t (a INTEGER, TEXT INDEX (a, 5))",
     "Expected column name but instead found 5 in CREATE TABLE SQL statement", 1, 43},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a)", "Missing ) in CREATE TABLE SQL statement", 1,
     43},
    {"CREATE TABLE t a INTEGER", "Expected ( but instead found a in CREATE TABLE SQL statement", 1,
     16},
    {"CREATE TABLE t (a INTEGER, CONSTRAINT k NOCASE KEY (a))",
     "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", 1, 48},
    {"CREATE INDEX i ON t a", "Expected ( but instead found a in CREATE INDEX SQL statement", 1,
     21},
    {"CREATE INDEX i ON t (a) NOKEYSTATS x",
     "Expected end of statement but instead found x in CREATE INDEX SQL statement", 1, 36},
    {"CREATE INDEX 5 ON t (a)",
     "Expected index name but instead found 5 in CREATE INDEX SQL statement", 1, 14},
    {"CREATE INDEX i ON t (UPPER(a))",
     "Expected column name but instead found UPPER in CREATE INDEX SQL statement", 1, 22},
    {"OPTIMIZE TABLE t NOBACKUP x",
     "Expected end of statement but instead found x in OPTIMIZE TABLE SQL statement", 1, 27},
    {"RENAME TABLE t TO 5", "Expected table name but instead found 5 in RENAME TABLE SQL statement",
     1, 19},
    {"REPAIR TABLE t x",
     "Expected end of statement but instead found x in REPAIR TABLE SQL statement", 1, 16},
    {"DROP INDEX IF t", "Expected EXISTS but instead found t in DROP INDEX SQL statement", 1, 15},
    {"EXPORT TABLE t TO f COLUMNS a",
     "Expected ( but instead found a in EXPORT TABLE SQL statement", 1, 29},
    {"EXPORT TABLE t TO f COLUMNS (a", "Missing ) in EXPORT TABLE SQL statement", 1, 31},
    {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement", 1, 23},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u) c",
     "Expected end of statement but instead found c in SELECT SQL statement", 1, 46},
    {"SELECT a FROM t JOIN u ON a = b)",
     "Expected end of statement but instead found ) in SELECT SQL statement", 1, 32},
    {"SELECT a, FROM t", "Missing FROM in SELECT SQL statement", 1, 17},
    {"SELECT a FROM t GROUP BY a + 1",
     "Expected end of statement but instead found + in SELECT SQL statement", 1, 28},
    {"SELECT a FROM t HAVING", "Missing expression in SELECT SQL statement", 1, 23},
    {"SELECT a FROM t ORDER BY a NOCASE TOP 5 x",
     "Expected end of statement but instead found x in SELECT SQL statement", 1, 41},
    {"COMMIT INTERVAL 5",
     "Expected end of statement but instead found INTERVAL in COMMIT SQL statement", 1, 8},
    {"ROLLBACK TRANSACTION",
     "Expected end of statement but instead found TRANSACTION in ROLLBACK SQL statement", 1, 10},
    {"DELETE FROM t WHERE a = 1 COMMIT INTERVAL 5 FLUSH JOINOPTIMIZECOSTS NOJOINOPTIMIZE",
     "Expected end of statement but instead found NOJOINOPTIMIZE in DELETE SQL statement", 1, 69},
    {"SELECT * FROM (t", "Missing ) in SELECT SQL statement", 1, 17},
    {"SELECT * FROM ((t) WHERE a = 1",
     "Expected end of statement but instead found ) in SELECT SQL statement", 1, 18},
    {"SELECT * FROM (t WHERE a = 1", "Expected ) but instead found WHERE in SELECT SQL statement",
     1, 18},
    // The context is the opening words as written, upper-cased, without
    // line breaks.
    {"select * FROM t LOCALE CODE 5",
     "Expected locale code but instead found 5 in SELECT SQL statement", 1, 29},
    {"Drop  /* two */\r\nTable t x",
     "Expected end of statement but instead found x in DROP  /* TWO */TABLE SQL statement", 2, 9},
    {"create\tTable t (a INTEGER NOT x)",
     "Expected NULL but instead found x in CREATE\tTABLE SQL statement", 1, 31},
};

// Runs every row through the same steps: build a statement, prepare it, and require an engine
// error whose fields match. Grammar errors and checks on meaning, such as nested aggregates,
// duplicate table names or a length out of range, share one path and one error code, so the
// message and position are what tell the rows apart.
TEST(SqlParseErrors, EveryRefusalIsAPositionedParseError) {
  // The reference avoids copying the row. The checks in the body are non-fatal, so a mismatch in
  // one row is recorded and the loop goes on; one run lists all the rows whose fields differ.
  for (const TParseError& c : PARSE_ERRORS) {
    // Adds the SQL to any failure reported during this pass of the loop, since the checks below
    // all sit on the same source lines and would not otherwise show which row failed. The trace
    // ends with the loop body, so it does not carry over to the next row.
    SCOPED_TRACE(c.Sql);
    // A new object per row keeps a failed parse from affecting the next one. It is built before
    // the try block, so an engine error thrown by the constructor would not be mistaken for the
    // expected refusal. The "DB" given here is what the database name check below looks for.
    TQueryStatement statement(TStatementSettings{"DB"});
    // Only the engine's own error type is caught. Any other exception leaves the loop and reaches
    // the test framework, which by default reports it as a failure of the whole test, so the rows
    // after it are not run.
    try {
      statement.PrepareStatement(c.Sql);
      // Reached only when the call above returns normally. Without this line an accepted statement
      // would skip the catch block and the row would pass with nothing checked.
      ADD_FAILURE() << "parsed";
    } catch (const EKORVALEngineError& e) {
      // The code is the same for each row, so it is compared with the constant and has no field in
      // the table.
      EXPECT_EQ(e.ErrorCode(), KORVAL_SQLPARSE);
      // The text must match to the character, including the closing context. That context follows
      // the statement being parsed at the point of failure, not always the first word: "INSERT
      // INTO t (SELECT a FROM u" ends in "SELECT SQL statement", and "UNION ALL INSERT" in "INSERT
      // SQL statement". When the opening words are not recognised, as in SELEC or CREATE VIEW, it
      // is just "in SQL statement". EXPECT_EQ compares two plain char pointers by address, so this
      // check needs the accessor to give a string type.
      EXPECT_EQ(e.ErrorMessage(), c.Message);
      // Checked apart from the message, because the message text holds no position; a wrong line
      // would not show up in the check above.
      EXPECT_EQ(e.ErrorLine(), c.Line);
      // Separates rows whose message is identical. The three length rows share one text, and
      // "Missing ) in SELECT SQL statement" appears at columns 17, 31 and 37 depending on the
      // statement.
      EXPECT_EQ(e.ErrorColumn(), c.Column);
      // The name comes from the settings passed to the constructor, not from the SQL: it is
      // expected even for rows that name no database, and also for the row that writes db before
      // the table name.
      EXPECT_EQ(e.ErrorDatabaseName(), "DB");
      // Stays empty even when the statement names a table, as in "UPDATE t a = 1". A table
      // involved in a parse error is found only in the message, if at all.
      EXPECT_EQ(e.ErrorTableName(), "");
    }
  }
}

// Lines count from the handle's line offset; columns on the first line from
// its column offset, on later lines from 1.
TEST(SqlParseErrors, PositionsCountFromTheOffsets) {
  struct TCase {
    // Both statements stop at the stray y, after x has been taken as the correlation name of t.
    // They differ only in the line break before FROM, which puts y on the first line in one and on
    // the second in the other.
    const char* Sql;
    // Line offset plus the line within the text, less 1: 10 + 1 - 1 = 10 for the first case and 10
    // + 2 - 1 = 11 for the second.
    int32_t Line;
    // On the first line the column offset is added, less 1: y is the 19th character, so 19 + 6 - 1
    // = 24. After a line break the offset no longer applies, and y is simply the 10th character of
    // "FROM t x y". Adding the offset there too would give 15, which the second case would catch.
    int32_t Column;
  } cases[] = {{"SELECT * FROM t x y", 10, 24}, {"SELECT *\nFROM t x y", 11, 10}};
  // Both cases are needed: the first alone could not show whether the column offset is dropped
  // after a line break, and the second alone would pass if the column offset were ignored
  // altogether.
  for (const TCase& c : cases) {
    // No settings are passed, since the database name is not checked here. The object is new for
    // each case, so the offsets of one call cannot reach the next.
    TQueryStatement statement;
    try {
      statement.PrepareStatement(c.Sql, 10, 6);
      // Fails the case if the statement is accepted, which would otherwise pass unseen. The SQL is
      // added by hand here and in the checks below, as this loop sets no trace.
      ADD_FAILURE() << c.Sql;
    } catch (const EKORVALEngineError& e) {
      // Line and column are separate non-fatal checks, so both values are reported when a change
      // to the offset arithmetic upsets them together.
      EXPECT_EQ(e.ErrorLine(), c.Line) << c.Sql;
      // The column is the more delicate of the two, because its rule changes at the first line
      // break while the line offset applies throughout.
      EXPECT_EQ(e.ErrorColumn(), c.Column) << c.Sql;
    }
  }
}

}  // namespace
}  // namespace korval
