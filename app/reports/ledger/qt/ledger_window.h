#pragma once
// TmotocyouWindow: the general ledger screen ("総勘定元帳"), a thin widget
// over Tmotocyou. The top panel's buttons, the account and period fields,
// the grid over "WTBL2" with shaded month subtotals, the slip-correction
// panel and the three running totals ("累計合計") at the bottom. The
// pickers, the period dialog, the slip screen, the print dialog and the
// file-name dialog are reached through replaceable hooks, so tests drive
// the screen without windows of their own.
//
// Use: `TmotocyouWindow screen(model, periodDialog, parent); screen.exec();`
// (the first showing runs the account choice).

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/reports/ledger/qt/ledger_dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace fw {
class TDataSource;
}

namespace app {
class TLibEdit;
class TLibXGrid;
class TClickLabel;
}  // namespace app

namespace app::reports {

class Tmotocyou;

class TmotocyouWindow : public QDialog {
public:
  TmotocyouWindow(Tmotocyou& model, std::function<void()> periodDialog, QWidget* parent = nullptr);
  ~TmotocyouWindow() override;

  // Hooks, each with the program's own form by default.
  std::function<std::optional<TPickedAccount>(const std::string& start)> PickAccount;
  std::function<std::optional<TPickedSubAccount>(const std::string& start)> PickSubAccount;
  std::function<void(const std::string& slipNo)> SlipScreen;
  std::function<bool(TLedgerPrintOptions& options)> PrintDialog;
  std::function<void(TLedgerPrintJob& job)> ShowReport;
  std::function<void()> IndexForm;
  std::function<std::optional<std::string>(const std::string& proposed)> AskCsvName;

  QPushButton* AccountButton() const noexcept { return FButton1; }
  QPushButton* SubAccountButton() const noexcept { return FButton3; }
  QPushButton* PeriodButton() const noexcept { return FButton2; }
  QPushButton* PrintButton() const noexcept { return FButton7; }
  QPushButton* ExcelButton() const noexcept { return FButton5; }
  QPushButton* AllExcelButton() const noexcept { return FButton10; }
  QPushButton* IndexButton() const noexcept { return FButton6; }
  QPushButton* CsvButton() const noexcept { return FButton9; }
  QPushButton* CorrectButton() const noexcept { return FButton4; }
  TClickLabel* CsvLabel() const noexcept { return FLabel6; }
  TLibXGrid* Grid() const noexcept { return FGrid; }
  QLineEdit* AccountEdit() const noexcept { return FEdit1; }
  QLineEdit* SubAccountEdit() const noexcept { return FEdit2; }
  QLineEdit* FromEdit() const noexcept { return FDBEdit1; }
  QLineEdit* ToEdit() const noexcept { return FDBEdit2; }
  QLineEdit* LinesEdit() const noexcept { return FEdit3; }
  QLineEdit* DebitEdit() const noexcept { return FEditEx1; }
  QLineEdit* CreditEdit() const noexcept { return FEditEx2; }
  QLineEdit* BalanceEdit() const noexcept { return FEditEx3; }

  // The screen's actions, as the buttons run them.
  void ChooseAccount();
  void ChooseSubAccount();
  void ChangePeriod();
  void Print();
  void CopyAll();
  void CorrectSlip();
  void WriteCsv();

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Refresh();
  void Rebind();

  Tmotocyou& FModel;
  std::function<void()> FPeriodDialog;
  bool FShown = false;
  std::unique_ptr<fw::TDataSource> FSource;
  TLibXGrid* FGrid = nullptr;
  QPushButton *FButton1, *FButton2, *FButton3, *FButton4, *FButton5, *FButton6, *FButton7,
      *FButton9, *FButton10;
  TClickLabel* FLabel6;
  QLineEdit *FEdit1, *FEdit2, *FDBEdit1, *FDBEdit2, *FEdit3, *FEditEx1, *FEditEx2, *FEditEx3;
};

}  // namespace app::reports
