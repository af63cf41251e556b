#pragma once
// TBumonMWindow: the department window ("部門登録") over TBumonM. New books
// see the template choice and the steps; books with accounts see the panel
// that inserts, deletes and moves departments.

#include <QDialog>
#include <memory>

#include "app/shell/departments/bumon_form.h"
#include "platform/dataset/data_link.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace app {

class TLibEdit;
class TLibXGrid;

class TBumonMWindow : public QDialog {
public:
  // The model outlives the window.
  TBumonMWindow(TBumonM& model, QWidget* parent = nullptr);
  ~TBumonMWindow() override;

  TLibXGrid& Grid() const noexcept { return *FGrid; }
  QComboBox& TemplateChoice() const noexcept { return *FTemplate; }
  QWidget& MovePanel() const noexcept { return *FMovePanel; }
  TLibEdit& Bum1() const noexcept { return *FBum1; }
  TLibEdit& Bum2() const noexcept { return *FBum2; }
  QPushButton& AddButton() const noexcept { return *FAdd; }
  QPushButton& ApplyButton() const noexcept { return *FApply; }
  QPushButton& CancelButton() const noexcept { return *FCancel; }
  QPushButton& MoveButton() const noexcept { return *FMove; }
  QPushButton& InsertButton() const noexcept { return *FInsert; }
  QPushButton& DeleteButton() const noexcept { return *FDelete; }
  QPushButton& EditTemplateButton() const noexcept { return *FEditTemplate; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Runs a model call; an exception goes to the application's handler.
  void Guarded(const std::function<void()>& step);
  void Refresh();

  TBumonM& FModel;
  fw::TDataSource FSource;
  QLabel* FHint = nullptr;
  QLabel* FSpare = nullptr;  // the empty label a double-click opens the template editor from
  QComboBox* FTemplate = nullptr;
  QLabel* FTemplateLabel = nullptr;
  TLibXGrid* FGrid = nullptr;
  QWidget* FMovePanel = nullptr;
  TLibEdit* FBum1 = nullptr;
  TLibEdit* FBum2 = nullptr;
  QPushButton* FAdd = nullptr;
  QPushButton* FApply = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FExcel = nullptr;
  QPushButton* FEditTemplate = nullptr;
  QPushButton* FMove = nullptr;
  QPushButton* FInsert = nullptr;
  QPushButton* FDelete = nullptr;
  bool FActivated = false;
};

}  // namespace app
