#pragma once
// The entry windows: "予算設定" (Tyosan), "繰越金設定" (Tkurikoshi, with the
// sub-account dialog Tkurikoshi2) and "前年度事業活動実績" (Tzenjitu). Each
// is a thin view over its model: a department list, the grid, "再計算" and
// the yellow label on a summary department, which takes no amounts.

#include <QDialog>
#include <QTableView>
#include <functional>

#include "app/reports/budget/qt/entry_grid_models.h"
#include "app/reports/budget/qt/grid_copy.h"
#include "app/totals/budget/openings.h"
#include "app/totals/budget/prior_year.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QTabWidget;

namespace app {
class TDM;
}

namespace app::reports {

// A grid where Enter, in a cell or after an edit, runs `OnEnter` for the
// row and moves one row down.
class TEnterTableView : public QTableView {
public:
  explicit TEnterTableView(QWidget* parent = nullptr);
  std::function<void(int row)> OnEnter;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void EnterOn(int row);
};

class TFiguresWindow : public QDialog {
public:
  enum class TKind { Openings, PriorYear };
  TFiguresWindow(TDM& dm, fw::TMessageSink& sink, TKind kind, QWidget* parent = nullptr);
  ~TFiguresWindow() override;

  // Shows the current department's figures, recalculated.
  void Open();
  TEnterTableView* Grid() const noexcept { return FGrid; }
  QLabel* SummaryLabel() const noexcept { return FSummary; }
  QComboBox* DepartmentList() const noexcept { return FDepartments; }
  // "エクセル出力" ("エクセル" on the prior year's screen) and its copy.
  QPushButton* ExcelButton() const noexcept { return FExcel; }
  TEntryGridCopy& GridCopy() noexcept { return FCopy; }

protected:
  void done(int result) override;

private:
  void Refresh();
  void ChooseDepartment(int index);
  void SubAccounts();
  void Print();
  void CopyExcel();

  TDM& FDM;
  fw::TMessageSink& FSink;
  TKind FKind;
  std::unique_ptr<totals::TFiguresEntry> FEntry;
  totals::Tkurikoshi* FOpenings = nullptr;
  totals::Tzenjitu* FPriorYear = nullptr;
  TFiguresTableModel* FModel = nullptr;
  TEnterTableView* FGrid = nullptr;
  QComboBox* FDepartments = nullptr;
  QLabel* FSummary = nullptr;
  QLineEdit* FDebit = nullptr;
  QLineEdit* FCredit = nullptr;
  QPushButton* FSubAccounts = nullptr;
  QPushButton* FExcel = nullptr;
  TEntryGridCopy FCopy;
  std::vector<int32_t> FCodes;
};

class TYosanWindow : public QDialog {
public:
  TYosanWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TYosanWindow() override;

  void Open();
  TEnterTableView* Grid(int page) const noexcept { return FGrids[page]; }
  QLabel* SummaryLabel() const noexcept { return FSummary; }
  QComboBox* DepartmentList() const noexcept { return FDepartments; }
  QCheckBox* Included(int n) const noexcept { return FChecks[n - 1]; }
  totals::Tyosan& Model() noexcept { return FBudget; }
  QTabWidget* Pages() const noexcept { return FPages; }
  QPushButton* ExcelButton() const noexcept { return FExcel; }
  TEntryGridCopy& GridCopy() noexcept { return FCopy; }

protected:
  void done(int result) override;

private:
  void Refresh();
  void ChooseDepartment(int index);
  void PrintStatement();
  void PrintSupplementary();
  void CopyExcel();

  TDM& FDM;
  fw::TMessageSink& FSink;
  totals::Tyosan FBudget;
  QPushButton* FSupplementary = nullptr;
  QPushButton* FExcel = nullptr;
  TEntryGridCopy FCopy;
  TBudgetTableModel* FModels[2] = {};
  TEnterTableView* FGrids[2] = {};
  QTabWidget* FPages = nullptr;
  QComboBox* FDepartments = nullptr;
  QLabel* FSummary = nullptr;
  QCheckBox* FChecks[4] = {};
  QRadioButton* FSides[3] = {};
  std::vector<int32_t> FCodes;
};

}  // namespace app::reports
