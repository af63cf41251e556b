/*
 * Turns rendered pages into a PDF file, drawing each one as it arrives. AddPage fixes the page
 * size first, then starts the painter on the first call or opens a new PDF page on later ones, and
 * hands the drawing to PaintPage. Finish closes the document and is where a late write failure
 * surfaces, so callers must call it after the last page; Write runs the whole sequence for a
 * finished document.
 */
#include "platform/report/qt/report_pdf_writer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/report/qt/report_painter.h"
#include "platform/rtl/exceptions.h"

namespace fw {

namespace {

// Report units are 96 per inch: a writer at that resolution takes them as
// they are.
constexpr int PdfResolution = 96;

}  // namespace

TReportPdfWriter::TReportPdfWriter(const QString& fileName, const TReportFonts& fonts,
                                   const QString& title)
    : FFileName(fileName), FFonts(fonts), FWriter(std::make_unique<QPdfWriter>(fileName)) {
  // Must stay equal to the resolution passed to PaintPage, since AddPage sets no scale on the
  // painter.
  FWriter->setResolution(PdfResolution);
  FWriter->setTitle(title);
  FWriter->setCreator(QStringLiteral("mitsubachi"));
  // This A4 layout stands only until the first AddPage; it is what a document without pages ends
  // up with.
  FWriter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

// Covers a writer dropped without Finish, for example when an exception unwinds it. The painter
// has to end while the QPdfWriter it draws on still exists.
TReportPdfWriter::~TReportPdfWriter() {
  if (FPainter && FPainter->isActive()) FPainter->end();
}

// QPageSize is given in portrait form and the orientation turns it: a 297 x 210 mm page is passed
// as 210 x 297 with Landscape.
void TReportPdfWriter::SetPageSize(const TRenderedPage& page) {
  const double w = UnitsToMm(page.Width);
  const double h = UnitsToMm(page.Height);
  const bool landscape = w > h;
  const QPageSize size(QSizeF(landscape ? h : w, landscape ? w : h), QPageSize::Millimeter);
  FWriter->setPageLayout(QPageLayout(size,
                                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

void TReportPdfWriter::AddPage(TRenderedPage page) {
  // The layout has to be set before begin or newPage, because it applies to the page started next,
  // not to one already open.
  SetPageSize(page);
  if (!FPainter) {
    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(FWriter.get()))
      throw rtl::Exception("Cannot write the PDF file '" + FFileName.toStdString() + "'");
  } else if (!FWriter->newPage()) {
    throw rtl::Exception("Cannot write the PDF file '" + FFileName.toStdString() + "'");
  }
  PaintPage(*FPainter, page, FFonts, PdfResolution);
  ++FPages;
}

void TReportPdfWriter::Finish() {
  // No page was added, so the painter is started here just to produce the blank page.
  if (!FPainter) {
    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(FWriter.get()))
      throw rtl::Exception("Cannot write the PDF file '" + FFileName.toStdString() + "'");
  }
  if (!FPainter->end())
    throw rtl::Exception("Cannot write the PDF file '" + FFileName.toStdString() + "'");
}

void TReportPdfWriter::Write(const TRenderedDocument& document, const QString& fileName,
                             const TReportFonts& fonts, const QString& title) {
  TReportPdfWriter writer(fileName, fonts, title);
  for (const TRenderedPage& page : document.Pages()) writer.AddPage(page);
  writer.Finish();
}

}  // namespace fw
