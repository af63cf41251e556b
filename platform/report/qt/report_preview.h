#pragma once
// TReportPreview: the modal preview of a prepared report. It shows one page
// at a time at a chosen zoom, turns pages, prints through Qt Print Support,
// and saves the report as PDF or as an .xlsx spreadsheet. File names come
// from a chooser and the printer from a print dialog, both replaceable, so
// tests drive the preview without any window of their own.

#include <QDialog>
#include <QString>
#include <functional>

#include "platform/report/qt/report_fonts.h"
#include "platform/report/rendered_document.h"

class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;

namespace fw {

class TReportPreview : public QDialog {
public:
  enum class TExportKind { Pdf, Xlsx };
  // The file to save to; an empty name cancels.
  using TFileChooser = std::function<QString(QWidget* parent, TExportKind kind)>;
  // Lets the user set the printer up; false cancels.
  using TPrintSetup = std::function<bool(QWidget* parent, QPrinter& printer)>;

  TReportPreview(const TRenderedDocument& document, const TReportFonts& fonts,
                 QWidget* parent = nullptr);
  ~TReportPreview() override;

  TFileChooser FileChooser;  // default: a save-file dialog
  TPrintSetup PrintSetup;    // default: the print dialog

  int PageCount() const noexcept { return static_cast<int>(FDocument.PageCount()); }
  int CurrentPage() const noexcept { return FPage; }  // 0-based
  void ShowPage(int index);                           // clamped to the document
  double Zoom() const noexcept { return FZoom; }
  void SetZoom(double zoom);  // 0.25 .. 4

  // Each returns false when the user cancelled; failures throw
  // rtl::Exception.
  bool ExportPdf();
  bool ExportXlsx();
  bool Print();
  // Prints every page on `printer` (already set up).
  void PrintTo(QPrinter& printer) const;

  // The shown page as an image at the current zoom (what the view holds).
  QImage RenderCurrentPage() const;

private:
  QPushButton* AddButton(const QString& text, std::function<void()> action);
  void Refresh();

  const TRenderedDocument& FDocument;
  const TReportFonts& FFonts;
  int FPage = 0;
  double FZoom = 1;
  QLabel* FPageLabel = nullptr;
  QLabel* FView = nullptr;
  QScrollArea* FScroll = nullptr;
};

}  // namespace fw
