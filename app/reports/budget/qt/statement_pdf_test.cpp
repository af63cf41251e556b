// The budget statement and the opening balance sheet as PDF: the text
// read back from the file holds the titles and the amounts with separators.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/qt/print_dialogs.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/rendered_document.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::Yen;

// Collects everything the command writes to its standard output. The exit status is not looked at:
// a command that cannot run gives an empty string, and the searches for expected text then fail.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

// Puts a small book in the data folder and gives the tests one path from a report to its printed
// text: the dialogs' own RenderStatement, the PDF writer, then pdftotext.
class TStatementPdf : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本部", true, 1);
    // Both departments get the same accounts. The total rows agree with the rows above them
    // (50,000 + 100,000 = 150,000), and 正味財産 holds the same 150,000 on the other side.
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
    // With BUDGET_SHOTS set, a copy of each PDF is kept there for looking at. The folder has to
    // exist, as copy_file does not create it and throws.
    if (const char* folder = std::getenv("BUDGET_SHOTS")) {
      std::filesystem::copy_file(path, std::string(folder) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // "-layout" keeps the text where it stands on the page; the tests that compare lines and
    // positions depend on it. The final "-" sends the text to standard output.
    return CommandOutput("pdftotext -layout '" + path + "' -");
  }
};

TEST_F(TStatementPdf, BudgetStatementPrintsItsAmounts) {
  TyosanPForm form(*FDM, FSink);
  form.FormShow();
  std::unique_ptr<TStatementReport> report = form.PrintA();
  ASSERT_NE(report, nullptr);
  const std::string text = Pdf(*report, "budget");
  // The title is set with spaces between its letters, so the search text needs them too.
  EXPECT_NE(text.find("活 動 予 算 書"), std::string::npos) << text;
  EXPECT_NE(text.find("会費収入"), std::string::npos) << text;
  EXPECT_NE(text.find("120,000"), std::string::npos) << text;
  EXPECT_NE(text.find("1 / 1"), std::string::npos) << text;
}

// "打出し日の表示": the day of printing at the top of every budget print,
// or nowhere.
TEST_F(TStatementPdf, BudgetPrintsStampTheDayWhenAsked) {
  // DateToStr gives CP932 text while pdftotext gives UTF-8, so the day is converted before it is
  // searched for.
  const std::string today = rtl::Cp932ToUtf8(rtl::DateToStr(rtl::Date()));
  TyosanPForm form(*FDM, FSink);
  TyosanPForm2 supplementary(*FDM, FSink);
  // Each entry sets the stamp option on its own form and prints, so one loop can check all three
  // prints alike.
  const std::pair<const char*, std::function<std::unique_ptr<TStatementReport>(int32_t)>> prints[] =
      {
          {"print_a",
           [&](int32_t stamp) {
             form.Options.PrintStamp = stamp;
             return form.PrintA();
           }},
          {"print_b",
           [&](int32_t stamp) {
             form.Options.PrintStamp = stamp;
             return form.PrintB();
           }},
          {"supplementary",
           [&](int32_t stamp) {
             supplementary.Options.PrintStamp = stamp;
             // 1 is "しない": the supplementary budget's own print date is left out, or it could be
             // mistaken for the stamp when the two fall on the same day.
             supplementary.Options.PrintDate = 1;
             return supplementary.Print();
           }},
      };
  for (const auto& [name, print] : prints) {
    SCOPED_TRACE(name);
    // 0 is the first choice, "する", so the day must appear for 0 and be absent for 1.
    for (const int32_t stamp : {0, 1}) {
      std::unique_ptr<TStatementReport> report = print(stamp);
      ASSERT_NE(report, nullptr);
      const std::string text = Pdf(*report, (std::string(name) + std::to_string(stamp)).c_str());
      const size_t at = text.find(today);
      EXPECT_EQ(at != std::string::npos, stamp == 0) << text;
      if (at != std::string::npos) {
        // The stamp sits 2 mm down the page header and the unit text 15 mm down, so the stamp
        // comes earlier in the text.
        EXPECT_LT(at, text.find("（単位 : 円）")) << "in the heading";
      }
    }
  }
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

// Each side of the opening balance sheet is shaded by its own row's level:
// the credit side's total beside a debit input row, the debit side's total
// beside nothing.
TEST_F(TStatementPdf, OpeningSheetShadesEachSideByItsOwnLevel) {
  // A credit side total in the second row, while the debit side's total is in the third: the two
  // shades must then fall on different rows and different halves.
  AddAccounts({1}, {{"3199", "正味財産合計", 3, 1, 1, 0, 0, 0, 150000}});
  TkurikoshiPForm form(*FDM, FSink);
  form.FormShow();
  form.Options.Shade = 0;
  std::unique_ptr<TStatementReport> report = form.Print();
  ASSERT_NE(report, nullptr);
  Pdf(*report, "openings_shaded");
  // Pdf keeps its document to itself, so the report is rendered a second time to get at the
  // rectangles.
  const std::unique_ptr<fw::TRenderedDocument> document = RenderStatement(*report);
  // Half of the 180 mm that a statement is wide.
  const double half = fw::MmToUnits(90);
  std::vector<fw::TRectF> shaded;
  for (const fw::TRectItem& rect : document->Page(0).Rects) {
    // Shapes of unshaded rows are filled white and are passed over here; only the opening sheet's
    // shade colour counts.
    if (!rect.Filled || rect.Fill != fw::FromTColor(0x00F0FFF5)) continue;
    EXPECT_LE(rect.Box.Width, half + 1) << "one side only";
    shaded.push_back(rect.Box);
  }
  // Rows: 現金 | 正味財産, 普通預金 | 正味財産合計, 流動資産合計 | -.
  ASSERT_EQ(shaded.size(), 2u);
  std::sort(shaded.begin(), shaded.end(),
            [](const fw::TRectF& a, const fw::TRectF& b) { return a.Top < b.Top; });
  // After the sort the upper shade comes first. It is the credit side's, so its left edge lies
  // half a page to the right and the difference is positive; swapped sides would make it negative.
  EXPECT_NEAR(shaded[0].Left - shaded[1].Left, half, 2)
      << "正味財産合計 on the right, 流動資産合計 below it on the left";
}

TEST_F(TStatementPdf, PriorYearRunsDownTwoColumnsPerPage) {
  std::vector<totals::TAccountRow> rows;
  // The amounts run from 1,000 to 100,000, so each row can be told apart and the last one proves
  // that the list was printed to its end.
  for (int i = 1; i <= 100; ++i) {
    totals::TAccountRow row;
    row.Name = "科目" + std::to_string(i);
    row.FlgA = 0;
    row.Amounts = {Yen(1000 * i)};
    rows.push_back(row);
  }
  std::unique_ptr<TStatementReport> report = PriorYearReport(*FDM, rows);
  const std::string text = Pdf(*report, "prior_year");
  std::string squeezed;
  // The title's letters are spaced apart, so spaces are dropped before the search. Cutting at 200
  // bytes may split a character at the end, which does not disturb the search.
  for (char c : text.substr(0, 200)) {
    if (c != ' ') squeezed += c;
  }
  EXPECT_NE(squeezed.find("前年度実績"), std::string::npos) << text;
  // The left column of page 1 ends where the right one begins, on the
  // same line as the first row; page 2 takes the rows after the right
  // column.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> all;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      all.push_back(text.substr(at, end - at));
    return all;
  }();
  const auto lineOf = [&](const std::string& name) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // The added space makes the name match as a whole, also at a line's end: "科目1" must not find
      // "科目10".
      if ((lines[i] + " ").find(name + " ") != std::string::npos) return int(i);
    }
    return -1;
  };
  const int first = lineOf("科目1");
  ASSERT_GE(first, 0) << text;
  // Counts how many names follow 科目1 on consecutive lines. With 40 rows in the column, 科目41 is not
  // 40 lines below 科目1, so the loop stops at 39 and the increment after it adds the first row.
  int perColumn = 0;
  while (lineOf("科目" + std::to_string(perColumn + 2)) == first + perColumn + 1) ++perColumn;
  ++perColumn;  // rows in the left column
  EXPECT_GT(perColumn, 30);
  // With 40 rows per column, 科目41 heads the right column and so shares a line with 科目1.
  EXPECT_EQ(lineOf("科目" + std::to_string(perColumn + 1)), first) << text;
  // With 40 rows per column, 科目81 is the first row of page 2 and must come after the footer of
  // page 1. A name that is not found gives -1 and fails the check.
  EXPECT_GT(lineOf("科目" + std::to_string(2 * perColumn + 1)), lineOf("1 / 2")) << text;
  EXPECT_NE(text.find("100,000"), std::string::npos);
}

}  // namespace
}  // namespace app::reports
