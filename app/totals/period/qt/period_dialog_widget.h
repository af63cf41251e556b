#pragma once
// TPeriodDialogWidget: the widget every period dialog shares over its
// TPeriodDialog model: the yellow fiscal-start label, the six date fields,
// the slip options, the progress bar and the two buttons, and their wiring.
// Shown, it proposes the period and the remembered options; "実    行" runs
// the model and closes with result 1 when it completed; the cancel button
// closes with result 2. Closing, whatever the result, remembers the options.
//
// A dialog derives from it, passes its looks in TPeriodDialogLook, adds its
// own options to OptionsRow() and its own bars to ProgressColumn(), and
// overrides the hooks for the fields and checks only it has.

#include <QDialog>
#include <QSize>
#include <array>
#include <vector>

#include "app/totals/period/period_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QHBoxLayout;
class QVBoxLayout;

namespace app {
class TRadioGroup;
}

namespace app::totals {

struct TPeriodDialogLook {
  const char* Title = "集計期間";
  QSize Size{590, 335};
  // The caption above the date fields.
  const char* PeriodCaption = "集計期間";
  std::vector<const char*> SeiriItems;
  Qt::Alignment SeiriAlign;
  Qt::Alignment MikessaiAlign = Qt::AlignTop;
  // Enter moves year -> month -> day -> to-year -> to-month -> to-day.
  bool EnterMovesDates = true;
  // Escape and the window's close box count as the cancel button.
  bool RejectAsCancel = true;
};

class TPeriodDialogWidget : public QDialog {
public:
  ~TPeriodDialogWidget() override;

  // The six date fields in focus order (from year, month, day, to year,
  // month, day).
  QSpinBox* DateField(TPeriodField field) const { return FDates[size_t(field)]; }
  QLabel* FiscalStartLabel() const noexcept { return FLabel10; }
  TRadioGroup* SeiriGroup() const noexcept { return FRadioGroup1; }
  TRadioGroup* MikessaiGroup() const noexcept { return FRadioGroup2; }
  QProgressBar* Progress() const noexcept { return FProgressBar1; }
  QPushButton* ExecuteButton() const noexcept { return FButton1; }
  QPushButton* CancelButton() const noexcept { return FBitBtn1; }

  void done(int result) override;

protected:
  TPeriodDialogWidget(TPeriodDialog& model, const TPeriodDialogLook& look, QWidget* parent);

  QHBoxLayout* OptionsRow() const noexcept { return FOptions; }
  QVBoxLayout* ProgressColumn() const noexcept { return FProgressColumn; }
  // A progress bar as the dialogs show them: no text, empty.
  QProgressBar* NewProgressBar();
  // The from-date as the fields show it.
  TDateFields FromFields() const;

  // The model's activation and run; a model that extends them overrides.
  virtual void ActivateModel() { FModel.Activate(); }
  virtual bool ExecuteModel() { return FModel.Execute(); }
  // The dialog's own options, beside the period and the slip options.
  virtual void OptionsToControls() {}
  virtual void OptionsFromControls() {}
  // After the model's progress bar was updated.
  virtual void ProgressChanged() {}
  // A run that did not complete; by default a refused date takes the focus.
  virtual void ExecuteFailed();

  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ToControls();
  void FromControls();
  void ExecuteClick();

  TPeriodDialog& FModel;
  bool FEnterMovesDates;
  bool FRejectAsCancel;
  QLabel* FLabel10;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FRadioGroup1;
  TRadioGroup* FRadioGroup2;
  QHBoxLayout* FOptions;
  QVBoxLayout* FProgressColumn;
  QProgressBar* FProgressBar1;
  QPushButton* FButton1;
  QPushButton* FBitBtn1;
};

}  // namespace app::totals
