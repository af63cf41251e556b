#pragma once
// The consumption-tax screens' widgets:
//
// TTaxPeriodDialog: the period dialog of either method ("消費税計算"), a
//   thin widget over TSyohizei or TSyohizei2. Shown, it rebuilds the work
//   journal and proposes the period; "実　行" builds the working tables and
//   closes with result 1. The simplified method's dialog also offers the
//   report choice "選　択".
// TSyohizeiFmWindow: the standard method's statement (maximised): five
//   pages, the calculation sheet with its ratio fields tinted grey or
//   yellow, the method choice, "エクセル出力" (every page but the sheet)
//   and "印    刷" of the current page. The journal lists owed by the run
//   are written under the progress window when a list page is first shown,
//   copied or printed.
//
// Prints go to OnPrint, by default the preview; PreviewTaxPrint and
// WriteTaxPrintPdf lay a print out and show it or write it as PDF.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/reports/tax/tax_prints.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace fw {
class TDataSource;
}

namespace app {
class TLibXGrid;
class TRadioGroup;
}  // namespace app

namespace app::totals {
class TPeriodDialog;
}
namespace app::totals::tax {
class TSyohizei2;
}

namespace app::reports::tax {

class Tsyohizei_fm;

void PreviewTaxPrint(TTaxPrint& print, const QString& title, QWidget* parent);
// The number of pages written.
int WriteTaxPrintPdf(TTaxPrint& print, const QString& fileName, const QString& title);

using TPrintSink = std::function<void(TTaxPrint& print, const QString& title)>;

class TTaxPeriodDialog : public QDialog {
public:
  // `activate` runs when shown (the model's FormActivate); `simplified`,
  // when given, receives the report choice.
  TTaxPeriodDialog(totals::TPeriodDialog& model, std::function<void()> activate,
                   totals::tax::TSyohizei2* simplified, QWidget* parent = nullptr);

  QSpinBox* DateField(int index) const { return FDates[size_t(index)]; }
  QPushButton* ExecuteButton() const noexcept { return FExecute; }
  TRadioGroup* ReportGroup() const noexcept { return FReport; }
  QLabel* HelpLabel() const noexcept { return FHelp; }

  // The address of the consumption-tax help document that a double click
  // on the help label opens; empty (nothing configured): the label does
  // nothing.
  std::string HelpAddress;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ExecuteClick();

  totals::TPeriodDialog& FModel;
  std::function<void()> FActivate;
  totals::tax::TSyohizei2* FSimplified;
  std::array<QSpinBox*, 6> FDates{};
  TRadioGroup* FReport = nullptr;
  QLabel* FHelp;
  QPushButton* FExecute;
};

class TSyohizeiFmWindow : public QDialog {
public:
  explicit TSyohizeiFmWindow(Tsyohizei_fm& model, QWidget* parent = nullptr);
  ~TSyohizeiFmWindow() override;

  QTabWidget* Pages() const noexcept { return FPages; }
  TLibXGrid* Grid(int page) const { return FGrids[size_t(page)]; }
  // A field of the sheet by its name ("E1", "F11", …).
  QLineEdit* Field(const std::string& name) const;
  QLabel* Caption(const std::string& name) const;
  TRadioGroup* MethodGroup() const noexcept { return FMethod; }
  QPushButton* ExcelButton() const noexcept { return FExcel; }
  QPushButton* PrintButton() const noexcept { return FPrint; }
  QWidget* PanelA() const noexcept { return FPanelA; }
  QWidget* PanelB() const noexcept { return FPanelB; }

  TPrintSink OnPrint;

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  QWidget* MakeSheet();
  void ShowSheet();
  void PageChanged(int page);
  void PreparePage(int page);
  void Print();

  Tsyohizei_fm& FModel;
  QTabWidget* FPages;
  std::array<TLibXGrid*, 5> FGrids{};
  std::array<std::unique_ptr<fw::TDataSource>, 5> FSources;
  std::map<std::string, QLineEdit*> FFields;
  std::map<std::string, QLabel*> FCaptions;
  std::array<QLabel*, 4> FFormulas{};
  TRadioGroup* FMethod = nullptr;
  QWidget* FPanelA = nullptr;
  QWidget* FPanelB = nullptr;
  QPushButton* FExcel;
  QPushButton* FPrint;
  bool FShown = false;
};

}  // namespace app::reports::tax
