/*
 * Hands the report inside a finished print to the shared preview or PDF writer, so callers need
 * not touch the report engine.
 */
#include "app/reports/statements/qt/statement_output.h"

#include "app/reports/qt/report_output.h"
#include "app/reports/statements/statement_print.h"

namespace app::reports {

void PreviewStatement(TStatementPrint& print, const QString& title, QWidget* parent) {
  PreviewReport(print.Report, title, parent);
}

int WriteStatementPdf(TStatementPrint& print, const QString& fileName, const QString& title) {
  return WriteReportPdf(print.Report, fileName, title);
}

}  // namespace app::reports
