// The pickers' dialogs offscreen: typed digits and Enter, Enter and
// double-click on rows that cannot be chosen, the close box handing back
// the current row, the hidden display choice, and the grid models checked
// by Qt's model tester.
#include "app/journal/pickers/qt/picker_forms.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "app/controls/lib_xgrid.h"
#include "app/journal/pickers/testing/journal_fixture.h"
#include "app/journal/pickers/testing/screenshot.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

class PickerFormTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    AddAccounts(FDM->Data(), {{"10000", "資産の部", 3},
                              {"11100", "現金", 0, 0, 0, 1},
                              {"11200", "普通預金", 0, 0, 1, 1},
                              {"51000", "事業費", 1},
                              {"52100", "給料手当", 0, 2, 0, 5},
                              {"52200", "振替", 0, 1, 0, 905},
                              {"52300", "雑費", 0, 1, 0, 920},
                              {"60000", "未使用", 0, 0, 0, 1, 0, 0}});
  }
  // Shows `form` as the slip screen does (without blocking) and focuses its grid.
  static void Show(TPickerForm& form) {
    form.open();
    form.Grid().View()->setFocus();
    QCoreApplication::processEvents();
  }
  // A double-click on the first row on screen.
  static void DoubleClick(TPickerForm& form) {
    QTableView* view = form.Grid().View();
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  }
  static std::string Code(korval::TKORVALTable& table) {
    return table.FieldByName("code")->AsString();
  }
};

TEST_F(PickerFormTest, AccountPickerJumpsOnDigitsAndClosesOnEnter) {
  TKamokuSel model(FDM->Data());
  model.Table1().Open();
  TKamokuSelForm form(model);
  QAbstractItemModelTester tester(&form.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  Show(form);
  testing::SaveScreenshot(form, "kamoku_sel");
  QTest::keyClicks(form.Grid().View(), "52");
  EXPECT_EQ(model.TypeAhead(), "52");
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(Code(model.Table1()), "52100");
  EXPECT_TRUE(form.isVisible());
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Code(model.Table1()), "52100");

  // On a total, Enter moves down and a double-click does nothing.
  model.Table1().First();
  Show(form);
  DoubleClick(form);
  EXPECT_TRUE(form.isVisible());
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(Code(model.Table1()), "11100");
  EXPECT_TRUE(form.isVisible());
  // The arrow keys stay the grid's.
  QTest::keyClick(form.Grid().View(), Qt::Key_Down);
  EXPECT_EQ(Code(model.Table1()), "11200");

  // The close box: the caller takes the current row.
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Code(model.Table1()), "11200");
}

TEST_F(PickerFormTest, DisplayChoiceIsHiddenUntilTheSlipScreenShowsIt) {
  TKamokuSel model(FDM->Data());
  model.Table1().Open();
  TKamokuSelForm form(model);
  Show(form);
  EXPECT_FALSE(form.ShowAll()->isVisible());
  form.SetChoiceVisible(true);
  EXPECT_TRUE(form.ShowAll()->isVisible());
  EXPECT_TRUE(form.ShowAll()->isChecked());
  form.ShowChosen()->click();
  EXPECT_TRUE(model.ChosenOnly());
  model.Table1().Last();
  EXPECT_EQ(Code(model.Table1()), "52300");
  form.ShowAll()->click();
  EXPECT_FALSE(model.ChosenOnly());
  testing::SaveScreenshot(form, "kamoku_sel_choice");
  form.close();
}

TEST_F(PickerFormTest, SubAccountPickerClosesOnEnterAndDoubleClick) {
  AddSubAccount("52100", "001", "常勤職員");
  AddSubAccount("52100", "002", "非常勤職員");
  THojoSel model(FDM->Work());
  model.SetAccount("52100");
  THojoSelForm form(model);
  QAbstractItemModelTester tester(&form.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  Show(form);
  testing::SaveScreenshot(form, "hojo_sel");
  QTest::keyClick(form.Grid().View(), Qt::Key_Down);
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(model.Table1().FieldByName("hojo_CD")->AsString(), "002");
  Show(form);
  DoubleClick(form);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(model.Table1().FieldByName("hojo_CD")->AsString(), "001");
}

// The Enter held down in the slip's field that opened a picker reaches the
// picker as repeats: they choose nothing and the picker waits for a press.
// Keys arriving once it has closed leave the chosen row alone.
TEST_F(PickerFormTest, OnlyAPressInAShownPickerChooses) {
  AddSubAccount("52100", "001", "常勤職員");
  TKamokuSel accounts(FDM->Data());
  accounts.Table1().Open();
  accounts.Table1().FindNearest({fw::Variant(std::string("11100"))});
  TKamokuSelForm accountForm(accounts);
  THojoSel subAccounts(FDM->Work());
  subAccounts.SetAccount("52100");
  THojoSelForm subAccountForm(subAccounts);
  for (TPickerForm* form : std::initializer_list<TPickerForm*>{&accountForm, &subAccountForm}) {
    Show(*form);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      for (int i = 0; i < 5; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, "\r", true);
        QCoreApplication::sendEvent(form->Grid().View(), &repeat);
      }
    }
    EXPECT_TRUE(form->isVisible()) << form->windowTitle().toStdString();
    QTest::keyClick(form->Grid().View(), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible()) << form->windowTitle().toStdString();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    QTest::keyClick(form->Grid().View(), '5');
    QTest::keyClick(form->Grid().View(), Qt::Key_Down);
  }
  EXPECT_EQ(Code(accounts.Table1()), "11100");
  EXPECT_EQ(subAccounts.Table1().FieldByName("hojo_CD")->AsString(), "001");
}

TEST_F(PickerFormTest, DepartmentPickerRefusesATotallingDepartment) {
  AddDepartment(0, "", 0);
  AddDepartment(1, "本部", 1);
  AddDepartment(2, "全体", 0);
  TBumonSel model(FDM->Data(), FSink);
  model.BumonTB().Open();
  TBumonSelForm form(model);
  QAbstractItemModelTester tester(&form.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.BumonTB().Last();
  Show(form);
  testing::SaveScreenshot(form, "bumon_sel");
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{picker_text::BUMON_REFUSED});
  model.BumonTB().First();
  QTest::keyClick(form.Grid().View(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(model.BumonTB().FieldByName("部門名")->AsString(), "自動按分");
}

}  // namespace
}  // namespace app
