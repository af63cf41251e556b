// The table of held byte ranges against a plain model that keeps every range
// apart: locks (also of one-byte ranges taken together), exact unlocks and
// unlocks in runs, in random order over a few bytes (so that one-byte ranges
// meet and part often), and at the top of the 64-bit range.

#include "engine/storage/os/os_range_locks.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace korval {
namespace {

// Every held range by its first byte, with its last.
class TModel {
public:
  bool Lock(int64_t offset, int64_t length) {
    int64_t last = 0;
    if (length <= 0 || __builtin_add_overflow(offset, length - 1, &last)) return false;
    for (const auto& [first, end] : FRanges)
      if (first <= last && end >= offset) return false;
    FRanges[offset] = last;
    return true;
  }
  // `length` one-byte ranges, all or none.
  bool LockUnits(int64_t offset, int64_t length) {
    if (!TModel(*this).Lock(offset, length)) return false;
    for (int64_t i = 0; i < length; ++i) Lock(offset + i, 1);
    return true;
  }
  // The range itself, or each of its bytes as a one-byte range.
  bool Held(int64_t offset, int64_t length) const {
    const auto at = FRanges.find(offset);
    if (length <= 0 || at == FRanges.end()) return false;
    if (at->second - at->first + 1 == length) return true;
    int64_t last = 0;
    if (__builtin_add_overflow(offset, length - 1, &last)) return false;
    for (int64_t i = 0; i < length; ++i) {
      const auto byte = FRanges.find(offset + i);
      if (byte == FRanges.end() || byte->second != byte->first) return false;
    }
    return true;
  }
  bool Unlock(int64_t offset, int64_t length) {
    if (!Held(offset, length)) return false;
    const int64_t last = FRanges.at(offset) == offset ? offset + (length - 1) : offset;
    FRanges.erase(FRanges.find(offset), FRanges.upper_bound(last));
    return true;
  }
  // The spans UnlockRuns hands over, and how many ranges it releases,
  // when `refuseAt` (counted from 0) is the first span refused.
  size_t UnlockRuns(const std::vector<TByteRange>& ranges, int refuseAt,
                    std::vector<TByteRange>& spans) {
    size_t first = 0;
    while (first < ranges.size()) {
      if (!Held(ranges[first].Offset, ranges[first].Length)) return first;
      const int64_t begin = ranges[first].Offset;
      int64_t lastByte = begin + (ranges[first].Length - 1);
      size_t end = first + 1;
      int64_t spanLast = 0;
      for (; end < ranges.size(); ++end) {
        // The next held range starts the next range named.
        const TByteRange& r = ranges[end];
        const auto next = FRanges.upper_bound(lastByte);
        if (next == FRanges.end() || next->first != r.Offset || !Held(r.Offset, r.Length) ||
            __builtin_sub_overflow(r.Offset + (r.Length - 1), begin, &spanLast) ||
            spanLast == INT64_MAX)
          break;
        lastByte = r.Offset + (r.Length - 1);
      }
      spans.push_back({begin, lastByte - begin + 1});
      if (static_cast<int>(spans.size()) - 1 == refuseAt) return first;
      for (size_t i = first; i < end; ++i) Unlock(ranges[i].Offset, ranges[i].Length);
      first = end;
    }
    return first;
  }
  bool HoldsRangeAt(int64_t offset) const { return FRanges.contains(offset); }
  size_t Count() const { return FRanges.size(); }
  const std::map<int64_t, int64_t>& Ranges() const { return FRanges; }

private:
  std::map<int64_t, int64_t> FRanges;
};

TEST(RangeLockTableTest, AgreesWithAModelThatKeepsEveryRangeApart) {
  for (const int64_t base : {int64_t{0}, INT64_MAX - 40}) {
    SCOPED_TRACE(base);
    std::mt19937 random(base == 0 ? 11 : 12);
    TRangeLockTable table;
    TModel model;
    const auto someRange = [&] {
      const int64_t offset = base + static_cast<int64_t>(random() % 40);
      const int64_t length = random() % 4 == 0 ? 1 + static_cast<int64_t>(random() % 3) : 1;
      return TByteRange{offset, length};
    };
    for (int step = 0; step < 30000; ++step) {
      SCOPED_TRACE(step);
      const int op = static_cast<int>(random() % 10);
      if (op < 4) {
        const TByteRange r = someRange();
        ASSERT_EQ(table.Lock(r.Offset, r.Length), model.Lock(r.Offset, r.Length));
      } else if (op < 5) {
        // One-byte ranges taken together, released as if each was alone.
        const TByteRange r = {someRange().Offset, 1 + static_cast<int64_t>(random() % 6)};
        ASSERT_EQ(table.Lock(r.Offset, r.Length, true), model.LockUnits(r.Offset, r.Length));
      } else if (op < 8) {
        // Mostly a held range, sometimes one that is not.
        TByteRange r = someRange();
        if (!model.Ranges().empty() && random() % 4 != 0) {
          auto at = model.Ranges().begin();
          std::advance(at, random() % model.Ranges().size());
          r = {at->first, at->second - at->first + 1};
        }
        ASSERT_EQ(table.Unlock(r.Offset, r.Length), model.Unlock(r.Offset, r.Length));
      } else {
        // Held ranges in ascending order from a random one, sometimes with a
        // stranger among them, sometimes one span refused.
        std::vector<TByteRange> ranges;
        auto at = model.Ranges().begin();
        if (!model.Ranges().empty()) std::advance(at, random() % model.Ranges().size());
        for (; at != model.Ranges().end() && random() % 8 != 0; ++at)
          ranges.push_back({at->first, at->second - at->first + 1});
        if (random() % 5 == 0) ranges.push_back(someRange());
        const int refuseAt = random() % 4 == 0 ? static_cast<int>(random() % 3) : -1;
        std::vector<TByteRange> spans;
        std::vector<TByteRange> expectedSpans;
        bool refused = false;
        const size_t released = table.UnlockRuns(
            ranges,
            [&](TByteRange span) {
              spans.push_back(span);
              return static_cast<int>(spans.size()) - 1 != refuseAt;
            },
            refused);
        ASSERT_EQ(released, model.UnlockRuns(ranges, refuseAt, expectedSpans));
        ASSERT_EQ(spans.size(), expectedSpans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
          ASSERT_EQ(spans[i].Offset, expectedSpans[i].Offset) << i;
          ASSERT_EQ(spans[i].Length, expectedSpans[i].Length) << i;
        }
        ASSERT_EQ(refused, refuseAt >= 0 && refuseAt < static_cast<int>(spans.size()));
      }
      ASSERT_EQ(table.Count(), model.Count());
      const int64_t probe = base + static_cast<int64_t>(random() % 40);
      ASSERT_EQ(table.HoldsRangeAt(probe), model.HoldsRangeAt(probe)) << probe;
      const TByteRange r = someRange();
      ASSERT_EQ(table.Check(r.Offset, r.Length) == TRangeLockTable::TCheck::Free,
                TModel(model).Lock(r.Offset, r.Length));
    }
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(table.Lock(base, 1));
  }
}

// A transaction's record locks, one byte each in a row, released one by one
// from the middle and then all at once in one run.
TEST(RangeLockTableTest, OneByteLocksInARowPartAndReleaseExactly) {
  TRangeLockTable table;
  for (int64_t n = 100; n < 200; ++n) ASSERT_TRUE(table.Lock(n, 1));
  EXPECT_EQ(table.Count(), 100u);
  EXPECT_FALSE(table.Lock(150, 1));
  EXPECT_FALSE(table.Unlock(199, 2));  // byte 200 is not held
  EXPECT_TRUE(table.Unlock(150, 1));
  EXPECT_TRUE(table.HoldsRangeAt(151));
  EXPECT_FALSE(table.HoldsRangeAt(150));
  EXPECT_TRUE(table.Lock(150, 1));
  std::vector<TByteRange> all;
  for (int64_t n = 100; n < 200; ++n) all.push_back({n, 1});
  std::vector<TByteRange> spans;
  bool refused = false;
  EXPECT_EQ(table.UnlockRuns(
                all,
                [&](TByteRange span) {
                  spans.push_back(span);
                  return true;
                },
                refused),
            100u);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Offset, 100);
  EXPECT_EQ(spans[0].Length, 100);
  EXPECT_EQ(table.Count(), 0u);
}

// Bytes each held as a one-byte range (locked alone or as units) go
// together under one range, exactly those bytes; a range that takes in a
// byte not held, or part of a longer range, releases nothing.
TEST(RangeLockTableTest, BytesEachHeldAloneAreReleasedTogether) {
  TRangeLockTable table;
  ASSERT_TRUE(table.Lock(10, 5, true));
  ASSERT_TRUE(table.Lock(15, 1));
  ASSERT_TRUE(table.Lock(16, 2));
  ASSERT_TRUE(table.Lock(20, 1));
  EXPECT_EQ(table.Count(), 8u);
  for (const TByteRange r : {TByteRange{15, 2}, TByteRange{9, 2}, TByteRange{14, 4},
                             TByteRange{16, 1}, TByteRange{20, 2}})
    EXPECT_FALSE(table.Unlock(r.Offset, r.Length)) << r.Offset << "+" << r.Length;
  EXPECT_EQ(table.Count(), 8u);
  EXPECT_TRUE(table.Unlock(11, 3));
  EXPECT_EQ(table.Count(), 5u);
  EXPECT_TRUE(table.HoldsRangeAt(10));
  EXPECT_FALSE(table.HoldsRangeAt(12));
  EXPECT_TRUE(table.HoldsRangeAt(14));
  ASSERT_TRUE(table.Lock(11, 3, true));
  // The whole run, the range after it and a byte past a gap: one span.
  const std::vector<TByteRange> runs = {{10, 6}, {16, 2}, {20, 1}};
  std::vector<TByteRange> spans;
  bool refused = false;
  EXPECT_EQ(table.UnlockRuns(
                runs,
                [&](TByteRange span) {
                  spans.push_back(span);
                  return true;
                },
                refused),
            3u);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Offset, 10);
  EXPECT_EQ(spans[0].Length, 11);
  EXPECT_EQ(table.Count(), 0u);
}

}  // namespace
}  // namespace korval
