// The trial balance's print and its description drill-down over a year of
// books (bench/books: 100 000 journal lines, 300 accounts, 20 departments,
// 10 % common lines), totalled once for the whole year for input
// department 1 before the benchmarks run:
//
//   PrintAPdf/0         print A of the balance sheet: the rows read, laid
//                       out and written to a PDF file; target under 1 s
//   PrintAPdf/1         the same of the activity statement
//   DescriptionTotals   the description drill-down of the account on most
//                       of the department's lines: its journal walked,
//                       "Wktbl4" and "WTBL" rebuilt, the grid opened;
//                       target under 0.5 s
//   DescriptionLines    the print of one description's lines to PDF
//
// Options: --books_lines=N and --books_departments=N change the books.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/reports/description_totals.h"
#include "app/reports/print_layout.h"
#include "app/reports/qt/report_output.h"
#include "app/reports/trial_balance_print.h"
#include "app/shell/data_module.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "bench/books/year_of_books.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions;
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;
std::string gBusiest;      // the input account on most lines
std::string gDescription;  // its most frequent description

// The input account on most sides of the work journal and, after its
// drill-down, its description with most lines.
void PickFromWorkJournal(app::TDM& dm) {
  std::map<std::string, int> uses;
  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Work(), "denpyou1");
  journal->Open();
  for (journal->First(); !journal->Eof(); journal->Next()) {
    ++uses[journal->FieldByName("Lcode")->AsString()];
    ++uses[journal->FieldByName("Rcode")->AsString()];
  }
  uses.erase("");
  int most = 0;
  for (const auto& [code, count] : uses) {
    if (count > most) {
      most = count;
      gBusiest = code;
    }
  }
}

TBooksFolder& Books() {
  if (gBooks) return *gBooks;
  gBooks = std::make_unique<TBooksFolder>();
  const auto started = std::chrono::steady_clock::now();
  gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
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
  app::totals::TCalculatorRun calculators(dm);
  app::totals::TKikan1B period(dm, gBooks->Sink(), calculators);
  period.Activate();
  period.From = app::totals::TDateFields::Of(gMade.Start);
  period.To = app::totals::TDateFields::Of(gMade.End);
  if (!period.Execute()) throw std::runtime_error("the period run failed");
  period.Close();
  PickFromWorkJournal(dm);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr, "books: %d lines, %d departments, totalled in %.1f s; account %s\n",
               gMade.Lines, gMade.Departments, took.count(), gBusiest.c_str());
  return *gBooks;
}

std::string PdfFile() {
  return (std::filesystem::temp_directory_path() / "trial_balance_print_bench.pdf").string();
}

void BM_PrintAPdf(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  const QString file = QString::fromStdString(PdfFile());
  int pages = 0;
  for (auto _ : state) {
    app::reports::Tshisanhyou1PForm form(dm, gBooks->Sink());
    form.ReportKind = int32_t(state.range(0));
    form.ZeroAccounts = 0;
    std::unique_ptr<app::reports::TPrintedReport> report =
        form.Print(app::reports::TTrialBalancePrint::A);
    pages = app::reports::WritePrintedReportPdf(*report, file, {});
  }
  state.counters["pages"] = pages;
  std::filesystem::remove(PdfFile());
}
BENCHMARK(BM_PrintAPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescriptionTotals(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  int64_t rows = 0;
  for (auto _ : state) {
    app::reports::Tshisanhyou3 form(dm);
    form.Shisanhyou3Code = gBusiest;
    form.AccountName = gBusiest;
    form.FormShow();
    rows = form.Rows().RecordCount();
    if (gDescription.empty() && rows > 0) {
      form.Rows().First();
      gDescription = form.Rows().FieldByName("tekiyoumei")->AsString();
    }
    form.FormClose();
  }
  state.counters["descriptions"] = double(rows);
}
BENCHMARK(BM_DescriptionTotals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescriptionLines(benchmark::State& state) {
  app::TDM& dm = Books().DM();
  app::reports::Tshisanhyou3 form(dm);
  form.Shisanhyou3Code = gBusiest;
  form.FormShow();
  form.Rows().First();
  const std::string name = form.Rows().FieldByName("tekiyoumei")->AsString();
  const QString file = QString::fromStdString(PdfFile());
  int pages = 0;
  for (auto _ : state) {
    std::unique_ptr<app::reports::TPrintedReport> report = form.PrintLines(name);
    pages = app::reports::WritePrintedReportPdf(*report, file, {});
  }
  form.FormClose();
  state.counters["pages"] = pages;
  std::filesystem::remove(PdfFile());
}
BENCHMARK(BM_DescriptionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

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
