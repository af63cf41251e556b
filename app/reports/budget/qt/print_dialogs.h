#pragma once
// The print dialogs of the entry windows over their models: each option a
// titled group of choices bound to the model's field, placed in a grid,
// the numbers as typed (checked by the model before anything is printed)
// in a column beside them, and the print buttons down the right edge; a
// print shows its prepared report in the preview.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/date_time.h"

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace fw {
class TRenderedDocument;
}

namespace app {
class TRadioGroup;
}

namespace app::reports {

class TStatementReport;

// The pages of a prepared statement.
std::unique_ptr<fw::TRenderedDocument> RenderStatement(TStatementReport& report);
// The preview of a prepared statement (modal).
void PreviewStatement(TStatementReport& report, QWidget* parent);

// A dialog of bound options and buttons; the model does the work.
class TOptionsDialog : public QDialog {
public:
  // `size` fixes the dialog's size; an empty one lets the contents decide.
  TOptionsDialog(const QString& caption, QSize size = {}, QWidget* parent = nullptr);
  // An option group at `row`, `column` of the options grid.
  TRadioGroup* Choice(const char* caption, std::initializer_list<const char*> items, int32_t& value,
                      int row, int column, int rowSpan = 1);
  // "大科目の0円" is offered only while zero rows are left out
  // ("０円の科目" is its second item).
  void ShownWhileSecond(TRadioGroup* zeroRows, TRadioGroup* bigZero);
  // A day chosen in a calendar field at `row`, `column`.
  void Day(rtl::TDateTime& value, int row, int column);
  // A number under the last one, in the column beside the options.
  void Number(const char* caption, std::string& value);
  // A button under the last one that runs `print` and previews its
  // report, if any.
  QPushButton* PrintButton(const char* caption,
                           std::function<std::unique_ptr<TStatementReport>()> print);

private:
  QGridLayout* FOptions;
  QGridLayout* FNumbers;
  QVBoxLayout* FButtons;
  int FNumberCount = 0;
  int FButtonCount = 0;
};

class TyosanPForm;
class TyosanPForm2;
class TkurikoshiPForm;

// The dialogs over the forms' options: the budget statement's (prints A
// and B), the supplementary budget's and the opening balance sheet's.
std::unique_ptr<TOptionsDialog> BudgetPrintDialog(TyosanPForm& form, QWidget* parent);
std::unique_ptr<TOptionsDialog> SupplementaryPrintDialog(TyosanPForm2& form, QWidget* parent);
std::unique_ptr<TOptionsDialog> OpeningsPrintDialog(TkurikoshiPForm& form, QWidget* parent);

}  // namespace app::reports
