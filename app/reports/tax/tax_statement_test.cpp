// A small year across the rate change of 2019-10-01, run through the
// period dialog of each method: the statement's sheet, its class totals and
// lists, and the text of the prints, against hand-made figures.
#include "app/reports/tax/tax_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reports/tax/simplified_statement.h"
#include "app/reports/tax/tax_prints.h"
#include "app/shell/data_module.h"
#include "app/totals/tax/tax_dialogs.h"
#include "app/totals/tax/tax_tables.h"
#include "app/totals/tax/testing/tax_fixture.h"
#include "engine/components/korval_query.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

namespace app::reports::tax {
namespace {

using totals::tax::testing::Day;
using totals::tax::testing::Yen;
using TRows = std::vector<std::vector<std::string>>;

// Gives the tests books with one department, five accounts and an organisation name, and helpers
// that run a period dialog and read a print back as text. The tests put in their own slip lines,
// so the figures they expect can be recomputed from the lines at their start.
class TaxStatementTest : public totals::tax::testing::TTaxFixture {
protected:
  void SetUp() override {
    TTaxFixture::SetUp();
    AddDepartment(1, "本部", true, 1);
    AddAccounts({1}, {
                         {"1110", "現金", 0, 1, 0},
                         {"4110", "事業収益", 0, 2, 1},
                         {"4120", "受取会費", 0, 2, 1},
                         {"4130", "受取補助金", 0, 2, 1},
                         {"5110", "仕入", 0, 2, 0},
                     });
    FDM->WkamokuCopy();
    auto head = Open(FDM->Work(), "Head");
    head->Append();
    head->FieldByName("法人名")->SetAsString("特定非営利活動法人みつばち");
    head->Post();
    // The prints then give western years, such as "2019年 4月 1日から", which the tests look for.
    FDM->State().SeirekiFlg = 1;
  }

  // Takes the base dialog, so the standard and the simplified method share one year, 2019-04-01 to
  // 2020-03-31, with the rate change in its middle. It has to run before a statement is created,
  // because the statement shows what the run left behind.
  void Period(totals::TPeriodDialog& dialog) {
    dialog.From = totals::TDateFields::Of(Day(4, 1, 2019));
    dialog.To = totals::TDateFields::Of(Day(3, 31, 2020));
    // ASSERT needs a function returning void, and a failure leaves only this helper, not the
    // calling test.
    ASSERT_TRUE(dialog.Execute());
  }

  // Every text of the prepared print, one string per text run.
  static std::vector<std::string> PrintTexts(TTaxPrint& print) {
    fw::TRenderedDocument document;
    const fw::TFixedPitchMeasurer measurer;
    fw::PrepareReport(print.Report, measurer, document);
    std::vector<std::string> texts;
    for (const fw::TRenderedPage& page : document.Pages()) {
      for (const fw::TTextRun& run : page.Texts) texts.push_back(run.Text);
    }
    return texts;
  }
  // A match inside a longer text counts, so an expected figure needs neither its padding nor its
  // unit.
  static bool Printed(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(TaxStatementTest, StandardMethodYearAcrossTheRateChange) {
  // Only one side of each slip carries a class; the cash side is blank. Class 1 sums to 2,180,000
  // of sales and 760,000 of purchases, class 0 to 500,000 and class 4 to 300,000.
  AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "1", 1080000, 1, "売上"},
               {2, Day(11, 1, 2019), "1110", "", "4110", "1", 1100000, 1, "売上"},
               {3, Day(6, 1, 2019), "1110", "", "4120", "0", 500000, 1, "会費"},
               {4, Day(7, 1, 2019), "1110", "", "4130", "4", 300000, 1, "補助金"},
               {5, Day(8, 1, 2019), "5110", "1", "1110", "", 540000, 1, "仕入"},
               {6, Day(12, 1, 2019), "5110", "1", "1110", "", 220000, 1, "仕入"}});
  totals::tax::TSyohizei dialog(*FDM, FSink);
  dialog.FormActivate();
  Period(dialog);

  Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
  statement.FormShow();
  // The sheet computes at the rates of the period start.
  EXPECT_EQ(statement.FormulaCaptions()[1], "( 5 + 6 ) / 1.08 * 0.063 * [X]");
  // aa1 is 1,080,000 + 1,100,000, and aa1a takes all of it at 8 %, the November sale included:
  // 2,180,000 / 1.08 = 2,018,518.5, cut. E3 adds the 500,000 of aa0. E1 is 2,018,518 / 2,518,518 =
  // 80.147 %, rounded to 80.15, and E4 is 300,000 / (2,518,518 + 300,000) = 10.64 %. F10 is aa1a
  // cut to thousands, and F11 is 2,018,000 * 0.063 = 127,134.
  const std::vector<std::pair<const char*, const char*>> fields = {
      {"aa0", "500000"},  {"aa1", "2180000"}, {"aa1a", "2018518"}, {"aa4", "300000"},
      {"bb1", "760000"},  {"E1", "80.15000"}, {"E3", "2518518"},   {"E4", "10.64000"},
      {"E7", "10.64000"}, {"F10", "2018000"}, {"F11", "127134"},   {"F12", "35532"},
      {"F13", "0"},       {"F14", "3780"},    {"F15", "31752"},    {"E21", "95300"},
      {"E22", "25700"},   {"E23", "121000"},  {"E11", ""}};
  // For F12 the tax is cut before the ratio applies: 760,000 / 1.08 * 0.063 = 44,333, then 80.15 %
  // of it is 35,532; without the first cut it would be 35,533. F14 is 10.64 % of F12, cut to
  // 3,780, and F15 the remaining 31,752. E21 is 127,134 - 31,752 = 95,382, cut to hundreds, and
  // E23 is 95,300 + 25,700.
  for (const auto& [name, text] : fields) EXPECT_EQ(statement.FieldText(name), text) << name;
  EXPECT_EQ(statement.Tint("E1"), TFieldTint::Yellow);
  EXPECT_EQ(statement.Tint("E4"), TFieldTint::Yellow);

  // Method B splits ② and ③; the ratios stay.
  statement.SetMethod(1);
  // The whole 35,532 moves to E12a, and F12 turns blank rather than zero.
  EXPECT_EQ(statement.FieldText("E12a"), "35532");
  EXPECT_EQ(statement.FieldText("E12b"), "0");
  EXPECT_EQ(statement.FieldText("F12"), "");
  EXPECT_EQ(statement.FieldText("E1"), "80.15000");
  EXPECT_EQ(statement.LineCaption("E12"), "②通常の控除仕入税額（個別対応）");
  // The sheet print further down expects the caption of method A, so the method has to be set back
  // first.
  statement.SetMethod(0);

  // The pages' grids.
  const auto page = [&](int index, const std::vector<std::string>& names) {
    TRows rows;
    // Preparing comes before Page is read, because the list pages stay closed until then.
    // DisplayText gives the cells as the grid shows them, with separators and with zero as a
    // blank.
    statement.PreparePage(index);
    korval::TKORVALDBDataSet& q = *statement.Page(index);
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (const std::string& n : names) row.push_back(q.FieldByName(n)->DisplayText());
    }
    return rows;
  };
  // An account's sum appears in kin and again in the column of its class, kin0, kin1 or kin4.
  EXPECT_EQ(page(0, {"code", "kin", "kin0", "kin1", "kin4"}),
            (TRows{{"4110", "2,180,000", "", "2,180,000", ""},
                   {"4120", "500,000", "500,000", "", ""},
                   {"4130", "300,000", "", "", "300,000"}}));
  EXPECT_EQ(page(1, {"code", "kin1"}), (TRows{{"5110", "760,000"}}));
  // Unlike the sheet, the list takes the tax at the rate of each slip's own date: 1,080,000 * 8 /
  // 108 = 80,000 in May, but 1,100,000 * 10 / 110 = 100,000 in November. The slips of class 0 and
  // class 4 do not appear here.
  EXPECT_EQ(page(4, {"hizuke", "code", "kin2", "kin3", "kin4"}),
            (TRows{{"19/05/01", "4110", "1,080,000", "", "80,000"},
                   {"19/11/01", "4110", "1,100,000", "", "100,000"},
                   {"19/08/01", "5110", "540,000", "40,000", ""},
                   {"19/12/01", "5110", "220,000", "20,000", ""}}));
  // Six slips with one classified side each give six rows; the blank cash sides are left out.
  EXPECT_EQ(page(3, {"denpyoNo", "zeikubun"}).size(), 6u);

  // The prints: the sheet with its rates and lines, the lists with sums.
  auto sheet = MakeTaxPrint(statement, Tsyohizei_fm::SheetPage);
  const std::vector<std::string> sheetTexts = PrintTexts(*sheet);
  for (const char* text :
       {"消費税本則計算", "特定非営利活動法人みつばち", "2019年 4月 1日から", "2020年 3月31日まで",
        "2,180,000円", "(1b)      2,018,518円(税抜)",
        "80.15 =       2,018,518 /       2,518,518 * 100", "127,134円", "95,300円", "25,700円",
        "121,000円", "一括比例配分方式A", "( 5 + 6 ) / 1.08 * 0.063 * [X]"}) {
    EXPECT_TRUE(Printed(sheetTexts, text)) << text;
  }
  auto accounts = MakeTaxPrint(statement, 0);
  const std::vector<std::string> listTexts = PrintTexts(*accounts);
  // 2,980,000 is the sum line: 2,180,000 + 500,000 + 300,000.
  for (const char* text : {"消費税計算", "受取補助金", "2,980,000", "合　計"}) {
    EXPECT_TRUE(Printed(listTexts, text)) << text;
  }
  auto taxed = MakeTaxPrint(statement, 4);
  const std::vector<std::string> taxedTexts = PrintTexts(*taxed);
  // The sums of the two tax columns: 80,000 + 100,000 for the sales and 40,000 + 20,000 for the
  // purchases.
  for (const char* text : {"仕訳明細書（２）", "180,000", "60,000", "19/11/01"}) {
    EXPECT_TRUE(Printed(taxedTexts, text)) << text;
  }
  statement.FormClose();
}

// The two lists show the sides by account, then by slip number as text
// ("100000-01" before "99999-01") or by date; the sides of one slip and
// line, or of one day, in the order they were numbered (debit first). The
// print of a list follows its page.
TEST_F(TaxStatementTest, ListPagesOrderSidesByAccountThenSlipOrDate) {
  AddTaxLines({{100000, Day(6, 1, 2019), "5110", "1", "1110", "", 1100},
               {99999, Day(5, 1, 2019), "5110", "1", "1110", "", 2200},
               {7, Day(9, 1, 2019), "4110", "1", "4110", "1", 3300},
               {7, Day(9, 1, 2019), "1110", "0", "4120", "1", 500, 1, "", 2},
               {3, Day(12, 1, 2019), "1110", "", "4110", "1", 1000},
               {12, Day(4, 2, 2019), "1110", "", "4110", "1", 4400}});
  totals::tax::TSyohizei dialog(*FDM, FSink);
  dialog.FormActivate();
  Period(dialog);
  Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
  statement.FormShow();
  const auto page = [&](int index, const std::vector<std::string>& names) {
    TRows rows;
    statement.PreparePage(index);
    korval::TKORVALDBDataSet& q = *statement.Page(index);
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (const std::string& n : names) row.push_back(q.FieldByName(n)->DisplayText());
    }
    return rows;
  };
  // SNo follows the slip number as a number, then the line, then debit before credit: slip 3 gets
  // 1, slip 7 gets 2 to 5, slip 99999 gets 7 and slip 100000 gets 8. The page sorts the number as
  // text, so within 5110 the 8 stands before the 7. The debit to 4110 shows as minus 3,300.
  EXPECT_EQ(page(3, {"code", "denpyoNo", "SNo", "kin"}),
            (TRows{{"1110", "00007-02", "4", "500"},
                   {"4110", "00003-01", "1", "1,000"},
                   {"4110", "00007-01", "2", "-3,300"},
                   {"4110", "00007-01", "3", "3,300"},
                   {"4110", "00012-01", "6", "4,400"},
                   {"4120", "00007-02", "5", "500"},
                   {"5110", "100000-01", "8", "1,100"},
                   {"5110", "99999-01", "7", "2,200"}}));
  // This list has its own numbering. The class 0 side of slip 7 is missing, so 4120 has 4 here but
  // 5 on the other page, and the last number is 7.
  EXPECT_EQ(page(4, {"code", "hizuke", "SNo", "kin2"}),
            (TRows{{"4110", "19/04/02", "5", "4,400"},
                   {"4110", "19/09/01", "2", "-3,300"},
                   {"4110", "19/09/01", "3", "3,300"},
                   {"4110", "19/12/01", "1", "1,000"},
                   {"4120", "19/09/01", "4", "500"},
                   {"5110", "19/05/01", "6", "2,200"},
                   {"5110", "19/06/01", "7", "1,100"}}));
  EXPECT_EQ(statement.Page(3)->RecordCount(), 8);

  const std::vector<std::string> printed = PrintTexts(*MakeTaxPrint(statement, 3));
  std::vector<std::string> slips;
  for (const std::string& text : printed) {
    // Picks the slip numbers out of all printed texts: at least eight characters, a hyphen third
    // from the end, and nothing but digits and hyphens. The comma keeps out "-3,300", the slashes
    // keep out the dates. The length test has to come first, as it keeps the index from running
    // below zero.
    if (text.size() >= 8 && text[text.size() - 3] == '-' &&
        text.find_first_not_of("0123456789-") == std::string::npos)
      slips.push_back(text);
  }
  EXPECT_EQ(slips, (std::vector<std::string>{"00007-02", "00003-01", "00007-01", "00007-01",
                                             "00012-01", "00007-02", "100000-01", "99999-01"}));
  statement.FormClose();
}

// Books before 2014-04-01 without any classified line: zeros throughout,
// and the captions, on screen and printed, give the rates of 5 %.
TEST_F(TaxStatementTest, EmptyTablesGiveZerosAndTheOldRates) {
  totals::tax::TSyohizei dialog(*FDM, FSink);
  dialog.FormActivate();
  // Sets the dates itself, as Period knows only the year from April 2019.
  dialog.From = totals::TDateFields::Of(Day(4, 1, 2013));
  dialog.To = totals::TDateFields::Of(Day(3, 31, 2014));
  ASSERT_TRUE(dialog.Execute());
  Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
  statement.FormShow();
  for (const char* name : {"aa0", "aa1a", "F10", "F11", "F15", "E21", "E23"}) {
    EXPECT_EQ(statement.FieldText(name), "0") << name;
  }
  // With no sales the ratio has a zero divisor and still has to show as zero.
  EXPECT_EQ(statement.FieldText("E1"), "0.00000");
  EXPECT_EQ(statement.Tint("E1"), TFieldTint::Yellow);
  // E4 was yellow at 10.64 in the standard year and is grey at 0, while E1 is yellow both at 80.15
  // and at 0.
  EXPECT_EQ(statement.Tint("E4"), TFieldTint::Grey);
  EXPECT_EQ(statement.FormulaCaptions()[0], "標準課税額 * 0.040");
  EXPECT_EQ(statement.FormulaCaptions()[1], "( 5 + 6 ) / 1.05 * 0.040 * [X]");
  const std::vector<std::string> sheet =
      PrintTexts(*MakeTaxPrint(statement, Tsyohizei_fm::SheetPage));
  EXPECT_TRUE(Printed(sheet, "( 2 + 3 ) / 1.05 * 0.040 * [X]"));
  EXPECT_TRUE(Printed(sheet, "2013年 4月 1日から"));
  // The list has no sides, yet its print still carries text.
  EXPECT_EQ(PrintTexts(*MakeTaxPrint(statement, 3)).empty(), false);
}

// What the statement shows and prints: the sheet's fields, every page's
// rows and the two lists' prints.
struct TShown {
  std::vector<std::string> Fields;
  std::vector<TRows> Pages;
  std::vector<std::vector<std::string>> Prints;
  // Compares fields, pages and prints together, so one EXPECT_EQ covers all that a statement
  // shows.
  bool operator==(const TShown&) const = default;
};

// Adds slips with known list sizes and helpers that capture a whole statement for comparison.
class TaxListsTest : public TaxStatementTest {
protected:
  void SetUp() override {
    TaxStatementTest::SetUp();
    // Slip 5 has a class on both sides, so five slips give six rows on the detail page. The taxed
    // page leaves out the sides of class 0 and class 4 and has four.
    AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "1", 1080000, 1, "売上"},
                 {2, Day(11, 1, 2019), "1110", "", "4110", "1", 1100000, 1, "売上"},
                 {3, Day(6, 1, 2019), "1110", "", "4120", "0", 500000, 1, "会費"},
                 {4, Day(7, 1, 2019), "5110", "1", "1110", "", 540000, 1, "仕入"},
                 {5, Day(12, 1, 2019), "5110", "2", "4130", "4", 220000, 1, "仕入"}});
  }

  static TRows Rows(korval::TKORVALDBDataSet* q) {
    TRows rows;
    // A page not yet opened counts as having no rows, so callers may ask for any page at any time.
    if (q == nullptr || !q->Active()) return rows;
    for (q->First(); !q->Eof(); q->Next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int k = 0; k < q->FieldCount(); ++k) row.push_back(q->Fields(k)->DisplayText());
    }
    return rows;
  }

  // The pages in `order` as the screen shows them (prepared first), then
  // the prints of both lists and every page's rows.
  static TShown Show(Tsyohizei_fm& statement, const std::vector<int>& order) {
    TShown shown;
    for (const int page : order) {
      statement.PreparePage(page);
      // The rows are dropped; the walk only moves the page's cursor to its end, as looking at the
      // page would, before the prints are made.
      Rows(statement.Page(page));
    }
    // The prints come before the page rows below: with an empty order, nothing else has prepared
    // the lists by then.
    for (const int page : {Tsyohizei_fm::DetailPage, Tsyohizei_fm::TaxedPage})
      shown.Prints.push_back(PrintTexts(*MakeTaxPrint(statement, page)));
    // E23 has to stay last, because the test reads it as Fields.back().
    for (const char* name : {"aa0", "aa1", "aa4", "bb1", "bb6", "E1", "F11", "F15", "E23"})
      shown.Fields.push_back(statement.FieldText(name));
    // Reads the pages without preparing them, so a list that the prints left closed would show up
    // as empty.
    for (int page = 0; page < Tsyohizei_fm::PageCount; ++page)
      shown.Pages.push_back(Rows(statement.Page(page)));
    return shown;
  }
};

// The lists are written when first needed; the statement shows and prints
// the same whether a list page is looked at first, last or never before a
// print, and the same as with all three tables written by the run.
TEST_F(TaxListsTest, OwedListsShowAndPrintAsIfWrittenByTheRun) {
  totals::tax::TSyohizei dialog(*FDM, FSink);
  dialog.FormActivate();
  Period(dialog);
  // Writes all the tables at once, which gives the result the later statements are measured
  // against.
  totals::tax::BuildStandardTables(*FDM, Day(4, 1, 2019), Day(3, 31, 2020));
  // Created without the dialog's lists, as its tables are already written.
  Tsyohizei_fm eager(*FDM, FSink);
  eager.FormShow();
  const TShown expected = Show(eager, {});
  eager.FormClose();
  ASSERT_EQ(expected.Pages[3].size(), 6u);
  ASSERT_EQ(expected.Pages[4].size(), 4u);

  // List pages first, a list page last, no page at all, and account pages only.
  const std::vector<std::vector<int>> orders = {{3, 4, 2, 0}, {2, 0, 1, 4}, {}, {2, 1}};
  for (const std::vector<int>& order : orders) {
    // A new run for each order makes the lists owed again; otherwise only the first order would
    // test the late writing.
    Period(dialog);
    Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
    statement.FormShow();
    // The sheet and the account pages need no list.
    EXPECT_TRUE(statement.ListsOwed());
    EXPECT_FALSE(statement.Page(3)->Active());
    EXPECT_EQ(Rows(statement.Page(0)), expected.Pages[0]);
    EXPECT_EQ(statement.FieldText("E23"), expected.Fields.back());
    // The trace names the order that failed.
    EXPECT_EQ(Show(statement, order), expected) << ::testing::PrintToString(order);
    // Even the orders without a list page end with nothing owed, since Show prints both lists.
    EXPECT_FALSE(statement.ListsOwed());
    statement.FormClose();
  }
}

// Written once: preparing again writes nothing; a run with another period
// replaces the lists, written or not, with its own.
TEST_F(TaxListsTest, ListsAreWrittenOnceAndARunReplacesThem) {
  totals::tax::TSyohizei dialog(*FDM, FSink);
  dialog.FormActivate();
  Period(dialog);
  {
    // The block ends this statement before the dialog runs again.
    Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
    statement.FormShow();
    std::vector<std::pair<int32_t, int32_t>> steps;
    const auto progress = [&](int32_t position, int32_t maximum) {
      steps.emplace_back(position, maximum);
    };
    statement.PreparePage(Tsyohizei_fm::TaxedPage, progress);
    // One report, with the position already at the maximum.
    EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{10, 10}}));
    // Only the taxed page was prepared, yet the detail page has its rows too: one call writes both
    // lists.
    EXPECT_EQ(Rows(statement.Page(3)).size(), 6u);
    statement.PreparePage(Tsyohizei_fm::DetailPage, progress);
    // No further report means that nothing was written a second time.
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(Rows(statement.Page(3)).size(), 6u);
    statement.FormClose();
  }
  // Lines 1 to 3 only; the first of these runs' lists are never looked at.
  for (int run = 0; run < 2; ++run) {
    // April to June holds slips 1 and 3. The second pass runs while the lists of the first are
    // still owed.
    dialog.From = totals::TDateFields::Of(Day(4, 1, 2019));
    dialog.To = totals::TDateFields::Of(Day(6, 30, 2019));
    ASSERT_TRUE(dialog.Execute());
  }
  Tsyohizei_fm statement(*FDM, FSink, &dialog.Lists());
  statement.FormShow();
  EXPECT_EQ(statement.FieldText("aa1"), "1080000");
  statement.PreparePage(Tsyohizei_fm::DetailPage);
  TRows slips;
  // The second field of the detail page is the slip number with its line.
  for (const auto& row : Rows(statement.Page(3))) slips.push_back({row[1]});
  EXPECT_EQ(slips, (TRows{{"00001-01"}, {"00003-01"}}));
  // Slip 3 is of class 0, so only slip 1 is left on the taxed page.
  EXPECT_EQ(Rows(statement.Page(4)).size(), 1u);
  statement.FormClose();
}

TEST_F(TaxStatementTest, SimplifiedMethodReports) {
  SetTaxAttribute({"4110", "4120"}, 1);
  // The last line has no class and falls after the rate change.
  AddTaxLines({{1, Day(5, 1, 2019), "1110", "", "4110", "2", 10800, 1, "会費"},
               {2, Day(5, 2, 2019), "1110", "", "4120", "1", 10500, 1, "寄付"},
               {3, Day(10, 2, 2019), "1110", "", "4120", "", 3000, 1, "雑"}});
  totals::tax::TSyohizei2 dialog(*FDM, FSink);
  dialog.FormActivate();
  Period(dialog);

  TSimplifiedStatement statement(*FDM);
  statement.Load();
  // 10,800 / 1.08 = 10,000; at a purchase rate of 80 % a fifth stays taxable, 2,000, and 8 % of
  // that is 160.
  EXPECT_EQ(statement.Classes()[2].Taxed, Yen(2000));
  EXPECT_EQ(statement.Classes()[2].Tax, Yen(160));
  // 10,500 / 1.08 = 9,722.2, cut; at 90 % a tenth stays, 972, and its tax is cut as well.
  EXPECT_EQ(statement.Classes()[1].Net, Yen(9722));
  EXPECT_EQ(statement.Classes()[1].Tax, Yen(77));  // 77.77…, cut
  // The line without a class still counts as a side.
  EXPECT_EQ(statement.Sides().size(), 3u);

  const std::vector<std::string> summary = PrintTexts(*MakeSimplifiedPrint(statement, 0));
  for (const char* text : {"簡易消費税計算（１）", "合計（税込)", "課税対象額（税抜）", "消費額",
                           "10,800", "9,722", "2,000", "972", "160", "77", "仕入率90%"}) {
    EXPECT_TRUE(Printed(summary, text)) << text;
  }
  // Rounding 77.77 instead of cutting it would print 78. As Printed also matches parts, no other
  // figure here may contain 78.
  EXPECT_FALSE(Printed(summary, "78"));
  const std::vector<std::string> sides = PrintTexts(*MakeSimplifiedPrint(statement, 1));
  // 24,300 is 10,800 + 10,500 + 3,000, the line without a class included.
  for (const char* text :
       {"簡易消費税計算（２）", "税込金額", "仕入率80％", "19/10/02", "24,300"}) {
    EXPECT_TRUE(Printed(sides, text)) << text;
  }
}

}  // namespace
}  // namespace app::reports::tax
