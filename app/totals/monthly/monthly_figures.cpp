/*
 * Computes the monthly report in memory and writes it back to "Mtukibetu". The rows in FRows are
 * loaded once, the journal is spread over their month cells, and totals, carries and transfers
 * then work on those same cells until the chosen view is applied. tukibetuSet fixes the order, as
 * each step reads what the earlier ones left. LoadRows must come first because it also sets
 * FTukiCount, the month count the other steps rely on.
 */
#include "app/totals/monthly/monthly_figures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "app/shell/data_module.h"
#include "app/totals/calculator.h"
#include "app/totals/monthly/monthly_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

constexpr size_t NO_ROW = SIZE_MAX;

std::optional<int32_t> IntOf(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

TCurrency MoneyOf(const fw::TField& field) {
  return field.IsNull() ? TCurrency() : field.AsCurrency();
}

void Store(const TMonthCell& cell, fw::TField& field) {
  if (cell) {
    field.SetAsCurrency(*cell);
  } else {
    field.Clear();
  }
}

// Empty when both are empty, otherwise their sum.
TMonthCell Plus(const TMonthCell& a, const TMonthCell& b) {
  if (!a && !b) return std::nullopt;
  return a.value_or(TCurrency()) + b.value_or(TCurrency());
}

// The sub-account code of a line as a number; 0 when it is none.
int32_t SubAccountNumber(const std::string& code) { return rtl::StrToIntDef(code, 0); }

// The period stored by the period dialog; false when there is none.
bool StoredPeriod(TDM& dm, rtl::TDateTime& from, rtl::TDateTime& to) {
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  if (head->IsEmpty()) return false;
  const fw::TField& s = *head->FieldByName("自期日");
  const fw::TField& e = *head->FieldByName("至期日");
  if (s.IsNull() || e.IsNull()) return false;
  from = s.AsDateTime();
  to = e.AsDateTime();
  return true;
}

}  // namespace

int32_t TTukibetuCalc::TukiStartCol() const noexcept { return app::totals::TukiStartCol; }

bool TTukibetuCalc::tukibetuSet(TMonthlyView view, bool zougenKurikoshi) {
  FDM.WtukibetuCopy();
  LoadRows();
  if (!Spread()) {
    // Lines before the one that stopped the spread are already in the cells, so the months are
    // emptied to keep a partial report from being saved.
    ClearMonths();
    Mark();
    Save();
    return false;
  }
  ActivityResult();
  std::vector<TMonthRow*> activity, balance;
  for (TMonthRow& row : FRows) {
    if (row.B() == 2) activity.push_back(&row);
    if (row.B() == 1) balance.push_back(&row);
  }
  tukibetuKei(activity);
  // Carrying follows the activity totals, which therefore leave the carried openings out, and
  // precedes ClassTransfers, which hands the row 111 amounts on to row 110. The transfers in turn
  // must precede the balance totals, so that these take them in.
  if (zougenKurikoshi && view == TMonthlyView::Changes) CarryRows();
  ClassTransfers();
  tukibetuKeiBS(balance);
  ApplyView(view, zougenKurikoshi);
  Mark();
  Save();
  return true;
}

void TTukibetuCalc::LoadRows() {
  FRows.clear();
  std::unique_ptr<korval::TKORVALTable> report = FDM.NewTable(FDM.Work(), "Mtukibetu");
  report->SetIndexName("");
  report->Open();
  // The months are the columns from the start column on, less the last one, "計". If they began at
  // column 10 of a table with 23 fields, there would be 23 - 10 - 1 = 12.
  FTukiCount = std::max(0, report->FieldCount() - TukiStartCol() - 1);
  std::unordered_map<std::string, TCurrency> openings;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
    kamoku->Open();
    const fw::TField& code = *kamoku->FieldByName("code");
    const fw::TField& zen = *kamoku->FieldByName("前残高");
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      if (!zen.IsNull()) openings[code.AsString()] = zen.AsCurrency();
    }
  }
  const fw::TField& code = *report->Fields(0);
  const fw::TField& name = *report->Fields(1);
  const fw::TField& flgA = *report->FieldByName("FlgA");
  const fw::TField& flgB = *report->FieldByName("FlgB");
  const fw::TField& flgC = *report->FieldByName("FlgC");
  const fw::TField& flgD = *report->FieldByName("FlgD");
  const fw::TField& flgE = *report->FieldByName("FlgE");
  const fw::TField& flgG = *report->FieldByName("FlgG");
  for (report->First(); !report->Eof(); report->Next()) {
    TMonthRow row;
    row.Code = code.AsString();
    row.Name = name.AsString();
    // An empty "FlgA" must not turn into "0", or the row would be summed as an input row.
    row.Level = flgA.IsNull() ? std::string() : std::to_string(flgA.AsInteger());
    row.FlgB = IntOf(flgB);
    row.FlgC = IntOf(flgC);
    row.FlgD = IntOf(flgD);
    row.FlgE = IntOf(flgE);
    row.FlgG = IntOf(flgG);
    // Paired by code: a department's chart that lacks an account of the
    // work table simply has no opening for it.
    if (const auto it = openings.find(row.Code); it != openings.end()) row.Zen = it->second;
    // The extra cell is "計". Cells start empty, so month figures already in the table do not enter
    // the new ones.
    row.Cells.assign(size_t(FTukiCount) + 1, std::nullopt);
    FRows.push_back(std::move(row));
  }
}

bool TTukibetuCalc::Spread() {
  rtl::TDateTime start = 0, end = 0;
  if (!StoredPeriod(FDM, start, end)) return true;  // no period: nothing is counted
  // The receiving rows of the sub-accounts, the last in code order.
  std::array<size_t, 6> receivers921;
  std::array<size_t, 19> receivers901;
  receivers921.fill(NO_ROW);
  receivers901.fill(NO_ROW);
  std::unordered_map<std::string, size_t> byCode;
  for (size_t i = 0; i < FRows.size(); ++i) {
    const TMonthRow& row = FRows[i];
    // For a repeated code emplace keeps the first row, while the receivers below keep the last.
    byCode.emplace(row.Code, i);
    const int32_t g = row.G();
    if (g >= 921 && g <= 926) receivers921[size_t(g - 921)] = i;
    // Activity rows can carry 901 to 919 as well, which ClassTransfers sums, so a receiver must
    // also be a credit-side balance row.
    if (row.B() == 1 && row.FlgC == 1 && g >= 901 && g <= 919) receivers901[size_t(g - 901)] = i;
  }
  auto find = [&](const std::string& code) {
    const auto it = byCode.find(code);
    return it == byCode.end() ? nullptr : &FRows[it->second];
  };
  auto receiver = [&](int32_t n) -> TMonthRow* {
    size_t at = NO_ROW;
    if (n >= 921 && n <= 926) at = receivers921[size_t(n - 921)];
    if (n >= 901 && n <= 919) at = receivers901[size_t(n - 901)];
    return at == NO_ROW ? nullptr : &FRows[at];
  };

  const TAppState& state = FDM.State();
  std::unique_ptr<korval::TKORVALTable> journal = FDM.NewTable(FDM.Work(), "denpyou1");
  journal->Open();
  const fw::TField& hizuke = *journal->FieldByName("hizuke");
  const fw::TField& flgT = *journal->FieldByName("FlgT");
  const fw::TField& flgU = *journal->FieldByName("FlgU");
  const fw::TField& flgV = *journal->FieldByName("FlgV");
  const fw::TField& lcode = *journal->FieldByName("Lcode");
  const fw::TField& rcode = *journal->FieldByName("Rcode");
  const fw::TField& lhcode = *journal->FieldByName("LHcode");
  const fw::TField& rhcode = *journal->FieldByName("RHcode");
  const fw::TField& lkingaku = *journal->FieldByName("Lkingaku");
  const fw::TField& rkingaku = *journal->FieldByName("Rkingaku");
  for (journal->First(); !journal->Eof(); journal->Next()) {
    if (flgT.IsNull() || flgT.AsInteger() <= 0 || hizuke.IsNull()) continue;
    const rtl::TDateTime date = hizuke.AsDateTime();
    if (date < start || date > end) continue;
    if (state.MikessaiMode == 1 && IntOf(flgV) == 1) continue;
    if (state.SeiriMode == 1 && IntOf(flgU) == 1) continue;
    const int32_t month = MonthIndexOf(date, start);
    // A date inside the period can still lie beyond the table's month columns. Index FTukiCount is
    // the "計" cell, so going on would post a month there or past the end.
    if (month < 0 || month >= FTukiCount) return Stop(OutsideMonthsText);
    const size_t k = size_t(month);

    // Debit side: an amount on a debit-side account increases it.
    if (TMonthRow* row = find(lcode.AsString())) {
      TCurrency amount;
      if (row->DebitSide()) amount = MoneyOf(lkingaku);
      // A debit of 500 on a credit-side account counts as -500. An account on neither side gets 0,
      // which leaves an empty cell empty.
      if (row->CreditSide()) amount = -MoneyOf(lkingaku);
      AddToCell(row->Cells[k], amount);
      const int32_t g = row->G();
      if (g == 11 || g == 920) {
        // A code that is no number reads as 0, which is outside both ranges and stops the run.
        const int32_t n = SubAccountNumber(lhcode.AsString());
        const bool inRange = g == 11 ? n >= 921 && n <= 926 : n >= 901 && n <= 919;
        if (!inRange) return Stop(MSG_BAD_SUB_ACCOUNT);
        // A valid number without a receiving row is no error; the amount then stays on the account
        // alone. The sign is that of the account's side, not the receiver's.
        if (TMonthRow* target = receiver(n)) AddToCell(target->Cells[k], amount);
      }
    }
    // Credit side: the mirror image; only "FlgG" 11 repeats it.
    if (TMonthRow* row = find(rcode.AsString())) {
      TCurrency amount;
      if (row->CreditSide()) amount = MoneyOf(rkingaku);
      if (row->DebitSide()) amount = -MoneyOf(rkingaku);
      AddToCell(row->Cells[k], amount);
      if (row->G() == 11) {
        const int32_t n = SubAccountNumber(rhcode.AsString());
        if (n < 921 || n > 926) return Stop(MSG_BAD_SUB_ACCOUNT);
        if (TMonthRow* target = receiver(n)) AddToCell(target->Cells[k], amount);
      }
    }
  }
  return true;
}

bool TTukibetuCalc::Stop(const char* text) {
  FSink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

void TTukibetuCalc::ActivityResult() {
  std::vector<TCurrency> result(static_cast<size_t>(FTukiCount));
  for (const TMonthRow& row : FRows) {
    if (row.Level != "0" || row.B() != 2) continue;
    // A "FlgG" 119 row counts as credit whatever its side. Credit 1000, debit 700 and a 119 row of
    // 50 give 350 for the month.
    const bool credit = row.G() == 119 || row.CreditSide();
    const bool debit = !credit && row.DebitSide();
    for (size_t k = 0; k < result.size(); ++k) {
      if (credit) result[k] += row.Amount(k);
      if (debit) result[k] -= row.Amount(k);
    }
  }
  for (TMonthRow& row : FRows) {
    if (row.G() != 120) continue;
    // Row 120 gets a figure even when it is 0. Its "計" cell is left to ApplyView.
    for (size_t k = 0; k < result.size(); ++k) row.Cells[k] = result[k];
  }
}

void TTukibetuCalc::CarryRows() {
  // For each month and "計": row 112 receives what row 111 held at the end
  // of the month before ("前残高" before the first), and row 111 adds it.
  const size_t cells = FRows.empty() ? 0 : FRows.front().Cells.size();
  // Months must go left to right, as each reads the finished row 111 of the month before. An
  // opening of 100 with changes of 20 and -30 gives row 112 100 and 120, and row 111 120 and 90.
  // The walk runs upward, so row 112 finds its supply only in a row 111 standing below it.
  for (size_t k = 0; k < cells; ++k) {
    TMonthCell supply;
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it) {
      if (it->G() == 111) supply = k == 0 ? it->Zen : it->Cells[k - 1];
      if (it->G() == 112) it->Cells[k] = supply.value_or(TCurrency());
    }
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it) {
      if (it->G() != 111) continue;
      it->Cells[k] = Plus(it->Cells[k], supply);
      break;
    }
  }
}

void TTukibetuCalc::ClassTransfers() {
  const size_t months = size_t(FTukiCount);
  std::vector<TCurrency> carried(months);
  std::array<std::vector<TCurrency>, 19> classes;
  classes.fill(std::vector<TCurrency>(months));
  // The upward walk lets the rows below feed those above: row 111 must stand below row 110, and
  // the activity rows of a class below its balance row. Activity rows of 40 and 60 in class 901
  // raise a balance row of 500 to 600. "計" is left out because ApplyView rebuilds it.
  for (auto it = FRows.rbegin(); it != FRows.rend(); ++it) {
    TMonthRow& row = *it;
    const int32_t g = row.G();
    if (g == 111) {
      for (size_t k = 0; k < months; ++k) carried[k] = row.Amount(k);
    }
    if (g == 110) {
      for (size_t k = 0; k < months; ++k) AddToCell(row.Cells[k], carried[k]);
    }
    if (g >= 901 && g <= 919) {
      std::vector<TCurrency>& sum = classes[size_t(g - 901)];
      if (row.B() == 2) {
        for (size_t k = 0; k < months; ++k) sum[k] += row.Amount(k);
      } else if (row.B() == 1) {
        for (size_t k = 0; k < months; ++k) AddToCell(row.Cells[k], sum[k]);
      }
    }
  }
}

void TTukibetuCalc::ApplyView(TMonthlyView view, bool zougenKurikoshi) {
  const size_t months = size_t(FTukiCount);
  for (TMonthRow& row : FRows) {
    TMonthCell& kei = row.Cells[months];
    if (view == TMonthlyView::Cumulative) {
      // An opening of 100 with changes of 20 and -30 shows 120 and 90; row 130 starts without its
      // opening. CarryRows is not run for this view, so row 111 does not count its opening twice.
      TMonthCell running = row.G() == 130 ? TMonthCell() : row.Zen;
      for (size_t k = 0; k < months; ++k) {
        row.Cells[k] = Plus(running, row.Cells[k]);
        running = row.Cells[k];
      }
      kei.reset();
      continue;
    }
    kei.reset();
    for (size_t k = 0; k < months; ++k) kei = Plus(kei, row.Cells[k]);
    if (zougenKurikoshi && months > 0) {
      // Carried rows hold balances, not changes, so their months cannot be summed. "計" takes the
      // first month's opening for row 112 and the last month's closing for row 111.
      if (row.G() == 112) kei = row.Cells[0];
      if (row.G() == 111) kei = row.Cells[months - 1];
    }
  }
}

void TTukibetuCalc::Mark() {
  const size_t months = size_t(FTukiCount);
  for (TMonthRow& row : FRows) {
    // Level "9" rows are marked regardless of amounts, others by one month that is not 0. The
    // cells already show the view, so in the cumulative one an opening alone can mark a row.
    row.Kubun = row.Level == "9";
    for (size_t k = 0; k < months && !row.Kubun; ++k) row.Kubun = row.Amount(k) != TCurrency();
  }
}

void TTukibetuCalc::ClearMonths() {
  // The cell count must stay, because Save writes as many columns as there are cells and so blanks
  // the old figures.
  for (TMonthRow& row : FRows) row.Cells.assign(row.Cells.size(), std::nullopt);
}

void TTukibetuCalc::Save() {
  korval::TKORVALDatabase& work = FDM.Work();
  std::unique_ptr<korval::TKORVALTable> report = FDM.NewTable(work, "Mtukibetu");
  report->SetIndexName("");
  report->Open();
  // Inside a caller's transaction nothing is committed or rolled back here; a failure is passed on
  // for the caller to settle.
  const bool own = !work.InTransaction();
  if (own) work.StartTransaction({"Mtukibetu"});
  try {
    fw::TField& kubun = *report->FieldByName("kubun");
    fw::TField& zen = *report->FieldByName("前残高");
    size_t i = 0;
    // Rows are paired by position, not by code, so the table must be read in the same order as in
    // LoadRows, with the same index setting and no rows added or removed in between.
    for (report->First(); !report->Eof() && i < FRows.size(); report->Next(), ++i) {
      const TMonthRow& row = FRows[i];
      report->Edit();
      Store(row.Zen, zen);
      for (size_t k = 0; k < row.Cells.size(); ++k) {
        Store(row.Cells[k], *report->Fields(TukiStartCol() + int(k)));
      }
      if (row.Kubun) {
        kubun.SetAsInteger(1);
      } else {
        kubun.Clear();
      }
      report->Post();
    }
    if (own) work.Commit(false);
  } catch (...) {
    if (own) work.Rollback();
    throw;
  }
}

}  // namespace app::totals
