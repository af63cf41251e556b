// Live results read in one index's order under a WHERE another index
// answers (the lines of some days by slip number): the rows the live cursor
// gives are those of the canned result and of a model, executed again after
// other statements append, modify and delete lines, for conditions that keep
// few lines and many.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

class LiveResultReads : public ::testing::Test {
protected:
  LiveResultReads() {
    W.Exec("CREATE TABLE lines (slip INTEGER, day INTEGER, PRIMARY KEY (slip))");
    W.Exec("CREATE INDEX ByDay ON lines (day)");
    // Slips stored out of their order, so that physical order is not the
    // order of either index.
    std::vector<int32_t> slips(200);
    for (size_t i = 0; i < slips.size(); ++i) slips[i] = static_cast<int32_t>(i + 1);
    std::shuffle(slips.begin(), slips.end(), std::mt19937(20261214));
    for (const int32_t slip : slips) Insert(slip, slip * 37 % 30);
  }

  void Insert(int32_t slip, int32_t day) {
    W.Exec("INSERT INTO lines VALUES (" + std::to_string(slip) + ", " + std::to_string(day) + ")");
    FModel[slip] = day;
  }

  // The model's lines of days first … last, by slip.
  Lines Expected(int32_t first, int32_t last) const {
    Lines lines;
    for (const auto& [slip, day] : FModel)
      if (day >= first && day <= last)
        lines.push_back(std::to_string(slip) + "|" + std::to_string(day));
    return lines;
  }

  static Lines Text(const TSelectResult& result) {
    Lines lines;
    for (const auto& row : result.Rows)
      lines.push_back(testing::ValueText(row[0]) + "|" + testing::ValueText(row[1]));
    return lines;
  }

  testing::TStatementWorld W;
  std::map<int32_t, int32_t> FModel;
};

TEST_F(LiveResultReads, AgreeWithCannedResultsAfterOtherStatementsChanges) {
  const struct {
    int32_t first, last;  // days: 2 of 30 keep few lines, 20 keep most
  } conditions[] = {{3, 4}, {0, 19}};
  for (const auto& c : conditions) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    const std::string sql = "SELECT slip, day FROM lines WHERE day >= " + std::to_string(c.first) +
                            " AND day <= " + std::to_string(c.last) + " ORDER BY slip";
    TQueryStatement liveStatement(W.Database());
    liveStatement.SetWantLiveResult(true);
    liveStatement.PrepareStatement(sql);
    TSingleTableSelect live(liveStatement, W.Directory());
    const auto check = [&](const char* after) {
      SCOPED_TRACE(after);
      const Lines rows = Text(live.Execute());
      ASSERT_TRUE(live.IsLiveResult());
      EXPECT_EQ(rows, Expected(c.first, c.last));
      EXPECT_EQ(W.Rows(sql), rows);
      // The live cursor stands before its first row.
      TDataCursor& cursor = *live.ResultCursor();
      EXPECT_TRUE(cursor.IsBOF());
      std::vector<uint8_t> record(cursor.RecordSize());
      Lines read;
      while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
        int32_t values[2] = {};
        for (uint16_t field = 1; field <= 2; ++field) {
          uint8_t bytes[4] = {};
          bool blank = false;
          cursor.Values().GetField(field, record.data(), bytes, blank);
          std::memcpy(&values[field - 1], bytes, 4);
        }
        read.push_back(std::to_string(values[0]) + "|" + std::to_string(values[1]));
      }
      EXPECT_EQ(read, rows);
    };
    check("nothing");
    // Slips of this round's own, and lines of the table's first ones.
    const int32_t base = 1000 * (c.first + 1);
    const int32_t moved = 7 + c.first;
    Insert(base, c.first);
    Insert(base + 1, c.last);
    Insert(base + 2, c.last + 1);
    check("appends");
    W.Exec("UPDATE lines SET day = " + std::to_string(c.first) +
           " WHERE slip = " + std::to_string(moved));
    FModel[moved] = c.first;
    W.Exec("UPDATE lines SET day = 29 WHERE slip = " + std::to_string(base));
    FModel[base] = 29;
    check("modifies");
    for (const int32_t slip : {moved, base + 1, 120 + c.first}) {
      W.Exec("DELETE FROM lines WHERE slip = " + std::to_string(slip));
      FModel.erase(slip);
    }
    check("deletes");
    // The deleted slots are taken again by appends.
    Insert(base + 3, c.first);
    Insert(base + 4, c.last);
    check("appends into free slots");
  }
}

}  // namespace
}  // namespace korval
