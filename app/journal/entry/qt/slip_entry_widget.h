#pragma once
// TSlipEntryWidget: the entry page "仕訳入力" of the transfer-slip screen.
// The slip number, date and department on top, one record panel per line
// of the edit buffer (as many panels as the screen's height allows, the
// rest reached by scrolling), the three totals below. Every key that moves
// or accepts goes to TSlipEntryModel; this widget only copies texts between
// the model and its editors and puts the focus where the model answers.

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/journal/entry/slip_entry_model.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace app::journal {

// "予算・累計額等の情報": the budget, the cumulative amount and their
// difference of one account; any key closes it.
class TBudgetPopup : public QDialog {
public:
  TBudgetPopup(const TBudgetFigures& figures, QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TSlipEntryWidget : public QWidget {
public:
  // `screenHeight` chooses the number of panels; 0: the screen's height.
  explicit TSlipEntryWidget(TSlipEntryModel& model, QWidget* parent = nullptr,
                            int screenHeight = 0);
  ~TSlipEntryWidget() override;

  // The set-up when shown: false when the journal cannot be opened.
  bool Setup();
  // Shows the model's state in every field.
  void Refresh();
  // Called after each Refresh: the screen around the page follows the mode.
  std::function<void()> OnRefreshed;
  // A double-click on the label "伝票番号": the journal examples' help.
  std::function<void()> OnHelp;
  QLabel* SlipNoLabel() const noexcept { return FSlipNoLabel; }

  int PanelCount() const noexcept { return int(FPanels.size()); }
  int TopLine() const noexcept { return FTop + 1; }
  // The editor of `at`; null for a line that is not on a panel.
  QLineEdit* Editor(TEntryPos at) const;
  // The shown name beside a line's field (LCode, LSub, LClass, RCode, RSub,
  // RClass, Bumon).
  QLabel* NameLabel(TEntryPos at) const;
  QLabel* ModeLabel() const noexcept { return FMode; }
  QLabel* TotalLabel(int which) const noexcept { return FTotals[size_t(which)]; }
  QComboBox* DepartmentBox() const noexcept { return FDepartments; }
  QPushButton* InsertButton() const noexcept { return FInsert; }
  QPushButton* DeleteButton() const noexcept { return FDelete; }
  QPushButton* CopyButton() const noexcept { return FCopySlip; }
  QLineEdit* SearchEdit() const noexcept { return FSearch; }
  QListWidget* DepartmentList() const noexcept { return FDepartmentList; }
  // The field with the focus as the model knows it.
  TEntryPos Current() const noexcept { return FCurrent; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  struct TPanel {
    QFrame* Frame = nullptr;
    QLabel* No = nullptr;
    std::map<TEntryField, QLineEdit*> Edits;
    std::map<TEntryField, QLabel*> Names;
  };

  void BuildTop();
  void BuildPanels(int count);
  void BuildTotals();
  QLineEdit* AddEditor(QWidget* parent, TEntryField field, int panel);
  bool PositionOf(const QObject* editor, TEntryPos& at) const;
  void Commit(TEntryPos at);
  void GoTo(TEntryPos from, TEntryPos to);
  void FocusField(TEntryPos at);
  void ShowLine(int line);
  bool FormKey(int key);
  bool LineKey(TEntryPos at, QKeyEvent* event);
  void DepartmentChosen(int index);
  void FillDepartments();
  void InsertLine();
  void DeleteLine();
  void Write();
  void ShowBudget(const std::string& code);

  TSlipEntryModel& FModel;
  std::vector<TPanel> FPanels;
  int FTop = 0;
  TEntryPos FCurrent;
  bool FMoving = false;
  // A key or button is being handled (a picker may be open over the page).
  bool FBusy = false;
  std::map<TEntryField, QLineEdit*> FDateEdits;
  QLineEdit* FSlipNo = nullptr;
  QLineEdit* FSlipCount = nullptr;
  QComboBox* FDepartments = nullptr;
  QCheckBox* FSeiri = nullptr;
  QCheckBox* FMikessai = nullptr;
  QCheckBox* FPopup = nullptr;
  QLabel* FMode = nullptr;
  QLabel* FSlipNoLabel = nullptr;
  QLabel* FWriteDone = nullptr;
  QPushButton* FNewSlip = nullptr;
  QPushButton* FInsert = nullptr;
  QPushButton* FDelete = nullptr;
  QPushButton* FRevert = nullptr;
  QPushButton* FWrite = nullptr;
  QPushButton* FDeleteSlip = nullptr;
  QPushButton* FCopySlip = nullptr;
  QLineEdit* FSearch = nullptr;
  QListWidget* FDepartmentList = nullptr;
  QScrollBar* FScroll = nullptr;
  std::array<QLabel*, 3> FTotals{};
};

// An amount's text as the panels show it: "#,0", a sign kept.
std::string GroupedAmount(const std::string& digits);

}  // namespace app::journal
