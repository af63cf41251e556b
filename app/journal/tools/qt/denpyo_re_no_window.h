#pragma once
// "伝票の科目コードの付替": a grid with a navigator over the mapping table
// of TdenpyoReNo, "CSV出力", "CSV入力", "変換実行" and a close button. The
// form only hands the grid's text and the chosen files to the model; before
// each button and on closing, a cell still being typed is written into the
// mapping's row so that the model can post it.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dataset/data_link.h"

class QPushButton;
class QToolButton;

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
class TLibGrid;
}  // namespace app

namespace app::journal {

class TdenpyoReNo;

class TdenpyoReNoWindow : public QDialog {
public:
  // The file dialogs of "CSV出力" (save) and "CSV入力"; an empty name cancels.
  using TFileChooser = std::function<QString(QWidget* parent, bool save)>;

  TdenpyoReNoWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  ~TdenpyoReNoWindow() override;

  TdenpyoReNo& Model() noexcept { return *FModel; }
  TLibGrid& Grid() noexcept { return *FGrid; }
  QPushButton* ExportButton() const noexcept { return FExport; }
  QPushButton* ImportButton() const noexcept { return FImport; }
  QPushButton* RunButton() const noexcept { return FRun; }
  QPushButton* CloseButton() const noexcept { return FClose; }
  // First, prior, next, last, insert, delete, edit, post, cancel.
  const std::vector<QToolButton*>& Navigator() const noexcept { return FNavigator; }

  TFileChooser FileChooser;

protected:
  // The mapping is made anew when the form is first shown.
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  QWidget* BuildNavigator();
  // The open cell editor's text goes into the mapping's row.
  void CommitEditor();
  void Guard(const std::function<void()>& step);
  void ExportCsv();
  void ImportCsv();

  fw::TMessageSink& FSink;
  std::unique_ptr<TdenpyoReNo> FModel;
  fw::TDataSource FSource;
  TLibGrid* FGrid = nullptr;
  QPushButton* FExport = nullptr;
  QPushButton* FImport = nullptr;
  QPushButton* FRun = nullptr;
  QPushButton* FClose = nullptr;
  std::vector<QToolButton*> FNavigator;
  bool FActivated = false;
  bool FClosed = false;
};

}  // namespace app::journal
