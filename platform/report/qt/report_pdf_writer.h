#pragma once
// TReportPdfWriter: writes the pages of a report to a PDF file as they come,
// one page at a time, with the IPA fonts embedded (subsets). Each PDF page
// has the size of its rendered page.

#include <QString>
#include <memory>

#include "platform/report/qt/report_fonts.h"
#include "platform/report/rendered_document.h"

class QPainter;
class QPdfWriter;

namespace fw {

class TReportPdfWriter : public TPageSink {
public:
  // Throws rtl::Exception when the file cannot be created.
  TReportPdfWriter(const QString& fileName, const TReportFonts& fonts,
                   const QString& title = QString());
  ~TReportPdfWriter() override;

  // Draws the page and lets it go.
  void AddPage(TRenderedPage page) override;
  // Ends the document; a document without pages gets one blank A4 page.
  // Throws rtl::Exception when the file could not be written.
  void Finish();

  // The pages of a whole document (preview exports).
  static void Write(const TRenderedDocument& document, const QString& fileName,
                    const TReportFonts& fonts, const QString& title = QString());

private:
  void SetPageSize(const TRenderedPage& page);

  QString FFileName;
  const TReportFonts& FFonts;
  std::unique_ptr<QPdfWriter> FWriter;
  std::unique_ptr<QPainter> FPainter;
  int FPages = 0;
};

}  // namespace fw
