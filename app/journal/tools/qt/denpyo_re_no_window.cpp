/*
 * Builds the form that edits a mapping of old to new account codes and starts the change. Button
 * and navigator clicks first write an open cell editor back through CommitEditor and then call the
 * model inside Guard, which turns exceptions into messages. The grid shows the model's table
 * through FSource, so both have to stay alive while it is attached. The first show event activates
 * the model, and the first call of done closes it.
 */
#include "app/journal/tools/qt/denpyo_re_no_window.h"

#include <QAbstractItemDelegate>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <utility>

#include "app/controls/lib_grid.h"
#include "app/journal/tools/denpyo_re_no.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

TdenpyoReNoWindow::TdenpyoReNoWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FSink(sink), FModel(std::make_unique<TdenpyoReNo>(dm, sink)) {
  setWindowTitle(QString::fromUtf8(renumber_text::CAPTION));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildNavigator());
  FGrid = new TLibGrid(this);
  // FModel was made in the initializer list, so its table can be attached here. It is filled only
  // when the form is shown.
  FSource.SetDataSet(&FModel->Table());
  FGrid->SetDataSource(&FSource);
  const Qt::Alignment centre = Qt::AlignCenter;
  FGrid->SetColumns({{"OldCode", renumber_text::OLD_LABEL, 110, centre},
                     {"NewCode", renumber_text::NEW_LABEL, 110, centre}});
  layout->addWidget(FGrid, 1);

  auto* buttons = new QHBoxLayout;
  FExport = new QPushButton("CSV出力", this);
  FImport = new QPushButton("CSV入力", this);
  FRun = new QPushButton("変換実行", this);
  FClose = new QPushButton("閉じる", this);
  // Push buttons in a QDialog are auto-default, so Enter could press one of them while the user
  // works in the grid. This is switched off here and for the close button below.
  for (QPushButton* button : {FExport, FImport, FRun}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  FClose->setAutoDefault(false);
  buttons->addWidget(FClose);
  layout->addLayout(buttons);

  connect(FExport, &QPushButton::clicked, this, [this] { ExportCsv(); });
  connect(FImport, &QPushButton::clicked, this, [this] { ImportCsv(); });
  connect(FRun, &QPushButton::clicked, this, [this] {
    CommitEditor();
    Guard([this] { FModel->Run(); });
  });
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);

  // Both dialogs start in the program folder with the mapping's file name.
  const QString folder = QString::fromStdString(dm.State().ProgPathName);
  // Kept in a public member so that a caller can replace the dialogs. The folder is captured by
  // value because the function outlives the constructor.
  FileChooser = [folder](QWidget* owner, bool save) {
    QFileDialog dialog(owner, QString(), folder, QStringLiteral("CSV (*.CSV)"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("CSV"));
    // The export asks before it overwrites a file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QString::fromUtf8(renumber_text::CSV_FILE));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
  resize(420, 480);
}

// The grid is a child widget and is deleted by the base class only after FSource and FModel are
// gone. Detaching it here keeps it from using them during that time.
TdenpyoReNoWindow::~TdenpyoReNoWindow() { FGrid->SetDataSource(nullptr); }

QWidget* TdenpyoReNoWindow::BuildNavigator() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  korval::TKORVALTable& table = FModel->Table();
  // The steps refer to the model's table, which FModel owns as long as the form exists. The button
  // labels and their order are what Navigator gives out by position.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"|◀", [&table] { table.First(); }},  {"◀", [&table] { table.Prior(); }},
      {"▶", [&table] { table.Next(); }},    {"▶|", [&table] { table.Last(); }},
      {"＋", [&table] { table.Insert(); }}, {"－", [&table] { table.Delete(); }},
      {"▲", [&table] { table.Edit(); }},    {"✓", [&table] { table.Post(); }},
      {"✕", [&table] { table.Cancel(); }},
  };
  for (const auto& [text, step] : steps) {
    auto* button = new QToolButton(bar);
    button->setText(QString::fromUtf8(text));
    button->setMinimumWidth(32);
    // The step is captured by copy, since the array ends with this method. An inactive table makes
    // the click do nothing.
    connect(button, &QToolButton::clicked, this, [this, step] {
      CommitEditor();
      Guard([&table = FModel->Table(), step] {
        if (table.Active()) step();
      });
    });
    row->addWidget(button);
    FNavigator.push_back(button);
  }
  row->addStretch();
  return bar;
}

void TdenpyoReNoWindow::CommitEditor() {
  QTableView* view = FGrid->View();
  // The grid sets no index widgets: a widget at the current cell is its
  // open editor.
  QWidget* editor = view->indexWidget(view->currentIndex());
  // Without a current cell the view returns null as well, so an empty grid needs no test of its
  // own.
  if (editor == nullptr) return;
  // What the view does when the editor loses the focus: its text is
  // written through the model's setData, and the editor closes.
  QAbstractItemDelegate* delegate = view->itemDelegate();
  // The text must be committed before the editor is closed, as closing discards the widget that
  // holds it. NoHint keeps the view from moving on to another cell.
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Runs a step for a slot or event handler, because exceptions must not pass through Qt's event
// loop. EAbort ends the step without a message, and other standard exceptions are shown by their
// text.
void TdenpyoReNoWindow::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const rtl::EAbort&) {
  } catch (const std::exception& e) {
    FSink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
}

// The open cell is written back before the dialog appears, so the text stays in the row even if
// the dialog is cancelled. A missing chooser counts as a cancelled one.
void TdenpyoReNoWindow::ExportCsv() {
  CommitEditor();
  const QString file = FileChooser ? FileChooser(this, true) : QString();
  if (!file.isEmpty()) Guard([this, &file] { FModel->ExportCsv(file.toStdString()); });
}

void TdenpyoReNoWindow::ImportCsv() {
  CommitEditor();
  const QString file = FileChooser ? FileChooser(this, false) : QString();
  if (!file.isEmpty()) Guard([this, &file] { FModel->ImportCsv(file.toStdString()); });
}

void TdenpyoReNoWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once per opening: message boxes and file dialogs give the focus back
  // to this form, and the mapping must outlive them.
  if (FActivated) return;
  // Set before the model is activated, so that another show event arriving meanwhile returns at
  // once.
  FActivated = true;
  FModel->Activate();
  FGrid->View()->setFocus();
}

// accept and reject both end here, so the close button, Escape and the window's own close all
// write the open cell back and close the model. FClosed limits that to the first call. If closing
// the model fails, the message is shown and the dialog closes all the same.
void TdenpyoReNoWindow::done(int result) {
  if (!FClosed) {
    FClosed = true;
    CommitEditor();
    Guard([this] { FModel->Close(); });
  }
  QDialog::done(result);
}

}  // namespace app::journal
