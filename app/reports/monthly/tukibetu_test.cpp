// The monthly report screen and its print over a small year made through
// the program's routines: the period dialog over the real calculators,
// then the screen's two views, its row choices, and the printed report.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/reports/monthly/monthly_report.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/totals/monthly/testing/monthly_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"
#include "platform/rtl/exceptions.h"

namespace app::reports {
namespace {

using totals::testing::Day;
using totals::testing::TMonths;
constexpr std::nullopt_t E = std::nullopt;

class MonthlyReportTest : public totals::testing::TMonthlyFixture {
protected:
  void SetUp() override {
    TMonthlyFixture::SetUp();
    TAppState& state = FDM->State();
    state.TitleBS = "貸借対照表";
    state.TitlePL = "活動計算書";
    state.Houjinmei = "特定非営利活動法人みつばち";
    AddLines({{1, Day(4, 10), "11100", "41100", 300},
              {2, Day(5, 20), "51100", "11100", 100},
              {3, Day(6, 5), "11100", "41200", 1234567}});
    ASSERT_TRUE(RunPeriod(Day(4, 1), Day(6, 30)));
  }

  // The rows a page shows: code to its month cells and "計".
  static std::map<std::string, TMonths> Shown(korval::TKORVALQuery& page) {
    std::map<std::string, TMonths> rows;
    for (page.First(); !page.Eof(); page.Next()) {
      TMonths months;
      for (int i = totals::TukiStartCol; i < page.FieldCount(); ++i) {
        months.push_back(totals::testing::YenOf(*page.Fields(i)));
      }
      rows[page.FieldByName("code")->AsString()] = months;
    }
    return rows;
  }

  // The texts of the rendered pages, line by line top to bottom.
  static std::vector<std::string> RenderedLines(TMonthlyReport& report) {
    fw::TRenderedDocument document;
    fw::PrepareReport(report.Report(), fw::TFixedPitchMeasurer(), document);
    std::vector<std::string> lines;
    for (const fw::TRenderedPage& page : document.Pages()) {
      std::map<std::pair<int, double>, std::string> byRow;
      for (const fw::TTextRun& run : page.Texts) {
        std::string& line = byRow[{int(run.Origin.Y), run.Origin.X}];
        line = run.Text;
      }
      std::map<int, std::string> joined;
      for (const auto& [at, text] : byRow) {
        std::string& line = joined[at.first];
        line += (line.empty() ? "" : "|") + text;
      }
      for (const auto& [y, line] : joined) lines.push_back(line);
    }
    return lines;
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The hand-worked figures of the small year in both views, on the screen.
TEST_F(MonthlyReportTest, ScreenShowsBothViews) {
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  EXPECT_EQ(screen.Caption(), "データパス名【" + FDM->State().DataPathName + "】本部");
  EXPECT_EQ(screen.PageCaption(0), "貸借対照表");
  EXPECT_EQ(screen.TukiCount(), 3);
  // Only code, name, the months and "計" are visible.
  korval::TKORVALQuery& bs = screen.Page(0);
  EXPECT_TRUE(bs.Fields(1)->Visible());
  EXPECT_FALSE(bs.FieldByName("FlgA")->Visible());
  EXPECT_FALSE(bs.FieldByName("前残高")->Visible());
  EXPECT_EQ(bs.FieldByName("計")->DisplayText(), "");
  bs.Locate("code", fw::Variant(std::string("11100")), {});
  EXPECT_EQ(bs.FieldByName("計")->DisplayText(), "1,234,767");

  const std::map<std::string, TMonths> changesBS = {
      {"11100", {300, -100, 1234567, 1234767}}, {"11900", {300, -100, 1234567, 1234767}},
      {"19000", {300, -100, 1234567, 1234767}}, {"31200", {300, -100, 1234567, 1234767}},
      {"39900", {300, -100, 1234567, 1234767}}, {"21100", {E, E, E, E}},
  };
  const std::map<std::string, TMonths> changesPL = {
      {"41100", {300, E, E, 300}},           {"41200", {E, E, 1234567, 1234567}},
      {"41900", {300, E, 1234567, 1234867}}, {"51100", {E, 100, E, 100}},
      {"51900", {E, 100, E, 100}},           {"69500", {300, -100, 1234567, 1234767}},
  };
  const std::map<std::string, TMonths> cumulative = {
      {"11100", {400, 300, 1234867, E}},
      {"19000", {1300, 1200, 1235767, E}},
      {"41100", {300, 300, 300, E}},
      {"51900", {0, 100, 100, E}},
  };
  std::map<std::string, TMonths> shown = Shown(screen.Page(0));
  for (const auto& [code, months] : changesBS) EXPECT_EQ(shown.at(code), months) << code;
  EXPECT_EQ(shown.count("41100"), 0u);  // the activity statement is the other page
  shown = Shown(screen.Page(1));
  for (const auto& [code, months] : changesPL) EXPECT_EQ(shown.at(code), months) << code;

  screen.RadioGroup1Click(1);
  std::map<std::string, TMonths> all = Shown(screen.Page(0));
  for (const auto& [code, months] : Shown(screen.Page(1))) all[code] = months;
  for (const auto& [code, months] : cumulative) EXPECT_EQ(all.at(code), months) << code;
  screen.FormClose();
  EXPECT_TRUE(FSink.Shown.empty());
}

// "０円科目の表示" = "しない" keeps the marked rows and the headings;
// "増減＋繰越額" is offered on the activity page of the changes view only.
TEST_F(MonthlyReportTest, ZeroRowsAndTheCarryChoice) {
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  screen.RadioGroup2Click(1);
  const std::map<std::string, TMonths> shown = Shown(screen.Page(0));
  EXPECT_EQ(shown.count("21100"), 0u);  // no amount in any month
  EXPECT_EQ(shown.count("10000"), 1u);  // a heading stays
  EXPECT_EQ(shown.count("11100"), 1u);
  screen.RadioGroup2Click(0);
  EXPECT_EQ(Shown(screen.Page(0)).count("21100"), 1u);

  struct TCase {
    int32_t Page, View;
    bool Visible;
  };
  for (const TCase& c : {TCase{0, 0, false}, TCase{1, 0, true}, TCase{1, 1, false}}) {
    screen.PageControl1Change(c.Page);
    screen.RadioGroup1Click(c.View);
    EXPECT_EQ(screen.CheckBox1Visible(), c.Visible) << c.Page << "/" << c.View;
  }
  screen.RadioGroup1Click(0);
  const int64_t p = Account("69700").at("前残高").value_or(0);
  screen.CheckBox1Click(true);
  const std::map<std::string, TMonths> pl = Shown(screen.Page(1));
  EXPECT_EQ(pl.at("69600"), (TMonths{p, p + 300, p + 200, p}));
  EXPECT_EQ(pl.at("69700"), (TMonths{p + 300, p + 200, p + 1234767, p + 1234767}));
  screen.FormClose();
}

TEST(MonthlyPrintGeometryTest, ColumnsOfThePaper) {
  struct TCase {
    int32_t Paper, Orientation, Margin, Columns;
    int32_t Width, Report;
  };
  const TCase cases[] = {
      {0, 1, 15, 13, 15, 265},  // twelve months on A4 landscape
      {0, 0, 0, 4, 32, 198},    // three months on A4 portrait
      {1, 1, 10, 13, 25, 395},  // A3 landscape
      {1, 0, 20, 7, 28, 266},   // A3 portrait
  };
  for (const TCase& c : cases) {
    const TMonthlyGeometry g = GeometryOf(c.Paper, c.Orientation, c.Margin, c.Columns);
    EXPECT_EQ(g.ColumnWidth, c.Width) << c.Paper << c.Orientation;
    EXPECT_EQ(g.ColumnLeft(0), 70);
    EXPECT_EQ(g.ColumnLeft(1), 70 + c.Width);
    EXPECT_EQ(g.ReportWidth(), c.Report);
  }
}

TEST_F(MonthlyReportTest, RowConditionsOfThePrintOptions) {
  struct TCase {
    int32_t ZeroRows, BigZero, Range;
    const char* Conditions;
  };
  const TCase cases[] = {
      {0, 1, 0, ""},
      {1, 1, 0, " and kubun=1 "},
      {1, 0, 0, " and ((kubun=1) or (FlgA>=3))  "},
      {0, 0, 1, " and (FlgE<>1) "},
      {0, 1, 2, " and ((FlgA>=2) or (FlgG=999) or (FlgG=112) ) "},
      {1, 1, 3, " and kubun=1  and ((FlgA>=3) or (FlgG=999) or (FlgG=112) ) "},
  };
  TtukibetuPForm form(*FDM, FSink);
  for (const TCase& c : cases) {
    form.Options.ZeroRows = c.ZeroRows;
    form.Options.BigZero = c.BigZero;
    form.Options.Range = c.Range;
    EXPECT_EQ(form.tukibetuFilter(), c.Conditions);
  }
  form.Options.ReportKind = 0;
  form.Options.Range = 0;
  form.Options.ZeroRows = 0;
  EXPECT_EQ(form.SqlText(), "Select * From Mtukibetu where FlgB=1  Order By FlgC,code");
  form.Options.ReportKind = 1;
  EXPECT_EQ(form.SqlText(), "Select * From Mtukibetu where FlgB>=2  Order By code");
  form.Options.View = 1;
  EXPECT_EQ(form.Title(), "活動計算書の月別累計");

  // "０円の科目" = "印刷しない" with "大科目の0円" = "印刷する": the zero rows
  // of level 3 and above print, no other zero row does.
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  form.Options.ReportKind = 0;
  form.Options.ZeroRows = 1;
  form.Options.BigZero = 0;
  korval::TKORVALQuery query;
  query.SetSessionName(FDM->Session().SessionName());
  query.SetDatabaseName(FDM->Work().DatabaseName());
  query.SetSQL(form.SqlText());
  query.Open();
  std::vector<std::string> codes;
  for (; !query.Eof(); query.Next()) codes.push_back(query.FieldByName("code")->AsString());
  query.Close();
  EXPECT_NE(std::find(codes.begin(), codes.end(), "21900"), codes.end());  // level 3, zero
  EXPECT_EQ(std::find(codes.begin(), codes.end(), "21100"), codes.end());  // level 0, zero
  screen.FormClose();
}

// The options survive from one use to the next in "Regist" row 210; an
// empty margin leaves the form's 15.
TEST_F(MonthlyReportTest, OptionsAreRemembered) {
  {
    TtukibetuPForm form(*FDM, FSink);
    form.FormShow(1, 0);
    EXPECT_EQ(form.Options.ReportKind, 1);
    EXPECT_EQ(form.Options.ZeroRows, 1);
    EXPECT_EQ(form.Options.LeftMargin, "15");
    form.Options.ZeroRows = 0;
    form.Options.Range = 3;
    form.Options.Shade = 1;
    form.Options.Orientation = 1;
    form.Options.Paper = 1;
    form.Options.RowSpacing = "6";
    form.Options.FontSize = "10";
    form.Options.LeftMargin = "20";
    form.FormClose();
  }
  TtukibetuPForm again(*FDM, FSink);
  again.FormShow(0, 1);
  const TMonthlyPrintOptions& o = again.Options;
  EXPECT_EQ(o.ZeroRows, 0);
  EXPECT_FALSE(again.RadioGroup1BVisible());
  EXPECT_EQ(o.Range, 3);
  EXPECT_EQ(o.Shade, 1);
  EXPECT_EQ(o.Orientation, 1);
  EXPECT_EQ(o.Paper, 1);
  EXPECT_EQ(o.RowSpacing, "6");
  EXPECT_EQ(o.FontSize, "10");
  EXPECT_EQ(o.LeftMargin, "20");
  EXPECT_EQ(o.ReportKind, 0);
  EXPECT_EQ(o.View, 1);
  again.Options.LeftMargin = "";
  again.FormClose();
  TtukibetuPForm third(*FDM, FSink);
  third.FormShow(0, 0);
  EXPECT_EQ(third.Options.LeftMargin, "15");
}

// A row spacing, font size or margin that is not a whole number in range
// prints nothing and names the field.
TEST_F(MonthlyReportTest, BadNumbersPrintNothing) {
  struct TCase {
    const char* Row;
    const char* Font;
    const char* Margin;
    const char* Field;  // named in the message; null: accepted
  };
  const TCase cases[] = {
      {"5", "9", "15", nullptr},           {"５", "９", " 15 ", nullptr},
      {"a", "9", "15", "行間隔"},          {"", "9", "15", "行間隔"},
      {"0", "9", "15", "行間隔"},          {"5", "1.5", "15", "フォントサイズ"},
      {"5", "99", "15", "フォントサイズ"}, {"5", "9", "-1", "左余白"},
      {"5", "9", "1 5", "左余白"},         {"5", "9", "51", "左余白"},
  };
  TtukibetuPForm form(*FDM, FSink);
  form.FormShow(0, 0);
  for (const TCase& c : cases) {
    FSink.Shown.clear();
    form.Options.RowSpacing = c.Row;
    form.Options.FontSize = c.Font;
    form.Options.LeftMargin = c.Margin;
    std::unique_ptr<TMonthlyReport> report = form.Button2Click();
    if (c.Field == nullptr) {
      EXPECT_NE(report, nullptr) << c.Row << c.Font << c.Margin;
      EXPECT_TRUE(FSink.Shown.empty());
    } else {
      EXPECT_EQ(report, nullptr) << c.Row << c.Font << c.Margin;
      ASSERT_EQ(FSink.Shown.size(), 1u);
      EXPECT_EQ(FSink.Shown[0].rfind(c.Field, 0), 0u) << FSink.Shown[0];
    }
  }
}

// The printed report of the balance sheet and of the activity statement:
// the columns laid out, the title, the figures of the screen.
TEST_F(MonthlyReportTest, PrintedFiguresAndLayout) {
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  TtukibetuPForm form(*FDM, FSink);
  form.FormShow(1, 0);
  form.Options.ZeroRows = 0;
  form.Options.Orientation = 1;
  std::unique_ptr<TMonthlyReport> report = form.Button2Click();
  ASSERT_NE(report, nullptr);
  fw::TReport& layout = report->Report();
  // Three months and "計": four columns of (297 - 15 - 80) / 4 = 50 mm.
  for (int k = 0; k < 13; ++k) {
    const bool used = k < 4;
    EXPECT_EQ(layout.FindMemo("memo" + std::to_string(3 + k)).Visible, used) << k;
    EXPECT_EQ(layout.FindMemo("memo" + std::to_string(34 + k)).Visible, used) << k;
  }
  EXPECT_EQ(layout.FindMemo("Memo3").Text(), "4月");
  EXPECT_EQ(layout.FindMemo("Memo6").Text(), "計");
  EXPECT_DOUBLE_EQ(layout.FindMemo("Memo35").Left, std::trunc(120 * fw::UnitsPerMm));
  EXPECT_DOUBLE_EQ(layout.FindMemo("Memo35").Width, std::trunc(50 * fw::UnitsPerMm));
  EXPECT_DOUBLE_EQ(layout.FindLine("Line3").Width, std::trunc(270 * fw::UnitsPerMm));
  EXPECT_FALSE(layout.FindLine("Line4").Visible);
  EXPECT_EQ(layout.FindMemo("MemoTitle").Text(), "活動計算書の月別増減");

  std::vector<std::string> lines = RenderedLines(*report);
  EXPECT_TRUE(HasLine(lines, "活動計算書の月別増減")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(HasLine(lines, "受取会費|300|300"));
  EXPECT_TRUE(HasLine(lines, "寄付金|1,234,567|1,234,567"));
  EXPECT_TRUE(HasLine(lines, "経常収益計|300|1,234,567|1,234,867"));
  EXPECT_TRUE(HasLine(lines, "当期正味財産増減額|300|-100|1,234,567|1,234,767"));

  // The cumulative balance sheet.
  screen.RadioGroup1Click(1);
  form.FormShow(0, 1);
  form.Options.ZeroRows = 1;
  report = form.Button2Click();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->Report().FindLine("Line4").Visible);
  lines = RenderedLines(*report);
  EXPECT_TRUE(HasLine(lines, "貸借対照表の月別累計"));
  EXPECT_TRUE(HasLine(lines, "現金|400|300|1,234,867"));
  EXPECT_FALSE(HasLine(lines, "未払金"));
  screen.FormClose();
}

}  // namespace
}  // namespace app::reports

namespace app::reports {
namespace {

// Twelve months on A4 portrait leave 8 mm a column: the figures are set
// small enough that no figure runs into the next one.
TEST_F(MonthlyReportTest, FiguresNeverOverlapOnANarrowLayout) {
  AddLines({{4, Day(3, 2, 2026), "51100", "11100", 98765432}});
  ASSERT_TRUE(RunPeriod(Day(4, 1), Day(3, 31, 2026)));
  Ttukibetu screen(*FDM, FSink);
  screen.FormShow();
  TtukibetuPForm form(*FDM, FSink);
  form.FormShow(0, 0);
  form.Options.ZeroRows = 0;
  form.Options.Orientation = 0;
  std::unique_ptr<TMonthlyReport> report = form.Button2Click();
  ASSERT_NE(report, nullptr);
  const fw::TFixedPitchMeasurer measurer;
  fw::TRenderedDocument document;
  fw::PrepareReport(report->Report(), measurer, document);
  int figures = 0;
  for (const fw::TRenderedPage& page : document.Pages()) {
    std::map<int, std::vector<const fw::TTextRun*>> rows;
    for (const fw::TTextRun& run : page.Texts) {
      if (!run.Number.IsNull()) rows[int(run.Origin.Y)].push_back(&run);
    }
    for (auto& [y, runs] : rows) {
      std::sort(runs.begin(), runs.end(),
                [](const auto* a, const auto* b) { return a->Origin.X < b->Origin.X; });
      for (size_t i = 0; i + 1 < runs.size(); ++i) {
        const double end = runs[i]->Origin.X + measurer.TextWidth(runs[i]->Text, runs[i]->Font);
        EXPECT_LE(end, runs[i + 1]->Origin.X) << runs[i]->Text << " / " << runs[i + 1]->Text;
        ++figures;
      }
    }
  }
  EXPECT_GT(figures, 10);
  screen.FormClose();
}

}  // namespace
}  // namespace app::reports

namespace app::reports {
namespace {

// The layout holds thirteen column pairs; a fourteenth column is refused
// rather than addressed past the last memo.
TEST(MonthlyReportLayoutTest, MoreColumnsThanTheLayoutHoldsAreRefused) {
  std::vector<std::string> fields = {"科目名", "FlgA", "FlgC"};
  TMonthlyReportSpec spec;
  for (int k = 0; k < 14; ++k) {
    fields.push_back("m" + std::to_string(k));
    spec.ValueFields.push_back(fields.back());
    spec.ValueTitles.push_back(std::to_string(k));
  }
  spec.Geometry = GeometryOf(1, 1, 0, 14);
  TMonthlyReport report(fields);
  EXPECT_THROW(report.Prepare(spec), rtl::Exception);
  spec.ValueFields.pop_back();
  spec.ValueTitles.pop_back();
  spec.Geometry = GeometryOf(1, 1, 0, 13);
  EXPECT_NO_THROW(report.Prepare(spec));
  EXPECT_TRUE(report.Report().FindMemo("Memo46").Visible);
}

}  // namespace
}  // namespace app::reports
