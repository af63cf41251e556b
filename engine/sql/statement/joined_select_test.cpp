// SELECT over joined tables: INNER, LEFT OUTER and comma joins, the chart
// of accounts joined twice under two names, ORDER BY, GROUP BY and HAVING
// over a join.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

class JoinedSelect : public ::testing::Test {
protected:
  JoinedSelect() {
    W.Exec("CREATE TABLE kamoku (code INTEGER, name VARCHAR(20), PRIMARY KEY (code))");
    W.Exec("INSERT INTO kamoku VALUES (100, '現金')");
    W.Exec("INSERT INTO kamoku VALUES (200, '普通預金')");
    W.Exec("INSERT INTO kamoku VALUES (500, '会費収入')");
    W.Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Lcode INTEGER, Rcode INTEGER, amount MONEY, "
        "PRIMARY KEY (SNo))");
    W.Exec("INSERT INTO denpyou1 VALUES (3, 100, 500, 3000)");
    W.Exec("INSERT INTO denpyou1 VALUES (1, 200, 100, 1000)");
    W.Exec("INSERT INTO denpyou1 VALUES (2, 100, 999, 2000)");
    W.Exec("INSERT INTO denpyou1 VALUES (4, 100, 500, 500)");
  }

  // The rows of one more run of a prepared SELECT, written as W.Rows
  // writes them, sorted.
  static Lines SortedRows(TSingleTableSelect& select) {
    Lines rows;
    for (const auto& row : select.Execute().Rows) {
      std::string line;
      for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + testing::ValueText(v);
      rows.push_back(rtl::Cp932ToUtf8(line));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  testing::TStatementWorld W;
};

TEST_F(JoinedSelect, ChartOfAccountsTwiceUnderTwoNames) {
  EXPECT_EQ(W.Rows("SELECT d.SNo, a.name, b.name FROM denpyou1 d "
                   "LEFT OUTER JOIN kamoku a ON d.Lcode = a.code "
                   "LEFT OUTER JOIN kamoku b ON d.Rcode = b.code ORDER BY d.SNo"),
            (Lines{"1|普通預金|現金", "2|現金|-", "3|現金|会費収入", "4|現金|会費収入"}));
  // INNER drops the slip whose credit account is missing.
  EXPECT_EQ(W.Rows("SELECT d.SNo, b.name FROM denpyou1 d "
                   "INNER JOIN kamoku b ON d.Rcode = b.code ORDER BY 1 DESC"),
            (Lines{"4|会費収入", "3|会費収入", "1|現金"}));
}

// The accounts no slip debits still come, with NULL slips; "*" and bare
// names keep the order of FROM.
TEST_F(JoinedSelect, RightOuterJoinKeepsEveryRightRow) {
  EXPECT_EQ(W.Rows("SELECT a.name, d.SNo FROM denpyou1 d RIGHT OUTER JOIN kamoku a "
                   "ON d.Lcode = a.code ORDER BY a.code, d.SNo"),
            (Lines{"現金|2", "現金|3", "現金|4", "普通預金|1", "会費収入|-"}));
  EXPECT_EQ(W.Rows("SELECT * FROM denpyou1 d RIGHT JOIN kamoku a ON d.Lcode = a.code "
                   "LEFT JOIN kamoku b ON d.Rcode = b.code WHERE a.code > 100 ORDER BY a.code"),
            (Lines{"1|200|100|1000|200|普通預金|100|現金", "-|-|-|-|500|会費収入|-|-"}));
  // A bare "name" is the left-hand table's, the first in FROM order.
  EXPECT_EQ(W.Rows("SELECT name, b.name FROM kamoku a RIGHT JOIN kamoku b "
                   "ON a.code = b.code + 100 ORDER BY b.code"),
            (Lines{"普通預金|現金", "-|普通預金", "-|会費収入"}));
  // After another join, the tables before it meet the right-hand row as one
  // side: a slip whose debit account the inner join drops leaves the credit
  // account with NULLs for the slip and the debit account both.
  EXPECT_EQ(W.Rows("SELECT b.name, d.SNo, a.name FROM denpyou1 d JOIN kamoku a "
                   "ON d.Lcode = a.code AND a.code > 100 RIGHT JOIN kamoku b "
                   "ON d.Rcode = b.code ORDER BY b.code, d.SNo"),
            (Lines{"現金|1|普通預金", "普通預金|-|-", "会費収入|-|-"}));
}

// The plans of a joined SELECT, a joined DELETE and an UPDATE: every
// table, the driver table and how each other one is joined, the WHERE
// tested on every combination or installed as a filter; a change's plan
// ends with the rows it changed.
TEST_F(JoinedSelect, PlansOfJoinsAndChanges) {
  const struct {
    const char* Sql;
    std::vector<std::string> Lines;
  } CASES[] = {
      // One table: the WHERE as a filter its primary index serves.
      {"UPDATE denpyou1 SET amount = 1 WHERE SNo = 2",
       {"denpyou1 (denpyou1) table opened shared, has 4 rows", "WHERE Clause Execution", "SNo = 2",
        "is OPTIMIZED, covers 1 rows or index keys, costs ", ">>>>> 1 rows affected in "}},
      {"SELECT d.SNo, a.name FROM denpyou1 d LEFT OUTER JOIN kamoku a ON d.Lcode = a.code "
       "WHERE d.amount > 600",
       {"denpyou1 (d) table opened shared, has 4 rows",
        "kamoku (a) table opened shared, has 3 rows",
        "The driver table is the denpyou1 table (d)\r\n\r\nThe denpyou1 table (d) is joined "
        "to the kamoku table (a) with the LEFT OUTER",
        "JOIN expression:\r\n\r\nd.Lcode = a.code",
        "The joins are already in optimal order and cannot be optimized any further",
        "Scan Expression Execution", "d.amount > 600",
        "Costs ARE NOT being taken into account when executing this join"}},
      // A RIGHT OUTER JOIN after another: its right-hand table drives and
      // the tables before it follow in their order.
      {"SELECT b.name FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code "
       "RIGHT JOIN kamoku b ON d.Rcode = b.code",
       {"The driver table is the kamoku table (b)\r\n\r\nThe kamoku table (b) is joined to the "
        "denpyou1 table (d) with the LEFT",
        "d.Rcode = b.code\r\n\r\nThe denpyou1 table (d) is joined to the kamoku table (a) with "
        "the INNER",
        "d.Lcode = a.code"}},
      // The smaller joined table drives; its condition is tested on the
      // table it names.
      {"SELECT d.SNo, a.name FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code",
       {"The driver table is the denpyou1 table (d)\r\n\r\nThe denpyou1 table (d) is joined "
        "to the kamoku table (a) with the INNER",
        "Optimizer will attempt to re-order the joins to a more optimal order",
        "Optimized Join Ordering\r\n-----------------------\r\n\r\nThe driver table is the "
        "kamoku table (a)\r\n\r\nThe kamoku table (a) is joined to the denpyou1 table (d) "
        "with the INNER JOIN \r\nexpression:\r\n\r\nd.Lcode = a.code"}},
      {"SELECT d.SNo, a.name FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code NOJOINOPTIMIZE",
       {"The driver table is the denpyou1 table (d)\r\n\r\n",
        "Join Ordering\r\n-------------\r\n\r\nThe driver table is the denpyou1 table "
        "(d)\r\n\r\nThe denpyou1 table (d) is joined to the kamoku table (a) with the INNER "
        "JOIN \r\nexpression:\r\n\r\nd.Lcode = a.code\r\n\r\nThe joins have not been attempted "
        "to be optimized due to the inclusion of the \r\nNOJOINOPTIMIZE clause"}},
      // How each table is looked up.
      {"SELECT d.SNo FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code AND a.name <> 'x' "
       "LEFT JOIN kamoku b ON d.Rcode + 0 = b.code NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       {"Join Execution\r\n--------------\r\n\r\nCosts ARE being taken into account",
        "The expression:\r\n\r\nd.Lcode = a.code AND a.name <> 'x'\r\n\r\nis "
        "PARTIALLY-OPTIMIZED and is estimated to cost 0 bytes per candidate row",
        "The expression:\r\n\r\nd.Rcode + 0 = b.code\r\n\r\nis UN-OPTIMIZED and is"}},
      // A condition that mixes the tables in one operand is tested row by
      // row, and keeps the declared order.
      {"SELECT d.SNo FROM denpyou1 d JOIN kamoku a ON d.Lcode + a.code = 200",
       {"Optimizer will attempt to re-order",
        "The joins are already in optimal order and cannot be optimized any further"}},
      // A WHERE comparison joins too; the outer join's side stays behind.
      {"SELECT d.SNo FROM denpyou1 d, kamoku a LEFT JOIN kamoku b ON b.code = d.Rcode "
       "WHERE a.code = d.Lcode",
       {"Optimized Join Ordering",
        "The driver table is the kamoku table (a)\r\n\r\nThe kamoku table (a) is joined to "
        "the denpyou1 table (d) with the INNER JOIN \r\nexpression:\r\n\r\na.code = d.Lcode\r\n"
        "\r\nThe denpyou1 table (d) is joined to the kamoku table (b) with the LEFT OUTER "
        "\r\nJOIN"}},
      // A condition on one table alone that an index serves filters that
      // table before any join; join ordering counts the records it leaves.
      {"SELECT d.SNo, a.name FROM kamoku a JOIN denpyou1 d ON d.Lcode = a.code "
       "LEFT JOIN kamoku b ON b.code = d.Rcode AND b.code = 500 WHERE d.SNo = 3",
       {"WHERE Clause Execution", "d.SNo = 3", "is OPTIMIZED, covers 1 rows or index keys",
        "b.code = 500", "Optimized Join Ordering",
        "-----------------------\r\n\r\nThe driver table is the denpyou1 table (d)"}},
      // An inner join's condition on an earlier table alone filters that
      // table as the WHERE would.
      {"SELECT d.SNo, a.name FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code AND d.SNo = 3 "
       "NOJOINOPTIMIZE",
       {"WHERE Clause Execution", "d.SNo = 3", "is OPTIMIZED, covers 1 rows or index keys",
        "denpyou1 (d)"}},
      // UPDATE and DELETE change their driver's records: it stays.
      {"DELETE FROM denpyou1 d, kamoku a, kamoku b WHERE a.code = d.Lcode AND b.code = 500",
       {"The kamoku table (a) is joined to the kamoku table (b) with a CARTESIAN JOIN",
        "The denpyou1 table (d) is joined to the kamoku table (a) with the INNER JOIN",
        "expression:\r\n\r\nd.Lcode = a.code", ">>>>> 4 rows affected in "}},
  };
  for (const auto& c : CASES) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(c.Sql);
    statement.Plan().SetEnabled(true);
    if (statement.StatementKind() == skSelect)
      TSingleTableSelect(statement, W.Directory()).Execute();
    else
      W.Run(statement);
    const std::string plan = statement.Plan().Text();
    for (const std::string& line : c.Lines)
      EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
    const bool optimized = plan.find("Optimized Join Ordering") != std::string::npos;
    EXPECT_EQ(optimized, std::any_of(c.Lines.begin(), c.Lines.end(),
                                     [](const std::string& line) {
                                       return line.starts_with("Optimized Join Ordering");
                                     }))
        << c.Sql;
  }
}

// The order chosen stays for the next run, and gives the same rows; a
// RIGHT OUTER JOIN after a comma turns only its own part of the FROM list.
TEST_F(JoinedSelect, ReorderedJoinsAndRightJoinAfterComma) {
  const char* sql =
      "SELECT d.SNo, a.name, b.name FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code "
      "JOIN kamoku b ON b.code = d.Rcode";
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(sql);
  TSingleTableSelect select(statement, W.Directory());
  for (int run = 0; run < 2; ++run) {
    const Lines rows = SortedRows(select);
    Lines noOptimizing = W.Rows(std::string(sql) + " NOJOINOPTIMIZE");
    std::sort(noOptimizing.begin(), noOptimizing.end());
    EXPECT_EQ(rows, noOptimizing);
    EXPECT_EQ(rows, (Lines{"1|普通預金|現金", "3|現金|会費収入", "4|現金|会費収入"}));
  }
  // Every slip pairs with every account, NULL slip where none matches: the
  // accounts without a debit are not one NULL row for all slips.
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM kamoku k, denpyou1 d RIGHT JOIN kamoku a "
                   "ON d.Lcode = a.code"),
            (Lines{"15"}));
  EXPECT_EQ(W.Rows("SELECT d.SNo, a.name, b.name FROM kamoku a JOIN denpyou1 d ON d.Lcode = "
                   "a.code LEFT JOIN kamoku b ON b.code = d.Rcode AND b.code = 500 "
                   "WHERE d.SNo >= 2 ORDER BY 1"),
            (Lines{"2|現金|-", "3|現金|会費収入", "4|現金|会費収入"}));
  EXPECT_EQ(W.Rows("SELECT k.code, a.code, d.SNo FROM kamoku k, denpyou1 d RIGHT JOIN kamoku a "
                   "ON d.Lcode = a.code WHERE k.code = 100 AND a.code = 500"),
            (Lines{"100|500|-"}));
}

// A qualified ORDER BY name is the column of that table, not a result
// column of the same name from another.
TEST_F(JoinedSelect, OrderByQualifiedNameOfAnotherTable) {
  EXPECT_EQ(W.Rows("SELECT b.name FROM kamoku a JOIN kamoku b ON a.code = b.code "
                   "ORDER BY a.code DESC"),
            (Lines{"会費収入", "普通預金", "現金"}));
  EXPECT_EQ(
      W.Rows("SELECT d.Rcode AS code, d.SNo FROM kamoku a JOIN denpyou1 d ON d.Lcode = a.code "
             "ORDER BY a.code, d.SNo"),
      (Lines{"999|2", "500|3", "500|4", "100|1"}));
}

TEST_F(JoinedSelect, CommaJoinWithWhereAndStar) {
  EXPECT_EQ(W.Rows("SELECT SNo, name FROM denpyou1, kamoku "
                   "WHERE Lcode = code AND amount > 600 ORDER BY SNo"),
            (Lines{"1|普通預金", "2|現金", "3|現金"}));
  EXPECT_EQ(W.Rows("SELECT * FROM kamoku k, denpyou1 d WHERE k.code = d.Rcode AND d.SNo = 1"),
            (Lines{"100|現金|1|200|100|1000"}));
  // No condition: every combination.
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM denpyou1, kamoku"), (Lines{"12"}));
}

// A qualified star takes the columns of its own table only, at its place,
// each named as its field; a later column's name then clashes with none of
// the other tables' fields. Names repeated across the stars are made
// unique as any other, with one counter for the whole list.
TEST_F(JoinedSelect, QualifiedStarTakesOnlyItsTablesColumns) {
  const struct {
    const char* Sql;
    std::string Names;
    Lines Rows;
  } CASES[] = {
      {"SELECT denpyou1.*, kamoku.name AS name FROM denpyou1 "
       "LEFT OUTER JOIN kamoku ON denpyou1.Lcode = kamoku.code WHERE denpyou1.SNo < 3 "
       "ORDER BY 1",
       "SNo|Lcode|Rcode|amount|name",
       {"1|200|100|1000|普通預金", "2|100|999|2000|現金"}},
      // A correlation name, in any case.
      {"SELECT D.*, a.name FROM denpyou1 d INNER JOIN kamoku a ON d.Lcode = a.code "
       "WHERE d.SNo = 1",
       "SNo|Lcode|Rcode|amount|name",
       {"1|200|100|1000|普通預金"}},
      // Several stars, the same table under two names, a LEFT JOIN's NULLs.
      {"SELECT a.*, d.SNo, b.* FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code "
       "LEFT JOIN kamoku b ON d.Rcode = b.code WHERE d.SNo = 2",
       "code|name|SNo|code_1|name_2",
       {"100|現金|2|-|-"}},
      {"SELECT d.amount, k.* FROM kamoku k, denpyou1 d WHERE k.code = d.Rcode AND d.SNo = 1",
       "amount|code|name",
       {"1000|100|現金"}},
      {"SELECT a.*, d.* FROM denpyou1 d RIGHT JOIN kamoku a ON d.Lcode = a.code "
       "WHERE a.code = 500",
       "code|name|SNo|Lcode|Rcode|amount",
       {"500|会費収入|-|-|-|-"}},
      // A bare star still takes every table, in FROM order.
      {"SELECT *, b.code FROM kamoku a, kamoku b WHERE a.code = 100 AND b.code = 200",
       "code|name|code_1|name_2|code_3",
       {"100|現金|200|普通預金|200"}},
      // One table: its name or correlation name.
      {"SELECT k.*, k.code AS c FROM kamoku k WHERE code = 100", "code|name|c", {"100|現金|100"}},
      {"SELECT kamoku.*, * FROM kamoku WHERE code = 100",
       "code|name|code_1|name_2",
       {"100|現金|100|現金"}},
  };
  for (const auto& c : CASES) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(c.Sql));
    TSingleTableSelect select(statement, W.Directory());
    const TSelectResult result = select.Execute();
    std::string names;
    for (const AnsiString& name : result.ColumnNames) names += (names.empty() ? "" : "|") + name;
    EXPECT_EQ(names, c.Names) << c.Sql;
    Lines rows;
    for (const auto& row : result.Rows) {
      std::string line;
      for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + testing::ValueText(v);
      rows.push_back(rtl::Cp932ToUtf8(line));
    }
    EXPECT_EQ(rows, c.Rows) << c.Sql;
  }
  // A star naming no table of the statement (a correlation name hides the
  // table's own name), and a star given a name.
  const struct {
    const char* Sql;
    const char* Message;
  } REFUSED[] = {
      {"SELECT x.* FROM denpyou1 d JOIN kamoku a ON d.Lcode = a.code",
       "Expected column name but instead found x.*"},
      {"SELECT denpyou1.* FROM denpyou1 d, kamoku",
       "Expected column name but instead found denpyou1.*"},
      {"SELECT x.* FROM kamoku", "Expected column name but instead found x.*"},
      {"SELECT d.* AS s FROM denpyou1 d, kamoku", "Invalid use of column correlation name s"},
  };
  for (const auto& c : REFUSED) {
    try {
      W.Rows(c.Sql);
      ADD_FAILURE() << c.Sql;
    } catch (const EKORVALEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST_F(JoinedSelect, GroupedOverJoin) {
  EXPECT_EQ(W.Rows("SELECT a.name, SUM(d.amount), COUNT(*) FROM denpyou1 d "
                   "JOIN kamoku a ON d.Lcode = a.code GROUP BY a.name ORDER BY 2"),
            (Lines{"普通預金|1000|1", "現金|5500|3"}));
  // HAVING reads the group's own row of every table, not the last
  // combination read (a slip of the other account).
  EXPECT_EQ(W.Rows("SELECT a.name, SUM(d.amount) FROM denpyou1 d "
                   "JOIN kamoku a ON d.Lcode = a.code GROUP BY a.name "
                   "HAVING a.name = '普通預金' OR SUM(d.amount) > 5000 ORDER BY 2"),
            (Lines{"普通預金|1000", "現金|5500"}));
}

// Rows looked up by their key keep the engine's comparison: NULL equals
// NULL, as when every row is tried.
TEST_F(JoinedSelect, NullKeysMeetAsTheComparisonSays) {
  W.Exec("CREATE TABLE p (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  for (const char* row : {"1, NULL", "2, 5"})
    W.Exec(std::string("INSERT INTO p VALUES (") + row + ")");
  for (const char* row : {"1, NULL", "2, 5", "3, NULL", "4, 6"})
    W.Exec(std::string("INSERT INTO q VALUES (") + row + ")");
  const Lines expected =
      W.Rows("SELECT p.id, q.id FROM p JOIN q ON p.k = q.k OR 1 = 0 ORDER BY 1, 2");
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p JOIN q ON p.k = q.k ORDER BY 1, 2"), expected);
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p, q WHERE q.k = p.k ORDER BY 1, 2"), expected);
  EXPECT_EQ(expected, (Lines{"1|1", "1|3", "2|2"}));
}

// An outer join's NULL record holds NULL keys, which meet NULL keys as
// stored ones do: in ON, and on both sides of a WHERE key when a RIGHT
// OUTER JOIN on each side of a comma gave one (each turns only its own
// item of the FROM list), in the declared join order and the chosen one.
TEST_F(JoinedSelect, NullRecordsOfOuterJoinsMeetNullKeys) {
  W.Exec("CREATE TABLE p (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  W.Exec("CREATE TABLE r (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  for (const char* row : {"1, 1", "2, NULL", "3, 2"})
    W.Exec(std::string("INSERT INTO p VALUES (") + row + ")");
  for (const char* row : {"1, 1", "2, NULL", "3, 3"})
    W.Exec(std::string("INSERT INTO q VALUES (") + row + ")");
  for (const char* row : {"1, 2", "2, 4"})
    W.Exec(std::string("INSERT INTO r VALUES (") + row + ")");
  const struct {
    const char* Sql;
    Lines Rows;
  } CASES[] = {
      {"SELECT p.id, q.id FROM p LEFT JOIN q ON p.k = q.k ORDER BY 1, 2", {"1|1", "2|2", "3|-"}},
      {"SELECT p.id, q.id FROM p RIGHT JOIN q ON p.k = q.k ORDER BY 2, 1", {"1|1", "2|2", "-|3"}},
      // q's NULL record (p 3 meets none) meets p 2's stored NULL key.
      {"SELECT p.id, q.id, x.id FROM p LEFT JOIN q ON q.k = p.k AND q.id = 9 "
       "LEFT JOIN p x ON x.k = q.k ORDER BY 1, 3",
       {"1|-|2", "2|-|2", "3|-|2"}},
      // r's NULL records (p 1, p 2; q 1, 2, 3) meet each other.
      {"SELECT p.id, r.id, q.id, s.id FROM r RIGHT JOIN p ON r.k = p.k, "
       "r s RIGHT JOIN q ON s.k = q.k WHERE r.k = s.k ORDER BY 1, 3",
       {"1|-|1|-", "1|-|2|-", "1|-|3|-", "2|-|1|-", "2|-|2|-", "2|-|3|-"}},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(W.Rows(c.Sql), c.Rows) << c.Sql;
    EXPECT_EQ(W.Rows(std::string(c.Sql) + " NOJOINOPTIMIZE"), c.Rows) << c.Sql;
  }
}

// Dates, times, timestamps and booleans are keys by their own values: a
// look-up meets only equal values, as when every row is tried.
TEST_F(JoinedSelect, DateTimeAndBooleanKeysMeetOnlyEqualValues) {
  W.Exec("CREATE TABLE p (id INTEGER, d DATE, t TIME, s TIMESTAMP, b BOOLEAN, PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, d DATE, t TIME, s TIMESTAMP, b BOOLEAN, PRIMARY KEY (id))");
  W.Exec("INSERT INTO p VALUES (1, '2026-04-01', '09:00:00', '2026-04-01 09:00:00', TRUE)");
  W.Exec("INSERT INTO p VALUES (2, '2026-04-02', '10:30:00', '2026-04-02 10:30:00', FALSE)");
  W.Exec("INSERT INTO q VALUES (1, '2026-04-02', '09:00:00', '2026-04-02 10:30:00', FALSE)");
  W.Exec("INSERT INTO q VALUES (2, '2026-05-01', '11:00:00', '2026-04-01 09:00:01', TRUE)");
  W.Exec("INSERT INTO q VALUES (3, '2026-04-01', '10:30:00', '2026-04-01 09:00:00', TRUE)");
  for (const char* column : {"d", "t", "s", "b"}) {
    SCOPED_TRACE(column);
    const std::string on = std::string("p.") + column + " = q." + column;
    const Lines expected =
        W.Rows("SELECT p.id, q.id FROM p JOIN q ON " + on + " OR 1 = 0 ORDER BY 1, 2");
    EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p JOIN q ON " + on + " ORDER BY 1, 2"), expected);
    EXPECT_EQ(expected.size(), std::string(column) == "b" ? 3u : 2u);
  }
}

// A row found by the value of its integer key is joined without the key's
// equality being tested again, only the rest of the condition: the rows
// are those of the reading that tests every row (the OR hides the key),
// with NULL keys (NULL meets NULL, by the condition), rows the rest
// refuses, and LEFT JOIN's NULL rows; LARGEINT keys a double would merge.
TEST_F(JoinedSelect, RowsFoundByKeyStillMeetTheRestOfTheCondition) {
  W.Exec("CREATE TABLE p (id INTEGER, k INTEGER, g LARGEINT, PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, k INTEGER, g LARGEINT, y INTEGER, PRIMARY KEY (id))");
  for (const char* row :
       {"1, 1, 9007199254740993", "2, NULL, NULL", "3, 2, 9007199254740992", "4, 5, 5"})
    W.Exec(std::string("INSERT INTO p VALUES (") + row + ")");
  for (const char* row : {"1, 1, 9007199254740992, 1", "2, 1, 9007199254740993, 2",
                          "3, NULL, NULL, 2", "4, 2, 9007199254740993, 1", "5, 2, 5, 2"})
    W.Exec(std::string("INSERT INTO q VALUES (") + row + ")");
  for (const char* join : {"JOIN", "LEFT JOIN"}) {
    for (const char* on : {"p.k = q.k AND q.y > 1", "q.y > 1 AND q.k = p.k", "p.g = q.g",
                           "p.k = q.k AND p.g = q.g", "p.k = q.k"}) {
      SCOPED_TRACE(std::string(join) + " ON " + on);
      const std::string head = std::string("SELECT p.id, q.id FROM p ") + join + " q ON ";
      const Lines expected = W.Rows(head + "(" + on + ") OR 1 = 0 ORDER BY 1, 2");
      EXPECT_EQ(W.Rows(head + on + " ORDER BY 1, 2"), expected);
      EXPECT_EQ(W.Rows(head + on + " ORDER BY 1, 2 NOJOINOPTIMIZE"), expected);
    }
  }
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p LEFT JOIN q ON p.k = q.k AND q.y > 1 ORDER BY 1, 2"),
            (Lines{"1|2", "2|3", "3|5", "4|-"}));  // NULL meets NULL
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p, q WHERE p.k = q.k AND q.y = 1 ORDER BY 1, 2"),
            (Lines{"1|1", "3|4"}));
}

// Texts are looked up by their bytes: a longer text, a trailing blank or
// another case never meets, NULL meets NULL, as when every row is tried.
TEST_F(JoinedSelect, TextKeysMeetAsTheComparisonSays) {
  W.Exec("CREATE TABLE p (id INTEGER, t VARCHAR(6), PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, t CHAR(6), PRIMARY KEY (id))");
  for (const char* row : {"1, NULL", "2, 'ab'", "3, '現金'", "4, 'Ab'"})
    W.Exec(std::string("INSERT INTO p VALUES (") + row + ")");
  for (const char* row : {"1, 'ab '", "2, 'ab'", "3, NULL", "4, '現金'", "5, 'abc'", "6, 'ab'"})
    W.Exec(std::string("INSERT INTO q VALUES (") + row + ")");
  const Lines expected =
      W.Rows("SELECT p.id, q.id FROM p JOIN q ON p.t = q.t OR 1 = 0 ORDER BY 1, 2");
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p JOIN q ON p.t = q.t ORDER BY 1, 2"), expected);
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p, q WHERE q.t = p.t ORDER BY 1, 2"), expected);
  EXPECT_EQ(W.Rows("SELECT p.id, q.id FROM p LEFT JOIN q ON q.t = p.t ORDER BY 1, 2"),
            (Lines{"1|3", "2|2", "2|6", "3|4", "4|-"}));
  EXPECT_EQ(expected, (Lines{"1|3", "2|2", "2|6", "3|4"}));
  // A probe read from an outer join's NULL record (p 4 meets no q) or a
  // NULL text meets what it meets when every row of r is tried.
  W.Exec("CREATE TABLE r (id INTEGER, t VARCHAR(6), PRIMARY KEY (id))");
  for (const char* row : {"1, 'ab'", "2, NULL", "3, '現金'"})
    W.Exec(std::string("INSERT INTO r VALUES (") + row + ")");
  const std::string chain =
      "SELECT p.id, q.id, r.id FROM p LEFT JOIN q ON q.t = p.t LEFT JOIN r ON ";
  const Lines tried = W.Rows(chain + "r.t = q.t OR 1 = 0 ORDER BY 1, 2, 3");
  EXPECT_EQ(W.Rows(chain + "r.t = q.t ORDER BY 1, 2, 3"), tried);
  EXPECT_EQ(tried.size(), 5u);
}

// With no NULL key among the rows looked up, each row its text finds is
// joined untested: the rows are still those of the reading that tests
// every row, for a NULL probe, a probe read from an outer join's NULL
// record, a key several rows hold and one none holds.
TEST_F(JoinedSelect, TextKeysOfRowsWithoutNullKeysMeetAsTheComparisonSays) {
  W.Exec("CREATE TABLE p (id INTEGER, t VARCHAR(6), PRIMARY KEY (id))");
  W.Exec("CREATE TABLE q (id INTEGER, t CHAR(6), PRIMARY KEY (id))");
  W.Exec("CREATE TABLE r (id INTEGER, t VARCHAR(4), PRIMARY KEY (id))");
  for (const char* row : {"1, NULL", "2, 'ab'", "3, '現金'", "4, 'Ab'", "5, 'abcdef'"})
    W.Exec(std::string("INSERT INTO p VALUES (") + row + ")");
  for (const char* row : {"1, 'ab '", "2, 'ab'", "4, '現金'", "5, 'abcdef'", "6, 'ab'"})
    W.Exec(std::string("INSERT INTO q VALUES (") + row + ")");
  for (const char* row : {"1, 'ab'", "2, '現金'", "3, 'ab'"})
    W.Exec(std::string("INSERT INTO r VALUES (") + row + ")");
  const std::string chain = "SELECT p.id, q.id, r.id FROM p ";
  for (const char* join : {"JOIN", "LEFT JOIN"}) {
    for (const char* order : {"", " NOJOINOPTIMIZE"}) {
      SCOPED_TRACE(std::string(join) + order);
      const std::string head = chain + join + " q ON q.t = p.t " + join + " r ON ";
      const Lines tried = W.Rows(head + "r.t = q.t OR 1 = 0 ORDER BY 1, 2, 3" + order);
      EXPECT_EQ(W.Rows(head + "r.t = q.t ORDER BY 1, 2, 3" + order), tried);
      EXPECT_EQ(W.Rows(chain + join + " q ON q.t = p.t OR 1 = 0 " + join +
                       " r ON r.t = q.t OR 1 = 0 ORDER BY 1, 2, 3" + order),
                tried);
    }
  }
  EXPECT_EQ(W.Rows(chain + "LEFT JOIN q ON q.t = p.t LEFT JOIN r ON r.t = q.t ORDER BY 1, 2, 3"),
            (Lines{"1|-|-", "2|2|1", "2|2|3", "2|6|1", "2|6|3", "3|4|2", "4|-|-", "5|5|-"}));
  EXPECT_EQ(W.Rows(chain + "JOIN q ON q.t = p.t JOIN r ON r.t = q.t ORDER BY 1, 2, 3"),
            (Lines{"2|2|1", "2|2|3", "2|6|1", "2|6|3", "3|4|2"}));
}

// A big table joined to a few rows is read by the key range of each row
// through its index (a NULL key reads it whole): the rows are those of the
// reading without a key, also when the prepared statement runs again.
TEST_F(JoinedSelect, BigTableReadByKeyRange) {
  W.Exec("CREATE TABLE big (id INTEGER, t VARCHAR(4), k INTEGER, PRIMARY KEY (id))");
  W.Exec("CREATE INDEX bt ON big (t)");
  for (int id = 1; id <= 120; ++id) {
    const std::string t = id % 7 == 0 ? "NULL" : "'c" + std::to_string(id % 5) + "'";
    W.Exec("INSERT INTO big VALUES (" + std::to_string(id) + ", " + t + ", " +
           std::to_string(id % 3) + ")");
  }
  W.Exec("CREATE TABLE few (id INTEGER, t VARCHAR(6), PRIMARY KEY (id))");
  for (const char* row : {"1, 'c2'", "2, NULL", "3, 'c2   '", "4, 'c3'", "5, 'c3xxxx'"})
    W.Exec(std::string("INSERT INTO few VALUES (") + row + ")");
  const struct {
    const char* Keyed;
    const char* Unkeyed;
  } CASES[] = {
      {"SELECT f.id, b.id FROM few f JOIN big b ON b.t = f.t WHERE b.k = 1",
       "SELECT f.id, b.id FROM few f JOIN big b ON b.t = f.t OR 1 = 0 WHERE b.k = 1"},
      {"SELECT f.id, b.id FROM big b JOIN few f ON b.t = f.t WHERE b.k = 1",
       "SELECT f.id, b.id FROM big b JOIN few f ON b.t = f.t OR 1 = 0 WHERE b.k = 1"},
      {"SELECT f.id, b.id FROM few f LEFT JOIN big b ON b.t = f.t AND b.id > 30",
       "SELECT f.id, b.id FROM few f LEFT JOIN big b ON (b.t = f.t OR 1 = 0) AND b.id > 30"},
  };
  for (const auto& c : CASES) {
    Lines expected = W.Rows(c.Unkeyed);
    std::sort(expected.begin(), expected.end());
    EXPECT_GT(expected.size(), 10u) << c.Keyed;
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(c.Keyed);
    TSingleTableSelect select(statement, W.Directory());
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(SortedRows(select), expected) << c.Keyed;
    }
  }
}

// The driver's equalities with constants also filter its cursor for the
// run: the rows, in their order, are those of the same tests made on each
// record read, also when the prepared statement runs again with another
// value (the last run's filter gone).
TEST_F(JoinedSelect, DriverEqualitiesFilterOnlyTheirRun) {
  W.Exec("INSERT INTO denpyou1 VALUES (5, NULL, 100, 10)");
  W.Exec("INSERT INTO denpyou1 VALUES (6, 100, NULL, 20)");
  const std::string head =
      "SELECT d.SNo, a.name, b.name FROM denpyou1 d LEFT JOIN kamoku a ON d.Lcode = a.code "
      "LEFT JOIN kamoku b ON d.Rcode = b.code WHERE ";
  for (const char* where : {"d.Lcode = 100", "d.Lcode = 100 AND d.Rcode <> 500", "d.Rcode = 999",
                            "d.Lcode = 300", "d.Lcode <> 100 AND d.SNo = 5"}) {
    SCOPED_TRACE(where);
    const Lines tested = W.Rows(head + "(" + where + ") OR 1 = 0");
    EXPECT_EQ(W.Rows(head + where), tested);
  }
  TQueryStatement statement(W.Database());
  statement.PrepareStatement(head + "d.Lcode = ?");
  TSingleTableSelect select(statement, W.Directory());
  for (const int32_t code : {100, 200, 100, 300}) {
    TFieldDefinition field;
    field.DataType = DATATYPE_INTEGER;
    field.DataSize = 4;
    uint8_t value[5] = {1};
    EncodeFixed32(value + 1, static_cast<uint32_t>(code));
    const TFieldDefinition* definitions[] = {&field};
    statement.SetStatementParameters(1, definitions, value);
    Lines expected = W.Rows(head + "d.Lcode = " + std::to_string(code) + " OR 1 = 0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedRows(select), expected) << code;
  }
}

// An ON condition names a table besides its own, and none listed after
// its own (whose record is not read yet when the condition is tested); a
// table is the target of one join only.
TEST_F(JoinedSelect, JoinConditionsNameEarlierTables) {
  const struct {
    const char* Sql;
    const char* Message;
  } CASES[] = {
      {"SELECT d.SNo FROM denpyou1 d JOIN kamoku a ON a.code = 100",
       "JOIN clause expression for table a is invalid"},
      {"SELECT d.SNo FROM denpyou1 d JOIN kamoku a ON d.Lcode = b.code "
       "JOIN kamoku b ON d.Rcode = b.code",
       "Table correlation name b in JOIN clause expression is invalid"},
      {"DELETE FROM denpyou1 d, kamoku b LEFT JOIN kamoku a ON d.Lcode = a.code + c.code "
       "RIGHT JOIN kamoku c ON c.code = 5",
       "Table correlation name c in JOIN clause expression is invalid"},
      // A comparison of the WHERE would join a table that a LEFT OUTER
      // JOIN already targets from another table.
      {"SELECT d.SNo FROM kamoku b, denpyou1 d LEFT JOIN kamoku a ON d.Lcode = a.code "
       "WHERE b.code = a.code",
       "Table correlation name a is the target of multiple join conditions in the WHERE or "
       "JOIN clause"},
      {"SELECT d.SNo FROM denpyou1 d LEFT JOIN kamoku a ON d.Lcode = a.code "
       "LEFT JOIN kamoku b ON a.code = b.code WHERE b.code > d.Rcode",
       "Table correlation name b is the target of multiple join conditions"},
      {"DELETE FROM denpyou1 d, kamoku b LEFT JOIN kamoku a ON b.code = a.code "
       "WHERE d.Lcode = a.code",
       "Table correlation name a is the target of multiple join conditions"},
  };
  for (const auto& c : CASES) {
    std::string message;
    int32_t code = 0;
    try {
      TQueryStatement statement(W.Database());
      statement.PrepareStatement(c.Sql);
      if (statement.StatementKind() == skSelect)
        TSingleTableSelect(statement, W.Directory()).Execute();
      else
        W.Run(statement);
    } catch (const EKORVALEngineError& e) {
      message = e.Message();
      code = e.ErrorCode();
    }
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.Sql << "\n" << message;
    EXPECT_EQ(code, 11949) << c.Sql;
  }
  // A column of the statement around a sub-select is given, like a constant.
  EXPECT_EQ(W.Rows("SELECT d.SNo FROM denpyou1 d WHERE EXISTS (SELECT a.code FROM kamoku a "
                   "JOIN kamoku b ON b.code = d.Rcode WHERE a.code = b.code) ORDER BY 1"),
            (Lines{"1", "3", "4"}));
  // The outer-joined pair itself, or a side holding a constant, is tested
  // on each row and joins nothing more.
  EXPECT_EQ(W.Rows("SELECT d.SNo FROM denpyou1 d LEFT JOIN kamoku a ON d.Lcode = a.code "
                   "WHERE d.Lcode = a.code AND a.code = 100 ORDER BY 1"),
            (Lines{"2", "3", "4"}));
  EXPECT_EQ(W.Rows("SELECT d.SNo, b.code FROM kamoku b, denpyou1 d LEFT JOIN kamoku a "
                   "ON d.Lcode = a.code WHERE b.code = a.code + 0 AND d.SNo < 3 ORDER BY 1"),
            (Lines{"1|200", "2|100"}));
  // A turned RIGHT OUTER JOIN's condition names its own table, later than
  // the side it now targets.
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM denpyou1 d RIGHT JOIN kamoku a ON a.code = d.Lcode"),
            (Lines{"5"}));
}

}  // namespace
}  // namespace korval
