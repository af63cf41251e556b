/*
 * Builds the print option dialogs and carries a print from a button to the preview. The three
 * builder functions at the end lay out choices, number fields and buttons on a TOptionsDialog,
 * whose widgets write straight into the form's Options through references held by their signal
 * handlers, so the form must outlive its dialog. A print button asks the form for a report. If it
 * gets one, the report is rendered into pages and shown modally over the dialog.
 */
#include "app/reports/budget/qt/print_dialogs.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reports/budget/budget_prints.h"
#include "app/reports/budget/statement_report.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/report_layout.h"

namespace app::reports {

// The measurer and its fonts live only for this call, so whoever draws the pages brings a
// TReportFonts of its own, as PreviewStatement does.
std::unique_ptr<fw::TRenderedDocument> RenderStatement(TStatementReport& report) {
  auto document = std::make_unique<fw::TRenderedDocument>();
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  fw::PrepareReport(report.Report(), measurer, *document);
  return document;
}

// exec() returns only when the preview is closed, so the local document and fonts outlast every
// use the preview makes of them.
void PreviewStatement(TStatementReport& report, QWidget* parent) {
  const std::unique_ptr<fw::TRenderedDocument> document = RenderStatement(report);
  const fw::TReportFonts fonts;
  fw::TReportPreview preview(*document, fonts, parent);
  preview.exec();
}

TOptionsDialog::TOptionsDialog(const QString& caption, QSize size, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  // A default QSize is invalid (-1 by -1), so no size is fixed for it; the openings dialog relies
  // on this.
  if (size.isValid()) setFixedSize(size);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  FOptions = new QGridLayout;
  FOptions->setHorizontalSpacing(4);
  FOptions->setVerticalSpacing(2);
  layout->addLayout(FOptions, 1);
  auto* numbers = new QVBoxLayout;
  FNumbers = new QGridLayout;
  numbers->addLayout(FNumbers);
  numbers->addStretch();
  layout->addLayout(numbers);
  FButtons = new QVBoxLayout;
  // The stretch goes in first and PrintButton inserts above it, which keeps the print buttons at
  // the top and the close button at the bottom.
  FButtons->addStretch();
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  // Without this, Enter in a number field could press a button.
  close->setAutoDefault(false);
  FButtons->addWidget(close);
  layout->addLayout(FButtons);
  // Closing has nothing to save or undo: each option was stored the moment it was changed.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

TRadioGroup* TOptionsDialog::Choice(const char* caption, std::initializer_list<const char*> items,
                                    int32_t& value, int row, int column, int rowSpan) {
  auto* group = new TRadioGroup(QString::fromUtf8(caption), std::vector<const char*>(items), this);
  group->SetItemIndex(value);
  // The reference reaches the caller's field, not this call's parameter, so it stays good after
  // the return. The clicked button's id becomes the option's value, so ids have to equal item
  // indexes.
  connect(group->Buttons(), &QButtonGroup::idClicked, this, [&value](int id) { value = id; });
  FOptions->addWidget(group, row, column, rowSpan, 1, Qt::AlignTop);
  return group;
}

// The handler covers later clicks and the direct call at the end sets the first state. With
// zeroRows at 1 bigZero is shown; at 0 it is hidden but keeps its value.
void TOptionsDialog::ShownWhileSecond(TRadioGroup* zeroRows, TRadioGroup* bigZero) {
  const auto show = [bigZero](int index) { bigZero->setVisible(index == 1); };
  connect(zeroRows->Buttons(), &QButtonGroup::idClicked, this, show);
  show(zeroRows->ItemIndex());
}

void TOptionsDialog::Day(rtl::TDateTime& value, int row, int column) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  auto* edit = new QDateEdit(QDate(y, m, d), this);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  // Only a changed date is written back, and then as a whole day: a time of day in the value is
  // lost on the first edit.
  connect(edit, &QDateEdit::dateChanged, this, [&value](const QDate& date) {
    value = rtl::EncodeDate(date.year(), date.month(), date.day());
  });
  FOptions->addWidget(edit, row, column, Qt::AlignTop);
}

// The text is stored at every keystroke, so the value may be empty or half typed at any moment
// while the dialog is open.
void TOptionsDialog::Number(const char* caption, std::string& value) {
  const int row = FNumberCount++;
  auto* edit = new QLineEdit(QString::fromStdString(value), this);
  edit->setAlignment(Qt::AlignRight);
  edit->setFixedWidth(50);
  connect(edit, &QLineEdit::textChanged, this,
          [&value](const QString& text) { value = text.toStdString(); });
  FNumbers->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
  FNumbers->addWidget(edit, row, 1);
}

QPushButton* TOptionsDialog::PrintButton(const char* caption,
                                         std::function<std::unique_ptr<TStatementReport>()> print) {
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  button->setMinimumSize(110, 40);
  button->setAutoDefault(false);
  // The counter is the insert position: the first button goes to 0, the second to 1, both before
  // the stretch.
  FButtons->insertWidget(FButtonCount++, button);
  connect(button, &QPushButton::clicked, this, [this, print] {
    // A null report ends the click without a preview. Otherwise the report lives until the modal
    // preview has closed.
    std::unique_ptr<TStatementReport> report = print();
    if (report) PreviewStatement(*report, this);
  });
  return button;
}

namespace {

// The options both budget dialogs share, in three columns: the zero rows
// and the range beside the choice of the statement, the rest below.
void SharedOptions(TOptionsDialog& dialog, TBudgetPrintOptions& o, const char* notes) {
  // Rows 0 and 1 of column 0 stay free for the caller's statement choice, which spans both.
  dialog.ShownWhileSecond(
      dialog.Choice("０円の科目", {"印刷する", "印刷しない"}, o.ZeroRows, 0, 1),
      dialog.Choice("大科目の0円", {"印刷する", "印刷しない"}, o.BigZero, 1, 1));
  dialog.Choice("印刷範囲",
                {"全ての科目", "小科目は表示しない", "準大科目以上を表示", "大科目以上を表示"},
                o.Range, 0, 2, 2);
  dialog.Choice("０円の表示", {"する", "しない"}, o.ZeroShow, 2, 0);
  dialog.Choice("大科目の網掛け", {"する", "しない"}, o.Shade, 2, 1);
  dialog.Choice(notes, {"あり", "なし"}, o.Notes, 2, 2);
  dialog.Choice("法人名の表示", {"する", "しない"}, o.Corporation, 3, 0);
  dialog.Choice("部門名の表示", {"する", "しない"}, o.Facility, 3, 1);
  dialog.Choice("打出し日の表示", {"する", "しない"}, o.PrintStamp, 3, 2);
  dialog.Number("行間隔\n(標準　5mm)", o.RowSpacing);
  dialog.Number("フォントサイズ\n(標準　8)", o.FontSize);
  dialog.Number("左余白  mm", o.LeftMargin);
}

}  // namespace

std::unique_ptr<TOptionsDialog> BudgetPrintDialog(TyosanPForm& form, QWidget* parent) {
  auto dialog =
      std::make_unique<TOptionsDialog>(QStringLiteral("予算書の印刷"), QSize(744, 367), parent);
  TRadioGroup* choice =
      dialog->Choice("選択", {"活動予算書", "次年度活動予算書"}, form.Options.Choice, 0, 0, 2);
  SharedOptions(*dialog, form.Options, "印刷Ａでの備考欄");
  dialog->PrintButton("印　刷　Ａ", [&form] { return form.PrintA(); });
  QPushButton* printB = dialog->PrintButton("印　刷　Ｂ", [&form] { return form.PrintB(); });
  // Print B is of the current year only.
  const auto showB = [&form, printB] { printB->setVisible(form.PrintBVisible()); };
  // Choice connected its own handler to this signal first, and Qt runs handlers in the order of
  // connection, so Options.Choice is already new when showB asks the form.
  QObject::connect(choice->Buttons(), &QButtonGroup::idClicked, printB, showB);
  showB();
  return dialog;
}

std::unique_ptr<TOptionsDialog> SupplementaryPrintDialog(TyosanPForm2& form, QWidget* parent) {
  auto dialog =
      std::make_unique<TOptionsDialog>(QStringLiteral("補正予算書"), QSize(705, 465), parent);
  dialog->Choice("選　　択",
                 {"１次補正予算書", "２次補正予算書", "３次補正予算書", "４次補正予算書"},
                 form.Options.Choice, 0, 0, 2);
  SharedOptions(*dialog, form.Options, "備考欄");
  // Row 4 is the first one below the rows that SharedOptions fills (0 to 3).
  dialog->Choice("印刷年月日の印刷", {"する", "しない"}, form.Options.PrintDate, 4, 0);
  dialog->Day(form.Options.Date, 4, 1);
  dialog->PrintButton("実　　行", [&form] { return form.Print(); });
  return dialog;
}

// This dialog has no statement choice, so its zero row options start in column 0 and
// SharedOptions, which leaves that place free, does not fit.
std::unique_ptr<TOptionsDialog> OpeningsPrintDialog(TkurikoshiPForm& form, QWidget* parent) {
  auto dialog = std::make_unique<TOptionsDialog>(QStringLiteral("繰越金の印刷"), QSize(), parent);
  TOpeningPrintOptions& o = form.Options;
  dialog->ShownWhileSecond(
      dialog->Choice("０円の科目", {"印刷する", "印刷しない"}, o.ZeroRows, 0, 0),
      dialog->Choice("大科目の0円", {"印刷する", "印刷しない"}, o.BigZero, 1, 0));
  dialog->Choice("印刷範囲", {"すべて印刷", "小科目を除く", "準大科目以上", "大科目以上"}, o.Range,
                 0, 1, 2);
  dialog->Choice("０円の表示", {"する", "しない"}, o.ZeroShow, 2, 0);
  dialog->Choice("大科目の網掛け", {"する", "しない"}, o.Shade, 2, 1);
  dialog->Number("行間隔\n(標準　5mm)", o.RowSpacing);
  dialog->Number("フォントサイズ\n(標準　8)", o.FontSize);
  dialog->PrintButton("印　　刷", [&form] { return form.Print(); });
  return dialog;
}

}  // namespace app::reports
