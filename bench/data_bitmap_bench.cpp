// Set operations, counting and walking of record bitmaps as filters use them.

#include "engine/storage/support/data_bitmap.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

korval::TDataBitmap RandomBitmap(int32_t bitCount, int density, uint32_t seed) {
  korval::TDataBitmap bitmap;
  bitmap.SetBitCount(bitCount);
  std::mt19937 random(seed);
  for (int32_t n = 1; n <= bitCount; ++n)
    if (static_cast<int>(random() % 100) < density) bitmap.SetBit(n);
  return bitmap;
}

void BM_AndBits(benchmark::State& state) {
  int32_t bits = static_cast<int32_t>(state.range(0));
  korval::TDataBitmap a = RandomBitmap(bits, 50, 1), b = RandomBitmap(bits, 50, 2);
  for (auto _ : state) {
    a.AndBits(b);
    a.OrBits(b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * (bits / 8));
}
BENCHMARK(BM_AndBits)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_NotBits(benchmark::State& state) {
  int32_t bits = static_cast<int32_t>(state.range(0));
  korval::TDataBitmap a = RandomBitmap(bits, 50, 1);
  for (auto _ : state) {
    a.NotBits();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (bits / 8));
}
BENCHMARK(BM_NotBits)->Arg(100000)->Arg(1000000);

void BM_TotalBitsSet(benchmark::State& state) {
  int32_t bits = static_cast<int32_t>(state.range(0));
  korval::TDataBitmap a = RandomBitmap(bits, 50, 3);
  for (auto _ : state) benchmark::DoNotOptimize(a.TotalBitsSet());
  state.SetBytesProcessed(state.iterations() * (bits / 8));
}
BENCHMARK(BM_TotalBitsSet)->Arg(100000)->Arg(1000000);

// Walking every set bit, the way a filtered cursor steps through its records;
// a sparse map shows the skipping of empty words.
void BM_WalkSetBits(benchmark::State& state) {
  int32_t bits = 1000000;
  korval::TDataBitmap a = RandomBitmap(bits, static_cast<int>(state.range(0)), 4);
  for (auto _ : state) {
    int32_t value = 0, seen = 0;
    while (a.NextBitSet(value)) ++seen;
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_WalkSetBits)->Arg(1)->Arg(50);

// Jumping a page of records forward and back, as a grid scrolls.
void BM_MoveByPage(benchmark::State& state) {
  int32_t bits = 1000000;
  korval::TDataBitmap a = RandomBitmap(bits, 30, 5);
  for (auto _ : state) {
    int32_t value = 0;
    while (a.NextBitsSet(value, 500)) {}
    while (a.PriorBitsSet(value, 500)) {}
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_MoveByPage);

}  // namespace
