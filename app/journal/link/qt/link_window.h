#pragma once
// The "他会計データの取込" form: the account links on the first page and
// the department links on the second, each the link rows on the left and
// this system's chart on the right; totals are drawn in blue in every
// grid. A double click (or Enter) on the right links the left grid's
// current row and moves on to the next row that takes a link.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/journal/link/link_import.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace app::journal {

class TLinkWindow : public QDialog {
public:
  // `filesFolder` is where step ② finds the converter's files;
  // `showDropped` lists the lines the import leaves out (printable) and
  // answers whether to go on.
  using TDroppedView = std::function<bool(const std::vector<TDroppedLine>&)>;

  TLinkWindow(TDM& dm, fw::TMessageSink& sink, std::string filesFolder, TDroppedView showDropped,
              QWidget* parent = nullptr);

  TLinkImport& Model() noexcept { return FModel; }
  QTabWidget* Pages() const noexcept { return FPages; }
  QTableWidget* Links() const noexcept { return FLinks; }
  QTableWidget* Chart() const noexcept { return FChart; }
  QTableWidget* DepartmentLinks() const noexcept { return FDepartmentLinks; }
  QTableWidget* Departments() const noexcept { return FDepartments; }
  QPushButton* StepOneButton() const noexcept { return FStepOne; }
  QLabel* StepArrow() const noexcept { return FArrow; }
  QPushButton* StepTwoButton() const noexcept { return FStepTwo; }
  QPushButton* PrintButton() const noexcept { return FPrint; }
  QPushButton* ImportButton() const noexcept { return FImport; }
  QPushButton* RemoveButton() const noexcept { return FRemove; }

  // The grids filled from the tables.
  void Refresh();

  // "印　　刷" hands the link rows to this (the program prints them).
  std::function<void(const std::vector<TLinkRow>&)> OnPrint;

protected:
  void done(int result) override;

private:
  void LinkAccount();
  void LinkDepartment();
  void PageChanged(int page);
  // Without a view of its own: the dropped lines listed in a question.
  bool AskDropped(const std::vector<TDroppedLine>& dropped);
  void Preview(class TLinkReport& report);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TLinkImport FModel;
  std::string FFilesFolder;
  TDroppedView FShowDropped;
  QTabWidget* FPages = nullptr;
  QLabel* FArrow = nullptr;  // between the two steps, shown with them
  QTableWidget *FLinks = nullptr, *FChart = nullptr;
  QTableWidget *FDepartmentLinks = nullptr, *FDepartments = nullptr;
  QPushButton *FStepOne = nullptr, *FStepTwo = nullptr, *FPrint = nullptr, *FImport = nullptr,
              *FRemove = nullptr, *FClose = nullptr;
  std::vector<TLinkRow> FLinkRows;
  std::vector<TDepartmentLinkRow> FDepartmentLinkRows;
  std::vector<TChartRow> FChartRows, FDepartmentRows;
};

}  // namespace app::journal
