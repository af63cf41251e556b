#pragma once
// The "補助作業" form: one section per bulk operation of the journal, each
// a few fields and a button over TWorkTools and its companions. The form
// only reads what was typed and hands it on; the checks, messages and
// writes are the models'. An operation that changed the journal closes
// the form, so the slip screen behind it reloads.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QLabel;

namespace app::journal {

class TWorkOptions;

namespace work_text {
// The loader's help document is not shipped with this edition.
inline constexpr const char* NO_LOAD_MANUAL =
    "「伝票の読込」の説明書はLinux版には付属していません。";
}  // namespace work_text

class TWorkToolsWindow : public QDialog {
public:
  // `chooseFile` answers a file (save: for writing) or, with `folder`, a
  // folder; empty when cancelled.
  using TChooser = std::function<std::string(bool save, bool folder)>;

  TWorkToolsWindow(TDM& dm, fw::TMessageSink& sink, TChooser chooser, QWidget* parent = nullptr);
  ~TWorkToolsWindow() override;

  QLineEdit* DeleteFrom() const noexcept { return FDeleteFrom; }
  QLineEdit* DeleteTo() const noexcept { return FDeleteTo; }
  QPushButton* DeleteButton() const noexcept { return FDelete; }
  QRadioButton* WholeNumbering() const noexcept { return FWhole; }
  QPushButton* RenumberButton() const noexcept { return FRenumber; }
  QPushButton* LearningButton() const noexcept { return FLearning; }
  QRadioButton* LearnPerDepartment() const noexcept { return FLearnPerDepartment; }
  QPushButton* CodesButton() const noexcept { return FCodes; }
  QLineEdit* MoveFrom() const noexcept { return FMoveFrom; }
  QLineEdit* MoveTo() const noexcept { return FMoveTo; }
  QComboBox* MoveSource() const noexcept { return FMoveSource; }
  QComboBox* MoveTarget() const noexcept { return FMoveTarget; }
  QPushButton* MoveButton() const noexcept { return FMove; }
  QLineEdit* TaxOld() const noexcept { return FTaxOld; }
  QLineEdit* TaxNew() const noexcept { return FTaxNew; }
  QPushButton* TaxChangeButton() const noexcept { return FTaxChange; }
  QLineEdit* LoadFolder() const noexcept { return FLoadFolder; }
  QLineEdit* LoadFromDate() const noexcept { return FLoadFrom; }
  QLineEdit* LoadToDate() const noexcept { return FLoadTo; }
  QPushButton* LoadButton() const noexcept { return FLoad; }
  // A double click shows what became of the loader's help document.
  QLabel* LoadManual() const noexcept { return FLoadManual; }
  QPushButton* AccountViewButton() const noexcept { return FAccountView; }
  QLineEdit* SubAccount() const noexcept { return FSubAccount; }
  QPushButton* SubCodesButton() const noexcept { return FSubCodes; }
  QLineEdit* GroupFrom() const noexcept { return FGroupFrom; }
  QLineEdit* GroupTo() const noexcept { return FGroupTo; }
  QPushButton* GroupButton() const noexcept { return FGroup; }
  QPushButton* CsvButton() const noexcept { return FCsv; }
  // Shown and hidden again by double clicks on the blank label at the foot.
  QPushButton* CsvSlipsButton() const noexcept { return FCsvSlips; }
  QLabel* CsvSlipsSwitch() const noexcept { return FCsvSlipsSwitch; }
  // Runs a form opened from here (CSV, account display) modally; tests
  // replace it.
  std::function<void(QDialog&)> RunForm = [](QDialog& form) { form.exec(); };

protected:
  // The learning scope and the loader's folder and period are kept however
  // the form closes.
  void done(int result) override;

private:
  QWidget* BuildJournalPage();
  QWidget* BuildOtherPage();
  void Finish(bool changed);
  void RunMove();
  void RunTaxSet();
  void RunLoad();
  void RunCodes();
  // "ＣＳＶ入力・出力" and "CSV伝票入力" for the current department.
  void RunCsvOut();
  void RunCsvSlips();
  // "表示科目の設定": the per-department display selection of the accounts.
  void RunAccountView();
  void SaveOptions();
  // "yyyy/mm/dd" of `edit`; false, with a message naming `what`, when it
  // is not a date.
  bool DateOf(QLineEdit* edit, const char* what, double& date);

  TDM& FDM;
  fw::TMessageSink& FSink;
  TChooser FChooser;
  std::unique_ptr<TWorkOptions> FOptions;
  QPushButton* FAccountView = nullptr;
  QLabel* FLoadManual = nullptr;
  QPushButton* FCsv = nullptr;
  QPushButton* FCsvSlips = nullptr;
  QLabel* FCsvSlipsSwitch = nullptr;
  QLineEdit *FDeleteFrom = nullptr, *FDeleteTo = nullptr;
  QPushButton* FDelete = nullptr;
  QRadioButton *FWhole = nullptr, *FPerDepartment = nullptr;
  QPushButton* FRenumber = nullptr;
  QPushButton* FLearning = nullptr;
  QRadioButton *FLearnAcross = nullptr, *FLearnPerDepartment = nullptr;
  QPushButton* FCodes = nullptr;
  QLineEdit *FMoveFrom = nullptr, *FMoveTo = nullptr;
  QComboBox *FMoveSource = nullptr, *FMoveTarget = nullptr;
  QPushButton* FMove = nullptr;
  QLineEdit *FTaxFromDate = nullptr, *FTaxToDate = nullptr, *FTaxLow = nullptr, *FTaxHigh = nullptr;
  QRadioButton *FTaxSet = nullptr, *FTaxClear = nullptr, *FTaxClearAll = nullptr;
  QPushButton* FTaxSetButton = nullptr;
  QLineEdit *FTaxOld = nullptr, *FTaxNew = nullptr;
  QPushButton* FTaxChange = nullptr;
  QLineEdit *FLoadFolder = nullptr, *FLoadFrom = nullptr, *FLoadTo = nullptr;
  QPushButton* FLoad = nullptr;
  QLineEdit* FSubAccount = nullptr;
  QLabel* FSubAccountName = nullptr;
  QPushButton* FSubCodes = nullptr;
  QLineEdit *FGroupFrom = nullptr, *FGroupTo = nullptr;
  QPushButton* FGroup = nullptr;
};

}  // namespace app::journal
