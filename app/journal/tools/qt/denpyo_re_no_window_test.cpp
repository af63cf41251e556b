// The account code change form offscreen: the grid and navigator edit the
// mapping, a cell still being typed reaches the model before a button or
// the close acts, and the buttons hand the chosen files on.
#include "app/journal/tools/qt/denpyo_re_no_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <fstream>

#include "app/controls/lib_grid.h"
#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/denpyo_re_no.h"
#include "app/journal/tools/qt/work_tools_window.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

// Starts with two slips that carry 52100 and 11100 on opposite sides, so that a change of one code
// has to show on both sides of the journal. The sink answers Yes to questions.
class DenpyoReNoWindowTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FSink.Answer = fw::TMsgButton::Yes;
    AddJournalLine(1, 1, 1, "52100", "11100");
    AddJournalLine(2, 1, 1, "11100", "52100");
  }

  // Opens the cell's editor and types `text` into it, leaving it open.
  static void TypeInto(TdenpyoReNoWindow& form, int column, const char* text) {
    QTableView* view = form.Grid().View();
    // The row comes from the grid model's current row, which follows the record the navigator has
    // just inserted.
    const QModelIndex cell = view->model()->index(form.Grid().Model().CurrentRow(), column);
    view->setCurrentIndex(cell);
    view->edit(cell);
    // The editor is found in the same way as in CommitEditor. The assertion leaves only this
    // helper, so the calling test runs on after a failure.
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    // Without this the keys would be added to any text the cell already holds.
    editor->clear();
    QTest::keyClicks(editor, QString::fromUtf8(text));
  }

  // Reads the mapping through a table of its own and gives each row as "old>new", so the tests see
  // what was stored and not what the grid displays.
  std::vector<std::string> Mapping() {
    std::vector<std::string> rows;
    auto table = Open(FDM->Work(), TdenpyoReNo::TABLE);
    for (; !table->Eof(); table->Next()) {
      rows.push_back(table->FieldByName("OldCode")->AsString() + ">" +
                     table->FieldByName("NewCode")->AsString());
    }
    return rows;
  }
};

// The second cell is still open when the run button is clicked, so the new code can reach the
// journal only if the click writes it back first. 52100 becomes 51200 on the left of slip 1 and on
// the right of slip 2, while 11100 stays.
TEST_F(DenpyoReNoWindowTest, TheCellBeingTypedIsPartOfTheRun) {
  TdenpyoReNoWindow form(*FDM, FSink);
  // Watches the grid's model during the edits and reports broken model rules as warnings, which do
  // not fail the test.
  QAbstractItemModelTester tester(&form.Grid().Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  form.show();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("伝票の科目コードの付替"));
  EXPECT_EQ(form.Grid().Model().headerData(0, Qt::Horizontal).toString(),
            QString::fromUtf8("変更前"));
  EXPECT_EQ(form.Grid().Model().headerData(1, Qt::Horizontal).toString(),
            QString::fromUtf8("変更後"));
  ASSERT_EQ(form.Navigator().size(), 9u);
  form.Navigator()[4]->click();  // insert
  TypeInto(form, 0, "52100");
  TypeInto(form, 1, "51200");
  // A picture is saved only when this variable names a folder, so ordinary runs write none.
  if (const char* folder = std::getenv("JOURNAL_SCREENSHOTS")) {
    form.grab().save(QString::fromStdString(std::string(folder) + "/denpyo_re_no.png"));
  }
  form.RunButton()->click();
  // Comparing the whole list also shows that no error message appeared.
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"科目コードの変更を行います。"});
  EXPECT_EQ(Journal(), (testing::TRows{"1|1|51200||1000|11100||1000|既存1|1||",
                                       "2|1|11100||1000|51200||1000|既存2|1||"}));
  EXPECT_TRUE(form.isVisible());  // nothing closes the form but its button
}

// The close button is clicked while the second cell is still open, and the row must be stored all
// the same. It stays in the table after the form is gone, until the next form is shown and makes
// the mapping anew.
TEST_F(DenpyoReNoWindowTest, EachOpeningStartsEmptyAndTheCloseKeepsTheTypedRow) {
  {
    TdenpyoReNoWindow form(*FDM, FSink);
    form.show();
    form.Navigator()[4]->click();
    TypeInto(form, 0, "52100");
    TypeInto(form, 1, "51200");
    form.CloseButton()->click();
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(Mapping(), std::vector<std::string>{"52100>51200"});
  TdenpyoReNoWindow again(*FDM, FSink);
  again.show();
  EXPECT_TRUE(Mapping().empty());
  // reject ends in done as well, so the model is closed before the form is destroyed.
  again.reject();
}

TEST_F(DenpyoReNoWindowTest, TheCsvButtonsHandTheChosenFileToTheMapping) {
  TdenpyoReNoWindow form(*FDM, FSink);
  std::vector<bool> asked;
  std::string chosen = FRoot + "map.CSV";
  // Notes the direction of each request and answers with the present value of `chosen`, so the
  // test can change the file between clicks.
  form.FileChooser = [&](QWidget*, bool save) {
    asked.push_back(save);
    return QString::fromStdString(chosen);
  };
  form.show();
  form.Navigator()[4]->click();
  TypeInto(form, 0, "52100");
  TypeInto(form, 1, "51200");
  form.ExportButton()->click();
  std::ifstream in(chosen, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  // The row was typed but never posted by hand, so finding it in the file shows that the export
  // took in the open cell.
  EXPECT_NE(written.find("\"52100\",\"51200\""), std::string::npos);

  // The second line makes this import fail. The message has to name that line, and the mapping has
  // to keep the row it had.
  std::ofstream(FRoot + "bad.CSV", std::ios::binary) << "a,b\r\n52100,5\r\n";
  chosen = FRoot + "bad.CSV";
  form.ImportButton()->click();
  ASSERT_FALSE(FSink.Shown.empty());
  EXPECT_NE(FSink.Shown.back().find("2行目"), std::string::npos);
  EXPECT_EQ(Mapping(), std::vector<std::string>{"52100>51200"});

  // A cancelled dialog does nothing.
  chosen.clear();
  FSink.Shown.clear();
  form.ImportButton()->click();
  EXPECT_TRUE(FSink.Shown.empty());
  // One save and two opens: the cancelled import asked for a file too.
  EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
  form.reject();
}

// RunForm is replaced so that the form is not run modally. The title is taken only if the form has
// the expected type, so `opened` stays empty for another one.
TEST_F(DenpyoReNoWindowTest, TheToolsFormOpensItAndClosesAfterIt) {
  TWorkToolsWindow tools(*FDM, FSink, {});
  QString opened;
  tools.RunForm = [&](QDialog& form) {
    if (dynamic_cast<TdenpyoReNoWindow*>(&form) != nullptr) opened = form.windowTitle();
  };
  tools.show();
  tools.CodesButton()->click();
  EXPECT_EQ(opened, QString::fromUtf8("伝票の科目コードの付替"));
  // The tools form must have accepted itself once RunForm returned.
  EXPECT_EQ(tools.result(), int(QDialog::Accepted));
}

}  // namespace
}  // namespace app::journal
