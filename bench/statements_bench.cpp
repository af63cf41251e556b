// The financial statements over a year of books (bench/books: 100 000
// journal lines, 300 accounts, 20 departments, 10 % common lines), made
// once per run in a temporary folder:
//
//   Input      from "実    行" of the statements period dialog to the
//              statements on screen for one input department (department 7
//              of 20): the calculators, the statement table "BS" and the
//              screen's four pages opened; target under 1 s
//   Summary    the same for a summary department over all 20; target
//              under 2 s
//   StandardPdf  the balance sheet in the standard layout, from "BS" to a
//              PDF file; target under 1 s
//   Inventory  the inventory's refresh from the work accounts when it is
//              opened; target under 0.5 s
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 20) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/reports/statements/kessansyo.h"
#include "app/reports/statements/qt/statement_output.h"
#include "app/reports/statements/statement_print.h"
#include "app/reports/statements/zaisan.h"
#include "app/shell/data_module.h"
#include "app/totals/heigou.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/statements/kikan.h"
#include "app/totals/statements/statement_table.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions;
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;
constexpr int32_t DEPARTMENT = 7;
int32_t gSummary = 0;

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr,
                 "books: %d lines in %d slips (%d common), %d accounts, %d departments, made in "
                 "%.2f s\n",
                 gMade.Lines, gMade.Slips, gMade.CommonLines, gMade.Accounts, gMade.Departments,
                 took.count());
    // A summary department after the input ones, combining all of them.
    app::TDM& dm = gBooks->DM();
    std::unique_ptr<korval::TKORVALTable> bumon = dm.NewTable(dm.Data(), "BUMON");
    bumon->Open();
    for (; !bumon->Eof(); bumon->Next()) {
      if (bumon->FieldByName("code")->AsInteger() == 0) continue;
      bumon->Edit();
      bumon->FieldByName("F4")->SetAsInteger(2);
      bumon->FieldByName("F12")->SetAsInteger(1);
      bumon->Post();
    }
    gSummary = gMade.Departments + 1;
    bumon->Append();
    bumon->FieldByName("code")->SetAsInteger(gSummary);
    bumon->FieldByName("Bumonmei")->SetAsString("全体");
    bumon->FieldByName("F4")->SetAsInteger(1);
    bumon->Post();
  }
  return *gBooks;
}

bool Choose(app::TDM& dm, int32_t department, bool input) {
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  if (!bumon.Locate("code", fw::Variant(department), {}) || !dm.BumonChk(input)) return false;
  bumon.Close();
  if (!input) {
    app::totals::THeigou heigou(dm);
    heigou.FormActivate();
    heigou.Button2Click();
    heigou.FormClose();
  }
  return true;
}

// The dialog's run over the whole year and the screen opened on it.
bool RunStatements(app::TDM& dm, fw::TMessageSink& sink) {
  app::totals::TCalculatorRun calculators(dm);
  app::totals::TCalc3 statements(dm);
  app::totals::TKikan period(dm, sink, calculators, statements);
  period.Activate();
  period.From = app::totals::TDateFields::Of(gMade.Start);
  period.To = app::totals::TDateFields::Of(gMade.End);
  if (!period.Execute()) return false;
  period.Close();
  app::reports::Tkessansyo1 screen(dm);
  screen.FormActivate();
  for (int page = 0; page < app::reports::Tkessansyo1::PageCount; ++page) {
    screen.Page(page).Last();
  }
  screen.FormClose();
  return true;
}

void BM_Statements(benchmark::State& state, bool input) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  const int32_t department = input ? std::min(DEPARTMENT, gMade.Departments) : gSummary;
  if (!Choose(dm, department, input)) {
    state.SkipWithError("department not chosen");
    return;
  }
  for (auto _ : state) {
    if (!RunStatements(dm, books.Sink())) state.SkipWithError("run failed");
  }
  std::unique_ptr<korval::TKORVALTable> bs = dm.NewTable(dm.Work(), "BS");
  bs->Open();
  state.counters["bs_rows"] = bs->RecordCount();
}
BENCHMARK_CAPTURE(BM_Statements, Input, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Statements, Summary, false)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StandardPdf(benchmark::State& state) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  if (!Choose(dm, std::min(DEPARTMENT, gMade.Departments), true) ||
      !RunStatements(dm, books.Sink())) {
    state.SkipWithError("run failed");
    return;
  }
  const std::string file = books.Root() + "statements.pdf";
  int pages = 0;
  for (auto _ : state) {
    app::reports::TkessansyoPForm form(dm, books.Sink());
    form.FormShow(0);
    auto print = form.MakePrint(app::reports::TkessansyoPForm::TPrint::Standard);
    pages = app::reports::WriteStatementPdf(*print, QString::fromStdString(file),
                                            QStringLiteral("statements"));
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_StandardPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inventory(benchmark::State& state) {
  TBooksFolder& books = Books();
  app::TDM& dm = books.DM();
  if (!Choose(dm, std::min(DEPARTMENT, gMade.Departments), true) ||
      !RunStatements(dm, books.Sink())) {
    state.SkipWithError("run failed");
    return;
  }
  int lines = 0;
  for (auto _ : state) {
    app::reports::Tzaisan inventory(dm, books.Sink());
    if (!inventory.FormShow()) state.SkipWithError("inventory damaged");
    lines = inventory.Table().RecordCount();
    inventory.FormClose();
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_Inventory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The PDF writer's fonts need a GUI application; without a display it runs
// offscreen.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  bench::TakeBooksOptions(argc, argv, gOptions);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBooks.reset();
  return 0;
}
