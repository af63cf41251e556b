/*
 * Shows the print choices held by a TBumonPForm and passes finished prints to a callback. Values
 * move in whole sets: ToControls fills the widgets after the model's FormShow, and FromControls
 * copies them back before the model prints, closes or decides which groups are visible. The
 * widgets hold no rules of their own; the number boxes go to the model as plain text. Model calls
 * that may fail run inside Guarded.
 */
#include "app/reports/breakdown/qt/bumon_print_dialog.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reports/breakdown/bumon_print.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Built on first use and then kept, so that measuring and previewing work with the same fonts and
// the laid-out text fits what is drawn.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

}  // namespace

// The report is laid out into the document first, using the measurer, and the preview then shows
// it. Since exec() blocks, the local document and the caller's print both live until the preview
// is closed.
void TBumonPFormDialog::Preview(TBreakdownPrint& print, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(print.Report, measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.exec();
}

TBumonPFormDialog::TBumonPFormDialog(TBumonPForm& model, TOutput output, QWidget* parent)
    : QDialog(parent), FModel(model), FOutput(std::move(output)) {
  setWindowTitle(Q("印刷"));
  resize(715, 500);
  auto* layout = new QGridLayout(this);
  // The order of the captions in every group matters: ToControls and FromControls exchange item
  // indexes with the model, so moving a caption changes what its choice means there.
  FRadioGroup3 = new TRadioGroup(
      {}, {"貸借対照表内訳表", "活動計算書内訳表", "予算内訳表", "次年度予算内訳表"}, this);
  FRadioGroup1 = new TRadioGroup(Q("０円の科目"),
                                 {TBumonPForm::ZeroItems[0], TBumonPForm::ZeroItems[1]}, this);
  FRadioGroup1B = new TRadioGroup(Q("大科目の0円"),
                                  {TBumonPForm::ZeroItems[0], TBumonPForm::ZeroItems[1]}, this);
  FRadioGroup2 = new TRadioGroup(Q("印刷範囲"),
                                 {TBumonPForm::RangeItems[0], TBumonPForm::RangeItems[1],
                                  TBumonPForm::RangeItems[2], TBumonPForm::RangeItems[3]},
                                 this);
  FRadioGroup4 = new TRadioGroup(Q("０円の表示"), {"する", "しない"}, this);
  FRadioGroup6 = new TRadioGroup(Q("大科目の網掛"), {"する", "しない"}, this);
  FRadioGroup7 = new TRadioGroup({}, {"選択した階層のみ", "任意指定"}, this);
  FRadioGroup5 = new TRadioGroup(Q("表示部門"),
                                 {TBumonPForm::TierItems[0], TBumonPForm::TierItems[1],
                                  TBumonPForm::TierItems[2], TBumonPForm::TierItems[3]},
                                 this);
  FRadioGroup10 = new TRadioGroup({}, {"縦置", "横置"}, this);
  FRadioGroup11 = new TRadioGroup({}, {"A4用紙", "A3用紙"}, this);
  FRadioGroup9 = new TRadioGroup(Q("ページ数の印刷"), {"す　る", "しない"}, this);

  layout->addWidget(FRadioGroup3, 0, 0, 2, 1);
  layout->addWidget(FRadioGroup1, 0, 1);
  layout->addWidget(FRadioGroup1B, 1, 1);
  layout->addWidget(FRadioGroup2, 0, 2, 2, 1);
  layout->addWidget(FRadioGroup4, 2, 0);
  layout->addWidget(FRadioGroup6, 2, 1);
  layout->addWidget(FRadioGroup7, 3, 0);
  layout->addWidget(FRadioGroup5, 3, 1, 2, 1);
  layout->addWidget(FRadioGroup10, 2, 2);
  layout->addWidget(FRadioGroup11, 3, 2);
  layout->addWidget(FRadioGroup9, 4, 0);

  auto* numbers = new QFormLayout;
  // The boxes have no validator, so any text can be typed; it is judged only when the model is
  // asked to print.
  auto edit = [this]() {
    auto* e = new QLineEdit(this);
    e->setAlignment(Qt::AlignRight);
    e->setMaximumWidth(80);
    return e;
  };
  FEdit5 = edit();
  FEdit1 = edit();
  FEdit2 = edit();
  FEdit4 = edit();
  numbers->addRow(Q("開始ページ番号"), FEdit5);
  numbers->addRow(Q("行間隔 (標準　5mm)"), FEdit1);
  numbers->addRow(Q("フォントサイズ (標準　9)"), FEdit2);
  numbers->addRow(Q("左余白  mm"), FEdit4);
  layout->addLayout(numbers, 4, 2, 2, 1);

  auto* buttons = new QHBoxLayout;
  FButton1 = new QPushButton(Q("印　　　刷"), this);
  auto* many = new QVBoxLayout;
  many->addWidget(new QLabel(Q("部門数が多い場合"), this));
  FButton2 = new QPushButton(Q("印刷"), this);
  many->addWidget(FButton2);
  auto* close = new QPushButton(Q("閉じる"), this);
  buttons->addWidget(FButton1);
  buttons->addLayout(many);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons, 6, 0, 1, 3);

  connect(FButton1, &QPushButton::clicked, this, [this] { Print(false); });
  connect(FButton2, &QPushButton::clicked, this, [this] { Print(true); });
  // accept() ends in done(), so the close button also stores the choices through FormClose.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // These are the groups whose clicks refresh the visibility. The controls are copied to the model
  // first because UpdateVisibility asks the model, which would otherwise answer from the previous
  // choice.
  for (TRadioGroup* group : {FRadioGroup1, FRadioGroup3, FRadioGroup7}) {
    connect(group->Buttons(), &QButtonGroup::idClicked, this, [this] {
      FromControls();
      UpdateVisibility();
    });
  }
}

// FormShow has to run before ToControls, so that the widgets show the values the model holds after
// it. The visibility is settled last, from those same values.
void TBumonPFormDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { FModel.FormShow(); });
  ToControls();
  UpdateVisibility();
}

void TBumonPFormDialog::ToControls() {
  FRadioGroup3->SetItemIndex(FModel.Choice);
  FRadioGroup1->SetItemIndex(FModel.ZeroAccounts);
  FRadioGroup1B->SetItemIndex(FModel.ZeroMajor);
  FRadioGroup2->SetItemIndex(FModel.Range);
  FRadioGroup4->SetItemIndex(FModel.ZeroShow);
  FRadioGroup6->SetItemIndex(FModel.Shade);
  FRadioGroup7->SetItemIndex(FModel.TierMode);
  FRadioGroup5->SetItemIndex(FModel.TierLimit);
  FRadioGroup10->SetItemIndex(FModel.Orientation);
  FRadioGroup11->SetItemIndex(FModel.Paper);
  FRadioGroup9->SetItemIndex(FModel.PageNumbers);
  FEdit5->setText(QString::fromStdString(FModel.StartPage));
  FEdit1->setText(QString::fromStdString(FModel.RowHeight));
  FEdit2->setText(QString::fromStdString(FModel.FontSize));
  FEdit4->setText(QString::fromStdString(FModel.LeftMargin));
}

// The counterpart of ToControls: a choice added to one must be added to the other, or it is either
// not shown or not taken over.
void TBumonPFormDialog::FromControls() {
  FModel.Choice = FRadioGroup3->ItemIndex();
  FModel.ZeroAccounts = FRadioGroup1->ItemIndex();
  FModel.ZeroMajor = FRadioGroup1B->ItemIndex();
  FModel.Range = FRadioGroup2->ItemIndex();
  FModel.ZeroShow = FRadioGroup4->ItemIndex();
  FModel.Shade = FRadioGroup6->ItemIndex();
  FModel.TierMode = FRadioGroup7->ItemIndex();
  FModel.TierLimit = FRadioGroup5->ItemIndex();
  FModel.Orientation = FRadioGroup10->ItemIndex();
  FModel.Paper = FRadioGroup11->ItemIndex();
  FModel.PageNumbers = FRadioGroup9->ItemIndex();
  FModel.StartPage = FEdit5->text().toStdString();
  FModel.RowHeight = FEdit1->text().toStdString();
  FModel.FontSize = FEdit2->text().toStdString();
  FModel.LeftMargin = FEdit4->text().toStdString();
}

// Both groups depend on other choices, and the model decides; hiding a group does not change its
// selected item, so FromControls still copies it.
void TBumonPFormDialog::UpdateVisibility() {
  FRadioGroup1B->setVisible(FModel.ZeroMajorVisible());
  FRadioGroup5->setVisible(FModel.TierLimitVisible());
}

// Takes the current input, lets the model lay out the chosen report and hands it on. With crossTab
// true that is the cross-tab from Button2Click, otherwise the band report from Button1Click.
void TBumonPFormDialog::Print(bool crossTab) {
  FromControls();
  Guarded([&] {
    std::unique_ptr<TBreakdownPrint> print =
        crossTab ? FModel.Button2Click() : FModel.Button1Click();
    // The tier choice may have moved "表示部門".
    FRadioGroup5->SetItemIndex(FModel.TierLimit);
    // A null print means there is nothing to output, as when the row height is "x". The print is
    // destroyed when this block ends, so the callback must finish with it before returning.
    if (print && FOutput) FOutput(*print, this);
  });
}

// Runs for accepting and for rejecting alike, so both ways of closing pass the current input to
// FormClose. The controls must be read before that call.
void TBumonPFormDialog::done(int result) {
  FromControls();
  Guarded([this] { FModel.FormClose(); });
  QDialog::done(result);
}

}  // namespace app::reports
