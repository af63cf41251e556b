// A joined table read through its key index, probe by probe: the lines of
// the journal stored in another order than the index's, several to a key
// and a date (ties), some without an account (NULL keys), an account with
// none. The rows come as a walk of each probe's range gives them: in the
// arrival order where no ORDER BY sorts, and with ties kept in that order
// where one does.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/testing/statement_world.h"

namespace korval {
namespace {

using Lines = std::vector<std::string>;

struct TLine {
  int32_t SNo;
  std::optional<int32_t> Lcode;
  int32_t Day;
  int32_t Amount;
};

class JoinedKeyRange : public ::testing::Test {
protected:
  static constexpr int32_t CODES[] = {100, 200, 500, 999};  // 999 has no line

  JoinedKeyRange() {
    W.Exec("CREATE TABLE kamoku (code INTEGER, PRIMARY KEY (code))");
    for (const int32_t code : CODES)
      W.Exec("INSERT INTO kamoku VALUES (" + std::to_string(code) + ")");
    W.Exec(
        "CREATE TABLE denpyou1 (SNo INTEGER, Lcode INTEGER, Day INTEGER, Amount INTEGER, "
        "PRIMARY KEY (SNo))");
    W.Exec("CREATE INDEX kari ON denpyou1 (Lcode, Day)");
    // Slip numbers shuffled, so that neither the primary key nor the
    // account index follows the file; few days, so that keys repeat.
    std::mt19937 random(20261217);
    std::vector<int32_t> slips(160);
    for (size_t i = 0; i < slips.size(); ++i) slips[i] = static_cast<int32_t>(i) + 1;
    std::shuffle(slips.begin(), slips.end(), random);
    for (const int32_t sno : slips) {
      TLine line{sno, std::nullopt, static_cast<int32_t>(1 + random() % 6),
                 static_cast<int32_t>(random() % 100)};
      if (random() % 10 != 0) line.Lcode = CODES[random() % 3];
      FLines.push_back(line);
      W.Exec("INSERT INTO denpyou1 VALUES (" + std::to_string(sno) + ", " +
             (line.Lcode ? std::to_string(*line.Lcode) : std::string("NULL")) + ", " +
             std::to_string(line.Day) + ", " + std::to_string(line.Amount) + ")");
    }
  }

  // What the join gives, account by account in code order, each account's
  // lines in the index's order: by day, then as stored.
  std::vector<std::pair<int32_t, const TLine*>> Arrival(bool left, int32_t minAmount) const {
    std::vector<std::pair<int32_t, const TLine*>> rows;
    for (const int32_t code : CODES) {
      std::vector<const TLine*> lines;
      for (const TLine& line : FLines)
        if (line.Lcode == code && line.Amount > minAmount) lines.push_back(&line);
      std::stable_sort(lines.begin(), lines.end(),
                       [](const TLine* a, const TLine* b) { return a->Day < b->Day; });
      for (const TLine* line : lines) rows.emplace_back(code, line);
      if (left && lines.empty()) rows.emplace_back(code, nullptr);
    }
    return rows;
  }

  static Lines Text(const std::vector<std::pair<int32_t, const TLine*>>& rows) {
    Lines lines;
    for (const auto& [code, line] : rows)
      lines.push_back(std::to_string(code) + "|" +
                      (line != nullptr ? std::to_string(line->SNo) : std::string("-")));
    return lines;
  }

  std::vector<TLine> FLines;
  testing::TStatementWorld W;
};

TEST_F(JoinedKeyRange, RowsComeInTheOrderOfEachProbesRange) {
  const auto byCodeDown = [](auto rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return rows;
  };
  const auto byDay = [](auto rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second->Day < b.second->Day; });
    return rows;
  };
  const auto first = [](Lines lines, size_t n) {
    lines.resize(std::min(n, lines.size()));
    return lines;
  };
  const struct {
    const char* sql;
    Lines expected;
  } cases[] = {
      {"SELECT k.code, d.SNo FROM kamoku k JOIN denpyou1 d ON d.Lcode = k.code",
       Text(Arrival(false, -1))},
      {"SELECT k.code, d.SNo FROM kamoku k, denpyou1 d WHERE d.Lcode = k.code",
       Text(Arrival(false, -1))},
      {"SELECT k.code, d.SNo FROM kamoku k LEFT OUTER JOIN denpyou1 d ON d.Lcode = k.code",
       Text(Arrival(true, -1))},
      // Ties of the sort keep the order the rows came in.
      {"SELECT k.code, d.SNo FROM kamoku k JOIN denpyou1 d ON d.Lcode = k.code "
       "ORDER BY k.code DESC",
       Text(byCodeDown(Arrival(false, -1)))},
      {"SELECT k.code, d.SNo FROM kamoku k JOIN denpyou1 d ON d.Lcode = k.code ORDER BY d.Day",
       Text(byDay(Arrival(false, -1)))},
      {"SELECT k.code, d.SNo FROM kamoku k JOIN denpyou1 d ON d.Lcode = k.code "
       "ORDER BY k.code DESC TOP 7",
       first(Text(byCodeDown(Arrival(false, -1))), 7)},
      // A condition on the joined table's own rows.
      {"SELECT k.code, d.SNo FROM kamoku k JOIN denpyou1 d ON d.Lcode = k.code "
       "AND d.Amount > 50",
       Text(Arrival(false, 50))},
      {"SELECT k.code, d.SNo FROM kamoku k, denpyou1 d WHERE d.Lcode = k.code "
       "AND d.Amount > 50",
       Text(Arrival(false, 50))},
  };
  for (const auto& c : cases) EXPECT_EQ(W.Rows(c.sql), c.expected) << c.sql;
}

// One table's key range on another index than its reading order: the
// records in the order a filter gives them (as stored), the ties of ORDER
// BY in that order, TOP the first of them.
TEST_F(JoinedKeyRange, OneTablesRangeComesAsStored) {
  const auto slips = [&](int32_t code, int32_t fromDay, bool byDay) {
    std::vector<const TLine*> lines;
    for (const TLine& line : FLines)
      if (line.Lcode == code && line.Day >= fromDay) lines.push_back(&line);
    if (byDay)
      std::stable_sort(lines.begin(), lines.end(),
                       [](const TLine* a, const TLine* b) { return a->Day < b->Day; });
    Lines text;
    for (const TLine* line : lines) text.push_back(std::to_string(line->SNo));
    return text;
  };
  Lines top = slips(200, 0, true);
  top.resize(std::min<size_t>(top.size(), 5));
  const struct {
    const char* sql;
    Lines expected;
  } cases[] = {
      {"SELECT SNo FROM denpyou1 WHERE Lcode = 100", slips(100, 0, false)},
      {"SELECT SNo FROM denpyou1 WHERE Lcode = 500 AND Day >= 4", slips(500, 4, false)},
      {"SELECT SNo FROM denpyou1 WHERE Lcode = 200 ORDER BY Day", slips(200, 0, true)},
      {"SELECT SNo FROM denpyou1 WHERE Lcode = 200 ORDER BY Day TOP 5", top},
  };
  for (const auto& c : cases) EXPECT_EQ(W.Rows(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace korval
