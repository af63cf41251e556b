#include "app/reports/budget/qt/print_dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reports/budget/statement_report.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/report_layout.h"

namespace app::reports {

std::unique_ptr<fw::TRenderedDocument> RenderStatement(TStatementReport& report) {
  auto document = std::make_unique<fw::TRenderedDocument>();
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  fw::PrepareReport(report.Report(), measurer, *document);
  return document;
}

void PreviewStatement(TStatementReport& report, QWidget* parent) {
  const std::unique_ptr<fw::TRenderedDocument> document = RenderStatement(report);
  const fw::TReportFonts fonts;
  fw::TReportPreview preview(*document, fonts, parent);
  preview.exec();
}

TOptionsDialog::TOptionsDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  FForm = new QFormLayout;
  layout->addLayout(FForm);
  FButtons = new QHBoxLayout;
  layout->addLayout(FButtons);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  FButtons->addStretch();
  FButtons->addWidget(close);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QComboBox* TOptionsDialog::Choice(const char* caption, std::initializer_list<const char*> items,
                                  int32_t& value) {
  auto* combo = new QComboBox(this);
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
  combo->setCurrentIndex(value);
  connect(combo, &QComboBox::currentIndexChanged, this, [&value](int index) { value = index; });
  FForm->addRow(QString::fromUtf8(caption), combo);
  return combo;
}

void TOptionsDialog::ShownWhileSecond(QComboBox* zeroRows, QComboBox* bigZero) {
  const auto show = [this, bigZero](int index) { FForm->setRowVisible(bigZero, index == 1); };
  connect(zeroRows, &QComboBox::currentIndexChanged, this, show);
  show(zeroRows->currentIndex());
}

void TOptionsDialog::Number(const char* caption, std::string& value) {
  auto* edit = new QLineEdit(QString::fromStdString(value), this);
  connect(edit, &QLineEdit::textChanged, this,
          [&value](const QString& text) { value = text.toStdString(); });
  FForm->addRow(QString::fromUtf8(caption), edit);
}

void TOptionsDialog::PrintButton(const char* caption,
                                 std::function<std::unique_ptr<TStatementReport>()> print) {
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  FButtons->insertWidget(0, button);
  connect(button, &QPushButton::clicked, this, [this, print] {
    std::unique_ptr<TStatementReport> report = print();
    if (report) PreviewStatement(*report, this);
  });
}

}  // namespace app::reports
