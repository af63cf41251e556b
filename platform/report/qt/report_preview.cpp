/*
 * Shows a prepared report in a modal dialog and sends it to a PDF file, a spreadsheet or a
 * printer. The current page and zoom are the only view state; ShowPage and SetZoom clamp them and
 * call Refresh, which renders the page anew into the scrolled label. Screen and printer output
 * both go through PaintPage and differ only in the painter's scale and the device resolution. The
 * document and the fonts are held by reference, so both must outlive the dialog.
 */
#include "platform/report/qt/report_preview.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/report/qt/report_painter.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/xlsx/report_xlsx_writer.h"
#include "platform/rtl/exceptions.h"

namespace fw {

namespace {

// At the upper limit an A4 page is rendered at about 3174 x 4490 pixels, so this bound also limits
// the image's memory.
constexpr double MinZoom = 0.25;
constexpr double MaxZoom = 4;
constexpr double ZoomStep = 1.25;
// An image of 3780 dots per metre has a logical resolution of 96 dpi.
constexpr int DotsPerMetre96 = 3780;

// Returns an empty name when the user cancels, which the export methods take as "do nothing".
QString DefaultChooser(QWidget* parent, TReportPreview::TExportKind kind) {
  const bool pdf = kind == TReportPreview::TExportKind::Pdf;
  return QFileDialog::getSaveFileName(
      parent, QString(), QString(),
      pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("Excel (*.xlsx)"));
}

bool DefaultPrintSetup(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// FileChooser and PrintSetup start with the dialog versions and are read at the moment of use, so
// a caller may replace them any time before the action.
TReportPreview::TReportPreview(const TRenderedDocument& document, const TReportFonts& fonts,
                               QWidget* parent)
    : QDialog(parent),
      FileChooser(DefaultChooser),
      PrintSetup(DefaultPrintSetup),
      FDocument(document),
      FFonts(fonts) {
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  layout->addLayout(bar);
  bar->addWidget(AddButton(QStringLiteral("|<"), [this] { ShowPage(0); }));
  // The paging buttons stay enabled at both ends; ShowPage clamps, so a step too far redraws the
  // same page.
  bar->addWidget(AddButton(QStringLiteral("<"), [this] { ShowPage(FPage - 1); }));
  FPageLabel = new QLabel(this);
  bar->addWidget(FPageLabel);
  bar->addWidget(AddButton(QStringLiteral(">"), [this] { ShowPage(FPage + 1); }));
  bar->addWidget(AddButton(QStringLiteral(">|"), [this] { ShowPage(PageCount() - 1); }));
  bar->addWidget(AddButton(QStringLiteral("－"), [this] { SetZoom(FZoom / ZoomStep); }));
  bar->addWidget(AddButton(QStringLiteral("＋"), [this] { SetZoom(FZoom * ZoomStep); }));
  bar->addWidget(AddButton(QStringLiteral("印刷"), [this] { Print(); }));
  bar->addWidget(AddButton(QStringLiteral("PDF"), [this] { ExportPdf(); }));
  bar->addWidget(AddButton(QStringLiteral("Excel"), [this] { ExportXlsx(); }));
  bar->addStretch();
  bar->addWidget(AddButton(QStringLiteral("閉じる"), [this] { accept(); }));
  FScroll = new QScrollArea(this);
  FView = new QLabel(FScroll);
  FScroll->setWidget(FView);
  FScroll->setAlignment(Qt::AlignCenter);
  layout->addWidget(FScroll, 1);
  resize(900, 1000);
  // Must come last, as Refresh writes to the page label and the view created above.
  Refresh();
}

TReportPreview::~TReportPreview() = default;

// The caption doubles as the object name, by which a button can be found with findChild.
// Auto-default is off so that Enter in the dialog does not press a button.
QPushButton* TReportPreview::AddButton(const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(text);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
    // A failure reaches the user here; nothing is swallowed silently.
    try {
      // Qt does not support exceptions leaving a slot, so they have to be caught before control
      // returns to the event loop.
      action();
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  });
  return button;
}

void TReportPreview::ShowPage(int index) {
  // The inner max matters for an empty document: the upper bound would be -1, below the lower one,
  // which std::clamp does not allow.
  FPage = std::clamp(index, 0, std::max(0, PageCount() - 1));
  Refresh();
}

void TReportPreview::SetZoom(double zoom) {
  // Steps from the buttons multiply, so from 1 the zoom goes 1.25, 1.5625 and so on until it meets
  // a limit.
  FZoom = std::clamp(zoom, MinZoom, MaxZoom);
  Refresh();
}

QImage TReportPreview::RenderCurrentPage() const {
  // An empty document gives a null image, which Refresh turns into an empty view.
  if (FDocument.PageCount() == 0) return QImage();
  const TRenderedPage& page = FDocument.Page(static_cast<size_t>(FPage));
  QImage image(static_cast<int>(page.Width * FZoom), static_cast<int>(page.Height * FZoom),
               QImage::Format_RGB32);
  // The resolution is fixed before the painter opens on the image, since the font size in
  // PaintPage is worked out from it: 3780 * 0.0254 is 96 dots per inch.
  image.setDotsPerMeterX(DotsPerMetre96);
  image.setDotsPerMeterY(DotsPerMetre96);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(FZoom, FZoom);
  // The zoom sits in the painter's scale alone. The resolution passed here stays the image's own,
  // otherwise bold text would be sized for a different device.
  PaintPage(painter, page, FFonts, image.logicalDpiY());
  return image;
}

void TReportPreview::Refresh() {
  FPageLabel->setText(
      QStringLiteral("%1 / %2").arg(PageCount() == 0 ? 0 : FPage + 1).arg(PageCount()));
  const QImage image = RenderCurrentPage();
  FView->setPixmap(QPixmap::fromImage(image));
  // The scroll area does not resize its widget by default, so the label takes the image's size
  // here; the scroll bars follow from it.
  FView->resize(image.size());
}

bool TReportPreview::ExportPdf() {
  const QString name = FileChooser(this, TExportKind::Pdf);
  if (name.isEmpty()) return false;
  // The window title becomes the PDF's title.
  TReportPdfWriter::Write(FDocument, name, FFonts, windowTitle());
  return true;
}

bool TReportPreview::ExportXlsx() {
  const QString name = FileChooser(this, TExportKind::Xlsx);
  if (name.isEmpty()) return false;
  TReportXlsxWriter::Write(FDocument, name.toStdString());
  return true;
}

bool TReportPreview::Print() {
  QPrinter printer(QPrinter::HighResolution);
  if (!PrintSetup(this, printer)) return false;
  PrintTo(printer);
  return true;
}

// Sets each page's paper from its own size, so pages of different sizes or orientations can share
// one print job. Failures throw; the print button reports them through AddButton.
void TReportPreview::PrintTo(QPrinter& printer) const {
  // Puts the origin at the paper's corner instead of the printable area's, as the page coordinates
  // expect.
  printer.setFullPage(true);
  QPainter painter;
  bool first = true;
  for (const TRenderedPage& page : FDocument.Pages()) {
    const double w = UnitsToMm(page.Width);
    const double h = UnitsToMm(page.Height);
    const bool landscape = w > h;
    // Has to precede begin or newPage, so that the sheet about to start gets this size.
    printer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(landscape ? h : w, landscape ? w : h), QPageSize::Millimeter),
        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (first) {
      if (!painter.begin(&printer)) throw rtl::Exception("Cannot start printing");
      first = false;
    } else if (!printer.newPage()) {
      throw rtl::Exception("Cannot start a new page on the printer");
    }
    const double dpi = printer.resolution();
    // Save and restore keep the scale from building up over the pages. At 1200 dpi it is 12.5 for
    // every page, not 12.5 * 12.5 on the second.
    painter.save();
    painter.scale(UnitsScale(dpi), UnitsScale(dpi));
    PaintPage(painter, page, FFonts, dpi);
    painter.restore();
  }
  // With no pages the painter was never started, so nothing is printed and there is nothing to
  // end.
  if (!first && !painter.end()) throw rtl::Exception("Printing failed");
}

}  // namespace fw
