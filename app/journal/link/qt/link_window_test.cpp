// The link form offscreen: totals in blue, linking by double click and
// Enter, the buttons of each page, and the import closing the form.
#include "app/journal/link/qt/link_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "app/journal/link/link_report.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

// Supplies the form with a small set of files: three accounts that can be linked with one total
// among them, one department besides 0, and a single slip that can be imported in full once its
// accounts and department are linked.
class LinkWindowTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    FDM->Data().Execute("UPDATE BUMON SET F1 = 1 WHERE code > 0");
    const std::pair<const char*, const char*> files[] = {
        {"XBUMON.CSV", "\"code\",\"bumonmei\",\"P1\"\r\n0,\"共通\",0\r\n1,\"本部X\",1\r\n"},
        {"Xkamoku.CSV",
         "\"code\",\"科目名\",\"FlgA\"\r\n\"00100\",\"現金X\",0\r\n\"00200\",\"消耗品X\",0\r\n"
         "\"00900\",\"計\",1\r\n\"00950\",\"雑費X\",0\r\n"},
        {"XMkamoku.CSV", "\"BID\",\"code\",\"期首繰越\"\r\n1,\"00100\",5000\r\n"},
        {"Xdenpyou1.CSV",
         "\"SNo\",\"Sub_No\",\"hizuke\",\"Lcode\",\"Rcode\",\"Lkingaku\",\"Rkingaku\",\"FlgT\"\r\n"
         "5,1,\"2025/04/05\",\"00200\",\"00100\",1000,1000,1\r\n"}};
    for (const auto& [name, text] : files) {
      // The unnamed stream is closed at the end of the statement, so the file is complete before
      // the form reads it.
      std::ofstream(FRoot + "prog/" + name, std::ios::binary) << "\xEF\xBB\xBF" << text;
    }
  }
  static QColor Color(QTableWidget* grid, int row) {
    return grid->item(row, 0)->foreground().color();
  }
};

// Drives the form the way a user would, from step ② through linking to the import, and checks the
// grids, the visible buttons and the resulting journal.
TEST_F(LinkWindowTest, LinksByDoubleClickAndImports) {
  std::vector<TDroppedLine> shown;
  TLinkWindow form(*FDM, FSink, FRoot + "prog/", [&](const std::vector<TDroppedLine>& dropped) {
    shown = dropped;
    return true;
  });
  // isVisible is false for the children of a hidden window, so the checks need the form shown.
  form.show();
  EXPECT_TRUE(form.StepTwoButton()->isVisible());
  EXPECT_FALSE(form.ImportButton()->isVisible());
  form.StepOneButton()->click();
  EXPECT_EQ(FSink.Shown.back(), link_text::CONVERTER_UNAVAILABLE);
  form.StepTwoButton()->click();
  ASSERT_EQ(form.Links()->rowCount(), 4);
  // Totals in blue on both sides: "00900" on the left, "90000" on the right.
  EXPECT_EQ(Color(form.Links(), 2), QColor(Qt::blue));
  EXPECT_NE(Color(form.Links(), 0), QColor(Qt::blue));
  EXPECT_EQ(Color(form.Chart(), 5), QColor(Qt::blue));
  if (const char* folder = std::getenv("JOURNAL_SCREENSHOTS")) {
    form.grab().save(QString::fromStdString(std::string(folder) + "/link.png"));
  }
  // 00100 ← 11100 (row 0 of the chart); the left grid moves on past the total.
  form.Links()->setCurrentCell(0, 0);
  form.Chart()->setCurrentCell(0, 0);
  // The slot ignores the cell in the signal and works on the current rows, which is why both are
  // set first.
  emit form.Chart()->cellDoubleClicked(0, 0);
  EXPECT_EQ(form.Links()->item(0, 2)->text(), "11100");
  EXPECT_EQ(form.Links()->currentRow(), 1);
  form.Chart()->setCurrentCell(4, 0);  // 52100
  // Enter goes through the event filter on the chart and must do the same as the double click.
  QTest::keyClick(form.Chart(), Qt::Key_Return);
  EXPECT_EQ(form.Links()->item(1, 2)->text(), "52100");
  EXPECT_EQ(form.Links()->currentRow(), 3);  // past the total "00900"
  form.Pages()->setCurrentIndex(1);
  EXPECT_TRUE(form.ImportButton()->isVisible());
  EXPECT_FALSE(form.PrintButton()->isVisible());
  EXPECT_FALSE(form.StepArrow()->isVisible());  // the steps' arrow goes with them
  // Row 1 holds department 1 on both sides; on the left, row 0 is the shared department 0.
  form.DepartmentLinks()->setCurrentCell(1, 0);
  form.Departments()->setCurrentCell(1, 0);
  emit form.Departments()->cellDoubleClicked(1, 0);
  EXPECT_EQ(form.DepartmentLinks()->item(1, 3)->text(), "1");
  EXPECT_EQ(form.DepartmentLinks()->item(1, 4)->text(), "本部");
  // The click runs the import to its end before returning, so result and journal can be checked at
  // once.
  form.ImportButton()->click();
  EXPECT_EQ(form.result(), int(QDialog::Accepted));
  // Slip 5 becomes slip 1. The file has no tekiyou1 column, so the text between the credit amount
  // and the department is empty.
  EXPECT_EQ(Journal(), (testing::TRows{"1|1|52100||1000|11100||1000||1||"}));
  EXPECT_TRUE(shown.empty());
}

TEST_F(LinkWindowTest, LinkTableAndDroppedLinesPrintToPdf) {
  const std::vector<TLinkRow> rows = {{"00100", "現金X", "11100", "現金"},
                                      {"00900", "計", "", "", true, 1}};
  const std::vector<TDroppedLine> dropped = {{11, 2, "2025/04/05", "00200", "00300", "1234500",
                                              "1234500", "科目 00300 が連結されていません"}};
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  auto print = [&](TLinkReport& report) {
    fw::TRenderedDocument document;
    EXPECT_EQ(fw::PrepareReport(report.Report(), measurer, document), 1);
    const char* keep = std::getenv("JOURNAL_SCREENSHOTS");
    // The row count keeps the two files apart: the link table with two rows becomes link_2.pdf,
    // the dropped list with one row link_1.pdf. They land in the fixture's folder unless
    // JOURNAL_SCREENSHOTS names another.
    const std::string path = (keep != nullptr ? std::string(keep) : FRoot) + "/link_" +
                             std::to_string(report.RowCount()) + ".pdf";
    fw::TReportPdfWriter::Write(document, QString::fromStdString(path), fonts, "連結表");
    // Catches an empty file; the content itself isn't examined.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
  };
  // A fixed date keeps the printed heading the same from run to run.
  TLinkReport links(rows, "特定非営利活動法人みつばち会", rtl::EncodeDate(2026, 12, 17));
  print(links);
  TLinkReport lines(dropped, "特定非営利活動法人みつばち会", rtl::EncodeDate(2026, 12, 17));
  print(lines);
}

}  // namespace
}  // namespace app::journal
