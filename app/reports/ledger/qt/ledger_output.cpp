/*
 * Renders prepared reports: whole into a memory document for the preview and for small PDFs, or
 * straight into a PDF writer for the ledger. Each path measures text and draws with the one font
 * set of LedgerFonts, so that what is drawn fits what was measured. The ledger PDF also hooks the
 * job's row callback to move a progress window, and stops on cancel by throwing out of the layout
 * run.
 */
#include "app/reports/ledger/qt/ledger_output.h"

#include <filesystem>
#include <memory>

#include "app/reports/ledger/index_tabs.h"
#include "app/reports/ledger/ledger_print.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/ui/progress_window.h"

namespace app::reports {

namespace {

// Thrown from the row walk when the user pressed "キャンセル".
struct TCancelled {};

// Rows between two looks at the progress window.
constexpr size_t ROWS_PER_STEP = 256;

void Preview(fw::TReport& report, const QString& title, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(LedgerFonts());
  fw::PrepareReport(report, measurer, document);
  fw::TReportPreview preview(document, LedgerFonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

}  // namespace

const fw::TReportFonts& LedgerFonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

void PreviewLedger(TLedgerPrintJob& job, QWidget* parent) {
  Preview(job.Report, QString::fromUtf8("総勘定元帳"), parent);
}

void PreviewIndex(TIndexJob& job, QWidget* parent) {
  Preview(job.Report, QString::fromUtf8("インデックス"), parent);
}

int WriteReportPdf(fw::TReport& report, const std::string& fileName) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(LedgerFonts());
  fw::PrepareReport(report, measurer, document);
  fw::TReportPdfWriter::Write(document, QString::fromStdString(fileName), LedgerFonts());
  return int(document.PageCount());
}

int WriteLedgerPdf(TLedgerPrintJob& job, const std::string& fileName,
                   fw::TProgressWindow& progress) {
  namespace fs = std::filesystem;
  const std::string part = fileName + ".part";
  bool cancelled = false;
  fw::TProgressCloser closer(progress);
  progress.Open("総勘定元帳を出力しています", [&cancelled] { cancelled = true; });
  // The rows are walked twice: once to count the pages, once to print.
  const size_t steps = 2 * job.Rows.RowCount() / ROWS_PER_STEP + 1;
  // 2000 rows give 4000 / 256 + 1 = 16 steps; the added one keeps the maximum above zero for a
  // short ledger.
  progress.SetMax(int(steps));
  size_t rows = 0;
  // The callback refers to locals of this function while the job outlives the call, so each way
  // out below clears it.
  job.Progress.OnNext = [&] {
    if (++rows % ROWS_PER_STEP != 0) return;
    progress.Step();
    progress.ProcessMessages();
    if (cancelled) throw TCancelled{};
  };
  int pages = 0;
  try {
    {
      // The inner block ends the writer before the file is renamed.
      fw::TReportPdfWriter writer(QString::fromStdString(part), LedgerFonts(),
                                  QString::fromUtf8("総勘定元帳"));
      const fw::TQtTextMeasurer measurer(LedgerFonts());
      pages = fw::PrepareReport(job.Report, measurer, writer);
      writer.Finish();
    }
    job.Progress.OnNext = nullptr;
    // Takes the place of an existing file of that name.
    fs::rename(part, fileName);
  } catch (const TCancelled&) {
    job.Progress.OnNext = nullptr;
    std::error_code ignored;
    fs::remove(part, ignored);
    return 0;
  } catch (...) {
    job.Progress.OnNext = nullptr;
    std::error_code ignored;
    // The error code form does not throw, so the first error is the one passed on.
    fs::remove(part, ignored);
    throw;
  }
  return pages;
}

}  // namespace app::reports
