// How a SELECT reaches its records: a WHERE over leading key fields read
// through a key range (the rows as a filter gives them), the tables of a
// join ordered by the equalities that link them whatever order FROM names
// them in, and MIN or MAX of an indexed column read from its index.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

// One slip line as the reference holds it.
struct TLine {
  int Slip = 0;
  int Line = 0;
  int Day = 0;  // 1 … 28 of June 2025
  int Amount = 0;
};

std::string DayText(int day) {
  char text[16];
  std::snprintf(text, sizeof text, "2025-06-%02d", day);
  return text;
}

std::string RowText(const TLine& l) {
  return std::to_string(l.Slip) + "|" + std::to_string(l.Line) + "|" + DayText(l.Day) + "|" +
         std::to_string(l.Amount);
}

class KeyRanges : public ::testing::Test {
protected:
  // Slips of 1 to 4 lines inserted in a shuffled order, some deleted and
  // others added into their slots, so that physical order follows neither
  // index.
  KeyRanges() {
    W.Exec(
        "CREATE TABLE slips (slip_no INTEGER, line_no INTEGER, hizuke DATE, amount INTEGER, "
        "PRIMARY KEY (slip_no, line_no))");
    W.Exec("CREATE INDEX hz ON slips (hizuke)");
    std::vector<int> numbers;
    for (int slip = 1; slip <= 120; ++slip) numbers.push_back(slip);
    std::shuffle(numbers.begin(), numbers.end(), Random);
    W.Exec("START TRANSACTION");
    for (const int slip : numbers) AddSlip(slip);
    W.Exec("COMMIT");
    for (int slip = 3; slip <= 120; slip += 7)
      W.Exec("DELETE FROM slips WHERE slip_no = " + std::to_string(slip));
    for (int slip = 121; slip <= 140; ++slip) AddSlip(slip);
  }

  void AddSlip(int slip) {
    const int lines = 1 + static_cast<int>(Random() % 4);
    const int day = 1 + static_cast<int>(Random() % 28);
    for (int line = 1; line <= lines; ++line) {
      W.Exec("INSERT INTO slips VALUES (" + std::to_string(slip) + ", " + std::to_string(line) +
             ", '" + DayText(day) + "', " + std::to_string(Random() % 50) + ")");
    }
  }

  // Every line in physical order (a reading without WHERE).
  std::vector<TLine> Table() {
    std::vector<TLine> lines;
    for (const std::string& row : W.Rows("SELECT slip_no, line_no, hizuke, amount FROM slips")) {
      TLine l;
      int year = 0, month = 0;
      EXPECT_EQ(std::sscanf(row.c_str(), "%d|%d|%d-%d-%d|%d", &l.Slip, &l.Line, &year, &month,
                            &l.Day, &l.Amount),
                6)
          << row;
      lines.push_back(l);
    }
    return lines;
  }

  std::mt19937 Random{20250601};
  testing::TStatementWorld W;
};

// Each WHERE is read through a key range of the primary or the date index;
// the rows come as the filter gives them: physical order, TOP taking the
// first of that order, ORDER BY keeping it among equal keys.
TEST_F(KeyRanges, RangesGiveTheFilteredRowsInTheirOrder) {
  const std::vector<TLine> table = Table();
  ASSERT_GT(table.size(), 200u);
  struct TCase {
    std::string Where;
    std::function<bool(const TLine&)> Accepts;
  };
  for (int round = 0; round < 40; ++round) {
    const int a = 1 + static_cast<int>(Random() % 140);
    const int b = a + static_cast<int>(Random() % 30);
    const int line = 1 + static_cast<int>(Random() % 4);
    const int d1 = 1 + static_cast<int>(Random() % 28);
    const int d2 = std::min(28, d1 + static_cast<int>(Random() % 5));
    const std::string A = std::to_string(a), B = std::to_string(b);
    const std::vector<TCase> cases = {
        {"slip_no = " + A, [&](const TLine& l) { return l.Slip == a; }},
        {"slip_no = " + A + " AND line_no >= " + std::to_string(line),
         [&](const TLine& l) { return l.Slip == a && l.Line >= line; }},
        {"line_no < " + std::to_string(line) + " AND " + A + " = slip_no",
         [&](const TLine& l) { return l.Slip == a && l.Line < line; }},
        {"slip_no >= " + A + " AND slip_no < " + B,
         [&](const TLine& l) { return l.Slip >= a && l.Slip < b; }},
        {B + " >= slip_no AND slip_no > " + A,
         [&](const TLine& l) { return l.Slip > a && l.Slip <= b; }},
        {"hizuke >= '" + DayText(d1) + "' AND hizuke < '" + DayText(d2) + "'",
         [&](const TLine& l) { return l.Day >= d1 && l.Day < d2; }},
        {"hizuke = '" + DayText(d1) + "'", [&](const TLine& l) { return l.Day == d1; }},
        {"hizuke <= '" + DayText(d1) + "'", [&](const TLine& l) { return l.Day <= d1; }},
    };
    for (const TCase& c : cases) {
      Lines expected;
      std::vector<TLine> kept;
      for (const TLine& l : table)
        if (c.Accepts(l)) kept.push_back(l);
      for (const TLine& l : kept) expected.push_back(RowText(l));
      const std::string columns = "slip_no, line_no, hizuke, amount FROM slips WHERE " + c.Where;
      EXPECT_EQ(W.Rows("SELECT " + columns), expected) << c.Where;
      const Lines top(expected.begin(), expected.begin() + std::min<size_t>(3, expected.size()));
      EXPECT_EQ(W.Rows("SELECT " + columns + " TOP 3"), top) << c.Where;
      std::stable_sort(kept.begin(), kept.end(),
                       [](const TLine& x, const TLine& y) { return x.Amount < y.Amount; });
      Lines ordered;
      for (const TLine& l : kept) ordered.push_back(RowText(l));
      EXPECT_EQ(W.Rows("SELECT " + columns + " ORDER BY amount"), ordered) << c.Where;
      EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE " + c.Where),
                Lines{std::to_string(kept.size())})
          << c.Where;
    }
  }
}

// A prepared statement reads the range of each execution's parameter, and a
// bound beyond the values the column's type holds selects nothing, through
// a key range or a filter.
TEST_F(KeyRanges, ParametersAndBoundsBeyondTheColumn) {
  const std::vector<TLine> table = Table();
  W.Exec("CREATE INDEX am ON slips (amount DESC)");
  TQueryStatement statement(W.Database());
  statement.PrepareStatement("SELECT slip_no, line_no FROM slips WHERE slip_no = ?");
  TSingleTableSelect select(statement, W.Directory());
  for (const int slip : {5, 3, 140, 7, 141}) {
    TFieldDefinition field;
    field.DataType = DATATYPE_INTEGER;
    field.DataSize = 4;
    uint8_t value[5] = {1};
    EncodeFixed32(value + 1, static_cast<uint32_t>(slip));
    const TFieldDefinition* definitions[] = {&field};
    statement.SetStatementParameters(1, definitions, value);
    Lines expected;
    for (const TLine& l : table)
      if (l.Slip == slip) expected.push_back(std::to_string(l.Slip) + "|" + std::to_string(l.Line));
    Lines got;
    for (const auto& row : select.Execute().Rows)
      got.push_back(testing::ValueText(row[0]) + "|" + testing::ValueText(row[1]));
    EXPECT_EQ(got, expected) << slip;
  }
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE slip_no > 2147483647"), Lines{"0"});
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE slip_no < -2147483648"), Lines{"0"});
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE slip_no >= 5 AND slip_no < 5"), Lines{"0"});
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE slip_no > 3000000000"), Lines{"0"});
  // The filter's key range of a comparison past the highest (lowest) value
  // of its field selects nothing, on an ascending and a descending index.
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE hizuke > '2025-06-01' AND "
                   "slip_no > 2147483647"),
            Lines{"0"});
  EXPECT_EQ(W.Rows("SELECT slip_no FROM slips WHERE amount > 2147483647"), Lines{});
  EXPECT_EQ(W.Rows("SELECT slip_no FROM slips WHERE amount < -2147483648"), Lines{});
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM slips WHERE amount >= -2147483648"),
            Lines{std::to_string(table.size())});
}

// Three tables of which the last named links the other two: whatever order
// FROM names them in, every table is looked up by its key (no cartesian
// join) and the count is the same.
TEST(JoinOrder, EqualitiesLinkTheTablesInAnyFromOrder) {
  testing::TStatementWorld W;
  for (const char* table : {"ta", "tb", "tc"}) {
    W.Exec(std::string("CREATE TABLE ") + table + " (id INTEGER, x INTEGER, y INTEGER)");
    W.Exec("START TRANSACTION");
    for (int i = 0; i < 60; ++i)
      W.Exec(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i) + ", " +
             std::to_string(i % 20) + ", " + std::to_string(i % 15) + ")");
    W.Exec("COMMIT");
  }
  // tc.x = tb.x gives 3 × 3 pairs for each of 20 values of x, each pair
  // meets 4 rows of ta by y.
  for (const char* from :
       {"ta, tb, tc", "ta, tc, tb", "tb, ta, tc", "tb, tc, ta", "tc, ta, tb", "tc, tb, ta"}) {
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + from +
                            " WHERE tc.x = tb.x AND tc.y = ta.y AND ta.id >= 0";
    EXPECT_EQ(W.Rows(sql), Lines{"720"}) << from;
    TQueryStatement statement(W.Database());
    statement.PrepareStatement(sql);
    statement.Plan().SetEnabled(true);
    TSingleTableSelect(statement, W.Directory()).Execute();
    const std::string plan = statement.Plan().Text();
    EXPECT_EQ(plan.find("CARTESIAN"), std::string::npos) << from << "\n" << plan;
  }
  // An INNER JOIN whose ON condition names a table FROM lists after it is
  // tested once that table has a record, wherever the order puts them.
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM ta, tb INNER JOIN tc ON tc.x = tb.x AND tc.y = ta.y"),
            Lines{"720"});
  EXPECT_EQ(W.Rows("SELECT COUNT(*) FROM tb, ta INNER JOIN tc ON tc.y = ta.y AND tc.x = tb.x "
                   "WHERE ta.id < 30"),
            Lines{"360"});
}

// A chain of equalities over small tables, named in FROM odd ones first:
// the tables are put in the chain's order and joined by their keys (FROM's
// order would join each odd table to the ones before it with no link, the
// combinations growing tenfold with each), also when JOINOPTIMIZECOSTS
// weighs them by their bytes.
TEST(JoinOrder, ChainsNamedOutOfOrderAreJoinedByKeys) {
  testing::TStatementWorld W;
  constexpr int tables = 12;
  for (int t = 1; t <= tables; ++t) {
    const std::string name = "c" + std::to_string(t);
    W.Exec("CREATE TABLE " + name + " (a INTEGER, b INTEGER" +
           (t % 3 == 0 ? ", pad CHAR(90)" : "") + ")");
    W.Exec("START TRANSACTION");
    for (int i = 0; i < 10 + t; ++i)
      W.Exec("INSERT INTO " + name + " (a, b) VALUES (" + std::to_string(i) + ", " +
             std::to_string((i + t) % 10) + ")");
    W.Exec("COMMIT");
  }
  std::string from;
  for (const int first : {1, 2})
    for (int t = first; t <= tables; t += 2)
      from += (from.empty() ? "c" : ", c") + std::to_string(t);
  std::string where;
  for (int t = 2; t <= tables; ++t)
    where += (t > 2 ? " AND c" : "c") + std::to_string(t) + ".a = c" + std::to_string(t - 1) + ".b";
  // Each row of c1 meets one row of each table after it.
  for (const char* clause : {"", " JOINOPTIMIZECOSTS"}) {
    TQueryStatement statement(W.Database());
    statement.PrepareStatement("SELECT COUNT(*) FROM " + from + " WHERE " + where + clause);
    statement.Plan().SetEnabled(true);
    const TSelectResult result = TSingleTableSelect(statement, W.Directory()).Execute();
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_EQ(testing::ValueText(result.Rows[0][0]), "11") << clause;
    EXPECT_EQ(statement.Plan().Text().find("CARTESIAN"), std::string::npos)
        << clause << "\n"
        << statement.Plan().Text();
  }
}

// MIN and MAX of a column an index starts with answer what the reading of
// every record answers (MIN(x + 0) is no plain column and reads them all):
// NULLs passed over, the WHERE applied, a descending index read the other
// way, and NULL when no value qualifies.
TEST(MinMaxIndex, AnswersAsTheScanDoes) {
  testing::TStatementWorld W;
  W.Exec("CREATE TABLE m (id INTEGER, x INTEGER, d DATE, s VARCHAR(8), f FLOAT, PRIMARY KEY (id))");
  W.Exec("CREATE INDEX mx ON m (x)");
  W.Exec("CREATE INDEX md ON m (d DESC)");
  W.Exec("CREATE INDEX ms ON m (s)");
  W.Exec("CREATE INDEX mf ON m (f)");
  EXPECT_EQ(W.Rows("SELECT MIN(x) FROM m"), Lines{"-"});
  std::mt19937 random(7);
  W.Exec("START TRANSACTION");
  for (int id = 1; id <= 200; ++id) {
    const auto value = [&](int range) {
      return random() % 5 == 0 ? std::string("NULL") : std::to_string(int(random() % range) - 40);
    };
    const std::string day = random() % 6 == 0 ? "NULL"
                                              : "'2025-0" + std::to_string(1 + random() % 9) +
                                                    "-1" + std::to_string(random() % 10) + "'";
    const std::string text =
        random() % 4 == 0 ? "NULL" : "'k" + std::to_string(random() % 1000) + "'";
    W.Exec("INSERT INTO m VALUES (" + std::to_string(id) + ", " + value(100) + ", " + day + ", " +
           text + ", " + value(1000) + ")");
  }
  W.Exec("COMMIT");
  // The same rows without any index.
  W.Exec("CREATE TABLE n (id INTEGER, x INTEGER, d DATE, s VARCHAR(8), f FLOAT)");
  W.Exec("INSERT INTO n SELECT * FROM m");
  for (const char* column : {"x", "d", "s", "f"}) {
    for (const char* where : {"", " WHERE id > 150", " WHERE x > 10", " WHERE id = 7",
                              " WHERE id < 0", " WHERE id + 0 > 100"}) {
      for (const char* kind : {"MIN", "MAX"}) {
        const std::string select = std::string("SELECT ") + kind + "(" + column + ") FROM ";
        const Lines indexed = W.Rows(select + "m" + where);
        EXPECT_EQ(indexed, W.Rows(select + "n" + where)) << select << where;
        EXPECT_EQ(indexed.size(), 1u);
      }
    }
  }
  W.Exec("UPDATE m SET x = NULL");
  EXPECT_EQ(W.Rows("SELECT MAX(x) FROM m"), Lines{"-"});
}

}  // namespace
}  // namespace korval
