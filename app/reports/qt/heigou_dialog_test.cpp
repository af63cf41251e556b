// The combined-department dialog driven through its widget: what it shows
// when opened, a row unmarked by Enter, cancel and 実行, and a grid that
// cannot add departments.
#include "app/reports/qt/heigou_dialog.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/controls/lib_xgrid.h"
#include "app/totals/heigou.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

// Drives the dialog over a book of three departments, the third being the selected total. Each
// test works through the dialog's own table and real clicks or keys, then checks with Field(),
// which opens BUMON separately and so sees stored values instead of the dialog's edit buffer. An
// item model tester watches the grid's model throughout and aborts on an inconsistency.
class HeigouDialogTest : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(1, "東", true, 3, 1);
    AddDepartment(2, "西", true, 3);
    AddDepartment(3, "東西計", false, 2);
    SelectDepartment(3, 0);
    FModel = std::make_unique<totals::THeigou>(*FDM);
    FDialog = std::make_unique<THeigouDialog>(*FModel, *FDM);
    FTester = std::make_unique<QAbstractItemModelTester>(
        &FDialog->Grid()->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    FDialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FDialog.get()));
  }
  void TearDown() override {
    // Taken down in reverse order of creation: the tester watches the dialog's grid model, and the
    // dialog refers to FModel.
    FTester.reset();
    FDialog.reset();
    FModel.reset();
    TBookFixture::TearDown();
  }
  std::string Field(int32_t code, const char* name) {
    auto bumon = Open(FDM->Data(), "BUMON");
    EXPECT_TRUE(bumon->FindKey({fw::Variant(code)}));
    return bumon->FieldByName(name)->AsString();
  }

  std::unique_ptr<totals::THeigou> FModel;
  std::unique_ptr<THeigouDialog> FDialog;
  std::unique_ptr<QAbstractItemModelTester> FTester;
};

TEST_F(HeigouDialogTest, ShowsTheDepartmentsAndTheNameOfTheTotal) {
  EXPECT_EQ(FDialog->NameEdit()->text().toStdString(), "東西計");
  EXPECT_EQ(FDialog->Grid()->Model().rowCount(), 3);
  // Columns count from zero: code, Bumonmei, F1, F4, then F12 at index 4.
  EXPECT_EQ(FDialog->Grid()->Model().headerData(4, Qt::Horizontal).toString().toStdString(),
            "集計対象=1");
  // Department 1 was added with a trailing 1 and comes up marked; department 2 was added without
  // it and stays empty.
  EXPECT_EQ(Field(1, "F11"), "1");
  EXPECT_EQ(Field(2, "F11"), "");
  // The grid adds no department.
  korval::TKORVALTable& departments = FDialog->Departments();
  // The abort comes before the table changes state, so it is still browsing with its three rows
  // afterwards.
  EXPECT_THROW(departments.Append(), fw::EAbort);
  EXPECT_THROW(departments.Delete(), fw::EAbort);
  EXPECT_EQ(departments.State(), fw::TDataSetState::dsBrowse);
  EXPECT_EQ(departments.RecordCount(), 3);
}

TEST_F(HeigouDialogTest, EnterMarksTheRowByItsChoiceAndMovesOn) {
  korval::TKORVALTable& departments = FDialog->Departments();
  departments.First();
  departments.Edit();
  // The edit is deliberately left unposted: the Enter handler has to post it before the model
  // reads the choice.
  departments.FieldByName("F12")->Clear();
  QTest::keyClick(FDialog->Grid()->View(), Qt::Key_Return);
  EXPECT_EQ(Field(1, "F12"), "");
  EXPECT_EQ(Field(1, "F11"), "");
  // The current row went from code 1 to code 2.
  EXPECT_EQ(departments.FieldByName("code")->AsInteger(), 2);
}

TEST_F(HeigouDialogTest, CancelKeepsTheChoiceCancelledButStoresTheName) {
  FDialog->NameEdit()->setText(QString::fromUtf8("東西合計"));
  QTest::mouseClick(FDialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(FModel->HeigouC, 1);
  // The typed name lands in department 3, the one selected in SetUp, and in the shared state too,
  // although the choice was cancelled.
  EXPECT_EQ(Field(3, "Bumonmei"), "東西合計");
  EXPECT_EQ(FDM->State().BumonName, "東西合計");
}

TEST_F(HeigouDialogTest, ExecuteRecomputesWithTheGridsChoice) {
  korval::TKORVALTable& departments = FDialog->Departments();
  departments.FindKey({fw::Variant(int32_t(2))});
  departments.Edit();
  // Again left unposted, so F11 can only become 1 below if the click posts the edit before the
  // model recomputes.
  departments.FieldByName("F12")->SetAsInteger(1);
  QTest::mouseClick(FDialog->ExecuteButton(), Qt::LeftButton);
  EXPECT_EQ(FModel->HeigouC, 0);
  EXPECT_EQ(Field(2, "F11"), "1");
  EXPECT_FALSE(FDialog->isVisible());
}

}  // namespace
}  // namespace app::reports
