#pragma once
// TInput4Window: the cash book "現金・預金入力" over TInput4. The header
// chooses the department, the cash account, its sub-account and the period;
// the grid edits the rows of "InputMoto" with Enter running the model's
// column rules; the footer shows the figures of "再  計  算". Every
// control that leaves the current view asks the model to write first and
// keeps its old value when the write is refused.

#include <QDialog>
#include <functional>

#include "app/journal/cashbook/cash_book.h"
#include "app/journal/cashbook/cash_book_report.h"
#include "app/journal/screens/slip_picker_dialogs.h"
#include "app/journal/slip_buffer.h"
#include "platform/dataset/data_link.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class TLibXGrid;
}

namespace app::journal {

class TInput4Window : public QDialog {
public:
  TInput4Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TInput4Window() override;

  // Loads the books and shows the window maximised.
  void Open();

  TInput4& Model() noexcept { return FModel; }
  TLibXGrid& Grid() const noexcept { return *FGrid; }
  QComboBox& DepartmentList() const noexcept { return *FDepartments; }
  QComboBox& AccountList() const noexcept { return *FAccounts; }
  QComboBox& SubAccountList() const noexcept { return *FSubAccounts; }
  QDateEdit& FromDate() const noexcept { return *FFrom; }
  QDateEdit& ToDate() const noexcept { return *FTo; }
  QPushButton& NewSlipButton() const noexcept { return *FNewSlip; }
  QPushButton& BranchButton() const noexcept { return *FBranch; }
  QPushButton& DeleteButton() const noexcept { return *FDelete; }
  QPushButton& WriteButton() const noexcept { return *FWrite; }
  QPushButton& BalanceButton() const noexcept { return *FBalance; }
  QPushButton& PrintButton() const noexcept { return *FPrint; }
  QPushButton& CloseButton() const noexcept { return *FClose; }
  QLabel& ReceiptsLabel() const noexcept { return *FReceipts; }
  QLabel& PaymentsLabel() const noexcept { return *FPayments; }
  QLabel& OpeningLabel() const noexcept { return *FOpening; }
  QLabel& ClosingLabel() const noexcept { return *FClosing; }
  QLabel& CountLabel() const noexcept { return *FCount; }

  // Shows the printout; tests replace it to keep the preview closed.
  std::function<void(TCashBookReport&)> OnPreview;
  // Where the manual lives ("https://host"); empty: not configured.
  std::string HelpHost;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Guarded(const std::function<void()>& step);
  // The header controls and the count from the model.
  void ShowHeader();
  void ShowBalance(const TCashBalance& balance);
  void FocusCell(int32_t column);
  void Print();
  // The help label's double click: the manual's page on the web.
  void ShowHelp();

  TInput4 FModel;
  TSlipBuffer FBuffer;  // the department and books the pickers read
  TSlipPickerDialogs FPickers;
  fw::TDataSource FSource;
  bool FShowing = false;  // the header is being filled from the model
  QComboBox* FDepartments = nullptr;
  QComboBox* FAccounts = nullptr;
  QLineEdit* FAccountCode = nullptr;
  QComboBox* FSubAccounts = nullptr;
  QLineEdit* FSubCode = nullptr;
  QDateEdit* FFrom = nullptr;
  QDateEdit* FTo = nullptr;
  QPushButton* FNewSlip = nullptr;
  QPushButton* FDelete = nullptr;
  QPushButton* FBranch = nullptr;
  QPushButton* FSlips = nullptr;
  QPushButton* FClose = nullptr;
  QPushButton* FWrite = nullptr;
  QPushButton* FPrint = nullptr;
  QPushButton* FExcel = nullptr;
  QPushButton* FBalance = nullptr;
  TLibXGrid* FGrid = nullptr;
  QLabel* FReceipts = nullptr;
  QLabel* FPayments = nullptr;
  QLabel* FOpening = nullptr;
  QLabel* FClosing = nullptr;
  QLabel* FCount = nullptr;
  QLabel* FHelp = nullptr;
};

}  // namespace app::journal
