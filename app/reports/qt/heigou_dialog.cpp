/*
 * Lets the user mark departments for a combined total, passing edits between the grid, the BUMON
 * table and the model. The first show activates the model, then loads the name and opens the
 * table. Enter posts the current row, lets the model re-mark it and steps on. Either button calls
 * the model and then ends in done(), which posts what is pending, closes the table and hands the
 * name back before the model closes. The chooser takes its answer from the model's HeigouC.
 */
#include "app/reports/qt/heigou_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/totals/heigou.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// 0x00BBGGRR as the grid paints it.
QColor FromTColor(int32_t color) {
  // Red sits in the lowest byte, so 0x008080FF becomes QColor(255, 128, 128).
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// A missing field and a null both count as "not marked", so callers need no check of their own.
bool IsOne(const fw::TField* field) {
  return field != nullptr && !field->IsNull() && field->AsInteger() == 1;
}

}  // namespace

THeigouDialog::THeigouDialog(totals::THeigou& model, TDM& dm, QWidget* parent)
    : QDialog(parent), FModel(model), FBumon(dm.NewTable(dm.Data(), "BUMON")) {
  setWindowTitle(Q("heigou"));
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q("合計処理を取りたい会計の選択"), this));

  // The grid may change the marks of a department, never add or remove one.
  FBumon->BeforeInsert = [](fw::TDataSet&) { fw::Abort(); };
  FBumon->BeforeDelete = [](fw::TDataSet&) { fw::Abort(); };
  FSource = std::make_unique<fw::TDataSource>();
  FSource->SetDataSet(FBumon.get());
  FGrid = new TLibXGrid(this);
  FGrid->SetDataSource(FSource.get());
  FGrid->SetColumns({{"code", "code", 50, {}, true},
                     {"Bumonmei", "Bumonmei", 220, {}, true},
                     {"F1", "入力区分=1", 80, {}, true},
                     {"F4", "部門区分", 70, {}, true},
                     {"F12", "集計対象=1", 80},
                     {"F3", "非表示=1", 70}});
  // The filter goes on the inner view because eventFilter() compares the watched object with
  // View().
  FGrid->View()->installEventFilter(this);
  const QColor combined = FromTColor(totals::THeigou::COMBINED_ROW_COLOUR);
  FGrid->OnDrawColumnCell = [this, combined](QPainter& painter, const QRect& rect, int,
                                             fw::TField* field, bool selected) {
    if (field == nullptr || selected) return;
    // The marks come from the record the table stands on while the cell is drawn, not from the
    // field passed in. Both F11 and F1 must be 1, otherwise the cell stays as it is.
    if (!IsOne(FBumon->FindField("F11")) || !IsOne(FBumon->FindField("F1"))) return;
    // The fill would cover text already in the cell, so the text is drawn again below. The inset
    // of one pixel keeps the edge of the cell free.
    painter.fillRect(rect.adjusted(1, 1, -1, -1), combined);
    painter.setPen(Qt::black);
    const Qt::Alignment alignment =
        field->DataType() == fw::TFieldType::ftString ? Qt::AlignLeft : Qt::AlignRight;
    painter.drawText(rect.adjusted(4, 0, -4, 0), int(alignment | Qt::AlignVCenter),
                     QString::fromStdString(field->DisplayText()));
  };
  layout->addWidget(FGrid, 1);

  for (const char* note : {"【集計対象】　集計したい部門に「１」をいれます。",
                           "【非表示】　集計対象のうち、非表示にしたい部門は「１」を入れる。　",
                           "赤くマークされた部門が集計されます。",
                           "外す場合は１をとってエンターキーを押してください。"}) {
    layout->addWidget(new QLabel(Q(note), this));
  }
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(Q("合計の名称"), this));
  FName = new QLineEdit(this);
  FName->setMaxLength(20);
  bottom->addWidget(FName, 1);
  FExecute = new QPushButton(Q("実　　行"), this);
  connect(FExecute, &QPushButton::clicked, this, [this] {
    // An edit still pending in the grid must reach the table before the model recomputes, or the
    // last typed mark would be left out.
    PostGrid();
    FModel.Button2Click();
    accept();
  });
  FCancel = new QPushButton(Q("キャンセル"), this);
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FModel.LibBtBtn1Click();
    reject();
  });
  bottom->addWidget(FExecute);
  bottom->addWidget(FCancel);
  layout->addLayout(bottom);
}

// The grid is a child widget and is deleted after the members, so it has to let go of FSource and
// FBumon before they are destroyed.
THeigouDialog::~THeigouDialog() { FGrid->SetDataSource(nullptr); }

void THeigouDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs once per opening; done() clears the flag again.
  if (FShown) return;
  FShown = true;
  // The name is read only after activation, and the table is opened last so that the grid shows
  // what the activation left in it.
  FModel.FormActivate();
  FName->setText(QString::fromStdString(FModel.Name));
  Reload();
  FExecute->setFocus();
}

void THeigouDialog::PostGrid() {
  if (!FBumon->Active()) return;
  // Only a record being edited or inserted is posted. A second call, as when a button is followed
  // by done(), finds the table browsing and does nothing.
  const fw::TDataSetState state = FBumon->State();
  if (state == fw::TDataSetState::dsEdit || state == fw::TDataSetState::dsInsert) FBumon->Post();
}

void THeigouDialog::Reload() {
  FBumon->Close();
  FBumon->Open();
}

bool THeigouDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FBumon->Active() &&
        !FBumon->IsEmpty()) {
      // The typed "集計対象" posted, the row marks itself by it; then on.
      PostGrid();
      // The code is taken before Next(), while the table is still on the row that was typed in.
      // Refresh() then fetches the marks the model wrote.
      const int32_t code = FBumon->FieldByName("code")->AsInteger();
      FModel.GridKeyPress(code);
      FBumon->Refresh();
      FBumon->Next();
      // The key is consumed, so the view does not act on Enter as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void THeigouDialog::done(int result) {
  if (FShown) {
    PostGrid();
    FBumon->Close();
    // The name must be in the model before FormClose(), which stores it on cancel as well as on
    // 実行. A dialog that was not shown skips all this, as its name field was not filled from the
    // model.
    FModel.Name = FName->text().toStdString();
    FModel.FormClose();
    FShown = false;
  }
  QDialog::done(result);
}

bool THeigouDialogChooser::Choose() {
  // Declared before the dialog, which holds a reference to it, so it is destroyed after it. The
  // result of exec() is not used.
  totals::THeigou model(FDM);
  THeigouDialog dialog(model, FDM, FParent);
  dialog.exec();
  return model.HeigouC == 0;
}

}  // namespace app::reports
