/*
 * Drives the slip entry model the way the page does, by focus, text and key calls, and checks the
 * position a key returns, the stored lines, the messages shown and the pickers asked. The fixture
 * opens the edit buffer on a new slip of department 1 and hands the model a fake picker, whose
 * preset answers replace the dialogs. Typed input passes through Enter and is read back through
 * Line, while slip totals, mode and department come from the buffer and the data module. SetUp
 * must have run the model's own set-up before a test types anything.
 */
#include "app/journal/entry/slip_entry_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/journal/entry/testing/entry_fixture.h"
#include "app/journal/slip_buffer.h"

namespace app::journal {
namespace {

using F = TEntryField;
using K = TEntryKey;

class SlipEntryModelTest : public testing::TEntryFixture {
protected:
  void SetUp() override {
    TEntryFixture::SetUp();
    // A fatal assertion in the base SetUp ends only that function, so without this check FModel
    // could still be null in the next line.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FModel->Setup());
    // Drops whatever the set-up showed, so the tests can compare the whole list of messages or its
    // size.
    FSink.Shown.clear();
  }

  // Types `text` into `at` and presses Enter, as the screen does.
  TEntryPos Enter(TEntryPos at, const std::string& text) {
    // The visit to the field is reported before its text changes; the model looks at whether a
    // field was changed in the current visit.
    FModel->Entered(at);
    FModel->SetText(at, text);
    return FModel->Key(at, K::Enter);
  }
  std::string Get(int line, F field) { return FModel->Text({field, line}); }
  TSlipLine Line(int line) { return FModel->Lines()[size_t(line - 1)]; }
};

// The list holds departments 0 to 3 in order, the totalling department 3 included, each labelled
// with its padded number and its name.
TEST_F(SlipEntryModelTest, SetupShowsAnEmptySlipOfTheDepartment) {
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 1);
  EXPECT_EQ(FBuffer->State().Input3BumonCode, "1");
  EXPECT_EQ(FModel->Lines().size(), 20u);
  const auto departments = FModel->Departments();
  ASSERT_EQ(departments.size(), 4u);
  EXPECT_EQ(departments[0].second, " 0 自動按分");
  EXPECT_EQ(departments[2].second, " 2 事業A");
}

TEST_F(SlipEntryModelTest, ThePopupOptionIsKeptBetweenShowings) {
  EXPECT_FALSE(FModel->BudgetPopupOn);
  FModel->BudgetPopupOn = true;
  FModel->SaveOptions();
  // A second model shares only the buffer with the first, so the option it has after Setup must
  // have been read from what SaveOptions stored.
  TSlipEntryModel again(*FBuffer);
  ASSERT_TRUE(again.Setup());
  EXPECT_TRUE(again.BudgetPopupOn);
  // The accepted account asks for the pop-up while the option is on.
  std::vector<std::string> shown;
  // The callback is set on the second model alone, and `shown` therefore holds just the account
  // accepted there, 11100.
  again.OnBudgetPopup = [&](const std::string& code) { shown.push_back(code); };
  Enter({F::LCode, 1}, "52100");  // through the fixture's model: option off
  again.SetText({F::RCode, 1}, "11100");
  again.Key({F::RCode, 1}, K::Enter);
  EXPECT_EQ(shown, std::vector<std::string>{"11100"});
}

// An accepted code moves on to the sub-account if the account has any, else to the amount. A
// refused one keeps the focus and leaves code and name empty.
TEST_F(SlipEntryModelTest, TheDebitCodeAcceptsOnlyPostableAccounts) {
  struct TCase {
    std::string Typed;
    TEntryPos Next;
    std::string Code, Name;
  };
  const TCase cases[] = {
      {"52100", {F::LAmount, 1}, "52100", "消耗品費"},
      {"11200", {F::LSub, 1}, "11200", "普通預金"},  // has sub-accounts
      {"90000", {F::LCode, 1}, "", ""},              // a totalling account
      {"77777", {F::LCode, 1}, "", ""},              // unknown
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(Enter({F::LCode, 1}, c.Typed), c.Next);
    EXPECT_EQ(Line(1).LCode, c.Code);
    EXPECT_EQ(Line(1).Lkamoku, c.Name);
  }
  // An accepted debit code gives the line the screen's department.
  Enter({F::LCode, 2}, "51200");
  EXPECT_EQ(Line(2).flgT, "1");
  EXPECT_EQ(Line(2).Bumonmei, "本部");
  // Complete codes are looked up directly; even the refused ones opened no picker.
  EXPECT_TRUE(FPicker.Asked.empty());
}

// Leaving a code field teaches the learning tables the accounts last
// accepted on the screen, not the field's text; a refused code teaches
// nothing new.
TEST_F(SlipEntryModelTest, LeavingTheCodeFieldsTeachesTheLearningTables) {
  FModel->Leave({F::LCode, 1});  // nothing accepted yet
  EXPECT_TRUE(FPicker.Learned.empty());
  Enter({F::LCode, 1}, "52100");
  FModel->Leave({F::LCode, 1});
  FModel->Leave({F::RCode, 1});  // no credit account accepted yet
  Enter({F::RCode, 1}, "11100");
  FModel->Leave({F::RCode, 1});
  Enter({F::LCode, 2}, "77777");  // refused: the last accepted debit stays
  FModel->Leave({F::LCode, 2});
  EXPECT_EQ(FPicker.Learned, (std::vector<std::string>{"52100", "52100/11100", "52100"}));
}

TEST_F(SlipEntryModelTest, ShortOrEmptyCodesOpenThePickers) {
  FPicker.Account = "11100";
  // Two digits are no complete code, so they become the starting text of the account picker, and
  // its answer 11100 is stored in place of "12".
  EXPECT_EQ(Enter({F::LCode, 1}, "12"), (TEntryPos{F::LAmount, 1}));
  EXPECT_EQ(Line(1).LCode, "11100");
  // Empty: the account picker while nothing is learned, else the learning
  // table; the credit side's learning table is the debit account's.
  FPicker.Account = "52100";
  Enter({F::LCode, 2}, "");
  FPicker.LearnedDebit = "51200";
  Enter({F::LCode, 3}, "");
  EXPECT_EQ(Line(3).LCode, "51200");
  FPicker.LearnedCredit = "11100";
  FPicker.LearnedFor = "51200";
  EXPECT_EQ(Enter({F::RCode, 3}, ""), (TEntryPos{F::RAmount, 3}));
  EXPECT_EQ(Line(3).RCode, "11100");
  FPicker.SubAccount = "001";
  Enter({F::LCode, 4}, "11200");
  EXPECT_EQ(Enter({F::LSub, 4}, ""), (TEntryPos{F::LAmount, 4}));
  EXPECT_EQ(Line(4).LHkamoku, "中央銀行");
  // The order proves which picker each step chose: "12", the empty field with nothing learned, the
  // learned debit, the learned credit of 51200, and last the sub-account of 11200 with no starting
  // text.
  EXPECT_EQ(FPicker.Asked, (std::vector<std::string>{"account:12", "account:", "learned-debit",
                                                     "learned-credit:51200", "sub:11200:"}));
  // Closed without a choice: the field stays empty and keeps the focus.
  FPicker.Account.reset();
  FPicker.LearnedDebit.reset();
  EXPECT_EQ(Enter({F::LCode, 5}, ""), (TEntryPos{F::LCode, 5}));
}

TEST_F(SlipEntryModelTest, AmountsTakeDefaultsAndFillTheTotals) {
  FModel->Entered({F::LCode, 1});
  Enter({F::LCode, 1}, "52100");
  // The account has tax class 1 and was changed in this visit.
  EXPECT_EQ(Enter({F::LAmount, 1}, TSlipEntryModel::ThousandsKey("15")), (TEntryPos{F::LClass, 1}));
  EXPECT_EQ(Line(1).Lkingaku, "15000");
  EXPECT_EQ(Line(1).LflgS, "1");
  // Account 52100 has a tax class, so the amount leads to the class field, whose first name
  // belongs to the stored class 1.
  EXPECT_EQ(FModel->ClassNames(Line(1))[0], "課税");
  EXPECT_EQ(FModel->Key({F::LClass, 1}, K::Enter), (TEntryPos{F::RCode, 1}));
  EXPECT_EQ(Enter({F::RCode, 1}, "11100"), (TEntryPos{F::RAmount, 1}));
  // An empty credit amount takes the debit amount; no class: to the description.
  EXPECT_EQ(Enter({F::RAmount, 1}, ""), (TEntryPos{F::Teki1, 1}));
  EXPECT_EQ(Line(1).Rkingaku, "15000");
  const TSlipTotals totals = FBuffer->ShowSlipTotals();
  // Both sides hold 15000, the debit from the thousands key and the credit by default, so the slip
  // balances.
  EXPECT_EQ(totals.Debit, totals.Credit);
  // Typed separators are not part of the amount; letters are refused.
  FModel->SetText({F::LAmount, 2}, "1,234");
  EXPECT_EQ(Line(2).Lkingaku, "1234");
  FModel->SetText({F::LAmount, 2}, "12a");
  // Refused text empties the stored amount and does not leave the earlier 1234 behind.
  EXPECT_EQ(Line(2).Lkingaku, "");
  // "12a" gives the only message of the whole test; the defaults and the typed separator pass
  // silently.
  EXPECT_EQ(FSink.Shown.size(), 1u);
}

TEST_F(SlipEntryModelTest, CommonLinesRefuseDifferentAmounts) {
  // Department 0 is the one distributed automatically. There a line must carry the same amount on
  // both sides, a rule the other departments do not get tested for here.
  ASSERT_TRUE(FModel->ChangeDepartment(0));
  Enter({F::LCode, 1}, "51100");
  Enter({F::LAmount, 1}, "3000");
  Enter({F::RCode, 1}, "11100");
  // 2000 against a debit of 3000 is refused with the focus kept in the field; typing 3000
  // afterwards is enough to go on.
  EXPECT_EQ(Enter({F::RAmount, 1}, "2000"), (TEntryPos{F::RAmount, 1}));
  ASSERT_EQ(FSink.Shown.size(), 1u);
  EXPECT_EQ(FSink.Shown[0], "自動按分仕訳では複合仕訳は出来ません。単一仕訳にしてください。");
  EXPECT_EQ(Enter({F::RAmount, 1}, "3000"), (TEntryPos{F::Teki1, 1}));
}

TEST_F(SlipEntryModelTest, DescriptionsAndLineDepartments) {
  Enter({F::LCode, 1}, "52100");
  // An empty description asks the picker, and its answer is stored as if it had been typed.
  FPicker.Description = "文具代";
  EXPECT_EQ(Enter({F::Teki1, 1}, ""), (TEntryPos{F::Teki2, 1}));
  EXPECT_EQ(Line(1).tekiyou1, "文具代");
  // Cut to what the journal keeps: 40 bytes, here 20 double-byte characters.
  EXPECT_EQ(Enter({F::Teki2, 1}, "あいうえおかきくけこさしすせそたちつてとな"),
            (TEntryPos{F::Bumon, 1}));
  EXPECT_EQ(Line(1).tekiyou2, "あいうえおかきくけこさしすせそたちつてと");
  struct TCase {
    std::string Typed;
    TEntryPos Next;
    std::string Message;
  };
  const TCase cases[] = {
      {"7", {F::Bumon, 1}, "該当する部門がありません。"},
      {"3", {F::Bumon, 1}, "ここは入力部門ではないので、選択できません。"},
      {"2", {F::LCode, 2}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Each case compares the complete message list, so the message of the case before has to go
    // first.
    FSink.Shown.clear();
    EXPECT_EQ(Enter({F::Bumon, 1}, c.Typed), c.Next);
    EXPECT_EQ(FSink.Shown,
              c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
  }
  EXPECT_EQ(Line(1).Bumonmei, "事業A");
  // A line's department leaves the screen's alone.
  EXPECT_EQ(FDM->State().BumonNo, 1);
  // The line now belongs to department 2 while both the data module and the buffer still stand on
  // 1; new lines therefore keep taking department 1.
  EXPECT_EQ(FBuffer->State().Input3BumonNo, 1);
}

TEST_F(SlipEntryModelTest, ArrowsMoveAlongAndBetweenLines) {
  Enter({F::LCode, 2}, "11200");
  Enter({F::LSub, 2}, "001");
  struct TCase {
    TEntryPos From;
    K Key;
    bool Ctrl;
    TEntryPos To;
  };
  const TCase cases[] = {
      {{F::Year, 1}, K::Up, false, {F::Year, 1}},
      {{F::Year, 1}, K::Down, false, {F::Month, 1}},
      {{F::Day, 1}, K::Down, false, {F::LCode, 1}},
      {{F::LCode, 1}, K::Up, false, {F::Day, 1}},
      {{F::LCode, 3}, K::Up, false, {F::LCode, 2}},
      {{F::LCode, 2}, K::Down, false, {F::LSub, 2}},  // the line has a sub-account
      {{F::LCode, 3}, K::Down, false, {F::LCode, 4}},
      {{F::LCode, 20}, K::Down, false, {F::LCode, 20}},
      {{F::LAmount, 1}, K::Right, false, {F::RCode, 1}},
      {{F::RCode, 1}, K::Left, false, {F::LAmount, 1}},
      {{F::RAmount, 1}, K::Right, false, {F::Teki1, 1}},
      {{F::Teki1, 1}, K::Left, false, {F::RAmount, 1}},
      {{F::Teki1, 1}, K::Left, true, {F::Teki1, 1}},  // Ctrl moves inside the text
      {{F::Teki1, 1}, K::Right, false, {F::Bumon, 1}},
      {{F::Teki2, 1}, K::Down, false, {F::Teki1, 2}},
      {{F::Bumon, 2}, K::Up, false, {F::Bumon, 1}},
      {{F::Bumon, 2}, K::Down, false, {F::Bumon, 2}},
  };
  for (const TCase& c : cases) {
    // Field number times 100 plus line names the starting position, as lines end at 20. Cases that
    // start from the same place with different keys share a trace.
    SCOPED_TRACE(int(c.From.Field) * 100 + c.From.Line);
    EXPECT_EQ(FModel->Key(c.From, c.Key, c.Ctrl), c.To);
  }
}

TEST_F(SlipEntryModelTest, ImpossibleYearsAndMonthsAreRefusedOnLeaving) {
  struct TCase {
    F Field;
    std::string Typed;
    std::string Message;  // empty: accepted
  };
  // 3000 is the last year accepted and 12 the last month; 3001, 13 and 0 lie just outside.
  const TCase cases[] = {
      {F::Year, "3000", ""},
      {F::Year, "3001", "このシステムでは入力できませんのでバージョンアップして下さい。"},
      {F::Year, "20x5", "'20x5' は整数ではありません。"},
      {F::Month, "12", ""},
      {F::Month, "13", "もう一度,入れ直してください。"},
      {F::Month, "0", "もう一度,入れ直してください。"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    FSink.Shown.clear();
    FModel->SetText({c.Field, 1}, c.Typed);
    // Leave returns true for an accepted value. A refused one returns false, shows one message and
    // empties the field.
    EXPECT_EQ(FModel->Leave({c.Field, 1}), c.Message.empty());
    EXPECT_EQ(FModel->Text({c.Field, 1}), c.Message.empty() ? c.Typed : "");
    EXPECT_EQ(FSink.Shown,
              c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
  }
}

TEST_F(SlipEntryModelTest, StarCopiesTheLineAbove) {
  Type({{.Line = 1, .L = "52100", .Lk = "500", .R = "11100", .Rk = "500", .t1 = "紙"}});
  FModel->SetText({F::LCode, 1}, "52100");
  EXPECT_FALSE(FModel->CopyLineAbove(1).has_value());
  EXPECT_EQ(FModel->CopyLineAbove(2), (TEntryPos{F::Teki1, 2}));
  const TSlipLine copy = Line(2);
  EXPECT_EQ(copy.SuB_No, 2);
  EXPECT_EQ(copy.LCode, "52100");
  EXPECT_EQ(copy.Rkingaku, "500");
  EXPECT_EQ(copy.tekiyou1, "紙");
  EXPECT_EQ(FBuffer->ShowSlipTotals().Debit, rtl::TCurrency::FromInt(1000));
}

TEST_F(SlipEntryModelTest, InsertingAndDeletingLinesKeepsTwentyNumberedLines) {
  Type({{.Line = 1, .L = "52100", .Lk = "1"}, {.Line = 2, .L = "51200", .Lk = "2"}});
  ASSERT_TRUE(FModel->InsertLine(2));
  auto lines = FModel->Lines();
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].SuB_No, int(i + 1));
  EXPECT_EQ(lines[0].LCode, "52100");
  EXPECT_EQ(lines[1].LCode, "");
  EXPECT_EQ(lines[2].LCode, "51200");

  FModel->DeleteLine(1);
  lines = FModel->Lines();
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].SuB_No, int(i + 1));
  EXPECT_EQ(lines[0].LCode, "");
  EXPECT_EQ(lines[1].LCode, "51200");
  EXPECT_EQ(FBuffer->ShowSlipTotals().Debit, rtl::TCurrency::FromInt(2));

  // Refused on the last line, and while the last line holds a code, or
  // only a description or an amount (which the insert would drop).
  EXPECT_FALSE(FModel->InsertLine(20));
  const std::vector<testing::TTyped> lastLines = {
      {.Line = 20, .R = "11100"}, {.Line = 20, .t1 = "最終行"}, {.Line = 20, .Rk = "5"}};
  for (const testing::TTyped& last : lastLines) {
    Type({last});
    EXPECT_FALSE(FModel->InsertLine(3));
    // One of the three texts is filled in each case, so comparing them joined shows that the
    // refused insert kept it.
    EXPECT_EQ(Line(20).RCode + Line(20).tekiyou1 + Line(20).Rkingaku, last.R + last.t1 + last.Rk);
  }
  EXPECT_EQ(FSink.Shown, (std::vector<std::string>(4, "これ以上の挿入は出来ません。")));
}

TEST_F(SlipEntryModelTest, ARefusedDepartmentLeavesTheScreenAsItWas) {
  Type({{.Line = 1, .L = "52100", .Lk = "700"}});
  // This is a copy of the state, so it keeps the old department's values for the comparison after
  // the refused change.
  const TAppState before = FDM->State();
  EXPECT_FALSE(FModel->ChangeDepartment(3));
  EXPECT_EQ(FSink.Shown, std::vector<std::string>{"ここは入力部門ではないので、選択できません。"});
  EXPECT_EQ(FBuffer->State().Input3BumonNo, 1);
  EXPECT_EQ(FDM->State().BumonNo, before.BumonNo);
  EXPECT_EQ(FDM->State().BumonKind, before.BumonKind);
  EXPECT_EQ(Line(1).Lkingaku, "700");  // typed lines kept, no reload

  EXPECT_TRUE(FModel->ChangeDepartment(2));
  EXPECT_EQ(FBuffer->State().Input3BumonName, "事業A");
  EXPECT_EQ(FDM->State().BumonNo, 2);
  EXPECT_EQ(Line(1).Lkingaku, "");  // the new department's empty slip
}

TEST_F(SlipEntryModelTest, PageKeysWalkTheSlipsInCorrectionMode) {
  AddJournalLine(1, 1, 1, "52100", "11100", 100);
  AddJournalLine(2, 1, 1, "52100", "11100", 200);
  AddJournalLine(3, 1, 1, "52100", "11100", 300);
  // With slips 1 to 3 in the journal, the new slip gets the next number, 4.
  FModel->NewSlip();
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 4);
  FModel->PriorSlip();
  EXPECT_EQ(FBuffer->ModeText(), "訂正モード");
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 2);
  EXPECT_EQ(Line(1).Lkingaku, "200");
  FModel->NextSlip();
  // The first step goes from 2 to 3 and the second finds no later slip, so the number stays at 3.
  FModel->NextSlip();
  EXPECT_EQ(FBuffer->State().CurDenpyoNo, 3);
  FModel->NewSlip();
  EXPECT_EQ(FBuffer->ModeText(), "新規登録モード");
}

// Every way to a fresh slip drops all lines of the unsaved one, the
// twentieth included, however they were filled.
TEST_F(SlipEntryModelTest, EveryFreshSlipClearsAllLinesOfTheAbandonedOne) {
  struct TCase {
    const char* Name;
    std::function<void()> Start;
  };
  const std::vector<TCase> cases = {
      {"new slip", [&] { FModel->NewSlip(); }},
      {"revert", [&] { FModel->Revert(); }},
      {"same department", [&] { EXPECT_TRUE(FModel->ChangeDepartment(1)); }},
      {"other department", [&] { EXPECT_TRUE(FModel->ChangeDepartment(2)); }},
  };
  for (const TCase& c : cases) {
    // With these answers preset, an empty code field yields account 11200 and an empty sub-account
    // field yields 001, so the lines are filled through the pickers.
    FPicker.LearnedDebit = "11200";
    FPicker.SubAccount = "001";
    for (int line = 1; line <= 20; ++line) {
      ASSERT_EQ(Enter({F::LCode, line}, ""), (TEntryPos{F::LSub, line})) << c.Name;
      Enter({F::LSub, line}, "");
      Enter({F::LAmount, line}, "100");
      Enter({F::Teki1, line}, "預入");
    }
    FModel->CopyLineAbove(20);
    ASSERT_EQ(Line(20).LCode, "11200") << c.Name;
    c.Start();
    const std::vector<TSlipLine> lines = FModel->Lines();
    ASSERT_EQ(lines.size(), 20u) << c.Name;
    for (const TSlipLine& line : lines) {
      EXPECT_FALSE(line.HasContent()) << c.Name << " line " << line.SuB_No;
      // Description and sub-account name are checked on their own, beside HasContent, so that no
      // leftover text can hide in an otherwise empty line.
      EXPECT_EQ(line.tekiyou1, "") << c.Name << " line " << line.SuB_No;
      EXPECT_EQ(line.LHkamoku, "") << c.Name << " line " << line.SuB_No;
    }
    EXPECT_EQ(FBuffer->ModeText(), "新規登録モード") << c.Name;
    // One case ends in department 2; going back to 1 gives the next case the same start.
    ASSERT_TRUE(FModel->ChangeDepartment(1));
  }
}

// Higher screens show more panels, and even a height of 300 leaves one.
TEST_F(SlipEntryModelTest, PanelsFollowTheScreenHeight) {
  EXPECT_EQ(TSlipEntryModel::PanelCount(1080), 16);
  EXPECT_EQ(TSlipEntryModel::PanelCount(768), 9);
  EXPECT_EQ(TSlipEntryModel::PanelCount(300), 1);
}

// The budget of 100,000 less 30,000 spent leaves 70,000. The bank is a balance sheet account, so
// its third figure is the opening 5,000 less the credited 30,000, that is -25,000. Department 2
// has no postings, and an unknown account gives 0.
TEST_F(SlipEntryModelTest, BudgetFiguresOfAnAccount) {
  AddJournalLine(1, 1, 1, "52100", "11200", 30000);
  const TBudgetFigures expense = FModel->BudgetFigures(1, "52100");
  EXPECT_EQ(expense.DepartmentText, "  1 本部");
  EXPECT_EQ(expense.AccountText, "52100 消耗品費");
  EXPECT_FALSE(expense.BalanceSheet);
  EXPECT_EQ(expense.First, "100,000");
  EXPECT_EQ(expense.Cumulative, "30,000");
  EXPECT_EQ(expense.Third, "70,000");
  const TBudgetFigures bank = FModel->BudgetFigures(1, "11200");
  EXPECT_TRUE(bank.BalanceSheet);
  EXPECT_EQ(bank.Third, "-25,000");
  EXPECT_EQ(FModel->BudgetFigures(2, "52100").Cumulative, "0");
  EXPECT_EQ(FModel->BudgetFigures(1, "99999").Third, "0");
}

}  // namespace
}  // namespace app::journal
