/*
 * Checks the helpers at their limits, where plain arithmetic would overflow or round the wrong
 * way.
 */
#include "engine/storage/support/numeric_utils.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace korval {
namespace {

TEST(NumericUtils, CountersAndRounding) {
  EXPECT_EQ(IncrementWrapped(5), 6);
  EXPECT_EQ(IncrementWrapped(INT32_MAX), 1);
  EXPECT_EQ(NegateInteger(5), -5);
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
  struct Round {
    int64_t n, unit, expected;
  };
  // 17 by 8 leaves 1, so 7 is added; -3 by 4 leaves -3, which is subtracted to give 0.
  for (const Round& r : {Round{16, 8, 16}, Round{17, 8, 24}, Round{1, 512, 512}, Round{0, 8, 0},
                         Round{-3, 4, 0}, Round{-8, 4, -8}, Round{7, 0, 7}}) {
    EXPECT_EQ(RoundUpToMultiple(r.n, r.unit), r.expected) << r.n << " " << r.unit;
  }
}

}  // namespace
}  // namespace korval
