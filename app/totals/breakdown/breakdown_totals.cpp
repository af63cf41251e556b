// The period's journal lines into the breakdown: every line adds to its
// department's column on the rows of its two accounts and on the fund-flow
// rows its accounts select.
#include <cmath>
#include <memory>

#include "app/shell/data_module.h"
#include "app/totals/breakdown/breakdown.h"
#include "app/totals/calculator.h"
#include "app/totals/elimination.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// Department code of the elimination lines in the work journal.
constexpr int32_t ELIMINATION = 999;

// One journal line as read from "denpyou1": a debit account with amount L, a credit account with
// amount R, and their sub-accounts in LHcode and RHcode. L and R may differ, which makes the line
// count as fund flow.
struct TLine {
  int32_t SNo = 0, SubNo = 0;
  std::string Lcode, Rcode, LHcode, RHcode;
  TCurrency L, R;
};

// A sub-account code as a number; 0 when it is not one.
int32_t CodeNumber(const std::string& code) {
  // The limit of six digits keeps n at 999999 or below, so the loop cannot overflow. Leading zeros
  // are accepted: "0921" gives 921.
  if (code.empty() || code.size() > 6) return 0;
  int32_t n = 0;
  for (char ch : code) {
    if (ch < '0' || ch > '9') return 0;
    n = n * 10 + (ch - '0');
  }
  return n;
}

// The fund-flow side of an account: '0' debit, '1' credit, 0 none.
using TSide = char;

// Posts lines into tables and code lists it only refers to, so those must outlive it. Call Post
// for the lines first and Finish once afterwards, because Finish adds sums that Post is still
// building up in FCollect.
class TLinePoster {
public:
  TLinePoster(TBreakdownTable& accounts, TBreakdownTable& fundFlow,
              const std::array<std::string, 6>& g921, const std::array<std::string, 20>& g901,
              size_t columns, fw::TMessageSink& sink)
      : FAccounts(accounts),
        FFundFlow(fundFlow),
        FG921(g921),
        FG901(g901),
        FSink(sink),
        FCollect{TSums(columns), TSums(columns), TSums(columns)} {}

  // False when a redirecting account names no target.
  bool Post(const TLine& line, size_t c);
  // The collected sums of the accounts "FlgG" 2, 3, 4 into the rows 12,
  // 13, 14 of every block: every column but "kei".
  void Finish(size_t keiColumn);

private:
  bool Redirect(const TBreakdownRow& account, const std::string& hojo, size_t c, TCurrency amount,
                bool debit);
  void FundFlow(const TLine& line, size_t c);
  TBreakdownRow* DebitSideTarget(const TLine& line, int32_t dH, int32_t cG);
  TBreakdownRow* CreditSideTarget(const TLine& line, int32_t cH);

  TBreakdownTable& FAccounts;
  TBreakdownTable& FFundFlow;
  const std::array<std::string, 6>& FG921;
  const std::array<std::string, 20>& FG901;
  fw::TMessageSink& FSink;
  std::array<TSums, 3> FCollect;
};

bool TLinePoster::Post(const TLine& line, size_t c) {
  // A code without a row leaves its pointer null and its flags 0, so that side posts nothing while
  // the other side still does.
  TBreakdownRow* a = FAccounts.Find(1, line.Lcode);
  TBreakdownRow* b = FAccounts.Find(1, line.Rcode);
  const int32_t dg = a != nullptr ? Flag(a->FlgG) : 0;
  const int32_t cg = b != nullptr ? Flag(b->FlgG) : 0;
  if (a != nullptr) {
    const int32_t side = Flag(a->FlgC);
    // "FlgC" 0 grows on the debit and 1 on the credit, so a debit of 500 gives +500 or -500. With
    // another value the account's own row, the collected sums and the mirror row stay untouched.
    if (side == 0) a->Add(c, line.L);
    if (side == 1) a->Add(c, -line.L);
    if (side == 0 || side == 1) {
      for (int32_t k = 0; k < 3; ++k) {
        // Index k pairs "FlgG" 2 + k with 12 + k. A line between a 2 and a 12 account is left out
        // of the sum, as the 12 account takes its own side of the line directly and Finish would
        // add it a second time.
        if (dg == 2 + k && cg != 12 + k) FCollect[size_t(k)][c] += line.L;
      }
      // A balance-sheet account moved against a "FlgG" 1 account shows the
      // amount on its activity-statement group row; "FlgH" 0 names none.
      if (cg == 1 && Flag(a->FlgH) != 0 && Flag(a->FlgB) == 1) {
        if (TBreakdownRow* mirror = FAccounts.FindCBH(1, 0, 2, Flag(a->FlgH))) {
          mirror->Add(c, line.L);
        }
      }
    }
    // A refusal leaves here with the debit already added, so the caller must give up the tables
    // rather than go on.
    if (!Redirect(*a, line.LHcode, c, line.L, true)) return false;
  }
  if (b != nullptr) {
    const int32_t side = Flag(b->FlgC);
    if (side == 1) b->Add(c, line.R);
    if (side == 0) b->Add(c, -line.R);
    if (side == 0 || side == 1) {
      for (int32_t k = 0; k < 3; ++k) {
        // Credits are subtracted, so FCollect holds debits less credits: a debit of 800 and a
        // credit of 300 on "FlgG" 3 accounts leave 500 at index 1.
        if (cg == 2 + k && dg != 12 + k) FCollect[size_t(k)][c] -= line.R;
      }
      if (dg == 1 && Flag(b->FlgH) != 0 && (side == 1 || Flag(b->FlgB) == 1)) {
        if (TBreakdownRow* mirror = FAccounts.FindCBH(1, 1, 2, Flag(b->FlgH))) {
          mirror->Add(c, line.R);
        }
      }
    }
    if (!Redirect(*b, line.RHcode, c, line.R, false)) return false;
  }
  // Reached only when neither side's redirect was refused.
  FundFlow(line, c);
  return true;
}

// "FlgG" 11 (either side) posts the amount again on the account named by
// its sub-account 921 … 926; a debit of "FlgG" 920 on the one named by
// 901 … 920. The target takes it with the sign of the posting account.
bool TLinePoster::Redirect(const TBreakdownRow& account, const std::string& hojo, size_t c,
                           TCurrency amount, bool debit) {
  const int32_t g = Flag(account.FlgG);
  const std::string* target = nullptr;
  const int32_t n = CodeNumber(hojo);
  if (g == 11) {
    // An empty or non-numeric sub-account comes back from CodeNumber as 0 and is refused here too.
    // A valid 923 takes index 2 of FG921.
    if (n < 921 || n > 926) return false;
    target = &FG921[size_t(n - 921)];
  } else if (g == 920 && debit) {
    if (n < 901 || n > 920) return false;
    target = &FG901[size_t(n - 901)];
  } else {
    return true;
  }
  // Only a sub-account out of range is a failure. An empty target code, or one without a row in
  // the accounts, skips the second posting and still returns true.
  TBreakdownRow* row = target->empty() ? nullptr : FAccounts.Find(1, *target);
  if (row == nullptr) return true;
  const int32_t side = Flag(account.FlgC);
  // plus is the "FlgC" value that grows on this side. A credit of 5000 on an account with "FlgC" 1
  // has plus 1 and adds 5000 to the target; a debit on it has plus 0 and subtracts.
  const int32_t plus = debit ? 0 : 1;
  if (side == plus) row->Add(c, amount);
  if (side == 1 - plus) row->Add(c, -amount);
  return true;
}

// Starts from the debit account's own row and lets "FlgH" 11 or 14 replace it by a fixed row. If
// the fixed row is absent the account's own row stays, and the result is null when neither exists.
TBreakdownRow* TLinePoster::DebitSideTarget(const TLine& line, int32_t dH, int32_t cG) {
  TBreakdownRow* t = FFundFlow.Find(1, 1, line.Lcode);
  if (dH == 11) {
    if (TBreakdownRow* r = FFundFlow.Find(1, 1, "-1011")) t = r;
  }
  if (dH == 14 && cG != 1) {
    if (TBreakdownRow* r = FFundFlow.Find(1, 1, "-1020")) t = r;
  }
  return t;
}

// The credit counterpart: "FlgH" 12, 13 or 18 selects a replacement row, used only if the chart
// has it. The result may be null.
TBreakdownRow* TLinePoster::CreditSideTarget(const TLine& line, int32_t cH) {
  TBreakdownRow* t = FFundFlow.Find(1, 0, line.Rcode);
  const char* replacement = cH == 13 ? "-0011" : cH == 18 ? "-0012" : cH == 12 ? "-0020" : nullptr;
  if (replacement != nullptr) {
    if (TBreakdownRow* r = FFundFlow.Find(1, 0, replacement)) t = r;
  }
  return t;
}

// Finds a fund-flow side for each account, lets certain "FlgH" values override it, then adds to
// the rows found. Amounts go in positive for a debit on side '0' or a credit on side '1', and
// negative for the opposite sides.
void TLinePoster::FundFlow(const TLine& line, size_t c) {
  const TBreakdownRow* a = FAccounts.Find(1, line.Lcode);
  const TBreakdownRow* b = FAccounts.Find(1, line.Rcode);
  const int32_t dG = a ? Flag(a->FlgG) : 0, dH = a ? Flag(a->FlgH) : 0;
  const int32_t dB = a ? Flag(a->FlgB) : 0, dC = a ? Flag(a->FlgC) : 0;
  const int32_t cG = b ? Flag(b->FlgG) : 0, cH = b ? Flag(b->FlgH) : 0;
  const int32_t cB = b ? Flag(b->FlgB) : 0;
  TSide dS = 0, cS = 0;
  if (!line.Lcode.empty()) {
    // The order matters for an account with rows on both sides: a debit prefers '0', a credit
    // prefers '1'. The other side is taken only when the preferred one has no row.
    if (FFundFlow.Find(1, 0, line.Lcode)) {
      dS = '0';
    } else if (FFundFlow.Find(1, 1, line.Lcode)) {
      dS = '1';
    }
  }
  if (!line.Rcode.empty()) {
    if (FFundFlow.Find(1, 1, line.Rcode)) {
      cS = '1';
    } else if (FFundFlow.Find(1, 0, line.Rcode)) {
      cS = '0';
    }
  }
  bool differ = line.L != line.R;
  // These "FlgH" values force the side even when the account has no fund-flow row of its own, and
  // make the line count as fund flow although its amounts agree.
  if (dH == 11 || dH == 14) {
    dS = '1';
    differ = true;
  }
  if (cH == 12 || cH == 13 || cH == 18) {
    cS = '0';
    differ = true;
  }
  const bool fund = dG == 1 || cG == 1 || differ;

  // The branch for lines where a side is still unknown or neither account has "FlgB" 2. It ends in
  // its own return, so the code after it can rely on both sides being set.
  if (!(dS != 0 && cS != 0 && (dB == 2 || cB == 2))) {
    if (dH > 20 && dH <= 80) dS = '0';
    if (!fund) return;
    if (dS == '0') {
      TBreakdownRow* t = FFundFlow.Find(1, 0, line.Lcode);
      // Without a row under its own code, an account with "FlgC" 1 falls back to the row that
      // shares its "FlgH".
      if (t == nullptr && dC == 1 && dH > 20 && dH <= 80) t = FFundFlow.FindH(dH);
      if (t != nullptr) {
        t->Add(c, line.L);
      } else {
        // The missing row is reported with the slip and branch number and the run goes on; the
        // credit side of the line is still posted.
        FSink.Show("伝票番号" + std::to_string(line.SNo) + "枝番" + std::to_string(line.SubNo) +
                       MSG_FUND_FLOW_LINE,
                   {}, fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      }
    } else if (dS == '1') {
      if (TBreakdownRow* t = DebitSideTarget(line, dH, cG)) t->Add(c, -line.L);
    }
    const bool byGroup = cH > 20 && cH < 80;
    if (byGroup) cS = '1';
    if (cS == '1') {
      // A group account is posted through its "FlgH" row and not through its code, whatever side
      // was found for it above.
      TBreakdownRow* t = byGroup ? FFundFlow.FindH(cH) : FFundFlow.Find(1, 1, line.Rcode);
      if (t != nullptr) t->Add(c, line.R);
    } else if (cS == '0') {
      if (TBreakdownRow* t = CreditSideTarget(line, cH)) t->Add(c, -line.R);
    }
    return;
  }
  // Returns only for a line that is not fund flow and has "FlgB" 2 on the debit and 1 on the
  // credit.
  if (!(fund || dB != 2 || cB != 1)) return;
  // Both sides are set by now, so the else branches mean '1' for the debit and '0' for the credit.
  if (dS == '0') {
    if (TBreakdownRow* t = FFundFlow.Find(1, 0, line.Lcode)) t->Add(c, line.L);
  } else {
    if (TBreakdownRow* t = DebitSideTarget(line, dH, cG)) t->Add(c, -line.L);
  }
  if (cS == '1') {
    if (TBreakdownRow* t = FFundFlow.Find(1, 1, line.Rcode)) t->Add(c, line.R);
  } else {
    if (TBreakdownRow* t = CreditSideTarget(line, cH)) t->Add(c, -line.R);
  }
}

void TLinePoster::Finish(size_t keiColumn) {
  for (TBreakdownRow& row : FAccounts.Rows) {
    const int32_t g = Flag(row.FlgG);
    if (g < 12 || g > 14) continue;
    // "FlgG" 13 reads index 1, the sums gathered from the "FlgG" 3 accounts.
    const TSums& sums = FCollect[size_t(g - 12)];
    for (size_t j = 0; j < keiColumn; ++j) row.Add(j, sums[j]);
  }
}

}  // namespace

TRunError TUtiwake::utiwakeCalc1(rtl::TDateTime kdate, rtl::TDateTime sdate, rtl::TDateTime edate,
                                 bool naitoriF) {
  const TAppState& state = FDM.State();
  // Has to run before the journal is opened, so that elimination lines written to it are among
  // those read below.
  if (naitoriF && state.NaitoriMode < 2) TCalc5(FDM).naitoriDenpyou();
  // With the balances as at the period end every line from the fiscal
  // start counts, so a column equals the department's own balance; the
  // period's balances count from the period start.
  const rtl::TDateTime from = FRG3 == 0 ? kdate : sdate;
  TLinePoster poster(FAccounts, FFundFlow, FCodeG921, FCodeG901, size_t(FColumns.ColCount), FSink);

  std::unique_ptr<korval::TKORVALTable> journal = FDM.NewTable(FDM.Work(), "denpyou1");
  journal->Open();
  // The fields are looked up once, and the loop reads them by position: the order of this list and
  // the indexes f[0] to f[11] must change together.
  const fw::TField* const f[12] = {
      journal->FieldByName("FlgT"),     journal->FieldByName("hizuke"),
      journal->FieldByName("FlgU"),     journal->FieldByName("FlgV"),
      journal->FieldByName("Lcode"),    journal->FieldByName("Rcode"),
      journal->FieldByName("LHcode"),   journal->FieldByName("RHcode"),
      journal->FieldByName("Lkingaku"), journal->FieldByName("Rkingaku"),
      journal->FieldByName("SNo"),      journal->FieldByName("Sub_No")};
  const int32_t lines = journal->RecordCount();
  int32_t read = 0;
  for (journal->First(); !journal->Eof(); journal->Next()) {
    // Progress goes out at each hundredth line. OnLines may be unset, so it is tested before both
    // calls.
    if (++read % 100 == 0 && OnLines) OnLines(read, lines);
    const int32_t department = f[0]->IsNull() ? 0 : f[0]->AsInteger();
    // A null department counts as 0 and its line is passed over.
    if (department <= 0) continue;
    const int32_t c =
        department == ELIMINATION ? FColumns.NaitoriColumn() : FColumns.Bpoint(department);
    // A negative index means the breakdown has no column for the line. Skipping it here keeps the
    // cast to size_t below valid.
    if (c < 0) continue;
    const rtl::TDateTime hizuke = f[1]->AsDateTime();
    const int32_t flgU = f[2]->IsNull() ? 0 : f[2]->AsInteger();
    const int32_t flgV = f[3]->IsNull() ? 0 : f[3]->AsInteger();
    if (PlaceOfLine(hizuke, flgU, flgV, from, from, edate, state.SeiriMode == 1 ? 1 : 0,
                    state.MikessaiMode) == TLinePlace::NotCounted) {
      continue;
    }
    TLine line;
    line.Lcode = f[4]->AsString();
    line.Rcode = f[5]->AsString();
    line.LHcode = f[6]->AsString();
    line.RHcode = f[7]->AsString();
    line.L = f[8]->AsCurrency();
    line.R = f[9]->AsCurrency();
    line.SNo = f[10]->AsInteger();
    line.SubNo = f[11]->AsInteger();
    // The first refused line ends the run. What earlier lines added stays in the tables, and
    // Finish is not reached.
    if (!poster.Post(line, size_t(c))) return std::string(MSG_BAD_SUB_ACCOUNT);
  }
  if (OnLines) OnLines(0, 0);
  poster.Finish(size_t(FColumns.KeiColumn()));
  return {};
}

}  // namespace app::totals
