// The learning-table dialogs' models over real tables: the answer of Enter
// on a row, of typed digits handed to the account picker, of "科目一覧" and
// of Esc; the credit dialog's range; deleting a row.
#include "app/journal/learning/learned_accounts.h"

#include <gtest/gtest.h>

#include "app/journal/learning/learning_tables.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/testing/journal_fixture.h"

namespace app {
namespace {

class LearnedAccountsTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    const std::vector<testing::TAccountRow> chart = {
        {"11100", "現金"}, {"21100", "未払金"}, {"52100", "給料手当"}, {"52300", "雑費"}};
    AddAccounts(FDM->Data(), chart);
    AddAccounts(FDM->Work(), chart);
    TLearningTables learning(FDM->Work());
    for (const char* code : {"11100", "52300", "52100"}) learning.LearnDebit(code);
    learning.LearnCredit("52100", "11100");
    learning.LearnCredit("52100", "21100");
    learning.LearnCredit("52300", "11100");
    FPicker = std::make_unique<TKamokuSel>(FDM->Data());
  }
  void TearDown() override {
    FPicker.reset();
    TJournalFixture::TearDown();
  }
  std::unique_ptr<TLearnedAccounts> Dialog(TLearnedSide side) {
    return std::make_unique<TLearnedAccounts>(
        FDM->Work(), side, *FPicker, [this](TKamokuSel& picker) {
          FPickerShownAt.push_back(picker.Table1().FieldByName("code")->AsString());
          if (!FUserMovesTo.empty()) picker.Table1().FindKey({fw::Variant(FUserMovesTo)});
        });
  }
  static std::vector<std::string> Codes(TLearnedAccounts& dialog, const char* field) {
    std::vector<std::string> codes;
    for (dialog.Table().First(); !dialog.Table().Eof(); dialog.Table().Next())
      codes.push_back(dialog.Table().FieldByName(field)->AsString() + " " +
                      dialog.Table().FieldByName("kamokumei")->AsString());
    return codes;
  }

  std::unique_ptr<TKamokuSel> FPicker;
  std::vector<std::string> FPickerShownAt;  // the picker's row when it was shown
  std::string FUserMovesTo;                 // where the user moves in the picker
};

TEST_F(LearnedAccountsTest, EnterAnswersTheRowOrThePickersChoice) {
  std::unique_ptr<TLearnedAccounts> dialog = Dialog(TLearnedSide::Debit);
  ASSERT_TRUE(dialog->Prepare());
  EXPECT_EQ(Codes(*dialog, "code1"),
            (std::vector<std::string>{"52100 給料手当", "52300 雑費", "11100 現金"}));
  dialog->Activate();
  dialog->Table().First();
  dialog->Table().Next();
  TLearnedStep step = dialog->KeyPress('\r');
  EXPECT_TRUE(step.Close);
  EXPECT_EQ(step.Chosen.Code, "52300");
  EXPECT_EQ(step.Chosen.Name, "雑費");
  EXPECT_TRUE(FPickerShownAt.empty());

  // Digits, then Enter: the picker on the nearest code, its row the answer.
  EXPECT_FALSE(dialog->KeyPress('2').Close);
  EXPECT_FALSE(dialog->KeyPress('1').Close);
  step = dialog->KeyPress('\r');
  EXPECT_EQ(FPickerShownAt, std::vector<std::string>{"21100"});
  EXPECT_EQ(step.Chosen.Code, "21100");
  EXPECT_EQ(step.Chosen.Name, "未払金");
  EXPECT_EQ(dialog->TypeAhead(), "");

  // "科目一覧": the picker on the current row's code; the user moves on.
  FUserMovesTo = "52300";
  dialog->Table().First();
  step = dialog->ListAccounts();
  EXPECT_EQ(FPickerShownAt.back(), "52100");
  EXPECT_TRUE(step.Close);
  EXPECT_EQ(step.Chosen.Code, "52300");

  // Esc, cancel: nothing chosen. Activation forgets typed digits.
  dialog->KeyPress('5');
  dialog->Activate();
  EXPECT_EQ(dialog->TypeAhead(), "");
  step = dialog->KeyPress('\x1b');
  EXPECT_TRUE(step.Close);
  EXPECT_EQ(step.Chosen.Code, "");
  EXPECT_EQ(dialog->Cancel().Chosen.Code, "");
}

TEST_F(LearnedAccountsTest, CreditDialogShowsTheDebitAccountsRowsAndDeletesWithinThem) {
  std::unique_ptr<TLearnedAccounts> dialog = Dialog(TLearnedSide::Credit);
  EXPECT_FALSE(dialog->SetDebitAccount("11100"));  // nothing learned with it
  ASSERT_TRUE(dialog->SetDebitAccount("52100"));
  EXPECT_EQ(Codes(*dialog, "code2"), (std::vector<std::string>{"21100 未払金", "11100 現金"}));
  dialog->Table().First();
  dialog->DeleteCurrent();
  EXPECT_EQ(Codes(*dialog, "code2"), std::vector<std::string>{"11100 現金"});
  dialog->Table().First();
  EXPECT_EQ(dialog->Table().FieldByName("renNo")->AsInteger(), 1);
  ASSERT_TRUE(dialog->SetDebitAccount("52300"));
  EXPECT_EQ(Codes(*dialog, "code2"), std::vector<std::string>{"11100 現金"});

  std::unique_ptr<TLearnedAccounts> debits = Dialog(TLearnedSide::Debit);
  debits->Prepare();
  debits->Table().First();
  debits->DeleteCurrent();
  std::vector<int> numbers;
  for (debits->Table().First(); !debits->Table().Eof(); debits->Table().Next())
    numbers.push_back(debits->Table().FieldByName("renNo")->AsInteger());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace app
