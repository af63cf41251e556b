// The grid model paging through a large dataset: every cell of a 40-row,
// 8-column window read through data(), then a page down, from the first
// record to the last. Also the heap the model, its link and its window of
// record buffers hold: the same at 1 000 and at 100 000 rows.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/ui/dataset_model.h"

namespace {

// Bytes the heap holds for live allocations of operator new.
std::atomic<long> gLiveBytes{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC's
// mismatched-new-delete check cannot see that both sides are replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    gLiveBytes.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gLiveBytes.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int WINDOW_ROWS = 40;
constexpr int COLUMNS = 8;

// Rows of a journal list: number, date, two codes, two amounts, two texts.
void Fill(fw::testing::TMemoryDataSet& ds, int rows) {
  ds.FieldDefs().Add("SNo", fw::TFieldType::ftInteger);
  ds.FieldDefs().Add("hizuke", fw::TFieldType::ftDate);
  ds.FieldDefs().Add("Lcode", fw::TFieldType::ftString, 5);
  ds.FieldDefs().Add("Rcode", fw::TFieldType::ftString, 5);
  ds.FieldDefs().Add("Lkingaku", fw::TFieldType::ftCurrency);
  ds.FieldDefs().Add("Rkingaku", fw::TFieldType::ftCurrency);
  ds.FieldDefs().Add("tekiyou1", fw::TFieldType::ftString, 40);
  ds.FieldDefs().Add("tekiyou2", fw::TFieldType::ftString, 40);
  ds.Open();
  for (int i = 0; i < rows; ++i) {
    ds.Append();
    ds.Fields(0)->SetAsInteger(i);
    ds.Fields(1)->SetAsDateTime(45000 + i % 365);
    ds.Fields(2)->SetAsString("1" + std::to_string(i % 1000));
    ds.Fields(3)->SetAsString("2" + std::to_string(i % 700));
    ds.Fields(4)->SetAsFloat(i * 1.25);
    ds.Fields(5)->SetAsFloat(i * 0.5);
    ds.Fields(6)->SetAsString("普通預金 入金 " + std::to_string(i));
    ds.Fields(7)->SetAsString("摘要");
    ds.Post();
  }
  static_cast<fw::TNumericField*>(ds.Fields(4))->SetDisplayFormat("#,##0");
  static_cast<fw::TNumericField*>(ds.Fields(5))->SetDisplayFormat("#,##0");
  ds.First();
}

// Reads every cell of the window; returns the characters read.
long ReadWindow(const fw::TDataSetModel& model) {
  long characters = 0;
  for (int r = 0; r < model.rowCount(); ++r) {
    for (int c = 0; c < COLUMNS; ++c) {
      characters += model.data(model.index(r, c)).toString().size();
    }
  }
  return characters;
}

// One pass from the first record to the last, a page at a time; the rows
// shown.
long PageThrough(fw::TDataSet& ds, fw::TDataSetModel& model) {
  long rows = 0;
  ds.First();
  while (true) {
    benchmark::DoNotOptimize(ReadWindow(model));
    rows += model.rowCount();
    if (ds.Eof()) break;
    ds.MoveBy(WINDOW_ROWS);
  }
  return rows;
}

void BM_GridModelPaging(benchmark::State& state) {
  fw::testing::TMemoryDataSet ds;
  Fill(ds, int(state.range(0)));
  fw::TDataSource source;
  source.SetDataSet(&ds);
  fw::TDataSetModel model;
  model.SetDataSource(&source);
  model.SetVisibleRows(WINDOW_ROWS);
  long rows = 0;
  for (auto _ : state) rows += PageThrough(ds, model);
  state.SetItemsProcessed(rows);  // rows shown per second
}
BENCHMARK(BM_GridModelPaging)->Arg(100000)->Unit(benchmark::kMillisecond);

// Heap held by the source, the model, its link and the dataset's window of
// buffers after a full pass, over a dataset of `rows` rows.
long ModelBytes(int rows) {
  fw::testing::TMemoryDataSet ds;
  Fill(ds, rows);
  const long before = gLiveBytes.load();
  auto source = std::make_unique<fw::TDataSource>();
  source->SetDataSet(&ds);
  auto model = std::make_unique<fw::TDataSetModel>();
  model->SetDataSource(source.get());
  model->SetVisibleRows(WINDOW_ROWS);
  PageThrough(ds, *model);
  return gLiveBytes.load() - before;
}

void BM_GridModelMemory(benchmark::State& state) {
  // Once first, so that what the libraries set up on first use (formats,
  // type registrations) is not counted against either size.
  ModelBytes(1000);
  long small = 0;
  long large = 0;
  for (auto _ : state) {
    small = ModelBytes(1000);
    large = ModelBytes(100000);
  }
  state.counters["bytes_at_1000"] = double(small);
  state.counters["bytes_at_100000"] = double(large);
  if (small != large) state.SkipWithError("the model's memory grows with the rows");
}
BENCHMARK(BM_GridModelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
