#pragma once
// The back ends of the printed reports: the modal preview (from which the
// user prints or saves PDF) and a PDF file written directly.

#include <QString>

class QWidget;

namespace fw {
class TReport;
}

namespace app::reports {

struct TPrintedReport;

// Prepares `report` with the fonts of the back ends and shows its preview.
void PreviewReport(fw::TReport& report, const QString& title, QWidget* parent);
// Prepares `report` and writes it to `fileName`; returns the page count.
int WriteReportPdf(fw::TReport& report, const QString& fileName, const QString& title);

// Prepares the report with the fonts of the back ends and shows its preview.
void PreviewPrintedReport(TPrintedReport& report, const QString& title, QWidget* parent);
// Prepares the report and writes it to `fileName`; returns the page count.
int WritePrintedReportPdf(TPrintedReport& report, const QString& fileName, const QString& title);

}  // namespace app::reports
