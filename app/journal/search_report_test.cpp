// The search printout written to a PDF through the report engine's Qt
// back end (KEEP_PDF=<path> keeps a copy to look at).
#include "app/journal/search_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/journal/slip_search.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::journal {
namespace {

class SearchReportTest : public testing::TJournalFixture {};

TEST_F(SearchReportTest, TheSearchResultPrintsToPdf) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "app_journal_tests";
  char* argv[] = {name, nullptr};
  auto app = std::make_unique<QGuiApplication>(argc, argv);

  // Sixty slips of two lines, a description on some, one compound slip.
  for (int sno = 1; sno <= 60; ++sno) {
    AddJournalLine(sno, 1, 1, "52100", "11100", 1000 * sno + 234);
    AddJournalLine(sno, 2, 1, "11200", "11100", 98765432);
  }
  TSlipSearch search(*FDM, FSink);
  TSearchCriteria c;
  c.From = rtl::EncodeDate(2025, 4, 1);
  c.To = rtl::EncodeDate(2026, 3, 31);
  ASSERT_TRUE(search.Run(c));

  TSearchReport report(*FDM, "特定非営利活動法人みつばち会");
  EXPECT_EQ(report.RowCount(), 120u);
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  fw::TRenderedDocument document;
  const int pages = fw::PrepareReport(report.Report(), measurer, document);
  EXPECT_GE(pages, 3);
  const char* keep = getenv("KEEP_PDF");
  const std::string path = keep != nullptr ? keep : FRoot + "search.pdf";
  fw::TReportPdfWriter::Write(document, QString::fromStdString(path), fonts, "検索仕訳の一覧表");
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  app.reset();
}

}  // namespace
}  // namespace app::journal
