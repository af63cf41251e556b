/*
 * Builds three dialogs that show a report model's rows in a read-only grid, two of them with four
 * sums and print buttons. The constructors only create widgets and attach the grid to the model's
 * rows; the model is started by FormShow on the first show event, after which the sums are read.
 * done() pairs that with FormClose and clears the shown flag, so a dialog shown again starts its
 * model again. Printing asks the model for a report and passes it to the Preview hook. The models
 * are held by reference and must outlive their windows.
 */
#include "app/reports/qt/drill_down_windows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "app/reports/description_totals.h"
#include "app/reports/pl_cf_check.h"
#include "app/reports/print_layout.h"
#include "app/reports/qt/report_output.h"
#include "app/reports/sub_account_totals.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;
constexpr const char* SUM_FORMAT = "###,###,###,###,##0";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The grid belongs to `parent`, but `source` stays the caller's, which must detach the grid before
// the source goes.
TLibXGrid* ReadOnlyGrid(QWidget* parent, fw::TDataSource& source,
                        std::vector<fw::TGridColumn> columns) {
  auto* grid = new TLibXGrid(parent);
  grid->SetDataSource(&source);
  grid->SetColumns(std::move(columns));
  grid->SetReadOnly(true);
  grid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
  return grid;
}

// Four read-only sums in a row under the grid.
QHBoxLayout* SumRow(QWidget* parent, std::array<TLibEdit*, 4>& sums, const char* caption) {
  // Made without a parent; the window's layout takes it over in addLayout().
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(new QLabel(QString::fromUtf8(caption), parent));
  // The reference to the pointer matters: it stores each new edit in the caller's array, which
  // ShowSums later writes through.
  for (TLibEdit*& sum : sums) {
    sum = new TLibEdit(parent);
    sum->SetEditType(TEditType::Numin);
    sum->SetUsingText(SUM_FORMAT);
    sum->SetReadOnly(true);
    sum->setFixedWidth(130);
    row->addWidget(sum);
  }
  return row;
}

void ShowSums(std::array<TLibEdit*, 4>& edits, const std::array<rtl::TCurrency, 4>& sums) {
  for (size_t i = 0; i < edits.size(); ++i) edits[i]->SetValue(rtl::CurrToStr(sums[i]));
}

// Only the default: the click handlers read Preview at the time of the click, so a hook assigned
// after construction takes effect, and an empty one shows nothing.
TPreviewHook DefaultPreview(QWidget* parent) {
  return [parent](TPrintedReport& report, const QString& title) {
    PreviewPrintedReport(report, title, parent);
  };
}

QPushButton* Button(const char* caption, QWidget* parent) {
  return new QPushButton(QString::fromUtf8(caption), parent);
}

}  // namespace

// ---- 補助科目集計 ----

TShisanhyou2Window::TShisanhyou2Window(Tshisanhyou2& model, std::string key, QWidget* parent)
    : QDialog(parent), FModel(model), FKey(std::move(key)) {
  Preview = DefaultPreview(this);
  setWindowTitle(QString::fromUtf8(Tshisanhyou2::FormCaption));
  resize(1000, 640);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FSelector = new QComboBox(this);
  FSelector->setMaxVisibleItems(15);
  FSelector->setMinimumWidth(360);
  // activated comes from the user's choice, not from setCurrentIndex(), so filling the list in
  // showEvent does not select an account a second time. The item's data holds the account code,
  // its text just the name.
  connect(FSelector, &QComboBox::activated, this, [this](int index) {
    FModel.Select(FSelector->itemData(index).toString().toStdString());
    ShowSums();
  });
  top->addWidget(FSelector);
  top->addStretch();
  FPrint = Button("印      刷", this);
  connect(FPrint, &QPushButton::clicked, this, [this] {
    // The report lives until this handler returns, so a hook must not keep a reference to it.
    std::unique_ptr<TPrintedReport> report = FModel.Print();
    if (Preview) Preview(*report, QString::fromUtf8(Tshisanhyou2::PrintTitle));
  });
  top->addWidget(FPrint);
  auto* excel = Button("エクセル出力", this);
  // FGrid is assigned further down; the lambda reads it through `this` on the click.
  connect(excel, &QPushButton::clicked, this, [this] { FGrid->CopyExcel(); });
  top->addWidget(excel);
  auto* close = Button("閉じる", this);
  // reject() ends in the virtual done(), so this button also closes the model.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  layout->addLayout(top);

  FSource = std::make_unique<fw::TDataSource>();
  FSource->SetDataSet(&FModel.Rows());
  FGrid = ReadOnlyGrid(this, *FSource,
                       {{"kamoku_CD", "科目No", 60},
                        {"科目名", "科目名", 200},
                        {"hojo_CD", "補助科目No", 80},
                        {"補助科目名", "補助科目名", 180},
                        {"前残高", "前残高", 110, RIGHT},
                        {"借方", "借方", 110, RIGHT},
                        {"貸方", "貸方", 110, RIGHT},
                        {"残高合計", "残高合計", 110, RIGHT}});
  layout->addWidget(FGrid, 1);
  layout->addLayout(SumRow(this, FSums, "合　計"));
}

// Members are destroyed before the base class deletes the child widgets, so FSource goes while the
// grid still exists. Detaching first keeps the grid from reaching a destroyed source.
TShisanhyou2Window::~TShisanhyou2Window() { FGrid->SetDataSource(nullptr); }

void TShisanhyou2Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event also arrives when a minimised window is restored; the flag keeps that from
  // starting the model again.
  if (FShown) return;
  FShown = true;
  FModel.FormShow(FKey);
  korval::TKORVALQuery& selector = FModel.Selector();
  // A dialog shown a second time would otherwise list the accounts twice.
  FSelector->clear();
  for (selector.First(); !selector.Eof(); selector.Next()) {
    const std::string code = selector.FieldByName("kamoku_CD")->AsString();
    FSelector->addItem(Q(selector.FieldByName("科目名")->AsString()), Q(code));
  }
  // findData() gives -1 for a key that is not in the list, which max() turns into the first entry;
  // a key found third gives index 2.
  FSelector->setCurrentIndex(std::max(0, FSelector->findData(Q(FModel.Key()))));
  ShowSums();
}

// The qualifier is needed: inside the class the member of the same name hides the free function.
void TShisanhyou2Window::ShowSums() { reports::ShowSums(FSums, FModel.Sums()); }

void TShisanhyou2Window::done(int result) {
  // done() can run on a dialog that was not shown; the flag limits FormClose to a model that
  // FormShow has started.
  if (FShown) FModel.FormClose();
  FShown = false;
  QDialog::done(result);
}

// ---- 摘要名による集計 ----

TShisanhyou3Window::TShisanhyou3Window(Tshisanhyou3& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  Preview = DefaultPreview(this);
  setWindowTitle(QString::fromUtf8(Tshisanhyou3::FormCaption));
  resize(1000, 640);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // The name is read here once, so the model must have it before the window is built.
  FLabel1 = new QLabel(Q(FModel.AccountName), this);
  QFont font = FLabel1->font();
  font.setPointSize(font.pointSize() + 3);
  font.setBold(true);
  FLabel1->setFont(font);
  top->addWidget(FLabel1);
  top->addStretch();
  FLines = Button("仕訳明細印刷", this);
  connect(FLines, &QPushButton::clicked, this, [this] {
    korval::TKORVALQuery& rows = FModel.Rows();
    // The lines printed are those of the grid's current record, so without open, non-empty rows
    // there is no description to print. Active() is asked first, before the rows are examined.
    if (!rows.Active() || rows.IsEmpty()) return;
    const std::string name = rows.FieldByName("tekiyoumei")->AsString();
    std::unique_ptr<TPrintedReport> report = FModel.PrintLines(name);
    if (Preview) Preview(*report, Q(name + "の明細書印刷"));
  });
  top->addWidget(FLines);
  FPrint = Button("印      刷", this);
  connect(FPrint, &QPushButton::clicked, this, [this] {
    std::unique_ptr<TPrintedReport> report = FModel.Print();
    if (Preview) Preview(*report, Q(FModel.AccountName + "の摘要名による金額集計"));
  });
  top->addWidget(FPrint);
  auto* excel = Button("エクセル出力", this);
  connect(excel, &QPushButton::clicked, this, [this] { FGrid->CopyExcel(); });
  top->addWidget(excel);
  auto* close = Button("閉じる", this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  layout->addLayout(top);

  FSource = std::make_unique<fw::TDataSource>();
  FSource->SetDataSet(&FModel.Rows());
  FGrid = ReadOnlyGrid(this, *FSource,
                       {{"tekiyoumei", "摘　　要　　名", 300},
                        {"kensu", "件数", 60, RIGHT},
                        {"kurikoshi", "前月残高", 120, RIGHT},
                        {"Lkin", "借方", 120, RIGHT},
                        {"Rkin", "貸方", 120, RIGHT},
                        {"zandaka", "残高", 120, RIGHT}});
  layout->addWidget(FGrid, 1);
  layout->addLayout(SumRow(this, FSums, "合　計"));
}

// Detaches for the same reason as ~TShisanhyou2Window: the source is destroyed before the grid.
TShisanhyou3Window::~TShisanhyou3Window() { FGrid->SetDataSource(nullptr); }

void TShisanhyou3Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShown) return;
  FShown = true;
  FModel.FormShow();
  // The sums are read after FormShow has run and are not refreshed later, as this window has no
  // selector.
  ShowSums(FSums, FModel.Sums());
}

void TShisanhyou3Window::done(int result) {
  if (FShown) FModel.FormClose();
  FShown = false;
  QDialog::done(result);
}

// ---- 損益科目と資金科目のチェック一覧 ----

TShisanhyouCHKWindow::TShisanhyouCHKWindow(Tshisanhyou_CHK& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(QString::fromUtf8(Tshisanhyou_CHK::FormCaption));
  resize(1000, 640);
  auto* layout = new QVBoxLayout(this);
  FSource = std::make_unique<fw::TDataSource>();
  FSource->SetDataSet(&FModel.Rows());
  // The two difference columns, kin3 and kin6, come from the model like the rest; nothing is
  // computed here.
  FGrid = ReadOnlyGrid(this, *FSource,
                       {{"kamoku_ID", "科目コード", 80},
                        {"kamokumei", "科目名", 220},
                        {"kin1", "PL借方", 110, RIGHT},
                        {"kin2", "CF借方", 110, RIGHT},
                        {"kin3", "差", 110, RIGHT},
                        {"kin4", "PL貸方", 110, RIGHT},
                        {"kin5", "CF貸方", 110, RIGHT},
                        {"kin6", "差", 110, RIGHT}});
  layout->addWidget(FGrid, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  auto* close = Button("閉じる", this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(close);
  layout->addLayout(bottom);
}

TShisanhyouCHKWindow::~TShisanhyouCHKWindow() { FGrid->SetDataSource(nullptr); }

void TShisanhyouCHKWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShown) return;
  FShown = true;
  FModel.FormShow();
}

void TShisanhyouCHKWindow::done(int result) {
  // Runs before QDialog::done() hides the window, so the model is closed by the time exec()
  // returns to the caller.
  if (FShown) FModel.FormClose();
  FShown = false;
  QDialog::done(result);
}

}  // namespace app::reports
