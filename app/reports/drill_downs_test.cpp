// The trial balance's drill-downs and check list over hand-filled work
// tables: the description totals and their lines, the sub-accounts of one
// account or all, and the activity statement beside the fund flow.
#include <string>
#include <vector>

#include "app/reports/description_totals.h"
#include "app/reports/pl_cf_check.h"
#include "app/reports/sub_account_totals.h"
#include "app/reports/testing/print_text.h"
#include "app/reports/testing/trial_balance_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {
namespace {

using totals::testing::Day;
using totals::testing::Yen;
using totals::testing::YenOf;

// Tests enter journal lines straight into the work tables and read the forms back. SetUp gives
// them all the same fiscal year and period, so a line's date alone decides whether it is brought
// forward, counted in the period or left out of the amounts.
class DrillDownTest : public testing::TTrialBalanceFixture {
protected:
  void SetUp() override {
    TTrialBalanceFixture::SetUp();
    FillBooks();
    auto head = Open(FDM->Work(), "Head");
    head->First();
    // An existing row is edited and a new one appended only when the table is empty, so the dates
    // never end up in a second row.
    if (head->Eof()) {
      head->Append();
    } else {
      head->Edit();
    }
    // The fiscal year opens a month before the period: April's lines are brought forward, and
    // May's are the period's debits and credits.
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->FieldByName("自期日")->SetAsDateTime(Day(5, 1));
    head->FieldByName("至期日")->SetAsDateTime(Day(5, 31));
    head->Post();
  }
  // Both sides get the same amount, so each line balances. "Sub_No" is fixed at 1, so tests tell
  // their lines apart by `sno`. The default `flgT` of 1 keeps a line out of the sum rows that the
  // totals skip.
  void Line(int32_t sno, rtl::TDateTime date, const char* l, const char* r, int64_t amount,
            const char* tekiyou, int32_t flgT = 1) {
    auto journal = Open(FDM->Work(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(sno);
    journal->FieldByName("Sub_No")->SetAsInteger(1);
    journal->FieldByName("FlgT")->SetAsInteger(flgT);
    journal->FieldByName("hizuke")->SetAsDateTime(date);
    journal->FieldByName("Lcode")->SetAsString(l);
    journal->FieldByName("Rcode")->SetAsString(r);
    journal->FieldByName("Lkingaku")->SetAsCurrency(Yen(amount));
    journal->FieldByName("Rkingaku")->SetAsCurrency(Yen(amount));
    journal->FieldByName("tekiyou1")->SetAsString(tekiyou);
    journal->Post();
  }
  // Each row of the description totals: name, count, 前月残高, 借方, 貸方, 残高.
  std::vector<std::string> Totals(Tshisanhyou3& form) {
    // The cursor runs through the form's own query and is left at its end. An amount without a
    // value is written as -1, which a real -1 would match, so test data should avoid that balance.
    std::vector<std::string> rows;
    korval::TKORVALQuery& query = form.Rows();
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row = query.FieldByName("tekiyoumei")->AsString() + " " +
                        query.FieldByName("kensu")->AsString();
      for (const char* name : {"kurikoshi", "Lkin", "Rkin", "zandaka"}) {
        row += " " + std::to_string(YenOf(*query.FieldByName(name)).value_or(-1));
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// For 1110, "会費" brings 20,000 forward from April, adds May's debit of 30,000 and ends at 50,000.
// "支払" credits the account: 5,000 before the period and 12,000 in it give -5,000 - 12,000 =
// -17,000.
TEST_F(DrillDownTest, DescriptionTotalsSplitTheYearAroundThePeriod) {
  // Cash (a debit-side account) against membership fees.
  Line(1, Day(4, 10), "1110", "4110", 20000, "会費／四月分");
  Line(2, Day(4, 20), "2110", "1110", 5000, "支払");
  Line(3, Day(5, 10), "1110", "4110", 30000, "会費／五月分");
  Line(4, Day(5, 20), "2110", "1110", 12000, "支払");
  Line(5, Day(6, 1), "1110", "4110", 1000, "会費");   // after the period: counted only
  // One line with the account on both sides counts as two line sides: "振替" shows a count of 2, 700
  // on either side and a balance of 0.
  Line(6, Day(5, 15), "1110", "1110", 700, "振替");   // both sides
  // The day before the fiscal year adds nothing to the amount brought forward, yet the description
  // still gets a row, with a count of 1 and zeros.
  Line(7, Day(3, 31), "1110", "4110", 9999, "前年");  // before the fiscal year
  Tshisanhyou3 form(*FDM);
  form.Shisanhyou3Code = "1110";
  form.AccountName = "現金";
  // The account code has to be set by now, since this call builds the tables for it.
  form.FormShow();
  // In the engine's order of the names.
  EXPECT_EQ(Totals(form),
            (std::vector<std::string>{"会費 3 20000 30000 0 50000", "支払 2 -5000 0 12000 -17000",
                                      "振替 2 0 700 700 0", "前年 1 0 0 0 0"}));
  const std::array<rtl::TCurrency, 4> sums = form.Sums();
  // Brought forward: 20,000 - 5,000 + 0 + 0 = 15,000. The balances add up the same way: 50,000 -
  // 17,000 + 0 + 0 = 33,000.
  EXPECT_EQ(sums[0], Yen(15000));
  EXPECT_EQ(sums[3], Yen(33000));
  form.FormClose();

  // A credit-side account: its debits before the period count against it.
  Tshisanhyou3 fees(*FDM);
  // The same three "会費" lines seen from their credit side: 20,000 brought forward and 30,000
  // credited give 50,000, positive because the sign follows the account's side.
  fees.Shisanhyou3Code = "4110";
  fees.FormShow();
  EXPECT_EQ(Totals(fees)[0], "会費 3 20000 0 30000 50000");
}

// An apostrophe would end a quoted SQL text early if the name were pasted into a query as it
// stands, so the name here contains one. The first two lines share it once the first is cut at
// "／"; "別件" must stay out, which leaves two rows.
TEST_F(DrillDownTest, LinesOfADescriptionWithAQuotePrint) {
  Line(1, Day(5, 10), "1110", "4110", 30000, "O'Brien様会費／五月");
  Line(2, Day(5, 11), "1110", "4110", 100, "O'Brien様会費");
  Line(3, Day(5, 12), "1110", "4110", 7, "別件");
  Tshisanhyou3 form(*FDM);
  form.Shisanhyou3Code = "1110";
  form.AccountName = "現金";
  form.FormShow();
  std::unique_ptr<TPrintedReport> report = form.PrintLines("O'Brien様会費");
  // An assertion that stops the test, because the lines below read through the pointer.
  ASSERT_NE(report, nullptr);
  const std::vector<std::string> lines = testing::ReportLines(report->Report);
  EXPECT_EQ(lines[0], "O'Brien様会費の明細書印刷");
  EXPECT_EQ(testing::LinesFrom(lines, "2025-05-10", 2),
            (std::vector<std::string>{"2025-05-10 1 O'Brien様会費／五月 受取会費 30,000",
                                      "2025-05-11 2 O'Brien様会費 受取会費 100"}));
  EXPECT_EQ(report->Rows->RowCount(), 2u);
}

// Two sub-accounts under 1110 and one under 2110 tell the two views apart: 80,000 + 50,000 =
// 130,000 for the one account, and 140,000 with the 10,000 of 2110, which is added and not
// subtracted.
TEST_F(DrillDownTest, SubAccountsOfOneAccountOrOfAll) {
  for (const auto& [code, hojo, balance] :
       {std::tuple{"1110", "001", 80000}, {"1110", "002", 50000}, {"2110", "001", 10000}}) {
    AddSubAccount(1, code, hojo);
    auto work = Open(FDM->Work(), "hojokamoku");
    work->Append();
    work->FieldByName("kamoku_CD")->SetAsString(code);
    work->FieldByName("hojo_CD")->SetAsString(hojo);
    work->FieldByName("補助科目名")->SetAsString(std::string("補助") + hojo);
    work->FieldByName("残高合計")->SetAsCurrency(Yen(balance));
    work->Post();
  }
  Tshisanhyou2 form(*FDM);
  form.FormShow("1110");
  std::vector<std::string> choices;
  korval::TKORVALQuery& selector = form.Selector();
  for (selector.First(); !selector.Eof(); selector.Next()) {
    choices.push_back(selector.FieldByName("kamoku_CD")->AsString());
  }
  // 1110 is offered once although it has two sub-accounts, and "00000" comes ahead of the real
  // codes.
  EXPECT_EQ(choices, (std::vector<std::string>{"00000", "1110", "2110"}));
  EXPECT_EQ(form.Rows().RecordCount(), 2);
  EXPECT_EQ(form.Sums()[3], Yen(130000));
  // An account without sub-accounts is not listed: every account shows.
  form.Select("1130");
  EXPECT_EQ(form.Key(), Tshisanhyou2::AllAccounts);
  EXPECT_EQ(form.Rows().RecordCount(), 3);
  EXPECT_EQ(form.Sums()[3], Yen(140000));
  const std::vector<std::string> lines = testing::ReportLines(form.Print()->Report);
  EXPECT_EQ(testing::LinesFrom(lines, "2110", 1),
            (std::vector<std::string>{"2110 未払金 補助001 10,000"}));
  form.FormClose();
}

// Only the fund-flow side is entered here, as a credit of 90,000 on 4110; the statement's 100,000
// comes from the books the fixture filled.
TEST_F(DrillDownTest, CheckListSetsTheStatementBesideTheFundFlow) {
  auto kamoku2 = Open(FDM->Work(), "kamoku2");
  kamoku2->Append();
  kamoku2->FieldByName("SNo")->SetAsInteger(1);
  kamoku2->FieldByName("code")->SetAsString("4110");
  kamoku2->FieldByName("FlgC")->SetAsInteger(1);
  kamoku2->FieldByName("借方")->SetAsCurrency(Yen(0));
  kamoku2->FieldByName("貸方")->SetAsCurrency(Yen(90000));
  kamoku2->Post();
  kamoku2->Close();
  Tshisanhyou_CHK form(*FDM);
  form.FormShow();
  korval::TKORVALTable& rows = form.Rows();
  // A missing code fails the expectation but does not stop the test, so the text returned then
  // belongs to whatever row is current. A null amount is written as "-", which keeps it apart from
  // 0.
  const auto row = [&rows](int32_t code) {
    EXPECT_TRUE(rows.FindKey({fw::Variant(code)})) << code;
    std::string text;
    for (const char* name : {"kin1", "kin2", "kin3", "kin4", "kin5", "kin6"}) {
      const auto yen = YenOf(*rows.FieldByName(name));
      text += (text.empty() ? "" : " ") + (yen ? std::to_string(*yen) : std::string("-"));
    }
    return text;
  };
  // The third and sixth figures are differences of the two before them: 0 - 0 = 0 and 100,000 -
  // 90,000 = 10,000.
  EXPECT_EQ(row(4110), "0 0 0 100000 90000 10000");
  // The differences are still worked out when the fund-flow figure is null, which then counts as
  // nothing: 0 and not "-".
  EXPECT_EQ(row(4120), "0 - 0 0 - 0");                       // no fund-flow row
  EXPECT_EQ(row(4900), "- - - - - -");                       // a total row
  EXPECT_FALSE(rows.FindKey({fw::Variant(int32_t(1110))}));  // the balance sheet's
  form.FormClose();
}

}  // namespace
}  // namespace app::reports
