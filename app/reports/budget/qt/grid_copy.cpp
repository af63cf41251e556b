/*
 * Runs a query over the current department's accounts and passes the rows, with the grid's titles
 * and amount format, to the grid model that makes the copy. The Sql functions restate a screen's
 * filters and row order as query text, while CopyColumns and BudgetFieldName tie its titles to
 * table fields. CopyExcel brings both together, so the SQL must contain the parameter :B and
 * return each field named in the columns.
 */
#include "app/reports/budget/qt/grid_copy.h"

#include <QAbstractItemModel>
#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/session_component.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_kinds.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/progress_window.h"

namespace app::reports {

namespace {

// Every column reaches the copy; the spreadsheet fits its widths.
constexpr int COPY_WIDTH = 100;

}  // namespace

TEntryGridCopy::TEntryGridCopy(TDM& dm, QWidget* owner) : FDM(dm), FOwner(owner) {}

bool TEntryGridCopy::CopyExcel(const std::string& sql, const std::vector<TCopyColumn>& columns) {
  // Cleared first, so lines of an earlier copy cannot be taken for this one's.
  FLines.clear();
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Session().SessionName());
  query.SetDatabaseName(FDM.Data().DatabaseName());
  query.SetSQL(sql);
  query.ParamByName("B")->SetAsInteger(FDM.State().BumonNo);
  query.Open();
  std::vector<fw::TGridColumn> gridColumns;
  for (const TCopyColumn& column : columns) {
    // Text fields fail the cast and keep their own text. For numbers, "#,#" turns 1234567 into
    // 1,234,567 and 0 into an empty text, as on the screen.
    if (auto* number = dynamic_cast<fw::TNumericField*>(query.FieldByName(column.Field))) {
      number->SetDisplayFormat("#,#");
    }
    gridColumns.emplace_back(column.Field, column.Title, COPY_WIDTH);
  }
  fw::TDataSource source;
  source.SetDataSet(&query);
  fw::TDataSetModel grid;
  grid.SetDataSource(&source);
  grid.SetColumns(std::move(gridColumns));
  TLibXGridModel copy(grid, [this] { return std::make_unique<fw::TQtProgressWindow>(FOwner); });
  copy.Settings() = FSettings;
  const bool copied = copy.CopyExcel();
  FLines = copy.FileString();
  // Detaches the model while the source and the query still exist.
  grid.SetDataSource(nullptr);
  return copied;
}

// All adds no condition on FlgC, so both sides come out together in code order.
std::string BudgetCopySql(totals::TBudgetSide side) {
  std::string sql = "Select * From Mkamoku Where B_ID = :B and FlgB = 2";
  if (side == totals::TBudgetSide::Income) sql += " and FlgC = 1";
  if (side == totals::TBudgetSide::Expense) sql += " and FlgC = 0";
  return sql + " Order By code";
}

// "0円表示" "しない" leaves out the rows the grid leaves out: 0 or empty.
std::string OpeningsCopySql(bool showZero) {
  // The debit side first, then the credit side, each in code order.
  return std::string("Select * From Mkamoku Where B_ID = :B and FlgB = 1") +
         (showZero ? "" : " and 期首繰越 Is Not Null and 期首繰越 <> 0") + " Order By FlgC, code";
}

std::string PriorYearCopySql(bool showZero) {
  return std::string("Select * From Mkamoku Where B_ID = :B and FlgB = 2") +
         (showZero ? "" : " and 前年実績 Is Not Null and 前年実績 <> 0") + " Order By code";
}

// Pairs titles and fields by position, so the fields must be listed in the grid's column order.
// The shorter of the two ends the list.
std::vector<TCopyColumn> CopyColumns(const QAbstractItemModel& grid,
                                     const std::vector<std::string>& fields) {
  std::vector<TCopyColumn> columns;
  for (int c = 0; c < grid.columnCount() && size_t(c) < fields.size(); ++c) {
    columns.push_back(
        {fields[size_t(c)],
         grid.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString()});
  }
  return columns;
}

// The results are column names of Mkamoku, so full-width digits such as in 補正額１ must stay as they
// are. A value outside the enum gives an empty name.
std::string BudgetFieldName(totals::TBudgetField field) {
  using F = totals::TBudgetField;
  switch (field) {
    case F::Code:
      return "code";
    case F::Name:
      return "科目名";
    case F::Initial:
      return "当初予算";
    case F::Correction1:
      return "補正額１";
    case F::Correction2:
      return "補正額２";
    case F::Correction3:
      return "補正額３";
    case F::Correction4:
      return "補正額４";
    case F::Budget:
      return "予算";
    case F::Prior:
      return "前年度予算";
    case F::Change:
      return "予算増減額";
    case F::Note:
      return "注記";
    case F::Next:
      return "次年度予算";
    case F::NextChange:
      return "予算増減額２";
    case F::Note2:
      return "注記２";
  }
  return {};
}

}  // namespace app::reports
