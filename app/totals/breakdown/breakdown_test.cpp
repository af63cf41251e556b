// The department breakdown's calculators over real work tables: the
// column mapping, the fund-flow rules, the blocks, the totals columns and
// the marks.
#include <gtest/gtest.h>

#include "app/totals/breakdown/breakdown.h"
#include "app/totals/breakdown/testing/breakdown_fixture.h"
#include "app/totals/calculator.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TAccountDef;
using testing::TFundFlowDef;
using testing::TLineDef;
using testing::Yen;

// Shared base of the tests below: they set up departments, accounts and journal lines, call Run
// and then read the finished work tables.
class BreakdownTest : public testing::TBreakdownFixture {
protected:
  // Runs the calculators over the work journal as it stands.
  TRunError Run(int32_t rg3 = 0, bool naitoriF = false) {
    // Keeps the order the calculator needs: rows, the three calculations, then utiwakeZero, which
    // writes the tables. A refusal or failure returns before that, so the work tables and FColumns
    // keep what an earlier run left.
    TUtiwake calc(*FDM, FSink);
    if (TRunError refused = calc.utiwakeCreateTable(rg3, naitoriF)) return refused;
    if (TRunError failed = calc.utiwakeCalc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), naitoriF)) {
      return failed;
    }
    calc.utiwakeCalc2();
    calc.utiwakeCalc3();
    calc.utiwakeZero();
    FColumns = calc.Columns();
    return {};
  }
  std::vector<std::string> AmountFields(const char* table) {
    auto t = Open(FDM->Work(), table);
    std::vector<std::string> names;
    // Starts behind the eight fixed fields. The integer fields after the amounts drop out by their
    // type, so only the amount columns remain, in table order.
    for (int i = 8; i < t->FieldCount(); ++i) {
      if (t->Fields(i)->DataType() == fw::TFieldType::ftCurrency) {
        names.push_back(t->Fields(i)->FieldName());
      }
    }
    return names;
  }
  TBreakdownColumns FColumns;
};

// Checks the three shapes a selection can take. With the corporation in it, each other department
// gets a column; without it, the last one is the summary and gets none; alone, that summary leaves
// just the three closing columns.
TEST_F(BreakdownTest, ColumnsFollowTheSelectedDepartments) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Selected;  // codes with "F11" 1; 0 the corporation
    std::vector<std::string> Fields;
    int32_t BumonCount;
  };
  const std::vector<TCase> cases = {
      {"whole corporation",
       {0, 1, 2, 5},
       {"部門1", "部門2", "部門5", "部門0", "naitori", "kei"},
       4},
      {"summary over two", {1, 2, 3}, {"部門1", "部門2", "部門0", "naitori", "kei"}, 3},
      {"summary alone", {3}, {"部門0", "naitori", "kei"}, 1},
  };
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the departments of the case before, which would otherwise be selected as well.
    FDM->Data().Execute("DELETE FROM \"BUMON\"");
    for (int32_t code : c.Selected) {
      AddDepartment(code, code == 0 ? "法人" : "部門", code != 3 && code != 0, 2, {}, 1);
    }
    // Added without the closing 1 that selects the others, so it must appear neither in the field
    // lists nor in Bpoint.
    AddDepartment(4, "選ばれない", true, 2);
    ASSERT_FALSE(Run());
    EXPECT_EQ(AmountFields("utiwake"), c.Fields);
    EXPECT_EQ(AmountFields("utiwake2"), c.Fields);
    EXPECT_EQ(FColumns.BumonCount, c.BumonCount);
    EXPECT_EQ(FColumns.ColCount, c.BumonCount + 2);
    EXPECT_EQ(FColumns.BumonmeiTbl[size_t(c.BumonCount - 1)], "合計");
    EXPECT_EQ(FColumns.BumonmeiTbl[size_t(c.BumonCount)], "内部取引消去");
    EXPECT_EQ(FColumns.BumonmeiTbl[size_t(c.BumonCount + 1)], "計");
    // 0 is the corporation, 3 the summary or not selected, 4 not selected, and 100 and -1 lie
    // outside the code range; all must give -1.
    for (int32_t code : {0, 3, 4, 100, -1}) EXPECT_EQ(FColumns.Bpoint(code), -1) << code;
    // The case with the summary alone has no department 1 to look up.
    if (c.BumonCount > 1) {
      EXPECT_EQ(FColumns.Bpoint(1), 0);
    }
  }
}

// Tries each limit by itself. Code 100 is refused though only two departments are selected, and 99
// departments are refused though all their codes fit.
TEST_F(BreakdownTest, RefusesWhatTheColumnsCannotHold) {
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0}});
  AddDepartment(100, "百", true, 2, {}, 1);
  AddDepartment(101, "計", false, 1, {}, 1);
  EXPECT_EQ(Run(), std::string(MSG_BREAKDOWN_TOO_LARGE));
  FDM->Data().Execute("DELETE FROM \"BUMON\"");
  for (int32_t code = 1; code <= 99; ++code) AddDepartment(code, "部", true, 2, {}, 1);
  EXPECT_EQ(Run(), std::string(MSG_BREAKDOWN_TOO_LARGE));
  FDM->Data().Execute("DELETE FROM \"BUMON\" WHERE \"code\" = 99");
  EXPECT_FALSE(Run());
  // 98 departments without the corporation give 97 columns, since the last counts as the summary.
  // The total column brings BumonCount back to 98.
  EXPECT_EQ(FColumns.BumonCount, 98);
}

// Fund-flow chart of the cases below: receipts (credit side) and payments
// (debit side) of block 1.
class FundFlowTest : public BreakdownTest {
protected:
  void SetUp() override {
    BreakdownTest::SetUp();
    AddDepartment(1, "事業", true, 2, {}, 1);
    // Needed although no test reads it: without the corporation the last selected department gets
    // no column, so department 1 alone would have none.
    AddDepartment(3, "計", false, 1, {}, 1);
    AddAccounts({0}, {
                         {"1110", "現金", 0, 1, 0, 1},
                         {"1500", "器具備品", 0, 1, 0, 0, 30},
                         {"1510", "車両", 0, 1, 0, 0, 31},
                         {"2100", "長期借入金", 0, 1, 1, 0, 41},
                         {"2110", "未払金", 0, 1, 1},
                         {"2200", "預り金", 0, 1, 1, 0, 13},
                         {"2300", "前受金", 0, 1, 0, 0, 11},
                         {"4110", "会費", 0, 2, 1},
                         {"5110", "給料", 0, 2, 0},
                     });
    AddFundFlow({
        {10, "4110", "会費収入", 0, 2, 1},
        {20, "-1011", "前受金の増加", 0, 2, 1},
        {30, "2100", "借入金収入", 0, 2, 1, 41},
        {40, "5110", "給料支出", 0, 2, 0},
        {50, "1500", "器具備品取得支出", 0, 2, 0, 30},
        {60, "-0011", "預り金の減少", 0, 2, 0},
    });
  }
};

// Each case books one line and checks all six rows, so an amount landing in a wrong row fails as
// well as one that is missing.
TEST_F(FundFlowTest, EachLineReachesItsRowWithItsSign) {
  struct TCase {
    const char* Name;
    TLineDef Line;
    std::map<int32_t, int64_t> Expected;  // "SNo" of "utiwake2" to 部門1
  };
  const std::vector<TCase> cases = {
      {"payment by its own row", {1, Day(5, 1), "5110", "1110", 700}, {{40, 700}}},
      {"receipt by its own row", {1, Day(5, 1), "1110", "4110", 900}, {{10, 900}}},
      {"debit FlgH range finds its own code", {1, Day(5, 1), "1500", "1110", 300}, {{50, 300}}},
      {"credit FlgH range finds the row by FlgH", {1, Day(5, 1), "1110", "2100", 400}, {{30, 400}}},
      {"debit FlgH 11 goes to -1011, negated", {1, Day(5, 1), "2300", "1110", 250}, {{20, -250}}},
      {"credit FlgH 13 goes to -0011, negated",
       {1, Day(5, 1), "5110", "2200", 80},
       {{40, 80}, {60, -80}}},
      {"no fund account: nothing", {1, Day(5, 1), "5110", "2110", 500}, {}},
      {"before the period start: nothing", {1, Day(3, 31), "5110", "1110", 700}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Run works on the journal as it stands, so lines of the case before would add to this one.
    ClearWorkLines();
    AddWorkLines({c.Line});
    FSink.Shown.clear();
    ASSERT_FALSE(Run());
    EXPECT_TRUE(FSink.Shown.empty());
    for (int32_t sno : {10, 20, 30, 40, 50, 60}) {
      const auto it = c.Expected.find(sno);
      const std::optional<int64_t> expected =
          it == c.Expected.end() ? std::optional<int64_t>() : it->second;
      const std::optional<int64_t> got = Flow(1, sno).at("部門1");
      // utiwakeZero fills only the account rows, so an untouched fund-flow cell may be empty.
      // Empty and 0 count as equal here.
      EXPECT_EQ(got.value_or(0), expected.value_or(0)) << "SNo " << sno;
    }
  }
}

// Account 1510 has mark 31, and the fund-flow chart has neither that mark nor that code. The line
// goes to the sink with slip number 7 and branch 2, Run still succeeds, and the next line's 100 is
// booked.
TEST_F(FundFlowTest, ADebitWithoutTargetIsReportedPerLineAndTheRunGoesOn) {
  AddWorkLines({{7, Day(5, 1), "1510", "1110", 300, 1, 0, 0, 0, "", "", "", 2},
                {8, Day(5, 2), "5110", "1110", 100}});
  ASSERT_FALSE(Run());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], std::string("伝票番号7枝番2") + MSG_FUND_FLOW_LINE);
  EXPECT_EQ(Flow(1, 40).at("部門1"), 100);
}

// Unlike a line without a target, a bad sub-account ends the run with an error. It comes from
// utiwakeCalc1, as preparing the rows can refuse only over the columns. A number out of place, a
// word and an empty text are all tried.
TEST_F(BreakdownTest, AnInvalidSubAccountFailsTheRun) {
  AddDepartment(1, "事業", true, 2, {}, 1);
  AddDepartment(3, "計", false, 1, {}, 1);
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0}, {"1120", "振替", 0, 1, 0, 11}});
  for (const char* hojo : {"930", "abc", ""}) {
    ClearWorkLines();
    AddWorkLines({{1, Day(5, 1), "1120", "1110", 10, 1, 0, 0, 0, hojo}});
    EXPECT_EQ(Run(), std::string(MSG_BAD_SUB_ACCOUNT)) << hojo;
  }
}

// An opening of 1000 belongs to block 1 and a budget of 5000 to block 2. Accounts 3100 and 4100
// share the mark 901, which carries the budget over to 3100, but only within block 2.
TEST_F(BreakdownTest, BlocksKeepTheirOwnSums) {
  AddDepartment(1, "事業", true, 2, {}, 1);
  AddDepartment(3, "計", false, 1, {}, 1);
  const std::vector<TAccountDef> chart = {
      {"3100", "基金", 0, 1, 1, 901, 0, 0, 1000},
      {"3200", "剰余", 0, 3, 1},
      {"3900", "区分計", 4, 3, 1},
      {"4100", "基金収入", 0, 2, 1, 901},
  };
  AddAccounts({0}, chart);
  std::vector<TAccountDef> own = chart;
  // Index 3 is account 4100. Only the rows of department 1 get the budget, while the chart itself
  // stays without one.
  own[3].Budget = 5000;
  AddAccounts({1}, own);
  // Same account on both sides and amount 0: there is a line to work through, but it changes no
  // figure.
  AddWorkLines({{1, Day(5, 1), "3200", "3200", 0}});
  ASSERT_FALSE(Run());
  // A budget of block 2 leaves the actual balance sheet where it was.
  EXPECT_EQ(Account(1, "3100").at("部門1"), 1000);
  EXPECT_EQ(Account(2, "3100").at("部門1"), 5000);
  EXPECT_EQ(Account(2, "4100").at("部門1"), 5000);
  EXPECT_EQ(Account(1, "4100").at("部門1"), 0);
  // The subtotal row of block 3 must not pick up anything from the two blocks before it.
  EXPECT_EQ(Account(3, "3900").at("部門1"), 0);
}

TEST_F(BreakdownTest, CollectedSumsReachEveryColumnButKei) {
  AddDepartment(1, "事業", true, 2, {}, 1);
  AddDepartment(3, "計", false, 1, {}, 1);
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0},
                    {"2010", "仮受金", 0, 1, 1, 2},
                    {"2900", "仮受金計", 0, 1, 1, 12},
                    {"5110", "給料", 0, 2, 0}});
  // The second line belongs to department 999, whose amounts land in the elimination column. So
  // 部門0 stays at 300 and -300 shows up only under naitori.
  AddWorkLines({{1, Day(5, 1), "2010", "1110", 300}, {1, Day(5, 1), "2010", "1110", -300, 999}});
  ASSERT_FALSE(Run());
  const auto row = Account(1, "2900");
  EXPECT_EQ(row.at("部門1"), 300);
  EXPECT_EQ(row.at("部門0"), 300);
  EXPECT_EQ(row.at("naitori"), -300);
  EXPECT_EQ(row.at("kei"), 0);
}

// Accounts 1300 and 5300 share the mark 33, so 70 is mirrored from one to the other. 1200 and 5110
// share only a 0, which must not count as a match, or the 40 would turn up on 5110.
TEST_F(BreakdownTest, AZeroGroupMarkMirrorsNothing) {
  AddDepartment(1, "事業", true, 2, {}, 1);
  AddDepartment(3, "計", false, 1, {}, 1);
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0, 1},
                    {"1200", "立替金", 0, 1, 0},
                    {"1300", "貸付金", 0, 1, 0, 0, 33},
                    {"5110", "給料", 0, 2, 0},
                    {"5300", "貸付支出", 0, 2, 0, 0, 33}});
  AddWorkLines({{1, Day(5, 1), "1200", "1110", 40}, {2, Day(5, 1), "1300", "1110", 70}});
  ASSERT_FALSE(Run());
  EXPECT_EQ(Account(1, "5110").at("部門1"), 0);
  EXPECT_EQ(Account(1, "5300").at("部門1"), 70);
}

TEST_F(BreakdownTest, TotalsSubtotalColumnsAndMarks) {
  // 1 and 2 are grouped into the subtotal column 4; 5 stands alone.
  AddDepartment(1, "Ａ", true, 3, {}, 1);
  AddDepartment(2, "Ｂ", true, 3, {}, 1);
  AddDepartment(4, "ＡＢ計", false, 2, {}, 1);
  AddDepartment(5, "Ｃ", true, 2, {}, 1);
  // The last selected department, so it takes the role of the summary without a column and leaves
  // column 4 and department 5 in place.
  AddDepartment(6, "全体", false, 1, {}, 1);
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"S1\" = '1' WHERE \"code\" IN (1, 2)");
  // The mark '10' makes department 4 the subtotal of the departments marked '1', hence 10 + 20 =
  // 30 in its column.
  FDM->Data().Execute("UPDATE \"BUMON\" SET \"S1\" = '10' WHERE \"code\" = 4");
  AddAccounts({0}, {{"1000", "資産の部", 9, 1, 0},
                    {"1110", "現金", 0, 1, 0},
                    {"1120", "預金", 0, 1, 0},
                    {"5110", "給料", 0, 2, 0}});
  AddWorkLines({{1, Day(5, 1), "5110", "1110", 10, 1},
                {2, Day(5, 1), "5110", "1110", 20, 2},
                {3, Day(5, 1), "5110", "1110", 40, 5}});
  ASSERT_FALSE(Run());
  const auto row = Account(1, "5110");
  EXPECT_EQ(row.at("部門4"), 30);
  // 10 + 20 + 40 = 70. Adding the subtotal column as well would give 100.
  EXPECT_EQ(row.at("部門0"), 70);  // input departments only
  EXPECT_EQ(row.at("kei"), 70);
  EXPECT_EQ(row.at("chk"), 1);
  // No line touches 1120, so its row is not marked, yet its cells hold 0 and are not empty. The
  // heading 1000 is the opposite: marked, with empty cells.
  EXPECT_EQ(Account(1, "1120").at("chk"), 0);
  EXPECT_EQ(Account(1, "1120").at("部門1"), 0);
  EXPECT_EQ(Account(1, "1000").at("chk"), 1);
  EXPECT_EQ(Account(1, "1000").at("部門1"), std::nullopt);  // headings stay empty
}

// Each chart has two rows, written once in each of the three blocks, which makes six. With the
// flag off, the rows marked 999 in the accounts and 990 in the fund flow are gone from all blocks,
// leaving three.
TEST_F(BreakdownTest, HiddenRowsLeaveBothTablesOnlyWhenAsked) {
  AddDepartment(1, "事業", true, 2, {}, 1);
  AddDepartment(3, "計", false, 1, {}, 1);
  AddAccounts({0}, {{"1110", "現金", 0, 1, 0}, {"5990", "調整", 0, 2, 0, 0, 999}});
  AddFundFlow({{10, "5990", "調整支出", 0, 2, 0, 990}, {20, "5110", "給料支出", 0, 2, 0}});
  auto rows = [&](const char* table) {
    auto t = Open(FDM->Work(), table);
    int n = 0;
    for (t->First(); !t->Eof(); t->Next()) ++n;
    return n;
  };
  FDM->State().FlgH999Out = true;
  ASSERT_FALSE(Run());
  EXPECT_EQ(rows("utiwake"), 6);
  EXPECT_EQ(rows("utiwake2"), 6);
  // The second run needs no cleaning up in between, because writing the tables drops and recreates
  // them.
  FDM->State().FlgH999Out = false;
  ASSERT_FALSE(Run());
  EXPECT_EQ(rows("utiwake"), 3);
  EXPECT_EQ(rows("utiwake2"), 3);
}

}  // namespace
}  // namespace app::totals
