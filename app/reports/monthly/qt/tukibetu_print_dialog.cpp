/*
 * The dialog carries print options between its controls and the model, and leaves the making of
 * the report to the model. On show the model is prepared and copied to the controls; on print the
 * controls are copied back, the model builds a report and Show displays it; on closing the
 * controls are copied back once more before the model's FormClose. The two free functions lay a
 * report out in the same way, one for a preview window and the other for a PDF file.
 */
#include "app/reports/monthly/qt/tukibetu_print_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/reports/monthly/monthly_report.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_pdf_writer.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Created on first use and then shared, so text is measured with the same fonts it is drawn with
// in the preview and the PDF.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

// The limit is two characters, not digits only; the text reaches the model as typed.
QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(2);
  edit->setFixedWidth(48);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

}  // namespace

// exec() returns only when the preview is closed, so the local document lasts as long as the
// window. A non-blocking show() would need both to be kept elsewhere.
void PreviewMonthlyReport(TMonthlyReport& report, const QString& title, QWidget* parent) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(report.Report(), measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

// Returns the number of pages laid out. PrepareReport must come first, as it fills the document
// that is written and counted.
int WriteMonthlyReportPdf(TMonthlyReport& report, const QString& fileName, const QString& title) {
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(report.Report(), measurer, document);
  fw::TReportPdfWriter::Write(document, fileName, Fonts(), title);
  return int(document.PageCount());
}

TtukibetuPFormDialog::TtukibetuPFormDialog(TtukibetuPForm& model, int reportKind, int view,
                                           QWidget* parent)
    : QDialog(parent), FModel(model), FReportKind(reportKind), FView(view) {
  setWindowTitle(Q(TtukibetuPForm::Caption));
  setFixedSize(714, 386);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // The order of the items matters: the chosen index goes into the options as a number, so 0 is
  // the first label and 1 the second. Swapping labels would change the meaning of values already
  // held.
  FRadioGroup3 = new TRadioGroup(Q("帳票"), {"貸借対照表", "活動計算書"}, this);
  FRadioGroup1 = new TRadioGroup(Q("０円の科目"), {"印刷する", "印刷しない"}, this);
  FRadioGroup1B = new TRadioGroup(Q("大科目の0円"), {"印刷する", "印刷しない"}, this);
  FRadioGroup2 = new TRadioGroup(Q("印刷範囲"),
                                 {TtukibetuPForm::RangeItems[0], TtukibetuPForm::RangeItems[1],
                                  TtukibetuPForm::RangeItems[2], TtukibetuPForm::RangeItems[3]},
                                 this);
  FRadioGroup4 = new TRadioGroup(Q("０円の表示"), {"する", "しない"}, this);
  FRadioGroup8 = new TRadioGroup(Q("大科目の網掛け"), {"する", "しない"}, this);
  FRadioGroup10 = new TRadioGroup(Q("用紙の向き"), {"縦置", "横置"}, this);
  FRadioGroup11 = new TRadioGroup(Q("用紙"), {"A4用紙", "A3用紙"}, this);
  grid->addWidget(FRadioGroup3, 0, 0);
  grid->addWidget(FRadioGroup1, 1, 0);
  grid->addWidget(FRadioGroup1B, 2, 0);
  grid->addWidget(FRadioGroup2, 0, 1, 3, 1);
  grid->addWidget(FRadioGroup4, 0, 2);
  grid->addWidget(FRadioGroup8, 1, 2);
  grid->addWidget(FRadioGroup10, 0, 3);
  grid->addWidget(FRadioGroup11, 1, 3);
  FRadioGroup4->setVisible(false);  // stored and restored only
  layout->addLayout(grid);

  auto* numbers = new QHBoxLayout;
  FEdit1 = NumberEdit(this);
  FEdit2 = NumberEdit(this);
  FEdit4 = NumberEdit(this);
  numbers->addWidget(new QLabel(Q("行間隔　　　\n(標準　5mm)"), this));
  numbers->addWidget(FEdit1);
  numbers->addSpacing(16);
  numbers->addWidget(new QLabel(Q("フォントサイズ\n(標準　8)"), this));
  numbers->addWidget(FEdit2);
  numbers->addSpacing(16);
  numbers->addWidget(new QLabel(Q("左余白  mm"), this));
  numbers->addWidget(FEdit4);
  numbers->addStretch();
  layout->addLayout(numbers);

  auto* buttons = new QHBoxLayout;
  FButton2 = new QPushButton(Q("印　　刷"), this);
  auto* close = new QPushButton(Q("閉じる"), this);
  for (QPushButton* b : {FButton2, close}) {
    b->setMinimumWidth(110);
    // In a QDialog an auto-default button is pressed by Enter; turning this off keeps Enter in a
    // number field from printing or closing.
    b->setAutoDefault(false);
  }
  buttons->addStretch();
  buttons->addWidget(FButton2);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // idClicked comes from the user's clicks and not from setting the index in code, which is why
  // ToControls sets this visibility itself. Index 1 is the choice not to print zero accounts, and
  // only then is the second group offered.
  connect(FRadioGroup1->Buttons(), &QButtonGroup::idClicked, this,
          [this] { FRadioGroup1B->setVisible(FRadioGroup1->ItemIndex() == 1); });
  connect(FButton2, &QPushButton::clicked, this, [this] { PrintClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Show is a replaceable step with the preview as its default; PrintClick skips it when it is
  // empty.
  Show = [this](TMonthlyReport& report, const QString& title) {
    PreviewMonthlyReport(report, title, this);
  };
}

void TtukibetuPFormDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow runs ahead of ToControls so that the controls reflect the options as the model leaves
  // them.
  Guarded([this] { FModel.FormShow(FReportKind, FView); });
  ToControls();
}

void TtukibetuPFormDialog::ToControls() {
  const TMonthlyPrintOptions& o = FModel.Options;
  FRadioGroup3->SetItemIndex(o.ReportKind);
  FRadioGroup1->SetItemIndex(o.ZeroRows);
  FRadioGroup1B->SetItemIndex(o.BigZero);
  FRadioGroup1B->setVisible(FModel.RadioGroup1BVisible());
  FRadioGroup2->SetItemIndex(o.Range);
  FRadioGroup4->SetItemIndex(o.ZeroShow);
  FRadioGroup8->SetItemIndex(o.Shade);
  FRadioGroup10->SetItemIndex(o.Orientation);
  FRadioGroup11->SetItemIndex(o.Paper);
  FEdit1->setText(Q(o.RowSpacing));
  FEdit2->setText(Q(o.FontSize));
  FEdit4->setText(Q(o.LeftMargin));
}

// The mirror of ToControls: an option added to one needs its line in the other, or the user's
// choice is lost or not shown. The hidden FRadioGroup4 is copied too, so its value survives a
// round trip.
void TtukibetuPFormDialog::FromControls() {
  TMonthlyPrintOptions& o = FModel.Options;
  o.ReportKind = FRadioGroup3->ItemIndex();
  o.ZeroRows = FRadioGroup1->ItemIndex();
  o.BigZero = FRadioGroup1B->ItemIndex();
  o.Range = FRadioGroup2->ItemIndex();
  o.ZeroShow = FRadioGroup4->ItemIndex();
  o.Shade = FRadioGroup8->ItemIndex();
  o.Orientation = FRadioGroup10->ItemIndex();
  o.Paper = FRadioGroup11->ItemIndex();
  o.RowSpacing = FEdit1->text().toStdString();
  o.FontSize = FEdit2->text().toStdString();
  o.LeftMargin = FEdit4->text().toStdString();
}

// The controls are read first so that the report follows what is on screen. If the model returns
// no report or throws, the pointer stays null and nothing is shown. The report is freed when this
// method ends, so a replacement for Show must finish with it before returning.
void TtukibetuPFormDialog::PrintClick() {
  FromControls();
  std::unique_ptr<TMonthlyReport> report;
  Guarded([&] { report = FModel.Button2Click(); });
  if (report && Show) Guarded([&] { Show(*report, Q(FModel.Title())); });
}

// QDialog passes accept, reject and closing the window through done(), so the options reach the
// model whichever way the dialog is left, also by Escape. They are copied before FormClose so that
// it sees the latest values.
void TtukibetuPFormDialog::done(int result) {
  FromControls();
  Guarded([this] { FModel.FormClose(); });
  QDialog::done(result);
}

}  // namespace app::reports
