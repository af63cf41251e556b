#pragma once
// The pickers' dialogs: a hint, a grid over the picker's table, and for the
// account picker the hidden choice "表示選択". Characters typed in the grid
// and double-clicks go to the model; the dialog closes when the model says
// so. Closing with the window's close box also ends the dialog normally:
// the caller reads the table's current row whichever way it closed.

#include <QDialog>
#include <memory>
#include <string>

#include "app/journal/pickers/pickers.h"
#include "platform/dataset/data_link.h"

class QLabel;
class QRadioButton;
class QGroupBox;

namespace app {

class TLibXGrid;

class TPickerForm : public QDialog {
public:
  TLibXGrid& Grid() noexcept { return *FGrid; }

protected:
  TPickerForm(const char* caption, const char* hint, fw::TDataSet& dataSet, QWidget* parent);
  ~TPickerForm() override;

  virtual TPickerStep KeyPress(char key) = 0;
  virtual TPickerStep DblClick() = 0;
  // The colour of the row being drawn; Normal leaves the default drawing.
  virtual TRowPaint RowPaint() { return TRowPaint::Normal; }

  QLabel* AddHint(const char* text);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
};

// "科目選択".
class TKamokuSelForm : public TPickerForm {
public:
  TKamokuSelForm(TKamokuSel& model, QWidget* parent = nullptr);

  // The slip screen shows "表示選択".
  void SetChoiceVisible(bool value);
  QRadioButton* ShowAll() const noexcept { return FShowAll; }
  QRadioButton* ShowChosen() const noexcept { return FShowChosen; }

protected:
  TPickerStep KeyPress(char key) override { return FModel.KeyPress(key); }
  TPickerStep DblClick() override { return FModel.DblClick(); }
  TRowPaint RowPaint() override { return KamokuRowPaint(FModel.CurrentFlags()); }

private:
  TKamokuSel& FModel;
  QGroupBox* FChoice = nullptr;
  QRadioButton* FShowAll = nullptr;
  QRadioButton* FShowChosen = nullptr;
};

// "補助科目選択".
class THojoSelForm : public TPickerForm {
public:
  THojoSelForm(THojoSel& model, QWidget* parent = nullptr);

protected:
  TPickerStep KeyPress(char key) override { return FModel.KeyPress(key); }
  TPickerStep DblClick() override { return FModel.DblClick(); }

private:
  THojoSel& FModel;
};

// "部門選択".
class TBumonSelForm : public TPickerForm {
public:
  TBumonSelForm(TBumonSel& model, QWidget* parent = nullptr);

protected:
  TPickerStep KeyPress(char key) override { return FModel.KeyPress(key); }
  TPickerStep DblClick() override { return FModel.DblClick(); }
  TRowPaint RowPaint() override { return FModel.CurrentPaint(); }

private:
  TBumonSel& FModel;
};

}  // namespace app
