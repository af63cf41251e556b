#pragma once
// Tyosan: the budget entry of one department's activity-statement rows in
// the data folder's "Mkamoku" block. The user types the initial budget, the
// corrections 1 to 4, last year's and next year's budget and the notes; the
// model keeps "予算", the differences and every level total stored. A
// summary department shows the consolidation of its combined departments
// and takes no amounts.

#include <cstdint>
#include <string>
#include <vector>

#include "app/totals/budget/account_rows.h"
#include "app/totals/budget/budget_rollup.h"
#include "platform/rtl/date_time.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::totals {

// The grid's side filter ("全科目", "収　入", "支　出").
enum class TBudgetSide { All, Income, Expense };

// The grid columns of the two pages, in screen order.
enum class TBudgetField {
  Code,
  Name,
  Initial,
  Correction1,
  Correction2,
  Correction3,
  Correction4,
  Budget,
  Prior,
  Change,
  Note,  // 注記
  Next,
  NextChange,
  Note2  // 注記２
};

struct TBudgetRow {
  TAccountRow Row;
  std::string Note, Note2;
};

class Tyosan {
public:
  static constexpr const char* SUMMARY_LABEL = "計の部門なので、データ入力は出来ません。";

  Tyosan(TDM& dm, fw::TMessageSink& sink);

  // Keeps the work period, sets empty inclusion flags to true, recalculates.
  void FormShow();
  // Restores the work period and recalculates a last time.
  void FormClose();

  // The recalculation of the department shown: the row formula over every
  // department's rows, then this department's level totals.
  void CalcBudget();
  // A summary department first takes the consolidation of its departments.
  void RefreshBudget();
  // "再計算" and the department list: the department shown is refreshed,
  // then `code` becomes current and refreshed. False with a message when
  // the choice was refused; the previous department stays.
  bool ChooseDepartment(int32_t code);

  bool Included(int n) const { return FIncluded[size_t(n - 1)]; }
  // Check box "補正額n" (1-4), stored in the data folder's "Head".
  void SetIncluded(int n, bool value);

  TBudgetSide Side() const noexcept { return FSide; }
  void SetSide(TBudgetSide side);
  int Page() const noexcept { return FPage; }
  // The page changed: both tables reopened and recalculated.
  void SetPage(int page);

  // The rows the grid shows (current department, side filter), as stored.
  const std::vector<TBudgetRow>& Rows() const noexcept { return FRows; }
  bool SummaryDepartment() const;
  bool CanEdit(size_t row, TBudgetField field) const;
  // Typing into a cell: posted at once. False (nothing written) on a cell
  // that is read-only.
  bool SetAmount(size_t row, TBudgetField field, TAmount amount);
  bool SetNote(size_t row, TBudgetField field, const std::string& text);
  // Enter: the row formula of the page for this row, posted.
  void Enter(size_t row);

private:
  void ReadIncluded();
  void ReadRows();
  void CopyConsolidatedBudget();
  void WriteRow(const TBudgetRow& row);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TIncluded FIncluded{true, true, true, true};
  TBudgetSide FSide = TBudgetSide::All;
  int FPage = 0;
  std::vector<TBudgetRow> FRows;
  rtl::TDateTime FFrom = 0, FTo = 0;
};

}  // namespace app::totals
