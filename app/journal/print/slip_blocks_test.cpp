// The blocks and kinds of "WTBL8" from lines in memory: how slips are cut
// into blocks, padded and never mixed, and how the kinds are found and
// merged.
#include "app/journal/print/slip_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/journal/print/slip_layouts.h"

namespace app::journal::print {
namespace {

TPrintLine Line(int32_t sno, int32_t sub, const char* l = "51100", const char* r = "21100") {
  TPrintLine line;
  line.SNo = sno;
  line.SubNo = sub;
  line.Lcode = l;
  line.Rcode = r;
  return line;
}

// Each row as "block/position:slip-line" ("-" for a blank row).
std::vector<std::string> Shape(const std::vector<TSlipRow>& rows) {
  std::vector<std::string> out;
  for (const TSlipRow& row : rows) {
    out.push_back(std::to_string(row.SNo1) + "/" + std::to_string(row.SNo2) + ":" +
                  std::to_string(row.SNo) + "-" +
                  (row.Line ? std::to_string(row.Line->SubNo) : std::string("-")));
  }
  return out;
}

TEST(SlipBlocksTest, SlipsAreCutIntoBlocksOfTheLayoutsRows) {
  struct TCase {
    const char* Name;
    std::vector<TPrintLine> Lines;
    int32_t Rows;
    std::vector<std::string> Expected;
  };
  std::vector<TPrintLine> nine;
  for (int sub = 1; sub <= 9; ++sub) nine.push_back(Line(12, sub));
  std::vector<TPrintLine> long22;
  for (int sub = 1; sub <= 22; ++sub) long22.push_back(Line(3, sub));
  const TCase cases[] = {
      {"nine lines, seven a block: the second block padded",
       nine,
       7,
       {"1/1:12-1", "1/2:12-2", "1/3:12-3", "1/4:12-4", "1/5:12-5", "1/6:12-6", "1/7:12-7",
        "2/1:12-8", "2/2:12-9", "2/3:12--", "2/4:12--", "2/5:12--", "2/6:12--", "2/7:12--"}},
      {"a short slip is padded; the next slip starts its own block",
       {Line(1, 1), Line(1, 2), Line(2, 1)},
       3,
       {"1/1:1-1", "1/2:1-2", "1/3:1--", "2/1:2-1", "2/2:2--", "2/3:2--"}},
      {"no fixed rows: twenty a block, no blank rows",
       long22,
       0,
       {"1/1:3-1",   "1/2:3-2",   "1/3:3-3",   "1/4:3-4",   "1/5:3-5",   "1/6:3-6",
        "1/7:3-7",   "1/8:3-8",   "1/9:3-9",   "1/10:3-10", "1/11:3-11", "1/12:3-12",
        "1/13:3-13", "1/14:3-14", "1/15:3-15", "1/16:3-16", "1/17:3-17", "1/18:3-18",
        "1/19:3-19", "1/20:3-20", "2/1:3-21",  "2/2:3-22"}},
      {"no fixed rows: two slips, two blocks",
       {Line(1, 1), Line(2, 1), Line(2, 2)},
       0,
       {"1/1:1-1", "2/1:2-1", "2/2:2-2"}},
      {"one line a block", {Line(7, 1), Line(7, 2)}, 1, {"1/1:7-1", "2/1:7-2"}},
      {"by date a slip of two dates prints in two places",
       {Line(5, 1), Line(6, 1), Line(5, 2)},
       2,
       {"1/1:5-1", "1/2:5--", "2/1:6-1", "2/2:6--", "3/1:5-2", "3/2:5--"}},
      {"nothing to print", {}, 7, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Shape(BuildSlipBlocks(c.Lines, c.Rows)), c.Expected) << c.Name;
  }
}

// The lines of a slip are written while they are the block's slip: a
// slip whose journal counts more lines than the print reads (the common
// line of a slip printed for the apportionment pseudo-department, whose
// department line is not printed) pads its block instead of taking the
// next slip's lines.
TEST(SlipBlocksTest, ABlockNeverTakesTheNextSlipsLines) {
  const std::vector<TSlipRow> rows = BuildSlipBlocks({Line(20, 1), Line(21, 1), Line(21, 2)}, 7);
  ASSERT_EQ(rows.size(), 14u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(rows[i].SNo, 20) << i;
    if (rows[i].Line) {
      EXPECT_EQ(rows[i].Line->SNo, 20) << i;
    }
  }
  EXPECT_EQ(rows[7].Line->SNo, 21);
  EXPECT_EQ(rows[8].Line->SNo, 21);
}

// Cash is 11100 ("FlgG" 1); 51100, 41100 and 21100 are other accounts;
// 99999 is not in the chart.
const TAccountKinds KINDS({{"11100", 1}, {"51100", 0}, {"41100", 0}, {"21100", 0}});

std::vector<std::string> Kinds(const std::vector<TSlipRow>& rows) {
  std::vector<std::string> out;
  for (const TSlipRow& row : rows) out.push_back(row.FlgC ? std::to_string(*row.FlgC) : "-");
  return out;
}

TEST(SlipBlocksTest, EachLinesKindComesFromItsCashAccounts) {
  struct TCase {
    const char *L, *R;
    const char* Kind;
  };
  const TCase cases[] = {
      {"51100", "11100", "0"},  // payment
      {"11100", "41100", "1"},  // receipt
      {"51100", "21100", "2"},  // transfer
      {"11100", "11100", "-"},  // cash to cash: no kind
      {"51100", "", "0"},       // no credit account: as cash
      {"99999", "41100", "1"},  // an account not in the chart: as cash
  };
  for (const TCase& c : cases) {
    std::vector<TSlipRow> rows = BuildSlipBlocks({Line(1, 1, c.L, c.R)}, 0);
    MarkKinds(rows, true, KINDS);
    EXPECT_EQ(Kinds(rows), std::vector<std::string>{c.Kind}) << c.L << "/" << c.R;
    MarkKinds(rows, false, KINDS);
    EXPECT_EQ(Kinds(rows), std::vector<std::string>{"2"}) << "without kinds";
  }
}

TEST(SlipBlocksTest, RowsBeforeASlipsLastLineOfAnotherKindBecomeTransfers) {
  struct TCase {
    const char* Name;
    std::vector<TPrintLine> Lines;
    int32_t Rows;
    std::vector<std::string> Marked, Merged;
  };
  const TPrintLine transfer = Line(1, 1, "51100", "21100");
  const TPrintLine receipt = Line(1, 2, "11100", "41100");
  const TPrintLine payment = Line(1, 1, "51100", "11100");
  const TPrintLine cashToCash = Line(1, 1, "11100", "11100");
  const auto at = [](TPrintLine line, int32_t sno, int32_t sub) {
    line.SNo = sno;
    line.SubNo = sub;
    return line;
  };
  const TCase cases[] = {
      {"transfer then receipt", {transfer, receipt}, 0, {"2", "1"}, {"2", "1"}},
      {"receipts only", {at(receipt, 1, 1), at(receipt, 1, 2)}, 0, {"1", "1"}, {"1", "1"}},
      {"payment then receipt", {payment, receipt}, 0, {"0", "1"}, {"2", "1"}},
      {"receipt, payment, receipt",
       {at(receipt, 1, 1), at(payment, 1, 2), at(receipt, 1, 3)},
       0,
       {"1", "0", "1"},
       {"1", "2", "1"}},
      {"blank rows after the last line take no part",
       {payment, receipt},
       4,
       {"0", "1", "-", "-"},
       {"2", "1", "-", "-"}},
      {"a line of no kind before a receipt", {cashToCash, receipt}, 0, {"-", "1"}, {"2", "1"}},
      {"each slip on its own",
       {at(payment, 1, 1), at(receipt, 2, 1), at(payment, 2, 2)},
       0,
       {"0", "1", "0"},
       {"0", "2", "0"}},
  };
  for (const TCase& c : cases) {
    std::vector<TSlipRow> rows = BuildSlipBlocks(c.Lines, c.Rows);
    MarkKinds(rows, true, KINDS);
    EXPECT_EQ(Kinds(rows), c.Marked) << c.Name;
    MergeKinds(rows);
    EXPECT_EQ(Kinds(rows), c.Merged) << c.Name;
  }
}

TEST(SlipBlocksTest, LayoutSixMarksASlipByItsAccountsClasses) {
  // Cash and payable are balance-sheet accounts (class 1), cash on the
  // debit side (0), payable on the credit side (1); income and expense
  // are class 2.
  const std::map<std::string, TAccountClass> classes = {
      {"11100", {1, 0}}, {"21100", {1, 1}}, {"41100", {2, 1}}, {"51100", {2, 0}}};
  struct TCase {
    const char *L, *R;
    bool Receipt, Payment, Transfer;
  };
  const TCase cases[] = {
      {"11100", "41100", true, false, false},   // class 1 to class 2
      {"51100", "11100", false, true, false},   // class 2 to class 1
      {"51100", "41100", false, false, true},   // both class 2
      {"11100", "21100", true, false, false},   // both class 1, sides 0 and 1
      {"21100", "11100", false, true, false},   // both class 1, sides 1 and 0
      {"11100", "11100", false, false, false},  // both class 1, one side
      {"", "41100", true, false, false},        // an empty account is class 1, side 0
  };
  for (const TCase& c : cases) {
    const TPrintLine line = Line(1, 1, c.L, c.R);
    const TSlipMarks marks = MarksOf({&line}, classes);
    EXPECT_EQ(marks.Receipt, c.Receipt) << c.L << "/" << c.R;
    EXPECT_EQ(marks.Payment, c.Payment) << c.L << "/" << c.R;
    EXPECT_EQ(marks.Transfer, c.Transfer) << c.L << "/" << c.R;
  }
}

TEST(SlipBlocksTest, LayoutsKeepTheirCaptionsAndRows) {
  EXPECT_STREQ(SlipLayoutCaption(7), "７仕訳／頁　B4判用紙（２伝票）");
  const int32_t rows[SLIP_LAYOUTS] = {7, 7, 0, 7, 7, 1, 0, 7};
  for (int32_t no = 0; no < SLIP_LAYOUTS; ++no) EXPECT_EQ(SlipLayoutRows(no), rows[no]) << no;
}

}  // namespace
}  // namespace app::journal::print
