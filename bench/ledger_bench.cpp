// The general ledger over a year of books (bench/books: 100 000 journal
// lines, 300 accounts, 20 departments), made once per run in a temporary
// folder. The period dialog's real run totals department 7 for the whole
// year; the work journal then holds every line of the books, so each
// ledger walks the whole year:
//
//   OneLedger      the screen's ledger of the account with the most lines
//                  (the account choice: build and open); target under 0.5 s
//   AllLedgers     the ledgers of every input account into "WTBL2"
//                  (the all-accounts copy and print); target under 5 s
//   AllLedgersPdf  the print of every account (range 3) to a PDF file,
//                  page by page behind a progress window; target under 30 s
//                  for about 5 000 pages
//
// Options: --books_lines=N (default 100 000) changes the books before the
// benchmark's own options.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/reports/ledger/ledger_print.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/qt/ledger_output.h"
#include "app/shell/data_module.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"
#include "platform/ui/progress_window.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions;
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;
std::unique_ptr<app::totals::TCalculatorRun> gCalculators;
std::unique_ptr<app::totals::TKikan1B> gPeriod;
std::string gBusiest;  // the account with the most lines

// A progress window nobody watches.
class TSilentProgress : public fw::TProgressWindow {
public:
  void Open(const std::string&, std::function<void()>) override {}
  void SetMax(int) override {}
  void SetPosition(int position) override { FPosition = position; }
  int Position() const override { return FPosition; }
  void SetLabel(const std::string&) override {}
  void ProcessMessages() override {}
  void Close() override {}

private:
  int FPosition = 0;
};

app::TDM& Books() {
  if (gBooks) return gBooks->DM();
  gBooks = std::make_unique<TBooksFolder>();
  const auto started = std::chrono::steady_clock::now();
  gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
  app::TDM& dm = gBooks->DM();
  korval::TKORVALTable& bumon = dm.BumonTB();
  if (!bumon.Active()) bumon.Open();
  bumon.Locate("code", fw::Variant(std::min(7, gMade.Departments)), {});
  dm.BumonChk(true);
  bumon.Close();
  gCalculators = std::make_unique<app::totals::TCalculatorRun>(dm);
  gPeriod = std::make_unique<app::totals::TKikan1B>(dm, gBooks->Sink(), *gCalculators);
  gPeriod->Activate();
  gPeriod->From = app::totals::TDateFields::Of(gMade.Start);
  gPeriod->To = app::totals::TDateFields::Of(gMade.End);
  if (!gPeriod->Execute()) throw std::runtime_error("period run failed");
  gPeriod->Close();
  // Every line of the books in the work journal.
  dm.Work().Execute("DELETE FROM \"denpyou1\"");
  std::unique_ptr<korval::TKORVALTable> source = dm.NewTable(dm.Data(), "denpyou1");
  std::unique_ptr<korval::TKORVALTable> target = dm.NewTable(dm.Work(), "denpyou1");
  source->Open();
  target->Open();
  std::map<std::string, int> counts;
  for (source->First(); !source->Eof(); source->Next()) {
    target->Append();
    for (int i = 0; i < source->FieldCount(); ++i) {
      const fw::TField* from = source->Fields(i);
      if (fw::TField* to = target->FindField(from->FieldName()); to && !from->IsNull())
        to->SetValue(from->Value());
    }
    target->Post();
    ++counts[source->FieldByName("Lcode")->AsString()];
    ++counts[source->FieldByName("Rcode")->AsString()];
  }
  target->Close();
  source->Close();
  int most = 0;
  for (const auto& [code, count] : counts)
    if (!code.empty() && count > most) most = count, gBusiest = code;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr,
               "books: %d lines, %d accounts, %d departments, made and totalled in %.2f s; "
               "busiest account %s with %d lines\n",
               gMade.Lines, gMade.Accounts, gMade.Departments, took.count(), gBusiest.c_str(),
               most);
  return dm;
}

void BM_OneLedger(benchmark::State& state) {
  app::TDM& dm = Books();
  app::reports::TLedgerState ledger;
  app::reports::Tmotocyou screen(dm, gBooks->Sink(), ledger, *gPeriod);
  screen.FormActivate();
  for (auto _ : state) screen.AccountChosen(gBusiest, "0", "");
  state.counters["lines"] = screen.Totals().Lines;
  screen.FormClose();
}
BENCHMARK(BM_OneLedger)->Unit(benchmark::kMillisecond);

void BM_AllLedgers(benchmark::State& state) {
  app::TDM& dm = Books();
  app::reports::TLedgerState ledger;
  app::reports::Tmotocyou screen(dm, gBooks->Sink(), ledger, *gPeriod);
  screen.FormActivate();
  for (auto _ : state) {
    ledger.MotoMode = 1;
    screen.BuildAccount();
  }
  state.counters["rows"] = screen.Table().RecordCount();
  screen.FormClose();
}
BENCHMARK(BM_AllLedgers)->Unit(benchmark::kMillisecond);

void BM_AllLedgersPdf(benchmark::State& state) {
  app::TDM& dm = Books();
  app::reports::TLedgerState ledger;
  app::reports::Tmotocyou screen(dm, gBooks->Sink(), ledger, *gPeriod);
  screen.FormActivate();
  screen.AccountChosen(gBusiest, "0", "");
  const std::string file = gBooks->Root() + "ledger.pdf";
  int pages = 0;
  for (auto _ : state) {
    app::reports::TLedgerPrint print(screen);
    app::reports::TLedgerPrintOptions options;
    options.Range = 3;
    std::unique_ptr<app::reports::TLedgerPrintJob> job = print.Prepare(options);
    TSilentProgress progress;
    pages = app::reports::WriteLedgerPdf(*job, file, progress);
    print.Finish();
  }
  state.counters["pages"] = pages;
  state.counters["MB"] = double(std::filesystem::file_size(file)) / 1e6;
  screen.FormClose();
}
BENCHMARK(BM_AllLedgersPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Fonts need a GUI application object; without a display it runs offscreen.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::TakeBooksOptions(argc, argv, gOptions);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gPeriod.reset();
  gCalculators.reset();
  gBooks.reset();
  return 0;
}
