/*
 * Lays a report out once through PrepareReport and sends the pages either to an in-memory document
 * for the modal preview or straight to a PDF writer. Measuring and output use the same Fonts(), so
 * text takes the room the layout reserved for it. The printed-report variants unwrap the inner
 * report and follow the same paths.
 */
#include "app/reports/qt/report_output.h"

#include "app/reports/print_layout.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::reports {

namespace {

// Built on first use and then shared by all later calls.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

}  // namespace

void PreviewReport(fw::TReport& report, const QString& title, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(report, measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

int WriteReportPdf(fw::TReport& report, const QString& fileName, const QString& title) {
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::TReportPdfWriter writer(fileName, Fonts(), title);
  const int pages = fw::PrepareReport(report, measurer, writer);
  // Comes after PrepareReport has delivered all the pages to the writer.
  writer.Finish();
  return pages;
}

void PreviewPrintedReport(TPrintedReport& report, const QString& title, QWidget* parent) {
  PreviewReport(report.Report, title, parent);
}

int WritePrintedReportPdf(TPrintedReport& report, const QString& fileName, const QString& title) {
  return WriteReportPdf(report.Report, fileName, title);
}

}  // namespace app::reports
