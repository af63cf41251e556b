/*
 * Builds a small dialog anew on each Open and destroys it in Close, which the destructor and the
 * next Open call too, so one object has at most one dialog. The setters write straight to the bar
 * and the label, and do nothing without a dialog. A caller's loop has to let events run between
 * its steps, or neither drawing nor a click gets its turn.
 */
#include "platform/ui/progress_window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace fw {

TQtProgressWindow::TQtProgressWindow(QWidget* parent) : FParent(parent) {}

TQtProgressWindow::~TQtProgressWindow() { Close(); }

void TQtProgressWindow::Open(const std::string& caption, std::function<void()> onCancel) {
  Close();
  FOnCancel = std::move(onCancel);
  // No parent: a disabled parent would disable the dialog with it.
  FDialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  FDialog->setWindowTitle(QString::fromStdString(caption));
  FDialog->setFixedSize(200, 110);
  FBar = new QProgressBar(FDialog.get());
  FBar->setGeometry(11, 10, 170, 16);
  FBar->setTextVisible(false);
  FBar->setRange(0, 100);
  // A new bar reports -1 until it has a value; from 0 the first Step gives 1.
  FBar->setValue(0);
  FLabel = new QLabel(FDialog.get());
  FLabel->setGeometry(46, 30, 100, 15);
  FLabel->setAlignment(Qt::AlignCenter);
  if (FOnCancel) {
    auto* button = new QPushButton(QStringLiteral("キャンセル"), FDialog.get());
    button->setGeometry(46, 48, 100, 25);
    QObject::connect(button, &QPushButton::clicked, [this] {
      if (FOnCancel) FOnCancel();
    });
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a 1920 x 1080 area at the origin the centres are (959, 539) and (99, 54), so the dialog
    // goes to (860, 485).
    FDialog->move(screen->availableGeometry().center() - FDialog->rect().center());
  }
  if (FParent != nullptr) FParent->window()->setEnabled(false);
  FDialog->show();
}

void TQtProgressWindow::SetMax(int max) {
  if (FBar != nullptr) FBar->setMaximum(std::max(0, max));
}

void TQtProgressWindow::SetPosition(int position) {
  // QProgressBar ignores a value above its maximum; clamped, position 5 of 3 fills the bar.
  if (FBar != nullptr) FBar->setValue(std::min(position, FBar->maximum()));
}

int TQtProgressWindow::Position() const { return FBar != nullptr ? FBar->value() : 0; }

void TQtProgressWindow::SetLabel(const std::string& text) {
  if (FLabel != nullptr) FLabel->setText(QString::fromStdString(text));
}

void TQtProgressWindow::ProcessMessages() { QApplication::processEvents(); }

void TQtProgressWindow::Close() {
  if (!FDialog) return;
  // Cleared first, as the dialog deletes both children with it.
  FBar = nullptr;
  FLabel = nullptr;
  FDialog.reset();
  FOnCancel = nullptr;
  if (FParent != nullptr) {
    QWidget* form = FParent->window();
    form->setEnabled(true);
    form->show();
    form->raise();
  }
}

}  // namespace fw
