// The combined-department choice over a real "BUMON": group codes, the
// departments combined into the current summary, and what a close stores
// (the name only into the current department's own row; cancelled until
// 実行 is pressed).
#include "app/totals/heigou.h"

#include <string>

#include "app/totals/testing/book_fixture.h"

namespace app::totals {
namespace {

class HeigouTest : public testing::TBookFixture {
protected:
  // Field `name` of department `code`, "" when empty.
  std::string Field(int32_t code, const char* name) {
    auto bumon = Open(FDM->Data(), "BUMON");
    EXPECT_TRUE(bumon->FindKey({fw::Variant(code)})) << code;
    return bumon->FieldByName(name)->AsString();
  }
  std::string Facility() {
    auto head = Open(FDM->Work(), "Head");
    head->First();
    return head->Eof() ? "<none>" : head->FieldByName("施設名")->AsString();
  }
};

TEST_F(HeigouTest, GroupsInputDepartmentsUnderTheirSummaryAndMarksTheCombination) {
  AddDepartment(1, "東", true, 3, 1);
  AddDepartment(2, "西", true, 3, 1);
  AddDepartment(3, "東西計", false, 2);
  AddDepartment(4, "北", true, 3, 1);  // after the last class-2 summary
  SelectDepartment(3, 0);
  THeigou heigou(*FDM);
  heigou.FormActivate();
  EXPECT_EQ(heigou.Name, "東西計");
  for (int32_t code : {1, 2}) {
    EXPECT_EQ(Field(code, "F6"), "3");
    EXPECT_EQ(Field(code, "S1"), "1");
    EXPECT_EQ(Field(code, "S2"), "1");
    EXPECT_EQ(Field(code, "F11"), "1");
  }
  EXPECT_EQ(Field(3, "S2"), "20");
  EXPECT_EQ(Field(3, "F11"), "1");
  EXPECT_EQ(Field(4, "F6"), "");
  EXPECT_EQ(Field(4, "F11"), "");
}

TEST_F(HeigouTest, ClosingIsCancelledUntilExecutedAndStoresTheNameEitherWay) {
  AddDepartment(1, "東", true, 2, 1);
  AddDepartment(2, "合計", false, 1);
  SelectDepartment(2, 0);
  THeigou cancelled(*FDM);
  cancelled.FormActivate();
  cancelled.Name = "　全体　";
  cancelled.FormClose();
  EXPECT_EQ(cancelled.HeigouC, 1);
  EXPECT_EQ(Field(2, "Bumonmei"), "　全体　");
  EXPECT_EQ(FDM->State().BumonName, "　全体　");
  EXPECT_EQ(Facility(), "全体");

  THeigou executed(*FDM);
  executed.FormActivate();
  executed.Button2Click();
  executed.FormClose();
  EXPECT_EQ(executed.HeigouC, 0);
}

TEST_F(HeigouTest, WithoutARowForTheCurrentDepartmentNoDepartmentIsRenamed) {
  AddDepartment(1, "東", true, 2, 1);
  AddDepartment(2, "合計", false, 1);
  SelectDepartment(7, 0);
  THeigou heigou(*FDM);
  heigou.FormActivate();
  EXPECT_EQ(heigou.Name, "合　計");
  heigou.Name = "新しい名前";
  heigou.FormClose();
  EXPECT_EQ(Field(1, "Bumonmei"), "東");
  EXPECT_EQ(Field(2, "Bumonmei"), "合計");
  EXPECT_EQ(Facility(), "新しい名前");
}

}  // namespace
}  // namespace app::totals
