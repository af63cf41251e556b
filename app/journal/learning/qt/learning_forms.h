#pragma once
// The dialogs of slip entry's aids, thin widgets over the models of the
// folder above: the learned debit and credit accounts (TWKTBL0/TWKTBL1),
// the description dictionary (Ttekiyou) and the journal patterns
// (TShiwakeMem3). Keys typed in a grid go to the model; a dialog closes
// when its model answers.

#include <QDialog>
#include <string>
#include <vector>

#include "app/journal/learning/journal_patterns.h"
#include "app/journal/learning/learned_accounts.h"
#include "platform/dataset/data_link.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace app {

class TLibXGrid;
class TTekiyouDictionary;

// "借方科目の自動学習テーブル" / "貸方科目の自動学習テーブル".
class TLearnedAccountsForm : public QDialog {
public:
  explicit TLearnedAccountsForm(TLearnedAccounts& model, QWidget* parent = nullptr);
  ~TLearnedAccountsForm() override;

  // The answer; an empty code when nothing was chosen.
  const TChosenAccount& Chosen() const noexcept { return FChosen; }
  TLibXGrid& Grid() noexcept { return *FGrid; }
  QPushButton* ListButton() const noexcept { return FList; }
  QPushButton* DeleteButton() const noexcept { return FDelete; }
  QPushButton* CancelButton() const noexcept { return FCancel; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void Finish(const TLearnedStep& step);

  TLearnedAccounts& FModel;
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
  QPushButton* FList = nullptr;
  QPushButton* FDelete = nullptr;
  QPushButton* FCancel = nullptr;
  TChosenAccount FChosen;
};

// "摘要" dictionary of one account pair.
class TTekiyouForm : public QDialog {
public:
  explicit TTekiyouForm(TTekiyouDictionary& model, QWidget* parent = nullptr);
  ~TTekiyouForm() override;

  // The description chosen; empty after Esc.
  const std::string& Chosen() const noexcept { return FChosen; }
  TLibXGrid& Grid() noexcept { return *FGrid; }
  QLineEdit* SearchField() const noexcept { return FSearch; }
  QPushButton* InsertButton() const noexcept { return FInsert; }
  QPushButton* DeleteButton() const noexcept { return FDelete; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  // The grid shows the dictionary or the search results.
  void ShowRows();

  TTekiyouDictionary& FModel;
  fw::TDataSource FTableSource;
  fw::TDataSource FResultsSource;
  TLibXGrid* FGrid = nullptr;
  QLineEdit* FSearch = nullptr;
  QPushButton* FInsert = nullptr;
  QPushButton* FDelete = nullptr;
  std::string FChosen;
};

// "仕訳の雛型": the list of patterns with its navigator, the choices, and
// reading into or registering from the slip's lines.
class TShiwakeMemForm : public QDialog {
public:
  // `lines` are the slip's lines that a pattern is read into or registered
  // from.
  TShiwakeMemForm(TJournalPatterns& model, std::vector<TPatternLine>& lines,
                  QWidget* parent = nullptr);
  ~TShiwakeMemForm() override;

  TLibXGrid& Grid() noexcept { return *FGrid; }
  QPushButton* SelectButton() const noexcept { return FSelect; }
  QPushButton* RegisterButton() const noexcept { return FRegister; }
  QPushButton* CancelButton() const noexcept { return FCancel; }
  QPushButton* MoveButton() const noexcept { return FMove; }
  QLineEdit* MoveTarget() const noexcept { return FMoveTarget; }
  QRadioButton* AllChoice() const noexcept { return FAll; }
  QRadioButton* BumonChoice() const noexcept { return FBumon; }
  QRadioButton* AmountsZeroChoice() const noexcept { return FAmountsZero; }
  // The navigator: first, prior, next, last, insert, delete, edit, post.
  const std::vector<QPushButton*>& Navigator() const noexcept { return FNavigator; }
  QLabel* RebuildLabel() const noexcept { return FRebuild; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  void AddNavigator(QWidget* bar);
  void SetMode();

  TJournalPatterns& FModel;
  std::vector<TPatternLine>& FLines;
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
  QPushButton* FSelect = nullptr;
  QPushButton* FRegister = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FMove = nullptr;
  QLineEdit* FMoveTarget = nullptr;
  QWidget* FChoiceBox = nullptr;
  QRadioButton* FAll = nullptr;
  QRadioButton* FBumon = nullptr;
  QRadioButton* FAmountsKept = nullptr;
  QRadioButton* FAmountsZero = nullptr;
  QLabel* FRebuild = nullptr;
  std::vector<QPushButton*> FNavigator;
};

}  // namespace app
