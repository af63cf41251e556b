/*
 * Loads the footnote into a plain text box and writes it back when the dialog ends. The close
 * button accepts and Escape rejects, but both pass through done, so there is no way to leave by
 * them without a save.
 */
#include "app/reports/statements/qt/cyuki_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reports/statements/footnote.h"
#include "app/shell/dialogs/dialog_parts.h"

namespace app::reports {

// `footnote` and `sink` are kept by reference and must outlive the dialog.
TCyukiDialog::TCyukiDialog(const TFootnote& footnote, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FFootnote(footnote), FSink(sink) {
  setWindowTitle(QStringLiteral("cyuki"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FHeading = new QLabel(QString::fromUtf8(TFootnote::Heading), this);
  QFont bold = FHeading->font();
  bold.setBold(true);
  FHeading->setFont(bold);
  FClose = new QPushButton(QString::fromUtf8("閉じる"), this);
  // Qt makes push buttons in a dialog auto-default, which would let Enter press this one.
  FClose->setAutoDefault(false);
  top->addWidget(FHeading);
  top->addStretch();
  top->addWidget(FClose);
  layout->addLayout(top);
  FMemo1 = new QPlainTextEdit(this);
  QFont mincho(QStringLiteral("IPAMincho"));
  mincho.setStyleHint(QFont::Serif);
  mincho.setPointSize(11);
  FMemo1->setFont(mincho);
  FMemo1->setPlainText(QString::fromStdString(footnote.Load()));
  layout->addWidget(FMemo1, 1);
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  resize(720, 420);
}

void TCyukiDialog::done(int result) {
  // Starts false, so the dialog closes only after Save has returned true.
  bool saved = false;
  Guarded([&] { saved = FFootnote.Save(FMemo1->toPlainText().toStdString(), FSink); });
  // A text that could not be saved stays in the editor.
  if (!saved) return;
  QDialog::done(result);
}

}  // namespace app::reports
