// The ledger builders over real work tables: rows, captions, balances,
// the slip options, the department filter and the per-ledger resets.
#include "app/reports/ledger/ledger_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reports/ledger/ledger_rows.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/testing/ledger_fixture.h"

namespace app::reports {
namespace {

using testing::Day;
using V = std::vector<std::string>;

// Keeps one ledger state and one set of options per test, so what one build leaves in them is
// there for the next, as between two openings of the screen.
class LedgerBuilderTest : public testing::TLedgerFixture {
protected:
  void SetUp() override {
    TLedgerFixture::SetUp();
    SetPeriod(Day(4, 1), Day(6, 30));
    // The third value is what makes an account an input account: 1900 has 4 there and must stay
    // out of the build of all accounts. The fifth is the balance side, the last the carry-forward,
    // 0 when not given.
    WorkAccounts({
        {"1110", "現金", 0, 1, 0, 65000},
        {"1120", "普通　預金", 0, 1, 0, 1000},
        {"1900", "資産合計", 4, 1, 0},
        {"2110", "未払金", 0, 1, 1, 5000},
        {"4110", "受取会費", 0, 2, 1},
        {"5110", "事業費", 0, 2, 0},
    });
  }
  // Sets the mode before each build, since the build itself puts it back to 0.
  TLedgerTotals Make(const std::string& code, int32_t mode = 0) {
    FState.MotoCode = code;
    FState.MotoMode = mode;
    TLedgerBuilder builder(*FDM, FState);
    return builder.motocyouMake(FOptions);
  }
  TLedgerState FState;
  TLedgerOptions FOptions;
};

TEST_F(LedgerBuilderTest, AnAccountWithoutLinesGivesThreeRows) {
  const TLedgerTotals totals = Make("2110");
  // A row reads: number, date, description, debit, credit, balance, opposite account's name and
  // code, subtotal flag. With no line taken the month is 00 and the balance stays at the carried
  // 5000.
  EXPECT_EQ(Ledger(), (V{"0||繰り越し|||5000|||", "1|| ＊＊ 00 月　計　＊＊|0|0|5000|||1",
                         "2||　　　　合　　　計|0|0|5000|||"}));
  EXPECT_EQ(totals.Lines, 0);
  EXPECT_EQ(FormatYen(totals.Balance), "5,000");
  EXPECT_EQ(FState.MotoKind, 1);
}

TEST_F(LedgerBuilderTest, ShowsEachDateAndItsBalanceOnceAndSubtotalsEachMonth) {
  WorkLines({
      {1, Day(4, 10), "1110", "4110", 30000, 30000},
      {2, Day(4, 10), "5110", "1110", 2000, 2000},
      {3, Day(5, 20), "5110", "1110", 12000, 12000},
      {4, Day(7, 1), "1110", "4110", 999, 999},  // after the period
  });
  const TLedgerTotals totals = Make("1110");
  // Rows 1 and 2 share a date: the first shows the date, the second the balance, 65000 + 30000 -
  // 2000 = 93000. May takes off 12000 and ends at 81000, while the May subtotal starts again from
  // 0. The line of July 1 falls after the period's end on June 30.
  EXPECT_EQ(Ledger(),
            (V{"0||繰り越し|||65000|||", "1|04-10||30000|||受取会費|4110|",
               "2||||2000|93000|事業費|5110|", "3|| ＊＊ 04 月　計　＊＊|30000|2000|93000|||1",
               "4|05-20|||12000|81000|事業費|5110|", "5|| ＊＊ 05 月　計　＊＊|0|12000|81000|||1",
               "6||　　　　合　　　計|30000|14000|81000|||"}));
  EXPECT_EQ(totals.Lines, 3);
  EXPECT_EQ(FormatYen(totals.Debit), "30,000");
  EXPECT_EQ(FormatYen(totals.Credit), "14,000");
}

// A line left out by the slip options between two lines of one date: the
// balance still shows on the last line taken.
TEST_F(LedgerBuilderTest, LeavesTheBalanceOnTheLastTakenLineOfADate) {
  WorkLines({
      {1, Day(4, 10), "1110", "4110", 30000, 30000},
      {2, Day(4, 10), "5110", "1110", 2000, 2000, 1, 1},  // adjusting
  });
  FDM->State().SeiriMode = 1;
  Make("1110");
  EXPECT_EQ(Ledger(), (V{"0||繰り越し|||65000|||", "1|04-10||30000||95000|受取会費|4110|",
                         "2|| ＊＊ 04 月　計　＊＊|30000|0|95000|||1",
                         "3||　　　　合　　　計|30000|0|95000|||"}));
  // Only the adjusting lines: the first lines left out bring no subtotal.
  FDM->State().SeiriMode = 2;
  Make("1110");
  EXPECT_EQ(Ledger(), (V{"0||繰り越し|||65000|||", "1|04-10|||2000|63000|事業費|5110|",
                         "2|| ＊＊ 04 月　計　＊＊|0|2000|63000|||1",
                         "3||　　　　合　　　計|0|2000|63000|||"}));
}

TEST_F(LedgerBuilderTest, CompoundLinesAndCreditAccountsAndBothSides) {
  WorkLines({
      // One side of a compound slip: the debit differs from the credit
      // (and the ledger's own side of it is empty).
      {1, Day(4, 3), "2110", "1110", 0, 8000},
      {2, Day(4, 4), "1110", "2110", 3000, 3000, 1, 0, 0, 0, "返済"},
      {3, Day(4, 5), "2110", "2110", 100, 100},  // both sides
  });
  Make("2110");
  // The account has a credit balance, so the credit of 3000 raises 5000 to 8000. The compound line
  // names no opposite account. The line with 2110 on both sides appears once, with both amounts,
  // and changes nothing in the balance.
  EXPECT_EQ(Ledger(), (V{"0||繰り越し|||5000|||", "1|04-03||||5000|諸　口||",
                         "2|04-04|返済||3000|8000|現金|1110|", "3|04-05||100|100|8000|未払金|2110|",
                         "4|| ＊＊ 04 月　計　＊＊|100|3100|8000|||1",
                         "5||　　　　合　　　計|100|3100|8000|||"}));
}

// Several ledgers in one build: each starts afresh (date shown, no stray
// subtotal), and the counter name loses its blanks.
TEST_F(LedgerBuilderTest, EveryLedgerOfARangeStartsAfresh) {
  WorkLines({
      {1, Day(5, 2), "1110", "1120", 700, 700},
      {2, Day(6, 9), "1120", "4110", 50, 50},
  });
  Make("", 2);
  EXPECT_EQ(FState.MotoMode, 0);
  EXPECT_EQ(Ledger("1110"), V{});  // the range starts empty
  FState.MotoKS = "1110";
  FState.MotoKE = "1120";
  Make("", 2);
  // The line of 700 is a debit here and a credit in the ledger of 1120, where 1000 - 700 + 50
  // gives 350. One reading of the journal feeds both.
  EXPECT_EQ(Ledger("1110"), (V{"0||繰り越し|||65000|||", "1|05-02||700||65700|普通 預金|1120|",
                               "2|| ＊＊ 05 月　計　＊＊|700|0|65700|||1",
                               "3||　　　　合　　　計|700|0|65700|||"}));
  EXPECT_EQ(Ledger("1120"),
            (V{"0||繰り越し|||1000|||", "1|05-02|||700|300|現金|1110|",
               "2|| ＊＊ 05 月　計　＊＊|0|700|300|||1", "3|06-09||50||350|受取会費|4110|",
               "4|| ＊＊ 06 月　計　＊＊|50|0|350|||1", "5||　　　　合　　　計|50|700|350|||"}));
  // Every input account, and only those, in code order, captioned with
  // their names.
  Make("", 1);
  std::vector<std::string> keys;
  // Row 0 occurs once per ledger, so these rows list the ledgers in the order they were written.
  for (const TLedgerRow& row : ReadLedgerRows(*FDM))
    if (row.SNo == 0) keys.push_back(row.Bumonmei + " " + row.Tekiyou1);
  EXPECT_EQ(keys,
            (V{"1110 【現金】    繰越", "1120 【普通 預金】    繰越", "2110 【未払金】    繰越",
               "4110 【受取会費】    繰越", "5110 【事業費】    繰越"}));
}

// A caption longer than its column's 50 bytes is cut there, on a whole
// character, never refused.
TEST_F(LedgerBuilderTest, LongAccountNamesFitTheCarryForwardCaption) {
  WorkAccounts({{"1130", "あいうえおかきくけこさしすせそたちつてと", 0, 1, 0}});
  FState.MotoKS = FState.MotoKE = "1130";
  Make("", 1);
  const std::vector<TLedgerRow> rows = ReadLedgerRows(*FDM);
  std::vector<std::string> captions;
  for (const TLedgerRow& row : rows)
    if (row.Bumonmei == "1130" && row.SNo == 0) captions.push_back(row.Tekiyou1);
  // The full caption has 28 characters, below the builder's limit of 40, so the last one is lost
  // in the column and not in CutCharacters. With two bytes for a full-width character and one for
  // a blank, the 27 left fill exactly 50 bytes.
  EXPECT_EQ(captions, V{"【あいうえおかきくけこさしすせそたちつてと】    繰"});
}

TEST_F(LedgerBuilderTest, UnsettledLinesAndLongDescriptions) {
  const std::string long40(40, 'a');
  WorkLines({
      {1, Day(4, 3), "1110", "4110", 10, 10, 1, 0, 1},  // unsettled
      {2, Day(4, 4), "1110", "4110", 20, 20, 1, 0, 0, 0,
       "あいうえおかきくけこさしすせそたちつてと"},
  });
  FDM->State().MikessaiMode = 1;
  Make("1110");
  const std::vector<TLedgerRow> rows = ReadLedgerRows(*FDM);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].DenpyouNo, 2);
  EXPECT_EQ(rows[1].Tekiyou1, "あいうえおかきくけこさしすせそたちつてと");
  // The bracket takes three bytes but counts as one character, which leaves room for 39 of the 40
  // letters.
  EXPECT_EQ(CutCharacters("【" + long40 + "】", 40), "【" + std::string(39, 'a'));
}

// The department filter: which lines of the journal the ledger keeps, by
// the current department's kind, the apportioned-lines display and the
// department mode.
TEST_F(LedgerBuilderTest, DepartmentFilterMatrix) {
  WorkLines({
      {1, Day(4, 1), "1110", "4110", 10, 10, 1},
      {2, Day(4, 2), "1110", "4110", 20, 20, 2, 0, 0, 1},  // internal
      {3, Day(4, 3), "1110", "4110", 30, 30, 0},           // common, not apportioned
      {990001, Day(4, 4), "1110", "4110", 40, 40, 1},      // apportioned copies
      {990001, Day(4, 4), "1110", "4110", 40, 40, 2},
  });
  struct TCase {
    int32_t Kind;
    bool ZAhyoji, Naitori;
    int32_t Mode;
    V Slips;  // "SNo/FlgT" of the detail rows
  };
  // With a kind other than 0 just the internal-line option counts: kind 999 ignores the summed
  // display and the mode. With kind 0 that option is ignored, so 2/2 stays. In the summed display
  // mode 1 drops both copies of 990001, while mode 0 keeps the first.
  const TCase cases[] = {
      {1, false, false, 0, {"1/1", "2/2", "3/0", "990001/1", "990001/2"}},
      {1, false, true, 0, {"1/1", "3/0", "990001/1", "990001/2"}},
      {999, true, true, 1, {"1/1", "3/0", "990001/1", "990001/2"}},
      {0, false, false, 0, {"1/1", "2/2", "990001/1", "990001/2"}},
      {0, false, true, 1, {"1/1", "2/2", "990001/1", "990001/2"}},
      {0, true, false, 1, {"1/1", "2/2", "3/0"}},
      {0, true, false, 0, {"1/1", "2/2", "3/0", "990001/1"}},
  };
  for (const TCase& c : cases) {
    FDM->State().BumonKind = c.Kind;
    FDM->State().BumonMode = c.Mode;
    FOptions.ZAhyoji = c.ZAhyoji;
    FOptions.naitoriF = c.Naitori;
    Make("1110");
    V slips;
    // Only detail rows have a slip number, so this passes over the carry-forward, the subtotal and
    // the total.
    for (const TLedgerRow& row : ReadLedgerRows(*FDM))
      if (row.DenpyouNo)
        slips.push_back(std::to_string(*row.DenpyouNo) + "/" + std::to_string(*row.FlgT));
    EXPECT_EQ(slips, c.Slips) << "kind " << c.Kind << " ZAhyoji " << c.ZAhyoji << " naitori "
                              << c.Naitori << " mode " << c.Mode;
  }
}

TEST_F(LedgerBuilderTest, TaxClassPrefersTheDebitSide) {
  WorkLines({
      {1, Day(4, 1), "1110", "4110", 10, 10, 1, 0, 0, 0, "", 1, "", "", 1, 3},
      {2, Day(4, 2), "1110", "4110", 10, 10, 1, 0, 0, 0, "", 1, "", "", std::nullopt, 3},
      {3, Day(4, 3), "1110", "4110", 10, 10},
  });
  Make("1110");
  const std::vector<TLedgerRow> rows = ReadLedgerRows(*FDM);
  EXPECT_EQ(rows[1].Zei, "1");
  EXPECT_EQ(rows[2].Zei, "3");
  EXPECT_EQ(rows[3].Zei, "");
  EXPECT_EQ(rows[1].FlgT, 1);
  EXPECT_EQ(rows[1].SubNo, 1);
}

TEST_F(LedgerBuilderTest, SubAccountLedgers) {
  WorkSubAccount("1120", "001", "本店", 400);
  WorkSubAccount("1120", "002", "支店", 600);
  WorkLines({
      {1, Day(4, 1), "1120", "4110", 10, 10, 1, 0, 0, 0, "", 1, "001"},
      {2, Day(4, 2), "5110", "1120", 3, 3, 1, 0, 0, 0, "", 1, "", "002"},
      {3, Day(4, 3), "1120", "1120", 7, 7, 1, 0, 0, 0, "", 1, "001", "002"},
  });
  Make("1110");  // the table exists
  // Make left the state on 1110, and a single sub-account build takes account, sub-account and
  // balance side from the state, so all three are set.
  FState.MotoCode = "1120";
  FState.MotoHojoCode = "002";
  FState.MotoFlgC = "0";
  TLedgerBuilder builder(*FDM, FState);
  builder.motocyouMakeHojo(FOptions);
  EXPECT_EQ(FState.MotoKind, 2);
  // The carried 600 is the sub-account's own, not the 1000 of its account: 600 - 3 - 7 = 590.
  EXPECT_EQ(Ledger(), (V{"0||繰り越し|||600|||", "1|04-02|||3|597|事業費|5110|",
                         "2|04-03|||7|590|普通 預金|1120|", "3|| ＊＊ 04 月　計　＊＊|0|10|590|||1",
                         "4||　　　　合　　　計|0|10|590|||"}));
  // The build before put the mode back to 0, so the range has to be asked for again.
  FState.MotoMode = 1;
  FState.MotoHojoKS = {"00000", "000"};
  FState.MotoHojoKE = {"99999", "999"};
  builder.motocyouMakeHojo(FOptions);
  EXPECT_EQ(Ledger("1120001"),
            (V{"0||繰り越し|||400|||", "1|04-01||10||410|受取会費|4110|",
               "2|04-03||7||417|普通 預金|1120|", "3|| ＊＊ 04 月　計　＊＊|17|0|417|||1",
               "4||　　　　合　　　計|17|0|417|||"}));
  // Five rows, not ten: the build empties the table first, so the single ledger made before is not
  // there twice.
  EXPECT_EQ(Ledger("1120002").size(), 5u);
}

}  // namespace
}  // namespace app::reports
