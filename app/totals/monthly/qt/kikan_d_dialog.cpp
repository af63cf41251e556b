#include "app/totals/monthly/qt/kikan_d_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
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

}  // namespace

TkikanDDialog::TkikanDDialog(TkikanD& model, QWidget* parent) : QDialog(parent), FModel(model) {
  setWindowTitle(Q("集計期間"));
  setFixedSize(590, 335);
  auto* layout = new QVBoxLayout(this);

  FLabel1 = new QLabel(this);
  FLabel1->setAutoFillBackground(true);
  QPalette yellow = FLabel1->palette();
  yellow.setColor(QPalette::Window, Qt::yellow);
  yellow.setColor(QPalette::WindowText, Qt::black);
  FLabel1->setPalette(yellow);
  FLabel1->setContentsMargins(6, 3, 6, 3);
  auto* top = new QHBoxLayout;
  top->addWidget(FLabel1);
  top->addStretch();
  layout->addLayout(top);

  layout->addWidget(new QLabel(Q("集計期間（１２ヶ月以内）"), this));
  layout->addLayout(DateRow(this, "自", &FDates[0]));
  layout->addLayout(DateRow(this, "至", &FDates[3]));
  for (QSpinBox* field : FDates) field->installEventFilter(this);

  auto* options = new QHBoxLayout;
  FSeiri = new TRadioGroup(Q("整理伝票の扱い"), {"含める", "整理伝票は除く"}, this);
  FMikessai = new TRadioGroup(Q("未決済伝票の扱い"), {"含める", "未決済伝票は除く"}, this);
  options->addWidget(FSeiri);
  options->addWidget(FMikessai);
  layout->addLayout(options);

  FProgressBar1 = new QProgressBar(this);
  FProgressBar1->setTextVisible(false);
  FProgressBar1->setRange(0, 1);
  FProgressBar1->setValue(0);
  layout->addWidget(FProgressBar1);

  auto* buttons = new QHBoxLayout;
  FExecute = new QPushButton(Q("実    行"), this);
  FCancel = new QPushButton(Q("キャンセル"), this);
  for (QPushButton* button : {FExecute, FCancel}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(110);
  }
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(FCancel);
  layout->addLayout(buttons);

  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { done(TPeriodDialog::ModalCancel); });
  FModel.OnProgress = [this] {
    FProgressBar1->setRange(0, std::max(FModel.ProgressMax(), 1));
    FProgressBar1->setValue(FModel.ProgressPosition());
    FProgressBar1->repaint();
  };
}

TkikanDDialog::~TkikanDDialog() { FModel.OnProgress = nullptr; }

void TkikanDDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { FModel.Activate(); });
  ToControls();
  FDates[0]->setFocus();
}

void TkikanDDialog::ToControls() {
  FLabel1->setText(QString::fromStdString(FModel.FiscalStartText()));
  const TDateFields* dates[2] = {&FModel.From, &FModel.To};
  for (size_t i = 0; i < 2; ++i) {
    FDates[i * 3]->setValue(dates[i]->Year);
    FDates[i * 3 + 1]->setValue(dates[i]->Month);
    FDates[i * 3 + 2]->setValue(dates[i]->Day);
  }
  FSeiri->SetItemIndex(FModel.Seiri);
  FMikessai->SetItemIndex(FModel.Mikessai);
}

void TkikanDDialog::FromControls() {
  FModel.From = {FDates[0]->value(), FDates[1]->value(), FDates[2]->value()};
  FModel.To = {FDates[3]->value(), FDates[4]->value(), FDates[5]->value()};
  FModel.Seiri = FSeiri->ItemIndex();
  FModel.Mikessai = FMikessai->ItemIndex();
}

void TkikanDDialog::ExecuteClick() {
  FromControls();
  FExecute->setEnabled(false);
  FExecute->setCursor(Qt::WaitCursor);
  bool completed = false;
  Guarded([&] { completed = FModel.Execute(); });
  FExecute->unsetCursor();
  FExecute->setEnabled(true);
  if (completed) {
    done(TPeriodDialog::ModalOk);
  } else if (FModel.PeriodTooLong()) {
    DateField(TPeriodField::ToYear)->setFocus();
  } else if (FModel.BadDate()) {
    DateField(FModel.FocusField())->setFocus();
  }
}

bool TkikanDDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const auto* at = std::find(FDates.begin(), FDates.end(), watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && at != FDates.end()) {
      if (at + 1 != FDates.end()) (*(at + 1))->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TkikanDDialog::done(int result) {
  FromControls();
  Guarded([this] { FModel.Close(); });
  QDialog::done(result == QDialog::Rejected ? TPeriodDialog::ModalCancel : result);
}

}  // namespace app::totals
