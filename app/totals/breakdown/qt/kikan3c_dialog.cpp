#include "app/totals/breakdown/qt/kikan3c_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/shell/dialogs/dialog_parts.h"

namespace app::totals {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

QHBoxLayout* DateRow(QWidget* parent, const char* caption, QSpinBox** fields) {
  auto* row = new QHBoxLayout;
  row->addSpacing(24);
  row->addWidget(new QLabel(Q(caption), parent));
  const std::array<std::pair<int, int>, 3> ranges = {{{1990, 2999}, {1, 12}, {1, 31}}};
  const char* const units[3] = {"年", "月", "日"};
  for (size_t i = 0; i < 3; ++i) {
    auto* field = new QSpinBox(parent);
    field->setRange(ranges[i].first, ranges[i].second);
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(i == 0 ? 80 : 56);
    fields[i] = field;
    row->addWidget(field);
    row->addWidget(new QLabel(Q(units[i]), parent));
  }
  row->addStretch();
  return row;
}

QProgressBar* Bar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setRange(0, 1);
  bar->setValue(0);
  return bar;
}

}  // namespace

TKikan3CDialog::TKikan3CDialog(TKikan3C& model, QWidget* parent) : QDialog(parent), FModel(model) {
  setWindowTitle(Q(TKikan3C::Caption));
  setFixedSize(620, 380);
  auto* layout = new QVBoxLayout(this);

  FLabel10 = new QLabel(this);
  FLabel10->setAutoFillBackground(true);
  QPalette yellow = FLabel10->palette();
  yellow.setColor(QPalette::Window, Qt::yellow);
  yellow.setColor(QPalette::WindowText, Qt::black);
  FLabel10->setPalette(yellow);
  FLabel10->setContentsMargins(6, 3, 6, 3);
  auto* top = new QHBoxLayout;
  top->addWidget(FLabel10);
  top->addStretch();
  layout->addLayout(top);

  layout->addWidget(new QLabel(Q("集計期間"), this));
  layout->addLayout(DateRow(this, "自", &FDates[0]));
  layout->addLayout(DateRow(this, "至", &FDates[3]));

  auto* options = new QHBoxLayout;
  FRadioGroup1 = new TRadioGroup(Q("整理伝票の扱い"), {"含める", "整理伝票を除く"}, this);
  FRadioGroup2 = new TRadioGroup(Q("未決済伝票の扱い"), {"含める", "未決済伝票は除く"}, this);
  FRadioGroup3 = new TRadioGroup(Q("集計金額の選択"),
                                 {TKikan3C::AmountItems[0], TKikan3C::AmountItems[1]}, this);
  for (TRadioGroup* group : {FRadioGroup1, FRadioGroup2, FRadioGroup3}) {
    options->addWidget(group, 0, Qt::AlignTop);
  }
  layout->addLayout(options);

  FProgressBar1 = Bar(this);
  FProgressBar2 = Bar(this);
  layout->addWidget(FProgressBar1);
  layout->addWidget(FProgressBar2);

  auto* buttons = new QHBoxLayout;
  FButton1 = new QPushButton(Q("実    行"), this);
  FBitBtn1 = new QPushButton(Q("キャンセル"), this);
  for (QPushButton* button : {FButton1, FBitBtn1}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(110);
  }
  buttons->addStretch();
  buttons->addWidget(FButton1);
  buttons->addWidget(FBitBtn1);
  layout->addLayout(buttons);

  connect(FButton1, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(FBitBtn1, &QPushButton::clicked, this, [this] { done(TPeriodDialog::ModalCancel); });
  FModel.OnProgress = [this] {
    FProgressBar1->setRange(0, std::max(FModel.ProgressMax(), 1));
    FProgressBar1->setValue(FModel.ProgressPosition());
    FProgressBar2->setRange(0, std::max(FModel.LinesMax(), 1));
    FProgressBar2->setValue(FModel.LinesPosition());
    FProgressBar1->repaint();
    FProgressBar2->repaint();
  };
}

TKikan3CDialog::~TKikan3CDialog() { FModel.OnProgress = nullptr; }

void TKikan3CDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { FModel.Activate(); });
  ToControls();
  FDates[0]->setFocus();
}

void TKikan3CDialog::ToControls() {
  FLabel10->setText(QString::fromStdString(FModel.FiscalStartText()));
  const TDateFields* dates[2] = {&FModel.From, &FModel.To};
  for (size_t i = 0; i < 2; ++i) {
    FDates[i * 3]->setValue(dates[i]->Year);
    FDates[i * 3 + 1]->setValue(dates[i]->Month);
    FDates[i * 3 + 2]->setValue(dates[i]->Day);
  }
  FRadioGroup1->SetItemIndex(FModel.Seiri);
  FRadioGroup2->SetItemIndex(FModel.Mikessai);
  FRadioGroup3->SetItemIndex(FModel.Amounts);
}

void TKikan3CDialog::FromControls() {
  FModel.From = {FDates[0]->value(), FDates[1]->value(), FDates[2]->value()};
  FModel.To = {FDates[3]->value(), FDates[4]->value(), FDates[5]->value()};
  FModel.Seiri = FRadioGroup1->ItemIndex();
  FModel.Mikessai = FRadioGroup2->ItemIndex();
  FModel.Amounts = FRadioGroup3->ItemIndex();
}

void TKikan3CDialog::ExecuteClick() {
  FromControls();
  FButton1->setEnabled(false);
  FButton1->setCursor(Qt::WaitCursor);
  bool completed = false;
  Guarded([&] { completed = FModel.Execute(); });
  FButton1->unsetCursor();
  FButton1->setEnabled(true);
  if (completed) {
    done(TPeriodDialog::ModalOk);
  } else if (FModel.BadDate()) {
    DateField(FModel.FocusField())->setFocus();
  }
}

void TKikan3CDialog::done(int result) {
  FromControls();
  Guarded([this] { FModel.Close(); });
  QDialog::done(result);
}

}  // namespace app::totals
