// The department and ratio windows wired to their models over real books,
// offscreen: what each kind of books shows, the buttons reaching the
// models, the colours of the ratio grid and a close that is refused.
// With DEPARTMENTS_SCREENSHOTS set to a folder the windows are saved there.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "app/shell/departments/qt/bumon_window.h"
#include "app/shell/departments/qt/ratio_window.h"
#include "app/shell/departments/testing/department_books.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

// A Qt message handler is a plain function without a context argument, so the messages are
// collected in a static that SetUp clears for each test.
std::vector<std::string>& QtWarnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

// What the model testers report.
void CollectWarnings(QtMsgType, const QMessageLogContext& context, const QString& text) {
  // The category may be null, which std::string must not be built from. Messages of other
  // categories are dropped, so unrelated Qt output can't fail a test.
  if (context.category != nullptr && std::string(context.category) == "qt.modeltest") {
    QtWarnings().push_back(text.toStdString());
  }
}

// Fixture that adds to the department books the application state, a sink that answers Yes, and a
// message handler for the model testers. A tester in Warning mode only logs what it finds, so each
// test ends by expecting QtWarnings to be empty; without that line its findings would go
// unnoticed.
class DepartmentWindowsTest : public testing::TDepartmentBooks {
protected:
  void SetUp() override {
    TDepartmentBooks::SetUp();
    // The folders are asked for after the base SetUp, which prepares the books they belong to.
    FState.ProgPathName = ProgramFolder();
    FState.DataPathName = DataFolder();
    FState.BumonMode = 1;
    // Questions the models put to the sink are answered Yes, so no test waits for a user.
    FSink.Answer = fw::TMsgButton::Yes;
    QtWarnings().clear();
    FOldHandler = qInstallMessageHandler(CollectWarnings);
  }
  void TearDown() override {
    // The handler is process-wide; the earlier one goes back so that later tests don't log into
    // this collector.
    qInstallMessageHandler(FOldHandler);
    TDepartmentBooks::TearDown();
  }
  // Adds one row to the account table. The test of books with accounts relies on such a row to get
  // the move panel instead of the template choice.
  void AddAccount(const char* code, const char* name, int flgB, int flgA) {
    auto kamoku = Table(*FData, "kamoku");
    kamoku->Open();
    kamoku->Append();
    kamoku->FieldByName("code")->SetAsString(code);
    kamoku->FieldByName("科目名")->SetAsString(name);
    kamoku->FieldByName("FlgB")->SetAsInteger(flgB);
    kamoku->FieldByName("FlgA")->SetAsInteger(flgA);
    kamoku->Post();
    kamoku->Close();
  }
  static void Show(QWidget& window, const char* shotName) {
    window.show();
    window.activateWindow();
    // ASSERT_TRUE needs a function returning void and leaves only Show; the calling test goes on
    // after a failure here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    if (const char* folder = std::getenv("DEPARTMENTS_SCREENSHOTS")) {
      window.grab().save(QString::fromStdString(std::string(folder) + "/" + shotName));
    }
  }
  Strings Codes() { return Rows(*FData, "BUMON", {"code", "Bumonmei"}); }

  TAppState FState;
  QtMessageHandler FOldHandler = nullptr;
};

TEST_F(DepartmentWindowsTest, NewBooksChooseATemplateAndAddDepartments) {
  TBumonM model(FState, *FData, *FWork, FSink);
  TBumonMWindow window(model);
  Show(window, "bumon_new.png");
  // Attached after Show, when the grid already has its dataset, so the tester checks the model as
  // filled and each change the clicks cause from then on.
  QAbstractItemModelTester tester(&window.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_TRUE(window.TemplateChoice().isVisible());
  EXPECT_EQ(window.TemplateChoice().count(), 3);
  EXPECT_FALSE(window.MovePanel().isVisible());
  EXPECT_EQ(window.Grid().Model().rowCount(), 1);
  EXPECT_EQ(window.Grid().Model().headerData(1, Qt::Horizontal).toString(), QString("部門の名称"));
  EXPECT_FALSE(window.Grid().Model().flags(window.Grid().Model().index(0, 0)) & Qt::ItemIsEditable);
  QTest::mouseClick(&window.AddButton(), Qt::LeftButton);
  EXPECT_EQ(model.Departments().RecordCount(), 2);
  EXPECT_EQ(window.Grid().View()->currentIndex().column(), 1);  // the name waits
  EXPECT_FALSE(window.CancelButton().isEnabled());
  // Apply stops at a department without a level.
  QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
  // The message starts with the code of the department at fault, here 1.
  EXPECT_EQ(FSink.Shown.back(), std::string("1") + TBumonM::NoLevelText);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(QtWarnings(), Strings{});
}

TEST_F(DepartmentWindowsTest, BooksWithAccountsMoveInsertAndDeleteThroughThePanel) {
  MakeBooks(3);
  AddAccount("01100", "現金", 2, 0);
  TBumonM model(FState, *FData, *FWork, FSink);
  TBumonMWindow window(model);
  Show(window, "bumon_books.png");
  QAbstractItemModelTester tester(&window.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_FALSE(window.TemplateChoice().isVisible());
  EXPECT_TRUE(window.MovePanel().isVisible());

  window.Bum1().setFocus();
  // Qt reports a focus widget only in an active window, so the check after Return below depends on
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClicks(&window.Bum1(), "1");
  QTest::keyClick(&window.Bum1(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), &window.Bum2());
  QTest::keyClicks(&window.Bum2(), "3");
  QTest::mouseClick(&window.MoveButton(), Qt::LeftButton);
  // Exchanging 1 and 3 swaps the names under those codes; department 2 and the total row 0 stay.
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|部門3", "2|部門2", "3|部門1"}));

  // Enter in the grid moves down one department and no further.
  window.Grid().Model().SetCurrentRow(0);
  // Rows count from 0 and the grid leaves out the total row, so row 0 is code 1. The first Return
  // reaches code 2, the second 3, and the third stays there; the record count of 3 shows that no
  // row was appended.
  window.Grid().View()->setFocus();
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(model.Departments().FieldByName("code")->AsInteger(), 2);
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  QTest::keyClick(window.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(model.Departments().FieldByName("code")->AsInteger(), 3);
  EXPECT_EQ(model.Departments().RecordCount(), 3);

  // Row 1 is code 2: the insert puts an empty department there and moves the old 2 and 3 up to 3
  // and 4. Deleting row 0 then removes code 1, and the empty department moves down to 1.
  window.Grid().Model().SetCurrentRow(1);
  QTest::mouseClick(&window.InsertButton(), Qt::LeftButton);
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|部門3", "2|", "3|部門2", "4|部門1"}));
  EXPECT_EQ(window.Grid().Model().rowCount(), 4);
  window.Grid().Model().SetCurrentRow(0);
  QTest::mouseClick(&window.DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|", "2|部門2", "3|部門1"}));
  EXPECT_EQ(QtWarnings(), Strings{});
}

TEST_F(DepartmentWindowsTest, TheRatioGridColoursItsColumnsAndKeepsAnIncompleteRowOpen) {
  MakeBooks(3);
  FData->Execute("DELETE FROM \"anbunwari\"");
  // F1 = 0 closes department 2 to input, which the test later sees as a read-only, light green
  // column 7.
  FData->Execute("UPDATE \"BUMON\" SET \"F1\" = 0 WHERE \"code\" = 2");
  AddAccount("01100", "現金", 2, 0);
  // The second account gives the grid a row 1, where the current cell can be parked while row 0's
  // colours are read.
  AddAccount("05200", "寄付金", 4, 1);
  Tanbunsette model(FState, *FData, FSink);
  TanbunsetteWindow window(model, nullptr);
  Show(window, "ratio_empty.png");
  fw::TDataSetModel& grid = window.Grid().Model();
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(window.windowTitle().toStdString(), "データパス名【" + DataFolder() + "】");
  // Six fixed columns, 0 to 5 with the total last, then one for each of the three departments:
  // department d is at column 5 + d.
  ASSERT_EQ(grid.columnCount(), 9);
  EXPECT_EQ(grid.headerData(6, Qt::Horizontal).toString(), QString("部門1"));
  EXPECT_EQ(grid.Columns()[2].Width, 0);                            // FlgA hidden
  EXPECT_FALSE(grid.flags(grid.index(0, 7)) & Qt::ItemIsEditable);  // no input: read-only
  EXPECT_TRUE(grid.flags(grid.index(0, 6)) & Qt::ItemIsEditable);

  // Ratios typed into the first row, then Enter totals it.
  model.Ratios().First();
  model.Ratios().Edit();
  model.Ratios().FieldByName("bumon1")->SetAsInteger(600);
  model.Ratios().FieldByName("bumon3")->SetAsInteger(399);
  QTableView* view = window.Grid().View();
  view->setFocus();
  view->setCurrentIndex(grid.index(0, 6));
  QTest::keyClick(view, Qt::Key_Return);
  // Return stores the total of the row, 600 + 399 = 999, and moves on to column 7 even though that
  // column takes no input.
  EXPECT_EQ(model.Ratios().FieldByName("合計")->AsInteger(), 999);
  EXPECT_EQ(view->currentIndex().column(), 7);
  // Posted before the current cell moves to another row, so the edit is finished at a known point.
  model.Ratios().Post();

  // Away from the current cell the total column is light blue, a column
  // without input light green.
  view->setCurrentIndex(grid.index(1, 1));
  QApplication::processEvents();
  const QImage image = view->viewport()->grab().toImage();
  const auto centre = [&](int row, int column) {
    // visualRect gives viewport coordinates, which is why the viewport was grabbed and not the
    // whole view with its headers. The point 2 pixels inside the corner hits the background, not
    // the text.
    return image.pixelColor(view->visualRect(grid.index(row, column)).topLeft() + QPoint(2, 2));
  };
  EXPECT_EQ(centre(0, 5), TanbunsetteWindow::ColorOf(Tanbunsette::TotalColor));
  EXPECT_EQ(centre(0, 7), TanbunsetteWindow::ColorOf(Tanbunsette::ReadOnlyColor));
  if (const char* folder = std::getenv("DEPARTMENTS_SCREENSHOTS")) {
    window.grab().save(QString::fromStdString(std::string(folder) + "/ratio_999.png"));
  }

  // 999 keeps the window open.
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(FSink.Shown.back(), std::string("01100") + Tanbunsette::IncompleteText);
  model.Ratios().First();
  model.Ratios().Edit();
  // 600 + 400 = 1000 completes the row, so the same close now succeeds, without another Return to
  // total it.
  model.Ratios().FieldByName("bumon3")->SetAsInteger(400);
  model.Ratios().Post();
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(QtWarnings(), Strings{});
}

}  // namespace
}  // namespace app
