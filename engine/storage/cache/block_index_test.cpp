// The block index against an ordered map of the same numbers: random
// inserts, removals and renumberings over a small range of numbers (long
// probe runs that wrap around the table, removals inside runs, growth), each
// followed by a full comparison (look-ups and the lowest number of spans),
// now and then most blocks out at once; then growth to many blocks and
// removal of most of them, which shrinks the table.

#include "engine/storage/cache/block_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace korval {
namespace {

std::unique_ptr<TBuffer> MakeBlock(int32_t number) {
  auto block = std::make_unique<TBuffer>(nullptr, 0);
  block->SetNumber(number);
  return block;
}

void ExpectSame(const TBlockIndex& index, const std::map<int32_t, TBuffer*>& model, int32_t range,
                int step) {
  ASSERT_EQ(index.Size(), model.size()) << "step " << step;
  for (int32_t n = -2; n <= range + 2; ++n) {
    auto it = model.find(n);
    ASSERT_EQ(index.Find(n), it == model.end() ? nullptr : it->second)
        << "step " << step << " n " << n;
  }
  const int32_t middle = range / 2;
  EXPECT_EQ(index.Any([&](int32_t n) { return n < middle; }),
            !model.empty() && model.begin()->first < middle);
  const auto expectFirstListed = [&](int32_t first, int32_t last) {
    auto it = model.lower_bound(first);
    const int32_t lowest = it == model.end() || it->first > last ? last + 1 : it->first;
    ASSERT_EQ(index.FirstListedIn(first, last), lowest)
        << "step " << step << " span " << first << ".." << last;
    // The block found with it is the one listed there.
    const auto found = index.FirstBlockIn(first, last);
    ASSERT_EQ(found.Block, lowest <= last ? model.at(lowest) : nullptr)
        << "step " << step << " span " << first << ".." << last;
    ASSERT_EQ(found.Number, lowest);
  };
  // Spans probed number by number and spans found by a pass over the slots.
  for (const auto& [first, last] :
       {std::pair{1, range}, std::pair{middle, middle + 3}, std::pair{middle, middle},
        std::pair{-2, range + 2}, std::pair{middle, range}, std::pair{middle + 1, middle}}) {
    expectFirstListed(first, last);
  }
  // Span after span from where the last one found a block, now and then a
  // few numbers further on, as a scan asks: the empty stretches found are
  // remembered between the calls (and the steps), joined across numbers
  // not asked about only when those are not listed either, and a block
  // listed inside one must be found all the same.
  for (int32_t first = -2 + step % 5; first <= range + 2;) {
    const int32_t last = first + 6;
    expectFirstListed(first, last);
    if (::testing::Test::HasFatalFailure()) return;
    const int32_t skipped = (first + step) % 5 == 0 ? (first + step) % 11 : 0;
    first = std::min(index.FirstListedIn(first, last), last) + 1 + skipped;
  }
  size_t visited = 0;
  index.ForEach([&](int32_t n, TBuffer& block) {
    ++visited;
    EXPECT_EQ(model.at(n), &block);
  });
  EXPECT_EQ(visited, model.size());
}

TEST(BlockIndexTest, AgreesWithAnOrderedMapThroughRandomChanges) {
  // Dense numbers (runs of neighbours, as a cache of a file holds) and
  // sparse ones, with and without a reserved size, and with room kept
  // (nothing taken at once) for more blocks than the growth below lists, or
  // for fewer.
  struct TCase {
    int32_t Range;
    size_t Reserve;
    size_t KeepRoom;
  };
  for (const TCase c : {TCase{40, 0, 0}, TCase{40, 64, 0}, TCase{5000, 0, 0}, TCase{300, 8, 0},
                        TCase{300, 8, 33000}, TCase{40, 0, 3000}}) {
    TBlockIndex index;
    index.Reserve(c.Reserve);
    if (c.KeepRoom > 0) {
      index.KeepRoom(c.KeepRoom);
      EXPECT_LT(index.SlotCount(), c.KeepRoom) << "room kept is not taken at once";
    }
    std::map<int32_t, TBuffer*> model;
    std::mt19937 random(c.Range);
    for (int step = 0; step < 3000; ++step) {
      const int32_t n = static_cast<int32_t>(random() % c.Range) + 1;
      const int32_t m = static_cast<int32_t>(random() % c.Range) + 1;
      if (step % 101 == 100) {
        // Most blocks out at once (those not in n's class of ten), the
        // rest listed again.
        std::set<const TBuffer*> leaving;
        for (const auto& [number, block] : model)
          if (number % 10 != n % 10) leaving.insert(block);
        std::set<const TBuffer*> taken;
        index.RemoveMany([&](const TBuffer& block) { return leaving.contains(&block); },
                         [&](std::unique_ptr<TBuffer> block) { taken.insert(block.get()); });
        EXPECT_EQ(taken, leaving);
        std::erase_if(model, [&](const auto& entry) { return leaving.contains(entry.second); });
        ExpectSame(index, model, c.Range, step);
        if (HasFatalFailure()) return;
        continue;
      }
      switch (random() % 3) {
        case 0: {
          auto block = MakeBlock(n);
          TBuffer* raw = block.get();
          const bool added = index.Insert(n, block);
          EXPECT_EQ(added, !model.contains(n));
          if (added)
            model[n] = raw;
          else
            EXPECT_EQ(block.get(), raw);  // refused: the caller keeps it
          break;
        }
        case 1: {
          auto it = model.find(n);
          // Removing a given block: refused when `n` lists another one.
          TBuffer* stranger = model.empty() ? nullptr : model.begin()->second;
          if (step % 2 == 0 && stranger != nullptr &&
              (it == model.end() || it->second != stranger)) {
            EXPECT_EQ(index.Remove(n, stranger), nullptr);
          }
          const std::unique_ptr<TBuffer> block =
              step % 4 == 1 && it != model.end() ? index.Remove(n, it->second) : index.Remove(n);
          EXPECT_EQ(block.get(), it == model.end() ? nullptr : it->second);
          if (it != model.end()) model.erase(it);
          break;
        }
        default: {
          TBuffer* block = index.Find(n);
          // A block that `n` does not list is refused, and nothing changes.
          TBuffer* stranger = model.empty() ? nullptr : model.begin()->second;
          if (stranger != nullptr && stranger != block) {
            EXPECT_FALSE(index.Renumber(stranger, n, m));
          }
          ExpectSame(index, model, c.Range, step);
          const bool moved = index.Renumber(block, n, m);
          EXPECT_EQ(moved, model.contains(n) && !model.contains(m));
          if (moved) {
            model[m] = model[n];
            model.erase(n);
          }
        }
      }
      ExpectSame(index, model, c.Range, step);
      if (HasFatalFailure()) return;
    }
    for (int32_t n = 1; n <= 20000; ++n) {
      if (model.contains(c.Range + n)) continue;
      auto block = MakeBlock(c.Range + n);
      model[c.Range + n] = block.get();
      ASSERT_TRUE(index.Insert(c.Range + n, block));
    }
    const size_t grown = index.SlotCount();
    for (int32_t n = 1; n <= 20000; ++n) {
      ASSERT_TRUE(index.Remove(c.Range + n));
      model.erase(c.Range + n);
    }
    ExpectSame(index, model, c.Range, -1);
    // Emptied back to a few blocks, the table shrinks, but never below the
    // room kept.
    if (c.KeepRoom * 2 >= grown) {
      EXPECT_EQ(index.SlotCount(), grown);
    } else {
      EXPECT_LT(index.SlotCount(), grown);
      EXPECT_GE(index.SlotCount(), c.KeepRoom * 2);
    }
    size_t taken = 0;
    index.Clear([&](std::unique_ptr<TBuffer> block) { taken += block != nullptr; });
    EXPECT_EQ(taken, model.size());
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(index.Find(1), nullptr);
    // Listed again after the clear, in the middle of the range only: spans
    // below, across and above them (the bounds of a cleared table start
    // afresh).
    model.clear();
    for (int32_t n = c.Range / 2; n < c.Range / 2 + 3; ++n) {
      auto block = MakeBlock(n);
      model[n] = block.get();
      ASSERT_TRUE(index.Insert(n, block));
    }
    ExpectSame(index, model, c.Range, -2);
  }
}

}  // namespace
}  // namespace korval
