// The breakdown over departments made as the program makes them: the
// department form registers them, the combination dialog confirms the
// summary, the breakdown dialog runs. The columns come from the marks the
// combination writes, so the order of the department list decides them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/shell/departments/bumon_form.h"
#include "app/totals/breakdown/kikan3c.h"
#include "app/totals/breakdown/testing/breakdown_fixture.h"
#include "platform/dataset/dataset.h"

namespace app::totals {
namespace {

using testing::Day;
using Strings = std::vector<std::string>;

// A department as typed into the department form's grid.
struct TTyped {
  std::string Name;
  int32_t Class;  // "部門区分"
  bool Input;     // "入力区分" 1
};

const char* const FULL_SPACE = "\xE3\x80\x80";

// The example list of the department form's memo, in the order shown.
std::vector<TTyped> MemoExample() {
  std::vector<TTyped> rows;
  std::istringstream memo(TBumonM::HelpText);
  std::string line;
  bool example = false;
  while (std::getline(memo, line)) {
    if (line.rfind("（例）", 0) == 0) {
      example = true;
      continue;
    }
    if (!example) continue;
    while (line.rfind(FULL_SPACE, 0) == 0) line.erase(0, 3);
    TTyped row{line.substr(0, line.find(FULL_SPACE)), 0, false};
    const size_t level = line.find("部門区分");
    if (level == std::string::npos) continue;
    // The class is one full-width digit: "１" … "４" end in 0x91 … 0x94.
    row.Class = static_cast<unsigned char>(line[level + std::string("部門区分").size() + 2]) - 0x90;
    row.Input = line.find("入力区分１") != std::string::npos;
    rows.push_back(row);
  }
  return rows;
}

class BreakdownDepartmentsTest : public testing::TBreakdownFixture {
protected:
  void SetUp() override {
    TBreakdownFixture::SetUp();
    auto head = Open(FDM->Data(), "Head");
    head->Append();
    head->FieldByName("会計期首")->SetAsDateTime(Day(4, 1));
    head->Post();
  }

  // New books: the chart first (so the form applies no template), then
  // the departments typed row by row into the form's grid and applied.
  void Register(const std::vector<TTyped>& typed) {
    std::vector<int32_t> codes;
    for (size_t i = 0; i < typed.size(); ++i) codes.push_back(int32_t(i + 1));
    AddAccounts({0}, HandChart());
    AddAccounts(codes, HandChart());
    TBumonM form(FDM->State(), FDM->Data(), FDM->Work(), FSink);
    form.FormShow();
    form.FormActivate();  // the pseudo-department and department 1, in edit
    fw::TDataSet& grid = form.Departments();
    for (size_t i = 0; i < typed.size(); ++i) {
      if (i > 0) {
        ASSERT_TRUE(form.AddDepartment());
      }
      grid.FieldByName("Bumonmei")->SetAsString(typed[i].Name);
      grid.FieldByName("F4")->SetAsInteger(typed[i].Class);
      if (typed[i].Input) grid.FieldByName("F1")->SetAsInteger(1);
    }
    ASSERT_TRUE(form.Apply()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
  }

  // The breakdown of summary `code` over the whole year; the titles of
  // its department columns and the total.
  Strings Breakdown(int32_t code) {
    SelectSummary(code);
    TKikan3C dialog(*FDM, FSink);
    dialog.Activate();
    dialog.From = {2025, 4, 1};
    dialog.To = {2026, 3, 31};
    EXPECT_TRUE(dialog.Execute()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
    const TBreakdownColumns& columns = dialog.Columns();
    return Strings(columns.BumonmeiTbl.begin(), columns.BumonmeiTbl.begin() + columns.BumonCount);
  }
};

TEST_F(BreakdownDepartmentsTest, MembersTypedBeforeTheirSummaryGetAColumnEach) {
  Register({{"事業Ａ", 2, true}, {"事業Ｂ", 2, true}, {"施設", 1, false}});
  AddLines({{1, Day(5, 10), "5110", "1110", 60000, 1}, {2, Day(6, 20), "1110", "4110", 100000, 2}});
  EXPECT_EQ(Breakdown(3), (Strings{"事業Ａ", "事業Ｂ", "合計"}));
  const auto wages = Account(1, "5110");
  EXPECT_EQ(wages.at("部門1"), 60000);
  EXPECT_EQ(wages.at("部門2"), 0);
  EXPECT_EQ(wages.at("部門0"), 60000);
  const auto fees = Account(1, "4110");
  EXPECT_EQ(fees.at("部門1"), 0);
  EXPECT_EQ(fees.at("部門2"), 100000);
  EXPECT_EQ(fees.at("部門0"), 100000);
}

// The memo beside the grid is what a user copies: registered in the order
// it shows, each summary of the example gets a column for every input
// department of a deeper class.
TEST_F(BreakdownDepartmentsTest, TheFormsExampleGivesItsSummariesTheirMembers) {
  const std::vector<TTyped> example = MemoExample();
  ASSERT_GE(example.size(), 3u);
  Register(example);
  for (size_t i = 0; i < example.size(); ++i) {
    if (example[i].Input) continue;
    SCOPED_TRACE(example[i].Name);
    Strings expected;
    for (const TTyped& row : example) {
      if (row.Input && row.Class > example[i].Class) expected.push_back(row.Name);
    }
    ASSERT_FALSE(expected.empty());
    expected.push_back("合計");
    EXPECT_EQ(Breakdown(int32_t(i + 1)), expected);
  }
}

}  // namespace
}  // namespace app::totals
