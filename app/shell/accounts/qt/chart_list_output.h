#pragma once
// The chart lists laid out with the screen fonts: shown in the report
// preview, or written to a PDF file.

#include <QString>

class QWidget;

namespace app::accounts {

struct TChartList;

// Lays the list out and shows it in the preview, modally.
void PreviewChartList(TChartList& list, const QString& title, QWidget* parent);
// Lays the list out and writes its pages to `fileName`; the page count.
int WriteChartListPdf(TChartList& list, const QString& fileName, const QString& title);

}  // namespace app::accounts
