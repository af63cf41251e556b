// TResultRows against a vector of rows as the model: appends across block
// boundaries, truncation and appends into the emptied rows again, and moves
// of the whole store, with values inline and on the heap.

#include "engine/sql/statement/result_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korval {
namespace {

using TModel = std::vector<std::vector<std::string>>;  // "" stands for NULL

void Put(TResultValue& value, const std::string& text) {
  value.IsNull = text.empty();
  value.Bytes.assign(text.begin(), text.end());
}

void ExpectRows(const TResultRows& rows, const TModel& model) {
  ASSERT_EQ(rows.size(), model.size());
  size_t r = 0;
  for (const auto row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      EXPECT_EQ(row[c].IsNull, model[r][c].empty()) << r << "," << c;
      EXPECT_EQ(row[c].Text(), model[r][c]) << r << "," << c;
    }
    ++r;
  }
}

TEST(ResultRowsTest, BehavesAsAVectorOfRows) {
  constexpr size_t Width = 3;
  std::mt19937 random(5);
  TResultRows rows(Width);
  TModel model;
  size_t most = 0;
  for (int step = 0; step < 3000; ++step) {
    const uint32_t dice = random() % 1000;
    switch (dice < 4 ? 0 : dice < 20 ? 1 : dice < 30 ? 3 : 2) {
      case 0: {  // cut back, at times to nothing
        const size_t keep = random() % 4 == 0 ? 0 : random() % (model.size() + 1);
        rows.Truncate(keep);
        model.resize(keep);
        break;
      }
      case 1: {  // moved away and back
        TResultRows moved(std::move(rows));
        EXPECT_TRUE(rows.empty());
        rows = std::move(moved);
        break;
      }
      case 3: {  // put in another order: shuffled, reversed, or as they stand
        std::vector<size_t> order(model.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (dice % 3 == 0) std::shuffle(order.begin(), order.end(), random);
        if (dice % 3 == 1) std::reverse(order.begin(), order.end());
        rows.Reorder(order);
        TModel reordered;
        for (const size_t i : order) reordered.push_back(model[i]);
        model = std::move(reordered);
        break;
      }
      default: {  // a row of NULLs, short texts and texts past the inline room
        const std::span<TResultValue> row = rows.AppendRow();
        std::vector<std::string> texts(Width);
        for (size_t c = 0; c < Width; ++c) {
          EXPECT_TRUE(row[c].IsNull);
          EXPECT_EQ(row[c].Bytes.size(), 0u);
          const size_t length = random() % 3 == 0 ? 0 : random() % 40;
          texts[c] = std::string(length, static_cast<char>('a' + step % 26));
          Put(row[c], texts[c]);
        }
        model.push_back(texts);
        most = std::max(most, model.size());
      }
    }
    if (step % 97 == 0) ExpectRows(rows, model);
  }
  ExpectRows(rows, model);
  EXPECT_GT(most, 600u);  // past two blocks of rows
}

// Blocks grow with the rows: a result past a few ten thousand rows lies in
// blocks of a huge page and more, each row still where it was put, after a
// cut and new rows again, and after a move.
TEST(ResultRowsTest, BigResultsKeepEveryRowAcrossGrowingBlocks) {
  constexpr size_t Width = 2;
  constexpr size_t Rows = 70000;  // blocks of 256 rows, 512, ... 65536
  TResultRows rows(Width);
  TModel model;
  const auto append = [&](size_t count, const std::string& tag) {
    for (size_t r = 0; r < count; ++r) {
      const std::span<TResultValue> row = rows.AppendRow();
      ASSERT_TRUE(row[0].IsNull && row[1].IsNull);
      const std::string first = tag + std::to_string(model.size());
      const std::string second = model.size() % 7 == 0 ? "" : std::string(30, 'x') + first;
      Put(row[0], first);
      Put(row[1], second);
      model.push_back({first, second});
    }
  };
  append(Rows, "a");
  ExpectRows(rows, model);
  rows.Truncate(300);
  model.resize(300);
  append(Rows - 1000, "b");
  TResultRows moved(std::move(rows));
  ExpectRows(moved, model);
  // Sorted in place across the blocks (by the second value, which is
  // not the order the rows were put in).
  std::vector<size_t> order(model.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return model[a][1] < model[b][1]; });
  moved.Reorder(order);
  TModel sorted;
  for (const size_t i : order) sorted.push_back(model[i]);
  ExpectRows(moved, sorted);
  // An order that does not name every row once is refused, the rows as
  // they were.
  for (const std::vector<size_t>& wrong :
       {std::vector<size_t>{0, 0}, std::vector<size_t>{1}, std::vector<size_t>{0, 5}}) {
    TResultRows two(1);
    Put(two.AppendRow()[0], "x");
    Put(two.AppendRow()[0], "y");
    EXPECT_THROW(two.Reorder(wrong), std::invalid_argument);
    ExpectRows(two, {{"x"}, {"y"}});
  }
}

}  // namespace
}  // namespace korval
