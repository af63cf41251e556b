// The entry windows' wiring offscreen: keys on read-only rows, Enter, the
// yellow label of a summary department, letters in an amount.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/controls/testing/ui_fakes.h"
#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/qt/entry_windows.h"
#include "app/reports/budget/qt/print_dialogs.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "app/totals/testing/book_fixture.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::reports {
namespace {

using totals::testing::TAccountDef;

class TEntryWindows : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    // Department 0 is the summary department of these tests, and 1 and 2 take entries. The
    // department list holds them in this order, so a list index equals its code; the tests that
    // choose by index rely on that.
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本部", true, 1, std::nullopt, 1);
    AddDepartment(2, "事業所", true, 1, std::nullopt, 1);
    // Each department gets the same five accounts. The openings grid shows 1110 and 1199, the
    // budget and prior year grids 4100, 4199 and 5100. Tests address rows by number, so an account
    // added in between shifts them.
    AddAccounts({0, 1, 2, 999, 1000}, {{"1110", "現金", 0, 1, 0},
                                       {"1199", "流動資産合計", 3, 1, 0},
                                       {"4100", "会費収入", 0, 2, 1},
                                       {"4199", "収入合計", 2, 2, 1},
                                       {"5100", "事業費", 0, 2, 0}});
    std::unique_ptr<korval::TKORVALTable> head = Open(FDM->Data(), "Head");
    head->Append();
    head->Post();
  }
  // With BUDGET_SHOTS=<folder> the windows are also saved as PNG.
  static void Shot(QWidget& window, const char* name) {
    // QPixmap::save creates no folder and its result is dropped here, so a wrong path yields no
    // picture and no test failure.
    if (const char* folder = std::getenv("BUDGET_SHOTS")) {
      window.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
  }
  // Reads through a table opened afresh on the book, so the answer is what was written there and
  // not what a grid or model still holds.
  std::optional<int64_t> Stored(int32_t department, const char* code, const char* column) {
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mkamoku");
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(t->FindKey({fw::Variant(int16_t(department)), fw::Variant(std::string(code))}));
    return totals::testing::YenOf(*t->FieldByName(column));
  }
  // The cell's editor opens where the grid allows one; the text and
  // Enter go to the editor, or to the grid when there is none.
  void Type(QTableView* grid, int row, int column, const char* text) {
    const QModelIndex index = grid->model()->index(row, column);
    grid->setCurrentIndex(index);
    grid->edit(index);
    // While a cell is being edited, indexWidget gives its editor. On a total row there is none, so
    // the keys go to the grid and the test shows that they change nothing.
    QWidget* target = grid->indexWidget(index);
    if (target == nullptr) target = grid;
    QTest::keyClicks(target, QString::fromUtf8(text));
    QTest::keyClick(target, Qt::Key_Return);
    // The editor commits on the next turn of the event loop.
    QCoreApplication::processEvents();
  }
};

TEST_F(TEntryWindows, BudgetGridTypesOnInputRowsAndEnterRecalculates) {
  TYosanWindow window(*FDM, FSink);
  window.show();
  window.Open();
  QTableView* grid = window.Grid(0);
  // Stays attached for the whole test and checks the model's signals and indexes during every edit
  // below.
  QAbstractItemModelTester tester(grid->model());
  grid->setFocus();
  // Row 0 is 4100 (input), row 1 is 4199 (a total): column 2 is 当初予算.
  Type(grid, 0, 2, "1000");
  EXPECT_EQ(Stored(1, "4100", "当初予算"), 1000);
  // No correction has been entered yet, so 予算 equals 当初予算: 1000.
  EXPECT_EQ(Stored(1, "4100", "予算"), 1000) << "Enter applies the row formula";
  EXPECT_EQ(grid->currentIndex().row(), 1) << "and moves one row down";
  Type(grid, 1, 2, "5");
  // The stored total is 0, neither 5 nor 1000: the keys were not taken, and Enter on 4100 has not
  // written a new total to the book at this point.
  EXPECT_EQ(Stored(1, "4199", "当初予算"), 0) << "a total row takes no keys";
  Type(grid, 0, 3, "12a");
  // The whole text is refused: the leading 12 is not stored either, and the message goes to the
  // sink.
  EXPECT_EQ(Stored(1, "4100", "補正額１"), 0);
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_EQ(FSink.Shown.back(), "金額は数字で入力してください。");
  // isVisible is true only when the window itself is shown too, so the check for department 0
  // further down depends on the show() at the start.
  EXPECT_FALSE(window.SummaryLabel()->isVisible());
  // Changes the model directly, past the department list; Open then brings the view and its yellow
  // label in line with it.
  window.Model().ChooseDepartment(0);
  window.Open();
  EXPECT_TRUE(window.SummaryLabel()->isVisible());
  EXPECT_EQ(window.SummaryLabel()->text(),
            QStringLiteral("計の部門なので、データ入力は出来ません。"));
  // The 1000 entered in department 1 has reached summary department 0; department 2 had no entry
  // to add.
  EXPECT_EQ(Stored(0, "4100", "当初予算"), 1000);
  Shot(window, "budget_summary");
  window.close();
}

TEST_F(TEntryWindows, OpeningsGridRecalculatesTotalsOnEnter) {
  TFiguresWindow window(*FDM, FSink, TFiguresWindow::TKind::Openings);
  window.show();
  window.Open();
  QTableView* grid = window.Grid();
  QAbstractItemModelTester tester(grid->model());
  grid->setFocus();
  Type(grid, 0, 2, "50000");
  EXPECT_EQ(Stored(1, "1110", "期首繰越"), 50000);
  Type(grid, 1, 2, "7");
  EXPECT_EQ(Stored(1, "1199", "期首繰越"), 0) << "a total row takes no keys";
  Shot(window, "openings");
  // Closing a visible QDialog goes through reject() to done(), which the window overrides. Before
  // it the stored total 1199 is still 0, after it 50000, so the totals in the book can be relied
  // on only once the window has closed.
  window.close();
  EXPECT_EQ(Stored(1, "1199", "期首繰越"), 50000) << "recalculated when closed";
}

// The main window's department is the current row of the shared
// department table: its next button makes that row current again. A screen
// must leave that row on the department it leaves current.
class TCancelledChoice : public THeigouChooser {
public:
  // False stands for a user who cancels. The choice of department 0 below reaches this, and the
  // screen must then stay on the department it had.
  bool Choose() override { return false; }
};

TEST_F(TEntryWindows, TheMainWindowsDepartmentFollowsTheScreens) {
  korval::TKORVALTable& bumon = FDM->BumonTB();
  // Puts the shared table on the row and lets BumonChk take it as the current department. A failed
  // ASSERT leaves only this lambda, not the test.
  const auto mainWindowOn = [&](int32_t code) {
    if (!bumon.Active()) bumon.Open();
    ASSERT_TRUE(bumon.FindKey({fw::Variant(code)}));
    ASSERT_TRUE(FDM->BumonChk(false));
  };
  // The main window's next press takes its grid's row.
  const auto nextPress = [&] {
    EXPECT_TRUE(FDM->BumonChk(false));
    return FDM->State().BumonNo;
  };
  using TOpenClose = std::function<void(std::optional<int32_t> choose)>;
  const std::pair<const char*, TOpenClose> screens[] = {
      {"予算設定",
       [&](std::optional<int32_t> choose) {
         TYosanWindow window(*FDM, FSink);
         window.Open();
         // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the
         // signal is sent by hand. Its argument is the list index.
         if (choose) emit window.DepartmentList()->activated(*choose);
         // The window is never shown here; accept() still calls done(), so the closing steps run.
         window.accept();
       }},
      {"繰越金設定",
       [&](std::optional<int32_t> choose) {
         TFiguresWindow window(*FDM, FSink, TFiguresWindow::TKind::Openings);
         window.Open();
         if (choose) emit window.DepartmentList()->activated(*choose);
         window.accept();
       }},
      {"前年度実績",
       [&](std::optional<int32_t> choose) {
         TFiguresWindow window(*FDM, FSink, TFiguresWindow::TKind::PriorYear);
         window.Open();
         if (choose) emit window.DepartmentList()->activated(*choose);
         window.accept();
       }},
  };
  TCancelledChoice cancel;
  for (const auto& [caption, openClose] : screens) {
    SCOPED_TRACE(caption);
    mainWindowOn(1);
    openClose(std::nullopt);
    EXPECT_EQ(FDM->State().BumonNo, 1);
    EXPECT_EQ(nextPress(), 1) << "opened and closed on 本部";
    openClose(2);
    EXPECT_EQ(FDM->State().BumonNo, 2);
    EXPECT_EQ(nextPress(), 2) << "the department chosen in the screen stays current";
    // The data module keeps a plain pointer to this local object, so it is set back to null as
    // soon as the screen has closed.
    FDM->HeigouChooser = &cancel;
    openClose(0);
    FDM->HeigouChooser = nullptr;
    EXPECT_EQ(FDM->State().BumonNo, 2);
    EXPECT_EQ(Open(FDM->Work(), "Head")->FieldByName("施設名")->AsString(), "事業所")
        << "the prints name the department shown";
    EXPECT_EQ(nextPress(), 2) << "a cancelled choice leaves the department as it was";
  }
}

// The copy file holds the grid as the screen shows it: its titles, its
// rows in its order and under its filters, its amount texts.
TEST_F(TEntryWindows, ExcelCopiesTheGridAsShown) {
  testing::TFakeOpener opener;
  // The fake is a local object, so the previous opener is kept and put back at the end of the
  // test.
  fw::TOpener* previous = fw::InstallOpener(&opener);
  const auto quoted = [](const QString& text) { return "\"" + text.toStdString() + "\""; };
  // Builds the expected copy from the model's own display texts: one line of titles, then one per
  // row, each cell in quotes and separated by tabs.
  const auto shown = [&](const QAbstractItemModel& grid) {
    std::vector<std::string> lines(1);
    for (int c = 0; c < grid.columnCount(); ++c) {
      lines[0] += (c > 0 ? "\t" : "") + quoted(grid.headerData(c, Qt::Horizontal).toString());
    }
    for (int r = 0; r < grid.rowCount(); ++r) {
      std::string line;
      for (int c = 0; c < grid.columnCount(); ++c) {
        line += (c > 0 ? "\t" : "") + quoted(grid.index(r, c).data().toString());
      }
      lines.push_back(line);
    }
    return lines;
  };
  const auto copied = [&](TEntryGridCopy& copy, QPushButton* button) {
    // The file name must be set before the click, because CopyExcel takes over the settings when
    // it starts.
    copy.Settings().FCSVFileName = FRoot + "TMP$$$.CSV";
    // Emptied before each click, so that a size of 1 proves this click opened the file once.
    opener.Opened.clear();
    button->click();
    EXPECT_EQ(opener.Opened.size(), 1u) << "the spreadsheet is opened";
    return copy.Lines();
  };
  {
    TYosanWindow window(*FDM, FSink);
    window.show();
    window.Open();
    Type(window.Grid(0), 0, 2, "1234567");
    Type(window.Grid(0), 0, 4, "-5000");
    QAbstractItemModel& grid = *window.Grid(0)->model();
    ASSERT_TRUE(grid.setData(grid.index(0, 10), QStringLiteral("会場費を含む")));
    const std::vector<std::string> lines = copied(window.GridCopy(), window.ExcelButton());
    EXPECT_EQ(lines, shown(*window.Grid(0)->model()));
    ASSERT_EQ(lines.size(), 4u);
    // 1,234,567 in 当初予算 and -5,000 in 補正額２ give a 予算 of 1,229,567. 前年度予算 is blank, so 予算増減額 is the
    // same amount. Amounts of zero appear as empty text.
    EXPECT_EQ(lines[1],
              "\"4100\"\t\"会費収入\"\t\"1,234,567\"\t\"\"\t\"-5,000\"\t\"\"\t\"\"\t\"1,229,567\"\t"
              "\"\"\t\"1,229,567\"\t\"会場費を含む\"");
    window.Model().SetSide(totals::TBudgetSide::Expense);
    EXPECT_EQ(copied(window.GridCopy(), window.ExcelButton()), shown(*window.Grid(0)->model()));
    EXPECT_EQ(window.Grid(0)->model()->rowCount(), 1) << "the expense row alone";
    // Back to both sides before the page changes, so that the second page is compared with all its
    // rows. The copy follows the page in front.
    window.Model().SetSide(totals::TBudgetSide::All);
    window.Pages()->setCurrentIndex(1);
    EXPECT_EQ(copied(window.GridCopy(), window.ExcelButton()), shown(*window.Grid(1)->model()));
    window.close();
  }
  for (const TFiguresWindow::TKind kind :
       {TFiguresWindow::TKind::Openings, TFiguresWindow::TKind::PriorYear}) {
    TFiguresWindow window(*FDM, FSink, kind);
    window.show();
    window.Open();
    Type(window.Grid(), 0, 2, "50000");
    EXPECT_EQ(copied(window.GridCopy(), window.ExcelButton()), shown(*window.Grid()->model()));
    for (QRadioButton* hide : window.findChildren<QRadioButton*>()) {
      // The window has no accessor for this choice, so the button is found by its caption.
      if (hide->text() == QStringLiteral("しない")) hide->click();
    }
    const std::vector<std::string> lines = copied(window.GridCopy(), window.ExcelButton());
    EXPECT_EQ(lines, shown(*window.Grid()->model()));
    // On the prior year's screen 5100 has no amount and drops out, leaving the titles and at most
    // 4100 and 4199: 3 lines instead of 4.
    EXPECT_LT(lines.size(), 4u) << "rows of 0 left out";
    window.close();
  }
  fw::InstallOpener(previous);
}

// The print dialogs keep their sizes, and every option fits whole inside.
TEST_F(TEntryWindows, PrintDialogsKeepTheirSizesAndShowEveryOption) {
  // The dialogs work on these form objects and write choices back to them, so the forms are
  // declared first and outlive the dialogs.
  TyosanPForm budget(*FDM, FSink);
  budget.FormShow();
  TyosanPForm2 supplementary(*FDM, FSink);
  supplementary.FormShow();
  TkurikoshiPForm openings(*FDM, FSink);
  openings.FormShow();
  struct TCase {
    const char* Name;
    std::unique_ptr<TOptionsDialog> Dialog;
    QSize Size;  // empty: as the contents ask
    int Groups;
  } cases[] = {
      {"budget", BudgetPrintDialog(budget, nullptr), {744, 367}, 10},
      {"supplementary", SupplementaryPrintDialog(supplementary, nullptr), {705, 465}, 11},
      {"openings", OpeningsPrintDialog(openings, nullptr), {}, 5},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDialog& dialog = *c.Dialog;
    dialog.show();
    QCoreApplication::processEvents();
    // A default QSize is -1 by -1 and so not valid, which skips this check for the openings
    // dialog.
    if (c.Size.isValid()) {
      EXPECT_EQ(dialog.size(), c.Size);
    }
    Shot(dialog, c.Name);
    const QList<TRadioGroup*> groups = dialog.findChildren<TRadioGroup*>();
    EXPECT_EQ(groups.size(), c.Groups);
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
      // Only visible direct children are measured; widgets nested deeper are left to their parent.
      if (!child->isVisible() || child->parentWidget() != &dialog) continue;
      const QRect box(child->mapTo(&dialog, QPoint(0, 0)), child->size());
      EXPECT_TRUE(dialog.rect().contains(box)) << child->metaObject()->className();
      // A widget smaller than its minimum hint would cut off its text. One without a hint reports
      // -1 and passes.
      EXPECT_GE(child->width(), child->minimumSizeHint().width())
          << child->metaObject()->className();
      EXPECT_GE(child->height(), child->minimumSizeHint().height())
          << child->metaObject()->className();
    }
  }
  // Print B is of the current year's statement only.
  QDialog& dialog = *cases[0].Dialog;
  const auto button = [&](const char* text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text)) return b;
    }
    // The cast gives both returns the same type, which a lambda with a deduced return type
    // requires.
    return static_cast<QPushButton*>(nullptr);
  };
  const auto radio = [&](const char* text) {
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>()) {
      if (b->text() == QString::fromUtf8(text)) return b;
    }
    return static_cast<QRadioButton*>(nullptr);
  };
  ASSERT_NE(button("印　刷　Ｂ"), nullptr);
  EXPECT_TRUE(button("印　刷　Ｂ")->isVisible());
  radio("次年度活動予算書")->click();
  EXPECT_FALSE(button("印　刷　Ｂ")->isVisible());
  // The click has already reached the form's options, without the dialog being accepted.
  EXPECT_EQ(budget.Options.Choice, 1);
}

}  // namespace
}  // namespace app::reports
