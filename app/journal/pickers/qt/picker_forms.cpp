/*
 * Shows a picker model's table in a modal grid dialog and turns Qt events into calls on the model.
 * The base form filters the grid's key presses and double-clicks, hands them to the subclass's
 * KeyPress or DblClick, and accepts the dialog when the answer is Close. Row colours come from the
 * model in the same way, through RowPaint. The forms only refer to the model and its table, so
 * both must outlive them.
 */
#include "app/journal/pickers/qt/picker_forms.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// Normal would also come out blue, so the caller must return before asking for its colour.
QColor PaintColour(TRowPaint paint) {
  return paint == TRowPaint::Red ? QColor(Qt::red) : QColor(Qt::blue);
}

}  // namespace

TPickerForm::TPickerForm(const char* caption, const char* hint, fw::TDataSet& dataSet,
                         QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(caption));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  AddHint(hint);
  FGrid = new TLibXGrid(this);
  FGrid->SetReadOnly(true);
  FGrid->SetSelectLine(true);
  FSource.SetDataSet(&dataSet);
  FGrid->SetDataSource(&FSource);
  layout->addWidget(FGrid, 1);
  FGrid->View()->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->View()->installEventFilter(this);
  // Qt delivers keys to the view but mouse events to its viewport, so the filter is needed on
  // both.
  FGrid->View()->viewport()->installEventFilter(this);
  FGrid->OnDrawColumnCell = [this](QPainter& painter, const QRect& rect, int, fw::TField* field,
                                   bool selected) {
    // RowPaint reads the table's current row, so the dataset must stand on the row being drawn
    // when the grid calls this.
    const TRowPaint paint = RowPaint();
    if (paint == TRowPaint::Normal || field == nullptr) return;
    // Covers the cell's default drawing first; otherwise the coloured text would lie over the
    // normal text.
    painter.fillRect(rect, selected ? palette().highlight() : palette().base());
    painter.setPen(PaintColour(paint));
    const Qt::Alignment align =
        field->DataType() == fw::TFieldType::ftString ? Qt::AlignLeft : Qt::AlignRight;
    painter.drawText(rect.adjusted(4, 0, -4, 0), int(align | Qt::AlignVCenter),
                     QString::fromStdString(field->DisplayText()));
  };
}

// FSource is destroyed before the base class deletes the child grid, so the grid must let go of it
// here.
TPickerForm::~TPickerForm() { FGrid->SetDataSource(nullptr); }

// Appends at the bottom of the layout: the constructor's hint lands above the grid, one added
// later by a subclass lands below it. The layout must already exist.
QLabel* TPickerForm::AddHint(const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  label->setWordWrap(true);
  static_cast<QVBoxLayout*>(layout())->addWidget(label);
  return label;
}

bool TPickerForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == FGrid->View()) {
    // Keys still arriving after the choice was made (the caller has not
    // read the row yet) would move the row that is handed back.
    if (!isVisible()) return true;
    auto* key = static_cast<QKeyEvent*>(event);
    // Zero means the key is not for the model and goes on to Qt: arrow keys carry no text, and
    // Escape's 0x1B lies below the 0x20 limit.
    char typed = 0;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // The repeats of the Enter held down in the field that opened the
      // picker choose nothing: only a press made in the picker does.
      if (key->isAutoRepeat()) return true;
      typed = '\r';
    } else if (key->text().size() == 1 && key->text()[0].unicode() < 0x80 &&
               key->text()[0].unicode() >= 0x20)
      typed = char(key->text()[0].unicode());
    if (typed != 0) {
      if (KeyPress(typed) == TPickerStep::Close) accept();
      // Consumed even on Stay, so the grid does not also act on a character the model has handled.
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonDblClick && watched == FGrid->View()->viewport()) {
    if (DblClick() == TPickerStep::Close) accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// QDialog's own handler would reject the dialog, so it is not called.
void TPickerForm::closeEvent(QCloseEvent* event) {
  // The close box hands back the current row like Enter does.
  event->accept();
  accept();
}

// TKamokuSelForm

TKamokuSelForm::TKamokuSelForm(TKamokuSel& model, QWidget* parent)
    : TPickerForm(picker_text::KAMOKU_CAPTION, picker_text::KAMOKU_HINT, model.Table1(), parent),
      FModel(model) {
  AddHint(picker_text::KAMOKU_JUMP_HINT);
  Grid().SetColumns({{"code", "コード", 70}, {"科目名", "科目名", 320}});
  FChoice = new QGroupBox(QString::fromUtf8(picker_text::SHOW_CHOICE), this);
  FChoice->setToolTip(QString::fromUtf8(picker_text::SHOW_CHOICE_HINT).replace("\r\n", "\n"));
  auto* row = new QHBoxLayout(FChoice);
  FShowAll = new QRadioButton(QString::fromUtf8(picker_text::SHOW_ALL), FChoice);
  FShowChosen = new QRadioButton(QString::fromUtf8(picker_text::SHOW_CHOSEN), FChoice);
  row->addWidget(FShowAll);
  row->addWidget(FShowChosen);
  (model.ChosenOnly() ? FShowChosen : FShowAll)->setChecked(true);
  // Connected after the initial setChecked, so building the form does not write to the model. One
  // signal is enough: the buttons exclude each other, and choosing "すべて表示" toggles this one off
  // and passes false.
  connect(FShowChosen, &QRadioButton::toggled, this,
          [this](bool checked) { FModel.SetChosenOnly(checked); });
  layout()->addWidget(FChoice);
  FChoice->hide();
  resize(460, 560);
}

void TKamokuSelForm::SetChoiceVisible(bool value) { FChoice->setVisible(value); }

// THojoSelForm

THojoSelForm::THojoSelForm(THojoSel& model, QWidget* parent)
    : TPickerForm(picker_text::HOJO_CAPTION, picker_text::HOJO_HINT, model.Table1(), parent),
      FModel(model) {
  // The account code needs no column, since SetAccount limits the rows to one account.
  Grid().SetColumns({{"hojo_CD", "コード", 60}, {"補助科目名", "補助科目名", 240}});
  resize(360, 420);
}

// TBumonSelForm

TBumonSelForm::TBumonSelForm(TBumonSel& model, QWidget* parent)
    : TPickerForm(picker_text::BUMON_CAPTION, picker_text::BUMON_HINT, model.BumonTB(), parent),
      FModel(model) {
  // "部門名" is the field calculated by TBumonSel, which gives department 0 its fixed name; the
  // stored Bumonmei would not.
  Grid().SetColumns({{"code", "コード", 60}, {"部門名", "部門名", 280}, {"F1", "入力区分", 80}});
  resize(480, 420);
}

}  // namespace app
