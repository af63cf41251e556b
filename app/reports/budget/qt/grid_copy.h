#pragma once
// "エクセル出力" of the entry grids. The rows a grid shows are read again
// from the data folder, in the grid's order and filtered as the grid is,
// and go under the grid's own column titles through the list grid's copy:
// the copy file, then the spreadsheet opened beside it. Amounts read as the
// grid shows them ("#,#": 0 blank, "," between thousands).

#include <string>
#include <vector>

#include "app/controls/lib_xgrid_model.h"
#include "app/totals/budget/budget_entry.h"

class QAbstractItemModel;
class QWidget;

namespace app {
class TDM;
}

namespace app::reports {

struct TCopyColumn {
  std::string Field;  // in "Mkamoku"
  std::string Title;
};

class TEntryGridCopy {
public:
  TEntryGridCopy(TDM& dm, QWidget* owner);

  // The copy's settings (the copy file's name, the spreadsheet's look).
  TXGridSettings& Settings() noexcept { return FSettings; }
  // The lines of the last copy, the title line first.
  const std::vector<std::string>& Lines() const noexcept { return FLines; }

  // The rows of `sql` ("Mkamoku" with ":B" the current department) under
  // `columns`. True when they reached the spreadsheet; a failure has shown
  // its message.
  bool CopyExcel(const std::string& sql, const std::vector<TCopyColumn>& columns);

private:
  TDM& FDM;
  QWidget* FOwner;
  TXGridSettings FSettings;
  std::vector<std::string> FLines;
};

// What each screen's grid shows: its rows' statement and side, or its zero
// condition, and its order.
std::string BudgetCopySql(totals::TBudgetSide side);
std::string OpeningsCopySql(bool showZero);
std::string PriorYearCopySql(bool showZero);

// The fields under the titles of a grid model's columns. `fields` names the
// field of each column in screen order.
std::vector<TCopyColumn> CopyColumns(const QAbstractItemModel& grid,
                                     const std::vector<std::string>& fields);
// The field of a budget grid's column.
std::string BudgetFieldName(totals::TBudgetField field);

}  // namespace app::reports
