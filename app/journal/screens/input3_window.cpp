/*
 * Builds the transfer-slip window around one slip buffer, which the entry page, the pickers, the
 * print dialogs and the pattern dialog all work on. A button's handler changes the buffer or runs
 * a modal dialog, and then the page is refreshed from the buffer. The department exists twice, in
 * the buffer's state for the screen and in the data module's state for the program. Dialogs may
 * move the program's one, so the handlers for printing and patterns copy the screen's values back
 * afterwards.
 */
#include "app/journal/screens/input3_window.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/controls/lib_mail.h"
#include "app/journal/entry/qt/slip_entry_widget.h"
#include "app/journal/learning/journal_patterns.h"
#include "app/journal/learning/qt/learning_forms.h"
#include "app/journal/learning/slip_learning.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/print/qt/print_dialogs.h"
#include "app/journal/slip_writer.h"
#include "app/journal/tools/qt/work_tools_window.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

// The members are built in the order the header declares them: the buffer, the pickers over it,
// then the model over both. Changing that order would hand out references to objects not yet
// built.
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
  // Without focus of their own, the buttons leave the keyboard in the entry page when they are
  // clicked.
  for (QPushButton* button : {FSinglePrint, FSlipPrint, FJournalBook}) {
    button->setFocusPolicy(Qt::NoFocus);
    prints->addWidget(button);
  }
  BuildSecondPanel(*prints);
  layout->addLayout(prints);
  connect(FSinglePrint, &QPushButton::clicked, this, [this] { PrintSingleSlip(); });
  connect(FSlipPrint, &QPushButton::clicked, this, [this] { PrintSlips(); });
  connect(FJournalBook, &QPushButton::clicked, this, [this] { PrintJournalBook(); });
  connect(FTools, &QPushButton::clicked, this, [this, &dm, &sink] {
    TWorkToolsWindow tools(
        dm, sink,
        [this](bool save, bool folder) {
          // The folder flag is tested first, so `save` counts only when a file is asked for. A
          // cancelled dialog gives an empty string.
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

void TInput3Window::BuildSecondPanel(QHBoxLayout& bar) {
  // The bulk tools of the journal; the slips are read again afterwards.
  FTools = new QPushButton("補助作業", this);
  FTemplate = new QPushButton(this);
  // Positions 0 and 1 put these two in front of the print buttons, which the constructor has
  // already added to the bar; the later addWidget calls go behind them.
  bar.insertWidget(0, FTools);
  bar.insertWidget(1, FTemplate);
  // The print buttons follow; the navigator and close after them.
  const char* const captions[] = {"|◀", "◀", "▶", "▶|"};
  // The index doubles as the TListMove value, so the captions must keep the order of the enum:
  // index 2 is "▶" and moves to Next.
  for (size_t i = 0; i < FNavigator.size(); ++i) {
    FNavigator[i] = new QPushButton(captions[i], this);
    FNavigator[i]->setFixedWidth(40);
    bar.addWidget(FNavigator[i]);
    connect(FNavigator[i], &QPushButton::clicked, this,
            [this, i] { MoveInList(static_cast<TListMove>(i)); });
  }
  auto* close = new QPushButton("閉じる", this);
  bar.addWidget(close);
  bar.addStretch();
  FHelp = new QLabel("仕訳例は、ここをダブルクリック", this);
  FHelp->installEventFilter(this);
  bar.addWidget(FHelp);
  for (QPushButton* button : {FTools, FTemplate, close}) button->setFocusPolicy(Qt::NoFocus);
  for (QPushButton* button : FNavigator) button->setFocusPolicy(Qt::NoFocus);
  connect(FTemplate, &QPushButton::clicked, this, [this] { OpenTemplates(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  RefreshPanel();
  FEntry->OnRefreshed = [this] { RefreshPanel(); };
  FEntry->OnHelp = [this] { ShowHelp(); };
}

void TInput3Window::RefreshPanel() {
  const TSlipButtons buttons = FBuffer.Buttons();
  FTemplate->setText(QString::fromStdString(buttons.TemplateCaption));
  FTemplate->setToolTip(QString::fromStdString(buttons.TemplateHint));
}

// A QLabel has no double-click signal, so the window watches the label's events itself. Returning
// true ends the handling of that event.
bool TInput3Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FHelp && event->type() == QEvent::MouseButtonDblClick) {
    ShowHelp();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// With slips 7, 8 and 9 and a new slip on screen, Prior goes to 9 first and then to 8, while Next
// stays on 9. An empty list leaves the new-slip mode as it was; that return leaves only the
// lambda, so the page is still refreshed.
void TInput3Window::MoveInList(TListMove move) {
  Guarded([&] {
    TSlipList& slips = FBuffer.Slips();
    if (FBuffer.State().Input3NewMode != 0) slips.Last();
    switch (move) {
      case TListMove::First:
        slips.First();
        break;
      case TListMove::Prior:
        slips.Prior();
        break;
      case TListMove::Next:
        slips.Next();
        break;
      case TListMove::Last:
        slips.Last();
        break;
    }
    if (slips.Empty()) return;
    FBuffer.State().Input3NewMode = 0;
    FBuffer.DataGet();
  });
  FEntry->Refresh();
}

// The dialog works on a copy of the slip's lines. They go back to the buffer only for a new slip
// with a pattern loaded, so a slip being corrected keeps its lines.
void TInput3Window::OpenTemplates() {
  Guarded([&] {
    TDM& dm = FBuffer.DM();
    TJournalPatterns patterns(dm.Work(), dm.Program(), dm.State(), FBuffer.Sink());
    const bool newSlip = FBuffer.State().Input3NewMode != 0;
    patterns.shinki = newSlip ? 1 : 0;
    const int32_t count = FBuffer.MaxLines();
    std::vector<TPatternLine> lines = PatternLinesOf(FBuffer.Lines(), count);
    {
      TShiwakeMemForm form(patterns, lines, this);
      RunTemplateDialog(form);
    }
    if (newSlip && patterns.PatternLoaded() == 1) {
      // The pattern's lines, with the accounts' default classes as the
      // lines' classes where set.
      PastePatternLines(lines, FBuffer.Lines(), count);
      FBuffer.RefillFromLines(true);
    }
    // The pattern dialog may have moved the program's department.
    dm.State().BumonNo = FBuffer.State().Input3BumonNo;
    dm.State().BumonCode = FBuffer.State().Input3BumonCode;
  });
  FEntry->Refresh();
}

void TInput3Window::ShowHelp() {
  fw::TMessageSink& sink = FBuffer.Sink();
  if (sink.Show("インターネットへ接続　説明書を表示します。", "", fw::TMsgKind::Warning,
                {fw::TMsgButton::Yes, fw::TMsgButton::Cancel}) != fw::TMsgButton::Yes) {
    return;
  }
  if (HelpHost.empty()) {
    sink.Show("説明書の場所が設定されていません。", "", fw::TMsgKind::Information,
              {fw::TMsgButton::Ok});
    return;
  }
  TLibMail mail;
  // The path brings its own leading slash, so HelpHost is expected without one at its end.
  mail.SetHomePageAddress(HelpHost + "/Manual/Orvik_shiwake.pdf");
  mail.GoHomePage();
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

// True also when there is nothing to save or saving is declined. Only a failed DataPut gives
// false, and the callers then open no print dialog.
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
  // The list has to stand on the slip before DataGet, which loads the slip the list is on.
  FBuffer.Slips().Locate(slip);
  FBuffer.DataGet();
  FEntry->Refresh();
}

// The button itself stays enabled; the click does nothing while the buffer's button state rules
// single printing out, as it does for a new slip.
void TInput3Window::PrintSingleSlip() {
  if (!FBuffer.Buttons().SinglePrint) return;
  const int32_t slip = FBuffer.Slips().Current();
  Guarded([&] {
    // The slip prints as a slip of its current line's department.
    TDM& dm = FBuffer.DM();
    const fw::TField* flgT = FBuffer.WorkTable().FieldByName("flgT");
    // A line without a department of its own falls back to the screen's. With the screen on 1 and
    // flgT 2, the slip prints under department 2.
    const int32_t department = flgT->IsNull() ? FBuffer.State().Input3BumonNo : flgT->AsInteger();
    dm.State().BumonNo = department;
    dm.State().BumonCode = std::to_string(department);
    dm.WkhojoCopy();
    print::TInput3Pform model(dm, FBuffer.Sink());
    // Both values are set before the dialog is built, so that it opens on this slip's number.
    model.TanpyoF = 1;
    model.TanpyoNo = std::to_string(FBuffer.State().CurDenpyoNo);
    print::TInput3PformDialog dialog(model, this);
    RunPrintDialog(dialog);
  });
  // Runs once the dialog and its model are gone, as a guarded step of its own.
  Guarded([&] { RestoreScreen(slip); });
}

void TInput3Window::PrintSlips() {
  if (!SaveFirst()) return;
  // Read after SaveFirst, so it is the list's position as saving left it.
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
  // Needed here too, since another department can be chosen inside the book's dialog.
  Guarded([&] { RestoreScreen(slip); });
}

void TInput3Window::done(int result) {
  FModel.SaveOptions();
  QDialog::done(result);
}

// QDialog would reject itself on Esc. Accepting the event also keeps it from travelling on to a
// parent; other keys keep their usual effect.
void TInput3Window::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace app::journal
