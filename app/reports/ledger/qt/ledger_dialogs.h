#pragma once
// The general ledger's smaller forms: the sub-account picker
// ("補助科目選択"), the print-range dialog ("総勘定元帳の印刷"), the
// index-tab form ("Index") and the CSV file-name dialog ("Csv").

#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/journal/pickers/qt/picker_forms.h"
#include "app/reports/ledger/hojo_sel2.h"
#include "app/reports/ledger/index_tabs.h"
#include "app/reports/ledger/ledger_print.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace app {
class TDM;
class TRadioGroup;
}  // namespace app

namespace app::reports {

class THojoSel2Form : public TPickerForm {
public:
  THojoSel2Form(Thojo_SEL2& model, QWidget* parent = nullptr);

protected:
  TPickerStep KeyPress(char key) override { return FModel.KeyPress(key); }
  TPickerStep DblClick() override { return FModel.DblClick(); }

private:
  Thojo_SEL2& FModel;
};

// What a picker ended on.
struct TPickedAccount {
  std::string Code, FlgC, Name;
};
struct TPickedSubAccount {
  std::string Code, FlgC, Hojo, Name;
};

// The account picker of the data folder's chart, opened on the nearest
// code at or after `start`; the row current when it closes.
TPickedAccount PickAccount(TDM& dm, const std::string& start, QWidget* parent);
// The sub-account picker opened on the first sub-account of `start`.
TPickedSubAccount PickSubAccount(TDM& dm, const std::string& start, QWidget* parent);

class TLedgerPrintDialog : public QDialog {
public:
  // `pickAccount` and `pickSub` choose the range ends.
  TLedgerPrintDialog(TLedgerPrintOptions& options,
                     std::function<std::optional<TPickedAccount>()> pickAccount,
                     std::function<std::optional<TPickedSubAccount>()> pickSub,
                     QWidget* parent = nullptr);

  TRadioGroup* RangeGroup() const noexcept { return FRange; }
  QWidget* RangePanel() const noexcept { return FPanel; }
  TRadioGroup* NoLinesGroup() const noexcept { return FNoLines; }
  QPushButton* StartButton() const noexcept { return FStart; }
  QPushButton* EndButton() const noexcept { return FEnd; }
  QLabel* Label(int n) const { return FLabels[size_t(n - 1)]; }  // Label1..Label8
  QPushButton* OkButton() const noexcept { return FOk; }

  void done(int result) override;

private:
  void RangeClick();
  void Choose(bool start);

  TLedgerPrintOptions& FOptions;
  std::function<std::optional<TPickedAccount>()> FPickAccount;
  std::function<std::optional<TPickedSubAccount>()> FPickSub;
  TRadioGroup* FRange;
  QWidget* FPanel;
  QPushButton* FStart;
  QPushButton* FEnd;
  std::array<QLabel*, 8> FLabels{};
  TRadioGroup* FNoLines;
  TRadioGroup* FPageNumbers;
  QCheckBox* FTwoSided;
  QCheckBox* FNoBreak;
  TRadioGroup* FRightEnd;
  QPushButton* FOk;
};

class TIndexDialog : public QDialog {
public:
  // `show` gets the labels prepared by "実　　行".
  TIndexDialog(TIndex& model, std::function<void(TIndexJob&)> show, QWidget* parent = nullptr);

  QCheckBox* Box(int n) const { return FBoxes[size_t(n - 1)]; }  // CheckBox1..8
  TRadioGroup* UsedGroup() const noexcept { return FUsed; }
  QLineEdit* FontEdit() const noexcept { return FFont; }
  QPushButton* RunButton() const noexcept { return FRun; }

private:
  void Run();

  TIndex& FModel;
  std::function<void(TIndexJob&)> FShow;
  std::array<QCheckBox*, 8> FBoxes{};
  TRadioGroup* FUsed;
  TRadioGroup* FPaper;
  QLineEdit* FFont;
  QPushButton* FRun;
};

// "Csv": the output file's name, preset to `proposed`; nothing when
// cancelled.
std::optional<std::string> AskCsvFileName(const std::string& proposed, QWidget* parent);

}  // namespace app::reports
