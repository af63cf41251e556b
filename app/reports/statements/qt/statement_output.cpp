#include "app/reports/statements/qt/statement_output.h"

#include "app/reports/statements/statement_print.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::reports {

namespace {

const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

}  // namespace

void PreviewStatement(TStatementPrint& print, const QString& title, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(print.Report, measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

int WriteStatementPdf(TStatementPrint& print, const QString& fileName, const QString& title) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(print.Report, measurer, document);
  fw::TReportPdfWriter::Write(document, fileName, Fonts(), title);
  return int(document.PageCount());
}

}  // namespace app::reports
