// The monthly report over a year of books (bench/books: 100 000 journal
// lines, 300 accounts, 20 departments), made once per run in a temporary
// folder, for the first input department and the whole fiscal year:
//
//   PeriodAndScreen  what the user waits for between "実    行" of the
//                    period dialog and the screen: the department's work
//                    journal and totals, the twelve-month tables, the
//                    month figures of the changes view and both pages read
//                    row by row; target under 2 s
//   Screen           the screen alone on the tables the period dialog left
//                    (the month figures and both pages); the part every
//                    view change repeats
//   Cumulative       a switch to "月別累計" on the open screen
//   Print            the balance-sheet print of the open screen laid out
//                    page by page (without a printer or PDF)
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

#include "app/reports/monthly/monthly_report.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/shell/data_module.h"
#include "app/totals/monthly/kikan_d.h"
#include "app/totals/period/calculator_run.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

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
    app::TAppState& state = dm.State();
    state.KisyuDate = gMade.Start;
    state.TitleBS = "貸借対照表";
    state.TitlePL = "活動計算書";
    korval::TKORVALTable& bumon = dm.BumonTB();
    if (!bumon.Active()) bumon.Open();
    if (!bumon.Locate("code", fw::Variant(1), {}) || !dm.BumonChk(true)) {
      throw std::runtime_error("department 1 not chosen");
    }
    bumon.Close();
    std::fprintf(stderr, "books: %d lines, %d accounts, %d departments, made in %.2f s\n",
                 gMade.Lines, gMade.Accounts, gMade.Departments, took.count());
  }
  return *gBooks;
}

// The period dialog for the whole fiscal year.
void RunPeriod(app::TDM& dm, fw::TMessageSink& sink) {
  app::totals::TCalculatorRun calculators(dm);
  app::totals::TkikanD dialog(dm, sink, calculators);
  dialog.Activate();
  dialog.From = app::totals::TDateFields::Of(gMade.Start);
  dialog.To = app::totals::TDateFields::Of(gMade.End);
  if (!dialog.Execute()) throw std::runtime_error("the period dialog stopped");
  dialog.Close();
}

// Both pages read as the grids read them: every row's code and months.
int64_t ReadPages(app::reports::Ttukibetu& screen) {
  int64_t cells = 0;
  for (int page = 0; page < app::reports::Ttukibetu::PageCount; ++page) {
    korval::TKORVALQuery& query = screen.Page(page);
    for (query.First(); !query.Eof(); query.Next()) {
      for (int i = 0; i < query.FieldCount(); ++i) {
        if (!query.Fields(i)->DisplayText().empty()) ++cells;
      }
    }
  }
  return cells;
}

void BM_PeriodAndScreen(benchmark::State& state) {
  TBooksFolder& books = Books();
  int64_t cells = 0;
  for (auto _ : state) {
    RunPeriod(books.DM(), books.Sink());
    app::reports::Ttukibetu screen(books.DM(), books.Sink());
    screen.FormShow();
    cells = ReadPages(screen);
    screen.FormClose();
  }
  state.counters["cells"] = double(cells);
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
}
BENCHMARK(BM_PeriodAndScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Screen(benchmark::State& state) {
  TBooksFolder& books = Books();
  RunPeriod(books.DM(), books.Sink());
  int64_t cells = 0;
  for (auto _ : state) {
    app::reports::Ttukibetu screen(books.DM(), books.Sink());
    screen.FormShow();
    cells = ReadPages(screen);
    screen.FormClose();
  }
  state.counters["cells"] = double(cells);
  state.SetItemsProcessed(state.iterations() * gMade.Lines);
}
BENCHMARK(BM_Screen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cumulative(benchmark::State& state) {
  TBooksFolder& books = Books();
  RunPeriod(books.DM(), books.Sink());
  app::reports::Ttukibetu screen(books.DM(), books.Sink());
  screen.FormShow();
  int64_t cells = 0;
  for (auto _ : state) {
    screen.RadioGroup1Click(1);
    cells = ReadPages(screen);
    state.PauseTiming();
    screen.RadioGroup1Click(0);
    state.ResumeTiming();
  }
  screen.FormClose();
  state.counters["cells"] = double(cells);
}
BENCHMARK(BM_Cumulative)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Print(benchmark::State& state) {
  TBooksFolder& books = Books();
  RunPeriod(books.DM(), books.Sink());
  app::reports::Ttukibetu screen(books.DM(), books.Sink());
  screen.FormShow();
  app::reports::TtukibetuPForm form(books.DM(), books.Sink());
  form.FormShow(0, 0);
  form.Options.ZeroRows = 0;
  form.Options.Orientation = 1;
  int pages = 0;
  for (auto _ : state) {
    std::unique_ptr<app::reports::TMonthlyReport> report = form.Button2Click();
    fw::TRenderedDocument document;
    pages = fw::PrepareReport(report->Report(), fw::TFixedPitchMeasurer(), document);
  }
  screen.FormClose();
  state.counters["pages"] = pages;
}
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond)->UseRealTime();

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
