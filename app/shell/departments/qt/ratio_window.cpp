/*
 * Builds the ratio dialog in code and joins it to a Tanbunsette model, which holds the data and
 * the rules. The first show activates the model and then binds the grid through FSource; until
 * then the grid has no rows. Button clicks, Enter in the grid and closing reach the model inside
 * Guarded, so an error is reported while the dialog lives on. The model's column list drives both
 * the grid layout and the cell painting, so ApplyColumns has to follow whatever rebuilds that
 * list.
 */
#include "app/shell/departments/qt/ratio_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/lib_btbtn.h"
#include "app/controls/lib_grid.h"
#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Pixels kept free on the left and right of the text that the cell painter draws itself.
constexpr int TEXT_MARGIN = 3;

}  // namespace

QColor TanbunsetteWindow::ColorOf(uint32_t value) {
  // Red sits in the lowest byte: 15780518 is 0xF0CAA6, which gives red 166, green 202, blue 240.
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TanbunsetteWindow::TanbunsetteWindow(Tanbunsette& model, TFileChooser chooseFile, QWidget* parent)
    : QDialog(parent), FModel(model), FChooseFile(std::move(chooseFile)) {
  setWindowTitle(QString::fromStdString(model.Caption()));
  resize(900, 600);
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  auto* page = new QWidget(pages);
  pages->addTab(page, Q(Tanbunsette::PageTitle));
  layout->addWidget(pages);
  auto* pageLayout = new QVBoxLayout(page);

  auto* labels = new QHBoxLayout;
  auto* heading = new QLabel(Q(Tanbunsette::Heading), page);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  labels->addWidget(heading);
  labels->addWidget(new QLabel(Q(Tanbunsette::Note), page));
  labels->addStretch(1);
  FSpare = new QLabel(page);
  FSpare->setFixedSize(40, 20);
  // QLabel has no double-click signal, so the event filter has to catch it.
  FSpare->installEventFilter(this);
  labels->addWidget(FSpare);
  pageLayout->addLayout(labels);

  FGrid = new TLibGrid(page);
  FGrid->View()->installEventFilter(this);
  FGrid->OnDrawColumnCell = [this](QPainter& painter, const QRect& rect, int column,
                                   fw::TField* field, bool selected) {
    // `column` indexes the model's list directly, which holds because ApplyColumns hands the
    // columns to the grid in that same order.
    if (field == nullptr || column < 0 || size_t(column) >= FModel.Columns().size()) return;
    const uint32_t color = FModel.Columns()[size_t(column)].Color;
    const bool blue = FModel.RowBlue();
    // Selected cells, and uncoloured cells of rows that are not blue, keep the drawing they
    // already have.
    if (selected || (color == 0 && !blue)) return;
    // The cell's own text was drawn already: paint it over.
    painter.fillRect(rect, color != 0 ? ColorOf(color) : FGrid->View()->palette().base().color());
    painter.setPen(blue ? QColor(Qt::blue) : QColor(Qt::black));
    const bool number = field->DataType() != fw::TFieldType::ftString;
    painter.drawText(rect.adjusted(TEXT_MARGIN, 0, -TEXT_MARGIN, 0),
                     Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft),
                     QString::fromStdString(field->DisplayText()));
  };
  pageLayout->addWidget(FGrid, 1);

  auto* buttons = new QHBoxLayout;
  FRecalc = new TLibBtBtn(Q("再計算"), page);
  FAutoSet = new TLibBtBtn(Q("按分比自動設定"), page);
  // Stays hidden until the blank label is double-clicked; see eventFilter.
  FAutoSet->hide();
  FNewTable = new TLibBtBtn(Q("テーブル新規作成"), page);
  FCsvOut = new TLibBtBtn(Q("CSV出力"), page);
  FCsvIn = new TLibBtBtn(Q("CSV入力"), page);
  for (QPushButton* button : {FRecalc, FAutoSet, FNewTable, FCsvOut, FCsvIn}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  pageLayout->addLayout(buttons);

  connect(FRecalc, &QPushButton::clicked, this, [this] { Guarded([this] { FModel.Recalc(); }); });
  connect(FAutoSet, &QPushButton::clicked, this, [this] { Guarded([this] { FModel.AutoSet(); }); });
  connect(FNewTable, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // NewTable rebuilds Columns(), so the grid must take them again; after any answer but Yes
      // the old columns still hold.
      if (FModel.NewTable()) ApplyColumns();
    });
  });
  connect(FCsvOut, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      const std::string file = FChooseFile ? FChooseFile(true) : std::string();
      if (!file.empty()) FModel.ExportCsv(file);
    });
  });
  connect(FCsvIn, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      const std::string file = FChooseFile ? FChooseFile(false) : std::string();
      if (!file.empty()) FModel.ImportCsv(file);
    });
  });
}

// The grid is a child widget, deleted by the QWidget base after the member FSource is already
// gone, so it has to let go of the source here.
TanbunsetteWindow::~TanbunsetteWindow() { FGrid->SetDataSource(nullptr); }

// Exceptions must not travel through Qt's event dispatch, so slots and event handlers run their
// model calls in here. Code after a Guarded call runs even when the step failed.
void TanbunsetteWindow::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
}

// Width 0 is passed on as 0 so that the column stays hidden instead of getting the margin; the
// default width of 10 becomes 12 * GRID_CHAR_WIDTH.
void TanbunsetteWindow::ApplyColumns() {
  std::vector<fw::TGridColumn> columns;
  for (const Tanbunsette::TColumn& column : FModel.Columns()) {
    // Widths are in characters; two more hold the cell margins.
    const int width = column.Width == 0 ? 0 : (column.Width + 2) * fw::GRID_CHAR_WIDTH;
    columns.emplace_back(column.FieldName, column.Title, width, Qt::Alignment{}, column.ReadOnly);
  }
  FGrid->SetColumns(std::move(columns));
}

void TanbunsetteWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FActivated) return;
  // Qt sends a show event each time the dialog reappears. The flag is set before the step, so an
  // activation that throws is not repeated either.
  FActivated = true;
  Guarded([this] {
    // This comes first because it opens the ratio table and fills Columns(), which the next lines
    // use.
    FModel.FormActivate();
    FSource.SetDataSet(&FModel.Ratios());
    ApplyColumns();
    FGrid->SetDataSource(&FSource);
  });
}

void TanbunsetteWindow::done(int result) {
  // accept() and reject() both end in done(). Starting from false means a FormClose that throws
  // keeps the dialog open, just as a refusal does.
  bool closing = false;
  Guarded([&] { closing = FModel.FormClose(); });
  if (closing) QDialog::done(result);
}

bool TanbunsetteWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSpare && event->type() == QEvent::MouseButtonDblClick) {
    FAutoSet->show();
    return true;
  }
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !FModel.RowReadOnly()) {
      QTableView* view = FGrid->View();
      Guarded([this] { FModel.TotalRow(); });
      const QModelIndex current = view->currentIndex();
      // In the last column there is no right-hand neighbour, the index is invalid and the cursor
      // stays put.
      const QModelIndex next = current.sibling(current.row(), current.column() + 1);
      if (next.isValid()) view->setCurrentIndex(next);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
