#pragma once
// The chart of accounts screen "勘定科目の設定": the grid of the chart with a
// navigator, the guide and tax notes, the sub-account panel, the two
// lists, and the hidden maintenance functions behind the caption-less
// label at the right of the top panel.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dataset/data_link.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace fw {
class TMessageSink;
}

namespace app {
class TDM;
class TLibXGrid;
}  // namespace app

namespace app::accounts {

class TKamokuForm;

class TKamokuWindow : public QDialog {
public:
  TKamokuWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  // The screen on the template chart of `templateFolder`: the department
  // names and the maintenance functions, which concern the books, stay
  // hidden.
  TKamokuWindow(TDM& dm, fw::TMessageSink& sink, const std::string& templateFolder,
                QWidget* parent = nullptr);
  ~TKamokuWindow() override;

  TKamokuForm& Form() noexcept { return *FForm; }
  TLibXGrid& Grid() noexcept { return *FGrid; }
  QWidget& SubAccountPanel() noexcept { return *FPanel; }
  QPushButton& DepartmentNamesButton() noexcept { return *FNamesButton; }
  QWidget& MaintenancePanel() noexcept { return *FMaintenance; }
  QLabel& MaintenanceLabel() noexcept { return *FSecret; }

  // FormActivate: false when the chart could not be opened.
  bool Activate();
  // The maintenance functions shown after their warning.
  void ShowMaintenance();
  void OpenSubAccounts();
  void OpenDepartmentNames();
  void PrintAccounts();
  void PrintSubAccounts();
  // Where Enter in the grid goes from `column`: the next column, or the
  // first column of the next row after "FlgH" and the last column.
  static std::pair<int, int> EnterTarget(int column) noexcept;  // rows down, column

protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Build();
  QWidget* BuildNavigator();
  void Refresh();
  void Guard(const std::function<void()>& step);

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<TKamokuForm> FForm;
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
  QPlainTextEdit* FTaxNote = nullptr;
  QWidget* FPanel = nullptr;
  QPushButton* FNamesButton = nullptr;
  QWidget* FNamesChoice = nullptr;
  QRadioButton* FNamesOn = nullptr;
  QRadioButton* FNamesOff = nullptr;
  QWidget* FMaintenance = nullptr;
  QLabel* FSecret = nullptr;
  QPushButton* FPrintButton = nullptr;
  bool FClosing = false;
};

}  // namespace app::accounts
