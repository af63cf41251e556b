/*
 * Lets the user mark, per department, which accounts are shown, in a grid with five fixed account
 * columns followed by one column for each department. The constructor builds the widgets and binds
 * the grid to the table of the TKamokuView it owns; Activate must follow, as it opens the view and
 * lays out the columns from its labels. Buttons and double-clicks turn a grid column into a
 * department number and pass the change to the view. Closing by any button ends in done, which
 * closes the view first.
 */
#include "app/shell/accounts/qt/kamoku_view_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/lib_xgrid.h"
#include "app/shell/accounts/account_view.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app::accounts {

namespace {
constexpr int FIXED_COLUMNS = 5;
}

// Departments count from 0: grid column 6 gives 6 - 5 = 1, while column 4 gives -1. A grid without
// a current cell reports column -1, which becomes -6 and so -1 here as well, so callers need one
// check.
int TKamokuViewWindow::DepartmentColumn(int gridColumn) noexcept {
  const int column = gridColumn - FIXED_COLUMNS;
  return column >= 0 && column < TKamokuView::MaxColumns ? column : -1;
}

TKamokuViewWindow::TKamokuViewWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink), FView(std::make_unique<TKamokuView>(dm, sink)) {
  setWindowTitle("科目表示選択");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("部門名", this));
  FDepartment = new QLineEdit(this);
  FDepartment->setReadOnly(true);
  FDepartment->setFixedWidth(200);
  top->addWidget(FDepartment);
  FSet = new QRadioButton("設定", this);
  auto* clear = new QRadioButton("解除", this);
  FSet->setChecked(true);
  top->addWidget(FSet);
  top->addWidget(clear);
  auto* all = new QPushButton("[全] 一括設定", this);
  auto* column = new QPushButton("[列] 一括設定", this);
  auto* out = new QPushButton("CSV出力", this);
  auto* in = new QPushButton("CSV入力", this);
  auto* close = new QPushButton("閉じる", this);
  for (QPushButton* b : {all, column, out, in}) top->addWidget(b);
  top->addStretch();
  top->addWidget(close);
  layout->addLayout(top);
  layout->addWidget(new QLabel("\"1\"を設定すると選択した科目のみの表示が可能になります。", this));
  FGrid = new TLibXGrid(this);
  // The table belongs to FView, which is declared before FSource and therefore outlives it when
  // the window is destroyed.
  FSource.SetDataSet(&FView->Table());
  FGrid->SetDataSource(&FSource);
  layout->addWidget(FGrid, 1);

  // Slots copy this wrapper, so it stays usable after the constructor returns. An EAbort ends the
  // step silently and must be caught ahead of the general handler; other standard exceptions
  // become a message instead of escaping into Qt's event loop.
  auto guard = [this](const std::function<void()>& step) {
    try {
      step();
    } catch (const rtl::EAbort&) {
    } catch (const std::exception& e) {
      FSink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    }
  };
  connect(all, &QPushButton::clicked, this,
          [this, guard] { guard([this] { FView->SetAll(FSet->isChecked()); }); });
  // Works on the column of the current cell. With a fixed column or no cell current, the
  // department is -1 and nothing happens.
  connect(column, &QPushButton::clicked, this, [this, guard] {
    const int department = DepartmentColumn(FGrid->View()->currentIndex().column());
    if (department >= 0)
      guard([this, department] { FView->SetColumn(department, FSet->isChecked()); });
  });
  connect(out, &QPushButton::clicked, this, [this, guard] { guard([this] { ExportCsv(); }); });
  connect(in, &QPushButton::clicked, this, [this, guard] { guard([this] { ImportCsv(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Uses the clicked index rather than the current one, and takes no notice of the 設定/解除 choice
  // that SetAll and SetColumn follow.
  connect(FGrid->View(), &QTableView::doubleClicked, this, [this, guard](const QModelIndex& index) {
    const int department = DepartmentColumn(index.column());
    if (department >= 0) guard([this, department] { FView->Toggle(department); });
  });
  // A public member, so a caller can replace the dialogs with its own function after construction.
  FileChooser = [](QWidget* parent, bool save) {
    return save ? QFileDialog::getSaveFileName(parent, QString(), "科目選択設定.CSV", "CSV (*.CSV)")
                : QFileDialog::getOpenFileName(parent, QString(), QString(), "CSV (*.CSV)");
  };
}

// Defined here because the header only forward-declares TKamokuView, and unique_ptr needs the
// whole type to delete it.
TKamokuViewWindow::~TKamokuViewWindow() = default;

void TKamokuViewWindow::Activate() {
  // Comes first, since the headers and widths below are read from the view.
  FView->Activate();
  const Qt::Alignment centre = Qt::AlignCenter;
  std::vector<fw::TGridColumn> columns = {{"code", "code", 64, centre, true},
                                          {"科目名", "科目名", 240, {}, true},
                                          {"FlgA", "FlgA", 40, centre, true},
                                          {"FlgB", "FlgB", 40, centre, true},
                                          {"FlgC", "FlgC", 40, centre, true}};
  // All MaxColumns are added even when unused, which keeps grid column 5 + j equal to department
  // j, as DepartmentColumn expects. With 4 departments, j = 4 lands in grid column 9 with width 0.
  for (int j = 0; j < TKamokuView::MaxColumns; ++j) {
    // Columns past the departments in use are hidden.
    columns.push_back(
        {SelectionColumn(j), FView->Label(j), j < FView->Columns() ? 96 : 0, centre, true});
  }
  FGrid->SetColumns(std::move(columns));
  FGrid->SetFixedCols(FIXED_COLUMNS);
  // The fixed columns are tinted: they are read here, never typed into.
  FGrid->OnDrawColumnCell = [this](QPainter& painter, const QRect& rect, int column,
                                   fw::TField* field, bool selected) {
    // Returning early leaves the grid's own drawing in place, so a selected cell keeps its
    // highlight.
    if (column >= FIXED_COLUMNS || field == nullptr || selected) return;
    painter.fillRect(rect.adjusted(1, 1, -1, -1), QColor(0xFF, 0xF8, 0xDC));
    painter.setPen(Qt::black);
    const int alignment =
        column == 1 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    painter.drawText(rect.adjusted(3, 0, -3, 0), alignment,
                     QString::fromStdString(field->AsString()));
  };
  connect(FGrid->View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Fixed columns and an invalid index both give -1, which empties the name box.
            const int department = DepartmentColumn(current.column());
            FDepartment->setText(department >= 0 ? QString::fromStdString(FView->Label(department))
                                                 : QString());
          });
}

void TKamokuViewWindow::ExportCsv() {
  const QString file = FileChooser(this, true);
  if (!file.isEmpty()) FView->ExportCsv(file.toStdString());
}

void TKamokuViewWindow::ImportCsv() {
  const QString file = FileChooser(this, false);
  if (!file.isEmpty()) FView->ImportCsv(file.toStdString());
}

void TKamokuViewWindow::done(int result) {
  try {
    // An exception from Close is dropped so that the dialog still reaches QDialog::done and goes
    // away.
    FView->Close();
  } catch (const std::exception&) {}
  QDialog::done(result);
}

}  // namespace app::accounts
