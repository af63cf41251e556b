/*
 * Builds the slip print and journal book dialogs and moves values between their widgets and the
 * models, which decide what is offered, checked and printed. When shown, a dialog lets its model
 * load first and then fills the widgets from it. Execute copies the widgets back, asks the model
 * for a printout and hands its report to ShowReport, by default the modal preview here. The
 * department box is the exception to this copying: it writes a choice to its model at once.
 * Closing copies the widgets back once more before the model's FormClose.
 */
#include "app/journal/print/qt/print_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/shell/dialogs/dialog_parts.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"

namespace app::journal::print {

namespace {

// Built at the first call, not at program start, and then kept, so the measurer and the preview
// work from the same fonts.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

// The width grows with the length: 4 characters give 4 * 12 + 16 = 64 pixels, 2 give 40, 10 give
// 136. No validator is set, so text that is no number, such as full-width digits, reaches the
// model, which has to refuse it.
QLineEdit* NumberEdit(int length, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(length);
  edit->setAlignment(Qt::AlignRight);
  edit->setFixedWidth(length * 12 + 16);
  return edit;
}

// "yyyy 年 mm 月 dd 日" in a row.
QWidget* DateRow(TDateEdits& date, const QString& caption, QWidget* parent) {
  // The row and its children belong to `parent` through Qt; `date` receives bare pointers to the
  // three fields, valid as long as the row lives.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(caption, row));
  const char* units[3] = {"年", "月", "日"};
  const int lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    date.Fields[size_t(i)] = NumberEdit(lengths[i], row);
    layout->addWidget(date.Fields[size_t(i)]);
    layout->addWidget(new QLabel(units[i], row));
  }
  layout->addStretch();
  return row;
}

}  // namespace

void PreviewReport(fw::TReport& report, const QString& title, QWidget* parent) {
  // Document, measurer and preview are locals: exec() blocks until the preview is closed, so they
  // outlast its use of them. The report has to be laid out into the document before the preview is
  // built on it.
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  fw::PrepareReport(report, measurer, document);
  fw::TReportPreview preview(document, Fonts(), parent);
  preview.setWindowTitle(title);
  preview.exec();
}

// Needs DateRow to have filled Fields; until then the pointers are null. setText does not emit
// textEdited, so loading a date does not start the journal book's check of typed days.
void TDateEdits::Set(const TDateTexts& date) {
  Fields[0]->setText(ToQ(date.Year));
  Fields[1]->setText(ToQ(date.Month));
  Fields[2]->setText(ToQ(date.Day));
}

// Returns the texts as typed, empty or not a number included; judging them is left to the model.
TDateTexts TDateEdits::Get() const {
  return {FromQ(Fields[0]->text()), FromQ(Fields[1]->text()), FromQ(Fields[2]->text())};
}

// The department list: the mouse entering it remembers the shown item, a
// choice runs the department check and shows the item the model keeps.
class TDepartmentBox : public QComboBox {
public:
  TDepartmentBox(TPrintDepartment& model, std::function<void()> changed, QWidget* parent)
      : QComboBox(parent), FModel(model), FChanged(std::move(changed)) {
    setMaxVisibleItems(25);
    // `activated` comes from a user's choice, not from setCurrentIndex. The model may keep another
    // item than the one clicked, so the box is refreshed from it first; FChanged runs last because
    // the owner then asks the model which options suit the new department.
    connect(this, &QComboBox::activated, this, [this](int index) {
      Guarded([&] { FModel.Change(index); });
      Refresh();
      FChanged();
    });
  }
  void Refresh() {
    // Clearing, filling and selecting all move the current index; blocked signals keep a refresh
    // from being announced as a change.
    QSignalBlocker block(this);
    // The items are refilled only when their number differs from the model's; otherwise just the
    // selection is set.
    if (count() != int(FModel.Items().size())) {
      clear();
      for (const std::string& item : FModel.Items()) addItem(ToQ(item));
    }
    setCurrentIndex(FModel.Index());
  }

protected:
  void enterEvent(QEnterEvent* event) override {
    FModel.MouseEnter();
    QComboBox::enterEvent(event);
  }

private:
  TPrintDepartment& FModel;
  std::function<void()> FChanged;
};

// --- the slip print ----------------------------------------------------------

TInput3PformDialog::TInput3PformDialog(TInput3Pform& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(TInput3Pform::Caption);
  setFixedSize(480, 700);
  auto* layout = new QVBoxLayout(this);

  auto* choose = new QGroupBox("選　　　　択", this);
  auto* chooseLayout = new QVBoxLayout(choose);
  FLayout = new QComboBox(choose);
  // The item's position is the layout number stored in FModel.Layout, so the captions must stay in
  // numeric order.
  for (int32_t no = 0; no < SLIP_LAYOUTS; ++no) FLayout->addItem(SlipLayoutCaption(no));
  chooseLayout->addWidget(FLayout);
  layout->addWidget(choose);

  FOrder = new TRadioGroup("整列順", {"日付順", "伝票番号順"}, this);
  layout->addWidget(FOrder);

  FPeriod = new QGroupBox("期間範囲", this);
  auto* period = new QVBoxLayout(FPeriod);
  period->addWidget(DateRow(FFrom, "自", FPeriod));
  period->addWidget(DateRow(FTo, "至", FPeriod));
  layout->addWidget(FPeriod);

  FNumbers = new QGroupBox("伝票番号範囲", this);
  auto* numbers = new QHBoxLayout(FNumbers);
  FFirstNo = NumberEdit(10, FNumbers);
  FLastNo = NumberEdit(10, FNumbers);
  numbers->addWidget(FFirstNo);
  numbers->addWidget(new QLabel("～", FNumbers));
  numbers->addWidget(FLastNo);
  numbers->addStretch();
  layout->addWidget(FNumbers);

  auto* department = new QGroupBox("会計部門の選択", this);
  auto* departmentLayout = new QVBoxLayout(department);
  FDepartment = new TDepartmentBox(
      FModel.Department(), [this] { ShowOptions(); }, department);
  departmentLayout->addWidget(FDepartment);
  layout->addWidget(department);

  auto* options = new QGridLayout();
  FCounterpart = new TRadioGroup("相手方表示", {"摘要名上段", "摘要名下段"}, this);
  FBumonInText = new TRadioGroup("摘要欄の部門名表示", {"あり", "なし"}, this);
  FPrintNumbers = new TRadioGroup("伝票番号の印刷", {"する", "しない"}, this);
  FReceipt = new TRadioGroup("領収書表示", {"あり", "なし"}, this);
  // Here "なし" comes first, so item 1 turns the separation by kind on; in the groups that begin
  // with "あり" or "する", item 0 is the yes.
  FByKind = new TRadioGroup("入金・出金・振替別表示", {"なし", "あり"}, this);
  FApportion = new TRadioGroup("自動按分", {"按分表示する", "按分表示しない"}, this);
  options->addWidget(FBumonInText, 0, 0);
  options->addWidget(FPrintNumbers, 0, 1);
  options->addWidget(FByKind, 1, 0);
  options->addWidget(FApportion, 1, 1);
  options->addWidget(FCounterpart, 2, 0);
  options->addWidget(FReceipt, 2, 1);
  layout->addLayout(options);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  FExecute = new QPushButton("実　　行", this);
  auto* close = new QPushButton("閉じる", this);
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // Connected after the list is filled and the widgets exist: adding the first item to an empty
  // combo box already changes its index, and ShowOptions would then use pointers not yet set. The
  // new layout goes to the model first, since the visibility answers come from there.
  connect(FLayout, &QComboBox::currentIndexChanged, this, [this] {
    FModel.Layout = FLayout->currentIndex();
    ShowOptions();
  });
  connect(FOrder->Buttons(), &QButtonGroup::idClicked, this, [this] {
    FModel.Order = FOrder->ItemIndex();
    ShowOptions();
  });
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  // reject() ends in done(), so this button saves the options just as accept() does.
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

// Defined here because the header only forward-declares TDepartmentBox; the conversion to
// QComboBox* needs the full class.
QComboBox* TInput3PformDialog::DepartmentBox() const noexcept { return FDepartment; }

// FormShow has to come before ToControls, which copies what it loaded. Being tied to showing and
// not to construction, this also reloads a dialog that is hidden and shown again.
void TInput3PformDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([&] { FModel.FormShow(); });
  ToControls();
}

void TInput3PformDialog::ToControls() {
  // If this changes the index, the connected handler writes the same number back to the model and
  // updates the options early; the ShowOptions at the end settles them once the department is
  // refreshed too.
  FLayout->setCurrentIndex(FModel.Layout);
  FOrder->SetItemIndex(FModel.Order);
  FFrom.Set(FModel.From);
  FTo.Set(FModel.To);
  FFirstNo->setText(ToQ(FModel.FirstNo));
  FLastNo->setText(ToQ(FModel.LastNo));
  FCounterpart->SetItemIndex(FModel.Counterpart);
  FBumonInText->SetItemIndex(FModel.BumonInText);
  FPrintNumbers->SetItemIndex(FModel.PrintNumbers);
  FReceipt->SetItemIndex(FModel.Receipt);
  FByKind->SetItemIndex(FModel.ByKind);
  FApportion->SetItemIndex(FModel.Apportion);
  FDepartment->Refresh();
  ShowOptions();
}

// Hidden groups are copied as well, so a choice survives while its layout or department does not
// offer it. The department is absent because its box has already told the model.
void TInput3PformDialog::FromControls() {
  FModel.Layout = FLayout->currentIndex();
  FModel.Order = FOrder->ItemIndex();
  FModel.From = FFrom.Get();
  FModel.To = FTo.Get();
  FModel.FirstNo = FromQ(FFirstNo->text());
  FModel.LastNo = FromQ(FLastNo->text());
  FModel.Counterpart = FCounterpart->ItemIndex();
  FModel.BumonInText = FBumonInText->ItemIndex();
  FModel.PrintNumbers = FPrintNumbers->ItemIndex();
  FModel.Receipt = FReceipt->ItemIndex();
  FModel.ByKind = FByKind->ItemIndex();
  FModel.Apportion = FApportion->ItemIndex();
}

// Asks the model, not the widgets, so a handler must store its change before calling this. Period
// and number range are exact opposites: order by date shows the first, order by slip number the
// second.
void TInput3PformDialog::ShowOptions() {
  FCounterpart->setVisible(FModel.CounterpartShown());
  FReceipt->setVisible(FModel.ReceiptShown());
  FByKind->setVisible(FModel.ByKindShown());
  FPeriod->setVisible(FModel.PeriodShown());
  FNumbers->setVisible(!FModel.PeriodShown());
  FApportion->setVisible(FModel.ApportionShown());
}

void TInput3PformDialog::ExecuteClick() {
  FromControls();
  Guarded([&] {
    // A null printout means nothing to preview, as when the first number is "１２" in full-width
    // digits and the model reports it instead. The printout owns the report and is destroyed after
    // this block, so a ShowReport replacement must not keep the reference.
    std::unique_ptr<TSlipPrintout> printout = FModel.Execute();
    if (printout) ShowReport(printout->Report(), windowTitle(), this);
  });
  // Shows the department the model holds after the run, whether or not a printout came of it.
  FDepartment->Refresh();
}

// Accepting and rejecting both pass through here. The widgets are read before FormClose, which
// would otherwise store values from before the last edits; with layout 3 and order by number
// chosen, 3 and 1 are kept.
void TInput3PformDialog::done(int result) {
  FromControls();
  Guarded([&] { FModel.FormClose(); });
  QDialog::done(result);
}

// --- the journal book --------------------------------------------------------

TInput3Pform2Dialog::TInput3Pform2Dialog(TInput3Pform2& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(TInput3Pform2::Caption);
  setFixedSize(480, 560);
  auto* layout = new QVBoxLayout(this);

  auto* period = new QGroupBox("集計期間", this);
  auto* periodLayout = new QVBoxLayout(period);
  periodLayout->addWidget(DateRow(FFrom, "自", period));
  periodLayout->addWidget(DateRow(FTo, "至", period));
  layout->addWidget(period);

  auto* department = new QGroupBox("会計部門の選択", this);
  auto* departmentLayout = new QVBoxLayout(department);
  // Only the apportionment option depends on the department in this dialog, so the callback
  // updates that group alone.
  FDepartment = new TDepartmentBox(
      FModel.Department(), [this] { FApportion->setVisible(FModel.ApportionShown()); }, department);
  departmentLayout->addWidget(FDepartment);
  layout->addWidget(department);

  auto* options = new QGridLayout();
  FShowBumon = new TRadioGroup("部門名の表示", {"する", "しない"}, this);
  FPaging = new TRadioGroup("改ページの選択", {"日次改ページ", "連続印刷"}, this);
  FPageNumbers = new TRadioGroup("ページ数印刷", {"する", "しない"}, this);
  FPrintNumbers = new TRadioGroup("伝票番号の印刷", {"する", "しない"}, this);
  FApportion = new TRadioGroup("自動按分", {"按分表示する", "按分表示しない"}, this);
  options->addWidget(FShowBumon, 0, 0);
  options->addWidget(FPaging, 0, 1);
  options->addWidget(FPageNumbers, 1, 0);
  options->addWidget(FPrintNumbers, 1, 1);
  options->addWidget(FApportion, 2, 0);
  layout->addLayout(options);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  FExecute = new QPushButton("実　　行", this);
  auto* close = new QPushButton("閉じる", this);
  buttons->addStretch();
  buttons->addWidget(FExecute);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(FExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  // A typed day rechecks both dates: at once when it has its two digits or
  // could not become a day with another, else when the field is left.
  for (QLineEdit* day : {FFrom.Fields[2], FTo.Fields[2]}) {
    // textEdited reports typing but not setText. A lone "3" waits, since it may become 30 or 31; a
    // lone "4" is checked at once, and so is "31" at its second digit. An emptied field waits
    // until it is left.
    connect(day, &QLineEdit::textEdited, this, [this](const QString& text) {
      const bool complete = text.size() >= 2 || (text.size() == 1 && text[0] >= QChar('4'));
      if (complete) CheckDate();
    });
    // Catches what typing left open, such as "0", "3" or an empty day; two digits were already
    // checked as they were typed. `day` is captured by value because the loop variable is gone
    // when the signal arrives.
    connect(day, &QLineEdit::editingFinished, this, [this, day] {
      if (day->text().size() < 2) CheckDate();
    });
  }
}

// Passes both dates on, so typing one day can also name an error in the other: with 31 June as the
// end, a new start day reports the end date. The remaining options stay in the widgets until
// FromControls.
void TInput3Pform2Dialog::CheckDate() {
  FModel.From = FFrom.Get();
  FModel.To = FTo.Get();
  FModel.CheckDate();
}

QComboBox* TInput3Pform2Dialog::DepartmentBox() const noexcept { return FDepartment; }

void TInput3Pform2Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([&] { FModel.FormShow(); });
  ToControls();
}

void TInput3Pform2Dialog::ToControls() {
  FFrom.Set(FModel.From);
  FTo.Set(FModel.To);
  FShowBumon->SetItemIndex(FModel.ShowBumon);
  FPaging->SetItemIndex(FModel.Paging);
  FPageNumbers->SetItemIndex(FModel.PageNumbers);
  FPrintNumbers->SetItemIndex(FModel.PrintNumbers);
  FApportion->SetItemIndex(FModel.Apportion);
  FDepartment->Refresh();
  FApportion->setVisible(FModel.ApportionShown());
}

void TInput3Pform2Dialog::FromControls() {
  FModel.From = FFrom.Get();
  FModel.To = FTo.Get();
  FModel.ShowBumon = FShowBumon->ItemIndex();
  FModel.Paging = FPaging->ItemIndex();
  FModel.PageNumbers = FPageNumbers->ItemIndex();
  FModel.PrintNumbers = FPrintNumbers->ItemIndex();
  FModel.Apportion = FApportion->ItemIndex();
}

// Dates are copied again here because a changed year or month starts no check of its own; an end
// of 31 April is refused by Execute, which then gives no printout.
void TInput3Pform2Dialog::ExecuteClick() {
  FromControls();
  Guarded([&] {
    std::unique_ptr<TJournalBookPrintout> printout = FModel.Execute();
    if (printout) ShowReport(printout->Report(), windowTitle(), this);
  });
  FDepartment->Refresh();
}

// As in the slip print, the widgets are copied before FormClose, so options are kept even when the
// dialog is rejected or nothing was printed.
void TInput3Pform2Dialog::done(int result) {
  FromControls();
  Guarded([&] { FModel.FormClose(); });
  QDialog::done(result);
}

}  // namespace app::journal::print
