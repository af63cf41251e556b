#pragma once
// The ledger print's outputs: the preview, and a PDF file written page by
// page behind a progress window whose "キャンセル" stops the run. The file
// is written under a temporary name beside it and renamed when complete,
// so a cancelled or failed run leaves no file, not even a partial one.

#include <QString>
#include <string>

class QWidget;

namespace fw {
class TProgressWindow;
class TReportFonts;
class TReport;
}  // namespace fw

namespace app::reports {

struct TLedgerPrintJob;
struct TIndexJob;

// The fonts the prints measure and draw with.
const fw::TReportFonts& LedgerFonts();

void PreviewLedger(TLedgerPrintJob& job, QWidget* parent);
void PreviewIndex(TIndexJob& job, QWidget* parent);

// Pages written; 0 when the user cancelled. Errors throw, leaving no file.
int WriteLedgerPdf(TLedgerPrintJob& job, const std::string& fileName,
                   fw::TProgressWindow& progress);
// The whole report at once (small prints and tests).
int WriteReportPdf(fw::TReport& report, const std::string& fileName);

}  // namespace app::reports
