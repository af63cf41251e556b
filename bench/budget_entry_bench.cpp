// The budget and opening-balance entry over a year of books (bench/books:
// 100 000 journal lines, 300 accounts, 20 departments all combined into
// the summary department 0), made once per run in a temporary folder:
//
//   BudgetConsolidation  the budget of department 0 refreshed: the four
//                        tables copied into the work folder, blocks 0 and
//                        1000 summed over the 20 departments, the copy back
//                        into department 0 and the recalculation (the row
//                        formula over every department's rows, the level
//                        totals of department 0); target under 1 s
//   OpeningRecalculation the opening balances of input department 1
//                        recalculated: every input department's level
//                        totals and side totals; target under 0.5 s
//
// Options: --books_lines=N and --books_departments=N change the books
// before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/data_module.h"
#include "app/totals/budget/budget_entry.h"
#include "app/totals/budget/consolidation.h"
#include "app/totals/budget/openings.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{.Lines = 100000, .Departments = 20};
std::unique_ptr<TBooksFolder> gBooks;

app::TDM& Books() {
  if (gBooks) return gBooks->DM();
  gBooks = std::make_unique<TBooksFolder>();
  bench::MakeYearOfBooks(*gBooks, gOptions);
  app::TDM& dm = gBooks->DM();
  // Every input department is combined into department 0.
  std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
  bumon->Open();
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    bumon->Edit();
    bumon->FieldByName("F11")->SetAsInteger(1);
    bumon->Post();
  }
  // A budget and an opening balance on every account of every department.
  std::unique_ptr<korval::TKORVALTable> mkamoku = dm.NewTable(dm.Data(), "Mkamoku");
  mkamoku->Open();
  int64_t n = 0;
  for (mkamoku->First(); !mkamoku->Eof(); mkamoku->Next(), ++n) {
    mkamoku->Edit();
    const rtl::TCurrency yen = rtl::TCurrency::FromRaw((1000 + n % 977) * rtl::TCurrency::Scale);
    mkamoku->FieldByName("当初予算")->SetAsCurrency(yen);
    mkamoku->FieldByName("補正額１")->SetAsCurrency(yen);
    mkamoku->FieldByName("期首繰越")->SetAsCurrency(yen);
    mkamoku->Post();
  }
  dm.State().KamokuOrderFwd = true;
  return dm;
}

void Choose(app::TDM& dm, int32_t code) {
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.FindKey({fw::Variant(code)}) || !dm.BumonChk(false)) std::abort();
}

void BudgetConsolidation(benchmark::State& state) {
  app::TDM& dm = Books();
  Choose(dm, 0);
  app::totals::Tyosan budget(dm, gBooks->Sink());
  budget.FormShow();
  for (auto _ : state) budget.RefreshBudget();
  state.counters["rows"] = double(budget.Rows().size());
}
BENCHMARK(BudgetConsolidation)->Unit(benchmark::kMillisecond)->Iterations(5);

// Its parts: the copy into the work folder, and the sums.
void WorkCopy(benchmark::State& state) {
  app::TDM& dm = Books();
  Choose(dm, 0);
  app::totals::TCalc5Consolidation calc5(dm);
  for (auto _ : state) calc5.WKDataCopy();
}
BENCHMARK(WorkCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

void Consolidation(benchmark::State& state) {
  app::TDM& dm = Books();
  Choose(dm, 0);
  app::totals::TCalc5Consolidation calc5(dm);
  for (auto _ : state) {
    state.PauseTiming();
    calc5.WKDataCopy();
    state.ResumeTiming();
    calc5.Goukei();
  }
}
BENCHMARK(Consolidation)->Unit(benchmark::kMillisecond)->Iterations(5);

void OpeningRecalculation(benchmark::State& state) {
  app::TDM& dm = Books();
  Choose(dm, 1);
  app::totals::Tkurikoshi openings(dm, gBooks->Sink());
  for (auto _ : state) {
    if (!openings.Recalculate()) std::abort();
  }
  state.counters["rows"] = double(openings.Rows().size());
}
BENCHMARK(OpeningRecalculation)->Unit(benchmark::kMillisecond)->Iterations(5);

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
