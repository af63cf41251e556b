// Grouped SELECTs over an in-memory table: GROUP BY with every aggregate,
// NULL arguments, HAVING, ORDER BY over groups, expressions over
// aggregates, and the checks of GROUP BY and HAVING.

#include "engine/sql/statement/grouped_select.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/errors/engine_error.h"

namespace korval {
namespace {

using testing::Field;
using testing::Int32Bytes;
using testing::TextBytes;
using Lines = std::vector<std::string>;

std::vector<uint8_t> DoubleBytes(double v) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &v, 8);
  return bytes;
}

// A few journal lines: account, department, debit (NULL: none), float.
class GroupedSelect : public testing::FakeCursorTest<> {
protected:
  GroupedSelect()
      : FakeCursorTest({Field("acct", DATATYPE_INTEGER), Field("dept", DATATYPE_STRING, 10),
                        Field("debit", DATATYPE_INTEGER), Field("x", DATATYPE_FLOAT)},
                       {}) {
    const struct {
      int32_t acct;
      const char* dept;
      int32_t debit;  // -1: NULL
      double x;
    } rows[] = {{100, "kome", 10, 1}, {200, "mugi", -1, 2}, {100, "mugi", 20, 2},
                {300, "kome", -1, 4}, {200, "kome", -7, 4}, {100, "kome", 5, 4},
                {200, "mugi", -3, -1}};
    for (const auto& r : rows) {
      FTable.AddRecord({Int32Bytes(r.acct), TextBytes(r.dept),
                        r.debit == -1 ? std::vector<uint8_t>{} : Int32Bytes(r.debit),
                        DoubleBytes(r.x)});
    }
  }

  Lines Run(const std::string& sql) {
    TQueryStatement statement;
    statement.PrepareStatement(sql);
    TSingleTableSelect select(statement, FDirectory);
    Lines lines;
    for (const auto& row : select.Execute().Rows) {
      std::string line;
      for (const TResultValue& v : row) {
        if (!line.empty()) line += "|";
        if (v.IsNull) {
          line += "-";
        } else if (IsExpTextType(v.DataType)) {
          line += v.Text();
        } else {
          char text[32];
          std::snprintf(text, sizeof text, "%.6Lg", v.Number());
          line += text;
        }
      }
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(GroupedSelect, GroupsFoldEveryAggregateAndLeaveNullsOut) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      // The trial balance: groups in GROUP BY order without ORDER BY.
      {"SELECT acct, SUM(debit), COUNT(*), COUNT(debit) FROM kamoku GROUP BY acct",
       {"100|35|3|3", "200|-10|3|2", "300|-|1|0"}},
      {"SELECT dept, acct, SUM(debit) FROM kamoku GROUP BY dept, acct",
       {"kome|100|15", "kome|200|-7", "kome|300|-", "mugi|100|20", "mugi|200|-3"}},
      // MAX over a group whose first value is NULL and the others negative.
      {"SELECT acct, MIN(debit), MAX(debit), MIN(dept), MAX(x) FROM kamoku GROUP BY 1",
       {"100|5|20|kome|4", "200|-7|-3|kome|4", "300|-|-|kome|4"}},
      // AVG of integers truncates, of floats does not; only NULLs stay NULL.
      {"SELECT acct, AVG(debit), AVG(x) FROM kamoku GROUP BY acct",
       {"100|11|2.33333", "200|-5|1.66667", "300|-|4"}},
      {"SELECT acct, STDDEV(x) FROM kamoku WHERE acct <> 200 GROUP BY acct",
       {"100|1.52753", "300|0"}},
      {"SELECT acct, RUNSUM(x) FROM kamoku GROUP BY acct", {"100|7", "200|12", "300|16"}},
      {"SELECT acct, SUM(debit) FROM kamoku GROUP BY acct HAVING SUM(debit) > 0", {"100|35"}},
      {"SELECT acct, COUNT(x) FROM kamoku GROUP BY acct HAVING count(x) > 1 AND acct > 100",
       {"200|3"}},
      {"SELECT acct, SUM(x) AS total FROM kamoku GROUP BY acct ORDER BY total DESC",
       {"100|7", "200|5", "300|4"}},
      {"SELECT acct, SUM(debit) * 2 + COUNT(x) FROM kamoku GROUP BY acct ORDER BY 1 DESC",
       {"300|-", "200|-17", "100|73"}},
      {"SELECT acct, SUM(x) FROM kamoku GROUP BY acct ORDER BY 2 TOP 2", {"300|4", "200|5"}},
      // No row qualifies: no group, but one row without GROUP BY.
      {"SELECT acct, COUNT(*) FROM kamoku WHERE 1 = 0 GROUP BY acct", {}},
      {"SELECT COUNT(x) + 1, SUM(debit) * 2 FROM kamoku WHERE 1 = 0", {"1|-"}},
      {"SELECT STDDEV(x), MAX(dept) FROM kamoku WHERE acct = 100", {"1.52753|mugi"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

TEST_F(GroupedSelect, SetOperationsFoldTheMergedRows) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      // UNION removes duplicates of the first query too; ALL keeps them.
      {"SELECT acct FROM kamoku WHERE acct < 300 UNION SELECT acct FROM kamoku",
       {"100", "200", "300"}},
      {"SELECT acct FROM kamoku WHERE acct = 300 UNION ALL SELECT acct FROM kamoku WHERE acct = "
       "300",
       {"300", "300"}},
      {"SELECT dept FROM kamoku INTERSECT SELECT dept FROM kamoku WHERE acct = 300", {"kome"}},
      // INTERSECT ALL keeps a row as often as it has a partner.
      {"SELECT dept FROM kamoku INTERSECT ALL SELECT dept FROM kamoku WHERE acct = 100 ORDER BY 1",
       {"kome", "kome", "mugi"}},
      {"SELECT dept FROM kamoku EXCEPT SELECT dept FROM kamoku WHERE acct = 300", {"mugi"}},
      // EXCEPT ALL removes one row per incoming row.
      {"SELECT dept FROM kamoku EXCEPT ALL SELECT dept FROM kamoku WHERE acct = 100 ORDER BY 1",
       {"kome", "kome", "mugi", "mugi"}},
      // NULLs match NULLs.
      {"SELECT debit FROM kamoku EXCEPT SELECT debit FROM kamoku WHERE debit IS NOT NULL", {"-"}},
      // The second query's values take the first's column type.
      {"SELECT acct FROM kamoku WHERE acct = 300 UNION SELECT x FROM kamoku WHERE acct = 300 "
       "ORDER BY 1",
       {"4", "300"}},
      {"SELECT acct FROM kamoku UNION SELECT acct FROM kamoku ORDER BY 1 DESC TOP 2",
       {"300", "200"}},
      {"SELECT acct, SUM(x) FROM kamoku GROUP BY acct UNION ALL SELECT acct, x FROM kamoku "
       "WHERE acct = 300",
       {"100|7", "200|5", "300|4", "300|4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
  for (const char* sql : {"SELECT acct FROM kamoku UNION SELECT dept FROM kamoku",
                          "SELECT acct FROM kamoku UNION SELECT acct, dept FROM kamoku"})
    EXPECT_THROW(Run(sql), EKORVALEngineError) << sql;
}

TEST_F(GroupedSelect, ChecksGroupByAndHaving) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT SUM(debit) FROM kamoku GROUP BY dept", "Expected column name"},
      {"SELECT acct FROM kamoku GROUP BY 2", "Expected column number"},
      {"SELECT acct, SUM(debit) FROM kamoku GROUP BY 2", "Expected column name"},
      {"SELECT acct FROM kamoku HAVING acct > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT acct, SUM(x) FROM kamoku GROUP BY acct HAVING SUM(debit) > 1",
       "Expression in HAVING clause not found in source columns"},
  };
  for (const auto& c : cases) {
    try {
      Run(c.sql);
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const EKORVALEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Sums read straight from the records keep the result type's arithmetic:
// SMALLINT and WORD sum as INTEGER, INTEGER as LARGEINT, LARGEINT wraps,
// floats add in the rows' order, NULLs are left out wherever they stand in
// the group (only NULLs: NULL). A text group key is the text up to its
// end, whatever bytes the field holds after it.
TEST(GroupedSelectStored, SumsWidenOrWrapAndTextKeysEndAtTheirTerminator) {
  testing::TFakeTable table(
      {Field("g", DATATYPE_STRING, 6), Field("i", DATATYPE_INTEGER), Field("l", DATATYPE_LARGEINT),
       Field("f", DATATYPE_FLOAT), Field("s", DATATYPE_SMALLINT), Field("w", DATATYPE_WORD)},
      {});
  auto large = [](int64_t v) {
    std::vector<uint8_t> bytes(8);
    EncodeFixed64(bytes.data(), static_cast<uint64_t>(v));
    return bytes;
  };
  auto small = [](uint16_t v) {
    std::vector<uint8_t> bytes(2);
    EncodeFixed16(bytes.data(), v);
    return bytes;
  };
  const std::vector<uint8_t> none;
  // "ab" three times, twice with other bytes after its end; then "b".
  table.AddRecord(
      {TextBytes("ab"), none, large(INT64_MAX), DoubleBytes(0.1), small(32767), small(65535)});
  table.AddRecord(
      {{'a', 'b', 0, 'x'}, Int32Bytes(INT32_MAX), large(1), DoubleBytes(0.2), small(1), small(1)});
  table.AddRecord({{'a', 'b', 0, 'y', 'z'}, Int32Bytes(1), none, none, none, none});
  table.AddRecord({TextBytes("b"), Int32Bytes(-5), large(-1), DoubleBytes(-0.0),
                   small(static_cast<uint16_t>(-5)), none});
  testing::TFakeDirectory directory(&table);
  TQueryStatement statement;
  statement.PrepareStatement(
      "SELECT g, SUM(i), COUNT(i), AVG(i), SUM(l), COUNT(l), SUM(f), COUNT(*), SUM(s), SUM(w) "
      "FROM kamoku GROUP BY g");
  TSingleTableSelect select(statement, directory);
  const TSelectResult result = select.Execute();
  Lines rows;
  for (const auto& row : result.Rows) {
    std::string line(row[0].Text());
    for (size_t c = 1; c < row.size(); ++c) {
      char text[48];
      std::snprintf(text, sizeof text, "|%.20Lg", row[c].Number());
      line += row[c].IsNull ? "|-" : text;
    }
    rows.push_back(line);
  }
  EXPECT_EQ(rows, (Lines{"ab|2147483648|2|1073741824|-9223372036854775808|2|"
                         "0.30000000000000004441|3|32768|65536",
                         "b|-5|1|-5|-1|1|-0|1|-5|-"}));
}

TEST(AccumulateValue, FoldsByTheResultType) {
  auto integer = [](int32_t v) {
    TResultValue r;
    r.DataType = DATATYPE_INTEGER;
    r.IsNull = false;
    r.Bytes = Int32Bytes(v);
    return r;
  };
  TResultValue running;
  AccumulateValue(rcMax, DATATYPE_INTEGER, running, integer(-5), 0);
  AccumulateValue(rcMax, DATATYPE_INTEGER, running, integer(-2), 0);
  AccumulateValue(rcMax, DATATYPE_INTEGER, running, TResultValue{}, 0);
  EXPECT_EQ(running.Number(), -2);
  // INTEGER sums are 32-bit and wrap rather than overflow.
  TResultValue sum = integer(INT32_MAX);
  AccumulateValue(rcSum, DATATYPE_INTEGER, sum, integer(1), 0);
  EXPECT_EQ(sum.Number(), INT32_MIN);
}

}  // namespace
}  // namespace korval
