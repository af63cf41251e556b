#pragma once
// TResultRows: the rows of a result in one store. The values of a row stand
// side by side and rows follow one another in blocks of many rows, so a row
// costs no allocation of its own and a value never moves once stored. A
// block's values are made as its rows are appended, in runs that double
// up to a limit, so a result of a few rows makes (and frees) a few rows'
// values, not a block's. Each block holds twice the rows of the one before
// it: a big result takes few blocks, and those of a huge page or more are
// laid on huge pages (TLargeBlock), where the first write of its fresh
// memory costs one fault a huge page instead of one a small page.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/statement/result_bytes.h"
#include "engine/storage/os/os_system.h"

namespace korval {

// One value of a result row: its data type, and the value's bytes as the
// evaluator stores them (a text without its terminating zero).
struct TResultValue {
  uint8_t DataType = 0;
  bool IsNull = true;
  TResultBytes Bytes;

  std::string_view Text() const noexcept {
    return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
  }
  // The value as a number (0 for NULL and text).
  long double Number() const noexcept;
};
// A result's rows are blocks of values: each byte a value takes is a byte
// of fresh memory for every row.
static_assert(sizeof(TResultValue) == 32);

class TResultRows {
public:
  // Rows of `width` values each.
  TResultRows() noexcept = default;
  explicit TResultRows(size_t width) noexcept : FWidth(width) {}
  TResultRows(TResultRows&& other) noexcept
      : FWidth(other.FWidth),
        FCount(std::exchange(other.FCount, 0)),
        FMade(std::exchange(other.FMade, 0)),
        FBlocks(std::exchange(other.FBlocks, {})) {}
  TResultRows& operator=(TResultRows&& other) noexcept {
    if (this == &other) return *this;
    FreeValues();
    FWidth = other.FWidth;
    FCount = std::exchange(other.FCount, 0);
    FMade = std::exchange(other.FMade, 0);
    FBlocks = std::exchange(other.FBlocks, {});
    return *this;
  }
  ~TResultRows() { FreeValues(); }

  size_t Width() const noexcept { return FWidth; }
  size_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }

  std::span<TResultValue> operator[](size_t row) noexcept { return {At(row), FWidth}; }
  std::span<const TResultValue> operator[](size_t row) const noexcept { return {At(row), FWidth}; }
  std::span<TResultValue> front() noexcept { return (*this)[0]; }
  std::span<TResultValue> back() noexcept { return (*this)[FCount - 1]; }
  std::span<const TResultValue> back() const noexcept { return (*this)[FCount - 1]; }

  // A new last row, every value NULL of no type.
  std::span<TResultValue> AppendRow() {
    if (FCount == FMade) {
      if (FMade == BlockStart(FBlocks.size())) AddBlock();
      // As many rows again as the block has made (at most RUN_ROWS), the
      // first row alone.
      const size_t block = FBlocks.size() - 1;
      const size_t blockEnd = BlockStart(block + 1);
      const size_t made = FMade - BlockStart(block);
      const size_t more = std::min({std::max<size_t>(made, 1), RUN_ROWS, blockEnd - FMade});
      std::uninitialized_value_construct_n(At(FMade), more * FWidth);
      FMade += more;
    }
    return (*this)[FCount++];
  }
  // A new last row holding `values` (Width() of them), moved in.
  void AppendRow(std::span<TResultValue> values) {
    const std::span<TResultValue> row = AppendRow();
    for (size_t c = 0; c < FWidth; ++c) row[c] = std::move(values[c]);
  }
  // Puts the rows in the order given: order[i] is the row that is to stand
  // at i, each row named once. In place: each cycle of the order is
  // followed with one row held aside, so a sorted result takes no second
  // store of fresh memory.
  void Reorder(std::span<const size_t> order) {
    std::vector<bool> placed(FCount, false);
    bool permutation = order.size() == FCount;
    for (size_t i = 0; i < order.size() && permutation; ++i) {
      permutation = order[i] < FCount && !placed[order[i]];
      if (permutation) placed[order[i]] = true;
    }
    if (!permutation) throw std::invalid_argument("a reorder names every row once");
    placed.assign(FCount, false);
    std::vector<TResultValue> held(FWidth);
    const auto move = [this](std::span<TResultValue> to, std::span<TResultValue> from) {
      for (size_t c = 0; c < FWidth; ++c) to[c] = std::move(from[c]);
    };
    for (size_t start = 0; start < FCount; ++start) {
      if (placed[start]) continue;
      placed[start] = true;
      if (order[start] == start) continue;
      move(held, (*this)[start]);
      for (size_t at = start;;) {
        const size_t from = order[at];
        if (from == start) {
          move((*this)[at], held);
          break;
        }
        move((*this)[at], (*this)[from]);
        placed[from] = true;
        at = from;
      }
    }
  }
  // Keeps the first `count` rows; the places of the others are NULL again.
  void Truncate(size_t count) noexcept {
    for (; FCount > count; --FCount)
      for (TResultValue& value : (*this)[FCount - 1]) value = TResultValue{};
  }

  template <class Rows, class Value>
  class TIterator {
  public:
    TIterator(Rows* rows, size_t row) noexcept : FRows(rows), FRow(row) {}
    std::span<Value> operator*() const noexcept { return (*FRows)[FRow]; }
    TIterator& operator++() noexcept {
      ++FRow;
      return *this;
    }
    bool operator==(const TIterator& other) const noexcept { return FRow == other.FRow; }

  private:
    Rows* FRows;
    size_t FRow;
  };
  using iterator = TIterator<TResultRows, TResultValue>;
  using const_iterator = TIterator<const TResultRows, const TResultValue>;
  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, FCount}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, FCount}; }

private:
  // Block b holds rows BlockStart(b) to BlockStart(b + 1) - 1: FIRST_ROWS
  // << b of them.
  static constexpr size_t FIRST_ROWS = 256;
  static constexpr size_t RUN_ROWS = 256;
  static constexpr size_t BlockStart(size_t block) noexcept {
    return FIRST_ROWS * ((size_t{1} << block) - 1);
  }
  static size_t BlockOf(size_t row) noexcept {
    return static_cast<size_t>(std::bit_width(row / FIRST_ROWS + 1)) - 1;
  }
  TResultValue* At(size_t row) const noexcept {
    const size_t block = BlockOf(row);
    return FBlocks[block].Values + (row - BlockStart(block)) * FWidth;
  }

  // A block's room; its values are made and freed by AppendRow and
  // FreeValues. Room of a huge page or more is a TLargeBlock, else from
  // operator new.
  struct TBlock {
    TResultValue* Values = nullptr;
    TLargeBlock Large;
  };
  void AddBlock() {
    const size_t b = FBlocks.size();
    const size_t bytes = sizeof(TResultValue) * (FIRST_ROWS << b) * FWidth;
    TBlock block;
    if (bytes >= TLargeBlock::HugePageSize) {
      block.Large = TLargeBlock(bytes);
      block.Values = reinterpret_cast<TResultValue*>(block.Large.Data());
    } else {
      block.Values = static_cast<TResultValue*>(::operator new(bytes));
    }
    try {
      FBlocks.push_back(std::move(block));
    } catch (...) {
      if (block.Large.Data() == nullptr) ::operator delete(block.Values);
      throw;
    }
  }

  // The values made (FMade rows) and the blocks' room.
  void FreeValues() noexcept {
    for (size_t b = 0; b < FBlocks.size(); ++b) {
      const size_t start = BlockStart(b);
      const size_t rows = FMade > start ? std::min(FIRST_ROWS << b, FMade - start) : 0;
      std::destroy_n(FBlocks[b].Values, rows * FWidth);
      if (FBlocks[b].Large.Data() == nullptr) ::operator delete(FBlocks[b].Values);
    }
    FMade = FCount = 0;
    FBlocks.clear();
  }

  size_t FWidth = 0;
  size_t FCount = 0;
  // Rows whose values are made: the rows, and those Truncate emptied.
  size_t FMade = 0;
  std::vector<TBlock> FBlocks;
};

}  // namespace korval
