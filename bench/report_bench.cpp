// The report engine on a general ledger of 5 000 journal lines over ten
// accounts (about 110 A4 pages: a group per account starting a page and
// reprinted on its continuation pages, shaded subtotal rows, "[PAGE] of
// [TOTALPAGES]" and so two layout passes): laid out alone, and laid out and
// written to PDF with the fonts embedded.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/report_layout.h"
#include "platform/report/testing/command_output.h"
#include "platform/report/testing/sample_ledger.h"

namespace {

constexpr int LedgerRows = 5000;
constexpr int LedgerAccounts = 10;

void BM_LedgerLayout(benchmark::State& state) {
  auto ledger = fw::testing::MakeSampleLedger(LedgerRows, LedgerAccounts);
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  int pages = 0;
  for (auto _ : state) {
    fw::TNullPageSink sink;
    pages = fw::PrepareReport(ledger->Report, measurer, sink);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_LedgerLayout)->Unit(benchmark::kMillisecond);

void BM_LedgerToPdf(benchmark::State& state) {
  auto ledger = fw::testing::MakeSampleLedger(LedgerRows, LedgerAccounts);
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  const std::string path = fw::testing::TempFileName("report_bench", ".pdf");
  int pages = 0;
  for (auto _ : state) {
    fw::TReportPdfWriter writer(QString::fromStdString(path), fonts);
    pages = fw::PrepareReport(ledger->Report, measurer, writer);
    writer.Finish();
  }
  state.counters["pages"] = pages;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_LedgerToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

// Fonts need a GUI application object; without a display it runs offscreen.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
