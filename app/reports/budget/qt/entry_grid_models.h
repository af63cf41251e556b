#pragma once
// The grid models of the entry windows: one row per account of the model's
// current rows. Amount cells show "#,#" (0 shows empty) and edit as plain
// whole yen; a cell the model refuses is not editable, so the grid takes no
// key there. Text that is not an amount is refused with a message and
// nothing is written.

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "app/totals/budget/budget_entry.h"
#include "app/totals/budget/figures_entry.h"

namespace fw {
class TMessageSink;
}

namespace app::reports {

// "#,#" of whole yen; empty for 0 and for an empty amount.
QString AmountText(const totals::TAmount& amount);

class TFiguresTableModel : public QAbstractTableModel {
public:
  // `amountTitle` heads the third column; `blueRow` says which rows are
  // drawn as totals.
  TFiguresTableModel(totals::TFiguresEntry& entry, fw::TMessageSink& sink, QString amountTitle,
                     std::function<bool(const totals::TAccountRow&)> blueRow,
                     QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // The model's rows changed under the grid.
  void Refresh();

private:
  totals::TFiguresEntry& FEntry;
  fw::TMessageSink& FSink;
  QString FAmountTitle;
  std::function<bool(const totals::TAccountRow&)> FBlueRow;
};

class TBudgetTableModel : public QAbstractTableModel {
public:
  TBudgetTableModel(totals::Tyosan& budget, fw::TMessageSink& sink, int page,
                    QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void Refresh();
  totals::TBudgetField FieldOf(int column) const { return FColumns[size_t(column)].Field; }

private:
  struct TColumn {
    totals::TBudgetField Field;
    const char* Title;
  };
  bool Shaded(int row) const;

  totals::Tyosan& FBudget;
  fw::TMessageSink& FSink;
  int FPage;
  std::vector<TColumn> FColumns;
};

}  // namespace app::reports
