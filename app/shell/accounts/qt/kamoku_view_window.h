#pragma once
// "科目表示選択": the per-department display selection of the accounts.

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/dataset/data_link.h"

class QLineEdit;
class QRadioButton;

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
class TLibXGrid;
}  // namespace app

namespace app::accounts {

class TKamokuView;

class TKamokuViewWindow : public QDialog {
public:
  // The file dialogs of "CSV出力" and "CSV入力"; an empty name cancels.
  using TFileChooser = std::function<QString(QWidget* parent, bool save)>;

  TKamokuViewWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TKamokuViewWindow() override;

  TKamokuView& View() noexcept { return *FView; }
  TLibXGrid& Grid() noexcept { return *FGrid; }
  QLineEdit& DepartmentName() noexcept { return *FDepartment; }
  QRadioButton& SetChoice() noexcept { return *FSet; }
  void Activate();
  // The department column of a grid column; -1 for the fixed ones.
  static int DepartmentColumn(int gridColumn) noexcept;

  TFileChooser FileChooser;

protected:
  void done(int result) override;

private:
  void ExportCsv();
  void ImportCsv();

  TDM& FDM;
  fw::TMessageSink& FSink;
  std::unique_ptr<TKamokuView> FView;
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
  QLineEdit* FDepartment = nullptr;
  QRadioButton* FSet = nullptr;
};

}  // namespace app::accounts
