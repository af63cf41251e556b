/*
 * Drives the preview as a user would, by clicking its buttons, and checks the page state, the
 * rendered image and the files produced. The file chooser and the print setup are replaced with
 * lambdas, so no dialog waits for input. The fixture lays out a sample ledger once per test, and
 * each test opens its own preview on it.
 */
#include "platform/report/qt/report_preview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <filesystem>

#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/report_layout.h"
#include "platform/report/testing/command_output.h"
#include "platform/report/testing/sample_ledger.h"

namespace fw {
namespace {

using testing::CommandOutput;

// The fonts and the document are fixture members because a preview only refers to them; they
// outlive the previews local to the tests.
class ReportPreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    FLedger = testing::MakeSampleLedger(150, 2);  // 4 pages
    const TQtTextMeasurer measurer(FFonts);
    PrepareReport(FLedger->Report, measurer, FDocument);
    FPdf = testing::TempFileName("fw_report_preview", ".pdf");
    FXlsx = testing::TempFileName("fw_report_preview", ".xlsx");
  }
  void TearDown() override {
    std::filesystem::remove(FPdf);
    std::filesystem::remove(FXlsx);
  }

  // Finds a button by its object name, which AddButton sets to the caption. The ASSERT leaves only
  // this helper, so the calling test goes on after a missing button.
  static void Click(TReportPreview& preview, const char* button) {
    auto* b = preview.findChild<QPushButton*>(QString::fromUtf8(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
  }

  // Gives -1 when pdfinfo reports no page count, so a missing file fails the comparison instead of
  // throwing from stoi.
  static int PdfPages(const std::string& path) {
    const std::string info = CommandOutput("pdfinfo '" + path + "'");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  TReportFonts FFonts;
  std::unique_ptr<testing::TSampleLedger> FLedger;
  TRenderedDocument FDocument;
  std::string FPdf;
  std::string FXlsx;
};

TEST_F(ReportPreviewTest, TurnsPagesAndZooms) {
  ASSERT_EQ(FDocument.PageCount(), 4u);
  TReportPreview preview(FDocument, FFonts);
  EXPECT_EQ(preview.PageCount(), 4);
  EXPECT_EQ(preview.CurrentPage(), 0);
  Click(preview, ">");
  Click(preview, ">");
  EXPECT_EQ(preview.CurrentPage(), 2);
  Click(preview, ">|");
  // One step past the last page must stay on index 3; the same is tried before the first page
  // below.
  Click(preview, ">");
  EXPECT_EQ(preview.CurrentPage(), 3);
  Click(preview, "<");
  EXPECT_EQ(preview.CurrentPage(), 2);
  Click(preview, "|<");
  Click(preview, "<");
  EXPECT_EQ(preview.CurrentPage(), 0);

  const QImage normal = preview.RenderCurrentPage();
  // 210 mm is 793.7 units, cut to 793 whole pixels, hence the tolerance of 1.
  EXPECT_NEAR(normal.width(), MmToUnits(210), 1);
  Click(preview, "＋");
  EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
  EXPECT_NEAR(preview.RenderCurrentPage().width(), MmToUnits(210) * 1.25, 1);
  // Far more clicks than needed: from 1.25 the eighth would reach about 0.21 and is held at 0.25,
  // and the rest must leave it there.
  for (int i = 0; i < 20; ++i) Click(preview, "－");
  EXPECT_DOUBLE_EQ(preview.Zoom(), 0.25);
  // The page shows ink: the title at the top left.
  int ink = 0;
  // Uses the image taken at zoom 1, where pixels match report units.
  for (int y = 40; y < 70; ++y)
    for (int x = 55; x < 200; ++x) ink += qGray(normal.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(ink, 100);
}

TEST_F(ReportPreviewTest, ExportsThroughTheChosenFileNames) {
  TReportPreview preview(FDocument, FFonts);
  std::vector<TReportPreview::TExportKind> asked;
  preview.FileChooser = [&](QWidget*, TReportPreview::TExportKind kind) {
    asked.push_back(kind);
    return QString::fromStdString(kind == TReportPreview::TExportKind::Pdf ? FPdf : FXlsx);
  };
  Click(preview, "PDF");
  Click(preview, "Excel");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(PdfPages(FPdf), 4);
  // The workbook is a zip archive whose cell texts are looked up in its shared strings part.
  EXPECT_NE(CommandOutput("unzip -p '" + FXlsx + "' xl/sharedStrings.xml").find("総勘定元帳"),
            std::string::npos);

  // An empty name cancels: nothing is written.
  std::filesystem::remove(FPdf);
  preview.FileChooser = [](QWidget*, TReportPreview::TExportKind) { return QString(); };
  // Called directly, since a click discards the return value.
  EXPECT_FALSE(preview.ExportPdf());
  EXPECT_FALSE(preview.ExportXlsx());
  EXPECT_FALSE(std::filesystem::exists(FPdf));
}

TEST_F(ReportPreviewTest, PrintsThroughAPrinterWritingPdf) {
  TReportPreview preview(FDocument, FFonts);
  bool asked = false;
  // Switching the printer to PDF output stands in for the user's choice in the print dialog and
  // needs no real printer.
  preview.PrintSetup = [&](QWidget*, QPrinter& printer) {
    asked = true;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(FPdf));
    return true;
  };
  Click(preview, "印刷");
  EXPECT_TRUE(asked);
  EXPECT_EQ(PdfPages(FPdf), 4);
  // Reads the second page, so the text also shows that drawing is still placed and scaled
  // correctly after a page change.
  const std::string text = CommandOutput("pdftotext -raw -f 2 -l 2 '" + FPdf + "' -");
  EXPECT_NE(text.find("総勘定元帳 【現金】"), std::string::npos) << text;
  EXPECT_NE(text.find("2 of 4"), std::string::npos) << text;

  // A refused setup must end Print before anything is drawn.
  preview.PrintSetup = [](QWidget*, QPrinter&) { return false; };
  EXPECT_FALSE(preview.Print());
}

}  // namespace
}  // namespace fw
