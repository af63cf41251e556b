#pragma once
// TheadDialog: the settings of the books and the program folder: the
// fiscal-year start, the seal texts and seal images, the calendar of
// prints, the tax method, the lines per slip and the two passwords. Over
// Thead; closing stores everything and refreshes the shared state, or, with
// a fiscal start that is not a date, shows why and stays open with nothing
// stored.
//
// Use: `TheadDialog dialog(dm, sink); dialog.exec();`

#include <QDialog>
#include <array>

#include "app/shell/corporation_settings.h"
#include "app/shell/dialogs/dialog_parts.h"

class QLineEdit;
class QPushButton;

namespace app {

class TheadDialog : public QDialog {
public:
  static constexpr const char* SealHelpText =
      "印影印刷を行いたい場合　【試作機能】\r\n"
      "　・　あらかじめペイントあるいは印影作成ツールで印影を作成してください。\r\n"
      "　　　ファイル形式は”bmp”で保存してください。\r\n"
      "　・　読込ボタンを押して保存した印影ファイルを読み込みます。";

  TheadDialog(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);

  // Replaceable for tests.
  TChooser ChooseBitmap = ChooseBitmapFile;

  QLineEdit* KisyuEdit() const noexcept { return FKisyu; }
  QLineEdit* SealTextEdit(int n) const { return FSealTexts[size_t(n - 1)]; }
  QLabel* SealImage(int n) const { return FSealImages[size_t(n - 1)]; }
  QPushButton* LoadButton(int n) const { return FLoad[size_t(n - 1)]; }
  QPushButton* DeleteButton(int n) const { return FDelete[size_t(n - 1)]; }
  TRadioGroup* CalendarGroup() const noexcept { return FCalendar; }
  TRadioGroup* TaxGroup() const noexcept { return FTax; }
  TRadioGroup* EliminationGroup() const noexcept { return FElimination; }
  TRadioGroup* LinesGroup() const noexcept { return FLines; }
  QLineEdit* UserPasswordEdit() const noexcept { return FUserPassword; }
  QLineEdit* ViewPasswordEdit() const noexcept { return FViewPassword; }
  TClickLabel* KisyuLabel() const noexcept { return FKisyuLabel; }
  // The empty label whose double-click shows the lines-per-slip group.
  TClickLabel* LinesLabel() const noexcept { return FLinesLabel; }
  TClickLabel* TaxHelpLabel() const noexcept { return FTaxHelp; }
  QPushButton* CloseButton() const noexcept { return FClose; }

  // Closing stores the settings; refused (the dialog stays) when they are
  // not valid.
  void done(int result) override;

private:
  void ShowSeal(int n);
  void LoadClick(int n);
  void DeleteClick(int n);
  void ShowLines();
  void OpenHelp(const char* page);

  Thead FModel;
  QLineEdit* FKisyu;
  std::array<QLineEdit*, Thead::SealCount> FSealTexts{};
  std::array<QLabel*, Thead::SealCount> FSealImages{};
  std::array<QPushButton*, Thead::SealCount> FLoad{};
  std::array<QPushButton*, Thead::SealCount> FDelete{};
  TRadioGroup* FCalendar;
  TRadioGroup* FTax;
  TRadioGroup* FElimination;
  TRadioGroup* FLines;
  QLineEdit* FUserPassword;
  QLineEdit* FViewPassword;
  TClickLabel* FKisyuLabel;
  TClickLabel* FLinesLabel;
  TClickLabel* FTaxHelp;
  TClickLabel* FEliminationHelp;
  QPushButton* FClose;
};

}  // namespace app
