/*
 * Runs PrepareReport over small in-memory reports and checks the rendered pages: their number, the
 * texts on them, and the positions of texts, rectangles and lines. A test builds a TReport with
 * bands and memos, fills one or more TVectorRowSource objects, renders into a TRenderedDocument
 * and then looks up text runs by their content. Most ledger-style tests share TLedgerFixture,
 * whose footer shows the total page count and so makes the layout run twice. Expected positions
 * are worked out in millimetres and converted to units, with small offsets for the inset of text
 * within its memo. The row source's open count shows how often the layout went through the data.
 */
#include "platform/report/report_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "platform/report/vector_row_source.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

// Characters such as digits and commas take half an em, 6 units, so "49,000" is 36 units wide. The
// expected positions of right-aligned text and the line counts of stretched memos depend on these
// metrics.
const TFixedPitchMeasurer Measurer;  // 9 pt: one em and one line are 12 units

// Keeps the order in which the runs were laid out, so comparing the whole vector checks the
// printing order as well as the content, and also shows that nothing else was printed.
std::vector<std::string> TextsOf(const TRenderedPage& page) {
  std::vector<std::string> texts;
  for (const TTextRun& run : page.Texts) texts.push_back(run.Text);
  return texts;
}

int CountStartingWith(const TRenderedPage& page, const std::string& prefix) {
  int n = 0;
  // rfind with position 0 can match at the start of the text and nowhere else, so a prefix found
  // further inside a run is not counted.
  for (const TTextRun& run : page.Texts) n += run.Text.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// Returns the first run whose whole text equals `text`, or null if there is none. The pointer
// refers into the page, so the document must outlive it. An exact match keeps "1月" apart from
// "11月".
const TTextRun* FindRun(const TRenderedPage& page, const std::string& text) {
  for (const TTextRun& run : page.Texts)
    if (run.Text == text) return &run;
  return nullptr;
}

// Positions are sums of converted millimetres, so they are compared with a tolerance far below one
// unit instead of for equality.
bool Near(double a, double b) { return std::abs(a - b) < 1e-6; }

// A page of A4 with margins of 10 mm, a page header of 20 mm, a page footer
// of 10 mm and a data band of 5 mm: 247 mm of room, 49 rows a page.
struct TLedgerFixture {
  // The order of these members matters: Page refers into Report, the bands are created through
  // Page, and Data is bound to Rows. Members are initialised in declaration order, so Report and
  // Rows must stand before what uses them.
  TReport Report;
  TVectorRowSource Rows{{"Bumonmei", "No", "Amount", "FlgA"}};
  TReportPage& Page = Report.AddPage("Page1");
  TBand& Header = Page.SetPageHeader("PageHeader1", MmToUnits(20));
  TBand& Footer = Page.SetPageFooter("PageFooter1", MmToUnits(10));
  TDataBand& Data = Page.AddMasterData("MasterData1", MmToUnits(5), Rows);

  TLedgerFixture() {
    Page.Margins = {10, 10, 10, 10};
    Header.AddMemo("HeaderText", {0, 0, MmToUnits(100), MmToUnits(10)}).SetText("総勘定元帳");
    TMemo& no = Data.AddMemo("MemoNo", {0, 0, MmToUnits(30), MmToUnits(5)});
    no.SetParts({TMemoPart::Literal("row "), TMemoPart::FieldOf("No")});
    TMemo& amount = Data.AddMemo("MemoAmount", {MmToUnits(40), 0, MmToUnits(30), MmToUnits(5)});
    amount.SetDataField("Amount");
    // This format groups thousands and pads to a width of two: 49000 becomes "49,000" and 5
    // becomes " 5", with a leading space.
    amount.DisplayFormat = TDisplayFormat::Number("%2.0n");
    amount.HAlign = THAlign::Right;
    // The total page count in this footer makes Prepare run two passes. Tests that count hook
    // calls or source openings must allow for that, or replace the parts of this memo.
    Footer.AddSystemMemo("SysMemo1", {0, 0, MmToUnits(50), MmToUnits(10)})
        .SetParts({TMemoPart::Page(), TMemoPart::Literal(" of "), TMemoPart::TotalPageCount()});
  }

  void AddRows(const std::string& group, int count, int flgA = 0) {
    for (int i = 0; i < count; ++i) {
      // Numbering continues from the rows already present, so row texts stay unique across groups.
      // The amount is the row number times 1000: after two rows of "A", the first row of "B" is
      // number 3 with 3000.
      const int64_t no = static_cast<int64_t>(Rows.RowCount()) + 1;
      Rows.AddRow({group, no, rtl::TCurrency::FromInt(no * 1000), int64_t{flgA}});
    }
  }

  TRenderedDocument Prepare() {
    TRenderedDocument document;
    const int pages = PrepareReport(Report, Measurer, document);
    // Checks on each call that the returned count matches the pages the sink received. It is an
    // EXPECT because ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(pages, static_cast<int>(document.PageCount()));
    return document;
  }
};

TEST(ReportLayoutTest, RowsPerPageAndFootersFollowBandHeightsAndMargins) {
  TLedgerFixture f;
  f.AddRows("A", 120);
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 3u);
  // The room of 247 mm holds 49 bands of 5 mm (245 mm), and the remaining 2 mm stay empty. 120
  // rows therefore split into 49 + 49 + 22.
  const int expected[] = {49, 49, 22};
  for (size_t p = 0; p < 3; ++p) {
    const TRenderedPage& page = doc.Page(p);
    EXPECT_EQ(CountStartingWith(page, "row "), expected[p]) << p;
    EXPECT_TRUE(Near(page.Width, MmToUnits(210)));
    EXPECT_TRUE(Near(page.Height, MmToUnits(297)));
    const TTextRun* footer = FindRun(page, std::to_string(p + 1) + " of 3");
    ASSERT_NE(footer, nullptr) << p;
    // The footer stands at the bottom margin, not under the last row: 297 - 10 mm of margin - 10
    // mm of band is 277 mm, even on the third page with its 22 rows. The extra unit is the text's
    // top inset.
    EXPECT_TRUE(Near(footer->Box.Top, MmToUnits(297 - 10 - 10) + 1));
    EXPECT_TRUE(Near(footer->Box.Left, MmToUnits(10)));
  }
  // Rows follow the page header: the first at 30 mm, then every 5 mm.
  const TTextRun* first = FindRun(doc.Page(1), "row 50");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Near(first->Box.Top, MmToUnits(30) + 1));
  const TTextRun* second = FindRun(doc.Page(1), "row 51");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Near(second->Box.Top - first->Box.Top, MmToUnits(5)));
  // Amounts keep their exact value for the spreadsheet.
  const TTextRun* amount = FindRun(doc.Page(0), "49,000");
  ASSERT_NE(amount, nullptr);
  // The run carries the currency value beside its formatted text, so an export need not parse
  // "49,000" back into a number.
  EXPECT_EQ(amount->Number, TReportValue(rtl::TCurrency::FromInt(49000)));
  // Six characters of 6 units end 2 units short of the memo's right edge, which lies at 80 mm:
  // margin 10, memo left 40, memo width 30.
  EXPECT_TRUE(Near(amount->Origin.X + 6 * 6, MmToUnits(10 + 40 + 30) - 2));
}

TEST(ReportLayoutTest, PageNumbersWithTotalAndStartOffset) {
  TLedgerFixture f;
  f.AddRows("A", 100);
  f.Footer.AddMemo("MemoPage", {MmToUnits(100), 0, MmToUnits(30), MmToUnits(10)})
      .SetParts({TMemoPart::Literal("- "), TMemoPart::Page(3 - 1), TMemoPart::Literal(" -")});
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 3u);
  for (int p = 0; p < 3; ++p) {
    EXPECT_NE(FindRun(doc.Page(p), std::to_string(p + 1) + " of 3"), nullptr);
    EXPECT_NE(FindRun(doc.Page(p), "- " + std::to_string(p + 3) + " -"), nullptr);
  }
}

TEST(ReportLayoutTest, NoSecondPassWithoutTotalPages) {
  TLedgerFixture f;
  f.AddRows("A", 10);
  // Without a total in the report one pass is enough, and the source is opened once. The open
  // count adds up over calls, so the second Prepare, with its two passes, brings it from 1 to 3.
  f.Report.FindMemo("SysMemo1").SetParts({TMemoPart::Page()});
  f.Prepare();
  EXPECT_EQ(f.Rows.OpenCount(), 1);
  // The lookup ignores case: "sysmemo1" finds the memo added as "SysMemo1".
  f.Report.FindMemo("sysmemo1").SetParts({TMemoPart::TotalPageCount()});
  f.Prepare();
  EXPECT_EQ(f.Rows.OpenCount(), 3);
}

// Group headers on "Bumonmei": a new page per ledger, reprinted on its
// continuation pages, with the title the row hook set for the ledger.
TEST(ReportLayoutTest, GroupHeadersStartPagesAndAreReprintedWithTheHookTitle) {
  TLedgerFixture f;
  TGroupHeader& group = f.Page.AddGroupHeader("GroupHeader1", MmToUnits(10), f.Data, "Bumonmei");
  group.StartNewPage = true;
  group.ReprintOnNewPage = true;
  TMemo& title = group.AddMemo("MemoTitle", {0, 0, MmToUnits(150), MmToUnits(10)});
  TBand& footer = f.Page.AddGroupFooter("GroupFooter1", MmToUnits(5), group);
  footer.AddMemo("MemoEnd", {0, 0, MmToUnits(150), MmToUnits(5)})
      .SetParts({TMemoPart::Literal("end "), TMemoPart::FieldOf("Bumonmei")});
  std::vector<std::string> entered;
  // The hook must run before the group header of the same row is laid out, or a ledger would start
  // under the previous title. The memo keeps its text between passes, so the second pass begins
  // with the title of the last ledger and relies on the hook to set it again for the first.
  f.Data.OnMasterRowEntered = [&](const TReportRowSource& row) {
    entered.push_back(row.FieldValue("Bumonmei").AsText());
    title.SetText("総勘定元帳　【" + row.FieldValue("Bumonmei").AsText() + "】");
  };
  f.AddRows("現金", 3);
  f.AddRows("普通預金", 60);  // header 10 mm + 47 rows on the first page
  f.AddRows("未払金", 2);
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 4u);
  const char* titles[] = {"総勘定元帳　【現金】", "総勘定元帳　【普通預金】",
                          "総勘定元帳　【普通預金】", "総勘定元帳　【未払金】"};
  for (size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(CountStartingWith(doc.Page(p), "総勘定元帳　【"), 1) << p;
    EXPECT_NE(FindRun(doc.Page(p), titles[p]), nullptr) << p;
  }
  // The group header takes 10 mm of the 247, which leaves 237 mm or 47 rows. The other 13 of the
  // 60 rows follow on the next page beneath the reprinted header.
  EXPECT_EQ(CountStartingWith(doc.Page(1), "row "), 47);
  EXPECT_EQ(CountStartingWith(doc.Page(2), "row "), 13);
  // Footers show the group that ended, not the row that ended it.
  EXPECT_NE(FindRun(doc.Page(0), "end 現金"), nullptr);
  EXPECT_NE(FindRun(doc.Page(2), "end 普通預金"), nullptr);
  EXPECT_NE(FindRun(doc.Page(3), "end 未払金"), nullptr);
  // The hook runs once per row (in each of the two passes).
  EXPECT_EQ(entered.size(), 2u * 65u);
}

TEST(ReportLayoutTest, StartNewPageAddsNoPageToAnEmptyOne) {
  TLedgerFixture f;
  TGroupHeader& group = f.Page.AddGroupHeader("GroupHeader1", MmToUnits(10), f.Data, "Bumonmei");
  // The first group also asks for a new page, yet it stays on page 1 below the report title,
  // because no row has been printed there. Just the change from "A" to "B" adds a page, and the
  // title is not repeated on it.
  group.StartNewPage = true;
  f.Page.SetReportTitle("ReportTitle1", MmToUnits(15))
      .AddMemo("MemoReport", {0, 0, MmToUnits(50), MmToUnits(10)})
      .SetText("月別報告");
  f.AddRows("A", 2);
  f.AddRows("B", 2);
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 2u);
  EXPECT_EQ(CountStartingWith(doc.Page(0), "row "), 2);
  EXPECT_NE(FindRun(doc.Page(0), "月別報告"), nullptr);
  EXPECT_EQ(FindRun(doc.Page(1), "月別報告"), nullptr);
}

TEST(ReportLayoutTest, TwoSidedPrintingStartsEveryGroupOnAnOddPage) {
  TLedgerFixture f;
  TGroupHeader& group = f.Page.AddGroupHeader("GroupHeader1", MmToUnits(10), f.Data, "Bumonmei");
  // OddPageStart is enough to start a new page; StartNewPage is not set here. A blank page is put
  // in when a group ends on an odd page: "A" ends on page 1, so page 2 is blank, while "B" ends on
  // page 4 and "C" follows directly on page 5.
  group.OddPageStart = true;
  group.ReprintOnNewPage = true;
  group.AddMemo("MemoGroup", {0, 0, MmToUnits(100), MmToUnits(10)})
      .SetParts({TMemoPart::Literal("ledger "), TMemoPart::FieldOf("Bumonmei")});
  f.AddRows("A", 5);    // page 1, then blank page 2
  f.AddRows("B", 60);   // pages 3 and 4
  f.AddRows("C", 5);    // page 5, then blank page 6
  // With the header reprinted, a page holds 47 rows, so 100 rows need three pages: 47 + 47 + 6.
  f.AddRows("D", 100);  // pages 7, 8, 9
  const TRenderedDocument doc = f.Prepare();
  ASSERT_EQ(doc.PageCount(), 9u);
  const std::pair<const char*, size_t> starts[] = {{"A", 0}, {"B", 2}, {"C", 4}, {"D", 6}};
  for (const auto& [name, index] : starts) {
    // The page header comes first on the page, ahead of the group header.
    EXPECT_EQ(doc.Page(index).Texts.front().Text, "総勘定元帳");
    EXPECT_NE(FindRun(doc.Page(index), std::string("ledger ") + name), nullptr) << name;
    EXPECT_EQ(doc.Page(index).Number % 2, 1);
  }
  EXPECT_TRUE(doc.Page(1).IsBlank());
  EXPECT_TRUE(doc.Page(5).IsBlank());
  EXPECT_FALSE(doc.Page(3).IsBlank());
  // Blank pages count both in the page number and in the total.
  EXPECT_NE(FindRun(doc.Page(8), "9 of 9"), nullptr);
}

TEST(ReportLayoutTest, DetailsPrintPerMasterRowUnlessTheirBandIsHidden) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  TVectorRowSource accounts({"code", "科目名"});
  accounts.AddRow({int64_t{111}, "現金"});
  accounts.AddRow({int64_t{121}, "普通預金"});
  accounts.AddRow({int64_t{211}, "未払金"});
  TVectorRowSource subs({"kamoku_CD", "補助科目名"});
  subs.AddRow({int64_t{121}, "みどり銀行"});
  subs.AddRow({int64_t{121}, "さくら銀行"});
  subs.AddRow({int64_t{211}, "家賃"});
  TDataBand& master = page.AddMasterData("MasterData1", MmToUnits(5), accounts);
  master.AddMemo("MemoName", {0, 0, MmToUnits(50), MmToUnits(5)}).SetDataField("科目名");
  // The child band has no height and prints nothing itself; the detail band hangs on it, so hiding
  // the child later turns the details off.
  TBand& child = page.AddChild("Child1", 0, master);
  // The last argument pairs a detail field with a master field: rows of `subs` print where their
  // kamoku_CD equals the `code` of the current account. Account 111 has no such rows and prints
  // just its own name.
  TDataBand& detail =
      page.AddDetailData("DetailData1", MmToUnits(5), child, master, subs, {{"kamoku_CD", "code"}});
  detail.AddMemo("MemoSub", {MmToUnits(10), 0, MmToUnits(50), MmToUnits(5)})
      .SetParts({TMemoPart::Literal("* "), TMemoPart::FieldOf("補助科目名")});

  page.SetSummary("ReportSummary1", MmToUnits(5))
      .AddMemo("MemoCodes", {0, 0, MmToUnits(50), MmToUnits(5)})
      .SetParts({TMemoPart::SumOf(detail, "kamoku_CD")});

  TRenderedDocument doc;
  PrepareReport(report, Measurer, doc);
  ASSERT_EQ(doc.PageCount(), 1u);
  EXPECT_EQ(TextsOf(doc.Page(0)),
            (std::vector<std::string>{"現金", "普通預金", "* みどり銀行", "* さくら銀行", "未払金",
                                      "* 家賃", "453"}));
  // The detail source is opened anew for each of the three master rows, including the one without
  // matches. There is a single pass, since no memo shows the total.
  EXPECT_EQ(subs.OpenCount(), 3);

  report.FindBand("child1").Visible = false;
  // Empties the document so that Page(0) below is the page of the second run.
  doc.Clear();
  PrepareReport(report, Measurer, doc);
  // Hidden details are not added up either: the sum is 0 instead of 121 + 121 + 211 = 453. The
  // open count stays at 3, so their source isn't even read.
  EXPECT_EQ(TextsOf(doc.Page(0)), (std::vector<std::string>{"現金", "普通預金", "未払金", "0"}));
  EXPECT_EQ(subs.OpenCount(), 3);
}

TEST(ReportLayoutTest, RowStyleShadesOnlyTheRowsItChooses) {
  TLedgerFixture f;
  TShape& shade = f.Data.AddShape("ShapeColor", {0, 0, MmToUnits(100), MmToUnits(5)});
  shade.Fill = ColorWhite;
  f.Data.OnRowStyle = [&](const TReportRowSource& row, TRowStyle& style) {
    const bool level3 = row.FieldValue("FlgA") == TReportValue(int64_t{3});
    // The fill is set on the row's style and not on the shape. Writing to the shape would change
    // the layout for the rows that follow; the last check makes sure its own fill is still white.
    style.SetFill(shade, level3 ? FromTColor(0x00E0E0E0) : ColorWhite);
  };
  f.AddRows("A", 2, 0);
  f.AddRows("A", 1, 3);
  f.AddRows("A", 2, 1);
  f.AddRows("A", 1, 3);
  const TRenderedDocument doc = f.Prepare();
  const TRgb grey{0xE0, 0xE0, 0xE0};
  std::vector<double> greyTops;
  int white = 0;
  for (const TRectItem& rect : doc.Page(0).Rects) {
    if (rect.Fill == grey) greyTops.push_back(rect.Box.Top);
    if (rect.Fill == ColorWhite) ++white;
  }
  // Flag 3 belongs to rows 3 and 6 of the six, which leaves four white rectangles. A rectangle
  // starts at the top of the band, one unit above the row's text.
  ASSERT_EQ(greyTops.size(), 2u);
  EXPECT_EQ(white, 4);
  EXPECT_TRUE(Near(greyTops[0], FindRun(doc.Page(0), "row 3")->Box.Top - 1));
  EXPECT_TRUE(Near(greyTops[1], FindRun(doc.Page(0), "row 6")->Box.Top - 1));
  // The layout itself is unchanged.
  EXPECT_EQ(*shade.Fill, ColorWhite);
}

TEST(ReportLayoutTest, SumsOverTheMasterBandInGroupFootersAndSummary) {
  TLedgerFixture f;
  TGroupHeader& group = f.Page.AddGroupHeader("GroupHeader1", 0, f.Data, "Bumonmei");
  TBand& footer = f.Page.AddGroupFooter("GroupFooter1", MmToUnits(5), group);
  TMemo& groupSum = footer.AddMemo("MemoGroupSum", {0, 0, MmToUnits(50), MmToUnits(5)});
  // The same sum covers a different range depending on its band: in a group footer it starts again
  // with each group, giving 3,000 and 12,000, and in the summary it runs over all rows, giving
  // 15,000. Totals also start afresh in the second pass, or the summary would show double.
  groupSum.SetParts({TMemoPart::SumOf(f.Data, "Amount")});
  groupSum.DisplayFormat = TDisplayFormat::Number("#,0");
  TBand& summary = f.Page.SetSummary("ReportSummary1", MmToUnits(5));
  TMemo& total = summary.AddMemo("MemoTotal", {0, 0, MmToUnits(50), MmToUnits(5)});
  total.SetParts({TMemoPart::Literal("合計 "), TMemoPart::SumOf(f.Data, "Amount")});
  total.DisplayFormat = TDisplayFormat::Number("%2.0n");
  f.AddRows("A", 2);  // 1000 + 2000
  f.AddRows("B", 3);  // 3000 + 4000 + 5000
  const TRenderedDocument doc = f.Prepare();
  const TRenderedPage& page = doc.Page(0);
  ASSERT_NE(FindRun(page, "3,000"), nullptr);
  // Row 3 prints "3,000" as well, but the footer of "A" is laid out before it, so the first match
  // is the group's sum.
  EXPECT_EQ(FindRun(page, "3,000")->Number, TReportValue(rtl::TCurrency::FromInt(3000)));
  EXPECT_NE(FindRun(page, "12,000"), nullptr);
  const TTextRun* grand = FindRun(page, "合計 15,000");
  ASSERT_NE(grand, nullptr);
  // The literal before the sum makes this memo's text more than a number, so its run carries no
  // value. The group sum, a memo with a single part, does carry one.
  EXPECT_TRUE(grand->Number.IsNull());
}

TEST(ReportLayoutTest, FieldsOfOtherSourcesAndTheInjectedClock) {
  TLedgerFixture f;
  TVectorRowSource head({"法人名", "施設名"});
  head.AddRow({"特定非営利活動法人みつばち", "本部"});
  f.Header.AddMemo("Memohoujinmei", {MmToUnits(100), 0, MmToUnits(80), MmToUnits(5)})
      .SetParts({TMemoPart::FieldOf("法人名", &head)});
  f.Header.AddSystemMemo("SysMemo2", {MmToUnits(100), MmToUnits(10), MmToUnits(80), MmToUnits(5)})
      .SetParts({TMemoPart::Date(), TMemoPart::Literal("   "), TMemoPart::Time()});
  // A fixed clock makes the date and time texts predictable. The expected text also shows that the
  // hour has no leading zero while minutes and seconds have one.
  f.Report.Clock = [] { return rtl::EncodeDate(2024, 3, 31) + rtl::EncodeTime(9, 5, 7, 0); };
  f.AddRows("A", 1);
  const TRenderedDocument doc = f.Prepare();
  EXPECT_NE(FindRun(doc.Page(0), "特定非営利活動法人みつばち"), nullptr);
  EXPECT_NE(FindRun(doc.Page(0), "2024/03/31   9:05:07"), nullptr);
}

TEST(ReportLayoutTest, StretchedMemosGrowTheirBandAndSplitAcrossPages) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  page.SetPaperSizeMm(100, 100);
  page.Margins = {10, 10, 10, 10};  // 80 mm = 302.36 units: 25 lines of 12
  TVectorRowSource rows({"Note"});
  std::string note;
  // Each of the 40 lines ends in a line break, so the memo has 41 lines, the last one empty. That
  // line takes up height but yields no text run.
  for (int i = 1; i <= 40; ++i) note += "注記" + std::to_string(i) + "\r\n";
  rows.AddRow({"短い"});
  rows.AddRow({note});
  rows.AddRow({"次の行"});
  TDataBand& data = page.AddMasterData("MasterData1", MmToUnits(5), rows);
  // Lets the band grow past its 5 mm when the memo's text needs more. The short notes need one
  // line of 12 units and fit the 18.9 units of the band as it is.
  data.Stretch = true;
  data.AddMemo("MemoNote", {0, 0, MmToUnits(60), MmToUnits(5)}).SetDataField("Note");
  TRenderedDocument doc;
  PrepareReport(report, Measurer, doc);
  ASSERT_EQ(doc.PageCount(), 3u);
  // The long note does not fit after the first row: it starts a page, fills
  // it line by line and goes on on the next.
  EXPECT_EQ(TextsOf(doc.Page(0)), std::vector<std::string>{"短い"});
  const std::vector<std::string> second = TextsOf(doc.Page(1));
  ASSERT_EQ(second.size(), 25u);
  EXPECT_EQ(second.front(), "注記1");
  EXPECT_EQ(second.back(), "注記25");
  const std::vector<std::string> third = TextsOf(doc.Page(2));
  ASSERT_EQ(third.size(), 16u);  // 15 lines (and an empty one), the next row
  EXPECT_EQ(third.front(), "注記26");
  EXPECT_EQ(third.back(), "次の行");
  // A split must fall between lines: no line may reach into the bottom margin, which begins at 90
  // mm.
  for (const TTextRun& run : doc.Page(1).Texts) EXPECT_LE(run.Box.Bottom(), MmToUnits(90));
}

// Six columns of labels, 27 mm wide at 0, 33, ... 165 mm; bands of 40 mm.
TEST(ReportLayoutTest, PageColumnsFillDownThenAcross) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  // The order is left, top, right, bottom. The height left for bands is 297 - 11.5 - 4 = 281.5 mm,
  // which holds seven bands of 40 mm.
  page.Margins = {9, 11.5, 9, 4};
  page.ColumnPositionsMm = {0, 33, 66, 99, 132, 165};
  page.ColumnWidthMm = 27;
  TVectorRowSource rows({"科目名"});
  for (int i = 1; i <= 50; ++i) rows.AddRow({"科目" + std::to_string(i)});
  TDataBand& data = page.AddMasterData("MasterData1", MmToUnits(40), rows);
  data.AddMemo("MemoName", {0, 0, MmToUnits(27), MmToUnits(40)}).SetDataField("科目名");
  TRenderedDocument doc;
  PrepareReport(report, Measurer, doc);
  ASSERT_EQ(doc.PageCount(), 2u);
  // Seven bands in each of six columns make 42 labels; the other 8 of the 50 go to the second
  // page.
  EXPECT_EQ(doc.Page(0).Texts.size(), 42u);
  // The eighth label is the first that doesn't fit in the first column, so it moves to the top of
  // the second, at 33 mm from the left margin.
  const TTextRun* eighth = FindRun(doc.Page(0), "科目8");
  ASSERT_NE(eighth, nullptr);
  EXPECT_TRUE(Near(eighth->Box.Left, MmToUnits(9 + 33)));
  EXPECT_TRUE(Near(eighth->Box.Top, MmToUnits(11.5) + 1));
  const TTextRun* last = FindRun(doc.Page(0), "科目42");
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(Near(last->Box.Left, MmToUnits(9 + 165)));
}

TEST(ReportLayoutTest, TwoMasterBandsSideBySide) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  TVectorRowSource left({"科目名"});
  TVectorRowSource right({"科目名"});
  for (const char* name : {"現金", "普通預金", "未収金"}) left.AddRow({name});
  for (const char* name : {"未払金", "正味財産"}) right.AddRow({name});
  TDataBand& l = page.AddMasterData("MasterData1", MmToUnits(5), left);
  l.AddMemo("MemoL", {0, 0, MmToUnits(90), MmToUnits(5)}).SetDataField("科目名");
  TDataBand& r = page.AddMasterData("MasterData2", MmToUnits(5), right);
  r.AddMemo("MemoR", {MmToUnits(95), 0, MmToUnits(90), MmToUnits(5)}).SetDataField("科目名");
  // Pairs the two bands so that their rows advance together from the same top, instead of the
  // second band following after the last row of the first. The memos' own left positions keep them
  // from overlapping.
  page.SetSideBySide(l, r);
  TRenderedDocument doc;
  PrepareReport(report, Measurer, doc);
  const TRenderedPage& p = doc.Page(0);
  ASSERT_EQ(p.Texts.size(), 5u);
  EXPECT_TRUE(Near(FindRun(p, "現金")->Box.Top, FindRun(p, "未払金")->Box.Top));
  EXPECT_TRUE(Near(FindRun(p, "普通預金")->Box.Top, FindRun(p, "正味財産")->Box.Top));
  // The left source has one row more than the right. Its third row still prints, two band heights
  // below the first, with nothing beside it.
  EXPECT_TRUE(Near(FindRun(p, "未収金")->Box.Top - FindRun(p, "現金")->Box.Top, MmToUnits(10)));
}

TEST(ReportLayoutTest, HiddenZerosSuppressedRepeatsAndHiddenObjects) {
  TLedgerFixture f;
  f.Report.FindMemo("memoamount").HideZeros = true;
  TMemo& group = f.Data.AddMemo("MemoGroup", {MmToUnits(80), 0, MmToUnits(30), MmToUnits(5)});
  group.SetDataField("Bumonmei");
  group.SuppressRepeated = true;
  f.Report.FindMemo("HeaderText").Visible = false;
  f.Rows.AddRow({"X", int64_t{1}, rtl::TCurrency::FromInt(0), int64_t{0}});
  f.Rows.AddRow({"X", int64_t{2}, rtl::TCurrency::FromInt(5), int64_t{0}});
  f.Rows.AddRow({"Y", int64_t{3}, TReportValue(), int64_t{0}});
  const TRenderedDocument doc = f.Prepare();
  // Row 1 shows no amount because it is zero, and row 3 none because it is null. The second "X" is
  // left out as a repeat, while "Y" prints because the value changed. The page header's text is
  // missing because its memo is hidden.
  EXPECT_EQ(TextsOf(doc.Page(0)),
            (std::vector<std::string>{"row 1", "X", "row 2", " 5", "row 3", "Y", "1 of 1"}));
}

// The monthly report's columns: thirteen of trunc((297 - 15 - 80) / 13) =
// 15 mm from 70 mm, on A4 landscape.
TEST(ReportLayoutTest, MonthlyColumnsPlacedInMillimetres) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  TVectorRowSource rows({"科目名", "m1"});
  rows.AddRow({"現金", rtl::TCurrency::FromInt(1234567)});
  TBand& header = page.SetPageHeader("PageHeader1", MmToUnits(10));
  TDataBand& data = page.AddMasterData("MasterData1", MmToUnits(5), rows);
  for (int k = 0; k < 13; ++k) {
    // These memos get provisional positions and widths; the loop below finds them by name and
    // moves them. Names are looked up across the whole report, so the header uses 3 to 15 and the
    // data band 34 to 46.
    header.AddMemo("Memo" + std::to_string(k + 3), {0, 0, 10, MmToUnits(10)});
    data.AddMemo("Memo" + std::to_string(k + 34), {0, 0, 10, MmToUnits(5)});
  }
  TLine& line = data.AddLine("Line3", {0, MmToUnits(5), 10, 0});

  page.SetPaperSize(PaperA4);
  // The orientation must be set before the column width is worked out, since PaperWidthMm swaps
  // the sides for landscape. On portrait paper the same formula would give trunc(115 / 13) = 8 mm.
  page.Orientation = TOrientation::Landscape;
  page.Margins = {15, 10, 10, 5};
  const int n = 13;
  const int c = static_cast<int>((page.PaperWidthMm() - 15 - 80) / n);
  ASSERT_EQ(c, 15);
  for (int k = 0; k < n; ++k) {
    TMemo& head = report.FindMemo("memo" + std::to_string(k + 3));
    head.SetText(std::to_string(k + 1) + "月");
    head.Left = MmToUnits(k * c + 70);
    head.Width = MmToUnits(c);
    TMemo& cell = report.FindMemo("memo" + std::to_string(k + 34));
    cell.SetDataField("m1");
    cell.Left = MmToUnits(k * c + 70);
    cell.Width = MmToUnits(c);
  }
  report.FindLine("line3").Width = MmToUnits(n * c + 70);
  TRenderedDocument doc;
  PrepareReport(report, Measurer, doc);
  const TRenderedPage& p = doc.Page(0);
  EXPECT_TRUE(Near(p.Width, MmToUnits(297)));
  for (int k = 0; k < n; ++k) {
    const TTextRun* head = FindRun(p, std::to_string(k + 1) + "月");
    ASSERT_NE(head, nullptr);
    // Memo positions count from the left margin, so the page position is 15 mm of margin plus 70
    // mm plus 15 mm for each column before it.
    EXPECT_TRUE(Near(UnitsToMm(head->Box.Left), 15 + 70 + 15 * k));
    EXPECT_TRUE(Near(UnitsToMm(head->Box.Width), 15));
  }
  ASSERT_EQ(p.Lines.size(), 1u);
  // The line found by name is the one drawn: its length is the new width, 13 * 15 + 70 = 265 mm.
  EXPECT_TRUE(Near(UnitsToMm(p.Lines[0].To.X - p.Lines[0].From.X), 265));
  (void)line;
}

TEST(ReportLayoutTest, PaperSizesAndOrientation) {
  TReport report;
  TReportPage& page = report.AddPage("Page1");
  const std::tuple<int, double, double> papers[] = {
      {PaperA4, 210, 297}, {PaperA3, 297, 420}, {PaperA5, 148, 210}, {PaperB5, 182, 257}};
  for (const auto& [code, w, h] : papers) {
    page.SetPaperSize(code);
    // Set again for each paper because the previous round left the page in landscape. The B5
    // expected here is the JIS size, not the ISO one of 176 x 250 mm.
    page.Orientation = TOrientation::Portrait;
    EXPECT_EQ(page.PaperWidthMm(), w);
    EXPECT_EQ(page.PaperHeightMm(), h);
    page.Orientation = TOrientation::Landscape;
    EXPECT_EQ(page.PaperWidthMm(), h);
  }
  // An unknown paper code is refused with an exception. Giving a size in millimetres changes the
  // code to PaperCustom, so the code never names a standard paper that the page no longer has.
  EXPECT_THROW(page.SetPaperSize(7), rtl::Exception);
  page.SetPaperSizeMm(100, 50);
  EXPECT_EQ(page.PaperSize(), PaperCustom);
}

}  // namespace
}  // namespace fw
