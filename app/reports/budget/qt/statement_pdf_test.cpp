// The budget statement and the opening balance sheet as PDF: the text
// read back from the file holds the titles and the amounts with separators.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/qt/print_dialogs.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::Yen;

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

class TStatementPdf : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本部", true, 1);
    AddAccounts({0, 1}, {{"1110", "現金", 0, 1, 0, 0, 0, 0, 50000},
                         {"1120", "普通預金", 0, 1, 0, 0, 0, 0, 100000},
                         {"1199", "流動資産合計", 3, 1, 0, 0, 0, 0, 150000},
                         {"3100", "正味財産", 0, 1, 1, 0, 0, 0, 150000},
                         {"4100", "会費収入", 0, 2, 1, 0, 0, 0, std::nullopt, 120000},
                         {"4199", "収入合計", 2, 2, 1, 0, 0, 0, std::nullopt, 120000}});
  }
  std::string Pdf(TStatementReport& report, const char* name) {
    const std::unique_ptr<fw::TRenderedDocument> document = RenderStatement(report);
    const std::string path = FRoot + name + ".pdf";
    const fw::TReportFonts fonts;
    fw::TReportPdfWriter::Write(*document, QString::fromStdString(path), fonts);
    if (const char* folder = std::getenv("BUDGET_SHOTS")) {
      std::filesystem::copy_file(path, std::string(folder) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return CommandOutput("pdftotext -layout '" + path + "' -");
  }
};

TEST_F(TStatementPdf, BudgetStatementPrintsItsAmounts) {
  TyosanPForm form(*FDM, FSink);
  form.FormShow();
  std::unique_ptr<TStatementReport> report = form.PrintA();
  ASSERT_NE(report, nullptr);
  const std::string text = Pdf(*report, "budget");
  EXPECT_NE(text.find("活 動 予 算 書"), std::string::npos) << text;
  EXPECT_NE(text.find("会費収入"), std::string::npos) << text;
  EXPECT_NE(text.find("120,000"), std::string::npos) << text;
  EXPECT_NE(text.find("1 / 1"), std::string::npos) << text;
}

TEST_F(TStatementPdf, OpeningSheetPrintsBothSides) {
  TkurikoshiPForm form(*FDM, FSink);
  form.FormShow();
  std::unique_ptr<TStatementReport> report = form.Print();
  ASSERT_NE(report, nullptr);
  const std::string text = Pdf(*report, "openings");
  EXPECT_NE(text.find("貸 借 対 照 表"), std::string::npos) << text;
  EXPECT_NE(text.find("流動資産合計"), std::string::npos) << text;
  EXPECT_NE(text.find("150,000"), std::string::npos) << text;
  EXPECT_NE(text.find("正味財産"), std::string::npos) << text;
}

}  // namespace
}  // namespace app::reports
