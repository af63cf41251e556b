// Level totals, special rows, balances and ratios of the work account
// tables, and the final filling of empty amounts.
#include <array>
#include <memory>
#include <vector>

#include "app/shell/data_module.h"
#include "app/totals/calculator.h"
#include "app/totals/name_shortening.h"
#include "app/totals/work_rows.h"
#include "app/totals/work_transaction.h"
#include "engine/components/korval_table.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// The nine columns the roll-ups carry: "予算" … "差異２".
constexpr std::array<TMoney, 9> NINE = {
    TMoney::Yosan,     TMoney::ZenZandaka,    TMoney::Karikata,
    TMoney::Kashikata, TMoney::Zandaka,       TMoney::ZandakaGoukei,
    TMoney::Sai,       TMoney::ZennenJisseki, TMoney::Sai2};
// "前残高" … "差異２": what the activity groups carry into balance-sheet rows.
constexpr std::array<TMoney, 8> FROM_OPENING = {
    TMoney::ZenZandaka,    TMoney::Karikata, TMoney::Kashikata,     TMoney::Zandaka,
    TMoney::ZandakaGoukei, TMoney::Sai,      TMoney::ZennenJisseki, TMoney::Sai2};

// The array runs parallel to NINE: index 0 is the budget, 1 the opening and 7 the prior-year
// actual. NetTotals addresses columns by these numbers, so the order of NINE must not change
// alone.
struct TSums {
  std::array<TCurrency, 9> Values{};
  void Add(const TWorkRow& row) {
    for (size_t i = 0; i < NINE.size(); ++i) Values[i] += row.Get(NINE[i]);
  }
  void AddTo(TSums& other) const {
    for (size_t i = 0; i < NINE.size(); ++i) other.Values[i] += Values[i];
  }
  void GiveTo(TWorkRow& row) const {
    for (size_t i = 0; i < NINE.size(); ++i) row.Set(NINE[i], Values[i]);
  }
  void Reset() { Values = {}; }
};

bool InputRow(const TWorkRow& row) { return row.FlgA == 0; }
bool UpToActivity(const TWorkRow& row) { return row.FlgB.has_value() && *row.FlgB <= 2; }

// Walks `rows` passing `filter`, forward or backward.
template <class Filter, class Visit>
void Walk(std::vector<TWorkRow>& rows, bool forward, Filter filter, Visit visit) {
  if (forward) {
    for (TWorkRow& row : rows)
      if (filter(row)) visit(row);
  } else {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (filter(*it)) visit(*it);
  }
}

// Works on the caller's rows in place. The balancing sums are members that no step sets back to
// zero, so an object serves for one Run; a second would add to them again.
class TRollUps {
public:
  TRollUps(std::vector<TWorkRow>& rows, bool shortenNames, bool forward)
      : FRows(rows), FShorten(shortenNames), FForward(forward) {}

  void Run() {
    // Comes first because it changes balance-sheet debits and credits that Balancing then sums.
    ActivityGroups();
    // Must precede the totals, which count the filled row 110 as an input row when its FlgA is 0,
    // and Rows130, which reads the sums left in the members.
    Balancing();
    Headers();
    Subtotals();
    GroupTotals();
    NetTotals();
    Rows130();
    // The totals so far carry debits and credits; balances, differences and ratios are derived
    // from them here, and Combinations then needs the balances.
    Balances();
    Combinations();
  }

private:
  void Shorten(TWorkRow& row) const {
    if (FShorten) row.Name = surashdori(row.Name);
  }
  // Activity-statement rows of a group 901-919 add into the balance-sheet
  // rows of the same group placed before them in code order.
  void ActivityGroups() {
    std::array<std::array<TCurrency, 8>, 19> sums{};
    // Going backward, the activity rows with their higher codes are met first. A group's sum is
    // not cleared when used, so several balance-sheet rows of one group would each get it in full.
    // With 4500 credited by 400 in group 905, row 1300 gains a credit of 400.
    Walk(
        FRows, false, [](const TWorkRow&) { return true; },
        [&](TWorkRow& row) {
          const int32_t g = Flag(row.FlgG);
          if (g < 901 || g > 919) return;
          std::array<TCurrency, 8>& group = sums[size_t(g - 901)];
          if (row.FlgB == 2) {
            for (size_t i = 0; i < 8; ++i) group[i] += row.Get(FROM_OPENING[i]);
          } else if (row.FlgB == 1) {
            for (size_t i = 0; i < 8; ++i) row.Add(FROM_OPENING[i], group[i]);
          }
        });
  }
  // The balancing row "FlgG" 110 of the balance sheet: the input rows before
  // it, debits and credits crossed.
  void Balancing() {
    Walk(
        FRows, true, [](const TWorkRow& row) { return row.FlgB == 1; },
        [&](TWorkRow& row) {
          const int32_t g = Flag(row.FlgG);
          if (InputRow(row) && g != 110) {
            const int32_t side = Flag(row.FlgC);
            if (side == 0) FOpening += row.Get(TMoney::ZenZandaka);
            if (side == 1) FOpening -= row.Get(TMoney::ZenZandaka);
            // Crossed, so that the balancing row offsets the rows before it. Cash with debit
            // 150000 and credit 60000 and a payable with credit 10000 give FDebit 70000 and
            // FCredit 150000, from which Balances makes 80000.
            FDebit += row.Get(TMoney::Kashikata);
            FCredit += row.Get(TMoney::Karikata);
            if (side == 0) FPrior += row.Get(TMoney::ZennenJisseki);
            if (side == 1) FPrior -= row.Get(TMoney::ZennenJisseki);
          }
          // The sums are not reset here: rows after 110 keep adding, and Rows130 sees those of the
          // whole balance sheet.
          if (g == 110) {
            row.Set(TMoney::Yosan, {});
            row.Set(TMoney::ZenZandaka, FOpening);
            row.Set(TMoney::Karikata, FDebit);
            row.Set(TMoney::Kashikata, FCredit);
            row.Set(TMoney::Zandaka, {});
            row.Set(TMoney::ZandakaGoukei, {});
            row.Set(TMoney::Sai, {});
            row.Set(TMoney::ZennenJisseki, FPrior);
            row.Set(TMoney::Sai2, {});
          }
        });
  }
  // A level-1 row sums the sub-items ("FlgE" 1) that follow it.
  void Headers() {
    TSums sums;
    // Walking backward meets the sub-items before their header. Sub-items with openings of 500 and
    // 300 give the header 800, and the reset then starts anew for the header above.
    Walk(FRows, false, UpToActivity, [&](TWorkRow& row) {
      Shorten(row);
      if (InputRow(row) && row.FlgE == 1) sums.Add(row);
      if (row.FlgA == 1) {
        sums.GiveTo(row);
        sums.Reset();
      }
    });
  }
  void Subtotals() {
    TSums t2, t3;
    // Forward, a subtotal sums rows placed before it; backward, those after it. Input rows go into
    // both sums, and a level-2 row clears only t2, so a level-3 total spans the level-2 rows
    // within it. Levels 4 to 8 end both sums without taking them.
    Walk(FRows, FForward, UpToActivity, [&](TWorkRow& row) {
      Shorten(row);
      const int32_t a = Flag(row.FlgA);
      if (!row.FlgA) return;
      if (a >= 4 && a <= 8) {
        t2.Reset();
        t3.Reset();
      } else if (a == 3) {
        t3.GiveTo(row);
        t2.Reset();
        t3.Reset();
      } else if (a == 2) {
        t2.GiveTo(row);
        t2.Reset();
      } else if (a == 0) {
        t2.Add(row);
        t3.Add(row);
      }
    });
  }
  void GroupTotals() {
    TSums g, s, act;
    Walk(FRows, true, UpToActivity, [&](TWorkRow& row) {
      Shorten(row);
      if (!row.FlgA) return;
      const int32_t a = *row.FlgA;
      if (a >= 6 && a <= 8) {
        // The section sum s is kept, so a further level 6 to 8 row directly after shows the same
        // figures. After a level-5 row, which clears it, the section is empty.
        s.GiveTo(row);
        g.Reset();
        act.Reset();
      } else if (a == 51) {
        act.GiveTo(row);
        act.Reset();
      } else if (a == 5) {
        s.GiveTo(row);
        s.Reset();
        g.Reset();
      } else if (a == 4) {
        g.GiveTo(row);
        g.Reset();
        // A debit level-4 row of the balance sheet closes the section as well as its group. After
        // such a row has shown 342, inputs of 1000 and 10 give the next level-5 row 1010, even
        // with a credit level-4 row between them.
        if (row.FlgB == 1 && Flag(row.FlgC) == 0) s.Reset();
      } else if (a == 0) {
        g.Add(row);
        s.Add(row);
        if (row.FlgB == 2) act.Add(row);
      }
    });
  }
  // The activity statement's totals as net amounts: expense budgets,
  // openings and prior-year actuals count against the income ones.
  void NetTotals() {
    TSums n6, n7, n8;
    Walk(
        FRows, true, [](const TWorkRow& row) { return row.FlgB == 2; },
        [&](TWorkRow& row) {
          if (!row.FlgA) return;
          const int32_t a = *row.FlgA;
          if (a == 0) {
            TSums one;
            one.Add(row);
            if (Flag(row.FlgC) == 0) {
              // Budget, opening and prior-year actual change sign. Debit and credit stay as they
              // are because Balances takes credit less debit for these totals. Income budgets of
              // 120000 and expense budgets of 70000 give 50000.
              for (size_t i : {size_t(0), size_t(1), size_t(7)}) one.Values[i] = -one.Values[i];
            }
            one.AddTo(n6);
            one.AddTo(n7);
            one.AddTo(n8);
          } else if (a == 8) {
            // n8 is not cleared and runs from the start of the statement; n7 restarts after a
            // level 7 or 8 row, n6 after a level 6, 7 or 8 row.
            n8.GiveTo(row);
            n7.Reset();
            n6.Reset();
          } else if (a == 7) {
            n7.GiveTo(row);
            n6.Reset();
          } else if (a == 6) {
            n6.GiveTo(row);
            n6.Reset();
          }
        });
  }
  // "FlgG" 130 shows the balancing sums, or those of a "FlgG" 131 row after
  // it.
  void Rows130() {
    TCurrency opening = FOpening, debit = FDebit, credit = FCredit;
    // Backward, so that a 131 row placed after the 130 row is read first and replaces the default
    // sums. The prior-year figure comes from the balancing walk in either case.
    Walk(
        FRows, false, [](const TWorkRow&) { return true; },
        [&](TWorkRow& row) {
          const int32_t g = Flag(row.FlgG);
          if (g == 131) {
            opening = row.Get(TMoney::ZenZandaka);
            debit = row.Get(TMoney::Karikata);
            credit = row.Get(TMoney::Kashikata);
          } else if (g == 130) {
            row.Set(TMoney::ZenZandaka, opening);
            row.Set(TMoney::Karikata, debit);
            row.Set(TMoney::Kashikata, credit);
            row.Set(TMoney::ZennenJisseki, FPrior);
          }
        });
  }
  void Balances() {
    for (TWorkRow& row : FRows) {
      const int32_t a = Flag(row.FlgA);
      const bool total = row.FlgA && a >= 6 && a <= 8;
      const TCurrency debit = row.Get(TMoney::Karikata), credit = row.Get(TMoney::Kashikata);
      if (row.FlgC == 0) row.Set(TMoney::Zandaka, debit - credit);
      // Overrides the line above for totals marked as debit rows: a level-6 activity row with
      // debit 70000 and credit 150000 shows 80000 and not -80000.
      if (row.FlgC == 1 || (UpToActivity(row) && total) || (row.FlgH == 100 && row.FlgA == 6) ||
          row.FlgG == 130) {
        row.Set(TMoney::Zandaka, credit - debit);
      }
      row.Set(TMoney::ZandakaGoukei, row.Get(TMoney::ZenZandaka) + row.Get(TMoney::Zandaka));
      const TCurrency balance = row.Get(TMoney::ZandakaGoukei);
      row.Set(TMoney::Sai2, balance - row.Get(TMoney::ZennenJisseki));
      // With an opening sum of 1100, debit 1000 and credit 2400 the balance is 2500; then the
      // opening shown becomes the row's own 700 and the difference 1800.
      if (row.FlgG == 130) {
        // The opening shown is the one brought forward; the balance was
        // computed with the sums of the balancing walk.
        row.Cell(TMoney::ZenZandaka) = row.Cell(TMoney::KisyuKurikoshi);
        row.Set(TMoney::Sai, balance - row.Get(TMoney::KisyuKurikoshi));
      } else if (row.FlgB == 2) {
        row.Set(TMoney::Sai, row.Get(TMoney::Yosan) - balance);
      } else {
        row.Set(TMoney::Sai, balance - row.Get(TMoney::ZenZandaka));
      }
      if (row.FlgB && *row.FlgB >= 2) {
        row.Hi = Ratio(balance, row.Get(TMoney::Yosan), row.Hi);
        row.JissekiHi = Ratio(balance, row.Get(TMoney::ZennenJisseki), row.JissekiHi);
      }
    }
  }
  // balance / base as per cent; above 1000 empty; no base: unchanged.
  static std::optional<double> Ratio(TCurrency balance, TCurrency base,
                                     std::optional<double> unchanged) {
    // Keeps a zero base out of the division. Otherwise 150000 against 120000 gives 125; exactly
    // 1000 is still shown, and negative ratios have no lower limit.
    if (base == TCurrency()) return unchanged;
    const double ratio = double(balance.Raw()) / double(base.Raw()) * 100.0;
    if (ratio > 1000.0) return std::nullopt;
    return ratio;
  }
  void Combinations() {
    constexpr std::array<TMoney, 5> FIVE = {TMoney::ZenZandaka, TMoney::Karikata, TMoney::Kashikata,
                                            TMoney::Zandaka, TMoney::ZandakaGoukei};
    std::array<TCurrency, 5> r111{}, r150{}, r151{};
    // Row order matters: a 152 or 153 row sees the latest 111, 150 and 151 rows before it, and
    // zero for one not yet met.
    for (TWorkRow& row : FRows) {
      const int32_t g = Flag(row.FlgG);
      std::array<TCurrency, 5>* remembered = g == 111   ? &r111
                                             : g == 150 ? &r150
                                             : g == 151 ? &r151
                                                        : nullptr;
      if (remembered != nullptr) {
        for (size_t i = 0; i < 5; ++i) (*remembered)[i] = row.Get(FIVE[i]);
      } else if (g == 152) {
        for (size_t i = 0; i < 5; ++i) row.Set(FIVE[i], r151[i] + r111[i]);
      } else if (g == 153) {
        for (size_t i = 0; i < 5; ++i) {
          const bool movement = FIVE[i] == TMoney::Karikata || FIVE[i] == TMoney::Kashikata;
          // Openings and balances subtract while movements add: openings of 100 and 30 give 70.
          row.Set(FIVE[i], movement ? r150[i] + r151[i] : r150[i] - r151[i]);
        }
      }
    }
  }

  std::vector<TWorkRow>& FRows;
  bool FShorten;
  bool FForward;
  // The balancing walk's sums, read again by the "FlgG" 130 walk.
  TCurrency FOpening, FDebit, FCredit, FPrior;
};

void FundFlowBalances(std::vector<TWorkRow>& rows) {
  for (TWorkRow& row : rows) {
    const int32_t a = Flag(row.FlgA);
    const TCurrency debit = row.Get(TMoney::Karikata), credit = row.Get(TMoney::Kashikata);
    if (row.FlgC == 0 || row.FlgC == 1) {
      const bool creditSide = row.FlgC == 1 || (UpToActivity(row) && row.FlgA && a >= 6 && a <= 8);
      row.Set(TMoney::Zandaka, creditSide ? credit - debit : debit - credit);
      row.Set(TMoney::ZandakaGoukei, row.Get(TMoney::ZenZandaka) + row.Get(TMoney::Zandaka));
    }
    row.Set(TMoney::Sai, row.Get(TMoney::Yosan) - row.Get(TMoney::ZandakaGoukei));
    const TCurrency budget = row.Get(TMoney::Yosan);
    // Without a budget, for FlgB up to 1 and for level 5 the ratio stays as loaded. Unlike Ratio,
    // this one also empties values below -999.
    if (budget != TCurrency() && Flag(row.FlgB) > 1 && a != 5) {
      const double ratio =
          double(row.Get(TMoney::ZandakaGoukei).Raw()) / double(budget.Raw()) * 100.0;
      row.Hi = ratio > 1000.0 || ratio < -999.0 ? std::nullopt : std::optional<double>(ratio);
    }
  }
}

}  // namespace

void TCalc1::Calc2(bool) {
  const TAppState& state = FDM.State();
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  TWorkRows accounts = TWorkRows::Load(*kamoku, TWorkTableKind::Accounts);
  // The general ledger keeps the names whole.
  const bool shorten = MotocyouCalc != 1;
  TRollUps(accounts.Rows, shorten, state.KamokuOrderFwd).Run();
  std::unique_ptr<korval::TKORVALTable> kamoku2 = FDM.NewTable(FDM.Work(), "kamoku2");
  TWorkRows fundFlow = TWorkRows::Load(*kamoku2, TWorkTableKind::FundFlow);
  FundFlowBalances(fundFlow.Rows);
  InWorkTransaction(FDM.Work(), {"kamoku", "kamoku2"}, [&] {
    accounts.Save(*kamoku);
    fundFlow.Save(*kamoku2);
  });
}

// Has to follow Calc2, whose Balances step sets amounts in heading rows too; run earlier, the
// clearing done here would be overwritten.
void TCalc1::CalcC() {
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  TWorkRows accounts = TWorkRows::Load(*kamoku, TWorkTableKind::Accounts);
  for (TWorkRow& row : accounts.Rows) {
    // "当初予算" … "差異２" hold amounts; heading rows show nothing.
    for (size_t m = 0; m <= size_t(TMoney::Sai2); ++m) {
      if (!row.Money[m]) row.Money[m] = TCurrency();
    }
    // Comes after the zero filling, so that headings and rows without a level end up empty, ratios
    // included.
    if (!row.FlgA || *row.FlgA == 9) {
      row.Money = {};
      row.Hi.reset();
      row.JissekiHi.reset();
    }
  }
  InWorkTransaction(FDM.Work(), {"kamoku"}, [&] { accounts.Save(*kamoku); });
}

}  // namespace app::totals
