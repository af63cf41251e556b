// The account rows' colours drawn over a small grid: the row's text colour
// on the background the grid gives the row (its second colour on every
// other record), edge to edge, and a column tint that holds on every row.

#include "app/reports/qt/account_row_colours.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <optional>
#include <string>

#include "app/controls/lib_xgrid.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

// None of the three backgrounds counts as ink in InkOf: their green is 240 or 255, and each pen
// there needs green under 90.
const QColor WHITE(Qt::white);
const QColor GREY(0xF0, 0xF0, 0xF0);
const QColor TINT(0xCC, 0xFF, 0xCC);

// SetUp shows four records in a small grid; each test then installs the draw hook, grabs the
// viewport and checks background and ink cell by cell.
class AccountRowColoursTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDataSet.FieldDefs().Add("code", fw::TFieldType::ftString, 6);
    FDataSet.FieldDefs().Add("科目名", fw::TFieldType::ftString, 20);
    FDataSet.FieldDefs().Add("FlgA", fw::TFieldType::ftString, 2);
    FDataSet.FieldDefs().Add("FlgD", fw::TFieldType::ftInteger);
    FDataSet.Open();
    // code, level, FlgD: rows 2 and 4 (the grid's second colour) are red
    // and blue, rows 1 and 3 (white) are blue and plain.
    const struct {
      const char* Code;
      const char* FlgA;
      int FlgD;
    } rows[] = {{"11000", "3", 0}, {"11200", "0", 1}, {"11300", "0", 0}, {"11900", "3", 0}};
    for (const auto& row : rows) {
      FDataSet.Append();
      FDataSet.FieldByName("code")->SetAsString(row.Code);
      FDataSet.FieldByName("科目名")->SetAsString("科目");
      FDataSet.FieldByName("FlgA")->SetAsString(row.FlgA);
      FDataSet.FieldByName("FlgD")->SetAsInteger(row.FlgD);
      FDataSet.Post();
    }
    FDataSet.First();
    FSource.SetDataSet(&FDataSet);
    FGrid.SetDataSource(&FSource);
    FGrid.SetColumns({{"code", "code", 80}, {"科目名", "科目名", 120}, {"FlgA", "FlgA", 60}});
    FGrid.SetReadOnly(true);
    // The striping checks depend on this: without a second colour RowBackground returns the plain
    // base for every row.
    FGrid.SetRowColor2(GREY);
    QPalette palette = FGrid.palette();
    palette.setColor(QPalette::Base, WHITE);
    palette.setColor(QPalette::Text, Qt::black);
    FGrid.setPalette(palette);
    FGrid.View()->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The columns take 80 + 120 + 60 = 260 of the 320 pixels and the height allows for the header
    // and eight rows, so the four rows lie inside the grabbed viewport.
    FGrid.resize(320, FGrid.View()->horizontalHeader()->sizeHint().height() +
                          8 * FGrid.View()->verticalHeader()->defaultSectionSize());
    FGrid.show();
    QCoreApplication::processEvents();
  }

  // grab() paints the viewport anew, which runs the draw hook. The image shares its origin with
  // Cell(), so at a pixel ratio of 1 the rectangles index its pixels directly.
  QImage Shot() const { return FGrid.View()->viewport()->grab().toImage(); }
  QRect Cell(int row, int column) {
    return FGrid.View()->visualRect(FGrid.Model().index(row, column));
  }

  // The cell's background along its four edges and in a corner away from
  // the text, every pixel of them.
  static bool FilledWith(const QImage& image, const QRect& cell, const QColor& colour) {
    // The comparison is exact, so a fill one pixel short of the cell's edge fails. QRect's right()
    // and bottom() are the last pixels inside the cell, hence the <=.
    for (int x = cell.left(); x <= cell.right(); ++x) {
      for (int y : {cell.top(), cell.bottom(), cell.top() + 1}) {
        if (QColor(image.pixel(x, y)) != colour) return false;
      }
    }
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x : {cell.left(), cell.right()}) {
        if (QColor(image.pixel(x, y)) != colour) return false;
      }
    }
    return true;
  }

  // The strongest pixel of the cell's text in each of the three pens.
  enum class TInk { None, Black, Red, Blue };
  // Counts the pixels close to each pure pen and names a pen only when the other two have none; no
  // ink, or two pens in one cell, gives None, which no test expects. Antialiased edges drop out:
  // half red on white is about (255, 128, 128), too much green for red and too much red for black.
  static TInk InkOf(const QImage& image, const QRect& cell) {
    int red = 0, blue = 0, black = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c(image.pixel(x, y));
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
        if (c.blue() > 180 && c.red() < 90 && c.green() < 90) ++blue;
        if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++black;
      }
    }
    if (red > 0 && blue == 0 && black == 0) return TInk::Red;
    if (blue > 0 && red == 0 && black == 0) return TInk::Blue;
    if (black > 0 && red == 0 && blue == 0) return TInk::Black;
    return TInk::None;
  }

  // Destroyed in reverse order: the grid goes first, then the source it was given, then the data
  // set under both.
  fw::testing::TMemoryDataSet FDataSet;
  fw::TDataSource FSource;
  TLibXGrid FGrid;
};

TEST_F(AccountRowColoursTest, RowsKeepTheirBackgroundAndTakeTheirLevelsColour) {
  ShowAccountRowColours(FGrid, FDataSet);
  // Without the focus the current row keeps its plain background, as the cases below expect of
  // every row.
  FGrid.View()->clearFocus();
  const QImage image = Shot();
  // Record 2 has the odd ordinal 1 and so is grey, and its FlgD of 1 makes it red. Record 3 is
  // plain: the hook returns and the grid's default drawing supplies white and black.
  const struct {
    int Row;
    QColor Back;
    TInk Ink;
  } cases[] = {
      {0, WHITE, TInk::Blue}, {1, GREY, TInk::Red}, {2, WHITE, TInk::Black}, {3, GREY, TInk::Blue}};
  for (const auto& c : cases) {
    for (int column = 0; column < 3; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << c.Row << " column " << column);
      EXPECT_TRUE(FilledWith(image, Cell(c.Row, column), c.Back));
      EXPECT_EQ(InkOf(image, Cell(c.Row, column)), c.Ink);
    }
  }
}

TEST_F(AccountRowColoursTest, ATintedColumnKeepsItsTintOnEveryRow) {
  ShowAccountRowColours(FGrid, FDataSet, [](int column, const fw::TField&) {
    return column == 0 ? std::optional<QColor>(TINT) : std::nullopt;
  });
  FGrid.View()->clearFocus();
  const QImage image = Shot();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(FilledWith(image, Cell(row, 0), TINT));
    EXPECT_TRUE(FilledWith(image, Cell(row, 1), row % 2 == 1 ? GREY : WHITE));
  }
  EXPECT_EQ(InkOf(image, Cell(1, 0)), TInk::Red);
  EXPECT_EQ(InkOf(image, Cell(2, 0)), TInk::Black);
}

TEST_F(AccountRowColoursTest, TheSelectedRowOfTheFocusedGridKeepsTheHighlightAndItsColour) {
  ShowAccountRowColours(FGrid, FDataSet, [](int column, const fw::TField&) {
    return column == 0 ? std::optional<QColor>(TINT) : std::nullopt;
  });
  FGrid.View()->setFocus();
  FGrid.View()->selectRow(1);  // the red row
  QCoreApplication::processEvents();
  // View rows count from 0 and RecNo from 1, so row 1 is record 2.
  ASSERT_EQ(FDataSet.RecNo(), 2);
  ASSERT_TRUE(FGrid.View()->hasFocus());
  // Read once the grid has the focus, since off it the highlight colours are the plain ones.
  const QColor highlight = FGrid.View()->palette().color(QPalette::Highlight);
  const QImage image = Shot();
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    // Column 0 has a tint, yet the highlight wins there: the hook applies a tint only to cells
    // that are not highlighted.
    EXPECT_TRUE(FilledWith(image, Cell(1, column), highlight));
  }
  // The red survives the highlight because DrawCell sets HighlightedText as well as Text.
  EXPECT_EQ(InkOf(image, Cell(1, 1)), TInk::Red);
}

}  // namespace
}  // namespace app::reports
