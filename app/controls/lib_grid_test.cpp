// The grid widgets: keys, wheel and scroll bar move the dataset, the view
// follows it, the window is as tall as the screen, and the drawing options.

#include "app/controls/lib_grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "app/controls/lib_mail.h"
#include "app/controls/lib_xgrid.h"
#include "app/controls/testing/ui_fakes.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/ui/testing/qt_test_application.h"
#include "platform/ui/ui_services.h"

namespace app {
namespace {

using testing::TFakeOpener;
using testing::TFakeSink;

class LibGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDataSet.FieldDefs().Add("CODE", fw::TFieldType::ftString, 6);
    FDataSet.FieldDefs().Add("AMOUNT", fw::TFieldType::ftInteger);
    FDataSet.Open();
    for (int i = 1; i <= 50; ++i) {
      FDataSet.Append();
      FDataSet.FieldByName("CODE")->SetAsString("C" + std::to_string(i));
      FDataSet.FieldByName("AMOUNT")->SetAsInteger(i);
      FDataSet.Post();
    }
    FDataSet.First();
    FSource.SetDataSet(&FDataSet);
    FGrid.SetDataSource(&FSource);
    const int rowHeight = FGrid.View()->verticalHeader()->defaultSectionSize();
    FGrid.resize(300, FGrid.View()->horizontalHeader()->sizeHint().height() + 10 * rowHeight + 8);
    FGrid.show();
    FGrid.View()->setFocus();
    QCoreApplication::processEvents();
  }

  fw::testing::TMemoryDataSet FDataSet;
  fw::TDataSource FSource;
  TLibXGrid FGrid;
};

TEST_F(LibGridTest, TheWindowIsAsTallAsTheScreenAndKeysMoveTheDataSet) {
  EXPECT_GE(FGrid.Model().VisibleRows(), 9);
  EXPECT_LE(FGrid.Model().VisibleRows(), 10);
  const int rows = FGrid.Model().VisibleRows();
  EXPECT_EQ(FGrid.Model().rowCount(), rows);
  QTest::keyClick(FGrid.View(), Qt::Key_Down);
  EXPECT_EQ(FDataSet.RecNo(), 2);
  EXPECT_EQ(FGrid.View()->currentIndex().row(), 1);
  QTest::keyClick(FGrid.View(), Qt::Key_PageDown);
  EXPECT_EQ(FDataSet.RecNo(), 2 + rows);
  EXPECT_EQ(FGrid.ScrollBar()->value(), 2 + rows);
  EXPECT_EQ(FGrid.ScrollBar()->maximum(), 50);
  QTest::keyClick(FGrid.View(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(FDataSet.RecNo(), 50);
  EXPECT_EQ(FGrid.View()->currentIndex().row(), rows - 1);
  EXPECT_EQ(FGrid.Model().data(FGrid.Model().index(rows - 1, 0)).toString(), QString("C50"));

  FGrid.ScrollBar()->setValue(20);
  EXPECT_EQ(FDataSet.RecNo(), 20);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(FGrid.View()->viewport(), &wheel);
  EXPECT_EQ(FDataSet.RecNo(), 22);

  // Clicking a row makes its record current.
  const int first = FGrid.Model().RowRecNo(0);
  ASSERT_LT(first, 22);
  const QRect cell = FGrid.View()->visualRect(FGrid.Model().index(0, 0));
  QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(FDataSet.RecNo(), first);
  EXPECT_EQ(FGrid.Model().CurrentRow(), 0);
}

TEST_F(LibGridTest, EscCancelsTheEditOfTheRow) {
  ASSERT_TRUE(FGrid.Model().setData(FGrid.Model().index(0, 1), "999"));
  EXPECT_EQ(FDataSet.State(), fw::TDataSetState::dsEdit);
  QTest::keyClick(FGrid.View(), Qt::Key_Escape);
  EXPECT_EQ(FDataSet.State(), fw::TDataSetState::dsBrowse);
  EXPECT_EQ(FDataSet.FieldByName("AMOUNT")->AsInteger(), 1);
}

TEST_F(LibGridTest, ColumnsFollowTheModelAndCannotBeDraggedByDefault) {
  EXPECT_FALSE(FGrid.View()->horizontalHeader()->sectionsMovable());
  int origin = 0;
  int destination = 1;
  EXPECT_FALSE(FGrid.BeginColumnDrag(origin, destination, {}));
  FGrid.SetColumnDrag(true);
  EXPECT_TRUE(FGrid.View()->horizontalHeader()->sectionsMovable());
  EXPECT_TRUE(FGrid.BeginColumnDrag(origin, destination, {}));
  FGrid.SetColumns({{"CODE", "", 0}, {"AMOUNT", "金額", 120}});
  EXPECT_TRUE(FGrid.View()->isColumnHidden(0));
  EXPECT_EQ(FGrid.View()->columnWidth(1), 120);
  FGrid.View()->horizontalHeader()->resizeSection(1, 90);
  EXPECT_EQ(FGrid.Model().Columns()[1].Width, 90);
}

TEST_F(LibGridTest, FixedColumnsStayInPlaceWhenTheGridScrollsSideways) {
  FGrid.SetColumns({{"CODE", "", 100}, {"AMOUNT", "", 400}, {"CODE", "", 400}});
  FGrid.SetFixedCols(1);
  QCoreApplication::processEvents();
  QTableView* fixed = FGrid.View()->findChild<QTableView*>();
  ASSERT_NE(fixed, nullptr);
  EXPECT_FALSE(fixed->isColumnHidden(0));
  EXPECT_TRUE(fixed->isColumnHidden(1));
  EXPECT_EQ(fixed->width(), 100);
  FGrid.View()->horizontalScrollBar()->setValue(FGrid.View()->horizontalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_GT(FGrid.View()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(fixed->visualRect(FGrid.Model().index(0, 0)).left(), 0);
  EXPECT_EQ(fixed->currentIndex(), FGrid.View()->currentIndex());  // one selection
  FGrid.SetFixedCols(0);
  EXPECT_EQ(FGrid.View()->findChild<QTableView*>(), nullptr);
}

TEST_F(LibGridTest, TheCurrentCellIsHighlightedOnlyWhileTheGridHasTheFocus) {
  FGrid.activateWindow();
  FGrid.View()->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(FGrid.View()->hasFocus());
  const QRect cell = FGrid.View()->visualRect(FGrid.View()->currentIndex());
  const QColor highlight = FGrid.View()->palette().color(QPalette::Highlight);
  auto shown = [&] {
    return QColor(
        FGrid.View()->viewport()->grab().toImage().pixel(cell.right() - 2, cell.center().y()));
  };
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           8;
  };
  EXPECT_TRUE(near(shown(), highlight));
  FGrid.View()->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(FGrid.View()->hasFocus());
  EXPECT_FALSE(near(shown(), highlight));
  FGrid.View()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(near(shown(), highlight));
}

TEST_F(LibGridTest, TheDrawEventSeesEachCellsRecordAndTheUnderlineIsDrawn) {
  std::vector<std::string> drawn;
  FGrid.OnDrawColumnCell = [&](QPainter&, const QRect&, int column, fw::TField* field, bool) {
    if (column == 0) drawn.push_back(field->AsString());
  };
  FGrid.SetSelectLine(true);
  FGrid.SetSelectedLine(QPen(Qt::red, 2));
  FGrid.SetRowColor2(QColor(Qt::yellow));
  const QImage image = FGrid.View()->viewport()->grab().toImage();
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], "C1");
  EXPECT_EQ(drawn[1], "C2");
  EXPECT_EQ(FDataSet.RecNo(), 1);  // drawing leaves the current record alone
  const QRect cell = FGrid.View()->visualRect(FGrid.Model().index(0, 0));
  EXPECT_EQ(QColor(image.pixel(2, cell.bottom())), QColor(Qt::red));
  // The second record's row takes the second colour.
  const QRect second = FGrid.View()->visualRect(FGrid.Model().index(1, 1));
  EXPECT_EQ(QColor(image.pixel(second.center().x(), second.top() + 2)), QColor(Qt::yellow));
}

TEST(LibMailTest, OpensTheAddressesThroughTheOpenerAndKeepsTheResult) {
  TFakeOpener opener;
  fw::TOpener* old = fw::InstallOpener(&opener);
  TLibMail mail;
  EXPECT_EQ(mail.HomePageAddress(), "https://");
  mail.SetHomePageAddress("https://example.org/help.pdf");
  mail.SetMailAddress("info@example.org");
  mail.GoHomePage();
  EXPECT_TRUE(mail.Result());
  opener.Succeeds = false;
  mail.SendMail();
  EXPECT_FALSE(mail.Result());
  EXPECT_EQ(opener.Opened,
            (std::vector<std::string>{"https://example.org/help.pdf", "mailto:info@example.org"}));
  fw::InstallOpener(old);
}

}  // namespace
}  // namespace app
