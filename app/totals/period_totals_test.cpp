// The period totals on real work tables: which lines count where, the
// description totals, redirects and the stop on an invalid sub-account.
#include <gtest/gtest.h>

#include "app/totals/calculator.h"
#include "app/totals/testing/book_fixture.h"
#include "platform/rtl/date_text.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TAccountDef;
using testing::TLineDef;

TEST(PlaceOfLine, DatesAroundThePeriodByMode) {
  const rtl::TDateTime kisyu = Day(4, 1), from = Day(5, 1), to = Day(5, 31);
  using P = TLinePlace;
  // With Seiri 2 a line without FlgU goes to BeforePeriod even when dated 10 or 31 May. It still
  // reaches the opening, so opening plus movement at the period end is the same as with Seiri 0. A
  // date after 31 May stays NotCounted even then.
  const struct {
    rtl::TDateTime Date;
    int32_t FlgU, FlgV, Seiri, Mikessai;
    P Place;
  } cases[] = {
      {Day(3, 31), 0, 0, 0, 0, P::NotCounted},  // before the fiscal start
      {Day(4, 1), 0, 0, 0, 0, P::BeforePeriod},
      {Day(4, 30), 0, 0, 0, 0, P::BeforePeriod},
      {Day(5, 1), 0, 0, 0, 0, P::InPeriod},
      {Day(5, 31), 0, 0, 0, 0, P::InPeriod},
      {Day(6, 1), 0, 0, 0, 0, P::NotCounted},
      {Day(5, 10), 1, 0, 0, 0, P::InPeriod},  // adjusting, included
      {Day(5, 10), 1, 0, 1, 0, P::NotCounted},
      {Day(4, 10), 1, 0, 1, 0, P::NotCounted},
      {Day(5, 10), 0, 0, 1, 0, P::InPeriod},
      {Day(5, 10), 1, 0, 2, 0, P::InPeriod},  // adjusting only
      {Day(4, 10), 1, 0, 2, 0, P::BeforePeriod},
      {Day(5, 10), 0, 0, 2, 0, P::BeforePeriod},
      {Day(5, 31), 0, 0, 2, 0, P::BeforePeriod},
      {Day(6, 1), 0, 0, 2, 0, P::NotCounted},
      {Day(5, 10), 0, 1, 0, 0, P::InPeriod},  // unsettled, included
      {Day(5, 10), 0, 1, 0, 1, P::NotCounted},
      {Day(4, 10), 0, 1, 0, 1, P::NotCounted},
      {Day(5, 10), 1, 1, 2, 1, P::NotCounted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceOfLine(c.Date, c.FlgU, c.FlgV, kisyu, from, to, c.Seiri, c.Mikessai), c.Place)
        << rtl::DateToStr(c.Date) << " U" << c.FlgU << " V" << c.FlgV << " seiri " << c.Seiri
        << " mikessai " << c.Mikessai;
  }
}

// A text that is empty, or has nothing before the solidus, falls back to the fixed word. Longer
// texts are cut by characters and not by bytes: 45 wide characters leave 40 whole ones, where a
// cut at byte 40 would end far earlier and could split one.
TEST(DescriptionOf, TextBeforeTheSolidusOrOther) {
  EXPECT_EQ(DescriptionOf("会費／４月分"), "会費");
  EXPECT_EQ(DescriptionOf("／４月分"), "その他");
  EXPECT_EQ(DescriptionOf(""), "その他");
  EXPECT_EQ(DescriptionOf(std::string(45, 'a')), std::string(40, 'a'));
  std::string wide, cut;
  for (int i = 0; i < 45; ++i) wide += "あ";
  for (int i = 0; i < 40; ++i) cut += "あ";
  EXPECT_EQ(DescriptionOf(wide), cut);
}

class PeriodTotalsTest : public testing::TBookFixture {
protected:
  // Does one calculation in the order the steps depend on: makeDenpyou and CreateTable prepare the
  // work tables, Calc1 posts into them, Calc2 and CalcC read kamoku back and finish it. When Calc1
  // returns false the last two are skipped, so no totals are formed from a stopped run.
  bool Run(rtl::TDateTime from, rtl::TDateTime to) {
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    if (!calc.Calc1(Day(4, 1), from, to, false)) return false;
    calc.Calc2(false);
    calc.CalcC();
    return true;
  }
  void CashBook() {
    AddAccounts({1}, {{"1110", "現金", 0, 1, 0, 0, 0, 0, 50000},
                      {"4110", "受取会費", 0, 2, 1},
                      {"5110", "事業費", 0, 2, 0}});
    AddLines({{1, Day(4, 10), "1110", "4110", 20000, 1, 0, 0, 0, "", "", "会費／４月"},
              {2, Day(4, 20), "5110", "1110", 5000, 1, 0, 0, 0, "", "", "消耗品"},
              {3, Day(5, 10), "1110", "4110", 30000, 1, 1, 0, 0, "", "", "会費／整理"},
              {4, Day(5, 20), "5110", "1110", 12000, 1, 0, 0, 0, "", "", "消耗品"},
              {5, Day(6, 1), "1110", "4110", 1000},
              {6, Day(4, 15), "1110", "4110", 7000, 1, 0, 1, 0, "", "", "未決済"},
              {7, Day(3, 31), "1110", "4110", 900}});
  }
};

// Cash opens with 50 000; May is the period; one adjusting and one
// unsettled line.
TEST_F(PeriodTotalsTest, CashByAdjustingAndUnsettledModes) {
  CashBook();
  const struct {
    int32_t Seiri, Mikessai;
    int64_t Before, Debit, Credit, End;
  } cases[] = {
      {0, 1, 65000, 30000, 12000, 83000}, {1, 1, 65000, 0, 12000, 53000},
      {2, 1, 53000, 30000, 0, 83000},     {0, 0, 72000, 30000, 12000, 90000},
      {1, 0, 72000, 0, 12000, 60000},     {2, 0, 60000, 30000, 0, 90000},
  };
  for (const auto& c : cases) {
    FDM->State().SeiriMode = c.Seiri;
    FDM->State().MikessaiMode = c.Mikessai;
    ASSERT_TRUE(Run(Day(5, 1), Day(5, 31)));
    const auto cash = Account("1110");
    const std::string label =
        "seiri " + std::to_string(c.Seiri) + " mikessai " + std::to_string(c.Mikessai);
    EXPECT_EQ(cash.at("前残高"), c.Before) << label;
    EXPECT_EQ(cash.at("借方"), c.Debit) << label;
    EXPECT_EQ(cash.at("貸方"), c.Credit) << label;
    EXPECT_EQ(cash.at("残高合計"), c.End) << label;
    EXPECT_EQ(cash.at("残高"), c.Debit - c.Credit) << label;
  }
}

// The work journal open elsewhere, even table-locked by another screen,
// is still read whole.
TEST_F(PeriodTotalsTest, WorkJournalHeldByAnotherScreen) {
  CashBook();
  for (const bool locked : {false, true}) {
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    auto held = Open(FDM->Work(), "denpyou1");
    if (locked) held->Locks().LockTable();
    ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(5, 1), Day(5, 31), false));
    if (locked) held->Locks().UnlockTable();
    // The handle is released before Calc2, so Calc1 alone has to work beside it, and the next
    // round's makeDenpyou does not meet it.
    held.reset();
    calc.Calc2(false);
    calc.CalcC();
    const auto cash = Account("1110");
    EXPECT_EQ(cash.at("前残高"), 72000) << locked;
    EXPECT_EQ(cash.at("借方"), 30000) << locked;
    EXPECT_EQ(cash.at("貸方"), 12000) << locked;
    EXPECT_EQ(cash.at("残高合計"), 90000) << locked;
  }
}

// The description totals split by date alone, also when only adjusting
// slips count as the period's.
TEST_F(PeriodTotalsTest, DescriptionTotalsOfTheCashAccount) {
  CashBook();
  FDM->State().SeiriMode = 2;
  FDM->State().MikessaiMode = 1;
  ASSERT_TRUE(Run(Day(5, 1), Day(5, 31)));
  auto wtbl7 = Open(FDM->Work(), "WTBL7");
  struct TRow {
    int64_t Kin0, KinL, KinR, Kin1, Kin2;
    int32_t Cnt;
  };
  std::map<std::string, TRow> rows;
  for (wtbl7->First(); !wtbl7->Eof(); wtbl7->Next()) {
    if (wtbl7->FieldByName("code")->AsString() != "1110") continue;
    auto yen = [&](const char* f) { return *testing::YenOf(*wtbl7->FieldByName(f)); };
    rows[wtbl7->FieldByName("tekiyoumei")->AsString()] = {
        yen("kin0"), yen("kinL"), yen("kinR"),
        yen("kin1"), yen("kin2"), wtbl7->FieldByName("Cnt")->AsInteger()};
  }
  ASSERT_EQ(rows.size(), 2u);
  // 04-10 before; 05-10 in the period (adjusting).
  EXPECT_EQ(rows["会費"].Kin0, 20000);
  EXPECT_EQ(rows["会費"].KinL, 30000);
  // Kin1 is the figure at the period end, Kin0 + KinL - KinR = 20000 + 30000 - 0, while Kin2
  // leaves out the opening.
  EXPECT_EQ(rows["会費"].Kin1, 50000);
  EXPECT_EQ(rows["会費"].Kin2, 30000);
  EXPECT_EQ(rows["会費"].Cnt, 2);
  // 04-20 before; 05-20 dated in the period although not adjusting.
  EXPECT_EQ(rows["消耗品"].Kin0, -5000);
  EXPECT_EQ(rows["消耗品"].KinR, 12000);
  EXPECT_EQ(rows["消耗品"].Kin1, -17000);
  // Line 5 lies after the period end and line 6 is unsettled.
  EXPECT_EQ(rows.count("未決済"), 0u);
}

// A "FlgG" 11 line also posts, on the other side, to the account named by
// its sub-account 921-926; the target's balance at the period end must not
// depend on where the period starts.
TEST_F(PeriodTotalsTest, RedirectedPostingTakesTheTargetsSide) {
  AddAccounts({1}, {{"1110", "現金", 0, 1, 0},
                    {"1210", "特定預金", 0, 1, 0, 11},
                    {"5500", "振替支出", 0, 2, 0, 921},
                    {"5600", "振替費用", 0, 2, 0, 920}});
  AddAccounts({1}, {{"3300", "基金", 0, 1, 1, 905}});
  AddSubAccount(1, "1210", "921");
  AddSubAccount(1, "5600", "905");
  AddLines({{1, Day(4, 10), "1210", "1110", 5000, 1, 0, 0, 0, "921", ""},
            {2, Day(4, 12), "5600", "1110", 700, 1, 0, 0, 0, "905", ""}});
  // With the start on 1 April both lines are movements, with 1 May both are openings; the end
  // figures must agree.
  for (const rtl::TDateTime from : {Day(4, 1), Day(5, 1)}) {
    ASSERT_TRUE(Run(from, Day(3, 31, 2026)));
    // The 5000 debited to 1210 go to the credit of 5500, which is a debit account, hence the
    // minus.
    EXPECT_EQ(Account("5500").at("残高合計"), -5000) << rtl::DateToStr(from);
    EXPECT_EQ(Account("3300").at("残高合計"), -700) << rtl::DateToStr(from);
    EXPECT_EQ(Account("1210").at("残高合計"), 5000) << rtl::DateToStr(from);
  }
  EXPECT_EQ(
      Figures("hojokamoku", {fw::Variant(std::string("1210")), fw::Variant(std::string("921"))})
          .at("前残高"),
      5000);
}

TEST_F(PeriodTotalsTest, InvalidRedirectSubAccountStopsTheRun) {
  for (const char* code : {"927", "920", "ab"}) {
    SCOPED_TRACE(code);
    // Gives each code a fresh book; otherwise accounts and lines of the previous round would still
    // be there. The framework's own SetUp and TearDown calls stay paired because the loop tears
    // down first.
    TearDown();
    SetUp();
    FSink.Shown.clear();
    AddAccounts({1}, {{"1110", "現金", 0, 1, 0, 0, 0, 0, 100}, {"1210", "特定預金", 0, 1, 0, 11}});
    AddSubAccount(1, "1210", code);
    // The valid line of 300 is dated before the bad one, so it shows that postings met earlier are
    // held back too.
    AddLines({{1, Day(4, 5), "1110", "1210", 300},
              {2, Day(4, 10), "1210", "1110", 5000, 1, 0, 0, 0, code, ""}});
    TCalc1 calc(*FDM, FSink);
    calc.makeDenpyou();
    calc.CreateTable(false);
    EXPECT_FALSE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_EQ(FSink.Shown[0], MSG_BAD_SUB_ACCOUNT);
    // Nothing of the run reached the tables: no partial totals to show.
    const auto cash = Account("1110");
    // CreateTable has put in the opening of 100. The movements are null and not 0 because CalcC,
    // which fills empty amounts, has not run.
    EXPECT_EQ(cash.at("前残高"), 100);
    EXPECT_EQ(cash.at("借方"), std::nullopt);
    EXPECT_EQ(cash.at("貸方"), std::nullopt);
  }
}

TEST_F(PeriodTotalsTest, UnregisteredSubAccountPostsToTheAccountOnly) {
  AddAccounts({1}, {{"1110", "現金", 0, 1, 0}, {"1210", "特定預金", 0, 1, 0, 11}});
  // 927 lies outside 921-926, as in the stopping test, but no such sub-account is registered here,
  // so the run goes on without a message.
  AddLines({{1, Day(4, 10), "1210", "1110", 5000, 1, 0, 0, 0, "927", ""}});
  ASSERT_TRUE(Run(Day(4, 1), Day(3, 31, 2026)));
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(Account("1210").at("借方"), 5000);
}

// Accounts "FlgG" 2 are collected, crossed, into every collecting row 12
// unless the counter account is the collecting row; a balance-sheet account
// moved against a "FlgG" 1 account mirrors into its group account.
TEST_F(PeriodTotalsTest, CollectorsAndMirrors) {
  AddAccounts({1}, {{"1110", "現金", 0, 1, 0, 0, 3},
                    {"1310", "未収金", 0, 1, 0, 2},
                    {"1390", "未収金計Ａ", 0, 1, 0, 12},
                    {"1391", "未収金計Ｂ", 0, 1, 0, 12},
                    {"4110", "収益", 0, 2, 1, 1},
                    {"5910", "資金増加", 0, 2, 0, 0, 3}});
  AddLines({{1, Day(4, 10), "1310", "4110", 800},
            {2, Day(4, 11), "1310", "1390", 50},
            {3, Day(4, 12), "1110", "4110", 300}});
  ASSERT_TRUE(Run(Day(4, 1), Day(3, 31, 2026)));
  for (const char* row : {"1390", "1391"}) {
    EXPECT_EQ(Account(row).at("貸方"), row == std::string("1390") ? 800 + 50 : 800) << row;
    EXPECT_EQ(Account(row).at("借方"), 0) << row;
  }
  EXPECT_EQ(Account("5910").at("借方"), 300);
}

}  // namespace
}  // namespace app::totals
