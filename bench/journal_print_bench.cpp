// The journal book and the slip print over a year of books (bench/books:
// 100 000 journal lines, one input department, so that its work journal
// holds every line of the books), made once per run in a temporary folder:
//
//   JournalBookLayout  a month's journal book (about 8 500 lines): the
//                      department's work journal rebuilt, the month's lines
//                      read with their names, and every page laid out with
//                      the fonts of the PDF; target under 3 s
//   JournalBookPdf     the same written to a PDF file page by page; target
//                      under 8 s
//   SlipPrintMonth     a month of slips in the A4 layout of seven lines:
//                      the work journal rebuilt, "WTBL8" refilled and read
//                      back, every page laid out
//
// Options: --books_lines=N (default 100 000) and --books_departments=N
// (default 1) change the books before the benchmark's own options.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal/print/input3_pform.h"
#include "app/journal/print/input3_pform2.h"
#include "app/shell/data_module.h"
#include "bench/books/year_of_books.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace {

using bench::TBooksFolder;

bench::TYearOptions gOptions{.Lines = 100000, .Departments = 1};
std::unique_ptr<TBooksFolder> gBooks;
bench::TYearOfBooks gMade;
// The first day of the fiscal year's second month and the last of it.
app::journal::print::TDateTexts gFrom, gTo;

TBooksFolder& Books() {
  if (!gBooks) {
    gBooks = std::make_unique<TBooksFolder>();
    const auto started = std::chrono::steady_clock::now();
    gMade = bench::MakeYearOfBooks(*gBooks, gOptions);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    app::TAppState& state = gBooks->DM().State();
    state.KisyuDate = gMade.Start;
    state.BumonNo = 1;
    state.BumonCode = std::to_string(state.BumonNo);
    const rtl::TDateTime from = rtl::IncMonth(gMade.Start, 1);
    gFrom = app::journal::print::TDateTexts::Of(from);
    gTo = app::journal::print::TDateTexts::Of(rtl::IncMonth(from, 1) - 1);
    std::fprintf(stderr, "books: %d lines in %d slips, %d departments, made in %.2f s\n",
                 gMade.Lines, gMade.Slips, gMade.Departments, took.count());
  }
  return *gBooks;
}

const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

std::unique_ptr<app::journal::print::TJournalBookPrintout> MonthsJournalBook() {
  TBooksFolder& books = Books();
  app::journal::print::TInput3Pform2 book(books.DM(), books.Sink());
  book.FormShow();
  book.Department().Change(2);  // department 1
  book.From = gFrom;
  book.To = gTo;
  auto printout = book.Execute();
  if (!printout) throw std::runtime_error("the journal book printed nothing");
  return printout;
}

void BM_JournalBookLayout(benchmark::State& state) {
  Books();
  const fw::TQtTextMeasurer measurer(Fonts());
  int pages = 0;
  size_t lines = 0;
  for (auto _ : state) {
    auto printout = MonthsJournalBook();
    lines = printout->RowCount();
    fw::TRenderedDocument document;
    pages = fw::PrepareReport(printout->Report(), measurer, document);
  }
  state.counters["lines"] = double(lines);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_JournalBookLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalBookPdf(benchmark::State& state) {
  Books();
  const fw::TQtTextMeasurer measurer(Fonts());
  const std::string path = Books().Root() + "journal_book.pdf";
  int pages = 0;
  for (auto _ : state) {
    auto printout = MonthsJournalBook();
    fw::TReportPdfWriter writer(QString::fromStdString(path), Fonts(), "仕訳日記帳");
    pages = fw::PrepareReport(printout->Report(), measurer, writer);
    writer.Finish();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_JournalBookPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SlipPrintMonth(benchmark::State& state) {
  TBooksFolder& books = Books();
  const fw::TQtTextMeasurer measurer(Fonts());
  int pages = 0;
  for (auto _ : state) {
    app::journal::print::TInput3Pform form(books.DM(), books.Sink());
    form.FormShow();
    form.Department().Change(2);
    form.Layout = 1;
    form.Order = 0;
    form.From = gFrom;
    form.To = gTo;
    auto printout = form.Execute();
    if (!printout) throw std::runtime_error("the slip print printed nothing");
    fw::TRenderedDocument document;
    pages = fw::PrepareReport(printout->Report(), measurer, document);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_SlipPrintMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  bench::TakeBooksOptions(argc, argv, gOptions);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gBooks.reset();
  return 0;
}
