/*
 * Edits the chart of accounts in a grid, with sub-account, department-name, printing and
 * maintenance tools around it. The data work lies in the TKamokuForm the window owns; the grid,
 * the navigator and the side panel all follow the current row of its one table. Both constructors
 * build the widgets, then Activate must open the chart and fill in what depends on it. User
 * actions mostly run through Guard, which turns exceptions into messages. Closing passes through
 * done, where the form finishes its work under a progress window.
 */
#include "app/shell/accounts/qt/kamoku_window.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/controls/lib_xgrid.h"
#include "app/shell/accounts/account_work.h"
#include "app/shell/accounts/chart_form.h"
#include "app/shell/accounts/chart_prints.h"
#include "app/shell/accounts/qt/account_tools_windows.h"
#include "app/shell/accounts/qt/chart_list_output.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {

// One step per line: the note is wide enough for each sentence whole.
const char* const GUIDE =
    "【小科目の設定】\n①　集計科目のFlgAを「1」にする。\n②　小科目に「1」をつける。\n\n"
    "【補助科目の設定】\n①　補助科目に「１」をつける。\n②　補助科目の設定ボタンを押す。";
const QColor CODE_TINT(0xFF, 0xF8, 0xDC);
// Grid columns: code, 科目名, FlgA, FlgB, FlgC, FlgE, FlgD, FlgG, FlgH, FlgF.
constexpr int FLGH_COLUMN = 8;
constexpr int LAST_COLUMN = 9;

}  // namespace

TKamokuWindow::TKamokuWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink), FForm(std::make_unique<TKamokuForm>(dm, sink)) {
  setWindowTitle("勘定科目の設定");
  Build();
}

// Edits a chart in a template folder instead of the books' own. The two widgets are hidden after
// Build because Build creates them; the department-name button is kept hidden separately, by the
// EditsTemplate checks.
TKamokuWindow::TKamokuWindow(TDM& dm, fw::TMessageSink& sink, const std::string& templateFolder,
                             QWidget* parent)
    : QDialog(parent),
      FDM(dm),
      FSink(sink),
      FForm(std::make_unique<TKamokuForm>(dm, sink, templateFolder)) {
  setWindowTitle("勘定科目の設定");
  Build();
  FNamesChoice->hide();
  FSecret->hide();
}

TKamokuWindow::~TKamokuWindow() = default;

// Runs one user action. EAbort means a silent stop and has to be caught before the general
// handler; other standard exceptions are shown through FSink. Callers carry on after it either
// way, which PrintAccounts and done rely on.
void TKamokuWindow::Guard(const std::function<void()>& step) {
  try {
    step();
  } catch (const rtl::EAbort&) {
  } catch (const std::exception& e) {
    FSink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
}

QWidget* TKamokuWindow::BuildNavigator() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // The lambdas capture the table by reference. That holds after this method returns, because the
  // reference names the form's table and not a local object.
  korval::TKORVALTable& table = FForm->Kamoku();
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"|◀", [&table] { table.First(); }},  {"◀", [&table] { table.Prior(); }},
      {"▶", [&table] { table.Next(); }},    {"▶|", [&table] { table.Last(); }},
      {"＋", [&table] { table.Insert(); }}, {"－", [&table] { table.Delete(); }},
      {"▲", [&table] { table.Edit(); }},    {"✓", [&table] { table.Post(); }},
      {"✕", [&table] { table.Cancel(); }},
  };
  for (const auto& [text, action] : buttons) {
    auto* button = new QToolButton(bar);
    button->setText(text);
    button->setMinimumWidth(32);
    // The action is copied into the slot, since the array it comes from is gone once the method
    // ends.
    connect(button, &QToolButton::clicked, this, [this, action] { Guard(action); });
    row->addWidget(button);
  }
  row->addStretch();
  return bar;
}

void TKamokuWindow::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FPrintButton = new QPushButton("科目印刷", this);
  auto* subPrint = new QPushButton("補助科目印刷", this);
  auto* excel = new QPushButton("エクセル出力", this);
  auto* close = new QPushButton("閉じる", this);
  for (QPushButton* b : {FPrintButton, subPrint, excel, close}) top->addWidget(b);
  top->addStretch();
  FSecret = new QLabel(this);
  FSecret->setFixedSize(24, 24);
  // A plain QLabel has no double-click signal, so eventFilter picks the event up for it.
  FSecret->installEventFilter(this);
  top->addWidget(FSecret);
  layout->addLayout(top);
  connect(FPrintButton, &QPushButton::clicked, this, [this] { PrintAccounts(); });
  connect(subPrint, &QPushButton::clicked, this, [this] { PrintSubAccounts(); });
  connect(excel, &QPushButton::clicked, this, [this] { Guard([this] { FGrid->CopyExcel(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  FMaintenance = new QWidget(this);
  auto* tools = new QHBoxLayout(FMaintenance);
  tools->setContentsMargins(0, 0, 0, 0);
  const std::pair<const char*, std::function<void()>> maintenance[] = {
      {"科目設定作業",
       [this] {
         // The chart table stays closed while the work window runs and is opened again afterwards.
         // Refresh then returns to the first row and sets the panel anew.
         FForm->Kamoku().Close();
         TKamokuWorkWindow work(FDM, FSink, this);
         work.exec();
         FForm->Kamoku().Open();
         Refresh();
       }},
      {"ＣＳＶ出力", [this] { FForm->ExportCsv(); }},
      {"ＣＳＶ入力",
       [this] {
         FForm->ImportCsv();
         Refresh();
       }},
      {"補助科目出力", [this] { FForm->ExportSubAccounts(); }},
      {"補助科目入力", [this] { FForm->ImportSubAccounts(); }},
  };
  for (const auto& [text, action] : maintenance) {
    auto* button = new QPushButton(text, FMaintenance);
    connect(button, &QPushButton::clicked, this, [this, action] { Guard(action); });
    tools->addWidget(button);
  }
  tools->addStretch();
  FMaintenance->hide();
  layout->addWidget(FMaintenance);

  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* pageLayout = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  left->addWidget(BuildNavigator());
  FGrid = new TLibXGrid(page);
  FSource.SetDataSet(&FForm->Kamoku());
  FGrid->SetDataSource(&FSource);
  const Qt::Alignment centre = Qt::AlignCenter;
  // The order matters: EnterTarget counts on FlgH at index 8, and the drawing code treats 0 as the
  // code and 1 as the left-aligned name. SNo has width 0 and stays out of sight.
  FGrid->SetColumns({{"code", "科目ｺｰﾄﾞ", 80, centre},
                     {"科目名", "科目名", 300},
                     {"FlgA", "FlgA", 50, centre},
                     {"FlgB", "FlgB", 50, centre},
                     {"FlgC", "FlgC", 50, centre},
                     {"FlgE", "小科目", 56, centre},
                     {"FlgD", "補助科目", 70, centre},
                     {"FlgG", "FlgG", 50, centre},
                     {"FlgH", "FlgH", 50, centre},
                     {"FlgF", "消費税", 56, centre},
                     {"SNo", "連番", 0}});
  FGrid->OnDrawColumnCell = [this](QPainter& painter, const QRect& rect, int column,
                                   fw::TField* field, bool selected) {
    if (field == nullptr) return;
    korval::TKORVALTable& table = FForm->Kamoku();
    // The flags come from the table, not from `field`, so the tint is right as long as the table
    // stands on the row being painted. FlgD 1 with FlgG 0 gives red; FlgD 1 with FlgG 920 gives
    // blue.
    const TRowTint tint =
        RowTint(table.FieldByName("FlgD")->AsInteger(), table.FieldByName("FlgG")->AsInteger());
    // Untinted cells outside the code column keep the default drawing.
    if (tint == TRowTint::None && column != 0) return;
    // The cell is drawn again in its colours over the default drawing.
    const QColor back = selected      ? palette().color(QPalette::Highlight)
                        : column == 0 ? CODE_TINT
                                      : palette().color(QPalette::Base);
    painter.fillRect(rect.adjusted(1, 1, -1, -1), back);
    QColor text = selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black);
    // Set after the selection colour, so a tinted row keeps its red or blue text even when
    // selected.
    if (tint == TRowTint::Red) text = Qt::red;
    if (tint == TRowTint::Blue) text = Qt::blue;
    painter.setPen(text);
    const Qt::Alignment alignment =
        column == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
    painter.drawText(rect.adjusted(3, 0, -3, 0), int(alignment),
                     QString::fromStdString(field->AsString()));
  };
  left->addWidget(FGrid, 1);
  pageLayout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto* guide = new QPlainTextEdit(GUIDE, page);
  guide->setReadOnly(true);
  guide->setFixedWidth(260);
  guide->setMaximumHeight(220);
  right->addWidget(guide);
  FTaxNote = new QPlainTextEdit(page);
  FTaxNote->setReadOnly(true);
  FTaxNote->setFixedWidth(260);
  FTaxNote->setMaximumHeight(200);
  right->addWidget(FTaxNote);
  FPanel = new QGroupBox(page);
  auto* panel = new QVBoxLayout(FPanel);
  auto* subButton = new QPushButton("補助科目の設定", FPanel);
  FNamesButton = new QPushButton("部門別名称変更", FPanel);
  auto* choice = new QGroupBox("部門別の名称", FPanel);
  FNamesChoice = choice;
  auto* choiceRow = new QHBoxLayout(choice);
  FNamesOn = new QRadioButton("する", choice);
  FNamesOff = new QRadioButton("しない", choice);
  choiceRow->addWidget(FNamesOn);
  choiceRow->addWidget(FNamesOff);
  auto* hint = new QLabel("補助科目の設定の後で\n補助科目名は会計別の名称変更も可能です。", FPanel);
  for (QWidget* w : {static_cast<QWidget*>(subButton), static_cast<QWidget*>(FNamesButton),
                     static_cast<QWidget*>(choice), static_cast<QWidget*>(hint)}) {
    panel->addWidget(w);
  }
  right->addWidget(FPanel);
  right->addStretch();
  pageLayout->addLayout(right);
  tabs->addTab(page, "勘定科目(B/S,P/L)");
  layout->addWidget(tabs, 1);

  connect(subButton, &QPushButton::clicked, this, [this] { OpenSubAccounts(); });
  connect(FNamesButton, &QPushButton::clicked, this, [this] { OpenDepartmentNames(); });
  // The two radio buttons exclude each other, so choosing しない also arrives here, with `on` false.
  // One connection covers both choices.
  connect(FNamesOn, &QRadioButton::toggled, this, [this](bool on) {
    FForm->SetDepartmentNames(on);
    FNamesButton->setVisible(on && !FForm->EditsTemplate());
  });
  FGrid->View()->installEventFilter(this);
  connect(FGrid->View(), &QTableView::doubleClicked, this, [this] {
    // A double-click passes two checks: this one, then the panel check inside OpenSubAccounts.
    if (FForm->CanOpenSubAccounts()) OpenSubAccounts();
  });
  FGrid->Model().OnCurrentChanged = [this] { FPanel->setVisible(FForm->SubAccountPanelVisible()); };
}

// The caption is set before the chart is opened, so the title is filled in even when opening
// fails. On false the rest is skipped and the window stays up for the caller to deal with.
bool TKamokuWindow::Activate() {
  setWindowTitle(QString::fromStdString(FForm->Caption()));
  if (!FForm->Activate()) return false;
  FTaxNote->setPlainText(QString::fromStdString(FForm->TaxNote()));
  (FForm->DepartmentNames() ? FNamesOn : FNamesOff)->setChecked(true);
  // Needed besides the toggled handler: FNamesOn starts unchecked, so checking FNamesOff does not
  // toggle it and the handler does not run.
  FNamesButton->setVisible(FForm->DepartmentNames() && !FForm->EditsTemplate());
  Refresh();
  return true;
}

void TKamokuWindow::Refresh() {
  if (!FForm->Kamoku().Active()) return;
  FForm->Kamoku().First();
  // Set directly, so the panel is right even if First leaves the current row where it was.
  FPanel->setVisible(FForm->SubAccountPanelVisible());
}

// Returns the rows to move down and the column to land in. Column 7 gives {0, 8}; column 8 gives
// {1, 0}, and so does 9, so Enter does not stop at the consumption tax column on its way.
std::pair<int, int> TKamokuWindow::EnterTarget(int column) noexcept {
  if (column >= FLGH_COLUMN) return {1, 0};
  return {0, column + 1};
}

bool TKamokuWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSecret && event->type() == QEvent::MouseButtonDblClick) {
    ShowMaintenance();
    return true;
  }
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      QTableView* view = FGrid->View();
      // No current cell means column -1, which is raised to 0, so Enter then goes to column 1.
      const auto [down, column] = EnterTarget(std::max(view->currentIndex().column(), 0));
      if (down != 0) FGrid->Model().MoveBy(down);
      // Read after MoveBy, so the index is built from the row the model really ended on. A
      // negative row is raised to 0.
      const int row = FGrid->Model().CurrentRow();
      view->setCurrentIndex(FGrid->Model().index(std::max(row, 0), column));
      // Reporting the key as handled keeps the view from acting on Enter a second time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TKamokuWindow::ShowMaintenance() {
  FSink.Show(
      "このボタンは、隠し機能です。万一このボタンが開いても絶対に実行しないでください。"
      "入力した伝票・予算等が失われます。",
      "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  FMaintenance->show();
}

void TKamokuWindow::OpenSubAccounts() {
  // Checked here because both the panel's button and a double-click lead to this method.
  if (!FForm->SubAccountPanelVisible()) return;
  Guard([this] {
    // The code comes from the current row, and the form's own chart is handed over so that the
    // list works on the chart being edited.
    THojokamokuWindow list(FDM, FForm->Kamoku().FieldByName("code")->AsString(), FSink, this,
                           &FForm->Chart());
    list.exec();
  });
}

void TKamokuWindow::OpenDepartmentNames() {
  Guard([this] {
    // Has to precede the window's construction; if it throws, Guard shows the message and no
    // window opens.
    FForm->PrepareDepartmentNames();
    TKamokuHojoWindow names(FDM, FForm->Kamoku().FieldByName("code")->AsString(), this);
    names.exec();
  });
}

void TKamokuWindow::PrintAccounts() {
  // Blocks a second print while this one runs. Guard absorbs standard exceptions, so the button is
  // enabled again after a failure too.
  FPrintButton->setEnabled(false);
  Guard([this] {
    // Stores a row still being edited, so that the list includes it. If Post throws, the preview
    // is not shown.
    if (fw::IsEditMode(FForm->Kamoku().State())) FForm->Kamoku().Post();
    auto list = MakeAccountList(FForm->Chart());
    PreviewChartList(*list, "総勘定科目の一覧表", this);
  });
  FPrintButton->setEnabled(true);
}

void TKamokuWindow::PrintSubAccounts() {
  Guard([this] {
    // Taken from the same FForm->Chart() as the account list, so both printouts describe the same
    // chart.
    auto list = MakeSubAccountList(FForm->Chart());
    PreviewChartList(*list, "補助科目の一覧表", this);
  });
}

void TKamokuWindow::done(int result) {
  // ProcessMessages below can deliver another close request while FForm->Close is still running;
  // the flag keeps that work from starting twice.
  if (!FClosing) {
    FClosing = true;
    // After a failed Activate the table is not open, so the form's closing work is skipped and the
    // dialog just closes.
    if (FForm->Kamoku().Active()) {
      fw::TQtProgressWindow gauge(this);
      gauge.Open("", nullptr);
      // A failure in the form's closing work is shown as a message, and the dialog closes all the
      // same.
      Guard([this, &gauge] {
        FForm->Close([&gauge](int, int32_t position, int32_t maximum) {
          // The maximum goes first, so the position is set against the range it belongs to.
          gauge.SetMax(maximum);
          gauge.SetPosition(position);
          gauge.ProcessMessages();
        });
      });
      gauge.Close();
    }
  }
  QDialog::done(result);
}

}  // namespace app::accounts
