// The transfer-slip window on books made by the schema, offscreen: it opens
// maximised on a new slip, refuses to open without a journal, and its
// pickers hand back what was chosen in their dialogs.
#include "app/journal/screens/input3_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/controls/lib_xgrid.h"
#include "app/journal/entry/qt/slip_entry_widget.h"
#include "app/journal/entry/testing/entry_fixture.h"
#include "app/journal/learning/learning_tables.h"
#include "app/journal/learning/qt/learning_forms.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/qt/picker_forms.h"
#include "app/journal/print/qt/print_dialogs.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/testing/qt_test_application.h"

namespace app::journal {
namespace {

class Input3WindowTest : public testing::TEntryFixture {
protected:
  // Runs `act` on the modal dialog of type Form once it is shown.
  template <class Form>
  static void WhenShown(std::function<void(Form&)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
      if (form == nullptr || !form->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      act(*form);
    });
    timer->start(10);
  }
  static void Key(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }
};

TEST_F(Input3WindowTest, OpensMaximisedOnANewSlip) {
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(window.windowTitle().toStdString(), "データパス名【" + FRoot + "data/】");
  EXPECT_TRUE(FSink.Shown.empty());
  EXPECT_EQ(window.Buffer().State().Input3NewMode, 1);
  EXPECT_EQ(window.Buffer().State().Input3BumonNo, 1);
  EXPECT_GE(window.Entry().PanelCount(), 1);
  EXPECT_EQ(window.Entry().Current(), (TEntryPos{TEntryField::Day, 1}));
  // Esc in a field or on the window leaves the slip on screen.
  QTest::keyClick(window.Entry().Editor({TEntryField::Day, 1}), Qt::Key_Escape);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  window.close();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(Input3WindowTest, StaysClosedWhenTheJournalCannotBeOpened) {
  for (const auto& entry : std::filesystem::directory_iterator(FDM->State().DataPathName)) {
    if (entry.path().stem() == "denpyou1") std::filesystem::remove(entry.path());
  }
  TInput3Window window(*FDM, FSink);
  EXPECT_FALSE(window.Open());
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_NE(FSink.Shown[0].find("denpyou1"), std::string::npos);
}

TEST_F(Input3WindowTest, AccountPickerAnswersTheRowChosen) {
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  TSlipPickerDialogs& pickers = window.Pickers();

  // Opened on the nearest code to what was typed; Enter takes it.
  WhenShown<TKamokuSelForm>([](TKamokuSelForm& form) { Key(form.Grid().View(), Qt::Key_Return); });
  EXPECT_EQ(pickers.PickAccount("52"), "52100");

  // Digits jump within the dialog; the dialog closes on the row chosen.
  WhenShown<TKamokuSelForm>([](TKamokuSelForm& form) {
    QTest::keyClicks(form.Grid().View(), "112");
    Key(form.Grid().View(), Qt::Key_Return);
    Key(form.Grid().View(), Qt::Key_Return);
  });
  EXPECT_EQ(pickers.PickAccount(""), "11200");
}

TEST_F(Input3WindowTest, SubAccountAndDepartmentPickersAnswerOnlyUsableRows) {
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  TSlipPickerDialogs& pickers = window.Pickers();

  WhenShown<THojoSelForm>([](THojoSelForm& form) { Key(form.Grid().View(), Qt::Key_Return); });
  EXPECT_EQ(pickers.PickSubAccount("11200", ""), "001");

  // A totalling department is refused on Enter and is no answer when the
  // dialog is closed on it.
  FSink.Shown.clear();
  WhenShown<TBumonSelForm>([&pickers](TBumonSelForm& form) {
    pickers.Departments().BumonTB().FindKey({fw::Variant(int32_t(3))});
    Key(form.Grid().View(), Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    form.close();
  });
  EXPECT_EQ(pickers.PickDepartment(), std::nullopt);
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{picker_text::BUMON_REFUSED});

  WhenShown<TBumonSelForm>([&pickers](TBumonSelForm& form) {
    pickers.Departments().BumonTB().FindKey({fw::Variant(int32_t(2))});
    Key(form.Grid().View(), Qt::Key_Return);
  });
  EXPECT_EQ(pickers.PickDepartment(), 2);
}

TEST_F(Input3WindowTest, DepartmentPickerOpensOnTheScreensDepartment) {
  FDM->State().BumonCode = "2";
  FDM->State().BumonNo = 2;
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  WhenShown<TBumonSelForm>([](TBumonSelForm& form) { Key(form.Grid().View(), Qt::Key_Return); });
  EXPECT_EQ(window.Pickers().PickDepartment(), 2);
}

TEST_F(Input3WindowTest, LearnedDebitAccountsAnswerOrGiveNothing) {
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  TSlipPickerDialogs& pickers = window.Pickers();
  EXPECT_FALSE(pickers.HasLearnedDebit());
  EXPECT_EQ(pickers.PickLearnedDebit(), std::nullopt);  // no dialog over an empty table

  TLearningTables learning(FDM->Work());
  ASSERT_TRUE(learning.LearnDebit("52100"));
  ASSERT_TRUE(learning.LearnCredit("52100", "11100"));
  EXPECT_TRUE(pickers.HasLearnedDebit());
  WhenShown<TLearnedAccountsForm>(
      [](TLearnedAccountsForm& form) { Key(form.Grid().View(), Qt::Key_Return); });
  EXPECT_EQ(pickers.PickLearnedDebit(), "52100");
  WhenShown<TLearnedAccountsForm>(
      [](TLearnedAccountsForm& form) { Key(form.Grid().View(), Qt::Key_Escape); });
  EXPECT_EQ(pickers.PickLearnedDebit(), std::nullopt);

  EXPECT_FALSE(pickers.HasLearnedCredit("51100"));
  EXPECT_TRUE(pickers.HasLearnedCredit("52100"));
  WhenShown<TLearnedAccountsForm>(
      [](TLearnedAccountsForm& form) { Key(form.Grid().View(), Qt::Key_Return); });
  EXPECT_EQ(pickers.PickLearnedCredit("52100"), "11100");
}

TEST_F(Input3WindowTest, DescriptionDictionaryGivesNothingOnEsc) {
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  WhenShown<TTekiyouForm>([](TTekiyouForm& form) { Key(form.Grid().View(), Qt::Key_Escape); });
  EXPECT_EQ(window.Pickers().PickDescription("52100", "11100"), std::nullopt);
}

// The second panel: the tools, the navigator
// over the slip list, the pattern dialog in the mode's role, and the help
// label without a configured address.
TEST_F(Input3WindowTest, TheSecondPanelMovesThroughTheSlipsAndOpensThePatterns) {
  AddJournalLine(7, 1, 1);
  AddJournalLine(8, 1, 1);
  AddJournalLine(9, 1, 1);
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  EXPECT_TRUE(window.ToolsButton()->isEnabled());
  EXPECT_EQ(window.TemplateButton()->text().toStdString(), "雛型読出");
  using Move = TInput3Window::TListMove;
  const auto click = [&](Move move) {
    QTest::mouseClick(window.NavigatorButton(move), Qt::LeftButton);
    return window.Buffer().State().CurDenpyoNo;
  };
  // From a new slip the navigator starts on the last slip.
  EXPECT_EQ(click(Move::Prior), 8);
  EXPECT_EQ(window.Buffer().State().Input3NewMode, 0);
  EXPECT_EQ(window.TemplateButton()->text().toStdString(), "雛型登録");
  EXPECT_EQ(click(Move::First), 7);
  EXPECT_EQ(click(Move::Prior), 7);
  EXPECT_EQ(click(Move::Next), 8);
  EXPECT_EQ(click(Move::Last), 9);
  EXPECT_EQ(click(Move::Next), 9);

  int32_t shownWith = -1;
  window.RunTemplateDialog = [&](QDialog& dialog) {
    auto& form = dynamic_cast<TShiwakeMemForm&>(dialog);
    shownWith = form.RegisterButton()->isHidden() ? 1 : 0;
    dialog.reject();
  };
  QTest::mouseClick(window.TemplateButton(), Qt::LeftButton);
  EXPECT_EQ(shownWith, 0);  // correction mode registers
  EXPECT_EQ(window.Buffer().State().CurDenpyoNo, 9);

  FSink.Shown.clear();
  FSink.Answer = fw::TMsgButton::Yes;
  // Both the help label and the label "伝票番号" open the examples.
  QTest::mouseDClick(window.HelpLabel(), Qt::LeftButton);
  QTest::mouseDClick(window.Entry().SlipNoLabel(), Qt::LeftButton);
  ASSERT_EQ(FSink.Shown.size(), 4u);
  EXPECT_EQ(FSink.Shown[1], "説明書の場所が設定されていません。");
  EXPECT_EQ(FSink.Shown[3], "説明書の場所が設定されていません。");
}

}  // namespace
}  // namespace app::journal

namespace app::journal {
namespace {

// The print buttons open their dialogs on the screen's department (the
// single slip on its number) and give the screen its department and slip
// back afterwards.
class Input3WindowPrintTest : public testing::TEntryFixture {};

TEST_F(Input3WindowPrintTest, ThePrintButtonsOpenTheirDialogsAndGiveTheScreenBack) {
  AddJournalLine(7, 1, 2);
  AddJournalLine(8, 1, 1);
  TInput3Window window(*FDM, FSink);
  ASSERT_TRUE(window.Open());
  std::vector<std::string> opened;
  window.RunPrintDialog = [&](QDialog& dialog) {
    dialog.show();
    std::string seen = dialog.windowTitle().toStdString();
    if (auto* slips = dynamic_cast<print::TInput3PformDialog*>(&dialog)) {
      seen += " " + slips->FirstNo()->text().toStdString() + " " +
              slips->DepartmentBox()->currentText().toStdString();
    }
    opened.push_back(seen);
    // A choice of another department inside the dialog.
    if (auto* book = dynamic_cast<print::TInput3Pform2Dialog*>(&dialog)) {
      emit book->DepartmentBox()->activated(4);
    }
    dialog.reject();
  };
  // "単票印刷" waits for a slip being corrected.
  QTest::mouseClick(window.SinglePrintButton(), Qt::LeftButton);
  EXPECT_TRUE(opened.empty());
  window.Buffer().State().Input3NewMode = 0;
  window.Buffer().ReloadSlips();
  window.Buffer().Slips().Locate(7);
  window.Buffer().DataGet();
  QTest::mouseClick(window.SinglePrintButton(), Qt::LeftButton);
  QTest::mouseClick(window.SlipPrintButton(), Qt::LeftButton);
  QTest::mouseClick(window.JournalBookButton(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 3u);
  // The single slip prints as a slip of its line's department (2).
  EXPECT_EQ(opened[0], "印刷する伝票番号の範囲 7 事業A");
  EXPECT_EQ(opened[1].rfind("印刷する伝票番号の範囲 ", 0), 0u) << opened[1];
  EXPECT_NE(opened[1].find("本部"), std::string::npos) << opened[1];
  EXPECT_EQ(opened[2], "仕訳日記帳の集計期間");
  EXPECT_EQ(FDM->State().BumonNo, 1);
  EXPECT_EQ(window.Buffer().State().Input3BumonNo, 1);
  EXPECT_EQ(window.Buffer().Slips().Current(), 7);
  EXPECT_EQ(window.Buffer().State().CurDenpyoNo, 7);
}

}  // namespace
}  // namespace app::journal
