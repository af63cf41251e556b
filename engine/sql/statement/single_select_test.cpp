// SELECT over one table: WHERE, ORDER BY on columns and expressions, TOP,
// DISTINCT, parameters and result column names, over an in-memory table.

#include "engine/sql/statement/single_select.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The eight bytes are the double's own memory image, in the byte order of the machine, which is
// how these tests fill a DATATYPE_FLOAT field.
std::vector<uint8_t> DoubleBytes(double v) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &v, 8);
  return bytes;
}

// Gives the statement's one parameter an integer value.
void BindInteger(TQueryStatement& statement, int32_t value) {
  TFieldDefinition definition = Field("p", DATATYPE_INTEGER);
  // The size is set by hand to match the four value bytes that follow the leading byte in the
  // buffer.
  definition.DataSize = 4;
  const TFieldDefinition* definitions[] = {&definition};
  // The parameter's image is one byte holding 1 and then the value's four bytes, five in all. A
  // call replaces what an earlier call bound, so a prepared statement can run again with another
  // value.
  std::vector<uint8_t> buffer{1};
  for (uint8_t b : Int32Bytes(value)) buffer.push_back(b);
  statement.SetStatementParameters(1, definitions, buffer.data());
}

// Five records whose physical order (num 3, 1, 2, 5, 4) is no sorted order of a column, so a
// result left unsorted shows up. The data holds the ties the tests rely on: "kome" twice and
// amount 7 twice. Run gives each query a fresh statement and select over this table and turns the
// rows into comparable text.
class SingleSelect : public testing::FakeCursorTest<> {
protected:
  SingleSelect()
      : FakeCursorTest({Field("num", DATATYPE_INTEGER), Field("name", DATATYPE_STRING, 10),
                        Field("amount", DATATYPE_FLOAT)},
                       {}) {
    // The empty name of record 5 reads back as NULL, which the IS NULL, COUNT(name) and DISTINCT
    // cases depend on. Changing a value here changes expected rows in several tests.
    const struct {
      int32_t num;
      const char* name;
      double amount;
    } rows[] = {{3, "kome", 1.5}, {1, "mugi", 20}, {2, "kome", 7}, {5, "", 7}, {4, "awa", -2}};
    for (const auto& r : rows)
      FTable.AddRecord({Int32Bytes(r.num), TextBytes(r.name), DoubleBytes(r.amount)});
  }

  // The rows of `sql` as text, one "a|b|c" string per row; NULL as "-".
  std::vector<std::string> Run(const std::string& sql, TSelectResult* out = nullptr) {
    // The select keeps a reference to the statement, so the statement is declared first and is
    // destroyed last.
    TQueryStatement statement;
    statement.PrepareStatement(sql);
    TSingleTableSelect select(statement, FDirectory);
    TSelectResult result = select.Execute();
    std::vector<std::string> lines;
    for (const auto& row : result.Rows) {
      std::string line;
      for (const TResultValue& v : row) {
        // The separator is left out while the line is still empty, so the first column has to
        // print something; a NULL does, as "-".
        if (!line.empty()) line += "|";
        // NULL is tested before the type, because a NULL of a text or a number column prints the
        // same dash.
        if (v.IsNull) {
          line += "-";
        } else if (IsExpTextType(v.DataType)) {
          line += v.Text();
        } else {
          const long double n = v.Number();
          // A number without a fraction prints as an integer, so 20 gives "20", while -1.5 goes
          // through std::to_string and gives "-1.500000". The cast needs values that fit a long
          // long.
          line += n == static_cast<long long>(n) ? std::to_string(static_cast<long long>(n))
                                                 : std::to_string(static_cast<double>(n));
        }
      }
      lines.push_back(line);
    }
    // The result is moved out last, once the lines no longer need its rows.
    if (out != nullptr) *out = std::move(result);
    return lines;
  }
};

using Lines = std::vector<std::string>;

// Expected rows without ORDER BY are in physical order. Ties are settled by the second key: with
// amount * -1 AS m, records 2 and 5 both give -7 and num puts 2 first. An aggregate over no
// records still makes a row, "0|-". In the NOCASE case, "kome|2" comes before "KOME|3", so the
// option written after num also governs m: compared byte by byte, "KOME" would come first.
TEST_F(SingleSelect, RestrictsOrdersAndLimits) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      {"SELECT num FROM kamoku", {"3", "1", "2", "5", "4"}},
      {"SELECT num FROM kamoku WHERE amount > 5", {"1", "2", "5"}},
      {"SELECT num FROM kamoku WHERE name = 'kome' AND amount < 5", {"3"}},
      {"SELECT num FROM kamoku WHERE name IS NULL", {"5"}},
      {"SELECT num FROM kamoku WHERE 1 = 2", {}},
      {"SELECT num FROM kamoku WHERE 'a' < 'b' AND 2 > 1", {"3", "1", "2", "5", "4"}},
      {"SELECT COUNT(*), MAX(num) FROM kamoku WHERE 1 = 0", {"0|-"}},
      {"SELECT num, name FROM kamoku ORDER BY name, num DESC",
       {"5|-", "4|awa", "3|kome", "2|kome", "1|mugi"}},
      {"SELECT num, amount * -1 AS m FROM kamoku ORDER BY m, num",
       {"1|-20", "2|-7", "5|-7", "3|-1.500000", "4|2"}},
      {"SELECT num FROM kamoku ORDER BY amount DESC, num", {"1", "2", "5", "3", "4"}},
      {"SELECT num FROM kamoku ORDER BY 1 DESC", {"5", "4", "3", "2", "1"}},
      {"SELECT num FROM kamoku ORDER BY num TOP 2", {"1", "2"}},
      {"SELECT DISTINCT name FROM kamoku ORDER BY name", {"-", "awa", "kome", "mugi"}},
      {"SELECT UPPER(name) AS u, num FROM kamoku WHERE num IN (1, 4) OR name = 'kome' "
       "ORDER BY u, num",
       {"AWA|4", "KOME|2", "KOME|3", "MUGI|1"}},
      {"SELECT IF(num > 2, UPPER(name), name) AS m, num FROM kamoku WHERE num < 5 "
       "ORDER BY m, num NOCASE",
       {"AWA|4", "kome|2", "KOME|3", "mugi|1"}},
      {"SELECT num + 10 AS n FROM kamoku WHERE num BETWEEN 2 AND 3 ORDER BY n", {"12", "13"}},
      {"SELECT * FROM kamoku WHERE num = 4", {"4|awa|-2"}},
      {"SELECT k.num FROM kamoku k WHERE k.name LIKE 'k%' ORDER BY k.num", {"2", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

// Results of many rows: reordered by an expression that is no result
// column, made distinct, cut by TOP and merged, each row keeping its own
// values wherever it moves.
TEST_F(SingleSelect, ManyRowsKeepTheirValuesThroughOrderDistinctTopAndMerge) {
  // The added records take num 100 to 799, clear of the fixture's own 1 to 5, so WHERE num >= 100
  // selects exactly these 700.
  constexpr int32_t EXTRA = 700;
  for (int32_t n = 100; n < 100 + EXTRA; ++n) {
    // The name follows from num (100 gives "r1"), so a row whose values were mixed with another's
    // is noticed. Even numbers get a positive amount and odd ones a negative amount, which makes
    // the order by amount differ from both num and physical order.
    FTable.AddRecord({Int32Bytes(n), TextBytes(("r" + std::to_string(n % 9)).c_str()),
                      DoubleBytes(n % 2 == 0 ? n : -n)});
  }
  // Every extra row by amount descending: the even numbers from the top,
  // then the odd ones (negative amounts) from the bottom.
  Lines byAmount, named;
  // Both lists are filled together so that they describe the same order, one with num alone and
  // one with the name beside it.
  auto add = [&](int32_t n) {
    byAmount.push_back(std::to_string(n));
    named.push_back(std::to_string(n) + "|r" + std::to_string(n % 9));
  };
  // This runs from 798 down to 100, 350 numbers. TOP 300 therefore ends among the even ones, at
  // 200.
  for (int32_t n = 98 + EXTRA; n >= 100; n -= 2) add(n);
  // Amounts here are -101, -103 and on to -799, so descending amount means ascending num.
  for (int32_t n = 101; n < 100 + EXTRA; n += 2) add(n);
  Lines names;
  // With one digit after the "r", byte order and numeric order agree, and the list is already
  // sorted as ORDER BY name sorts it.
  for (int32_t k = 0; k < 9; ++k) names.push_back("r" + std::to_string(k));
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      {"SELECT num FROM kamoku WHERE num >= 100 ORDER BY amount DESC", byAmount},
      {"SELECT num, name FROM kamoku WHERE num >= 100 ORDER BY amount DESC", named},
      {"SELECT num, name FROM kamoku WHERE num >= 100 ORDER BY amount DESC TOP 300",
       Lines(named.begin(), named.begin() + 300)},
      {"SELECT DISTINCT name FROM kamoku WHERE num >= 100 ORDER BY name", names},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
  // UNION ALL keeps duplicates, and ORDER BY applies to the merged rows, so each num stands twice
  // in a row: positions 0 and 1 hold 100, and positions 1398 and 1399 hold 799.
  const Lines twice = Run("SELECT num FROM kamoku WHERE num >= 100 "
                          "UNION ALL SELECT num FROM kamoku WHERE num >= 100 ORDER BY num");
  // A wrong row count ends the test here, before the loop reports a mismatch for row after row.
  ASSERT_EQ(twice.size(), 2u * EXTRA);
  for (size_t i = 0; i < twice.size(); ++i)
    EXPECT_EQ(twice[i], std::to_string(100 + i / 2)) << i;
}

// Aggregates skip NULL: for num > 1, COUNT(name) is 3 of 4 records, and SUM(amount * 2) is 2 *
// (1.5 + 7 + 7 - 2) = 27. With no records COUNT gives 0 and the others NULL. An unnamed column is
// called after its function and its source column, or "Expr" when the argument is an expression;
// the alias RecordID comes back as "RecordID_1".
TEST_F(SingleSelect, AggregatesWithoutGroupByMakeOneRow) {
  const struct {
    const char* sql;
    Lines rows;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT COUNT(*), SUM(num), MIN(name), MAX(amount), AVG(num) FROM kamoku",
       {"5|15|awa|20|3"},
       {"Count Of *", "Sum Of num", "Min Of name", "Max Of amount", "Average Of num"}},
      {"SELECT COUNT(name), SUM(amount * 2), 'x' AS k FROM kamoku WHERE num > 1",
       {"3|27|x"},
       {"Count Of name", "Sum Of Expr", "k"}},
      {"SELECT COUNT(*), SUM(num), MIN(num), AVG(amount) FROM kamoku WHERE num > 9",
       {"0|-|-|-"},
       {"Count Of *", "Sum Of num", "Min Of num", "Average Of amount"}},
      {"SELECT SUM(num) AS total, SUM(num) FROM kamoku WHERE name = 'kome'",
       {"5|5"},
       {"total", "Sum Of num"}},
      {"SELECT COUNT(*) AS RecordID FROM kamoku", {"5"}, {"RecordID_1"}},
  };
  for (const auto& c : cases) {
    TSelectResult result;
    EXPECT_EQ(Run(c.sql, &result), c.rows) << c.sql;
    // The names are converted to std::string so that gtest can compare and print the two lists.
    EXPECT_EQ(std::vector<std::string>(result.ColumnNames.begin(), result.ColumnNames.end()),
              c.names)
        << c.sql;
  }
  // Both the code and the wording of the error matter here, so the exception is caught instead of
  // checked with EXPECT_THROW. ADD_FAILURE covers the case where nothing is thrown.
  try {
    Run("SELECT num, COUNT(*) FROM kamoku");
    ADD_FAILURE();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_NE(std::string(e.what()).find("Invalid use of aggregate function(s), the necessary "
                                         "GROUP BY clause is missing"),
              std::string::npos)
        << e.what();
  }
}

// A repeated name gets a numbered suffix in column order, and an explicit alias is no exception:
// "name AS num" becomes num_2.
TEST_F(SingleSelect, NamesResultColumnsUniquely) {
  TSelectResult result;
  Run("SELECT num, num, name AS num, amount AS a FROM kamoku", &result);
  const std::vector<std::string> names(result.ColumnNames.begin(), result.ColumnNames.end());
  EXPECT_EQ(names, (std::vector<std::string>{"num", "num_1", "num_2", "a"}));
}

// One select object runs twice on one prepared statement. The first run matches 5 and 4; the
// second must find all five records, so the restriction of the first run may not linger on the
// cursor.
TEST_F(SingleSelect, ParametersTakeTheirValuesAtEachExecution) {
  TQueryStatement statement;
  statement.PrepareStatement("SELECT num FROM kamoku WHERE num > ? ORDER BY num");
  ASSERT_EQ(statement.ConstantParameters().size(), 1u);
  TSingleTableSelect select(statement, FDirectory);
  BindInteger(statement, 3);
  EXPECT_EQ(select.Execute().Rows.size(), 2u);
  BindInteger(statement, 0);
  EXPECT_EQ(select.Execute().Rows.size(), 5u);
}

TEST_F(SingleSelect, RefusesUnknownColumnsAndUnsupportedShapes) {
  for (const char* sql :
       {"SELECT nothing FROM kamoku", "SELECT num FROM kamoku WHERE x = 1",
        "SELECT amount * 1.0E308 * 10 FROM kamoku", "SELECT SUM(num) FROM kamoku GROUP BY name",
        "SELECT num INTO other FROM kamoku"}) {
    EXPECT_THROW(Run(sql), EKORVALEngineError) << sql;
  }
}

// Texts read from the records' bytes: a text ends at its first zero byte
// or at the end of its field, whatever the field's width (short codes and
// long descriptions are measured apart).
class SingleSelectTextWidths : public testing::FakeCursorTest<> {
protected:
  // The text widths include a very small one, the neighbours 15 and 16, and a large one. The
  // lengths in the test fall below, on and above each of them.
  SingleSelectTextWidths()
      : FakeCursorTest({Field("n", DATATYPE_INTEGER), Field("c3", DATATYPE_STRING, 3),
                        Field("c15", DATATYPE_STRING, 15), Field("c16", DATATYPE_STRING, 16),
                        Field("c40", DATATYPE_STRING, 40)},
                       {}) {}
};

TEST_F(SingleSelectTextWidths, TakesEachTextUpToItsZeroOrItsFieldEnd) {
  // Each row fills every text field with `length` letters, cut to the
  // field's bytes (no zero left when the field is full); 0 leaves it
  // blank.
  const size_t lengths[] = {0, 1, 2, 3, 4, 14, 15, 16, 17, 39, 40, 41, 60};
  std::vector<std::string> expected;
  for (size_t r = 0; r < std::size(lengths); ++r) {
    // Column n is the row's position, so ORDER BY n DESC is the exact reverse of physical order.
    std::vector<std::vector<uint8_t>> values{Int32Bytes(static_cast<int32_t>(r))};
    std::string line = std::to_string(r);
    // Field 0 is n; the four text fields are 1 to 4.
    for (size_t f = 1; f <= 4; ++f) {
      const size_t room = FTable.Fields()[f].DataSize;
      // Every row has its own letter, from 'a' to 'm', so text taken from a neighbouring record
      // would differ. Row 4 has length 4 and expects "4|eee|eeee|eeee|eeee", cut to three bytes in
      // c3 alone.
      std::string text(lengths[r], static_cast<char>('a' + r));
      values.push_back(TextBytes(text));
      line += "|" + (text.empty() ? std::string("-") : text.substr(0, room));
    }
    FTable.AddRecord(values);
    expected.push_back(line);
  }
  // The same records are read once in physical order and once sorted, and both must give the same
  // texts.
  for (const char* sql : {"SELECT n, c3, c15, c16, c40 FROM kamoku",
                          "SELECT n, c3, c15, c16, c40 FROM kamoku ORDER BY n DESC"}) {
    TQueryStatement statement;
    statement.PrepareStatement(sql);
    TSingleTableSelect select(statement, FDirectory);
    std::vector<std::string> lines;
    // Rows is a data member of the returned temporary, so the loop keeps the whole result alive.
    // Reaching the rows through a function that returns a reference would not give that guarantee.
    for (const auto& row : select.Execute().Rows) {
      std::string line;
      for (const TResultValue& v : row) {
        if (!line.empty()) line += "|";
        line += v.IsNull ? std::string("-")
                : IsExpTextType(v.DataType)
                    ? std::string(v.Text())
                    : std::to_string(static_cast<long long>(v.Number()));
      }
      lines.push_back(line);
    }
    // The sorted run is turned round again so that one expected list serves both queries.
    if (std::string(sql).find("DESC") != std::string::npos)
      std::reverse(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected) << sql;
  }
}

// Equalities on the leading key fields of an index are read as a key range
// of it: the rows and their order are those a filter over the table gives.
class SingleSelectKeyRange : public testing::FakeCursorTest<> {
protected:
  // Index fields are numbered from 1: BySlip is slip and line and is unique, ByName is name and
  // slip, ByLine is line alone. The last two admit equal keys.
  SingleSelectKeyRange()
      : FakeCursorTest({Field("slip", DATATYPE_INTEGER), Field("line", DATATYPE_SMALLINT),
                        Field("name", DATATYPE_STRING, 10)},
                       {{"BySlip", {1, 2}, true, false, {}},
                        {"ByName", {3, 1}, false, false, {}},
                        {"ByLine", {2}, false, false, {}}}) {
    // Record 2|2 is stored before 2|1, so reading slip = 2 in index order instead of physical
    // order would give a different result.
    const struct {
      int32_t slip;
      int16_t line;
      const char* name;
    } rows[] = {{3, 1, "c"}, {2, 2, "b"}, {2, 1, "a"}, {1, 1, "z"}, {3, 2, "d"}};
    for (const auto& r : rows) {
      // A SMALLINT is stored low byte first. The unsigned copy keeps the shift and mask well
      // defined for a negative value too.
      const auto line = static_cast<uint16_t>(r.line);
      FTable.AddRecord({Int32Bytes(r.slip),
                        {static_cast<uint8_t>(line & 0xFF), static_cast<uint8_t>(line >> 8)},
                        TextBytes(r.name)});
    }
  }

  Lines Run(TQueryStatement& statement) {
    TSingleTableSelect select(statement, FDirectory);
    return Texts(select.Execute());
  }
  // NULL gets no mark of its own here, so queries should select columns that hold a value in each
  // record. It is static and apart from Run so that a test can keep one select and execute it
  // repeatedly.
  static Lines Texts(const TSelectResult& result) {
    Lines lines;
    for (const auto& row : result.Rows) {
      std::string line;
      for (const TResultValue& v : row) {
        if (!line.empty()) line += "|";
        line += IsExpTextType(v.DataType) ? std::string(v.Text())
                                          : std::to_string(static_cast<long long>(v.Number()));
      }
      lines.push_back(line);
    }
    return lines;
  }
};

// The mismatching values guard against conversion into the key's type: 65537 cut to 16 bits is 1,
// and 1.5 cut to an integer is also 1, and either would wrongly find record 2|1. 2147483650 lies
// beyond the largest 32-bit integer. Conditions left over after a range must still be tested, as
// with name = 'a' or slip = 2 AND slip = 3, and name = 'B' must not match "b".
TEST_F(SingleSelectKeyRange, GivesTheRowsAndOrderOfAFilter) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      // The whole unique key: at most one row, whatever the order read.
      {"SELECT slip, line FROM kamoku WHERE slip = 2 AND line = 1", {"2|1"}},
      {"SELECT slip, line FROM kamoku WHERE line = 2 AND slip = 3", {"3|2"}},
      {"SELECT name FROM kamoku WHERE slip = 1 + 1 AND line = 2", {"b"}},
      {"SELECT slip FROM kamoku WHERE slip = 4 AND line = 1", {}},
      // A part of the key read in physical order stays in physical order.
      {"SELECT slip, line FROM kamoku WHERE slip = 2", {"2|2", "2|1"}},
      // Read through the ORDER BY index, a leading part of its key.
      {"SELECT slip, line FROM kamoku WHERE slip = 3 ORDER BY slip, line TOP 5", {"3|1", "3|2"}},
      // The whole key of an index that is not unique: every record of it.
      {"SELECT slip, line FROM kamoku WHERE line = 1 ORDER BY line TOP 5", {"3|1", "2|1", "1|1"}},
      // Values the column's key cannot hold exactly, or other shapes.
      {"SELECT slip FROM kamoku WHERE slip = 2 AND line = 1.5", {}},
      {"SELECT slip FROM kamoku WHERE slip = 2 AND line = 65537", {}},
      {"SELECT slip FROM kamoku WHERE slip = 2 AND line = NULL", {}},
      {"SELECT slip FROM kamoku WHERE slip = 2147483650 AND line = 1", {}},
      {"SELECT name FROM kamoku WHERE slip = 2 AND line = 1 AND name = 'a'", {"a"}},
      {"SELECT name FROM kamoku WHERE slip = 2 AND slip = 3", {}},
      {"SELECT name FROM kamoku WHERE name = 'B' AND slip = 2", {}},
  };
  for (const auto& c : cases) {
    TQueryStatement statement;
    statement.PrepareStatement(c.sql);
    EXPECT_EQ(Run(statement), c.rows) << c.sql;
  }
}

// Each execution takes the range of its own parameters, and a later one
// without a range reads the table again.
TEST_F(SingleSelectKeyRange, EachExecutionTakesItsOwnRange) {
  TQueryStatement statement;
  statement.PrepareStatement("SELECT name FROM kamoku WHERE slip = ? AND line = 1");
  // The select is kept for the whole loop, since a new one would have no earlier range to replace.
  TSingleTableSelect select(statement, FDirectory);
  // The value 7 matches nothing and is followed by 1, which does match, so an empty range may not
  // affect the next execution.
  for (const auto& [slip, rows] :
       std::vector<std::pair<int32_t, Lines>>{{2, {"a"}}, {3, {"c"}}, {7, {}}, {1, {"z"}}}) {
    BindInteger(statement, slip);
    EXPECT_EQ(Texts(select.Execute()), rows) << slip;
  }
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// The table holds no records: the errors expected here come from binding the statement, before a
// row is needed. The memo column is there for the BLOB rules.
class SingleSelectChecks : public testing::FakeCursorTest<> {
protected:
  SingleSelectChecks()
      : FakeCursorTest({testing::Field("num", DATATYPE_INTEGER),
                        testing::Field("note", DATATYPE_BLOB, 0, SUBTYPE_MEMO)},
                       {}) {}
};

// Positions count from 1 and start again on each line, so the star on the second line is reported
// at column 3. The position is that of the offending item: in "* AS x" it is the alias at 13, not
// the star at 8. REPEAT('ab', 300) makes 600 bytes, over the limit of 512.
TEST_F(SingleSelectChecks, ResultColumnsAndOrderItemsAreCheckedAtTheirPlace) {
  const struct {
    const char* sql;
    const char* message;
    int32_t column;
  } cases[] = {
      {"SELECT num FROM kamoku ORDER BY 2", "Expected column number but instead found 2", 33},
      {"SELECT num FROM kamoku ORDER BY 0", "Expected column number but instead found 0", 33},
      {"SELECT num, note FROM kamoku ORDER BY 2", "Invalid ORDER BY BLOB column number", 39},
      {"SELECT num, note FROM kamoku ORDER BY note", "Invalid ORDER BY BLOB column name", 39},
      {"SELECT DISTINCT num, note FROM kamoku", "Invalid DISTINCT BLOB column", 22},
      // The columns of a star stand at the star.
      {"SELECT DISTINCT num,\n  kamoku.* FROM kamoku", "Invalid DISTINCT BLOB column", 3},
      {"SELECT x.* FROM kamoku", "Expected column name but instead found x.*", 8},
      {"SELECT num, NULL FROM kamoku", "Invalid column expression", 13},
      {"SELECT * AS x FROM kamoku", "Invalid use of column correlation name x", 13},
      {"SELECT REPEAT('ab', 300) FROM kamoku",
       "Maximum field size (512) exceeded for column expression", 8},
  };
  for (const auto& c : cases) {
    TQueryStatement statement;
    statement.PrepareStatement(c.sql);
    TSingleTableSelect select(statement, FDirectory);
    try {
      // Preparation happens inside the first execution, so this one call is enough to raise the
      // binding errors.
      select.Execute();
      ADD_FAILURE() << c.sql;
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11949) << c.sql;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("column " + std::to_string(c.column)), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace korval
