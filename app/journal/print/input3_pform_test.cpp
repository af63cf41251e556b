// The slip print and the journal book over real tables: the department
// choice, the source of the lines, "WTBL8" as written, the options kept in
// "Regist", the period in "Head", the fields checked before anything is
// printed, and what the laid-out pages show.
#include "app/journal/print/input3_pform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/journal/print/input3_pform2.h"
#include "app/journal/print/testing/print_books.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

namespace app::journal::print {
namespace {

using testing::Day;
using testing::TLineDef;

// Item of the department list: 0 "自動按分", then BUMON codes 0, 1, 2, 3.
constexpr int32_t APPORTIONMENT_ITEM = 0;
constexpr int32_t SUMMARY_ITEM = 1;
constexpr int32_t HONBU_ITEM = 2;
constexpr int32_t JIGYO_A_ITEM = 3;

// The texts of each laid-out page, joined.
std::vector<std::string> PageTexts(fw::TReport& report) {
  fw::TFixedPitchMeasurer measurer;
  fw::TRenderedDocument document;
  fw::PrepareReport(report, measurer, document);
  std::vector<std::string> pages;
  for (const fw::TRenderedPage& page : document.Pages()) {
    std::string text;
    for (const fw::TTextRun& run : page.Texts) text += run.Text + "|";
    pages.push_back(text);
  }
  return pages;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TLineDef At(TLineDef line, int32_t sub) {
  line.SubNo = sub;
  return line;
}

class Input3PformTest : public testing::TPrintBooks {
protected:
  // "WTBL8" as "block/position:slip-line kind" ("-" for blank and empty).
  std::vector<std::string> SlipTable() {
    std::vector<std::string> out;
    for (const TSlipRow& row : ReadSlipTable(*FDM)) {
      out.push_back(std::to_string(row.SNo1) + "/" + std::to_string(row.SNo2) + ":" +
                    std::to_string(row.SNo) + "-" +
                    (row.Line ? std::to_string(row.Line->SubNo) : std::string("-")) + " " +
                    (row.FlgC ? std::to_string(*row.FlgC) : std::string("-")));
    }
    return out;
  }

  std::unique_ptr<TSlipPrintout> PrintNumbers(TInput3Pform& form, int32_t item, int32_t first,
                                              int32_t last) {
    form.FormShow();
    form.Department().Change(item);
    form.Order = 1;
    form.FirstNo = std::to_string(first);
    form.LastNo = std::to_string(last);
    return form.Execute();
  }
};

TEST_F(Input3PformTest, ANineLineSlipPrintsOnTwoFormsNumberedDashTwo) {
  std::vector<TLineDef> lines;
  for (int sub = 1; sub <= 9; ++sub) {
    lines.push_back(At({12, Day(5, 1), "51100", "21100", 1000 * sub, 1}, sub));
  }
  lines.push_back({13, Day(5, 2), "11100", "41100", 5000, 1});
  AddLines(lines);
  TInput3Pform form(*FDM, FSink);
  form.FormShow();
  form.Department().Change(HONBU_ITEM);
  EXPECT_EQ(FDM->State().BumonKind, 1);
  form.Layout = 0;
  form.From = {"2025", "5", "1"};
  form.To = {"2025", "5", "31"};
  std::unique_ptr<TSlipPrintout> printout = form.Execute();
  ASSERT_NE(printout, nullptr);
  const std::vector<std::string> table = SlipTable();
  ASSERT_EQ(table.size(), 21u);
  EXPECT_EQ(table[7], "2/1:12-8 2");
  EXPECT_EQ(table[9], "2/3:12-- -");
  EXPECT_EQ(table[14], "3/1:13-1 2");

  // One slip form a page; the second form of slip 12 is its page 2, in
  // the era's dates, with the block's totals.
  const std::vector<std::string> pages = PageTexts(printout->Report());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(Has(pages[0], "伝票番号　12-1")) << pages[0];
  EXPECT_TRUE(Has(pages[1], "伝票番号　12-2")) << pages[1];
  EXPECT_TRUE(Has(pages[0], "振替伝票"));
  EXPECT_TRUE(Has(pages[0], "令和07年05月01日")) << pages[0];
  EXPECT_TRUE(Has(pages[0], "28,000")) << pages[0];  // 1 000 + ... + 7 000
  EXPECT_TRUE(Has(pages[1], "17,000")) << pages[1];  // 8 000 + 9 000
  EXPECT_TRUE(Has(pages[0], "本部"));
  EXPECT_TRUE(FSink.Shown.empty());
}

// The common line of slip 20 is the only line printed for the
// apportionment pseudo-department, while the slip has two lines in the
// journal: its form is padded, slip 21 gets its own.
TEST_F(Input3PformTest, TheApportionmentPrintNeverPutsTheNextSlipUnderASlip) {
  AddLines({{20, Day(5, 1), "51100", "11100", 1000, 0},
            At({20, Day(5, 1), "51100", "11100", 300, 1}, 2),
            {21, Day(5, 2), "51100", "11100", 2000, 0}});
  TInput3Pform form(*FDM, FSink);
  ASSERT_NE(PrintNumbers(form, APPORTIONMENT_ITEM, 20, 21), nullptr);
  EXPECT_EQ(FDM->State().BumonKind, 999);
  const std::vector<std::string> table = SlipTable();
  ASSERT_EQ(table.size(), 14u);
  EXPECT_EQ(table[0], "1/1:20-1 2");
  EXPECT_EQ(table[1], "1/2:20-- -");
  EXPECT_EQ(table[7], "2/1:21-1 2");
}

TEST_F(Input3PformTest, ACommonLineOfASummaryPrintsOnceWithoutShares) {
  AddLines({{30, Day(6, 1), "51100", "11100", 10000, 0}});
  TInput3Pform form(*FDM, FSink);
  form.Apportion = 0;
  ASSERT_NE(PrintNumbers(form, SUMMARY_ITEM, 30, 30), nullptr);
  EXPECT_EQ(FDM->State().BumonKind, 0);
  EXPECT_TRUE(form.ApportionShown());
  // The shares of the two combined departments (500 and 300 per mille).
  std::vector<TSlipRow> rows = ReadSlipTable(*FDM);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].Line->Lkingaku, totals::testing::Yen(5000));
  EXPECT_EQ(rows[1].Line->Lkingaku, totals::testing::Yen(3000));

  form.Apportion = 1;
  ASSERT_NE(form.Execute(), nullptr);
  rows = ReadSlipTable(*FDM);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].Line->Lkingaku, totals::testing::Yen(8000));
  EXPECT_EQ(rows[0].Line->Bumonmei, "自動按分");
  EXPECT_FALSE(rows[1].Line);
}

// With one numbering for all departments the slip print limits no
// department, but a summary's common line still prints as its shares only:
// its combined row as well would count the amount twice.
TEST_F(Input3PformTest, OneNumberingNeverPrintsASummarysCommonLineTwice) {
  {
    auto head = Open(FDM->Data(), "Head");
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName("PM1")->SetAsInteger(2);
    head->Post();
  }
  AddLines({{30, Day(6, 1), "51100", "11100", 10000, 0}});
  TInput3Pform form(*FDM, FSink);
  ASSERT_NE(PrintNumbers(form, SUMMARY_ITEM, 30, 30), nullptr);
  EXPECT_EQ(FDM->State().BumonMode, 2);
  rtl::TCurrency printed;
  for (const TSlipRow& row : ReadSlipTable(*FDM)) {
    if (row.Line) printed += row.Line->Lkingaku;
  }
  EXPECT_EQ(printed, totals::testing::Yen(8000));  // 5 000 + 3 000
}

TEST_F(Input3PformTest, KindsAreSplitOnlyWhenAskedAndMergedExceptOneLineForms) {
  AddLines({{40, Day(5, 1), "51100", "11100", 100, 1},
            At({40, Day(5, 1), "11100", "41100", 200, 1}, 2)});
  struct TCase {
    int32_t Layout, ByKind;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {0, 1, {"1/1:40-1 2", "1/2:40-2 1", "1/3:40-- -"}},
      {0, 0, {"1/1:40-1 2", "1/2:40-2 2", "1/3:40-- -"}},
      {5, 1, {"1/1:40-1 0", "2/1:40-2 1"}},
      {2, 1, {"1/1:40-1 2", "1/2:40-2 1"}},
  };
  for (const TCase& c : cases) {
    TInput3Pform form(*FDM, FSink);
    form.FormShow();
    form.Department().Change(HONBU_ITEM);
    form.Layout = c.Layout;
    form.ByKind = c.ByKind;
    form.Order = 1;
    form.FirstNo = form.LastNo = "40";
    ASSERT_NE(form.Execute(), nullptr) << c.Layout;
    std::vector<std::string> table = SlipTable();
    table.resize(std::min(table.size(), c.Rows.size()));
    EXPECT_EQ(table, c.Rows) << "layout " << c.Layout << " kinds " << c.ByKind;
  }
}

// The options that show or hide objects of the layouts, by the names the
// layouts give them.
TEST_F(Input3PformTest, OptionsShowAndHideTheLayoutsNamedObjects) {
  AddLines({{60, Day(5, 1), "11100", "41100", 4000, 1}});
  struct TCase {
    int32_t Layout, PrintNumbers, BumonInText, Receipt;
    bool Number, Department, ReceiptShown;
  };
  const TCase cases[] = {
      {2, 0, 0, 0, true, true, true},
      {2, 1, 1, 1, false, false, false},
      {0, 0, 0, 0, true, true, false},
  };
  for (const TCase& c : cases) {
    TInput3Pform form(*FDM, FSink);
    form.FormShow();
    form.Department().Change(HONBU_ITEM);
    form.Layout = c.Layout;
    form.PrintNumbers = c.PrintNumbers;
    form.BumonInText = c.BumonInText;
    form.Receipt = c.Receipt;
    form.Order = 1;
    form.FirstNo = form.LastNo = "60";
    std::unique_ptr<TSlipPrintout> printout = form.Execute();
    ASSERT_NE(printout, nullptr);
    fw::TReport& report = printout->Report();
    EXPECT_EQ(report.FindMemo("memoMask").Visible, !c.Number);
    EXPECT_EQ(report.FindMemo("memoBmei").Visible, c.Department);
    EXPECT_TRUE(report.FindBand("GroupHeader1").StartNewPage);
    const std::string page = PageTexts(report).at(0);
    EXPECT_EQ(Has(page, "伝票番号　60-1"), c.Number) << page;
    EXPECT_EQ(Count(page, "|本部|"), c.Department ? 1u : 0u) << page;
    EXPECT_EQ(Has(page, "領　収　書"), c.ReceiptShown) << page;
  }
}

TEST_F(Input3PformTest, AFieldThatIsNoNumberOrNoDateIsNamedAndNothingIsPrinted) {
  AddLines({{1, Day(5, 1), "51100", "11100", 100, 1}});
  struct TCase {
    int32_t Order;
    TDateTexts From;
    std::string FirstNo, LastNo;
    const char* Message;
  };
  const TCase cases[] = {
      {1, {}, "12a", "13", "開始伝票番号は 0 以上の整数で入力してください。"},
      {1, {}, "1", "", "終了伝票番号は 0 以上の整数で入力してください。"},
      {1, {}, "-1", "3", "開始伝票番号は 0 以上の整数で入力してください。"},
      {0, {"2025", "4", "31"}, "", "", "期間範囲の開始日付に誤りがあります。"},
      {0, {"1989", "4", "1"}, "", "", "期間範囲の開始日付に誤りがあります。"},
      {0, {"２０２５", "4", "1"}, "", "", "期間範囲の開始日付に誤りがあります。"},
  };
  for (const TCase& c : cases) {
    TInput3Pform form(*FDM, FSink);
    form.FormShow();
    form.Department().Change(HONBU_ITEM);
    form.Order = c.Order;
    form.FirstNo = c.FirstNo;
    form.LastNo = c.LastNo;
    if (c.Order == 0) form.From = c.From;
    FSink.Shown.clear();
    EXPECT_EQ(form.Execute(), nullptr) << c.Message;
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{c.Message});
    // "WTBL8" keeps the layout it had: nothing was printed.
    EXPECT_EQ(Open(FDM->Work(), "WTBL8")->FindField("FlgC"), nullptr) << c.Message;
  }
}

TEST_F(Input3PformTest, OptionsAndThePeriodAreKeptAndTheSingleSlipOverridesTheRange) {
  {
    TInput3Pform form(*FDM, FSink);
    form.FormShow();
    form.Layout = 7;
    form.Order = 0;
    form.Counterpart = 1;
    form.ByKind = 1;
    form.Apportion = 1;
    form.FirstNo = "5";
    form.LastNo = "9";
    form.From = {"2025", "6", "1"};
    form.To = {"2025", "6", "30"};
    form.FormClose();
  }
  EXPECT_EQ(Regist("P1"), 7);
  EXPECT_EQ(Regist("P10"), 1);
  TInput3Pform again(*FDM, FSink);
  again.FormShow();
  EXPECT_EQ(again.Layout, 7);
  EXPECT_EQ(again.Counterpart, 1);
  EXPECT_EQ(again.Apportion, 1);
  EXPECT_EQ(again.FirstNo, "5");
  EXPECT_EQ(again.From.Month, "6");
  EXPECT_EQ(again.To.Day, "30");

  TInput3Pform single(*FDM, FSink);
  single.TanpyoF = 1;
  single.TanpyoNo = "12";
  single.FormShow();
  EXPECT_EQ(single.Order, 1);
  EXPECT_EQ(single.FirstNo, "12");
  EXPECT_EQ(single.LastNo, "12");
}

TEST_F(Input3PformTest, TheJournalBookOfADepartmentShowsItsLinesAndItsShares) {
  AddLines({{50, Day(5, 1), "51100", "11100", 10000, 0},
            {51, Day(5, 1), "51100", "11100", 700, 2},
            {52, Day(5, 2), "51100", "11100", 900, 1},
            {53, Day(5, 3), "11100", "41100", 1234567, 2}});
  TInput3Pform2 book(*FDM, FSink);
  book.FormShow();
  book.Department().Change(JIGYO_A_ITEM);
  book.From = {"2025", "5", "1"};
  book.To = {"2025", "5", "31"};
  std::unique_ptr<TJournalBookPrintout> printout = book.Execute();
  ASSERT_NE(printout, nullptr);
  // Slip 50's share (300 per mille), slip 51 and slip 53; not slip 52.
  EXPECT_EQ(printout->RowCount(), 3u);
  std::vector<std::string> pages = PageTexts(printout->Report());
  ASSERT_EQ(pages.size(), 2u);  // a page a day
  EXPECT_TRUE(Has(pages[0], "3,000")) << pages[0];
  EXPECT_TRUE(Has(pages[0], "仕　訳　日　記　帳"));
  EXPECT_TRUE(Has(pages[0], "- 1 -"));
  EXPECT_EQ(Count(pages[0], "事業Ａ|"), 3u) << pages[0];
  EXPECT_TRUE(Has(pages[1], "1,234,567"));
  EXPECT_TRUE(Has(pages[1], "令和07年05月03日")) << pages[1];
  EXPECT_FALSE(Has(pages[0] + pages[1], "900"));

  // One run on without page numbers, without department names.
  book.Paging = 1;
  book.PageNumbers = 1;
  book.ShowBumon = 1;
  pages = PageTexts(book.Execute()->Report());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(Has(pages[0], "- 1 -"));
  // The department heads the page and no longer ends each row.
  EXPECT_EQ(Count(pages[0], "事業Ａ|"), 1u) << pages[0];
  // The head's period is written; the facility name loses its blanks.
  auto head = Open(FDM->Work(), "Head");
  EXPECT_EQ(head->FieldByName("自期日")->AsDateTime(), Day(5, 1));
  EXPECT_EQ(head->FieldByName("施設名")->AsString(), "事業Ａ");
  book.FormClose();
  EXPECT_EQ(Regist("P3"), 1);
}

}  // namespace
}  // namespace app::journal::print
