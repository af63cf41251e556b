#pragma once
// TKessansyoPDialog: the print dialog of the financial statements ("決算書の
// 印刷"), a thin widget over TkessansyoPForm. Shown, it reads the stored
// options and selects the screen's statement; the four print buttons build
// their print and hand it to Output (the preview by default), each button
// disabled meanwhile and enabled again however the print ended; closing
// writes the options.
//
// Use: `TKessansyoPDialog dialog(model, statement); dialog.exec();`

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/reports/statements/statement_print.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class TRadioGroup;
}

namespace app::reports {

class TKessansyoPDialog : public QDialog {
public:
  using TOutput = std::function<void(TStatementPrint& print, const QString& title)>;

  TKessansyoPDialog(TkessansyoPForm& model, int32_t statement, QWidget* parent = nullptr);

  // Where a built print goes; the preview unless a test sets another.
  TOutput Output;

  QPushButton* PrintButton(TkessansyoPForm::TPrint kind) const { return FButtons[size_t(kind)]; }
  TRadioGroup* StatementGroup() const noexcept { return FRadioGroup3; }
  TRadioGroup* ZeroGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* ZeroMajorGroup() const noexcept { return FRadioGroup1B; }
  TRadioGroup* RangeGroup() const noexcept { return FRadioGroup2; }
  TRadioGroup* PageNumbersGroup() const noexcept { return FRadioGroup9; }
  QLineEdit* RowHeightEdit() const noexcept { return FEdit1; }
  QLineEdit* FontSizeEdit() const noexcept { return FEdit2; }
  QLineEdit* LeftMarginEdit() const noexcept { return FEdit4; }
  QLineEdit* StartPageEdit() const noexcept { return FEdit5; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ApplyVisibility();
  void PrintClick(TkessansyoPForm::TPrint kind);

  TkessansyoPForm& FModel;
  int32_t FStatement;
  std::vector<std::string> FItems;
  TRadioGroup* FRadioGroup3;
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup1B;
  TRadioGroup* FRadioGroup2;
  TRadioGroup* FRadioGroup8;
  TRadioGroup* FRadioGroup12;
  TRadioGroup* FRadioGroup13;
  TRadioGroup* FRadioGroup14;
  TRadioGroup* FRadioGroup7;
  TRadioGroup* FRadioGroup9;
  QLineEdit* FEdit1;
  QLineEdit* FEdit2;
  QLineEdit* FEdit4;
  QLineEdit* FEdit5;
  std::array<QPushButton*, 4> FButtons{};
};

}  // namespace app::reports
