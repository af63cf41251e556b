// The grid widgets: keys, wheel and scroll bar move the dataset, the view
// follows it, the window is as tall as the screen, and the drawing options.

#include "app/controls/lib_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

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

// Typing in a cell: whatever ends the edit (a key that moves the record, a
// click on another row, a refresh of the dataset, the window closing, the
// program moving the record) stores the typed text once, into the record
// the editor was opened on. The record is the window's bottom row, so a
// move scrolls the window and that row then shows the next record.
struct TEditEnd {
  const char* Name;
  std::function<void(TLibXGrid& grid, fw::TDataSet& dataSet, QLineEdit& editor)> End;
};

void PrintTo(const TEditEnd& end, std::ostream* out) { *out << end.Name; }

// Runs `action` on `key` where it reaches `target` (the way a form filters
// its grid's keys), and swallows the key then.
class TKeyHook : public QObject {
public:
  TKeyHook(QObject* target, int key, std::function<void()> action)
      : FTarget(target), FKey(key), FAction(std::move(action)) {
    target->installEventFilter(this);
  }
  ~TKeyHook() override { FTarget->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FTarget || event->type() != QEvent::KeyPress || !FAction) return false;
    if (static_cast<QKeyEvent*>(event)->key() != FKey) return false;
    FAction();
    return true;
  }

private:
  QObject* FTarget;
  int FKey;
  std::function<void()> FAction;
};

class LibGridEditTest : public LibGridTest, public ::testing::WithParamInterface<TEditEnd> {
protected:
  // Opens the CODE cell of record `recNo` (on the window's bottom row) and
  // types `text` over it.
  QLineEdit* TypeInBottomRow(const QString& text) {
    const int rows = FGrid.Model().VisibleRows();
    for (int i = 1; i < rows; ++i) QTest::keyClick(FGrid.View(), Qt::Key_Down);
    EXPECT_EQ(FGrid.Model().CurrentRow(), rows - 1);
    EXPECT_EQ(FGrid.View()->currentIndex().column(), 0);
    QTest::keyClick(FGrid.View(), Qt::Key_F2);
    auto* editor =
        qobject_cast<QLineEdit*>(FGrid.View()->indexWidget(FGrid.View()->currentIndex()));
    if (editor == nullptr) return nullptr;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    return editor;
  }

  // The records whose CODE is `code`.
  std::vector<int> RecordsWith(const std::string& code) {
    std::vector<int> found;
    FDataSet.First();
    for (; !FDataSet.Eof(); FDataSet.Next()) {
      if (FDataSet.FieldByName("CODE")->AsString() == code) found.push_back(FDataSet.RecNo());
    }
    return found;
  }
};

// Qt's complaints about editors (one ended twice, or after the view let it
// go), gathered while a test runs.
class TQtWarnings {
public:
  TQtWarnings() {
    Gathered().clear();
    FOld = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      Gathered().push_back(text.toStdString());
    });
  }
  ~TQtWarnings() { qInstallMessageHandler(FOld); }
  static std::vector<std::string>& Gathered() {
    static std::vector<std::string> texts;
    return texts;
  }

private:
  QtMessageHandler FOld;
};

TEST_P(LibGridEditTest, TheTypedTextLandsOnceInTheRecordItWasTypedIn) {
  TQtWarnings warnings;
  int changes = 0;
  FDataSet.FieldByName("CODE")->OnChange = [&](fw::TField&) { ++changes; };
  const int recNo = FGrid.Model().VisibleRows();
  QLineEdit* editor = TypeInBottomRow("NEW");
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(FDataSet.RecNo(), recNo);

  GetParam().End(FGrid, FDataSet, *editor);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(FGrid.View()->indexWidget(FGrid.View()->currentIndex()), nullptr);
  FDataSet.CheckBrowseMode();

  EXPECT_EQ(changes, 1);
  EXPECT_EQ(RecordsWith("NEW"), std::vector<int>{recNo});
  EXPECT_EQ(RecordsWith("C" + std::to_string(recNo + 1)), std::vector<int>{recNo + 1});
  EXPECT_EQ(TQtWarnings::Gathered(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LibGridEditTest,
    ::testing::Values(
        TEditEnd{"Down",
                 [](TLibXGrid&, fw::TDataSet& dataSet, QLineEdit& editor) {
                   const int from = dataSet.RecNo();
                   QTest::keyClick(&editor, Qt::Key_Down);
                   EXPECT_EQ(dataSet.RecNo(), from + 1);
                 }},
        TEditEnd{"PageDown",
                 [](TLibXGrid& grid, fw::TDataSet& dataSet, QLineEdit& editor) {
                   const int from = dataSet.RecNo();
                   QTest::keyClick(&editor, Qt::Key_PageDown);
                   EXPECT_EQ(dataSet.RecNo(), from + grid.Model().VisibleRows());
                 }},
        TEditEnd{"ClickOnAnotherRow",
                 [](TLibXGrid& grid, fw::TDataSet&, QLineEdit&) {
                   const QRect cell = grid.View()->visualRect(grid.Model().index(1, 1));
                   QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, cell.center());
                 }},
        TEditEnd{"Refresh",
                 [](TLibXGrid&, fw::TDataSet& dataSet, QLineEdit&) { dataSet.Refresh(); }},
        TEditEnd{"ProgramMovesTheRecord",
                 [](TLibXGrid&, fw::TDataSet& dataSet, QLineEdit&) { dataSet.Next(); }},
        TEditEnd{"WindowCloses", [](TLibXGrid& grid, fw::TDataSet&, QLineEdit&) { grid.close(); }},
        // Enter stores the text before the key goes on to the grid's owner,
        // so a move made then finds it stored; the editor's own commit, which
        // comes later, writes nothing.
        TEditEnd{"EnterThenAMove",
                 [](TLibXGrid&, fw::TDataSet& dataSet, QLineEdit& editor) {
                   QTest::keyClick(&editor, Qt::Key_Return);
                   EXPECT_EQ(dataSet.FieldByName("CODE")->AsString(), "NEW");
                   dataSet.Next();
                 }},
        // A redraw of the window while the text is typed keeps it.
        TEditEnd{"RedrawThenEnter",
                 [](TLibXGrid&, fw::TDataSet& dataSet, QLineEdit& editor) {
                   dataSet.DataEvent(fw::TDataEvent::deDataSetChange, 0);
                   EXPECT_EQ(editor.text(), "NEW");
                   QTest::keyClick(&editor, Qt::Key_Return);
                 }}),
    [](const ::testing::TestParamInfo<TEditEnd>& info) { return std::string(info.param.Name); });

// An owner may act on Enter where the key reaches the grid, or where the
// editor closes after it, or in both places (a row down each time, as long
// as both are not run for the same key). Each way, one Enter is acted on
// once, and with the typed text already in its record.
TEST_F(LibGridTest, AnOwnersEnterHandlingRunsOncePerEnter) {
  struct TOwner {
    const char* Name;
    bool OnKey, OnClose;
  };
  for (const TOwner owner :
       {TOwner{"key", true, false}, TOwner{"close", false, true}, TOwner{"both", true, true}}) {
    SCOPED_TRACE(owner.Name);
    TQtWarnings warnings;
    FDataSet.First();
    QCoreApplication::processEvents();
    std::vector<std::string> seen;  // the record's CODE at each handling
    auto act = [&] {
      seen.push_back(FDataSet.FieldByName("CODE")->AsString());
      FGrid.Model().MoveBy(1);
    };
    TKeyHook hook(FGrid.View(), Qt::Key_Return, owner.OnKey ? act : std::function<void()>());
    const QMetaObject::Connection closed =
        QObject::connect(FGrid.View()->itemDelegate(), &QAbstractItemDelegate::closeEditor,
                         [&](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                           if (owner.OnClose && hint == QAbstractItemDelegate::SubmitModelCache)
                             act();
                         });
    QTest::keyClick(FGrid.View(), Qt::Key_F2);
    auto* editor =
        qobject_cast<QLineEdit*>(FGrid.View()->indexWidget(FGrid.View()->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, owner.Name);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QObject::disconnect(closed);
    EXPECT_EQ(seen, std::vector<std::string>{owner.Name});
    EXPECT_EQ(FDataSet.RecNo(), 2);
    FDataSet.First();
    EXPECT_EQ(FDataSet.FieldByName("CODE")->AsString(), owner.Name);
    FDataSet.Edit();
    FDataSet.FieldByName("CODE")->SetAsString("C1");
    FDataSet.Post();
    EXPECT_EQ(TQtWarnings::Gathered(), std::vector<std::string>{});
  }
}

// A form whose closing code stores the record being edited and closes the
// table, as the list windows do: the grid's window closing hands the typed
// text over first.
class TPostingForm : public QDialog {
public:
  explicit TPostingForm(fw::TDataSet& dataSet) : FDataSet(dataSet) {}
  void done(int result) override {
    if (FDataSet.State() == fw::TDataSetState::dsEdit) FDataSet.Post();
    FDataSet.Close();
    QDialog::done(result);
  }

private:
  fw::TDataSet& FDataSet;
};

TEST(LibGridCloseTest, ClosingTheWindowStoresTheTypedTextBeforeTheFormsOwnCode) {
  fw::testing::TMemoryDataSet dataSet;
  dataSet.FieldDefs().Add("CODE", fw::TFieldType::ftString, 6);
  dataSet.Open();
  for (const char* code : {"A", "B"}) {
    dataSet.Append();
    dataSet.FieldByName("CODE")->SetAsString(code);
    dataSet.Post();
  }
  dataSet.First();
  fw::TDataSource source;
  source.SetDataSet(&dataSet);
  TPostingForm form(dataSet);
  auto* grid = new TLibXGrid(&form);
  grid->SetDataSource(&source);
  grid->resize(300, 200);
  form.show();
  grid->View()->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClick(grid->View(), Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(grid->View()->indexWidget(grid->View()->currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "NEW");

  form.close();
  QCoreApplication::processEvents();
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldByName("CODE")->AsString(), "NEW");
  dataSet.Next();
  EXPECT_EQ(dataSet.FieldByName("CODE")->AsString(), "B");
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
