#include "app/journal/screens/input3_window.h"

#include <QVBoxLayout>

#include "app/journal/entry/qt/slip_entry_widget.h"

namespace app::journal {

TInput3Window::TInput3Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FBuffer(dm, sink), FPickers(FBuffer, this), FModel(FBuffer, &FPickers) {
  setWindowTitle(QString::fromUtf8(CAPTION));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FEntry = new TSlipEntryWidget(FModel, this);
  layout->addWidget(FEntry);
}

TInput3Window::~TInput3Window() = default;

bool TInput3Window::Open() {
  showMaximized();
  // A journal that cannot be opened has been reported by the set-up.
  if (FEntry->Setup()) return true;
  close();
  return false;
}

void TInput3Window::done(int result) {
  FModel.SaveOptions();
  QDialog::done(result);
}

}  // namespace app::journal
