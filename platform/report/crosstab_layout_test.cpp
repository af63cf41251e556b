#include "platform/report/crosstab_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/report/report_layout.h"
#include "platform/report/vector_row_source.h"

namespace fw {
namespace {

// Department breakdown: rows "科目名", "FlgA", "Code"; columns "部門名",
// "Bkei", "B_ID"; cells "金額". The source comes in B_ID, code order, but the
// names sort otherwise, so a sort by name would show.
struct TBreakdownFixture {
  TReport Report;
  TVectorRowSource Rows{{"B_ID", "Code", "FlgA", "科目名", "Bkei", "部門名", "金額"}};
  TReportPage& Page = Report.AddPage("Page1");
  TCrossTab& Cross;
  int Accounts;
  int Departments;

  TBreakdownFixture(int accounts, int departments)
      : Cross(Page.SetSummary("ReportSummary1", 0).AddCrossTab("DBCross1", {0, 0, 0, 0})),
        Accounts(accounts),
        Departments(departments) {
    Page.Margins = {15, 10, 5, 5};
    std::vector<std::pair<int, int>> cells;
    for (int b = 0; b < departments; ++b)
      for (int code = 1; code <= accounts; ++code) cells.emplace_back(b, code);
    std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
    for (const auto& [b, code] : cells) {
      Rows.AddRow({int64_t{b}, int64_t{code}, int64_t{code % 3 == 0 ? 3 : 0},
                   "科目" + std::to_string(100 - code), int64_t{1}, "部門" + std::to_string(99 - b),
                   CellValue(code, b)});
    }
    Cross.Source = &Rows;
    Cross.Rows = {{"科目名", true, 40}, {"FlgA", false, 0}, {"Code", false, 0}};
    Cross.Columns = {{"部門名", true, 0}, {"Bkei", false, 0}, {"B_ID", false, 0}};
    Cross.RowSortField = "Code";
    Cross.ColumnSortField = "B_ID";
    Cross.CellField = "金額";
    Cross.CellFormat = TDisplayFormat::Number("%8.0n");
    Cross.HideZeros = true;
    Cross.ColumnWidthMm = 20;
    Cross.RowHeightMm = 5;
    Cross.RowTint = [](const std::vector<TReportValue>& row) -> std::optional<TRgb> {
      if (row[1] == TReportValue(int64_t{3})) return FromTColor(0x00F0FFF5);
      return std::nullopt;
    };
  }

  TRenderedDocument Prepare() {
    TRenderedDocument doc;
    const TFixedPitchMeasurer measurer;
    PrepareReport(Report, measurer, doc);
    return doc;
  }

  static int64_t Amount(int code, int b) { return code * 1000 + b; }
  // Account 2 has no amounts at all, account 4 only zeros.
  static TReportValue CellValue(int code, int b) {
    if (code == 2) return {};
    return rtl::TCurrency::FromInt(code == 4 ? 0 : Amount(code, b));
  }
};

TEST(CrossTabLayoutTest, ColumnsBeyondThePageWidthContinueWithRowHeadingsRepeated) {
  TBreakdownFixture f(70, 30);
  const TRenderedDocument doc = f.Prepare();
  // 190 mm of width: 40 mm of row headings and 7 columns of 20 mm, so 30
  // columns take 5 slices; 282 mm of height: the heading row and 55 rows.
  ASSERT_EQ(doc.PageCount(), 10u);

  std::map<int64_t, int> printed;
  const TRgb tint{0xF5, 0xFF, 0xF0};
  for (size_t p = 0; p < doc.PageCount(); ++p) {
    const TRenderedPage& page = doc.Page(p);
    const size_t slice = p / 2;
    const int firstColumn = static_cast<int>(slice) * 7;
    const int lastColumn = std::min(firstColumn + 7, 30);
    const int firstRow = p % 2 == 0 ? 1 : 56;
    const int lastRow = p % 2 == 0 ? 55 : 70;
    std::vector<std::string> headings;
    std::set<std::string> rowHeadings;
    for (const TTextRun& run : page.Texts) {
      if (run.Text.rfind("部門", 0) == 0) headings.push_back(run.Text);
      if (run.Text.rfind("科目", 0) == 0) rowHeadings.insert(run.Text);
      if (!run.Number.IsNull()) ++printed[run.Number.AsCurrency().Raw() / 10000];
    }
    std::vector<std::string> expected;
    for (int b = firstColumn; b < lastColumn; ++b)
      expected.push_back("部門" + std::to_string(99 - b));
    EXPECT_EQ(headings, expected) << "page " << p;
    EXPECT_EQ(rowHeadings.size(), static_cast<size_t>(lastRow - firstRow + 1)) << "page " << p;
    EXPECT_TRUE(rowHeadings.count("科目" + std::to_string(100 - firstRow))) << p;
    // Rows in code order: the first row heading of the page is its first code.
    const auto first = std::find_if(page.Texts.begin(), page.Texts.end(),
                                    [](const TTextRun& r) { return r.Text.rfind("科目", 0) == 0; });
    ASSERT_NE(first, page.Texts.end());
    EXPECT_EQ(first->Text, "科目" + std::to_string(100 - firstRow));
    // Tinted cells: the rows with FlgA 3, every column of the slice.
    int tinted = 0;
    for (const TRectItem& rect : page.Rects) tinted += rect.Filled && rect.Fill == tint ? 1 : 0;
    int level3 = 0;
    for (int code = firstRow; code <= lastRow; ++code) level3 += code % 3 == 0 ? 1 : 0;
    EXPECT_EQ(tinted, level3 * (lastColumn - firstColumn)) << p;
  }
  // Every cell once; null and zero cells blank.
  for (int code = 1; code <= 70; ++code) {
    for (int b = 0; b < 30; ++b) {
      const int expected = code == 2 || code == 4 ? 0 : 1;
      EXPECT_EQ(printed[TBreakdownFixture::Amount(code, b)], expected) << code << " " << b;
    }
  }
}

TEST(CrossTabLayoutTest, CellFormatAndPlacement) {
  TBreakdownFixture f(1, 2);
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 1u);
  const TRenderedPage& page = doc.Page(0);
  std::vector<std::string> texts;
  for (const TTextRun& run : page.Texts) texts.push_back(run.Text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"部門99", "部門98", "科目99", "   1,000", "   1,001"}));
  const TTextRun& cell = page.Texts[4];
  EXPECT_NEAR(cell.Box.Left, MmToUnits(15 + 40 + 20), 1e-6);
  EXPECT_NEAR(cell.Box.Width, MmToUnits(20), 1e-6);
  // Right-aligned: the text ends 2 units inside the cell.
  EXPECT_NEAR(cell.Origin.X + 8 * 6, MmToUnits(15 + 40 + 40) - 2, 1e-6);
}

}  // namespace
}  // namespace fw
