// The breakdown's level subtotals, statement totals and total columns.
// Every pass holds one running sum per amount column.
#include <algorithm>
#include <functional>

#include "app/shell/data_module.h"
#include "app/totals/breakdown/breakdown.h"

namespace app::totals {

namespace {

using rtl::TCurrency;

// Helpers over sums with one entry per amount column. Rows passed to Add and Set need at least as
// many cells as the sum has entries.
class TPass {
public:
  explicit TPass(size_t columns) : FColumns(columns) {}

  TSums Zero() const { return TSums(FColumns); }
  static void Clear(TSums& s) { std::fill(s.begin(), s.end(), TCurrency()); }
  // Only whether sign is positive matters, not its size. Empty cells are read through Get and so
  // count as 0.
  static void Add(TSums& s, const TBreakdownRow& row, int sign = 1) {
    for (size_t j = 0; j < s.size(); ++j) s[j] += sign > 0 ? row.Get(j) : -row.Get(j);
  }
  // Overwrites the cells, so an empty cell becomes a written 0 when its sum is 0.
  static void Set(TBreakdownRow& row, const TSums& s) {
    for (size_t j = 0; j < s.size(); ++j) row.Amounts[j] = s[j];
  }
  static TSums Of(const TBreakdownRow& row) {
    TSums s(row.Amounts.size());
    Add(s, row);
    return s;
  }

private:
  size_t FColumns;
};

// Walks the rows that `keep` accepts, forward or backward; `onBlock` runs
// before the first row and at every change of "kubun". Every pass starts
// its sums again in each block: a budget never reaches the actual figures,
// nor one block's last rows the next block's first total.
void Walk(std::vector<TBreakdownRow>& rows, bool forward,
          const std::function<bool(const TBreakdownRow&)>& keep,
          const std::function<void(TBreakdownRow&)>& visit,
          const std::function<void()>& onBlock = {}) {
  // No block has the number -1, so the first accepted row counts as a change and runs onBlock.
  int32_t kubun = -1;
  auto step = [&](TBreakdownRow& row) {
    // The filter comes before the block check: a block without accepted rows never runs onBlock.
    // The rows of a block must stand together.
    if (!keep(row)) return;
    if (row.Kubun != kubun) {
      kubun = row.Kubun;
      if (onBlock) onBlock();
    }
    visit(row);
  };
  if (forward) {
    for (TBreakdownRow& row : rows) step(row);
  } else {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) step(*it);
  }
}

// In the level passes FlgA 0 marks the rows that feed the sums, joined by 10 in the fund-flow
// statement. Total rows are not added, so nothing is counted twice.
int32_t A(const TBreakdownRow& r) { return Flag(r.FlgA); }
int32_t B(const TBreakdownRow& r) { return Flag(r.FlgB); }
int32_t C(const TBreakdownRow& r) { return Flag(r.FlgC); }
int32_t G(const TBreakdownRow& r) { return Flag(r.FlgG); }

// Section totals of the statements "FlgB" 3, 4, 6 (levels 8, 7, 6, 4); the
// sums start again in every block.
void SectionPass(std::vector<TBreakdownRow>& rows, const TPass& p) {
  // A separate walk for each section keeps the inputs of one statement out of the totals of
  // another.
  for (int32_t section : {3, 4, 6}) {
    TSums s8 = p.Zero(), s7 = p.Zero(), s6 = p.Zero(), s4 = p.Zero();
    Walk(
        rows, true, [&](const TBreakdownRow& r) { return B(r) == section; },
        [&](TBreakdownRow& r) {
          switch (A(r)) {
            case 8:
              TPass::Set(r, s8);
              TPass::Clear(s7), TPass::Clear(s6), TPass::Clear(s4);
              break;
            // s7 is not cleared here, so level 7 rows accumulate until a level 8 row. Inputs 100
            // and 50, each closed by a level 6 row, show 100 and 50 there and 150 at level 7;
            // after a further 30 the next level 7 row shows 180.
            case 7:
              TPass::Set(r, s7);
              TPass::Clear(s6), TPass::Clear(s4);
              break;
            case 6:
              TPass::Set(r, s6);
              TPass::Clear(s6), TPass::Clear(s4);
              break;
            case 4:
              TPass::Set(r, s4);
              TPass::Clear(s4);
              break;
            case 0:
              for (TSums* s : {&s8, &s7, &s6, &s4}) TPass::Add(*s, r);
              break;
            default:
              break;
          }
        },
        [&] {
          for (TSums* s : {&s8, &s7, &s6, &s4}) TPass::Clear(*s);
        });
  }
}

// The rows "FlgG" 31, 41, 61 repeat the rows 30, 40, 60 that follow them.
void CopyPass(std::vector<TBreakdownRow>& rows, const TPass& p,
              const std::function<bool(const TBreakdownRow&)>& keep) {
  TSums t30 = p.Zero(), t40 = p.Zero(), t60 = p.Zero();
  const auto reset = [&] { TPass::Clear(t30), TPass::Clear(t40), TPass::Clear(t60); };
  // Going backward, the source row is met before the row that repeats it. The saved sums stay in
  // place, so several copies above one source get the same figures, and a copy with no source
  // below it in its block gets zeros.
  Walk(
      rows, false, keep,
      [&](TBreakdownRow& r) {
        switch (G(r)) {
          case 30:
            t30 = TPass::Of(r);
            break;
          case 40:
            t40 = TPass::Of(r);
            break;
          case 60:
            t60 = TPass::Of(r);
            break;
          case 31:
            TPass::Set(r, t30);
            break;
          case 41:
            TPass::Set(r, t40);
            break;
          case 61:
            TPass::Set(r, t60);
            break;
          default:
            break;
        }
      },
      reset);
}

// "FlgA" 1 rows total the rows "FlgE" 1 that follow them.
void IncludedPass(std::vector<TBreakdownRow>& rows, const TPass& p) {
  // The sum is collected from below: rows of 60 and 40 under an FlgA 1 row give it 100. Clearing
  // it there leaves the rows further up to the FlgA 1 row above them.
  TSums e = p.Zero();
  Walk(
      rows, false, [](const TBreakdownRow&) { return true; },
      [&](TBreakdownRow& r) {
        if (A(r) == 1) {
          TPass::Set(r, e);
          TPass::Clear(e);
        } else if (A(r) == 0 && Flag(r.FlgE) == 1) {
          TPass::Add(e, r);
        }
      },
      [&] { TPass::Clear(e); });
}

// Levels 2 and 3, in the chart's order of levels.
void LevelPass(std::vector<TBreakdownRow>& rows, const TPass& p, bool forward) {
  // Both sums take the same inputs, but a level 2 row clears only its own. Walking forward, 10 and
  // 20 give level 2 a 30, a further 5 gives the next one 5, and level 3 then shows 35.
  TSums s2 = p.Zero(), s3 = p.Zero();
  Walk(
      rows, forward, [](const TBreakdownRow&) { return true; },
      [&](TBreakdownRow& r) {
        const int32_t a = A(r);
        // A higher total ends the group, so inputs not yet totalled do not leak into the next
        // level 2 or 3 row.
        if (a >= 4 && a <= 8) {
          TPass::Clear(s2), TPass::Clear(s3);
        } else if (a == 3) {
          TPass::Set(r, s3);
          TPass::Clear(s3), TPass::Clear(s2);
        } else if (a == 2) {
          TPass::Set(r, s2);
          TPass::Clear(s2);
        } else if (a == 0) {
          TPass::Add(s2, r), TPass::Add(s3, r);
        }
      },
      [&] { TPass::Clear(s2), TPass::Clear(s3); });
}

}  // namespace

// The order of the passes matters: group amounts and net assets are entered before the levels that
// may sum them, and copies are taken after their sources are totalled. Call it once for a set of
// entered amounts, because the fund groups are added to cells and a second call would add them
// again.
void TUtiwake::utiwakeCalc2() {
  const TPass p{size_t(FColumns.ColCount)};
  std::vector<TBreakdownRow>& acc = FAccounts.Rows;
  std::vector<TBreakdownRow>& flow = FFundFlow.Rows;
  const TAppState& state = FDM.State();
  const auto all = [](const TBreakdownRow&) { return true; };

  // Hidden rows leave before the first pass, so they reach no total. Erasing shifts the row
  // positions held by the lookups, which is why both tables are indexed again.
  if (!state.FlgH999Out) {
    const auto hidden = [](const TBreakdownRow& r) {
      return Flag(r.FlgH) == 999 || Flag(r.FlgH) == 990;
    };
    acc.erase(std::remove_if(acc.begin(), acc.end(), hidden), acc.end());
    flow.erase(std::remove_if(flow.begin(), flow.end(), hidden), flow.end());
    FAccounts.Index();
    FFundFlow.Index();
  }

  SectionPass(acc, p);
  CopyPass(acc, p, [](const TBreakdownRow& r) { return B(r) >= 2; });
  SectionPass(flow, p);
  // Restricted to the actual block, unlike the account chart above; rows 31, 41 and 61 of the
  // budget blocks are left as they are here.
  CopyPass(flow, p, [](const TBreakdownRow& r) { return r.Kubun == 1; });

  // Fund groups: the balance-sheet rows "FlgG" 901 … 919 take the activity
  // rows of their group in the same block.
  {
    // Slot g - 901 holds a group, so 901 uses slot 0 and 919 slot 18. The vectors are empty until
    // onBlock sizes them, which happens before the first visit.
    std::array<TSums, 19> groups;
    Walk(
        acc, false, all,
        [&](TBreakdownRow& r) {
          const int32_t g = G(r);
          if (g < 901 || g > 919) return;
          TSums& s = groups[size_t(g - 901)];
          if (B(r) == 2) TPass::Add(s, r);
          if (B(r) == 1) {
            // Adds to what the balance-sheet row already holds. The walk is backward, so the
            // activity rows must stand after this row in the block to be included.
            for (size_t j = 0; j < s.size(); ++j) r.Add(j, s[j]);
          }
        },
        [&] {
          for (TSums& s : groups) s = p.Zero();
        });
  }

  // Balance sheet: the net-assets row "FlgG" 110.
  {
    TSums n = p.Zero();
    Walk(
        acc, true, [](const TBreakdownRow& r) { return B(r) == 1; },
        [&](TBreakdownRow& r) {
          // Tested before FlgA so that this row never enters its own sum. With 1000 on side FlgC 0
          // and 600 on the other side above it, it receives 400.
          if (G(r) == 110) {
            TPass::Set(r, n);
          } else if (A(r) == 0) {
            TPass::Add(n, r, C(r) == 0 ? 1 : -1);
          }
        },
        [&] { TPass::Clear(n); });
  }
  IncludedPass(acc, p);
  LevelPass(acc, p, state.KamokuOrderFwd);
  {
    // Three independent spans: pp runs to the next level 4 row, q to the next level 5 row, and r5
    // passes over both and ends only at an FlgA 51 row or a new block. The walk accepts every
    // FlgB, so it also rewrites level 4 rows set by SectionPass.
    TSums pp = p.Zero(), q = p.Zero(), r5 = p.Zero();
    Walk(
        acc, true, all,
        [&](TBreakdownRow& r) {
          const int32_t a = A(r);
          if (a >= 6 && a <= 8) {
            TPass::Clear(pp), TPass::Clear(q);
          } else if (a == 51) {
            TPass::Set(r, r5);
            TPass::Clear(r5);
          } else if (a == 5) {
            TPass::Set(r, q);
            TPass::Clear(q), TPass::Clear(pp);
          } else if (a == 4) {
            TPass::Set(r, pp);
            TPass::Clear(pp);
            // On this side a level 4 row closes the level 5 sum too, so its inputs do not reach a
            // level 5 row further down.
            if (B(r) == 1 && C(r) == 0) TPass::Clear(q);
          } else if (a == 0) {
            TPass::Add(pp, r), TPass::Add(q, r), TPass::Add(r5, r);
          }
        },
        [&] { TPass::Clear(pp), TPass::Clear(q), TPass::Clear(r5); });
  }
  {
    // FlgC 1 counts as plus and other rows as minus. Inputs 500 and -300 give level 6 a 200, then
    // 50 and -100 give the next one -50; level 7 keeps its sum and shows 150.
    TSums a8 = p.Zero(), a7 = p.Zero(), a6 = p.Zero();
    Walk(
        acc, true, [](const TBreakdownRow& r) { return B(r) == 2; },
        [&](TBreakdownRow& r) {
          switch (A(r)) {
            case 8:
              TPass::Set(r, a8);
              TPass::Clear(a7), TPass::Clear(a6);
              break;
            case 7:
              TPass::Set(r, a7);
              TPass::Clear(a6);
              break;
            case 6:
              TPass::Set(r, a6);
              TPass::Clear(a6);
              break;
            case 0:
              for (TSums* s : {&a8, &a7, &a6}) TPass::Add(*s, r, C(r) == 1 ? 1 : -1);
              break;
            default:
              break;
          }
        },
        [&] {
          for (TSums* s : {&a8, &a7, &a6}) TPass::Clear(*s);
        });
  }
  {
    // Row 131 must follow row 130 in the block, since the backward walk has to save it first;
    // without it row 130 gets zeros. Running after the account level passes copies the finished
    // figures.
    TSums stored = p.Zero();
    Walk(
        acc, false, all,
        [&](TBreakdownRow& r) {
          if (G(r) == 131) stored = TPass::Of(r);
          if (G(r) == 130) TPass::Set(r, stored);
        },
        [&] { TPass::Clear(stored); });
  }

  // The fund-flow statement.
  IncludedPass(flow, p);
  LevelPass(flow, p, state.KamokuOrderFwd);
  {
    // b8, b7 and b6 hold signed differences, while i, t and r51 hold plain amounts.
    TSums b8 = p.Zero(), b7 = p.Zero(), b6 = p.Zero(), i = p.Zero(), t = p.Zero(), r51 = p.Zero();
    Walk(
        flow, true, [](const TBreakdownRow& r) { return B(r) == 2; },
        [&](TBreakdownRow& r) {
          switch (A(r)) {
            case 8:
              TPass::Set(r, b8);
              for (TSums* s : {&b7, &b6, &i, &t}) TPass::Clear(*s);
              break;
            case 7:
              TPass::Set(r, b7);
              for (TSums* s : {&b6, &i, &t}) TPass::Clear(*s);
              break;
            case 6:
              // Unlike the account chart, b6 is not cleared here: after a net 200 and then a net
              // -50, successive level 6 rows show 200 and 150.
              TPass::Set(r, b6);
              for (TSums* s : {&b6, &i, &t}) TPass::Clear(*s);
              break;
            case 51:
              // The input rows since the previous "FlgA" 51 row, as the
              // account chart's rows of that level show.
              TPass::Set(r, r51);
              TPass::Clear(r51), TPass::Clear(t);
              break;
            case 5:
              TPass::Set(r, i);
              TPass::Clear(i), TPass::Clear(t);
              break;
            case 4:
              TPass::Set(r, t);
              TPass::Clear(t);
              break;
            case 0:
            case 10: {
              const int sign = C(r) == 1 ? 1 : -1;
              for (TSums* s : {&b8, &b7, &b6}) TPass::Add(*s, r, sign);
              // The level 5 sum takes only side FlgC 1. An 80 there and a 30 on side 0, with no
              // total row between, leave 50 in b8, 80 in i and 110 in t.
              if (C(r) == 1) TPass::Add(i, r);
              TPass::Add(t, r), TPass::Add(r51, r);
              break;
            }
            default:
              break;
          }
        },
        [&] {
          for (TSums* s : {&b8, &b7, &b6, &i, &t, &r51}) TPass::Clear(*s);
        });
  }

  // The group of rows "FlgH" 100 of the actual block.
  {
    // Comes last because it replaces level 4 and 6 figures that earlier passes wrote to these
    // rows. One block is accepted, so no reset is needed; sides of 900 and 650 give level 6 a 250.
    TSums d = p.Zero(), c1 = p.Zero(), c0 = p.Zero();
    Walk(
        acc, true, [](const TBreakdownRow& r) { return r.Kubun == 1 && Flag(r.FlgH) == 100; },
        [&](TBreakdownRow& r) {
          const int32_t a = A(r);
          if (a == 0 && C(r) == 1) {
            TPass::Add(c1, r), TPass::Add(d, r);
          } else if (a == 0 && C(r) == 0) {
            TPass::Add(c0, r), TPass::Add(d, r, -1);
          } else if (a == 6) {
            TPass::Set(r, d);
          } else if (a == 4 && C(r) == 1) {
            TPass::Set(r, c1);
          } else if (a == 4 && C(r) == 0) {
            TPass::Set(r, c0);
          }
        });
  }
}

// Must follow utiwakeCalc2, whose passes write all the amount columns, including the two totals
// recomputed here from the department columns.
void TUtiwake::utiwakeCalc3() {
  const TBreakdownColumns& cols = FColumns;
  const size_t departments = cols.Codes.size();
  auto total = [&](TBreakdownRow& row) {
    TCurrency sum, g[3];
    int32_t flag = 0;
    for (size_t j = 0; j < departments; ++j) {
      const std::array<std::string, 3>& marks = cols.Marks[j];
      static const char* const SUBTOTAL[3] = {"10", "20", "30"};
      for (size_t k = 0; k < 3; ++k) {
        // A subtotal column takes the members to its left and restarts the group: members 100 and
        // 200 give 300. It is filled before its value is read below, so it can itself be a member
        // at another level.
        if (marks[k] == SUBTOTAL[k]) {
          row.Amounts[j] = g[k];
          g[k] = TCurrency();
        }
      }
      const TCurrency v = row.Get(j);
      // Only department columns are examined, so an amount found solely in "naitori" does not set
      // the flag.
      if (v != TCurrency() || Flag(row.FlgA) == 9) flag = 1;
      // Subtotal columns that are not input departments stay out of the total, which would
      // otherwise count their members twice.
      if (cols.Input[j]) sum += v;
      for (size_t k = 0; k < 3; ++k) {
        if (marks[k] == "1") g[k] += v;
      }
    }
    row.Amounts[size_t(cols.TotalColumn())] = sum;
    row.Chk = flag;
    // Elimination is added with its own sign: a total of 300 and an elimination of -50 give 250.
    row.Amounts[size_t(cols.KeiColumn())] = row.Get(size_t(cols.NaitoriColumn())) + sum;
  };
  for (TBreakdownRow& row : FAccounts.Rows) total(row);
  for (TBreakdownRow& row : FFundFlow.Rows) total(row);
}

}  // namespace app::totals
