// The trial-balance period dialog over the real calculators: a small year
// of two input departments, their summary and common lines, run through
// the dialog as the main window does, and the work tables it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/totals/calculator.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

using testing::Day;
using testing::TAccountDef;
using testing::TLineDef;

class CalculatorRunTest : public testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    FRun = std::make_unique<TCalculatorRun>(*FDM);
    {
      auto head = Open(FDM->Data(), "Head");
      if (head->IsEmpty()) {
        head->Append();
      } else {
        head->Edit();
      }
      head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
      head->Post();
    }
    AddDepartment(0, "共通", false, 0);
    AddDepartment(1, "本部", true, 2, 1, 1);
    AddDepartment(2, "事業", true, 2, 1, 1);
    AddDepartment(3, "全体", false, 1);
    const std::vector<TAccountDef> chart = {
        {"1000", "資産の部", 9, 1, 0},
        {"1110", "現金", 0, 1, 0},
        {"1210", "特定預金", 0, 1, 0, 11},
        {"1900", "資産合計", 4, 1, 0},
        {"4000", "経常収益", 9, 2, 1},
        {"4110", "受取会費", 0, 2, 1},
        {"4900", "経常収益計", 3, 2, 1},
        {"5000", "経常費用", 9, 2, 0},
        {"5110", "事業費", 0, 2, 0},
        {"5900", "経常費用計", 3, 2, 0},
        {"6900", "当期正味財産増減額", 6, 2, 0},
    };
    AddAccounts({0}, chart);
    for (int32_t d = 1; d <= 2; ++d) {
      std::vector<TAccountDef> own = chart;
      own[1].Opening = 1000 * d;
      AddAccounts({d}, own);
    }
    AddRatios({{"5110", {600, 400}}});
    AddLines({{1, Day(4, 5), "1110", "4110", 50000, 1, 0, 0, 0, "", "", "会費／四月"},
              {2, Day(4, 6), "1110", "4110", 20000, 2},
              {3, Day(4, 10), "5110", "1110", 10000, 0},  // common: 6 000 / 4 000
              {4, Day(5, 1), "5110", "1110", 3000, 1},
              {5, Day(6, 1), "5110", "1110", 700, 1, 1}});  // adjusting
  }

  // The dialog as the main window runs it, the fields as `prepare` leaves
  // them after the proposal.
  bool Execute(const std::function<void(TKikan1B&)>& prepare = {}) {
    TKikan1B dialog(*FDM, FSink, *FRun);
    dialog.Activate();
    if (prepare) prepare(dialog);
    const bool done = dialog.Execute();
    dialog.Close();
    return done;
  }

  // Made in SetUp(), after the data module.
  std::unique_ptr<TCalculatorRun> FRun;
};

struct TExpected {
  const char* Code;
  int64_t Before, Debit, Credit, Balance;
};

TEST_F(CalculatorRunTest, TheDialogLeavesEachDepartmentsTotalsInTheWorkTables) {
  struct TCase {
    int32_t Department, Kind;
    int32_t Seiri;
    int FromMonth;
    std::vector<TExpected> Rows;
  };
  const TCase cases[] = {
      {1,
       1,
       0,
       4,
       {{"1110", 1000, 50000, 9700, 41300},
        {"5110", 0, 9700, 0, 9700},
        {"4900", 0, 0, 50000, 50000},
        {"5900", 0, 9700, 0, 9700},
        {"6900", 0, 9700, 50000, 40300}}},
      {2, 1, 0, 4, {{"1110", 2000, 20000, 4000, 18000}, {"5110", 0, 4000, 0, 4000}}},
      // The summary adds the departments' openings and shares up once.
      {3,
       0,
       0,
       4,
       {{"1110", 3000, 70000, 13700, 59300},
        {"4110", 0, 0, 70000, 70000},
        {"5110", 0, 13700, 0, 13700},
        {"6900", 0, 13700, 70000, 56300}}},
      // From May on, without the adjusting slip.
      {1, 1, 1, 5, {{"1110", 45000, 0, 3000, 42000}, {"5110", 6000, 3000, 0, 9000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Department * 100 + c.FromMonth * 10 + c.Seiri);
    SelectDepartment(c.Department, c.Kind);
    ASSERT_TRUE(Execute([&](TKikan1B& dialog) {
      dialog.From.Month = c.FromMonth;
      dialog.Seiri = c.Seiri;
    }));
    EXPECT_TRUE(FSink.Shown.empty());
    for (const TExpected& row : c.Rows) {
      SCOPED_TRACE(row.Code);
      const auto figures = Account(row.Code);
      EXPECT_EQ(figures.at("前残高"), row.Before);
      EXPECT_EQ(figures.at("借方"), row.Debit);
      EXPECT_EQ(figures.at("貸方"), row.Credit);
      EXPECT_EQ(figures.at("残高合計"), row.Balance);
    }
    // The department chosen before the run is current again.
    EXPECT_EQ(FDM->State().BumonNo, c.Department);
    EXPECT_EQ(FDM->State().BumonCode, std::to_string(c.Department));
  }
}

// A posting through a sub-account that names no target stops the run: the
// message is shown once, the dialog stays open and can run again.
TEST_F(CalculatorRunTest, ABadSubAccountStopsTheRunWithItsMessageShownOnce) {
  AddSubAccount(1, "1210", "927");
  AddLines({{6, Day(7, 1), "1210", "1110", 500, 1, 0, 0, 0, "927", ""}});
  TKikan1B dialog(*FDM, FSink, *FRun);
  dialog.Activate();
  EXPECT_FALSE(dialog.Execute());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], MSG_BAD_SUB_ACCOUNT);
  EXPECT_EQ(dialog.ModalResult(), 0);
  EXPECT_TRUE(dialog.ExecuteEnabled());
  // The totals of the failed run never reached the table.
  EXPECT_EQ(Account("1110").at("借方"), std::nullopt);
}

}  // namespace
}  // namespace app::totals
