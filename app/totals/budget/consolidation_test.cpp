// The consolidation of a summary department and the entry screens' models
// over real tables of a small book.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/totals/budget/budget_entry.h"
#include "app/totals/budget/consolidation.h"
#include "app/totals/budget/openings.h"
#include "app/totals/budget/prior_year.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

using testing::TAccountDef;
using testing::Yen;

// Builds a book with two combined input departments, one left out and two summary departments, all
// on the same chart of accounts. Set and Get open table cursors of their own, so a test checks
// what was posted rather than what a screen holds in memory.
class TBudgetBook : public testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    // Department 0 sums 1 and 2; 3 is an input department left out.
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本部", true, 1, std::nullopt, 1);
    AddDepartment(2, "事業所", true, 1, std::nullopt, 1);
    AddDepartment(3, "別事業", true, 1, std::nullopt, 0);
    AddDepartment(4, "事業計", false, 0);
    // Each block gets the same chart, 999 and 1000 included, so the keys of block 0 pair with
    // those of department 4 until a test removes a row.
    AddAccounts({0, 1, 2, 3, 4, 999, 1000}, Chart());
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Data(), "Head");
    head->Append();
    head->Post();
  }

  // After code and name come the level, the statement and the side: 1199 is a level 3 total of
  // statement 1 on side 0, 4199 a level 2 total of statement 2 on side 1. Level 0 takes amounts
  // and 9 is a heading.
  static std::vector<TAccountDef> Chart() {
    return {
        {"1110", "現金", 0, 1, 0},         {"1120", "普通預金", 0, 1, 0},
        {"1199", "流動資産合計", 3, 1, 0}, {"1999", "資産合計", 4, 1, 0},
        {"3100", "正味財産", 0, 1, 1},     {"3999", "負債及び正味財産合計", 5, 1, 1},
        {"4000", "収入の部", 9, 2, 1},     {"4100", "会費収入", 0, 2, 1},
        {"4199", "収入合計", 2, 2, 1},     {"5100", "給料手当", 0, 2, 0},
        {"5199", "支出合計", 2, 2, 0},
    };
  }

  // Clears the field for nullopt, so empty and 0 stay different cases. ASSERT_TRUE leaves only
  // this helper: a missing row is reported, yet the calling test runs on.
  void Set(int32_t department, const char* code, const char* column, std::optional<int64_t> yen) {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mkamoku");
    ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(department)), fw::Variant(std::string(code))}));
    t->Edit();
    if (yen) {
      t->FieldByName(column)->SetAsCurrency(Yen(*yen));
    } else {
      t->FieldByName(column)->Clear();
    }
    t->Post();
  }
  // An empty field comes back as nullopt, not 0. The row check is an EXPECT because gtest's ASSERT
  // macros need a function returning void.
  std::optional<int64_t> Get(korval::TKORVALDatabase& db, int32_t department, const char* code,
                             const char* column) {
    std::unique_ptr<korval::TKORVALTable> t = Open(db, "Mkamoku");
    EXPECT_TRUE(t->FindKey({fw::Variant(int16_t(department)), fw::Variant(std::string(code))}));
    return testing::YenOf(*t->FieldByName(column));
  }
  std::optional<double> WorkRatio(int32_t department, const char* code) {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Work(), "Mkamoku");
    EXPECT_TRUE(t->FindKey({fw::Variant(int16_t(department)), fw::Variant(std::string(code))}));
    if (t->FieldByName("比")->IsNull()) return std::nullopt;
    return t->FieldByName("比")->AsFloat();
  }
  void Consolidate() {
    TCalc5Consolidation calc5(*FDM);
    // The copy has to come first, because the sums are formed from the work tables. It also makes
    // a repeated call start from the current data folder.
    calc5.WKDataCopy();
    calc5.Goukei();
  }
  // A hash of every file of the data folder.
  size_t DataFolderDigest() {
    std::ostringstream all;
    for (const auto& entry : std::filesystem::directory_iterator(FRoot + "data")) {
      std::ifstream in(entry.path(), std::ios::binary);
      all << entry.path().filename().string() << '\n' << in.rdbuf();
    }
    return std::hash<std::string>()(all.str());
  }
};

// Block 0 gets 120000 + 80000 = 200000, and block 1000 that sum with the -10000 of block 999, so
// 190000. The 555 of department 3 enters neither.
TEST_F(TBudgetBook, ConsolidatesCombinedDepartmentsIntoBlocksZeroAndThousand) {
  Set(1, "4100", "予算", 120000);
  Set(2, "4100", "予算", 80000);
  Set(3, "4100", "予算", 555);
  Set(999, "4100", "予算", -10000);
  Set(1, "4100", "残高合計", 100000);
  Set(2, "4100", "残高合計", 50000);
  Set(1, "4000", "予算", 7);  // a heading never carries an amount
  Consolidate();
  EXPECT_EQ(Get(FDM->Work(), 0, "4100", "予算"), 200000);
  EXPECT_EQ(Get(FDM->Work(), 1000, "4100", "予算"), 190000);
  // The ratio is taken from the summed amounts, 150000 of 200000, not from the single departments.
  // The -1 makes an empty ratio fail the comparison.
  EXPECT_DOUBLE_EQ(WorkRatio(0, "4100").value_or(-1), 75.0);
  EXPECT_EQ(Get(FDM->Work(), 0, "4000", "予算"), std::nullopt);
  // Department 3 is not combined: its block is gone from the work copy.
  std::unique_ptr<korval::TKORVALTable> work = Open(FDM->Work(), "Mkamoku");
  EXPECT_FALSE(work->FindKey({fw::Variant(int16_t(3)), fw::Variant(std::string("4100"))}));
  EXPECT_EQ(Get(FDM->Data(), 3, "4100", "予算"), 555) << "the data folder is not written";
}

// The limit itself is still stored: 10000 of 1000 gives 1000.0, while 10001 would give 1000.1 and
// leaves the field empty. A negative balance keeps its sign, -500 giving -50.0.
TEST_F(TBudgetBook, RatioAboveThousandIsLeftEmpty) {
  struct TCase {
    int64_t Balance;
    std::optional<double> Ratio;
  } cases[] = {{10000, 1000.0}, {10001, std::nullopt}, {-500, -50.0}};
  for (const TCase& c : cases) {
    Set(1, "4100", "予算", 1000);
    Set(2, "4100", "予算", std::nullopt);
    Set(1, "4100", "残高合計", c.Balance);
    Consolidate();
    EXPECT_EQ(WorkRatio(0, "4100"), c.Ratio) << c.Balance;
  }
}

TEST_F(TBudgetBook, MismatchedBlocksWriteNothingIntoTheDataFolder) {
  // Summary department 4 lacks an account the consolidated block has.
  std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mkamoku");
  ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(4)), fw::Variant(std::string("4199"))}));
  t->Delete();
  t.reset();
  // Account 4100 sorts before the missing 4199. A copy that wrote while comparing would already
  // have stored 300 + 400 = 700 there, and the digest would change.
  Set(1, "4100", "前年実績", 300);
  Set(2, "4100", "前年実績", 400);
  SelectDepartment(4, 0);
  Consolidate();
  // Taken after Consolidate, so the comparison covers CopyConsolidated alone.
  const size_t before = DataFolderDigest();
  EXPECT_FALSE(CopyConsolidated(
      *FDM, FSink, 4, {"Mkamoku", {"前年実績"}, 2, "WM科目とAM科目が一致していません。"}));
  EXPECT_EQ(DataFolderDigest(), before);
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "WM科目とAM科目が一致していません。");
}

// The budget is the initial amount plus the checked corrections: 100000 + 20000 - 5000 = 115000,
// and 120000 once correction 2 is unchecked. The 9999 in 補正額５ enters neither result.
TEST_F(TBudgetBook, UncheckedCorrectionLeavesEveryDepartmentsBudget) {
  for (int32_t department : {1, 2}) {
    Set(department, "4100", "当初予算", 100000);
    Set(department, "4100", "補正額１", 20000);
    Set(department, "4100", "補正額２", -5000);
    Set(department, "4100", "補正額５", 9999);
  }
  Tyosan screen(*FDM, FSink);
  screen.FormShow();
  EXPECT_TRUE(screen.Included(2)) << "an empty flag starts checked";
  EXPECT_EQ(Get(FDM->Data(), 1, "4100", "予算"), 115000);
  screen.SetIncluded(2, false);
  screen.CalcBudget();
  EXPECT_EQ(Get(FDM->Data(), 1, "4100", "予算"), 120000);
  EXPECT_EQ(Get(FDM->Data(), 2, "4100", "予算"), 120000) << "not only the department shown";
  EXPECT_EQ(Get(FDM->Data(), 1, "4199", "予算"), 120000);
  EXPECT_EQ(Get(FDM->Data(), 1, "5100", "予算"), 0) << "empty amounts become 0";
  EXPECT_EQ(Get(FDM->Data(), 1, "4000", "予算"), std::nullopt);
}

TEST_F(TBudgetBook, BudgetCellsFollowTheEditRules) {
  Tyosan screen(*FDM, FSink);
  screen.FormShow();
  auto row = [&](const char* code) {
    for (size_t i = 0; i < screen.Rows().size(); ++i) {
      if (screen.Rows()[i].Row.Code == code) return i;
    }
    return size_t(-1);
  };
  EXPECT_TRUE(screen.CanEdit(row("4100"), TBudgetField::Initial));
  EXPECT_FALSE(screen.CanEdit(row("4100"), TBudgetField::Budget)) << "computed";
  EXPECT_FALSE(screen.CanEdit(row("4199"), TBudgetField::Initial)) << "a total";
  EXPECT_TRUE(screen.CanEdit(row("4199"), TBudgetField::Note));
  EXPECT_FALSE(screen.SetAmount(row("4199"), TBudgetField::Initial, Yen(5)));
  EXPECT_TRUE(screen.SetAmount(row("4100"), TBudgetField::Initial, Yen(5000)));
  screen.Enter(row("4100"));
  EXPECT_EQ(Get(FDM->Data(), 1, "4100", "予算"), 5000) << "Enter applies the row formula";
  // FormShow left 0 in the total, and the 5000 typed since then has not reached it.
  EXPECT_EQ(Get(FDM->Data(), 1, "4199", "予算"), 0) << "totals wait for the recalculation";
}

// Choosing department 0 consolidates and writes into that department's own block of the data
// folder, 120000 + 80000 = 200000. The budget total 4199 is then formed from the copied amounts.
TEST_F(TBudgetBook, SummaryDepartmentTakesTheConsolidatedBudgetReadOnly) {
  Set(1, "4100", "当初予算", 120000);
  Set(2, "4100", "当初予算", 80000);
  Tyosan screen(*FDM, FSink);
  screen.FormShow();
  ASSERT_TRUE(screen.ChooseDepartment(0));
  EXPECT_EQ(Get(FDM->Data(), 0, "4100", "当初予算"), 200000);
  EXPECT_EQ(Get(FDM->Data(), 0, "4199", "予算"), 200000);
  EXPECT_TRUE(screen.SummaryDepartment());
  EXPECT_FALSE(screen.CanEdit(0, TBudgetField::Initial));
}

// A combined-department question the user cancels.
class TCancelledChoice : public THeigouChooser {
public:
  // Answering false makes BumonChk fail after it has moved the shared state, which is the case
  // where ChooseDepartment has to put that state back.
  bool Choose() override { return false; }
};

TEST_F(TBudgetBook, CancelledChoiceKeepsThePreviousDepartment) {
  TCancelledChoice cancel;
  // The data module keeps a plain pointer to this local object, hence the reset at the end. The
  // checks in between are EXPECTs, so a failed one does not skip that reset.
  FDM->HeigouChooser = &cancel;
  Tyosan budget(*FDM, FSink);
  budget.FormShow();
  EXPECT_FALSE(budget.ChooseDepartment(0));
  // Number, code and kind must go back together, since the kind decides whether the current
  // department is treated as input or summary.
  EXPECT_EQ(FDM->State().BumonNo, 1);
  EXPECT_EQ(FDM->State().BumonCode, "1");
  EXPECT_EQ(FDM->State().BumonKind, 1);
  EXPECT_EQ(FSink.Shown.back(), "計算は中止されました。");
  Tzenjitu prior(*FDM, FSink);
  FSink.Shown.clear();
  EXPECT_FALSE(prior.DepartmentChange(0));
  EXPECT_EQ(FDM->State().BumonNo, 1);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"計算は中止されました。"});
  FDM->HeigouChooser = nullptr;
}

// The sub-accounts give 60000 + 40000 = 100000 for 1120. With the 50000 typed for 1110 the debit
// side comes to 150000, matched by 3100 on the credit side.
TEST_F(TBudgetBook, OpeningsSumSubAccountsAndBalanceBothSides) {
  AddSubAccount(1, "1120", "001", 60000);
  AddSubAccount(1, "1120", "002", 40000);
  {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mkamoku");
    ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string("1120"))}));
    t->Edit();
    // FlgD 1 marks the account as kept by sub-accounts: its own cell becomes read-only and
    // SubAccountsClosed may fill it.
    t->FieldByName("FlgD")->SetAsInteger(1);
    t->Post();
  }
  Tkurikoshi screen(*FDM, FSink);
  ASSERT_TRUE(screen.DepartmentChange(1));
  auto row = [&](const char* code) {
    for (size_t i = 0; i < screen.Rows().size(); ++i) {
      if (screen.Rows()[i].Code == code) return i;
    }
    return size_t(-1);
  };
  EXPECT_TRUE(screen.SetAmount(row("1110"), Yen(50000)));
  EXPECT_FALSE(screen.SetAmount(row("1120"), Yen(1))) << "typed through its sub-accounts";
  EXPECT_FALSE(screen.SetAmount(row("1199"), Yen(1)));
  screen.SubAccountsClosed(row("1120"));
  EXPECT_TRUE(screen.SetAmount(row("3100"), Yen(150000)));
  ASSERT_TRUE(screen.Recalculate());
  EXPECT_EQ(Get(FDM->Data(), 1, "1120", "期首繰越"), 100000);
  EXPECT_EQ(Get(FDM->Data(), 1, "1199", "期首繰越"), 150000);
  // This would be 300000 if the level 5 sum were not started anew after the debit side's total
  // 1999.
  EXPECT_EQ(Get(FDM->Data(), 1, "3999", "期首繰越"), 150000);
  EXPECT_EQ(screen.Totals().Debit, Yen(150000));
  EXPECT_EQ(screen.Totals().Credit, Yen(150000));
  EXPECT_EQ(screen.Rows().front().Code, "1110") << "debit side first";
}

// Main accounts and sub-accounts are copied separately, each by its own key. Department 3's 999
// stays out, so 1110 gets 50000 + 70000 = 120000.
TEST_F(TBudgetBook, SummaryOpeningsTakeConsolidatedSubAccounts) {
  for (int32_t department : {0, 1, 2, 3}) AddSubAccount(department, "1120", "001");
  AddSubAccount(1, "1120", "002");  // block 0 lacks this one
  Set(1, "1110", "期首繰越", 50000);
  Set(2, "1110", "期首繰越", 70000);
  Set(3, "1110", "期首繰越", 999);  // not combined
  {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mhojokamoku");
    ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(2)), fw::Variant(std::string("1120")),
                            fw::Variant(std::string("001"))}));
    t->Edit();
    t->FieldByName("期首繰越")->SetAsCurrency(Yen(8000));
    t->Post();
  }
  Tkurikoshi screen(*FDM, FSink);
  ASSERT_TRUE(screen.DepartmentChange(0));
  EXPECT_EQ(Get(FDM->Data(), 0, "1110", "期首繰越"), 120000);
  // The 8000 of the sub-account is not in this total: such sums reach their account only through
  // SubAccountsClosed, and 1120 itself got no amount here.
  EXPECT_EQ(Get(FDM->Data(), 0, "1199", "期首繰越"), 120000);
  // Block 0 has no row for "002": its sum goes nowhere, and "001" keeps
  // its own.
  EXPECT_TRUE(FSink.Shown.empty());
  std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mhojokamoku");
  ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(0)), fw::Variant(std::string("1120")),
                          fw::Variant(std::string("001"))}));
  EXPECT_EQ(testing::YenOf(*t->FieldByName("期首繰越")), 8000);
  EXPECT_FALSE(t->FindKey({fw::Variant(int16_t(0)), fw::Variant(std::string("1120")),
                           fw::Variant(std::string("002"))}));
  EXPECT_FALSE(screen.CanEdit(0)) << "a summary department is read-only";
}

// Expenses are summed as negative amounts and turned back for their own total, so 5199 shows 300
// for department 1 and not -300. Department 0 then gets 300 + 200 = 500.
TEST_F(TBudgetBook, PriorYearOfSummaryDepartmentIsConsolidated) {
  Set(1, "5100", "前年実績", 300);
  Set(2, "5100", "前年実績", 200);
  Set(1, "4100", "前年実績", 500);
  Tzenjitu screen(*FDM, FSink);
  ASSERT_TRUE(screen.DepartmentChange(1));
  EXPECT_EQ(Get(FDM->Data(), 1, "5199", "前年実績"), 300);
  EXPECT_EQ(Get(FDM->Data(), 2, "5199", "前年実績"), 200) << "every input department";
  ASSERT_TRUE(screen.DepartmentChange(0));
  EXPECT_EQ(Get(FDM->Data(), 0, "5199", "前年実績"), 500);
  EXPECT_EQ(Get(FDM->Data(), 0, "4199", "前年実績"), 500);
  EXPECT_FALSE(screen.InputDepartment());
  EXPECT_FALSE(screen.CanEdit(0));
}

}  // namespace
}  // namespace app::totals
