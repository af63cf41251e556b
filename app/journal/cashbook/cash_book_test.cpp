/*
 * Drives TInput4 against the fixture's tables and compares both ends of its work: the rows of the
 * work table and the lines of the journal "denpyou1". A typical test adds journal lines directly,
 * loads them with FormShow, changes rows through the work table and has them written by putdata.
 * FSink stands in for the user: it collects messages in Shown and replies to questions with
 * Answer, which must therefore be set before the call that asks. Lines added after a load stay
 * unseen until the book loads again.
 */
#include "app/journal/cashbook/cash_book.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/journal/entry/slip_entry_model.h"
#include "app/journal/testing/journal_fixture.h"
#include "platform/rtl/currency.h"

namespace app::journal {
namespace {

using rtl::TCurrency;
using testing::TRows;

// A journal line as the tests write it.
struct TLine {
  int SNo, Sub;
  const char* L;
  const char* LH;
  const char* R;
  const char* RH;
  int64_t Lk, Rk;  // -1: no amount
  int FlgT = 1;
  int Day = 1;  // of May 2025
};

// Gives each test a fresh book for department 1, with two cash accounts and a fixed day.
class CashBookTest : public testing::TJournalFixture {
protected:
  // The base class comes first because it provides FDM and FSink. The accounts and the department
  // are set up before a test calls FormShow, which picks its starting values from them.
  void SetUp() override {
    TJournalFixture::SetUp();
    TAppState& state = FDM->State();
    state.BumonNo = 1;
    state.BumonCode = "1";
    // 11100 and 11200 are the cash accounts; 11200 has two sub-accounts.
    FDM->Data().Execute("UPDATE kamoku SET FlgG = 1 WHERE code = '11100' OR code = '11200'");
    auto hojo = Open(FDM->Data(), "hojokamoku");
    hojo->Append();
    hojo->FieldByName("kamoku_CD")->SetAsString("11200");
    hojo->FieldByName("hojo_CD")->SetAsString("002");
    hojo->FieldByName("補助科目名")->SetAsString("西銀行");
    hojo->Post();
    FBook = std::make_unique<TInput4>(*FDM, FSink);
    // The opening period runs 60 days back from here, from April 11 to June 10, so it covers the
    // whole of May, where Add puts its lines.
    FBook->Today = rtl::EncodeDate(2025, 6, 10);
  }
  void TearDown() override {
    // The book holds references to FDM and FSink, so it goes before the base class takes the
    // fixture down.
    FBook.reset();
    TJournalFixture::TearDown();
  }

  // Writes past the book, straight into the journal, so the line is not among the book's changed
  // rows.
  void Add(const TLine& line) {
    auto journal = Open(FDM->Data(), "denpyou1");
    journal->Append();
    journal->FieldByName("SNo")->SetAsInteger(line.SNo);
    journal->FieldByName("Sub_No")->SetAsInteger(line.Sub);
    journal->FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2025, 5, line.Day));
    for (const auto& [name, value] : {std::pair{"Lcode", line.L}, std::pair{"LHcode", line.LH},
                                      std::pair{"Rcode", line.R}, std::pair{"RHcode", line.RH}}) {
      // An empty code leaves the field unset, which is how a line with only one side is made.
      if (*value != '\0') journal->FieldByName(name)->SetAsString(value);
    }
    if (line.Lk >= 0) journal->FieldByName("Lkingaku")->SetAsCurrency(TCurrency::FromInt(line.Lk));
    if (line.Rk >= 0) journal->FieldByName("Rkingaku")->SetAsCurrency(TCurrency::FromInt(line.Rk));
    journal->FieldByName("tekiyou1")->SetAsString("行" + std::to_string(line.SNo));
    journal->FieldByName("FlgT")->SetAsInteger(line.FlgT);
    journal->Post();
  }

  // The shown rows as "SNo-Sub|BCode|BHcode|Ikingaku|Okingaku".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    fw::TDataSet& work = FBook->WorkTable();
    for (work.First(); !work.Eof(); work.Next()) {
      rows.push_back(
          FieldText(*work.FieldByName("SNo")) + "-" + FieldText(*work.FieldByName("Sub_No")) + "|" +
          FieldText(*work.FieldByName("BCode")) + "|" + FieldText(*work.FieldByName("BHcode")) +
          "|" + FieldText(*work.FieldByName("Ikingaku")) + "|" +
          FieldText(*work.FieldByName("Okingaku")));
    }
    return rows;
  }

  // Edits the current row of the work table.
  void Edit(const std::vector<std::pair<const char*, std::string>>& values) {
    fw::TDataSet& work = FBook->WorkTable();
    work.Edit();
    for (const auto& [name, value] : values) {
      if (value.empty()) {
        work.FieldByName(name)->Clear();
      } else {
        work.FieldByName(name)->SetAsString(value);
      }
    }
    work.Post();
  }

  // Looks the row up by slip and line number and makes it current; false when the work table has
  // no such row.
  bool Go(int sno, int sub) {
    return FBook->WorkTable().FindKey({fw::Variant(sno), fw::Variant(sub)});
  }

  std::unique_ptr<TInput4> FBook;
};

TEST_F(CashBookTest, ReadsTheFourMappingsAndHidesCompoundLinesButCountsThem) {
  Add({1, 1, "11100", "", "52100", "", 1000, 1000});        // receipt
  Add({2, 1, "52100", "", "11100", "", 2000, 2000});        // payment
  Add({3, 1, "11100", "", "52100", "", 1500, 1000});        // unequal: hidden
  Add({4, 1, "11100", "", "", "", 500, -1});                // one side: hidden
  Add({5, 1, "11200", "001", "11200", "002", 3000, 3000});  // bank to bank
  Add({6, 1, "11200", "002", "11200", "001", 4000, 4000});
  Add({7, 1, "11100", "", "52100", "", 900, 900, 2});     // another department
  Add({8, 1, "11100", "", "52100", "", 800, 800, 1, 1});  // May 1 again, in the period
  FBook->FormShow();
  EXPECT_EQ(FBook->Account(), "11100");
  // Slips 3 and 4 are missing because their sides differ, slip 7 because it belongs to department
  // 2.
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"1-1|52100||1000|", "2-1|52100|||2000", "8-1|52100||800|"}));
  // The sums take the hidden lines too.
  const TCashBalance balance = FBook->Balance();
  // The cash side's amount counts: slip 3 adds its debit of 1500, not the 1000 on the other side.
  // The sum is 3800.
  EXPECT_EQ(balance.Receipts, TCurrency::FromInt(1000 + 1500 + 500 + 800));
  EXPECT_EQ(balance.Payments, TCurrency::FromInt(2000));
  // Slips 1, 3, 4 and 8 debit the account; the payment of slip 2 is not counted.
  EXPECT_EQ(balance.Count, 4);

  ASSERT_TRUE(FBook->SetAccount("11200"));
  EXPECT_EQ(FBook->SubAccount(), "001");
  // Seen from sub-account 001, slip 5 debits it and is a receipt, while slip 6 credits it and is a
  // payment. Switching to 002 below swaps the two columns.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"5-1|11200|002|3000|", "6-1|11200|002||4000"}));
  ASSERT_TRUE(FBook->SetSubAccount("002"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"5-1|11200|001||3000", "6-1|11200|001|4000|"}));
  // Nothing was changed, so nothing was written back.
  EXPECT_EQ(Journal().size(), 8u);
}

// A receipt puts the cash account on the L side, a payment on the R side. With both amounts filled
// in, the receipt decides: 3000 goes to both sides and the 4000 is dropped.
TEST_F(CashBookTest, WritesReceiptsAndPaymentsAndBothAmountsAsAReceipt) {
  FDM->State().BumonMode = 0;
  FBook->FormShow();
  struct TCase {
    const char* Receipt;
    const char* Payment;
    const char* Expected;  // "SNo|Sub|L|LH|Lk|R|RH|Rk|t1|FlgT"
  };
  const TCase cases[] = {
      {"1000", "", "1|1|11100||1000|52100||1000|買物|1"},
      {"", "2000", "2|1|52100||2000|11100||2000|買物|1"},
      {"3000", "4000", "3|1|11100||3000|52100||3000|買物|1"},
  };
  for (const TCase& c : cases) {
    // The slips pile up in one book, which is why the expected numbers run 1, 2, 3.
    ASSERT_TRUE(FBook->NewSlip());
    Edit({{"BCode", "52100"},
          {"Ikingaku", c.Receipt},
          {"Okingaku", c.Payment},
          {"tekiyou1", "買物"}});
    ASSERT_TRUE(FBook->putdata()) << c.Expected << ::testing::PrintToString(FSink.Shown);
    const TRows journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), std::string(c.Expected) + "||");
  }
}

// With BumonMode 0 the first slip is number 1. With mode 1 the number starts with the department:
// 3 gives 3 * 10000 + 1 = 30001, and department 0 counts as 99, giving 990001.
TEST_F(CashBookTest, NumbersNewSlipsThroughTheSlipNumbering) {
  struct TCase {
    int Mode, Department;
    int32_t Expected;
  };
  for (const TCase& c : {TCase{0, 1, 1}, TCase{1, 3, 30001}, TCase{1, 0, 990001}}) {
    FDM->State().BumonMode = c.Mode;
    FDM->State().BumonNo = c.Department;
    FDM->State().BumonCode = std::to_string(c.Department);
    FBook->FormShow();
    ASSERT_TRUE(FBook->NewSlip());
    EXPECT_EQ(FBook->WorkTable().FieldByName("SNo")->AsInteger(), c.Expected) << c.Department;
    EXPECT_EQ(FBook->WorkTable().FieldByName("hizuke")->AsDateTime(), FBook->Today);
    // The row has no counter account or amount yet, so it is taken out before the next case.
    FBook->WorkTable().Delete();
  }
}

// Every changed row is checked before any is written: a refused row names
// itself and leaves the journal as it was.
TEST_F(CashBookTest, RefusesABadRowAndWritesNothing) {
  Add({1, 1, "11100", "", "52100", "", 1000, 1000});
  struct TCase {
    std::vector<std::pair<const char*, std::string>> Values;
    const char* Message;
  };
  // The messages leave out the slip number because they are searched for as part of the text
  // shown.
  const TCase cases[] = {
      {{{"Okingaku", ""}}, "-1は伝票が不備です。"},
      {{{"hizuke", "2025/03/31"}},
       "-1会計期首よりも古い年月日になっていますので、訂正してください。"},
      {{{"BCode", "77777"}}, "-1の相手科目【77777】は勘定科目にありませんので登録できません。"},
      {{{"BCode", "90000"}}, "-1の相手科目【90000】は入力できない科目ですので登録できません。"},
  };
  for (const TCase& c : cases) {
    // Loading again replaces the work table, so the row refused in the previous case is gone.
    FBook->FormShow();
    const std::vector<char> before = JournalBytes();
    // A bad new row after a good change.
    ASSERT_TRUE(FBook->NewSlip());
    Edit({{"BCode", "52100"}, {"Okingaku", "700"}});
    Edit(c.Values);
    // Row 1-1 comes before the new slip 2 in key order. Checking and writing row by row would
    // already have stored this good change when the bad row is met.
    ASSERT_TRUE(Go(1, 1));
    Edit({{"tekiyou1", "変更"}});
    // Posting may have shown messages of its own; only the one from putdata is to be counted.
    FSink.Shown.clear();
    EXPECT_FALSE(FBook->putdata()) << c.Message;
    EXPECT_TRUE(FBook->Incomplete());
    ASSERT_EQ(FSink.Shown.size(), 1u);
    EXPECT_NE(FSink.Shown[0].find(c.Message), std::string::npos) << FSink.Shown[0];
    // Comparing the file's bytes also catches a line rewritten with the same values, which the
    // text from Journal() would not show.
    EXPECT_EQ(JournalBytes(), before) << c.Message;
    EXPECT_EQ(Journal().size(), 1u);
  }
}

TEST_F(CashBookTest, AFailureWhileWritingLeavesTheJournalUnchanged) {
  Add({1, 1, "11100", "", "52100", "", 1000, 1000});
  FBook->FormShow();
  ASSERT_TRUE(FBook->NewSlip());
  Edit({{"BCode", "52100"}, {"Okingaku", "700"}});
  ASSERT_TRUE(Go(1, 1));
  Edit({{"Ikingaku", "5000"}});
  const std::vector<char> before = JournalBytes();
  // Throws before the second row, when row 1-1 has already been written inside the transaction, so
  // the comparison below passes only if that write is rolled back.
  FBook->OnBeforeWrite = [](int32_t n) {
    if (n == 1) throw std::runtime_error("disk full");
  };
  EXPECT_FALSE(FBook->putdata());
  EXPECT_EQ(JournalBytes(), before);
  FBook->OnBeforeWrite = nullptr;
  // The failed call must leave both rows marked as changed: this one writes them without any
  // further edit.
  EXPECT_TRUE(FBook->putdata());
  EXPECT_EQ(Journal(),
            (TRows{"1|1|11100||5000|52100||5000|行1|1||", "2|1|52100||700|11100||700||1||"}));
}

TEST_F(CashBookTest, SubAccountChecksOfARow) {
  Add({1, 1, "11100", "", "52100", "", 1000, 1000});
  FBook->FormShow();
  ASSERT_TRUE(Go(1, 1));
  Edit({{"BHcode", "001"}});  // 52100 has no sub-accounts
  EXPECT_EQ(FSink.Shown.back(),
            "1-1 この科目には補助コードはありませんので、補助コードを削除します。");
  EXPECT_EQ(FieldText(*FBook->WorkTable().FieldByName("BHcode")), "");
  Edit({{"BCode", "11200"}, {"BHcode", "009"}});
  EXPECT_EQ(FSink.Shown.back(), "1-1不正な補助コードです。もしくは補助コードがありません。");
  EXPECT_EQ(FieldText(*FBook->WorkTable().FieldByName("BHcode")), "???");
  EXPECT_FALSE(FBook->putdata());
  EXPECT_TRUE(FBook->InvalidSub());
  EXPECT_EQ(FSink.Shown.back(), "1-1補助科目コードが不正です。");
  Edit({{"BHcode", "002"}});
  EXPECT_TRUE(FBook->putdata());
  EXPECT_EQ(Journal(), TRows{"1|1|11100||1000|11200|002|1000|行1|1||"});
}

TEST_F(CashBookTest, BranchLinesFollowTheSlipUpToTheLineLimit) {
  for (int sub = 1; sub <= 3; ++sub) Add({12, sub, "11100", "", "52100", "", 100, 100});
  FBook->FormShow();
  ASSERT_TRUE(Go(12, 2));
  ASSERT_TRUE(FBook->BranchLine());
  EXPECT_TRUE(FBook->BranchMode());
  fw::TDataSet& work = FBook->WorkTable();
  EXPECT_EQ(work.FieldByName("SNo")->AsInteger(), 12);
  EXPECT_EQ(work.FieldByName("Sub_No")->AsInteger(), 4);
  EXPECT_EQ(work.FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2025, 5, 1));
  work.Prior();
  EXPECT_EQ(work.FieldByName("Sub_No")->AsInteger(), 3);
  work.Next();
  Edit({{"BCode", "51200"}, {"Okingaku", "50"}});
  ASSERT_TRUE(FBook->putdata());
  EXPECT_EQ(Journal().back(), "12|4|51200||50|11100||50||1||");

  // A full slip begins a new one instead.
  for (int sub = 1; sub <= 20; ++sub) Add({20, sub, "11100", "", "52100", "", 100, 100});
  // The period stays the same; the call is made for the load that follows it, which brings slip 20
  // into the work table.
  ASSERT_TRUE(FBook->SetPeriod(FBook->PeriodFrom(), FBook->PeriodTo()));
  ASSERT_TRUE(Go(20, 5));
  FSink.Shown.clear();
  ASSERT_TRUE(FBook->BranchLine());
  EXPECT_EQ(FSink.Shown,
            std::vector<std::string>{"枝番号が20を超えますので、新規作成になります。"});
  EXPECT_FALSE(FBook->BranchMode());
  EXPECT_EQ(work.FieldByName("SNo")->AsInteger(), 21);
  EXPECT_EQ(work.FieldByName("Sub_No")->AsInteger(), 1);
}

// Enter on the slip number asks whether to add a line to the current slip. Yes finds no slip in an
// empty grid and keeps the cursor where it is; No adds a row for a new slip and moves on to the
// date.
TEST_F(CashBookTest, EnterOnAnEmptyGridAsksAndFindsNoSlip) {
  FBook->FormShow();
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_EQ(FBook->Enter(ColSNo), ColSNo);
  EXPECT_EQ(FSink.Shown,
            (std::vector<std::string>{
                "枝番追加ですか？", "伝票がありませんので伝票新規ボタンをクリックしてください。"}));
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_EQ(FBook->Enter(ColSNo), ColDate);
  EXPECT_EQ(FBook->RowCount(), 1);
}

TEST_F(CashBookTest, DeletingLineTwoRenumbersTheSlip) {
  Add({7, 1, "11100", "", "52100", "", 100, 100});
  Add({7, 2, "11100", "", "52100", "", 200, 200});
  Add({7, 3, "11100", "", "51200", "", 300, 300});
  FBook->FormShow();
  ASSERT_TRUE(Go(7, 2));
  FSink.Answer = fw::TMsgButton::Yes;
  ASSERT_TRUE(FBook->DeleteRow());
  EXPECT_EQ(Journal(),
            (TRows{"7|1|11100||100|52100||100|行7|1||", "7|2|11100||300|51200||300|行7|1||"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7-1|52100||100|", "7-2|51200||300|"}));
}

// Lines of one slip share their date, so changing it on one line of slip 3 is undone with a
// message. Slip 4 has a single line and takes the new date.
TEST_F(CashBookTest, ADateOfAManyLineSlipIsPutBack) {
  Add({3, 1, "11100", "", "52100", "", 100, 100, 1, 5});
  Add({3, 2, "11100", "", "52100", "", 200, 200, 1, 5});
  Add({4, 1, "11100", "", "52100", "", 300, 300, 1, 6});
  FBook->FormShow();
  ASSERT_TRUE(Go(3, 2));
  Edit({{"hizuke", "2025/05/09"}});
  EXPECT_EQ(FSink.Shown.back(), "3-2同じ伝票番号には同じ日付で入力してください。");
  EXPECT_EQ(FBook->WorkTable().FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2025, 5, 5));
  ASSERT_TRUE(Go(4, 1));
  Edit({{"hizuke", "2025/05/09"}});
  EXPECT_EQ(FBook->WorkTable().FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2025, 5, 9));
  // The date put back leaves row 3-2 valid, so it does not block the write of slip 4.
  EXPECT_TRUE(FBook->putdata());
}

// Sums are money: three receipts of a thousand million yen each pass 2^31.
TEST_F(CashBookTest, TheBalanceHoldsSumsPastThirtyTwoBits) {
  const int64_t big = 1'000'000'000;
  // The opening amount is stored per department and account; B_ID 1 is the department set in
  // SetUp.
  auto opening = Open(FDM->Data(), "Mkamoku");
  opening->Append();
  opening->FieldByName("B_ID")->SetAsInteger(1);
  opening->FieldByName("code")->SetAsString("11100");
  opening->FieldByName("期首繰越")->SetAsCurrency(TCurrency::FromInt(big));
  opening->Post();
  FBook->FormShow();
  EXPECT_EQ(FBook->Balance().Closing, TCurrency::FromInt(big));  // no lines: the opening
  for (int day = 1; day <= 3; ++day) Add({day, 1, "11100", "", "52100", "", big, big, 1, day});
  Add({9, 1, "11100", "", "52100", "", big, big, 1, 1});
  FBook->Today = rtl::EncodeDate(2025, 5, 3);
  FBook->FormShow();
  // The period begins on May 2, so the two receipts of May 1 move into the opening: 1 + 2 = 3
  // thousand million. May 2 and 3 add 2, which closes at 5.
  ASSERT_TRUE(FBook->SetPeriod(rtl::EncodeDate(2025, 5, 2), rtl::EncodeDate(2025, 5, 3)));
  const TCashBalance balance = FBook->Balance();
  EXPECT_EQ(balance.Opening, TCurrency::FromInt(3 * big));  // opening + May 1's two
  EXPECT_EQ(balance.Receipts, TCurrency::FromInt(2 * big));
  EXPECT_EQ(balance.Closing, TCurrency::FromInt(5 * big));
  // Now all four receipts lie inside the period: 4,000,000,000, where a signed 32-bit sum ends at
  // 2,147,483,647.
  ASSERT_TRUE(FBook->SetPeriod(rtl::EncodeDate(2025, 4, 1), rtl::EncodeDate(2025, 5, 3)));
  EXPECT_EQ(FBook->Balance().Receipts, TCurrency::FromInt(4 * big));
}

// Answers at once with the preset codes and notes what it was asked; an unset Account or Sub acts
// like a picker closed without a choice.
class TFakePicker : public TCodePicker {
public:
  std::optional<std::string> PickAccount(const std::string& start) override {
    Starts.push_back(start);
    return Account;
  }
  std::optional<std::string> PickSubAccount(const std::string&, const std::string&) override {
    return Sub;
  }
  std::optional<int32_t> PickDepartment() override { return std::nullopt; }
  std::optional<std::string> PickDescription(const std::string& debit,
                                             const std::string& credit) override {
    // The pair shows which account the book takes as debit and which as credit for the row.
    Pairs.push_back(debit + "/" + credit);
    return std::string("文具");
  }
  std::optional<std::string> Account, Sub;
  std::vector<std::string> Starts, Pairs;
};

// A code of full length is checked against the chart and cleared when refused, with the cursor
// staying put. A short or empty one opens the picker.
TEST_F(CashBookTest, EnterOnTheCounterAccountAppliesTheEntryRule) {
  TFakePicker picker;
  FBook->Picker = &picker;
  FBook->FormShow();
  ASSERT_TRUE(FBook->NewSlip());
  fw::TDataSet& work = FBook->WorkTable();
  struct TCase {
    const char* Typed;
    std::optional<std::string> Picked;
    int32_t Column;
    const char* Code;
  };
  const TCase cases[] = {
      {"52100", std::nullopt, ColPayment, "52100"},  // typed whole
      {"77777", std::nullopt, ColCounter, ""},       // not in the chart
      {"90000", std::nullopt, ColCounter, ""},       // a totalling account
      {"5", "51200", ColPayment, "51200"},           // short: the picker
      {"", std::nullopt, ColCounter, ""},            // picker closed
  };
  for (const TCase& c : cases) {
    work.Edit();
    if (*c.Typed == '\0') {
      work.FieldByName("BCode")->Clear();
    } else {
      work.FieldByName("BCode")->SetAsString(c.Typed);
    }
    picker.Account = c.Picked;
    EXPECT_EQ(FBook->Enter(ColCounter), c.Column) << c.Typed;
    EXPECT_EQ(FieldText(*work.FieldByName("BCode")), c.Code) << c.Typed;
    // Drops the edit so that the code of one case is not left in the row for the next.
    work.Cancel();
  }
  // Only the short and the empty code opened the picker. For the empty one it started at 51200,
  // the last account accepted.
  EXPECT_EQ(picker.Starts, (std::vector<std::string>{"5", "51200"}));
  // An account with sub-accounts: the sub-account picker follows.
  work.Edit();
  work.FieldByName("BCode")->SetAsString("11200");
  picker.Sub = "002";
  EXPECT_EQ(FBook->Enter(ColCounter), ColPayment);
  EXPECT_EQ(FieldText(*work.FieldByName("BHcode")), "002");
  // A payment makes the counter account the debit side, so the description picker is asked for
  // "11200/11100".
  work.FieldByName("Okingaku")->SetAsString("10");
  EXPECT_EQ(FBook->Enter(ColText1), ColText2);
  EXPECT_EQ(picker.Pairs, std::vector<std::string>{"11200/11100"});
  EXPECT_EQ(FieldText(*work.FieldByName("tekiyou1")), "文具");
  // The last column leads back to the first.
  EXPECT_EQ(FBook->Enter(ColText2), ColSNo);
}

}  // namespace
}  // namespace app::journal
