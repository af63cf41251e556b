/*
 * Presents the print options of the trial balance and turns a button press into a report preview.
 * On first show the model loads its options, FromModel() fills the widgets and ApplyVisibility()
 * hides what does not apply. From then on ToModel() copies the widgets back before anything
 * consults the model: on a click in one of three groups, on printing and on closing. The model
 * decides whether a report is made, and Preview shows it.
 */
#include "app/reports/qt/trial_balance_print_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/reports/qt/report_output.h"
#include "app/reports/trial_balance_print.h"
#include "app/shell/dialogs/dialog_parts.h"

namespace app::reports {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Limits the length to two characters but not their kind, so "x" can be typed. The text goes to
// the model unchanged and is judged when printing.
QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(2);
  edit->setFixedWidth(48);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

}  // namespace

TShisanhyou1PDialog::TShisanhyou1PDialog(Tshisanhyou1PForm& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  // Set as a default so that a caller can replace it after construction, as the tests do to avoid
  // the modal window.
  Preview = [this](TPrintedReport& report, const QString& title) {
    PreviewPrintedReport(report, title, this);
  };
  setWindowTitle(Q(Tshisanhyou1PForm::FormCaption));
  resize(773, 387);
  auto* layout = new QHBoxLayout(this);

  // Three entries are taken by index, so the model must supply at least that many. The c_str()
  // pointers borrow from this vector, which lives to the end of the constructor.
  const std::vector<std::string> items = FModel.ReportItems();
  FRadioGroup3 = new TRadioGroup(Q("印刷する帳票"),
                                 {items[0].c_str(), items[1].c_str(), items[2].c_str()}, this);
  layout->addWidget(FRadioGroup3, 0, Qt::AlignTop);

  auto* options = new QGridLayout;
  FRadioGroup1 = new TRadioGroup(Q("０円の科目"), {"印刷する", "印刷しない"}, this);
  FRadioGroup1B = new TRadioGroup(Q("大科目の0円"), {"印刷する", "印刷しない"}, this);
  FRadioGroup2 = new TRadioGroup(
      Q("印刷範囲"), {"全ての科目", "小科目は表示しない", "準大科目以上を表示", "大科目以上を表示"},
      this);
  FRadioGroup4 = new TRadioGroup(Q("０円表示"), {"する", "しない"}, this);
  FRadioGroup8 = new TRadioGroup(Q("大科目の網掛け"), {"する", "しない"}, this);
  FRadioGroup14 = new TRadioGroup(Q("打出し日の表示"), {"する", "しない"}, this);
  options->addWidget(FRadioGroup1, 0, 0);
  options->addWidget(FRadioGroup1B, 1, 0);
  // Spans two rows, beside the two zero-amount groups stacked in column 0.
  options->addWidget(FRadioGroup2, 0, 1, 2, 1);
  options->addWidget(FRadioGroup4, 0, 2);
  options->addWidget(FRadioGroup8, 1, 2);
  options->addWidget(FRadioGroup14, 2, 2);
  auto* numbers = new QGridLayout;
  FEdit1 = NumberEdit(this);
  FEdit2 = NumberEdit(this);
  FEdit4 = NumberEdit(this);
  numbers->addWidget(new QLabel(Q("行間隔\n(標準　5)"), this), 0, 0);
  numbers->addWidget(FEdit1, 0, 1);
  numbers->addWidget(new QLabel(Q("フォントサイズ\n(標準　9)"), this), 1, 0);
  numbers->addWidget(FEdit2, 1, 1);
  numbers->addWidget(new QLabel(Q("左余白  mm"), this), 2, 0);
  numbers->addWidget(FEdit4, 2, 1);
  options->addLayout(numbers, 2, 0, 1, 2);
  layout->addLayout(options);

  auto* buttons = new QVBoxLayout;
  const char* captions[3] = {"印　刷　Ａ", "印 刷 Ｂ\n補助科目での集計",
                             "印 刷Ｃ\n摘要名による集計"};
  const TTrialBalancePrint prints[3] = {TTrialBalancePrint::A, TTrialBalancePrint::B,
                                        TTrialBalancePrint::C};
  for (int i = 0; i < 3; ++i) {
    FPrints[i] = new QPushButton(Q(captions[i]), this);
    FPrints[i]->setMinimumHeight(48);
    // The print kind is copied into each handler, because the prints array is gone by the time a
    // button is clicked.
    connect(FPrints[i], &QPushButton::clicked, this, [this, print = prints[i]] { Print(print); });
    buttons->addWidget(FPrints[i]);
  }
  FPrints[1]->setToolTip(Q("摘要名による金額集計が表示できます。"));
  FPrints[2]->setToolTip(
      Q("支払資金科目（現預金等）を相手に仕訳を行った仕訳については\n"
        "摘要名による金額集計が表示できます。"));
  buttons->addStretch();
  auto* close = new QPushButton(Q("閉じる"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // A click here refreshes the visibility at once, and the model has to hold the new choice before
  // it is asked. The other groups are collected on the next ToModel().
  for (TRadioGroup* group : {FRadioGroup3, FRadioGroup1, FRadioGroup4}) {
    connect(group->Buttons(), &QButtonGroup::idClicked, this, [this] {
      ToModel();
      ApplyVisibility();
    });
  }
}

void TShisanhyou1PDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Reloading on a repeated show would overwrite choices not yet stored; done() clears the flag
  // when the dialog closes.
  if (FShown) return;
  FShown = true;
  FModel.FormShow();
  FromModel();
  ApplyVisibility();
}

// The counterpart of ToModel(): an option added to one has to be added to the other, or it is lost
// on loading or on storing.
void TShisanhyou1PDialog::FromModel() {
  FRadioGroup3->SetItemIndex(FModel.ReportKind);
  FRadioGroup1->SetItemIndex(FModel.ZeroAccounts);
  FRadioGroup2->SetItemIndex(FModel.Range);
  FRadioGroup4->SetItemIndex(FModel.ZeroDisplay);
  FRadioGroup1B->SetItemIndex(FModel.ZeroMajor);
  FRadioGroup8->SetItemIndex(FModel.Shading);
  FRadioGroup14->SetItemIndex(FModel.PrintDate);
  FEdit1->setText(Q(FModel.RowHeight));
  FEdit2->setText(Q(FModel.FontSize));
  FEdit4->setText(Q(FModel.LeftMargin));
}

// Copies everything, including the major-account group while it is hidden, so its setting survives
// being out of sight. The numbers stay text, with no conversion here.
void TShisanhyou1PDialog::ToModel() {
  FModel.ReportKind = FRadioGroup3->ItemIndex();
  FModel.ZeroAccounts = FRadioGroup1->ItemIndex();
  FModel.Range = FRadioGroup2->ItemIndex();
  FModel.ZeroDisplay = FRadioGroup4->ItemIndex();
  FModel.ZeroMajor = FRadioGroup1B->ItemIndex();
  FModel.Shading = FRadioGroup8->ItemIndex();
  FModel.PrintDate = FRadioGroup14->ItemIndex();
  FModel.RowHeight = FEdit1->text().toStdString();
  FModel.FontSize = FEdit2->text().toStdString();
  FModel.LeftMargin = FEdit4->text().toStdString();
}

// Asks the model, not the widgets, so ToModel() or FormShow() must have run before. For example,
// report 2 hides prints B and C, and ZeroAccounts 0 hides the major-account group.
void TShisanhyou1PDialog::ApplyVisibility() {
  FRadioGroup1B->setVisible(FModel.ZeroMajorVisible());
  FPrints[1]->setVisible(FModel.DetailPrintsVisible());
  FPrints[2]->setVisible(FModel.DetailPrintsVisible());
}

void TShisanhyou1PDialog::Print(TTrialBalancePrint print) {
  ToModel();
  std::unique_ptr<TPrintedReport> report = FModel.Print(print);
  // A null report means the model refused, for instance over a bad row height, and nothing is
  // shown. The report is destroyed when this method returns, so Preview must be finished with it
  // by then.
  if (report && Preview) Preview(*report, Q(FModel.Title()));
}

void TShisanhyou1PDialog::done(int result) {
  // Without a show the widgets were not filled from the model, and copying them back would replace
  // the options with blanks. When shown, ToModel() precedes FormClose() so that the stored options
  // are the ones on screen.
  if (FShown) {
    ToModel();
    FModel.FormClose();
    FShown = false;
  }
  QDialog::done(result);
}

}  // namespace app::reports
