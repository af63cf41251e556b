// The print dialogs' checked numbers, row choices and the supplementary
// budget's work table over a small book.

#include <gtest/gtest.h>

#include "app/reports/budget/budget_prints.h"
#include "app/totals/testing/book_fixture.h"
#include "engine/components/korval_table.h"

namespace app::reports {
namespace {

using totals::testing::Yen;

// Each refused case has one bad field, so the message shows which check fired. "0" and "51" are
// whole numbers just outside their ranges; "9.5" and the empty margin are no whole numbers at all.
TEST(PrintNumbers, RefuseAnythingButAWholeNumberInRange) {
  struct TCase {
    const char *Row, *Font, *Margin;
    const char* Message;  // empty: accepted
  } cases[] = {
      {"5", "9", "20", ""},
      {"abc", "9", "20", "行間隔は1から20までの整数で入力してください。"},
      {"0", "9", "20", "行間隔は1から20までの整数で入力してください。"},
      {"5", "9.5", "20", "フォントサイズは5から20までの整数で入力してください。"},
      {"5", "9", "", "左余白は0から50までの整数で入力してください。"},
      {"5", "9", "51", "左余白は0から50までの整数で入力してください。"},
  };
  for (const TCase& c : cases) {
    app::testing::TRecordingSink sink;
    // The margin is always passed, even when empty, because an empty text must be refused while a
    // null pointer would skip the check.
    const std::string margin = c.Margin;
    const std::optional<TPrintNumbers> numbers = CheckPrintNumbers(sink, c.Row, c.Font, &margin);
    EXPECT_EQ(numbers.has_value(), std::string(c.Message).empty()) << c.Row << c.Font << c.Margin;
    if (!numbers) {
      // Exactly one message: checking stops at the first failure.
      ASSERT_EQ(sink.Shown.size(), 1u);
      EXPECT_EQ(sink.Shown[0], c.Message);
    }
  }
}

TEST(BudgetRowChoice, ZeroRowsRangeAndKeptRows) {
  // The second amount is always 0, so `amount` alone decides whether the row counts as a zero row.
  auto row = [](int32_t flgA, int64_t amount, int32_t flgE = 0, int32_t flgG = 0) {
    TPrintRow r;
    r.FlgA = flgA;
    r.FlgE = flgE;
    r.FlgG = flgG;
    r.Amounts = {Yen(amount), Yen(0)};
    return r;
  };
  struct TCase {
    int32_t ZeroRows, BigZero, Range;
    TPrintRow Row;
    bool Printed;
  } cases[] = {
      {1, 0, 0, row(3, 0), true},          // "大科目の0円" 印刷する: level 3 prints at 0
      {1, 1, 0, row(3, 0), false},         // both 印刷しない: only level 4 and above
      {1, 1, 0, row(4, 0), true},          //
      {1, 1, 0, row(0, 0), false},         //
      {0, 1, 0, row(0, 0), true},          // 印刷する: every row
      {0, 1, 1, row(0, 5, 1), false},      // small accounts left out
      {0, 1, 1, row(1, 5), true},          // their level-1 total stays
      {0, 1, 3, row(0, 5, 0, 999), true},  // "FlgG" 999 survives the range
      {0, 1, 3, row(2, 5), false},
  };
  // Two amounts are tested, as in the prints of TyosanPForm.
  for (const TCase& c : cases) {
    TBudgetPrintOptions options;
    options.ZeroRows = c.ZeroRows;
    options.BigZero = c.BigZero;
    options.Range = c.Range;
    EXPECT_EQ(BudgetRowPrinted(options, c.Row, 2), c.Printed)
        << c.ZeroRows << c.BigZero << c.Range << " level " << *c.Row.FlgA;
  }
}

// Both departments get the same three accounts, but only "A12" of department 1 gets amounts. They
// are written straight into the table, so no total is recalculated from them.
class TBudgetPrintBook : public totals::testing::TBookFixture {
protected:
  void SetUp() override {
    TBookFixture::SetUp();
    AddDepartment(0, "法人全体", false, 0);
    AddDepartment(1, "本部", true, 1);
    AddAccounts({0, 1}, {{"4100", "会費収入", 0, 2, 1},
                         {"A12", "寄付金収入", 0, 2, 1},
                         {"4199", "収入合計", 2, 2, 1}});
    std::unique_ptr<korval::TKORVALTable> t = Open(FDM->Data(), "Mkamoku");
    // The key is department, then code; the int16_t matches the type ReadRows uses for its range.
    ASSERT_TRUE(t->FindKey({fw::Variant(int16_t(1)), fw::Variant(std::string("A12"))}));
    t->Edit();
    t->FieldByName("当初予算")->SetAsCurrency(Yen(100000));
    t->FieldByName("補正額１")->SetAsCurrency(Yen(20000));
    t->FieldByName("補正額２")->SetAsCurrency(Yen(-5000));
    t->Post();
  }
};

// Choice 3 asks for the fourth correction, which was never entered: 100000 + 20000 - 5000 = 115000
// before it and 0 for the correction itself.
TEST_F(TBudgetPrintBook, SupplementaryBudgetNumbersRowsByPlace) {
  struct TCase {
    int32_t Choice;
    int64_t Before, Correction;
  } cases[] = {{0, 100000, 20000}, {1, 120000, -5000}, {3, 115000, 0}};
  for (const TCase& c : cases) {
    TyosanPForm2 form(*FDM, FSink);
    form.Options.Choice = c.Choice;
    const std::vector<TPrintRow> rows = form.MakeWorkTable();
    // Three rows, not six: the other department's copies of the accounts stay out.
    ASSERT_EQ(rows.size(), 3u);
    // Code order: "4100", "4199", "A12"; the letters in "A12" are no obstacle.
    EXPECT_EQ(rows[2].SNo, 3);
    EXPECT_EQ(rows[2].Amounts[0], Yen(c.Before));
    EXPECT_EQ(rows[2].Amounts[1], Yen(c.Correction));
    EXPECT_EQ(rows[2].Amounts[2], Yen(c.Before + c.Correction));
    std::unique_ptr<korval::TKORVALTable> work = Open(FDM->Work(), "WKTBL");
    // Looks the record up by "SNo", the table's primary key, to show that the stored row and the
    // returned one share their number.
    ASSERT_TRUE(work->FindKey({fw::Variant(int32_t(3))}));
    EXPECT_EQ(work->FieldByName("kamokumei")->AsString(), "寄付金収入");
  }
}

// Goes through a whole dialog life: a refused print, a corrected one, then closing. Only FormClose
// stores the options, so it must run before the second form loads them.
TEST_F(TBudgetPrintBook, BadFontSizePrintsNothingAndOptionsAreRemembered) {
  TyosanPForm form(*FDM, FSink);
  form.FormShow();
  form.Options.FontSize = "大";
  EXPECT_EQ(form.PrintA(), nullptr);
  EXPECT_EQ(FSink.Shown.back(), "フォントサイズは5から20までの整数で入力してください。");
  form.Options.FontSize = "10";
  form.Options.Range = 2;
  EXPECT_NE(form.PrintA(), nullptr);
  form.FormClose();
  TyosanPForm again(*FDM, FSink);
  again.FormShow();
  EXPECT_EQ(again.Options.Range, 2);
  EXPECT_EQ(again.Options.FontSize, "10");
  // BigZero is never changed here, so this sees the default of a new form.
  EXPECT_EQ(again.Options.BigZero, 1) << "not remembered";
}

// KisyuDate takes effect through FiscalStart, which uses it only when "Head" supplies no date.
TEST_F(TBudgetPrintBook, PeriodOfAYearBegunOnLeapDay) {
  FDM->State().KisyuDate = rtl::EncodeDate(2024, 2, 29);
  FDM->State().SeirekiFlg = 1;
  struct TCase {
    int32_t Choice;
    rtl::TDateTime From, To;
  } cases[] = {{0, rtl::EncodeDate(2024, 2, 29), rtl::EncodeDate(2025, 2, 28)},
               {1, rtl::EncodeDate(2025, 3, 1), rtl::EncodeDate(2026, 2, 28)}};
  // For Choice 1 the first year ends on 28 February 2025, so the next one starts on 1 March and
  // not on the 29th.
  for (const TCase& c : cases) {
    TyosanPForm form(*FDM, FSink);
    form.Options.Choice = c.Choice;
    std::unique_ptr<TStatementReport> report = form.PrintA();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Report().FindMemo("memoStartEnd").Text(),
              FDM->dspDate(c.From, 1) + "    " + FDM->dspDate(c.To, 2));
  }
}

}  // namespace
}  // namespace app::reports
