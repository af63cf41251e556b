#pragma once
// The print dialogs of the slip screen as thin widgets over their models:
// TInput3PformDialog, the slip print "印刷する伝票番号の範囲" (480 x 700),
// and TInput3Pform2Dialog, the journal book "仕訳日記帳の集計期間". Shown,
// each reads its options, the period and the department; "実　　行" hands
// the printout to ShowReport (the preview; tests replace it); closing
// writes the options back.
//
// Use: `TInput3PformDialog dialog(model, parent); dialog.exec();`

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "app/journal/print/input3_pform.h"
#include "app/journal/print/input3_pform2.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace fw {
class TReport;
}
namespace app {
class TRadioGroup;
}

namespace app::journal::print {

// Lays a report out and shows it in the preview.
using TShowReport = std::function<void(fw::TReport& report, const QString& title, QWidget* parent)>;
void PreviewReport(fw::TReport& report, const QString& title, QWidget* parent);

// A date as three fields: year, month, day.
struct TDateEdits {
  std::array<QLineEdit*, 3> Fields{};
  void Set(const TDateTexts& date);
  TDateTexts Get() const;
};

// The list "会計部門の選択" over the model's department choice.
class TDepartmentBox;

class TInput3PformDialog : public QDialog {
public:
  explicit TInput3PformDialog(TInput3Pform& model, QWidget* parent = nullptr);

  TShowReport ShowReport = PreviewReport;

  QComboBox* LayoutBox() const noexcept { return FLayout; }
  TRadioGroup* OrderGroup() const noexcept { return FOrder; }
  QGroupBox* PeriodGroup() const noexcept { return FPeriod; }
  QGroupBox* NumberGroup() const noexcept { return FNumbers; }
  const TDateEdits& From() const noexcept { return FFrom; }
  const TDateEdits& To() const noexcept { return FTo; }
  QLineEdit* FirstNo() const noexcept { return FFirstNo; }
  QLineEdit* LastNo() const noexcept { return FLastNo; }
  QComboBox* DepartmentBox() const noexcept;
  TRadioGroup* CounterpartGroup() const noexcept { return FCounterpart; }
  TRadioGroup* BumonInTextGroup() const noexcept { return FBumonInText; }
  TRadioGroup* PrintNumbersGroup() const noexcept { return FPrintNumbers; }
  TRadioGroup* ReceiptGroup() const noexcept { return FReceipt; }
  TRadioGroup* ByKindGroup() const noexcept { return FByKind; }
  TRadioGroup* ApportionGroup() const noexcept { return FApportion; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ShowOptions();
  void ExecuteClick();

  TInput3Pform& FModel;
  QComboBox* FLayout;
  TRadioGroup* FOrder;
  QGroupBox* FPeriod;
  QGroupBox* FNumbers;
  TDateEdits FFrom, FTo;
  QLineEdit* FFirstNo;
  QLineEdit* FLastNo;
  TDepartmentBox* FDepartment;
  TRadioGroup* FCounterpart;
  TRadioGroup* FBumonInText;
  TRadioGroup* FPrintNumbers;
  TRadioGroup* FReceipt;
  TRadioGroup* FByKind;
  TRadioGroup* FApportion;
  QPushButton* FExecute;
};

class TInput3Pform2Dialog : public QDialog {
public:
  explicit TInput3Pform2Dialog(TInput3Pform2& model, QWidget* parent = nullptr);

  TShowReport ShowReport = PreviewReport;

  const TDateEdits& From() const noexcept { return FFrom; }
  const TDateEdits& To() const noexcept { return FTo; }
  QComboBox* DepartmentBox() const noexcept;
  TRadioGroup* ShowBumonGroup() const noexcept { return FShowBumon; }
  TRadioGroup* PagingGroup() const noexcept { return FPaging; }
  TRadioGroup* PageNumbersGroup() const noexcept { return FPageNumbers; }
  TRadioGroup* PrintNumbersGroup() const noexcept { return FPrintNumbers; }
  TRadioGroup* ApportionGroup() const noexcept { return FApportion; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ExecuteClick();
  // Both dates as typed, checked after a change of either day.
  void CheckDate();

  TInput3Pform2& FModel;
  TDateEdits FFrom, FTo;
  TDepartmentBox* FDepartment;
  TRadioGroup* FShowBumon;
  TRadioGroup* FPaging;
  TRadioGroup* FPageNumbers;
  TRadioGroup* FPrintNumbers;
  TRadioGroup* FApportion;
  QPushButton* FExecute;
};

}  // namespace app::journal::print
