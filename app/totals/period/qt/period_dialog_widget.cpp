/*
 * Builds a fixed-size period dialog and carries values between its controls and a model it holds
 * by reference. Showing it activates the model, then fills the controls; a run copies the controls
 * back first, executes the model and closes the dialog only when that completed. Both buttons'
 * closing paths, Escape and the close box end in done(), which copies the controls once more
 * before closing the model. The widget occupies the model's OnProgress callback while it lives, so
 * the model must outlive it.
 */
#include "app/totals/period/qt/period_dialog_widget.h"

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

// "自" or "至" and the year, month and day fields of one date.
QHBoxLayout* DateRow(QWidget* parent, const char* caption, QSpinBox** fields) {
  // Writes three consecutive slots from `fields` on: &FDates[0] fills 0 to 2, &FDates[3] fills 3
  // to 5. The row has no parent until the caller adds it to a layout.
  auto* row = new QHBoxLayout;
  row->addSpacing(24);
  row->addWidget(new QLabel(Q(caption), parent));
  // The day range ignores the month, so 31 February can be entered here; setValue clamps, so a
  // model year of 0 would show as 1990.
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

TPeriodDialogWidget::TPeriodDialogWidget(TPeriodDialog& model, const TPeriodDialogLook& look,
                                         QWidget* parent)
    : QDialog(parent),
      FModel(model),
      FEnterMovesDates(look.EnterMovesDates),
      FRejectAsCancel(look.RejectAsCancel) {
  setWindowTitle(Q(look.Title));
  setFixedSize(look.Size);
  auto* layout = new QVBoxLayout(this);

  FLabel10 = new QLabel(this);
  // Without this the label would not paint its Window colour, and the yellow would not show.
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

  layout->addWidget(new QLabel(Q(look.PeriodCaption), this));
  layout->addLayout(DateRow(this, "自", &FDates[0]));
  layout->addLayout(DateRow(this, "至", &FDates[3]));
  // The filter sees a key press before the spin box does, which lets Enter be taken over.
  for (QSpinBox* field : FDates) field->installEventFilter(this);

  FOptions = new QHBoxLayout;
  FRadioGroup1 = new TRadioGroup(Q("整理伝票の扱い"), look.SeiriItems, this);
  FRadioGroup2 = new TRadioGroup(Q("未決済伝票の扱い"), {"含める", "未決済伝票は除く"}, this);
  FOptions->addWidget(FRadioGroup1, 0, look.SeiriAlign);
  FOptions->addWidget(FRadioGroup2, 0, look.MikessaiAlign);
  layout->addLayout(FOptions);

  FProgressColumn = new QVBoxLayout;
  FProgressBar1 = NewProgressBar();
  FProgressColumn->addWidget(FProgressBar1);
  layout->addLayout(FProgressColumn);

  auto* buttons = new QHBoxLayout;
  FButton1 = new QPushButton(Q("実    行"), this);
  FBitBtn1 = new QPushButton(Q("キャンセル"), this);
  for (QPushButton* button : {FButton1, FBitBtn1}) {
    // Enter moves between the date fields; it never presses a button.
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
    // A range of 0 to 0 would turn the bar into a busy indicator, so a maximum of 0 becomes 1.
    FProgressBar1->setRange(0, std::max(FModel.ProgressMax(), 1));
    FProgressBar1->setValue(FModel.ProgressPosition());
    // Paints at once, since the run holds up the event loop that a scheduled update would wait
    // for.
    FProgressBar1->repaint();
    ProgressChanged();
  };
}

// The callback captures this widget, so it must not stay in the model afterwards.
TPeriodDialogWidget::~TPeriodDialogWidget() { FModel.OnProgress = nullptr; }

QProgressBar* TPeriodDialogWidget::NewProgressBar() {
  auto* bar = new QProgressBar(this);
  bar->setTextVisible(false);
  bar->setRange(0, 1);
  bar->setValue(0);
  return bar;
}

TDateFields TPeriodDialogWidget::FromFields() const {
  return {FDates[0]->value(), FDates[1]->value(), FDates[2]->value()};
}

void TPeriodDialogWidget::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { ActivateModel(); });
  ToControls();
  FDates[0]->setFocus();
}

void TPeriodDialogWidget::ToControls() {
  FLabel10->setText(QString::fromStdString(FModel.FiscalStartText()));
  const TDateFields* dates[2] = {&FModel.From, &FModel.To};
  for (size_t i = 0; i < 2; ++i) {
    // Date i starts at slot i * 3: the to-date, i = 1, goes to slots 3, 4 and 5.
    FDates[i * 3]->setValue(dates[i]->Year);
    FDates[i * 3 + 1]->setValue(dates[i]->Month);
    FDates[i * 3 + 2]->setValue(dates[i]->Day);
  }
  FRadioGroup1->SetItemIndex(FModel.Seiri);
  FRadioGroup2->SetItemIndex(FModel.Mikessai);
  OptionsToControls();
}

void TPeriodDialogWidget::FromControls() {
  FModel.From = FromFields();
  FModel.To = {FDates[3]->value(), FDates[4]->value(), FDates[5]->value()};
  FModel.Seiri = FRadioGroup1->ItemIndex();
  FModel.Mikessai = FRadioGroup2->ItemIndex();
  OptionsFromControls();
}

void TPeriodDialogWidget::ExecuteClick() {
  FromControls();
  FButton1->setEnabled(false);
  FButton1->setCursor(Qt::WaitCursor);
  // Stays false unless ExecuteModel() returns true, so a run cut short by an exception never
  // counts as completed.
  bool completed = false;
  Guarded([&] { completed = ExecuteModel(); });
  FButton1->unsetCursor();
  FButton1->setEnabled(true);
  if (completed) {
    done(TPeriodDialog::ModalOk);
  } else {
    ExecuteFailed();
  }
}

void TPeriodDialogWidget::ExecuteFailed() {
  if (FModel.BadDate()) DateField(FModel.FocusField())->setFocus();
}

bool TPeriodDialogWidget::eventFilter(QObject* watched, QEvent* event) {
  if (FEnterMovesDates && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const auto* at = std::find(FDates.begin(), FDates.end(), watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && at != FDates.end()) {
      // Enter in slot 2 moves to slot 3; in slot 5 the focus stays, but the key is still
      // swallowed.
      if (at + 1 != FDates.end()) (*(at + 1))->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TPeriodDialogWidget::done(int result) {
  // Must precede Close(), so that the model closes with the values on screen, even after a cancel.
  FromControls();
  Guarded([this] { FModel.Close(); });
  // Qt reports Escape and the close box as Rejected; the cancel button already passes ModalCancel.
  if (FRejectAsCancel && result == QDialog::Rejected) result = TPeriodDialog::ModalCancel;
  QDialog::done(result);
}

}  // namespace app::totals
