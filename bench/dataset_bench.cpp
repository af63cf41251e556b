// Reading a dataset from start to end the way the bookkeeping screens sum
// amounts: First, then Next until Eof, two fields found once by name and
// read with AsCurrency. Also counts heap allocations per record (expected 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC's
// mismatched-new-delete check cannot see that both sides are replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int RECORDS = 100000;

// Rows of a journal: number, text and two amounts of `type`.
void Fill(fw::testing::TMemoryDataSet& ds, fw::TFieldType type) {
  ds.FieldDefs().Add("SNo", fw::TFieldType::ftInteger);
  ds.FieldDefs().Add("Tekiyou", fw::TFieldType::ftString, 40);
  ds.FieldDefs().Add("Kari", type);
  ds.FieldDefs().Add("Kashi", type);
  ds.Open();
  for (int i = 0; i < RECORDS; ++i) {
    ds.Append();
    ds.FieldByName("SNo")->SetAsInteger(i);
    ds.FieldByName("Kari")->SetAsFloat(i * 1.5);
    ds.FieldByName("Kashi")->SetAsFloat(i * 0.25);
    ds.Post();
  }
}

// First / Next / Eof over every row, reading both amounts with `read`;
// with `grid`, a data source and a 20-row link follow the moves.
template <class TRead>
void Scan(benchmark::State& state, fw::TFieldType type, TRead read, bool grid = false) {
  fw::testing::TMemoryDataSet ds;
  Fill(ds, type);
  fw::TDataSource source;
  fw::TDataLink link;
  if (grid) {
    source.SetDataSet(&ds);
    link.SetBufferCount(20);
    link.SetDataSource(&source);
  }
  fw::TField* kari = ds.FieldByName("Kari");
  fw::TField* kashi = ds.FieldByName("Kashi");
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load(std::memory_order_relaxed);
    ds.First();
    while (!ds.Eof()) {
      read(*kari, *kashi);
      ds.Next();
    }
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(state.iterations() * RECORDS);
  state.counters["allocs/record"] =
      benchmark::Counter(double(allocations) / double(state.iterations() * RECORDS));
}

// Currency fields hold doubles; AsCurrency converts each through rtl.
void BM_ScanCurrencyFieldsAsCurrency(benchmark::State& state) {
  rtl::TCurrency total;
  Scan(state, fw::TFieldType::ftCurrency, [&](fw::TField& a, fw::TField& b) {
    total += a.AsCurrency();
    total -= b.AsCurrency();
  });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ScanCurrencyFieldsAsCurrency)->Unit(benchmark::kMillisecond);

// The same rows read as doubles: the framework's own share of the cost.
void BM_ScanCurrencyFieldsAsFloat(benchmark::State& state) {
  double total = 0;
  Scan(state, fw::TFieldType::ftCurrency,
       [&](fw::TField& a, fw::TField& b) { total += a.AsFloat() - b.AsFloat(); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ScanCurrencyFieldsAsFloat)->Unit(benchmark::kMillisecond);

// The same with a grid's link following: events cost no allocation either.
void BM_ScanCurrencyFieldsUnderAGrid(benchmark::State& state) {
  double total = 0;
  Scan(
      state, fw::TFieldType::ftCurrency,
      [&](fw::TField& a, fw::TField& b) { total += a.AsFloat() - b.AsFloat(); }, true);
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ScanCurrencyFieldsUnderAGrid)->Unit(benchmark::kMillisecond);

// BCD fields keep exact decimals; AsCurrency decodes the 34 bytes.
void BM_ScanBcdFieldsAsCurrency(benchmark::State& state) {
  rtl::TCurrency total;
  Scan(state, fw::TFieldType::ftBCD, [&](fw::TField& a, fw::TField& b) {
    total += a.AsCurrency();
    total -= b.AsCurrency();
  });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ScanBcdFieldsAsCurrency)->Unit(benchmark::kMillisecond);

}  // namespace
