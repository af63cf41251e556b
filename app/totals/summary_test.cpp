// A summary department: the choice of combined departments, the combined
// work journal with the common lines apportioned, the combined chart and
// the elimination of internal transactions.
#include <gtest/gtest.h>

#include <tuple>

#include "app/totals/calculator.h"
#include "app/totals/departments.h"
#include "app/totals/elimination.h"
#include "app/totals/heigou.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TAccountDef;
using testing::TLineDef;
using testing::YenOf;

class SummaryTest : public testing::TBookFixture {
protected:
  // 0 common, 1-3 input departments of class 2, 4 their class-1 summary.
  void Departments() {
    AddDepartment(0, "共通", false, 0);
    AddDepartment(1, "本部", true, 2, 1);
    AddDepartment(2, "事業Ａ", true, 2, 1);
    AddDepartment(3, "事業Ｂ", true, 2, 1);
    AddDepartment(4, "全体", false, 1);
  }
  void Chart() {
    const std::vector<TAccountDef> accounts = {
        {"1110", "現金", 0, 1, 0},           {"4300", "他部門からの繰入", 0, 2, 1},
        {"5110", "事業費", 0, 2, 0},         {"5120", "管理費", 0, 2, 0},
        {"5300", "他部門への繰入", 0, 2, 0},
    };
    AddAccounts({0}, accounts);
    // Openings differ per department; the summary adds them up.
    for (int32_t d = 1; d <= 3; ++d) {
      std::vector<TAccountDef> own = accounts;
      own[0].Opening = 100 * d;
      own[2].Budget = 1000 * d;
      AddAccounts({d}, own);
    }
  }
  void SelectSummary() {
    SelectDepartment(4, 0);
    THeigou heigou(*FDM);
    heigou.FormActivate();
    heigou.Button2Click();
    heigou.FormClose();
  }
  // (SNo, Sub_No, FlgT) to (Lkingaku, Rkingaku) of the work journal.
  std::map<std::tuple<int, int, int>, std::pair<std::optional<int64_t>, std::optional<int64_t>>>
  Journal() {
    auto journal = Open(FDM->Work(), "denpyou1");
    std::map<std::tuple<int, int, int>, std::pair<std::optional<int64_t>, std::optional<int64_t>>>
        rows;
    for (journal->First(); !journal->Eof(); journal->Next()) {
      rows[{journal->FieldByName("SNo")->AsInteger(), journal->FieldByName("Sub_No")->AsInteger(),
            journal->FieldByName("FlgT")->AsInteger()}] = {
          YenOf(*journal->FieldByName("Lkingaku")), YenOf(*journal->FieldByName("Rkingaku"))};
    }
    return rows;
  }
  std::optional<int32_t> BumonField(int32_t code, const char* field) {
    auto bumon = Open(FDM->Data(), "BUMON");
    EXPECT_TRUE(bumon->FindKey({fw::Variant(code)}));
    const fw::TField* f = bumon->FieldByName(field);
    if (f->IsNull()) return std::nullopt;
    return f->AsInteger();
  }
};

// The summary's work journal is built in one pass over the journal; it must
// hold, field for field, the rows the data module's build gives when run for
// each combined department in turn.
TEST_F(SummaryTest, OnePassJournalEqualsThePerDepartmentBuild) {
  Departments();
  AddDepartment(5, "対象外", true, 2, 1);  // own lines, not combined
  Chart();
  AddRatios({{"5110", {333, 333, 334}},       // one unit left over
             {"5120", {400, 600, 0}},         // department 3 gets nothing
             {"4300", {0, 0, 0}},             // all zero: no ratios
             {"5300", {500, 250, 250, 0}}});  // a column beyond the departments
  AddLines({
      {1, Day(4, 10), "5110", "1110", 10000, 0, 0, 0, 1, "", "", "共通経費"},
      {2, Day(4, 11), "5120", "1110", 999, 0, 1, 0, 0, "", "", "按分"},
      {2, Day(4, 11), "5110", "5120", 1000, 0, 0, 1, 0, "", "", "両側", 2},
      {3, Day(4, 12), "4300", "1110", 700, 0},  // no ratios: whole to each
      {4, Day(4, 13), "5300", "4300", 1, 0},    // shares 1/0/0
      {5, Day(4, 14), "1110", "4300", 0, 0},    // nothing moves
      {6, Day(4, 15), "5110", "1110", 50, 2, 0, 0, 0, "", "", "事業Ａ"},
      {7, Day(4, 16), "5120", "1110", 60, 3},
      {8, Day(4, 17), "5120", "1110", 70, 5},  // not combined
      {9, Day(4, 18), "5110", "1110", 80, 1, 0, 0, 1, "", "", "本部"},
  });
  SelectSummary();
  const std::vector<int32_t> combined = CombinedDepartments(*FDM);
  ASSERT_EQ(combined, (std::vector<int32_t>{1, 2, 3}));

  // Every field of every row, as text; empty fields marked.
  using TRows = std::map<std::tuple<int, int, int>, std::vector<std::string>>;
  auto snapshot = [&] {
    auto journal = Open(FDM->Work(), "denpyou1");
    TRows rows;
    for (journal->First(); !journal->Eof(); journal->Next()) {
      std::vector<std::string> fields;
      for (int i = 0; i < journal->FieldCount(); ++i) {
        const fw::TField& f = *journal->Fields(i);
        fields.push_back(f.FieldName() + "=" + (f.IsNull() ? "<null>" : f.AsString()));
      }
      rows[{journal->FieldByName("SNo")->AsInteger(), journal->FieldByName("Sub_No")->AsInteger(),
            journal->FieldByName("FlgT")->AsInteger()}] = fields;
    }
    return rows;
  };
  FDM->Work().Execute("DELETE FROM \"denpyou1\"");
  TAppState& state = FDM->State();
  for (const int32_t department : combined) {
    state.BumonNo = department;
    FDM->WdenpyoMake();
  }
  const TRows expected = snapshot();
  ASSERT_EQ(expected.size(), 20u);

  SelectSummary();
  TCalc1(*FDM, FSink).makeDenpyou();
  EXPECT_EQ(snapshot(), expected);
  EXPECT_EQ(state.BumonNo, 3);
  EXPECT_EQ(state.BumonCode, "3");

  // The combined journal of the slip print builds the same rows.
  TCalc5(*FDM).WDenpyou1Calc(nullptr);
  EXPECT_EQ(snapshot(), expected);
  EXPECT_EQ(state.BumonNo, 0);

  // Built again while another screen holds the work journal open: the old
  // rows still go.
  {
    auto held = Open(FDM->Work(), "denpyou1");
    SelectSummary();
    TCalc1(*FDM, FSink).makeDenpyou();
    EXPECT_EQ(snapshot(), expected);
  }
  SelectSummary();
  TCalc1(*FDM, FSink).makeDenpyou();
  EXPECT_EQ(snapshot(), expected);
}

TEST_F(SummaryTest, CommonLinesAreApportionedOncePerDepartment) {
  Departments();
  Chart();
  AddRatios({{"5110", {333, 333, 334}}, {"5120", {400, 400, 200}}});
  AddLines({{1, Day(4, 10), "5110", "1110", 10000, 0},
            {2, Day(4, 11), "5120", "1110", 999, 0},
            {3, Day(4, 12), "5110", "5120", 1000, 0},
            {4, Day(4, 13), "5110", "1110", 50, 2}});
  SelectSummary();
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  const auto rows = Journal();
  auto amount = [&](int sNo, int flgT) {
    const auto it = rows.find({sNo, 1, flgT});
    return it == rows.end() ? std::optional<int64_t>() : it->second.first;
  };
  EXPECT_EQ(amount(1, 1), 3330);
  EXPECT_EQ(amount(1, 2), 3330);
  EXPECT_EQ(amount(1, 3), 3340);
  EXPECT_EQ(amount(1, 0), 10000);
  EXPECT_EQ(amount(2, 1), 401);
  EXPECT_EQ(amount(2, 2), 399);
  EXPECT_EQ(amount(2, 3), 199);
  EXPECT_EQ(amount(2, 0), 999);
  // Both accounts carry ratios: split by one of them, not twice.
  EXPECT_EQ(amount(3, 1), 333);
  EXPECT_EQ(amount(3, 2), 333);
  EXPECT_EQ(amount(3, 3), 334);
  EXPECT_EQ(amount(4, 2), 50);
  EXPECT_EQ(rows.size(), 13u);
  // The department values are left at the last one combined.
  EXPECT_EQ(FDM->State().BumonNo, 3);

  // The totals count every department's share once and never the sums.
  calc.CreateTable(false);
  ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
  calc.Calc2(false);
  calc.CalcC();
  EXPECT_EQ(Account("5110").at("借方"), 10000 + 1000 + 50);
  EXPECT_EQ(Account("5120").at("貸方"), 1000);
  EXPECT_EQ(Account("1110").at("貸方"), 10000 + 999 + 50);
  // Openings and budgets of the combined departments, added up.
  EXPECT_EQ(Account("1110").at("前残高"), 600);
  EXPECT_EQ(Account("1110").at("残高合計"), 600 - 11049);
  EXPECT_EQ(Account("5110").at("予算"), 6000);
}

TEST_F(SummaryTest, CombinationFollowsClassesAndIncludeMarks) {
  // 1, 2 input of class 3 under the class-2 summary 3; 5 input after the
  // last summary; 6 a class-1 summary over everything.
  AddDepartment(1, "一", true, 3, 1);
  AddDepartment(2, "二", true, 3, 0);
  AddDepartment(3, "三", false, 2, 1);
  AddDepartment(5, "五", true, 3, 1);
  SelectDepartment(3, 0);
  THeigou heigou(*FDM);
  EXPECT_EQ(heigou.HeigouC, 1);  // cancelled until executed
  heigou.FormActivate();
  EXPECT_EQ(heigou.Name, "三");
  EXPECT_EQ(BumonField(1, "F6"), 3);
  EXPECT_EQ(BumonField(2, "F6"), 3);
  EXPECT_EQ(BumonField(5, "F6"), std::nullopt);
  EXPECT_EQ(BumonField(1, "F11"), 1);
  EXPECT_EQ(BumonField(2, "F11"), std::nullopt);  // "F12" 0
  EXPECT_EQ(BumonField(3, "F11"), 1);
  EXPECT_EQ(BumonField(5, "F11"), std::nullopt);
  {
    auto bumon = Open(FDM->Data(), "BUMON");
    ASSERT_TRUE(bumon->FindKey({fw::Variant(int32_t(1))}));
    EXPECT_EQ(bumon->FieldByName("S1")->AsString(), "1");
    EXPECT_EQ(bumon->FieldByName("S2")->AsString(), "1");
    EXPECT_TRUE(bumon->FieldByName("S3")->IsNull());
    ASSERT_TRUE(bumon->FindKey({fw::Variant(int32_t(3))}));
    EXPECT_EQ(bumon->FieldByName("S2")->AsString(), "20");
  }
  heigou.Name = "　合計　三　";
  heigou.Button2Click();
  heigou.FormClose();
  EXPECT_EQ(heigou.HeigouC, 0);
  EXPECT_EQ(FDM->State().BumonName, "　合計　三　");
  auto head = Open(FDM->Work(), "Head");
  head->First();
  EXPECT_EQ(head->FieldByName("施設名")->AsString(), "合計 三");
}

// Marking stops at the first department, walking down from the summary,
// whose class is not deeper.
TEST_F(SummaryTest, MarkingStopsAtAShallowerDepartment) {
  AddDepartment(1, "一", true, 2, 1);
  AddDepartment(2, "二", false, 1);
  AddDepartment(3, "三", true, 2, 1);
  AddDepartment(4, "四", false, 1);
  SelectDepartment(4, 0);
  THeigou heigou(*FDM);
  heigou.FormActivate();
  EXPECT_EQ(BumonField(3, "F11"), 1);
  EXPECT_EQ(BumonField(1, "F11"), std::nullopt);
  EXPECT_EQ(BumonField(1, "F5"), 2);
  EXPECT_EQ(BumonField(3, "F5"), 4);
  // A key on a row marks it by its include mark alone.
  heigou.GridKeyPress(1);
  EXPECT_EQ(BumonField(1, "F11"), 1);
  heigou.GridKeyPress(2);
  EXPECT_EQ(BumonField(2, "F11"), std::nullopt);
}

// Closing for a department without a row renames no other department.
TEST_F(SummaryTest, ClosingWithoutTheDepartmentsRowRenamesNothing) {
  AddDepartment(1, "一", true, 2, 1);
  AddDepartment(2, "二", false, 1);
  SelectDepartment(7, 0);
  THeigou heigou(*FDM);
  heigou.FormActivate();
  EXPECT_EQ(heigou.Name, "合　計");
  heigou.Name = "別名";
  heigou.LibBtBtn1Click();
  heigou.FormClose();
  EXPECT_EQ(heigou.HeigouC, 1);
  auto bumon = Open(FDM->Data(), "BUMON");
  for (bumon->First(); !bumon->Eof(); bumon->Next()) {
    EXPECT_NE(bumon->FieldByName("Bumonmei")->AsString(), "別名");
  }
  EXPECT_EQ(FDM->State().BumonName, "別名");
}

TEST_F(SummaryTest, EliminationOfInternalLines) {
  Departments();
  Chart();
  AddAccounts({0, 1, 2, 3},
              {{"4400", "事業区分間繰入金収入", 0, 2, 1}, {"5400", "非資金支出", 0, 2, 0}});
  AddRatios({{"5110", {333, 333, 334}}});
  AddLines({
      // A transfer from department 1 to 2, marked internal on both lines.
      {1, Day(4, 10), "5300", "1110", 3000, 1, 0, 0, 1, "", "", "", 1},
      {1, Day(4, 10), "1110", "4300", 3000, 2, 0, 0, 1, "", "", "", 2},
      // A common line marked internal: its shares lose the mark, and its
      // summary sum row must stay out of the elimination.
      {2, Day(4, 11), "5110", "1110", 10000, 0, 0, 0, 1},
      // An inter-division account against a fund account: only its side.
      {3, Day(4, 12), "1110", "4400", 700, 3, 0, 0, 1},
      // ... against a non-fund account: both sides.
      {4, Day(4, 13), "5400", "4400", 500, 3, 0, 0, 1},
  });
  SelectSummary();
  FDM->State().NaitoriMode = 0;
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  TCalc5(*FDM).naitoriDenpyou();
  const auto rows = Journal();
  using TPair = std::pair<std::optional<int64_t>, std::optional<int64_t>>;
  EXPECT_EQ(rows.at({1, 1, 999}), TPair(-3000, -3000));
  EXPECT_EQ(rows.at({1, 2, 999}), TPair(-3000, -3000));
  EXPECT_EQ(rows.count({2, 1, 999}), 0u);
  EXPECT_EQ(rows.at({3, 1, 999}), TPair(std::nullopt, -700));
  EXPECT_EQ(rows.at({4, 1, 999}), TPair(-500, -500));
  {
    auto wtbl8 = Open(FDM->Work(), "WTBL8");
    EXPECT_EQ(wtbl8->RecordCount(), 4);
  }

  calc.CreateTable(true);
  ASSERT_TRUE(calc.Calc1(Day(4, 1), Day(4, 1), Day(3, 31, 2026), false));
  calc.Calc2(false);
  calc.CalcC();
  EXPECT_EQ(Account("5300").at("借方"), 0);
  EXPECT_EQ(Account("4300").at("貸方"), 0);
  EXPECT_EQ(Account("5110").at("借方"), 10000);
  EXPECT_EQ(Account("4400").at("貸方"), 0);
  EXPECT_EQ(Account("1110").at("借方"), 3000 - 3000 + 700);
}

// Option 1 names the counterpart department; the mark tells whether both
// belong to the same summary one class below the chosen one.
TEST_F(SummaryTest, EliminationByCounterpartDepartment) {
  AddDepartment(1, "一", true, 3, 1);
  AddDepartment(2, "二", true, 3, 1);
  AddDepartment(3, "一二", false, 2);
  AddDepartment(4, "全体", false, 1);
  AddDepartment(5, "外部", true, 3, 1);
  AddDepartment(6, "六", true, 3, 1);
  AddDepartment(7, "六の計", false, 2);
  Chart();
  AddLines({
      {1, Day(4, 10), "5300", "1110", 3000, 1, 0, 0, 2},
      {2, Day(4, 11), "5300", "1110", 400, 2, 0, 0, 5},  // counterpart not combined
  });
  SelectSummary();
  FDM->State().NaitoriMode = 1;
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  TCalc5(*FDM).naitoriDenpyou();
  const auto rows = Journal();
  EXPECT_EQ(rows.at({1, 1, 999}),
            std::make_pair(std::optional<int64_t>(-3000), std::optional<int64_t>(-3000)));
  EXPECT_EQ(rows.count({2, 1, 999}), 0u);
  auto journal = Open(FDM->Work(), "denpyou1");
  // Departments 1 and 2 both belong to the class-2 summary 3 ("F6").
  ASSERT_TRUE(journal->FindKey({fw::Variant(1), fw::Variant(1), fw::Variant(999)}));
  EXPECT_EQ(journal->FieldByName("FlgW")->AsInteger(), 8000 - 1);
  ASSERT_TRUE(journal->FindKey({fw::Variant(2), fw::Variant(1), fw::Variant(2)}));
  EXPECT_EQ(journal->FieldByName("FlgW")->AsInteger(), 5);
}

// Departments of different class-2 groups: the mark becomes 9999 and the
// line is still eliminated.
TEST_F(SummaryTest, EliminationAcrossGroups) {
  AddDepartment(1, "一", true, 3, 1);
  AddDepartment(2, "一の計", false, 2);
  AddDepartment(3, "三", true, 3, 1);
  AddDepartment(4, "三の計", false, 2);
  AddDepartment(5, "全体", false, 1);
  Chart();
  AddLines({{1, Day(4, 10), "5300", "1110", 3000, 1, 0, 0, 3}});
  SelectDepartment(5, 0);
  THeigou heigou(*FDM);
  heigou.FormActivate();
  FDM->State().NaitoriMode = 1;
  TCalc1 calc(*FDM, FSink);
  calc.makeDenpyou();
  TCalc5(*FDM).naitoriDenpyou();
  auto journal = Open(FDM->Work(), "denpyou1");
  ASSERT_TRUE(journal->FindKey({fw::Variant(1), fw::Variant(1), fw::Variant(999)}));
  EXPECT_EQ(journal->FieldByName("FlgW")->AsInteger(), 9999);
}

TEST_F(SummaryTest, CombinedWorkJournalForSlipPrints) {
  AddDepartment(1, "一", true, 2, 1, 1);
  AddDepartment(2, "二", true, 2, 1);
  AddDepartment(3, "三", true, 2, 1, 1);
  Chart();
  AddLines({{1, Day(4, 10), "5110", "1110", 100, 1},
            {2, Day(4, 10), "5110", "1110", 200, 2},
            {3, Day(4, 10), "5110", "1110", 300, 3}});
  SelectDepartment(2, 1);
  TCalc5(*FDM).WDenpyou1Calc(nullptr);
  const auto rows = Journal();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.count({1, 1, 1}), 1u);
  EXPECT_EQ(rows.count({3, 1, 3}), 1u);
  EXPECT_EQ(FDM->State().BumonNo, 0);
  EXPECT_EQ(FDM->State().BumonCode, "0");
  EXPECT_EQ(FDM->State().BumonKind, 0);
}

}  // namespace
}  // namespace app::totals
