/*
 * Runs the link dialog over a TLinkImport model. Clicks, double clicks and Enter call the model,
 * and Refresh then reads the rows back into the member vectors and redraws the four grids. The
 * handlers turn a grid's current row into a code through those vectors, so vector and grid must
 * keep the same order. Import calls back with the lines it would leave out, and the answer from
 * the given view or from AskDropped decides whether it goes on. Both accept and reject end in
 * done, which first clears links that have lost their account.
 */
#include "app/journal/link/qt/link_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/journal/link/link_report.h"
#include "app/shell/data_module.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A read-only grid: codes and flags as wide as their texts, the name
// columns `names` sharing the rest of the width, rows a line of text high.
QTableWidget* Grid(QWidget* parent, const QStringList& titles, std::initializer_list<int> names) {
  auto* grid = new QTableWidget(0, int(titles.size()), parent);
  grid->setHorizontalHeaderLabels(titles);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  QHeaderView* header = grid->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (int column : names) header->setSectionResizeMode(column, QHeaderView::Stretch);
  return grid;
}

// Fills `grid` with `cells`, totals in blue.
void Fill(QTableWidget* grid, const std::vector<std::vector<std::string>>& cells,
          const std::vector<bool>& totals) {
  // Remembered so that a refresh after a link keeps the user's place. The clamp at the end covers
  // a list that got shorter, and an empty list sets no current cell.
  const int current = grid->currentRow();
  grid->setRowCount(int(cells.size()));
  for (int r = 0; r < int(cells.size()); ++r) {
    for (int c = 0; c < int(cells[size_t(r)].size()); ++c) {
      auto* item = new QTableWidgetItem(Q(cells[size_t(r)][size_t(c)]));
      if (totals[size_t(r)]) item->setForeground(QColor(Qt::blue));
      grid->setItem(r, c, item);
    }
  }
  if (!cells.empty()) grid->setCurrentCell(std::clamp(current, 0, int(cells.size()) - 1), 0);
}

// Enter in a grid runs `action`.
class TEnterFilter : public QObject {
public:
  // The parent deletes the filter. Both uses pass the dialog, which the actions capture as well,
  // so an action doesn't outlive what it works on.
  TEnterFilter(QObject* parent, std::function<void()> action)
      : QObject(parent), FAction(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        FAction();
        // Returning true consumes the key. Otherwise it could travel on to the dialog, where Enter
        // presses the default button.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> FAction;
};

}  // namespace

TLinkWindow::TLinkWindow(TDM& dm, fw::TMessageSink& sink, std::string filesFolder,
                         TDroppedView showDropped, QWidget* parent)
    : QDialog(parent),
      FDM(dm),
      FSink(sink),
      FModel(dm, sink),
      FFilesFolder(std::move(filesFolder)),
      FShowDropped(std::move(showDropped)) {
  setWindowTitle(Q("データパス名【" + dm.State().DataPathName + "】"));
  resize(1100, 700);
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(Q(link_text::HEADER), this);
  QFont big = title->font();
  big.setPointSize(big.pointSize() + 4);
  title->setFont(big);
  header->addWidget(title);
  header->addStretch();
  FStepOne = new QPushButton(Q(link_text::STEP1), this);
  FArrow = new QLabel(Q("→"), this);
  FStepTwo = new QPushButton(Q(link_text::STEP2), this);
  FPrint = new QPushButton(Q("印　　刷"), this);
  FImport = new QPushButton(Q("インポートの実行"), this);
  FRemove = new QPushButton(Q("連結削除"), this);
  FClose = new QPushButton(Q("閉じる"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{FStepOne, FArrow, FStepTwo, FPrint, FImport,
                                                    FRemove, FClose}) {
    header->addWidget(w);
  }
  layout->addLayout(header);

  FPages = new QTabWidget(this);
  auto* accounts = new QWidget(FPages);
  auto* accountRow = new QHBoxLayout(accounts);
  FLinks = Grid(accounts, {"code", Q("他会計科目名"), "code", Q("NPO法人科目名")}, {1, 3});
  FChart = Grid(accounts, {"code", Q("NPO法人科目名")}, {1});
  accountRow->addWidget(FLinks, 3);
  accountRow->addWidget(FChart, 2);
  FPages->addTab(accounts, Q("科目連結"));
  auto* departments = new QWidget(FPages);
  auto* departmentRow = new QHBoxLayout(departments);
  FDepartmentLinks =
      Grid(departments, {"code", Q("部門名"), Q("入力"), "code", Q("NPO部門名")}, {1, 4});
  FDepartments = Grid(departments, {"code", Q("NPO部門名"), Q("入力")}, {1});
  departmentRow->addWidget(FDepartmentLinks, 3);
  departmentRow->addWidget(FDepartments, 2);
  FPages->addTab(departments, Q("部門連結"));
  layout->addWidget(FPages);

  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(FStepOne, &QPushButton::clicked, this, [this] { FModel.StepOne(); });
  connect(FStepTwo, &QPushButton::clicked, this, [this] {
    FModel.StepTwo(FFilesFolder);
    Refresh();
  });
  connect(FPrint, &QPushButton::clicked, this, [this] {
    if (OnPrint) {
      OnPrint(FModel.LinkRows());
    } else {
      TLinkReport report(FModel.LinkRows(), FDM.State().Houjinmei, rtl::Date());
      Preview(report);
    }
  });
  connect(FRemove, &QPushButton::clicked, this, [this] {
    FModel.RemoveLinks();
    Refresh();
  });
  connect(FImport, &QPushButton::clicked, this, [this] {
    // Closing mid-import would leave the scratch tables behind.
    FClose->setEnabled(false);
    // The conditional turns the lambda into a TDroppedView, so an empty FShowDropped falls back to
    // AskDropped. A false result, such as after a No or a failure, leaves the form open with its
    // close button working again.
    const bool done = FModel.Import(
        FShowDropped ? FShowDropped : [this](const auto& dropped) { return AskDropped(dropped); });
    FClose->setEnabled(true);
    if (done) accept();
  });
  connect(FChart, &QTableWidget::cellDoubleClicked, this, [this] { LinkAccount(); });
  FChart->installEventFilter(new TEnterFilter(this, [this] { LinkAccount(); }));
  connect(FDepartments, &QTableWidget::cellDoubleClicked, this, [this] { LinkDepartment(); });
  // Enter on the left grid takes the current link away, the reverse of Enter on the chart.
  // currentRow is -1 when nothing is current, hence the range check.
  FLinks->installEventFilter(new TEnterFilter(this, [this] {
    const int row = FLinks->currentRow();
    if (row < 0 || row >= int(FLinkRows.size())) return;
    FModel.LinkNDel(FLinkRows[size_t(row)].XCode);
    Refresh();
  }));
  connect(FPages, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); });
  try {
    // Must come before Refresh, which reads the link rows. A failure is shown and the form still
    // opens.
    FModel.CreateTables();
  } catch (const std::exception& e) {
    FSink.Show(std::string("連結表を作成できませんでした。\n") + e.what(), "", fw::TMsgKind::Error,
               {fw::TMsgButton::Ok});
  }
  // The tabs were added before currentChanged was connected, so the first page's buttons have to
  // be set by hand.
  PageChanged(0);
  Refresh();
}

void TLinkWindow::Refresh() {
  try {
    // The four lists are read before a grid is touched, so a failed read leaves the grids as
    // drawn.
    FLinkRows = FModel.LinkRows();
    FChartRows = FModel.ChartRows();
    FDepartmentLinkRows = FModel.DepartmentLinkRows();
    FDepartmentRows = FModel.DepartmentRows();
  } catch (const std::exception& e) {
    FSink.Show(std::string("連結表を読めませんでした。\n") + e.what(), "", fw::TMsgKind::Error,
               {fw::TMsgButton::Ok});
    return;
  }
  std::vector<std::vector<std::string>> cells;
  std::vector<bool> totals;
  for (const TLinkRow& r : FLinkRows) {
    cells.push_back({r.XCode, r.XName, r.NCode, r.NName});
    totals.push_back(r.Total);
  }
  Fill(FLinks, cells, totals);
  cells.clear();
  totals.clear();
  for (const TChartRow& r : FChartRows) {
    cells.push_back({r.Code, r.Name});
    totals.push_back(r.Total);
  }
  Fill(FChart, cells, totals);
  cells.clear();
  totals.clear();
  for (const TDepartmentLinkRow& r : FDepartmentLinkRows) {
    cells.push_back(
        {std::to_string(r.Code), r.Name, std::to_string(r.Input), r.Linked, r.LinkedName});
    // Departments with Input other than 1 are coloured like totals. They are also the rows
    // LinkDepartment steps over, provided they have a name.
    totals.push_back(r.Input != 1);
  }
  Fill(FDepartmentLinks, cells, totals);
  cells.clear();
  totals.clear();
  for (const TChartRow& r : FDepartmentRows) {
    // For departments Total marks one without input, so the third column is left empty for it and
    // shows 1 for the others.
    cells.push_back({r.Code, r.Name, r.Total ? "" : "1"});
    totals.push_back(r.Total);
  }
  Fill(FDepartments, cells, totals);
}

// Links the current rows of both grids. When the model refuses, for instance because one side is a
// total, nothing is refreshed and the current row stays where it is.
void TLinkWindow::LinkAccount() {
  const int row = FLinks->currentRow(), chosen = FChart->currentRow();
  if (row < 0 || row >= int(FLinkRows.size()) || chosen < 0 || chosen >= int(FChartRows.size())) {
    return;
  }
  if (!FModel.LinkAccount(FLinkRows[size_t(row)].XCode, FChartRows[size_t(chosen)].Code)) return;
  Refresh();
  // On to the next row that takes a link, or stay on the last one.
  int next = row + 1;
  // XFlgA 0 and 10 end the search; rows with other values are passed over. In the order 00200,
  // 00900 (flag 1), 00950, a link on 00200 moves on to 00950. When the search runs off the end,
  // the current row that Fill restored stays.
  while (next < int(FLinkRows.size()) && FLinkRows[size_t(next)].XFlgA != 0 &&
         FLinkRows[size_t(next)].XFlgA != 10) {
    ++next;
  }
  if (next < int(FLinkRows.size())) FLinks->setCurrentCell(next, 0);
}

void TLinkWindow::LinkDepartment() {
  const int row = FDepartmentLinks->currentRow(), chosen = FDepartments->currentRow();
  if (row < 0 || row >= int(FDepartmentLinkRows.size()) || chosen < 0 ||
      chosen >= int(FDepartmentRows.size())) {
    return;
  }
  const int32_t code = std::stoi(FDepartmentRows[size_t(chosen)].Code);
  if (!FModel.LinkDepartment(FDepartmentLinkRows[size_t(row)].Code, code)) return;
  Refresh();
  int next = row + 1;
  // A row without input is stepped over if it has a name; an unnamed row ends the search just as
  // one with input does.
  while (next < int(FDepartmentLinkRows.size()) && FDepartmentLinkRows[size_t(next)].Input != 1 &&
         !FDepartmentLinkRows[size_t(next)].Name.empty()) {
    ++next;
  }
  if (next < int(FDepartmentLinkRows.size())) FDepartmentLinks->setCurrentCell(next, 0);
}

void TLinkWindow::Preview(TLinkReport& report) {
  // Layout and preview share the same fonts, so the text is drawn with the widths it was measured
  // with. The fonts and the document are locals, which works because exec blocks until the preview
  // closes.
  const fw::TReportFonts fonts;
  const fw::TQtTextMeasurer measurer(fonts);
  fw::TRenderedDocument document;
  fw::PrepareReport(report.Report(), measurer, document);
  fw::TReportPreview preview(document, fonts, this);
  preview.exec();
}

// Runs as Import's callback, so Import waits while the preview and the question are open. The
// return value lets it go on or stops it, and an answer other than Yes stops it.
bool TLinkWindow::AskDropped(const std::vector<TDroppedLine>& dropped) {
  // The list first, to print; then the question.
  TLinkReport report(dropped, FDM.State().Houjinmei, rtl::Date());
  Preview(report);
  std::string text =
      std::string(link_text::DROPPED_TITLE) + "（" + std::to_string(dropped.size()) + " 行）";
  for (const TDroppedLine& line : dropped) {
    text += "\n伝票番号 " + std::to_string(line.SNo) + "-" + std::to_string(line.SubNo) + "　" +
            line.Date + "　" + line.Lcode + "／" + line.Rcode + "　" + line.Lkingaku + "／" +
            line.Rkingaku + "　" + line.Reason;
  }
  text += "\n\nこれらの仕訳を除いて取り込みますか。";
  return FSink.Show(text, link_text::HEADER, fw::TMsgKind::Confirmation,
                    {fw::TMsgButton::Yes, fw::TMsgButton::No}) == fw::TMsgButton::Yes;
}

// The steps and printing belong to the account page, the import to the department page. The remove
// and close buttons aren't switched and stay on both.
void TLinkWindow::PageChanged(int page) {
  FStepOne->setVisible(page == 0);
  FArrow->setVisible(page == 0);
  FStepTwo->setVisible(page == 0);
  FPrint->setVisible(page == 0);
  FImport->setVisible(page == 1);
}

// Overrides the common end of accept and reject, so the clearing runs after a finished import as
// well as on a plain close. The links are read afresh from the model rather than taken from
// FLinkRows.
void TLinkWindow::done(int result) {
  // Links whose account was emptied by hand lose the rest of the link.
  try {
    for (const TLinkRow& row : FModel.LinkRows()) {
      if (row.NCode.empty()) FModel.LinkNDel(row.XCode);
    }
  } catch (const std::exception&) {
    // Closing goes on; the rows are cleared again at the next close.
  }
  // Must be reached even when the clearing fails, since the base call is what closes the dialog;
  // hence the catch above.
  QDialog::done(result);
}

}  // namespace app::journal
