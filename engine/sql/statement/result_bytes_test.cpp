// TResultBytes against std::vector<uint8_t> as the model: random
// operations on a few values, lengths on both sides of the inline room.

#include "engine/sql/statement/result_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace korval {
namespace {

// Each step picks two slots and a length, applies one operation to a slot, then compares all slots
// with their models, so a mismatch surfaces at the step that caused it. Slots carry their storage
// over between steps, and the fixed seed repeats the same sequence every run.
TEST(ResultBytesTest, BehavesAsAVectorOfBytes) {
  constexpr size_t Values = 6;
  std::mt19937 random(11);
  std::vector<TResultBytes> values(Values);
  std::vector<std::vector<uint8_t>> model(Values);
  for (int step = 0; step < 20000; ++step) {
    const size_t i = random() % Values, j = random() % Values;
    // Mostly around the inline room, sometimes well past it.
    const size_t n = random() % 4 != 0 ? random() % (TResultBytes::INLINE_SIZE + 8)
                                       : random() % 200;
    std::vector<uint8_t> given(n);
    for (uint8_t& b : given) b = static_cast<uint8_t>(random());
    switch (random() % 7) {
      case 0:
        values[i].assign(given.begin(), given.end());
        model[i] = given;
        break;
      case 1:
        // Growth must zero bytes that a clear or shorter value left behind.
        values[i].resize(n);
        model[i].resize(n);
        break;
      case 2:
        values[i].insert(values[i].end(), given.begin(), given.end());
        model[i].insert(model[i].end(), given.begin(), given.end());
        break;
      case 3:
        values[i] = values[j];
        model[i] = model[j];
        break;
      case 4:
        // A self-move keeps the bytes, so the emptiness check below would fail.
        if (i == j) break;
        values[i] = std::move(values[j]);
        model[i] = std::move(model[j]);
        model[j].clear();
        EXPECT_TRUE(values[j].empty());
        break;
      case 5:
        // A heap block survives this, so a later short assign still lands there.
        values[i].clear();
        model[i].clear();
        break;
      case 6: {
        TResultBytes moved(std::move(values[i]));
        EXPECT_TRUE(values[i].empty());
        // The bytes return unchanged through a move, a copy and a move, so the model stays
        // untouched.
        values[i] = TResultBytes(moved);
        break;
      }
    }
    for (size_t k = 0; k < Values; ++k) {
      ASSERT_EQ(std::vector<uint8_t>(values[k].begin(), values[k].end()), model[k])
          << "step " << step << " value " << k;
    }
  }
  // The loop compares as vectors; this exercises the class's own equality.
  EXPECT_TRUE(values[0] == TResultBytes(model[0]));
}

}  // namespace
}  // namespace korval
