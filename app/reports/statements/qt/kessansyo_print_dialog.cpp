/*
 * Carries print options between the controls and the form model, and turns a button click into a
 * print handed to Output. The model is the meeting point: ToControls shows its values, and
 * FromControls takes the screen's values back before visibility is judged, a print is built or the
 * options are stored. The constructor therefore calls the model's FormShow before it reads labels
 * or values from it.
 */
#include "app/reports/statements/qt/kessansyo_print_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reports/statements/qt/statement_output.h"
#include "app/shell/dialogs/dialog_parts.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setAlignment(Qt::AlignRight);
  edit->setFixedWidth(60);
  return edit;
}

// Indexed by the TPrint value, as are the button captions and FButtons; all three must keep the
// same order.
const char* const TITLES[4] = {"印刷Ａ", "印刷Ｂ", "印刷Ｃ", "会計基準様式"};

}  // namespace

// The model is kept by reference and must outlive the dialog.
TKessansyoPDialog::TKessansyoPDialog(TkessansyoPForm& model, int32_t statement, QWidget* parent)
    : QDialog(parent), FModel(model), FStatement(statement) {
  setWindowTitle(Q(TkessansyoPForm::FormCaption));
  setFixedSize(770, 360);
  // Looked up at each click, so an Output set after construction replaces the preview.
  Output = [this](TStatementPrint& print, const QString& title) {
    PreviewStatement(print, title, this);
  };
  FModel.FormShow(statement);
  // At least three items are needed, since the group below reads indexes 0 to 2. Being a member,
  // FItems keeps the strings behind those pointers alive after the constructor.
  FItems = FModel.StatementItems();

  auto* layout = new QHBoxLayout(this);
  auto* options = new QGridLayout;
  FRadioGroup3 =
      new TRadioGroup({}, {FItems[0].c_str(), FItems[1].c_str(), FItems[2].c_str()}, this);
  FRadioGroup1 = new TRadioGroup(Q("０円の科目"), {"印刷する", "印刷しない"}, this);
  FRadioGroup1B = new TRadioGroup(Q("大科目の0円"), {"印刷する", "印刷しない"}, this);
  FRadioGroup2 = new TRadioGroup(
      Q("印刷範囲"), {"全ての科目", "小科目は表示しない", "準大科目以上を表示", "大科目以上を表示"},
      this);
  FRadioGroup8 = new TRadioGroup(Q("大科目の網掛け"), {"する", "しない"}, this);
  FRadioGroup12 = new TRadioGroup(Q("法人名の表示"), {"する", "しない"}, this);
  FRadioGroup13 = new TRadioGroup(Q("部門名の表示"), {"する", "しない"}, this);
  FRadioGroup14 = new TRadioGroup(Q("打出し日の表示"), {"する", "しない"}, this);
  FRadioGroup7 = new TRadioGroup(Q("脚注の改ページ"), {"する", "しない"}, this);
  FRadioGroup9 = new TRadioGroup(Q("ページ数の印刷"), {"す　る", "しない"}, this);
  FRadioGroup3->setMinimumWidth(200);
  options->addWidget(FRadioGroup3, 0, 0, 2, 1);
  options->addWidget(FRadioGroup1, 0, 1);
  options->addWidget(FRadioGroup1B, 1, 1);
  options->addWidget(FRadioGroup2, 0, 2, 2, 1);
  options->addWidget(FRadioGroup8, 2, 0);
  options->addWidget(FRadioGroup12, 2, 1);
  options->addWidget(FRadioGroup13, 2, 2);
  options->addWidget(FRadioGroup14, 3, 0);
  options->addWidget(FRadioGroup7, 3, 1);
  options->addWidget(FRadioGroup9, 3, 2);
  auto* numbers = new QGridLayout;
  FEdit1 = NumberEdit(this);
  FEdit2 = NumberEdit(this);
  FEdit4 = NumberEdit(this);
  FEdit5 = NumberEdit(this);
  numbers->addWidget(new QLabel(Q("行間隔　　　\n(標準　5mm)"), this), 0, 0);
  numbers->addWidget(FEdit1, 0, 1);
  numbers->addWidget(new QLabel(Q("フォントサイズ\n(標準　9)"), this), 1, 0);
  numbers->addWidget(FEdit2, 1, 1);
  auto* margin = new QLabel(Q("左余白  mm   (標準 20)"), this);
  margin->setWordWrap(true);
  numbers->addWidget(margin, 2, 0);
  numbers->addWidget(FEdit4, 2, 1);
  numbers->addWidget(new QLabel(Q("開始ページ番号"), this), 3, 0);
  numbers->addWidget(FEdit5, 3, 1);
  // The number fields take the fourth column beside all four option rows.
  options->addLayout(numbers, 0, 3, 4, 1);
  options->setHorizontalSpacing(4);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(options, 1);

  auto* buttons = new QVBoxLayout;
  const char* const captions[4] = {"印　刷　Ａ", "印 刷 Ｂ\n補助科目での集計",
                                   "印 刷Ｃ\n摘要名による集計", "印　刷\n(会計基準様式)"};
  for (size_t i = 0; i < 4; ++i) {
    auto* button = new QPushButton(Q(captions[i]), this);
    button->setMinimumHeight(48);
    button->setMinimumWidth(150);
    // Otherwise Enter in one of the number fields could press a print button.
    button->setAutoDefault(false);
    // The loop index becomes the TPrint value and is captured by copy, so each button keeps its
    // own kind after the loop ends.
    const auto kind = TkessansyoPForm::TPrint(i);
    connect(button, &QPushButton::clicked, this, [this, kind] { PrintClick(kind); });
    FButtons[i] = button;
    buttons->addWidget(button);
  }
  auto* close = new QPushButton(Q("閉じる"), this);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // These two groups refresh the visibility on a click. The model answers those questions, so it
  // must take the controls' values first; the other options and the number texts are copied along
  // with them.
  for (TRadioGroup* group : {FRadioGroup3, FRadioGroup1}) {
    connect(group->Buttons(), &QButtonGroup::idClicked, this, [this] {
      FromControls();
      ApplyVisibility();
    });
  }
  ToControls();
  ApplyVisibility();
}

// Fills the controls again on showing, so model values changed since construction appear.
void TKessansyoPDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ToControls();
  ApplyVisibility();
}

// Pairs line by line with FromControls. An option added to only one of them would be shown but not
// kept, or kept without being shown.
void TKessansyoPDialog::ToControls() {
  FRadioGroup3->SetItemIndex(FModel.Statement);
  FRadioGroup1->SetItemIndex(FModel.ZeroAccounts);
  FRadioGroup1B->SetItemIndex(FModel.ZeroMajor);
  FRadioGroup2->SetItemIndex(FModel.Range);
  FRadioGroup8->SetItemIndex(FModel.Shading);
  FRadioGroup12->SetItemIndex(FModel.CorporationName);
  FRadioGroup13->SetItemIndex(FModel.DepartmentName);
  FRadioGroup14->SetItemIndex(FModel.PrintDate);
  FRadioGroup7->SetItemIndex(FModel.FootnoteBreak);
  FRadioGroup9->SetItemIndex(FModel.PageNumbers);
  FEdit1->setText(QString::fromStdString(FModel.RowHeight));
  FEdit2->setText(QString::fromStdString(FModel.FontSize));
  FEdit4->setText(QString::fromStdString(FModel.LeftMargin));
  FEdit5->setText(QString::fromStdString(FModel.StartPage));
}

// The four numbers pass as raw text, so half-typed or empty input reaches the model unchanged; no
// range is checked here.
void TKessansyoPDialog::FromControls() {
  FModel.Statement = FRadioGroup3->ItemIndex();
  FModel.ZeroAccounts = FRadioGroup1->ItemIndex();
  FModel.ZeroMajor = FRadioGroup1B->ItemIndex();
  FModel.Range = FRadioGroup2->ItemIndex();
  FModel.Shading = FRadioGroup8->ItemIndex();
  FModel.CorporationName = FRadioGroup12->ItemIndex();
  FModel.DepartmentName = FRadioGroup13->ItemIndex();
  FModel.PrintDate = FRadioGroup14->ItemIndex();
  FModel.FootnoteBreak = FRadioGroup7->ItemIndex();
  FModel.PageNumbers = FRadioGroup9->ItemIndex();
  FModel.RowHeight = FEdit1->text().toStdString();
  FModel.FontSize = FEdit2->text().toStdString();
  FModel.LeftMargin = FEdit4->text().toStdString();
  FModel.StartPage = FEdit5->text().toStdString();
}

// Hiding a group does not reset it: its index stays and FromControls still copies it to the model.
void TKessansyoPDialog::ApplyVisibility() {
  FRadioGroup1B->setVisible(FModel.ZeroMajorVisible());
  FButtons[size_t(TkessansyoPForm::TPrint::Standard)]->setVisible(FModel.StandardVisible());
}

// Takes the controls first, so the print follows what is on screen even if no option click has
// updated the model yet.
void TKessansyoPDialog::PrintClick(TkessansyoPForm::TPrint kind) {
  FromControls();
  QPushButton* button = FButtons[size_t(kind)];
  // If Output runs an event loop of its own, as a modal window does, a second click cannot start
  // the same print inside the first.
  button->setEnabled(false);
  Guarded([&] {
    // A null print means there is nothing to output. Otherwise it is owned by this block and
    // destroyed at its end, so Output must finish with the reference before it returns.
    std::unique_ptr<TStatementPrint> print = FModel.MakePrint(kind);
    if (print) Output(*print, Q(TITLES[size_t(kind)]));
  });
  // Enabled again however the print ended.
  button->setEnabled(true);
}

// Escape and the close button both arrive here through reject. The controls must be read before
// FormClose, or the last edits would be missing from the options it stores.
void TKessansyoPDialog::done(int result) {
  FromControls();
  Guarded([this] { FModel.FormClose(); });
  QDialog::done(result);
}

}  // namespace app::reports
