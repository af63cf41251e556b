#pragma once
// The shared part of the screens where one amount column of the
// per-department account table is typed and its level totals kept: the
// opening balances and the prior year's actuals. Choosing an input
// department recalculates every input department, so their totals are
// always current; a summary department takes the consolidation of its
// combined departments and is read-only.

#include <cstdint>
#include <string>
#include <vector>

#include "app/totals/budget/account_rows.h"
#include "app/totals/budget/consolidation.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::totals {

class TFiguresEntry {
public:
  static constexpr const char* SUMMARY_LABEL = "計の部門なので、データ入力は出来ません。";

  TFiguresEntry(TDM& dm, fw::TMessageSink& sink);
  virtual ~TFiguresEntry() = default;

  // The department list: `code` becomes current and is recalculated (an
  // input department recalculates every input department first). False
  // when the choice was refused; the previous department stays current.
  bool DepartmentChange(int32_t code);
  // "再計算": the same for the current department.
  bool Recalculate();
  // The recalculation of the current department alone.
  void RecalculateCurrent();

  // "0円表示": false hides the rows whose amount is 0.
  bool ShowZero() const noexcept { return FShowZero; }
  void SetShowZero(bool value);

  const std::vector<TAccountRow>& Rows() const noexcept { return FRows; }
  bool InputDepartment() const;
  virtual bool CanEdit(size_t row) const = 0;
  // Typing an amount: posted at once; false (nothing written) when the cell
  // is read-only.
  bool SetAmount(size_t row, TAmount amount);

protected:
  virtual const char* Column() const = 0;
  virtual int32_t Statement() const = 0;
  virtual void RollUp(std::vector<TAccountRow>& rows) = 0;
  virtual std::vector<TConsolidatedCopy> Copies() const = 0;
  // A department that cannot be chosen during a walk.
  virtual void Refused() {}
  // The rows of the current department in screen order.
  virtual std::vector<TAccountRow> ReadRows();
  void WriteRows(const std::vector<TAccountRow>& rows);
  void ShowRows();

  TDM& FDM;
  fw::TMessageSink& FSink;
  bool FShowZero = true;
  std::vector<TAccountRow> FRows;
};

}  // namespace app::totals
