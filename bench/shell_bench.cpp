// The application shell over a year of books (bench/books: 100 000 journal
// lines in about 25 000 slips, 300 accounts, 20 departments, 10 % common
// lines), made once per run in a temporary folder:
//
//   WdenpyoMake       the apportioned work journal of one input department
//                     (department 7 of 20) from the whole journal; target
//                     under 0.5 s
//   ImportCsvToTable  the journal's CSV (100 000 lines, written once by
//                     ExportTableCsv) read into an empty journal table;
//                     target under 2 s
//   SchemaChecks      what starting and opening the books run on folders
//                     that are up to date: MkheadM, MkTableA, MkTableW and
//                     CnvFlgA; target under 0.3 s (each routine also alone)
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 20) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/folder_schema.h"
#include "app/shell/make_table.h"
#include "app/shell/table_copy.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/variant.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions;
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr,
                 "books: %d lines in %d slips (%d common), %d accounts, %d sub-accounts, "
                 "%d departments, made in %.2f s\n",
                 gMade.Lines, gMade.Slips, gMade.CommonLines, gMade.Accounts, gMade.SubAccounts,
                 gMade.Departments, took.count());
  }
  return *gBooks;
}

// The department whose work journal is built: the seventh, or the last
// of smaller books.
constexpr int32_t DEPARTMENT = 7;

void BM_WdenpyoMake(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  const int32_t department = std::min(DEPARTMENT, gMade.Departments);
  if (!bumon.Locate("code", fw::Variant(department), {}) || !dm.BumonChk(true)) {
    state.SkipWithError("department not chosen");
    return;
  }
  bumon.Close();
  for (auto _ : state) dm.WdenpyoMake();
  std::unique_ptr<korval::TKORVALTable> work = dm.NewTable(dm.Work(), "denpyou1");
  work->Open();
  state.counters["work_rows"] = work->RecordCount();
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
}
BENCHMARK(BM_WdenpyoMake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportCsvToTable(benchmark::State& state) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  const std::string file = books.Root() + "denpyou1.csv";
  if (!std::filesystem::exists(file)) {
    std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Data(), "denpyou1");
    bench::TThrowingSink sink;
    app::ExportTableCsv(*journal, file, sink);
  }
  // An empty journal of the books' layout in a folder of its own, reached
  // through the prior-year database.
  const std::string folder = books.Root() + "import/";
  std::filesystem::create_directories(folder);
  dm.PriorYear().SetDirectory(folder);
  const app::TFolderSchema schema(dm.PriorYear(), app::TSchemaFolder::Data);
  schema.CreateIfMissing(schema.Definition("denpyou1"));
  std::unique_ptr<korval::TKORVALTable> target = dm.NewTable(dm.PriorYear(), "denpyou1");
  for (auto _ : state) {
    state.PauseTiming();
    target->EmptyTable();
    state.ResumeTiming();
    if (!app::ImportCsvToTable(file, *target, 0, books.Sink())) {
      state.SkipWithError("import refused");
      return;
    }
  }
  target->Open();
  state.counters["rows"] = target->RecordCount();
  target->Close();
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
  state.SetBytesProcessed(state.iterations() * int64_t(std::filesystem::file_size(file)));
}
BENCHMARK(BM_ImportCsvToTable)->Unit(benchmark::kMillisecond)->UseRealTime();

enum TSchemaStep { AllSteps, HeadM, TableA, TableW, FlgA };

void BM_SchemaChecks(benchmark::State& state, TSchemaStep step) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  for (auto _ : state) {
    app::TMakeTable make(dm.Program(), dm.Data(), dm.Work(), books.Sink());
    if (step == AllSteps || step == HeadM) make.MkheadM();
    if (step == AllSteps || step == TableA) make.MkTableA();
    if (step == AllSteps || step == TableW) make.MkTableW();
    if (step == AllSteps || step == FlgA) make.CnvFlgA();
  }
}
BENCHMARK_CAPTURE(BM_SchemaChecks, all, AllSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SchemaChecks, MkheadM, HeadM)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SchemaChecks, MkTableA, TableA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SchemaChecks, MkTableW, TableW)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SchemaChecks, CnvFlgA, FlgA)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::TakeBooksOptions(argc, argv, gOptions);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBooks.reset();
  return 0;
}
