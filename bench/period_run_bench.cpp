// The trial balance from 実行 to the rows on screen, over a year of books
// (bench/books: 100 000 journal lines, 300 accounts, 20 departments, one
// line in ten a common line), made once per run in a temporary folder.
// A round is what the user waits for after pressing 実行 in the period
// dialog: the dialog's run (work journal, for the summary the apportioned
// common lines of every department, the work tables, the period totals,
// the balances and level totals), then the screen opened and every row of
// its three pages read as the grid reads them.
//
//   InputDepartment    department 1, period 1 October to 31 December;
//                      target under 1 s
//   Summary            the summary of all departments, same period;
//                      target under 2 s
//   SummaryEliminated  the same with internal transactions excluded
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 20) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/reports/trial_balance.h"
#include "app/shell/data_module.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    app::TDM& dm = gBooks->DM();
    dm.State().KisyuDate = gMade.Start;
    // Every input department is combined into the summary.
    std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
    bumon->Open();
    for (; !bumon->Eof(); bumon->Next()) {
      if (bumon->FieldByName("code")->AsInteger() == 0) continue;
      bumon->Edit();
      bumon->FieldByName("F11")->SetAsInteger(1);
      bumon->Post();
    }
    std::fprintf(stderr,
                 "books: %d lines in %d slips (%d common), %d accounts, %d departments, "
                 "made in %.2f s\n",
                 gMade.Lines, gMade.Slips, gMade.CommonLines, gMade.Accounts, gMade.Departments,
                 took.count());
  }
  return *gBooks;
}

// Makes department `code` the current one, as the main window's choice does.
void ChooseDepartment(app::TDM& dm, int32_t code) {
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.Locate("code", fw::Variant(code), {}) || !dm.BumonChk(code != 0)) {
    throw std::runtime_error("department not chosen");
  }
  bumon.Close();
}

// What the grids read: rows and a checksum of the closing balances.
struct TShown {
  int64_t Rows = 0;
  int64_t Sum = 0;
};

TShown RunToScreen(app::TDM& dm, fw::TMessageSink& sink, int32_t naitori) {
  app::totals::TCalculatorRun calculators(dm);
  app::totals::TKikan1B period(dm, sink, calculators);
  period.Activate();
  period.From = {gOptions.FiscalYear, 10, 1};
  period.To = {gOptions.FiscalYear, 12, 31};
  period.Naitori = naitori;
  if (!period.Execute()) throw std::runtime_error("the period run failed");
  period.Close();
  app::reports::Tshisanhyou1 screen(dm, sink);
  screen.FormActivate();
  TShown shown;
  for (int page = 0; page < app::reports::Tshisanhyou1::PageCount; ++page) {
    korval::TKORVALQuery& query = screen.Page(page);
    fw::TField* code = query.FieldByName("code");
    fw::TField* balance = query.FieldByName("残高合計");
    for (query.First(); !query.Eof(); query.Next()) {
      shown.Sum += int64_t(code->AsString().size());
      if (!balance->IsNull()) shown.Sum += balance->AsCurrency().Raw();
      ++shown.Rows;
    }
  }
  screen.FormClose();
  return shown;
}

void RunBenchmark(benchmark::State& state, int32_t department, int32_t naitori) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  TShown shown;
  for (auto _ : state) {
    ChooseDepartment(dm, department);
    shown = RunToScreen(dm, books.Sink(), naitori);
  }
  state.counters["rows"] = double(shown.Rows);
  state.counters["checksum"] = double(shown.Sum);
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
}

void BM_InputDepartment(benchmark::State& state) { RunBenchmark(state, 1, 0); }
BENCHMARK(BM_InputDepartment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Summary(benchmark::State& state) { RunBenchmark(state, 0, 0); }
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SummaryEliminated(benchmark::State& state) { RunBenchmark(state, 0, 1); }
BENCHMARK(BM_SummaryEliminated)->Unit(benchmark::kMillisecond)->UseRealTime();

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
