#pragma once
// The print dialogs of the entry windows over their models: each option a
// choice list bound to the model's field, the numbers as typed (checked by
// the model before anything is printed), and the prepared report shown in
// the preview.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QFormLayout;
class QHBoxLayout;

namespace fw {
class TRenderedDocument;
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
  TOptionsDialog(const QString& caption, QWidget* parent = nullptr);
  QComboBox* Choice(const char* caption, std::initializer_list<const char*> items, int32_t& value);
  // "大科目の0円" is offered only while zero rows are left out
  // ("０円の科目" is its second item).
  void ShownWhileSecond(QComboBox* zeroRows, QComboBox* bigZero);
  void Number(const char* caption, std::string& value);
  // A button that runs `print` and previews its report, if any.
  void PrintButton(const char* caption, std::function<std::unique_ptr<TStatementReport>()> print);

private:
  QFormLayout* FForm;
  QHBoxLayout* FButtons;
};

}  // namespace app::reports
