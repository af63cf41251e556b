/*
 * Shows the trial balance as one read-only grid per page, with the period above and two figures
 * below, and opens the drill-down, print and check forms. The first show activates the model and
 * then fills the title and panels from it; a period change fills the panels again. Each opener
 * builds a model and a form on its stack, starting from the current page where the form depends on
 * it, and hands the form to ExecModal. The grids read the model's queries through FSources, which
 * share the page index with them.
 */
#include "app/reports/qt/trial_balance_window.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "app/reports/description_totals.h"
#include "app/reports/pl_cf_check.h"
#include "app/reports/qt/account_row_colours.h"
#include "app/reports/qt/drill_down_windows.h"
#include "app/reports/qt/trial_balance_print_dialog.h"
#include "app/reports/sub_account_totals.h"
#include "app/reports/trial_balance.h"
#include "app/reports/trial_balance_print.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_query.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

const QColor NAME_TINT(0xCC, 0xFF, 0xCC);     // "code" and "科目名"
const QColor BALANCE_TINT(0xFF, 0xFF, 0xCC);  // "当 残 高"
const QColor ROW_COLOR2(0xF0, 0xF0, 0xF0);    // every other row
const QColor FIGURE_COLOR(0xFF, 0x80, 0x80);  // the two bottom figures
const QColor PERIOD_COLOR(Qt::blue);
constexpr const char* FIGURE_FORMAT = "###,###,###,###,##0.####";
constexpr const char* BALANCE_TITLE = "当 残 高";

const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;

// "code" and "科目名" come first on every page, which the tint rule by column number relies on. Page
// 0 has six columns. Page 1 adds three for the previous year, making nine; page 2 adds the budget
// before the balances and two comparisons after them, also nine.
std::vector<fw::TGridColumn> PageColumns(int page) {
  std::vector<fw::TGridColumn> columns = {{"code", "code", 60}, {"科目名", "科目名", 260}};
  if (page == 2) columns.push_back({"予算", "予　算", 110, RIGHT});
  columns.push_back({"前残高", "前 残 高", 110, RIGHT});
  columns.push_back({"借方", "借    方", 110, RIGHT});
  columns.push_back({"貸方", "貸    方", 110, RIGHT});
  // Built apart from the others because its title colour is set before it is added.
  fw::TGridColumn balance("残高合計", BALANCE_TITLE, 110, RIGHT);
  balance.TitleColor = Qt::yellow;
  columns.push_back(balance);
  if (page == 1) {
    columns.push_back({"前年実績", "前年実績", 110, RIGHT});
    columns.push_back({"差異２", "前年差異", 110, RIGHT});
    columns.push_back({"実績比", "比(%)", 60, RIGHT});
  } else if (page == 2) {
    columns.push_back({"差異", "予算差異", 110, RIGHT});
    columns.push_back({"比", "比(%)", 60, RIGHT});
  }
  return columns;
}

QPushButton* Button(const char* caption, const char* hint, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  if (hint != nullptr) button->setToolTip(QString::fromUtf8(hint));
  return button;
}

QLineEdit* PeriodEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  // Display only: it can be neither typed in nor reached by focus, and the period changes through
  // the button alone.
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignCenter);
  edit->setFixedWidth(140);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, PERIOD_COLOR);
  palette.setColor(QPalette::Text, Qt::white);
  edit->setPalette(palette);
  QFont font = edit->font();
  font.setBold(true);
  edit->setFont(font);
  return edit;
}

// A numeric edit used purely for display; FillPanels() supplies its value as text.
TLibEdit* FigureEdit(QWidget* parent) {
  auto* edit = new TLibEdit(parent);
  edit->SetEditType(TEditType::Numin);
  edit->SetUsingText(FIGURE_FORMAT);
  edit->SetReadOnly(true);
  edit->setFixedWidth(180);
  return edit;
}

}  // namespace

TShisanhyou1Window::TShisanhyou1Window(Tshisanhyou1& model, std::function<void()> periodDialog,
                                       QWidget* parent)
    : QDialog(parent), FModel(model), FPeriodDialog(std::move(periodDialog)) {
  setWindowTitle(QString::fromUtf8(Tshisanhyou1::FormCaption));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  FButton1 = Button("集計期間の変更", nullptr, this);
  connect(FButton1, &QPushButton::clicked, this, [this] { ChangePeriod(); });
  top->addWidget(FButton1);
  FFrom = PeriodEdit(this);
  FTo = PeriodEdit(this);
  top->addWidget(FFrom);
  top->addWidget(new QLabel(QString::fromUtf8("～"), this));
  top->addWidget(FTo);
  FRadioGroup1 =
      new TRadioGroup(QString::fromUtf8("０円科目の表示"),
                      {Tshisanhyou1::ZeroRowsItems[0], Tshisanhyou1::ZeroRowsItems[1]}, this);
  // Set before the handler is connected, so the initial choice does not call the model.
  FRadioGroup1->SetItemIndex(0);
  connect(FRadioGroup1->Buttons(), &QButtonGroup::idClicked, this,
          [this] { FModel.SetZeroRows(FRadioGroup1->ItemIndex()); });
  top->addWidget(FRadioGroup1);
  FButton4 = Button("補助科目集計", "補助科目を付けた科目で実行してください。", this);
  connect(FButton4, &QPushButton::clicked, this, [this] { OpenSubAccounts(); });
  FButton5 =
      Button("摘要名集計", "カーソル位置の科目について、「摘要名」別に金額集計します。", this);
  connect(FButton5, &QPushButton::clicked, this, [this] { OpenDescriptions(); });
  FButton7 = Button("印　　刷", "貸借形式での印刷をします。", this);
  connect(FButton7, &QPushButton::clicked, this, [this] { OpenPrint(); });
  FButton8 = Button("P/LとC/Fの点検", nullptr, this);
  connect(FButton8, &QPushButton::clicked, this, [this] { OpenCheck(); });
  for (QPushButton* button : {FButton4, FButton5, FButton7, FButton8}) top->addWidget(button);
  FButton3 = Button("エクセル出力", nullptr, this);
  connect(FButton3, &QPushButton::clicked, this, [this] { CopyExcel(); });
  top->addWidget(FButton3);
  top->addStretch();
  auto* close = Button("閉じる", nullptr, this);
  // Ends in done() like any other rejection, so the model is closed too.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  layout->addLayout(top);

  FPageControl = new QTabWidget(this);
  // The tab index, the grid, its source and the model's page are all the same number, so
  // currentIndex() can be passed on as a page without translation.
  for (int page = 0; page < Tshisanhyou1::PageCount; ++page) {
    auto* grid = new TLibXGrid(FPageControl);
    FSources[size_t(page)] = std::make_unique<fw::TDataSource>();
    // The query belongs to the model, which therefore has to outlive this window.
    FSources[size_t(page)]->SetDataSet(&FModel.Page(page));
    grid->SetDataSource(FSources[size_t(page)].get());
    grid->SetColumns(PageColumns(page));
    grid->SetReadOnly(true);
    grid->SetRowColor2(ROW_COLOR2);
    grid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShowAccountRowColours(*grid, FModel.Page(page),
                          [](int column, const fw::TField& field) -> std::optional<QColor> {
                            // Covers columns 0 and 1. The balance is matched by field name
                            // instead, because its position shifts: index 5 on pages 0 and 1, but
                            // 6 on page 2. An empty result gives the cell no tint of its own.
                            if (column <= 1) return NAME_TINT;
                            if (field.FieldName() == "残高合計") return BALANCE_TINT;
                            return std::nullopt;
                          });
    FGrids[size_t(page)] = grid;
    FPageControl->addTab(grid, QString::fromUtf8(Tshisanhyou1::PageCaptions[page]));
  }
  layout->addWidget(FPageControl, 1);

  auto* bottom = new QHBoxLayout;
  // These captions stand only until the first show, when FillPanels() replaces them with the
  // model's labels.
  FLabel1 = new QLabel(QString::fromUtf8("借方合計"), this);
  FLabel2 = new QLabel(QString::fromUtf8("貸方合計"), this);
  FEdit1 = FigureEdit(this);
  FEdit2 = FigureEdit(this);
  bottom->addStretch();
  bottom->addWidget(FLabel1);
  bottom->addWidget(FEdit1);
  bottom->addSpacing(24);
  bottom->addWidget(FLabel2);
  bottom->addWidget(FEdit2);
  layout->addLayout(bottom);
  resize(1280, 760);
}

TShisanhyou1Window::~TShisanhyou1Window() {
  // The grids are child widgets and outlive the members, so each is detached before FSources is
  // destroyed.
  for (TLibXGrid* grid : FGrids) grid->SetDataSource(nullptr);
}

void TShisanhyou1Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FActivated) return;
  FActivated = true;
  // The caption and panel texts are read after activation, because they come from the model's
  // state.
  FModel.FormActivate();
  setWindowTitle(QString::fromStdString(FModel.Caption()));
  FEdit1->SetColor(FIGURE_COLOR);
  FEdit2->SetColor(FIGURE_COLOR);
  FillPanels();
}

// Copies from the model only and computes nothing, so it can be repeated whenever the period may
// have changed.
void TShisanhyou1Window::FillPanels() {
  FFrom->setText(QString::fromStdString(FModel.PeriodFromText()));
  FTo->setText(QString::fromStdString(FModel.PeriodToText()));
  FLabel1->setText(QString::fromUtf8(Tshisanhyou1::NetAssetsLabel));
  FLabel2->setText(QString::fromUtf8(Tshisanhyou1::CarriedForwardLabel));
  FEdit1->SetValue(FModel.NetAssetsText());
  FEdit2->SetValue(FModel.CarriedForwardText());
}

void TShisanhyou1Window::ChangePeriod() {
  // The model receives the dialog as a callback. The panels are refilled afterwards whether or not
  // the user changed anything.
  FModel.ChangePeriod(FPeriodDialog);
  FillPanels();
}

void TShisanhyou1Window::CopyExcel() {
  // The button is disabled for the duration of the copy. Only the grid of the visible page is
  // copied.
  FButton3->setEnabled(false);
  FGrids[size_t(FPageControl->currentIndex())]->CopyExcel();
  FButton3->setEnabled(true);
}

void TShisanhyou1Window::OpenSubAccounts() {
  // Declared before the form that refers to it, so it is destroyed after it. Both live on this
  // stack, so ExecModal must not return while the form is still in use; the same holds for the
  // other openers.
  Tshisanhyou2 model(FModel.DM());
  TShisanhyou2Window form(model, FModel.SubAccountKey(FPageControl->currentIndex()), this);
  ExecModal(form);
}

void TShisanhyou1Window::OpenDescriptions() {
  const std::optional<Tshisanhyou1::TAccount> account =
      FModel.DescriptionAccount(FPageControl->currentIndex());
  // The model gives no account when the current row has no descriptions to total, and the click
  // then does nothing.
  if (!account) return;
  Tshisanhyou3 model(FModel.DM());
  // Code and name are set before the form is built on the model.
  model.Shisanhyou3Code = account->Code;
  model.AccountName = account->Name;
  TShisanhyou3Window form(model, this);
  ExecModal(form);
}

void TShisanhyou1Window::OpenPrint() {
  Tshisanhyou1PForm model(FModel.DM(), FModel.Sink());
  // The active tab preselects the report, so page 1 opens the dialog with item 1 chosen.
  model.ReportKind = FPageControl->currentIndex();
  TShisanhyou1PDialog form(model, this);
  ExecModal(form);
}

void TShisanhyou1Window::OpenCheck() {
  Tshisanhyou_CHK model(FModel.DM());
  TShisanhyouCHKWindow form(model, this);
  ExecModal(form);
}

void TShisanhyou1Window::done(int result) {
  FModel.FormClose();
  // Cleared so that showing the window again activates the model afresh.
  FActivated = false;
  QDialog::done(result);
}

}  // namespace app::reports
