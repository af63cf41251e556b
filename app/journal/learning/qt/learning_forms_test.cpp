// The aids' dialogs offscreen: the learned accounts answer Enter, digits
// handed to the picker, Esc and the buttons; the dictionary's Enter, Esc,
// search field and insert; the patterns' two modes, the ID typed with
// Enter and registering. Grid models run under Qt's model tester.
#include "app/journal/learning/qt/learning_forms.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "app/controls/lib_xgrid.h"
#include "app/journal/learning/learning_tables.h"
#include "app/journal/learning/tekiyou_dictionary.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/testing/journal_fixture.h"
#include "app/journal/pickers/testing/screenshot.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app {
namespace {

using Tester = QAbstractItemModelTester;

class LearningFormTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    // The same chart goes into both databases: the picker is built on the data database, the
    // learned accounts on the work database.
    const std::vector<testing::TAccountRow> chart = {
        {"11100", "現金"}, {"21100", "未払金"}, {"52100", "給料手当"}, {"52300", "雑費"}};
    AddAccounts(FDM->Data(), chart);
    AddAccounts(FDM->Work(), chart);
    TLearningTables learning(FDM->Work());
    // The last one learned comes first, so the debit list reads 52100, 52300, 11100.
    for (const char* code : {"11100", "52300", "52100"}) learning.LearnDebit(code);
    // For 52100 the credit list becomes 11100, 21100. These calls leave the debit list as it is.
    learning.LearnCredit("52100", "21100");
    learning.LearnCredit("52100", "11100");
  }
  template <class TForm>
  static void Show(TForm& form) {
    // open() returns at once, where exec() would block the test. The pending show and focus events
    // are then processed, so that keys sent next find the form ready.
    form.open();
    QCoreApplication::processEvents();
  }
  static void Key(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }
  // The repeats of an Enter held down since before the form opened.
  static void HeldEnter(QWidget* widget) {
    // QTest's key clicks are fresh presses, so the repeat flag needs an event built by hand.
    // sendEvent delivers it directly and does not take ownership, which allows an event on the
    // stack.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, "\r", true);
      QCoreApplication::sendEvent(widget, &repeat);
    }
  }
};

TEST_F(LearningFormTest, LearnedAccountsAnswerEnterDigitsAndEsc) {
  TKamokuSel picker(FDM->Data());
  int pickerShown = 0;
  // The callback stands where the picker would be shown and only counts, so the picker answers
  // with the account it was positioned on.
  TLearnedAccounts model(FDM->Work(), TLearnedSide::Debit, picker,
                         [&](TKamokuSel&) { ++pickerShown; });
  ASSERT_TRUE(model.Prepare());
  TLearnedAccountsForm form(model);
  // The tester checks the grid model's consistency on each change and aborts on the first
  // violation.
  Tester tester(&form.Grid().Model(), Tester::FailureReportingMode::Fatal);
  Show(form);
  testing::SaveScreenshot(form, "wktbl0");
  // Down goes from 52100 to 52300. The held Enter must not choose it; the fresh press after it
  // does.
  Key(form.Grid().View(), Qt::Key_Down);
  HeldEnter(form.Grid().View());
  EXPECT_TRUE(form.isVisible());
  Key(form.Grid().View(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Chosen().Code, "52300");
  EXPECT_EQ(form.Chosen().Name, "雑費");

  Show(form);
  // 21100 is in the chart but not in the debit list, so this answer can only have come through the
  // picker.
  QTest::keyClicks(form.Grid().View(), "21");
  Key(form.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(pickerShown, 1);
  EXPECT_EQ(form.Chosen().Code, "21100");

  Show(form);
  // The form still held 21100 from the previous showing; the empty code proves that it was reset.
  Key(form.Grid().View(), Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(form.Chosen().Code, "");

  Show(form);
  // Deleting the first of three rows leaves two and keeps the form open.
  model.Table().First();
  form.DeleteButton()->click();
  EXPECT_EQ(model.Table().RecordCount(), 2);
  EXPECT_TRUE(form.isVisible());
  // 11100 is the oldest row and therefore the last one.
  model.Table().Last();
  form.ListButton()->click();
  EXPECT_EQ(pickerShown, 2);
  EXPECT_EQ(form.Chosen().Code, "11100");  // the picker on the current row's code
  Show(form);
  form.CancelButton()->click();
  EXPECT_EQ(form.Chosen().Code, "");
}

TEST_F(LearningFormTest, CreditAccountsShowTheDebitAccountsRows) {
  TKamokuSel picker(FDM->Data());
  TLearnedAccounts model(FDM->Work(), TLearnedSide::Credit, picker, [](TKamokuSel&) {});
  // The credit side needs a debit account first, whose rows it then shows.
  ASSERT_TRUE(model.SetDebitAccount("52100"));
  TLearnedAccountsForm form(model);
  Tester tester(&form.Grid().Model(), Tester::FailureReportingMode::Fatal);
  Show(form);
  testing::SaveScreenshot(form, "wktbl1");
  // 11100 was learned after 21100 and so stands in row 0; column 1 is the name found for it.
  EXPECT_EQ(form.Grid().Model().data(form.Grid().Model().index(0, 1)).toString(), "現金");
  Key(form.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(form.Chosen().Code, "11100");
}

class TekiyouFormTest : public LearningFormTest {
protected:
  void SetUp() override {
    LearningFormTest::SetUp();
    std::unique_ptr<korval::TKORVALTable> table = Open(FDM->Work(), "TEKIYOU");
    int renNo = 0;
    // The rows get numbers 1 to 4 for the pair 52100/11100. One text contains a percent sign for
    // the search test.
    for (const char* text : {"電気代", "水道代／６", "50%引き", "ガス代"}) {
      table->Append();
      table->FieldByName("code1")->SetAsString("52100");
      table->FieldByName("code2")->SetAsString("11100");
      table->FieldByName("RenNo")->SetAsInteger(++renNo);
      table->FieldByName("摘要名")->SetAsString(text);
      table->FieldByName("BMNFlg")->SetAsInteger(1);
      table->Post();
    }
  }
};

TEST_F(TekiyouFormTest, EnterChoosesEscCancelsAndTheSearchFieldLeadsToTheResults) {
  TTekiyouDictionary model(FDM->Work(), FDM->Program(), FSink);
  model.Activate("52100", "11100", 1);
  TTekiyouForm form(model);
  Tester tester(&form.Grid().Model(), Tester::FailureReportingMode::Fatal);
  Show(form);
  testing::SaveScreenshot(form, "tekiyou");
  // Down reaches the second description, and again only the fresh Enter takes it.
  Key(form.Grid().View(), Qt::Key_Down);
  HeldEnter(form.Grid().View());
  EXPECT_TRUE(form.isVisible());
  Key(form.Grid().View(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Chosen(), "水道代／６");
  // Choosing also moved the row to the top of the dictionary.
  model.Table().First();
  EXPECT_EQ(model.Table().FieldByName("摘要名")->AsString(), "水道代／６");

  Show(form);
  Key(form.Grid().View(), Qt::Key_Escape);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(form.Chosen(), "");

  // The next step relies on the first row being current, since Up leaves the grid only from there.
  model.Activate("52100", "11100", 1);
  Show(form);
  Key(form.Grid().View(), Qt::Key_Up);  // the first row: up to the search field
  EXPECT_TRUE(form.SearchField()->hasFocus());
  // The percent sign must match as a plain character: the first hit is the text containing it,
  // although another description now leads the dictionary.
  QTest::keyClicks(form.SearchField(), "%");
  Key(form.SearchField(), Qt::Key_Return);
  EXPECT_TRUE(model.Searching());
  EXPECT_EQ(form.Grid().Model().data(form.Grid().Model().index(0, 0)).toString(), "50%引き");
  testing::SaveScreenshot(form, "tekiyou_search");
  Key(form.SearchField(), Qt::Key_Down);
  EXPECT_TRUE(form.Grid().View()->hasFocus());
  // Enter on a search result chooses it just like a dictionary row.
  Key(form.Grid().View(), Qt::Key_Return);
  EXPECT_EQ(form.Chosen(), "50%引き");
}

TEST_F(TekiyouFormTest, InsertOpensANewTopRowForTyping) {
  TTekiyouDictionary model(FDM->Work(), FDM->Program(), FSink);
  model.Activate("52100", "11100", 1);
  TTekiyouForm form(model);
  Show(form);
  form.InsertButton()->click();
  // The new row has already been added, and the open editor has put it into edit state.
  EXPECT_EQ(model.Table().State(), fw::TDataSetState::dsEdit);
  // The cast gives null when the focus is not in a line edit, and the assertion stops the test
  // before the pointer is used.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText(QString::fromUtf8("電話代"));
  Key(editor, Qt::Key_Return);
  // Qt's delegate commits an Enter through a queued call, so the form closes only once events are
  // processed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Chosen(), "電話代");
  // Four rows from the set-up and the inserted one.
  EXPECT_EQ(model.Table().RecordCount(), 5);
}

class ShiwakeMemFormTest : public LearningFormTest {
protected:
  void SetUp() override {
    LearningFormTest::SetUp();
    // Department 3 with departments switched on, so that the choice and the move button can appear
    // and IDs start from 30000.
    FDM->State().BumonMode = 1;
    FDM->State().BumonNo = 3;
    FDM->State().BumonCode = "3";
  }
};

TEST_F(ShiwakeMemFormTest, RegisteringTakesTheTypedIdAndReadingFillsTheLines) {
  std::vector<TPatternLine> lines(4);
  lines[0].Lcode = "52100";
  lines[0].Rcode = "11100";
  // FromRaw takes scaled units, so multiplying by Scale gives the amount 150000.
  lines[0].Lkingaku = lines[0].Rkingaku = rtl::TCurrency::FromRaw(150000 * rtl::TCurrency::Scale);
  lines[0].tekiyou1 = "家賃";
  TJournalPatterns model(FDM->Work(), FDM->Program(), FDM->State(), FSink);
  {
    TShiwakeMemForm form(model, lines);
    Tester tester(&form.Grid().Model(), Tester::FailureReportingMode::Fatal);
    Show(form);
    // `shinki` has not been set to 1, so the form opens for registering.
    EXPECT_TRUE(form.RegisterButton()->isVisible());
    EXPECT_FALSE(form.SelectButton()->isVisible());
    EXPECT_FALSE(form.MoveButton()->isVisible());
    form.BumonChoice()->click();
    // Entry 4 is the insert button, enabled in this mode only.
    form.Navigator()[4]->click();  // insert
    QTableView* view = form.Grid().View();
    view->setFocus();
    // The editor must open on the new row's ID cell, so that cell is made current before typing.
    view->setCurrentIndex(form.Grid().Model().index(form.Grid().Model().CurrentRow(), 0));
    Key(view, Qt::Key_5);  // starts the editor
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, view);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "5");
    Key(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Department 3 times 10000 plus the typed 5. The cursor then stands on the name column.
    EXPECT_EQ(model.Headers().FieldByName("ID")->AsInteger(), 30005);
    EXPECT_EQ(view->currentIndex().column(), 1);
    model.Headers().FieldByName("Name")->SetAsString("家賃支払");
    testing::SaveScreenshot(form, "shiwake_mem_register");
    form.RegisterButton()->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(model.PatternLoaded(), 1);
  }

  std::vector<TPatternLine> slip(4);
  // Switches the same model to reading; the second slip starts empty, so whatever it holds later
  // came from the pattern.
  model.shinki = 1;
  TShiwakeMemForm form(model, slip);
  Show(form);
  EXPECT_FALSE(form.RegisterButton()->isVisible());
  EXPECT_TRUE(form.SelectButton()->isVisible());
  EXPECT_TRUE(form.MoveButton()->isVisible());
  EXPECT_TRUE(form.BumonChoice()->isChecked());  // kept in "Regist"
  testing::SaveScreenshot(form, "shiwake_mem_select");
  // With this choice the amount is left without a value, not set to 0, while the description is
  // still copied.
  form.AmountsZeroChoice()->click();
  form.SelectButton()->click();
  EXPECT_EQ(slip[0].tekiyou1, "家賃");
  EXPECT_FALSE(slip[0].Lkingaku.has_value());
  EXPECT_EQ(model.PatternLoaded(), 1);

  Show(form);
  // Cancelling resets the 1 left by the reading above.
  form.CancelButton()->click();
  EXPECT_EQ(model.PatternLoaded(), 0);
}

}  // namespace
}  // namespace app
