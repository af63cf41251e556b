// The pickers' models over real tables made by the shell's schema: which
// accounts can be chosen, the account picker's type-ahead and the way its
// callers read it, the sub-account range and the department picker's
// refusal.
#include "app/journal/pickers/pickers.h"

#include <gtest/gtest.h>

#include "app/journal/pickers/testing/journal_fixture.h"
#include "platform/dataset/field.h"

namespace app {
namespace {

TEST(KamokuSelectable, FollowsTheLevelTheClassesAndTheStatementRule) {
  struct TCase {
    TAccountFlags Flags;
    bool Selectable;
  };
  const TCase cases[] = {
      {{0, 0, 0, 1, 0}, true},     // a plain input account
      {{1, 0, 0, 1, 0}, false},    // a total
      {{3, 0, 0, 0, 0}, false},    // the grand total
      {{0, 0, 0, 110, 0}, false},  // the excluded classes
      {{0, 0, 0, 112, 0}, false}, {{0, 0, 0, 119, 0}, false}, {{0, 0, 0, 120, 0}, false},
      {{0, 0, 0, 31, 0}, false},  {{0, 0, 0, 41, 0}, false},  {{0, 0, 0, 111, 0}, true},
      {{0, 0, 0, 1, 130}, false},                              // FlgH 130
      {{0, 0, 0, 1, 131}, true},  {{0, 1, 0, 905, 0}, false},  // statement 1, classes 901-919
      {{0, 1, 0, 901, 0}, false}, {{0, 1, 0, 919, 0}, false}, {{0, 1, 0, 900, 0}, true},
      {{0, 1, 0, 920, 0}, true},  {{0, 2, 0, 905, 0}, true},  // another statement
      {{0, 0, 1, 1, 0}, true},                                // sub-accounts kept: still chosen
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(KamokuSelectable(c.Flags), c.Selectable)
        << "FlgA " << c.Flags.FlgA << " FlgB " << c.Flags.FlgB << " FlgG " << c.Flags.FlgG
        << " FlgH " << c.Flags.FlgH;
  }
  EXPECT_EQ(KamokuRowPaint({1, 0, 1, 0, 0}), TRowPaint::Red);  // red wins over blue
  EXPECT_EQ(KamokuRowPaint({1, 0, 0, 0, 0}), TRowPaint::Blue);
  EXPECT_EQ(KamokuRowPaint({0, 0, 0, 1, 0}), TRowPaint::Normal);
}

class PickerTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    AddAccounts(FDM->Data(), {{"10000", "資産の部", 3},
                              {"11100", "現金", 0, 0, 0, 1},
                              {"51000", "事業費", 1},
                              {"52100", "給料手当", 0, 2, 0, 5},
                              {"52200", "振替", 0, 1, 0, 905},
                              {"52300", "雑費", 0, 1, 0, 920},
                              {"53000", "預り金", 0, 0, 1, 7},
                              {"60000", "未使用", 0, 0, 0, 1, 0, 0}});
  }
  static std::string Code(korval::TKORVALTable& table) {
    return table.FieldByName("code")->AsString();
  }
};

TEST_F(PickerTest, TypeAheadJumpsToTheNearestCodeAndEnterClosesOnAChoosableAccount) {
  TKamokuSel picker(FDM->Data());
  picker.Table1().Open();
  EXPECT_EQ(picker.KeyPress('5'), TPickerStep::Stay);
  EXPECT_EQ(picker.KeyPress('2'), TPickerStep::Stay);
  EXPECT_EQ(picker.TypeAhead(), "52");
  EXPECT_EQ(Code(picker.Table1()), "10000");  // digits alone do not move
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Stay);
  EXPECT_EQ(Code(picker.Table1()), "52100");
  EXPECT_EQ(picker.TypeAhead(), "");
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Close);
  EXPECT_EQ(Code(picker.Table1()), "52100");

  // Enter on an account that cannot be chosen, and any other key with an
  // empty buffer, move one row down.
  picker.Table1().FindKey({fw::Variant(std::string("52200"))});
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Stay);
  EXPECT_EQ(Code(picker.Table1()), "52300");  // FlgB 1, FlgG 920: can be chosen
  EXPECT_EQ(picker.DblClick(), TPickerStep::Close);
  picker.Table1().First();
  EXPECT_EQ(picker.DblClick(), TPickerStep::Stay);  // a total
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Stay);
  EXPECT_EQ(Code(picker.Table1()), "11100");
  EXPECT_EQ(picker.KeyPress('x'), TPickerStep::Stay);
  EXPECT_EQ(Code(picker.Table1()), "51000");
  // With digits waiting, another key neither moves nor empties the buffer.
  picker.KeyPress('9');
  picker.KeyPress('x');
  EXPECT_EQ(Code(picker.Table1()), "51000");
  EXPECT_EQ(picker.TypeAhead(), "9");

  // The buffer survives closing and reopening the table.
  picker.Table1().Close();
  picker.Table1().Open();
  EXPECT_EQ(picker.TypeAhead(), "9");
}

TEST_F(PickerTest, CallersPositionTheChartAndReadWhateverRowIsCurrent) {
  // The general ledger's use: open, find nearest, show, read code, FlgC
  // and name of the current row however the picker closed.
  TKamokuSel picker(FDM->Data());
  picker.Table1().Open();
  picker.Table1().FindNearest({fw::Variant(std::string("52"))});
  EXPECT_EQ(Code(picker.Table1()), "52100");
  EXPECT_EQ(picker.Table1().FieldByName("科目名")->AsString(), "給料手当");
  EXPECT_NE(picker.Table1().FindField("FlgC"), nullptr);

  // The chosen-accounts choice hides accounts with FlgJ other than 1.
  picker.SetChosenOnly(true);
  picker.Table1().Last();
  EXPECT_EQ(Code(picker.Table1()), "53000");
  picker.SetChosenOnly(false);
  picker.Table1().Last();
  EXPECT_EQ(Code(picker.Table1()), "60000");
  EXPECT_EQ(picker.CurrentFlags().FlgA, 0);
  EXPECT_EQ(KamokuRowPaint(picker.CurrentFlags()), TRowPaint::Normal);
}

TEST_F(PickerTest, SubAccountPickerShowsOnlyTheAccountsRows) {
  AddSubAccount("11100", "001", "小口現金");
  AddSubAccount("52100", "001", "常勤");
  AddSubAccount("52100", "002", "非常勤");
  AddSubAccount("53000", "001", "源泉税");
  THojoSel picker(FDM->Work());
  picker.SetAccount("52100");
  std::vector<std::string> shown;
  for (picker.Table1().First(); !picker.Table1().Eof(); picker.Table1().Next())
    shown.push_back(picker.Table1().FieldByName("補助科目名")->AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"常勤", "非常勤"}));
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Close);
  EXPECT_EQ(picker.KeyPress('1'), TPickerStep::Stay);
  picker.SetAccount("99999");
  EXPECT_TRUE(picker.Table1().IsEmpty());
}

TEST_F(PickerTest, DepartmentPickerAcceptsInputDepartmentsAndTheCommonOne) {
  AddDepartment(0, "", 0);
  AddDepartment(1, "本部", 1);
  AddDepartment(2, "全体", 0);
  TBumonSel picker(FDM->Data(), FSink);
  picker.BumonTB().Open();
  struct TCase {
    int Code;
    const char* ShownName;
    TPickerStep Step;
    TRowPaint Paint;
  };
  const TCase cases[] = {{0, "自動按分", TPickerStep::Close, TRowPaint::Blue},
                         {1, "本部", TPickerStep::Close, TRowPaint::Normal},
                         {2, "全体", TPickerStep::Stay, TRowPaint::Blue}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(picker.BumonTB().FindKey({fw::Variant(int32_t(c.Code))}));
    EXPECT_EQ(picker.BumonTB().FieldByName("部門名")->AsString(), c.ShownName);
    FSink.Shown.clear();
    EXPECT_EQ(picker.KeyPress('\r'), c.Step) << c.Code;
    EXPECT_EQ(picker.DblClick(), c.Step) << c.Code;
    EXPECT_EQ(picker.CurrentPaint(), c.Paint) << c.Code;
    const std::vector<std::string> refused(2, picker_text::BUMON_REFUSED);
    EXPECT_EQ(FSink.Shown, c.Step == TPickerStep::Stay ? refused : std::vector<std::string>{});
  }
  picker.SetHideCommon(true);
  picker.BumonTB().First();
  EXPECT_EQ(picker.BumonTB().FieldByName("code")->AsInteger(), 1);
}

}  // namespace
}  // namespace app
