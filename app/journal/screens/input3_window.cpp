#include "app/journal/screens/input3_window.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/journal/entry/qt/slip_entry_widget.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/tools/qt/work_tools_window.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"

namespace app::journal {

TInput3Window::TInput3Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FBuffer(dm, sink), FPickers(FBuffer, this), FModel(FBuffer, &FPickers) {
  setWindowTitle(QString::fromStdString("データパス名【" + dm.State().DataPathName + "】"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FEntry = new TSlipEntryWidget(FModel, this);
  layout->addWidget(FEntry);
  // The bulk tools of the journal; the slips are read again afterwards.
  FTools = new QPushButton(QStringLiteral("補助作業"), this);
  FTools->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(FTools, 0, Qt::AlignLeft);
  connect(FTools, &QPushButton::clicked, this, [this, &dm, &sink] {
    TWorkToolsWindow tools(
        dm, sink,
        [this](bool save, bool folder) {
          const QString name =
              folder ? QFileDialog::getExistingDirectory(this, QStringLiteral("フォルダ参照"))
              : save ? QFileDialog::getSaveFileName(this, {}, {}, QStringLiteral("CSV (*.CSV)"))
                     : QFileDialog::getOpenFileName(this, {}, {}, QStringLiteral("CSV (*.CSV)"));
          return name.toStdString();
        },
        this);
    tools.exec();
    FBuffer.ReloadSlips();
  });
}

// The page refers to the model and goes before it: children are otherwise
// deleted by the dialog's destructor, after this class's members.
TInput3Window::~TInput3Window() { delete FEntry; }

bool TInput3Window::Open() {
  // The screen's whole working area also where no window manager
  // maximises, and the keyboard in the page from the start.
  if (const QScreen* shown = screen()) setGeometry(shown->availableGeometry());
  showMaximized();
  activateWindow();
  // A journal that cannot be opened has been reported by the set-up.
  if (!FEntry->Setup()) {
    close();
    return false;
  }
  // The department picker opens on the screen's department.
  FPickers.Departments().BumonTB().FindKey({fw::Variant(FBuffer.State().Input3BumonNo)});
  return true;
}

void TInput3Window::done(int result) {
  FModel.SaveOptions();
  QDialog::done(result);
}

void TInput3Window::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace app::journal
