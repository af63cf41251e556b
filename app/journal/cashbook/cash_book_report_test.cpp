/*
 * Takes the cash book report the whole way from journal lines to a PDF file. The journal is filled
 * first, the book loads it, the report copies the book's rows, and the copy is laid out into pages
 * and written. Only row count, page count and file size are checked, not the look of the page.
 */
#include "app/journal/cashbook/cash_book_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <filesystem>
#include <memory>

#include "app/journal/testing/journal_fixture.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::journal {
namespace {

class CashBookReportTest : public testing::TJournalFixture {};

TEST_F(CashBookReportTest, TheCashBookPrintsToPdf) {
  // The 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QGuiApplication refers to argc and argv for its whole life, so they are declared before it.
  int argc = 1;
  char name[] = "app_journal_cashbook_tests";
  char* argv[] = {name, nullptr};
  auto app = std::make_unique<QGuiApplication>(argc, argv);

  FDM->State().BumonNo = 1;
  FDM->State().BumonCode = "1";
  FDM->Data().Execute("UPDATE kamoku SET FlgG = 1 WHERE code = '11100'");
  // Ninety slips, some of two lines, receipts and payments.
  for (int sno = 1; sno <= 90; ++sno) {
    // Every third slip gets a second line, so 90 + 30 = 120 rows.
    AddJournalLine(sno, 1, 1, "11100", "52100", 1000 * sno + 234);
    if (sno % 3 == 0) AddJournalLine(sno, 2, 1, "51200", "11100", 1'234'567'890);
  }
  TInput4 book(*FDM, FSink);
  book.Today = rtl::EncodeDate(2025, 6, 10);
  book.FormShow();
  const TCashBalance balance = book.Balance();
  TCashBookReport report(book, balance, "11100 現金    ");
  EXPECT_EQ(report.RowCount(), 120u);
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  fw::TRenderedDocument document;
  // 120 rows of 5 mm take 600 mm, more than two A4 heights of 297 mm.
  EXPECT_GE(fw::PrepareReport(report.Report(), measurer, document), 3);
  // KEEP_PDF names a path at which the PDF is written instead of the fixture's folder.
  const char* keep = getenv("KEEP_PDF");
  const std::string path = keep != nullptr ? keep : FRoot + "cashbook.pdf";
  fw::TReportPdfWriter::Write(document, QString::fromStdString(path), fonts, "現金・預金");
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  app.reset();
}

}  // namespace
}  // namespace app::journal
