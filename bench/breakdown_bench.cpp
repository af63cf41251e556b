// The department breakdown on the year of books (100 000 lines, 300
// accounts, 20 departments), for the whole corporation over the year:
//
//   run        the period dialog's run (work journal, elimination, both
//              work tables, totals) and the screen's four pages opened and
//              read to the end
//   tables     the breakdown's own steps over the work journal the run
//              left (both work tables, the journal walk, the subtotals,
//              the total columns, the tables written)
//   screen     the screen's four pages opened and read to the end
//   band       the band report of 20 columns (one department marked not to
//              print) laid out and written to PDF
//   crosstab   the cross-tab of all 21 columns laid out and written to PDF
//
// Run by hand: build/bench/breakdown_bench. Wall-clock time per round.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/reports/breakdown/bumon_print.h"
#include "app/reports/breakdown/bumonbetu.h"
#include "app/shell/data_module.h"
#include "app/totals/breakdown/kikan3c.h"
#include "app/totals/heigou.h"
#include "bench/books/year_of_books.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace {

rtl::TDateTime gStart = 0, gEnd = 0;

struct TBooks {
  bench::TBooksFolder Folder;
  app::totals::TBreakdownColumns Columns;

  TBooks() {
    const bench::TYearOfBooks year = bench::MakeYearOfBooks(Folder);
    gStart = year.Start;
    gEnd = year.End;
    app::TDM& dm = Folder.DM();
    app::TAppState& state = dm.State();
    state.BumonNo = 0;
    state.BumonCode = std::to_string(state.BumonNo);
    state.SelBumonNo = 0;
    state.BumonKind = 0;
    app::totals::THeigou heigou(dm);
    heigou.FormActivate();
    heigou.Button2Click();
    heigou.FormClose();
    Run();
  }
  void Run() {
    app::totals::TKikan3C dialog(Folder.DM(), Folder.Sink());
    dialog.Activate();
    if (!dialog.Execute()) throw std::runtime_error("the breakdown run failed");
    Columns = dialog.Columns();
  }
};

TBooks& Books() {
  static TBooks books;
  return books;
}

const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

void WritePdf(app::reports::TBreakdownPrint& print, const std::string& path) {
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::TReportPdfWriter writer(QString::fromStdString(path), Fonts());
  fw::PrepareReport(print.Report, measurer, writer);
  writer.Finish();
}

void BM_BreakdownRun(benchmark::State& state) {
  TBooks& books = Books();
  int64_t rows = 0;
  for (auto _ : state) {
    books.Run();
    app::reports::Tbumonbetu screen(books.Folder.DM(), books.Folder.Sink(), books.Columns);
    screen.FormShow();
    for (int page = 0; page < app::reports::Tbumonbetu::PageCount; ++page) {
      korval::TKORVALQuery& query = screen.Page(page);
      for (query.First(); !query.Eof(); query.Next()) ++rows;
    }
    screen.FormClose();
  }
  state.counters["columns"] = double(books.Columns.BumonCount);
  state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_BreakdownRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BreakdownTables(benchmark::State& state) {
  TBooks& books = Books();
  app::TDM& dm = books.Folder.DM();
  for (auto _ : state) {
    app::totals::TUtiwake calc(dm, books.Folder.Sink());
    if (calc.utiwakeCreateTable(0, true)) throw std::runtime_error("refused");
    if (calc.utiwakeCalc1(gStart, gStart, gEnd, false)) {
      throw std::runtime_error("calc1 failed");
    }
    calc.utiwakeCalc2();
    calc.utiwakeCalc3();
    calc.utiwakeZero();
  }
}
BENCHMARK(BM_BreakdownTables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BreakdownScreen(benchmark::State& state) {
  TBooks& books = Books();
  for (auto _ : state) {
    app::reports::Tbumonbetu screen(books.Folder.DM(), books.Folder.Sink(), books.Columns);
    screen.FormShow();
    for (int page = 0; page < app::reports::Tbumonbetu::PageCount; ++page) {
      korval::TKORVALQuery& query = screen.Page(page);
      for (query.First(); !query.Eof(); query.Next()) {}
    }
    screen.FormClose();
  }
}
BENCHMARK(BM_BreakdownScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BandPrintPdf(benchmark::State& state) {
  TBooks& books = Books();
  app::TDM& dm = books.Folder.DM();
  dm.Data().Execute("UPDATE \"BUMON\" SET \"F3\" = 1 WHERE \"code\" = 20");
  const std::string path = books.Folder.Root() + "band.pdf";
  for (auto _ : state) {
    app::reports::TBumonPForm form(dm, books.Folder.Sink(), books.Columns, 1);
    form.FormShow();
    form.ZeroAccounts = 0;
    form.TierMode = 1;  // every tier
    form.TierLimit = 0;
    form.Orientation = 1;
    form.Paper = 1;
    auto print = form.Button1Click();
    WritePdf(*print, path);
    state.counters["columns"] = print->Columns;
  }
  dm.Data().Execute("UPDATE \"BUMON\" SET \"F3\" = NULL WHERE \"code\" = 20");
}
BENCHMARK(BM_BandPrintPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossTabPdf(benchmark::State& state) {
  TBooks& books = Books();
  const std::string path = books.Folder.Root() + "cross.pdf";
  for (auto _ : state) {
    app::reports::TBumonPForm form(books.Folder.DM(), books.Folder.Sink(), books.Columns, 1);
    form.FormShow();
    form.ZeroAccounts = 0;
    form.TierMode = 1;
    form.TierLimit = 0;
    auto print = form.Button2Click();
    WritePdf(*print, path);
    state.counters["columns"] = print->Columns;
  }
}
BENCHMARK(BM_CrossTabPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Fonts need a GUI application object; without a display it runs offscreen.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
