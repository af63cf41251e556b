// The statements print dialog over a work account table filled by hand:
// which rows each print selects, the numbers it refuses, what it remembers,
// and the footnote it carries.
#include "app/reports/statements/statement_print.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/reports/statements/kessansyo.h"
#include "app/reports/testing/trial_balance_fixture.h"
#include "app/shell/form_settings.h"
#include "app/totals/statements/statement_table.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

using testing::TWorkRow;
using Print = TkessansyoPForm::TPrint;

// Checks the print dialog, and in the last test the screen, against a small hand-filled "kamoku",
// so each expected result can be worked out from the rows in SetUp. In the print tests FormShow
// loads the options, the case overwrites some of them, MakePrint builds a report, and the test
// reads that report's rows, bands or memos. FormShow has to come before the overwriting, as it
// would replace options set earlier. The fixture's FDM and FSink and the form are shared by the
// cases of one test, so options left by one case last until the next FormShow.
class StatementPrintTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    FDM->ConstInitil();
    const auto none = std::nullopt;
    // The third value is 0 for a plain account and 3, 4, 5 or 9 for totals and headings; the
    // fourth is 1 for the balance sheet and 2 for the activity statement. The figures of 1110
    // agree with each other: 40000 + 100000 - 10000 = 130000. 4120 and 4130 have no balance and
    // one other figure each, 5000 and 3000, so that the comparison figure alone decides whether
    // they print.
    Fill({
        {"1000", "資産の部", 9, 1, 0},
        {"1110", "現金", 0, 1, 0, none, none, 40000, 130000, 0, 0, 100000, 10000},
        {"1120", "普通預金", 0, 1, 0, none, none, 0, 0},  // every figure zero
        {"1500", "資産小計", 3, 1, 0, none, none, 0, 0},  // a zero major total
        {"1800", "資産計", 5, 1, 0, none, none, 0, 130000},
        {"1900", "資産合計", 4, 1, 0, none, none, 40000, 130000},
        {"2110", "未払金", 0, 1, 1, none, none, 0, 10000},
        {"2800", "負債計", 5, 1, 1, none, none, 0, 10000},
        {"4110", "受取会費", 0, 2, 1, none, none, 0, 100000, 80000, 90000, 0, 100000},
        {"4120", "寄付金", 0, 2, 1, none, none, 0, 0, 0, 5000},
        {"4130", "雑収益", 0, 2, 1, none, none, 0, 0, 3000, 0},
        {"4800", "収益計", 5, 2, 1, none, none, 0, 100000},
    });
    // As the calculators leave them: visible rows carry 0, not nothing.
    FDM->Work().Execute("UPDATE kamoku SET \"期首繰越\" = 0");
    // The description totals of a run.
    FDM->Work().Execute(
        "CREATE TABLE \"WTBL7\" (code VARCHAR(5), FlgC INTEGER, tekiyoumei VARCHAR(40), kin0 "
        "MONEY, kinL MONEY, kinR MONEY, kin1 MONEY, kin2 MONEY, Cnt INTEGER, PRIMARY KEY (code, "
        "FlgC, tekiyoumei))");
    // Made last: the form keeps a reference to the data module, which must exist and hold its
    // tables by then.
    FForm = std::make_unique<TkessansyoPForm>(*FDM, FSink);
  }
  // Reads the first source, which holds the account rows; in prints B and C the details are in a
  // second one. A set drops order and repeats, so neither is checked by the tests that use it.
  std::set<std::string> Codes(TStatementPrint& print) {
    std::set<std::string> codes;
    fw::TVectorRowSource& rows = *print.Sources.front();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      codes.insert(fw::ReportValueText(rows.FieldValue("code")));
    }
    return codes;
  }
  std::unique_ptr<TkessansyoPForm> FForm;
};

// Row 1800 has a balance of 130000, yet no case expects it, while 2800 with the same third value 5
// does print. They differ in the fifth value, 0 against 1. 4800 also has the value 5 and is not
// expected in the activity statement.
TEST_F(StatementPrintTest, SelectsTheRowsOfEachStatementZeroChoiceAndRange) {
  struct TCase {
    const char* Name;
    int32_t Statement, Zero, ZeroMajor, Range;
    std::set<std::string> Codes;
  } const cases[] = {
      {"balance sheet, every row",
       0,
       0,
       0,
       0,
       {"1000", "1110", "1120", "1500", "1900", "2110", "2800"}},
      {"zero rows left out, major zeros kept",
       0,
       1,
       0,
       0,
       {"1000", "1110", "1500", "1900", "2110", "2800"}},
      {"zero rows left out, major zeros too", 0, 1, 1, 0, {"1110", "1900", "2110", "2800"}},
      {"major totals and above", 0, 0, 0, 3, {"1000", "1500", "1900", "2800"}},
      {"prior year: its figure keeps a row", 1, 1, 1, 0, {"4110", "4120"}},
      {"budget: its figure keeps a row", 2, 1, 1, 0, {"4110", "4130"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Comes before the assignments below because it reloads the stored options. With no FormClose
    // in this test, nothing from one case is written for the next.
    FForm->FormShow(c.Statement);
    FForm->ZeroAccounts = c.Zero;
    FForm->ZeroMajor = c.ZeroMajor;
    FForm->Range = c.Range;
    auto print = FForm->MakePrint(Print::A);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(Codes(*print), c.Codes);
  }
}

// The range is not the only rule: "5.5" lies between 3 and 30 but is not whole, and 99999999999
// does not fit in 32 bits. Both must give the ordinary message of their field.
TEST_F(StatementPrintTest, ABadNumberIsNamedAndNothingIsPrinted) {
  struct TCase {
    std::string TkessansyoPForm::*Field;
    const char* Text;
    const char* Message;
  } const cases[] = {
      {&TkessansyoPForm::RowHeight, "5.5", "「行間隔」には3から30までの整数を入力してください。"},
      {&TkessansyoPForm::RowHeight, "", "「行間隔」には3から30までの整数を入力してください。"},
      {&TkessansyoPForm::FontSize, "abc",
       "「フォントサイズ」には5から30までの整数を入力してください。"},
      {&TkessansyoPForm::LeftMargin, "-1", "「左余白」には0から60までの整数を入力してください。"},
      {&TkessansyoPForm::StartPage, "0",
       "「開始ページ番号」には1から9999までの整数を入力してください。"},
      {&TkessansyoPForm::StartPage, "1+[Page]",
       "「開始ページ番号」には1から9999までの整数を入力してください。"},
      {&TkessansyoPForm::StartPage, "99999999999",
       "「開始ページ番号」には1から9999までの整数を入力してください。"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    FSink.Shown.clear();
    // Puts back the text spoiled by the previous case; otherwise its field would be refused as
    // well and the expected message would not stand alone.
    FForm->FormShow(0);
    (*FForm).*c.Field = c.Text;
    for (Print kind : {Print::A, Print::Standard}) {
      EXPECT_EQ(FForm->MakePrint(kind), nullptr);
    }
    // Two prints were tried, so the same message is expected exactly twice: one for each attempt,
    // and none for the other fields.
    EXPECT_EQ(FSink.Shown, (std::vector<std::string>(2, c.Message)));
  }
  FForm->FormShow(0);
  // Spaces around a whole number are accepted.
  FForm->StartPage = " 3 ";
  auto print = FForm->MakePrint(Print::A);
  ASSERT_NE(print, nullptr);
  const fw::TMemo& page = print->Report.FindMemo("MemoPage");
  ASSERT_EQ(page.Parts().size(), 3u);
  EXPECT_EQ(page.Parts()[1].Kind, fw::TMemoPart::TKind::PageNumber);
  // The offset is added to the report's own page count: start page 3 gives 3 - 1 = 2, so the first
  // page prints 1 + 2 = 3.
  EXPECT_EQ(page.Parts()[1].Offset, 2);
}

TEST_F(StatementPrintTest, RemembersItsOptionsInRow201WhateverWasPrinted) {
  FForm->FormShow(1);
  EXPECT_EQ(FForm->ZeroAccounts, 1);
  EXPECT_EQ(FForm->RowHeight, "5");
  EXPECT_EQ(FForm->StatementItems(),
            (std::vector<std::string>{"貸借対照表", "活動計算書", "活動計算書(予算差異)"}));
  FForm->Range = 2;
  FForm->Shading = 1;
  FForm->FontSize = "11";
  FForm->StartPage = "7";
  FForm->FormClose();
  const TFormSettings stored(FDM->Program(), TkessansyoPForm::RegistID);
  // The fallback -1 is not an item index, so a value that was never written cannot pass for a
  // stored one.
  EXPECT_EQ(stored.P(2, -1), 2);
  EXPECT_EQ(stored.P(3, -1), 1);
  EXPECT_EQ(stored.P(4, -1), 1);
  EXPECT_EQ(stored.P(8, -1), 1);
  EXPECT_EQ(stored.S(2, ""), "11");

  TkessansyoPForm again(*FDM, FSink);
  again.FormShow(2);  // the screen's page wins over the stored statement
  EXPECT_EQ(again.Statement, 2);
  EXPECT_EQ(again.Range, 2);
  EXPECT_EQ(again.FontSize, "11");
  EXPECT_EQ(again.StartPage, "1");  // not remembered
  EXPECT_FALSE(again.StandardVisible());
  // The numbers are all valid here, so the empty result comes from statement 2 having no standard
  // layout. Callers must check for null even when the typed numbers are good.
  EXPECT_EQ(again.MakePrint(Print::Standard), nullptr);
}

TEST_F(StatementPrintTest, TheBalanceSheetOfPrintAAndTheStandardLayoutCarryTheDepartmentsFootnote) {
  ASSERT_EQ(totals::TCalc3(*FDM).CalcC2(), std::nullopt);
  const TAppState& state = FDM->State();
  // The temporary stream closes at the end of the statement, so the text is on disk before a print
  // looks for it. This file alone must not put any text into the footnote.
  std::ofstream(state.ProgPathName + "cyuki.txt", std::ios::binary) << "template";
  struct TCase {
    int32_t Statement;
    Print Kind;
    bool Carried;
  } const cases[] = {{0, Print::A, true},  {0, Print::Standard, true}, {0, Print::B, false},
                     {0, Print::C, false}, {1, Print::A, false},       {1, Print::Standard, false}};
  // The order matters: the file written in the second round stays in place, so the round without
  // it has to run first.
  for (const bool ownFile : {false, true}) {
    if (ownFile) {
      // These bytes are not UTF-8, so the memo equals the expected "注記" only if the print converts
      // the file's text.
      std::ofstream(state.DataPathName + "cyuki1.txt", std::ios::binary) << "\x92\x8d\x8b\x4c";
    }
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << ownFile << " " << c.Statement << " " << int(c.Kind));
      FForm->FormShow(c.Statement);
      auto print = FForm->MakePrint(c.Kind);
      ASSERT_NE(print, nullptr);
      std::string text;
      try {
        text = print->Report.FindMemo("Memocyuki").Text();
      } catch (const std::exception&) {
        // A report without the memo throws from FindMemo. For a print that carries no footnote, an
        // absent memo and an empty one count the same.
        text = "(none)";
      }
      const bool carried = ownFile && c.Carried;
      if (carried) {
        EXPECT_EQ(text, "注記");
      } else {
        EXPECT_TRUE(text == "" || text == "(none)") << text;
      }
    }
  }
}

// Both detail tables get a row under 1110, with different names and amounts, so a print that read
// the wrong table would show it. The inner block closes the datasets before the prints read those
// tables.
TEST_F(StatementPrintTest, PrintsBAndCListSubAccountsAndDescriptionsUnderTheirAccounts) {
  AddSubAccount(1, "1110", "001");
  {
    auto sub = Open(FDM->Work(), "hojokamoku");
    sub->Append();
    sub->FieldByName("kamoku_CD")->SetAsString("1110");
    sub->FieldByName("hojo_CD")->SetAsString("001");
    sub->FieldByName("補助科目名")->SetAsString("本店");
    sub->FieldByName("残高合計")->SetAsCurrency(totals::testing::Yen(70000));
    sub->Post();
    auto descriptions = Open(FDM->Work(), "WTBL7");
    descriptions->Append();
    descriptions->FieldByName("code")->SetAsString("1110");
    descriptions->FieldByName("tekiyoumei")->SetAsString("会費入金");
    descriptions->FieldByName("kin1")->SetAsCurrency(totals::testing::Yen(100000));
    descriptions->FieldByName("cnt")->SetAsInteger(4);
    descriptions->Post();
  }
  FForm->FormShow(0);
  for (Print kind : {Print::B, Print::C}) {
    SCOPED_TRACE(int(kind));
    auto print = FForm->MakePrint(kind);
    ASSERT_NE(print, nullptr);
    ASSERT_EQ(print->Sources.size(), 2u);
    EXPECT_TRUE(print->Report.FindBand("Child1").Visible);
    fw::TVectorRowSource& details = *print->Sources[1];
    // The details belong to one account at a time: the code is passed as a parameter before First,
    // just as a report has to do for each account row.
    details.SetParams({{"code", fw::TReportValue("1110")}});
    details.First();
    ASSERT_FALSE(details.Eof());
    if (kind == Print::B) {
      EXPECT_EQ(fw::ReportValueText(details.FieldValue("name")), "* 本店");
      EXPECT_EQ(details.FieldValue("残高合計"), fw::TReportValue(totals::testing::Yen(70000)));
    } else {
      EXPECT_EQ(fw::ReportValueText(details.FieldValue("name")), "* 会費入金");
      // The count is stored as the integer 4; the unit is added when the print builds its row.
      EXPECT_EQ(fw::ReportValueText(details.FieldValue("cnt")), "4件");
    }
  }
  auto printA = FForm->MakePrint(Print::A);
  // Print A is built from the same form after B and C, which shows that their visible detail band
  // does not carry over.
  EXPECT_FALSE(printA->Report.FindBand("Child1").Visible);
}

// 1120 has no figure except the opening balance of 500 set here, and that must be enough to keep
// it. 1500 has no figure at all and goes when zero rows are hidden.
TEST_F(StatementPrintTest, TheScreenHidesZeroRowsButKeepsABalanceSheetRowWithAnOpeningBalance) {
  {
    auto kamoku = Open(FDM->Work(), "kamoku");
    ASSERT_TRUE(kamoku->FindKey({fw::Variant(std::string("1120"))}));
    kamoku->Edit();
    kamoku->FieldByName("期首繰越")->SetAsCurrency(totals::testing::Yen(500));
    kamoku->Post();
  }
  Tkessansyo1 screen(*FDM);
  screen.FormActivate();
  screen.SetZeroRows(1);
  std::set<std::string> shown;
  korval::TKORVALQuery& page = screen.Page(0);
  for (page.First(); !page.Eof(); page.Next()) shown.insert(page.FieldByName("code")->AsString());
  EXPECT_EQ(shown.count("1120"), 1u);
  EXPECT_EQ(shown.count("1500"), 0u);
  screen.SetZeroRows(0);
  size_t all = 0;
  for (page.First(); !page.Eof(); page.Next()) ++all;
  // All eight rows with the fourth value 1 are counted, from 1000 to 2800. That is one more than
  // print A selects with every row on, because the screen also lists 1800.
  EXPECT_EQ(all, 8u);
  screen.FormClose();
}

}  // namespace
}  // namespace app::reports
