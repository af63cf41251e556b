#pragma once
// The back ends of the statements' prints: the report engine's preview
// (from which the user prints or exports), and a PDF file.

#include <QString>

class QWidget;

namespace app::reports {

struct TStatementPrint;

void PreviewStatement(TStatementPrint& print, const QString& title, QWidget* parent);
// The number of pages written.
int WriteStatementPdf(TStatementPrint& print, const QString& fileName, const QString& title);

}  // namespace app::reports
