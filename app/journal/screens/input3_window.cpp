#include "app/journal/screens/input3_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/journal/entry/qt/slip_entry_widget.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/print/qt/print_dialogs.h"
#include "app/journal/slip_writer.h"
#include "app/journal/tools/qt/work_tools_window.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal {

TInput3Window::TInput3Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FBuffer(dm, sink), FPickers(FBuffer, this), FModel(FBuffer, &FPickers) {
  setWindowTitle(QString::fromStdString("データパス名【" + dm.State().DataPathName + "】"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FEntry = new TSlipEntryWidget(FModel, this);
  layout->addWidget(FEntry);
  auto* prints = new QHBoxLayout();
  prints->setContentsMargins(8, 0, 8, 8);
  FSinglePrint = new QPushButton("単票印刷", this);
  FSlipPrint = new QPushButton("伝票印刷", this);
  FJournalBook = new QPushButton("日記帳印刷", this);
  for (QPushButton* button : {FSinglePrint, FSlipPrint, FJournalBook}) {
    button->setFocusPolicy(Qt::NoFocus);
    prints->addWidget(button);
  }
  // The bulk tools of the journal; the slips are read again afterwards.
  FTools = new QPushButton(QStringLiteral("補助作業"), this);
  FTools->setFocusPolicy(Qt::NoFocus);
  prints->addWidget(FTools);
  prints->addStretch();
  layout->addLayout(prints);
  connect(FSinglePrint, &QPushButton::clicked, this, [this] { PrintSingleSlip(); });
  connect(FSlipPrint, &QPushButton::clicked, this, [this] { PrintSlips(); });
  connect(FJournalBook, &QPushButton::clicked, this, [this] { PrintJournalBook(); });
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

bool TInput3Window::SaveFirst() {
  if (!FBuffer.AskSaveUnsaved()) return true;
  return TSlipWriter(FBuffer).DataPut();
}

// The print dialogs' department check changed the program's department:
// the screen's own comes back, with the slip it showed.
void TInput3Window::RestoreScreen(int32_t slip) {
  TDM& dm = FBuffer.DM();
  dm.State().BumonNo = FBuffer.State().Input3BumonNo;
  dm.State().BumonCode = FBuffer.State().Input3BumonCode;
  FModel.ChangeDepartment(FBuffer.State().Input3BumonNo);
  FBuffer.Slips().Locate(slip);
  FBuffer.DataGet();
  FEntry->Refresh();
}

void TInput3Window::PrintSingleSlip() {
  if (!FBuffer.Buttons().SinglePrint) return;
  const int32_t slip = FBuffer.Slips().Current();
  Guarded([&] {
    // The slip prints as a slip of its current line's department.
    TDM& dm = FBuffer.DM();
    const fw::TField* flgT = FBuffer.WorkTable().FieldByName("flgT");
    const int32_t department = flgT->IsNull() ? FBuffer.State().Input3BumonNo : flgT->AsInteger();
    dm.State().BumonNo = department;
    dm.State().BumonCode = std::to_string(department);
    dm.WkhojoCopy();
    print::TInput3Pform model(dm, FBuffer.Sink());
    model.TanpyoF = 1;
    model.TanpyoNo = std::to_string(FBuffer.State().CurDenpyoNo);
    print::TInput3PformDialog dialog(model, this);
    RunPrintDialog(dialog);
  });
  Guarded([&] { RestoreScreen(slip); });
}

void TInput3Window::PrintSlips() {
  if (!SaveFirst()) return;
  const int32_t slip = FBuffer.Slips().Current();
  Guarded([&] {
    TDM& dm = FBuffer.DM();
    dm.State().BumonNo = FBuffer.State().Input3BumonNo;
    dm.State().BumonCode = FBuffer.State().Input3BumonCode;
    dm.WkhojoCopy();
    print::TInput3Pform model(dm, FBuffer.Sink());
    print::TInput3PformDialog dialog(model, this);
    RunPrintDialog(dialog);
  });
  Guarded([&] { RestoreScreen(slip); });
}

void TInput3Window::PrintJournalBook() {
  if (!SaveFirst()) return;
  const int32_t slip = FBuffer.Slips().Current();
  Guarded([&] {
    print::TInput3Pform2 model(FBuffer.DM(), FBuffer.Sink());
    print::TInput3Pform2Dialog dialog(model, this);
    RunPrintDialog(dialog);
  });
  Guarded([&] { RestoreScreen(slip); });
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
