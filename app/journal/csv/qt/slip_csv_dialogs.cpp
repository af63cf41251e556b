/*
 * Shows the two CSV forms and leaves checking, reading and writing to their models. On its first
 * show a dialog asks its model for the starting state. A click then hands the field texts or the
 * chosen item to the model along with a file chooser, which the model calls when it needs a file
 * name. The export and import dialog also copies the mode from its radio buttons to the model
 * before an import and again on closing, when the model stores it. Model steps that work on tables
 * or files run inside a try block, so their exceptions become messages instead of passing up into
 * Qt's event handling.
 */
#include "app/journal/csv/qt/slip_csv_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "app/shell/data_module.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

QLabel* Note(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

TCSV_OutDialog::TCSV_OutDialog(TCSV_Out& model, QWidget* parent) : QDialog(parent), FModel(model) {
  setWindowTitle(QStringLiteral("ＣＳＶ入力・出力"));
  ChooseSaveFile = [this] {
    return QFileDialog::getSaveFileName(this, {}, QStringLiteral("Denpyo.CSV"),
                                        QStringLiteral("ファイル (*.CSV)"))
        .toStdString();
  };
  ChooseOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, {}, {}, QStringLiteral("CSV (*.CSV)")).toStdString();
  };
  auto* layout = new QVBoxLayout(this);

  auto* range = new QHBoxLayout;
  FFrom = new QLineEdit(this);
  FTo = new QLineEdit(this);
  for (QLineEdit* edit : {FFrom, FTo}) {
    // Only the length is limited here; the model's Export checks that the text is a number.
    edit->setMaxLength(6);
    edit->setMaximumWidth(90);
    edit->setAlignment(Qt::AlignRight);
  }
  FFrom->installEventFilter(this);
  range->addWidget(new QLabel(QStringLiteral("始点伝票番号"), this));
  range->addWidget(FFrom);
  range->addWidget(new QLabel(QStringLiteral("終点伝票番号"), this));
  range->addWidget(FTo);
  FExport = new QPushButton(QStringLiteral("CSV出力の実行"), this);
  // A push button in a QDialog is auto-default unless told otherwise, and Enter in a line edit
  // would then press it. With this off on every button, Enter in a number field cannot start an
  // export or import.
  FExport->setAutoDefault(false);
  range->addWidget(FExport);
  range->addStretch(1);
  layout->addLayout(range);

  auto* modes = new QGroupBox(QStringLiteral("選　　択"), this);
  auto* modeLayout = new QVBoxLayout(modes);
  // Radio buttons under one parent exclude each other. Neither is checked until showEvent has
  // asked the model for the mode.
  FOverwrite =
      new QRadioButton(QStringLiteral("同期上書及び新規登録モード（伝票番号不変）"), modes);
  FAppend = new QRadioButton(QStringLiteral("無条件追加モード（伝票番号が変わる）"), modes);
  modeLayout->addWidget(FOverwrite);
  modeLayout->addWidget(FAppend);
  layout->addWidget(modes);

  auto* department = new QHBoxLayout;
  FDepartmentLabel = new QLabel(QStringLiteral("CSVデータを読み込む部門（経理区分）名"), this);
  FDepartment = new QLineEdit(this);
  FDepartment->setReadOnly(true);
  department->addWidget(FDepartmentLabel);
  department->addWidget(FDepartment, 1);
  layout->addLayout(department);

  FImport = new QPushButton(QStringLiteral("ＣＳＶ入力"), this);
  FImport->setToolTip(QStringLiteral("ＣＳＶファイルを読込みます。"));
  FImport->setAutoDefault(false);
  layout->addWidget(FImport);
  layout->addWidget(
      Note("この処理を実行すると、入力データは書き換わりますので、"
           "十分テストした後で活用してください。\n"
           "また、データのバックアップを取ってから実行してください。",
           this));
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  close->setAutoDefault(false);
  layout->addWidget(close, 0, Qt::AlignRight);

  connect(FExport, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // The chooser member is read at the click, so one assigned after construction is the one
      // used.
      FModel.Export(FFrom->text().toStdString(), FTo->text().toStdString(), ChooseSaveFile);
    });
  });
  connect(FImport, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // Import reads the mode from the model, so the selection must be copied there first.
      FModel.Mode = FAppend->isChecked() ? TCSV_Out::APPEND : TCSV_Out::OVERWRITE;
      FModel.Import(ChooseOpenFile);
    });
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void TCSV_OutDialog::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
}

void TCSV_OutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FActivated) return;
  FActivated = true;
  // If reading the settings fails, the error is shown and the model keeps the mode it had, which
  // the radio buttons then display.
  Guarded([this] { FModel.FormActivate(); });
  (FModel.Mode == TCSV_Out::APPEND ? FAppend : FOverwrite)->setChecked(true);
  FDepartment->setText(QString::fromStdString(FModel.aBumonmei));
  const bool perDepartment = FModel.PerDepartment();
  FDepartmentLabel->setVisible(perDepartment);
  FDepartment->setVisible(perDepartment);
}

// Accepting, rejecting and closing the window all pass through here, so the mode is stored
// whichever way the dialog ends. A dialog that was never shown leaves the settings alone.
void TCSV_OutDialog::done(int result) {
  FModel.Mode = FAppend->isChecked() ? TCSV_Out::APPEND : TCSV_Out::OVERWRITE;
  if (FActivated) Guarded([this] { FModel.FormClose(); });
  QDialog::done(result);
}

bool TCSV_OutDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FFrom && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      FTo->setFocus();
      // Returning true consumes the key, so the dialog itself does not handle Enter as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

TCSV_denpyoDialog::TCSV_denpyoDialog(TCSV_denpyo& model, QWidget* parent)
    : QDialog(parent), FModel(model) {
  setWindowTitle(QStringLiteral("CSV伝票入力"));
  ChooseOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, {}, QString::fromStdString(FModel.ProposedFileName()),
                                        QStringLiteral("CSV (*.CSV)"))
        .toStdString();
  };
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("会計部門の選択"), this));
  FDepartments = new QComboBox(this);
  FDepartments->setMinimumWidth(200);
  row->addWidget(FDepartments, 1);
  FRun = new QPushButton(QStringLiteral("実　　行"), this);
  FRun->setAutoDefault(false);
  row->addWidget(FRun);
  layout->addLayout(row);
  layout->addWidget(
      Note("注意\n"
           "　CSVファイルの”読込列”が空白のデータのみを読み込みます。\n"
           "　二度読みするとデータが重複しますので、注意してください。\n"
           "　読込が終わったら元データの”読込列”を１に変えてください。",
           this));
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  close->setAutoDefault(false);
  layout->addWidget(close, 0, Qt::AlignRight);

  connect(FRun, &QPushButton::clicked, this, [this] {
    // `chosen` keeps what the chooser returned, which tells a cancelled dialog from a refused
    // file: after a refusal it holds a name while `read` is false, and the form stays open for
    // another try.
    bool read = false;
    std::string chosen;
    try {
      // A cancelled file dialog closes the form without reading.
      const TFileChooser choose = [this, &chosen] { return chosen = ChooseOpenFile(); };
      read = FModel.Import(FDepartments->currentIndex(), choose);
    } catch (const std::exception& error) {
      fw::HandleException(error);
    }
    if (read || chosen.empty()) accept();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TCSV_denpyoDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt can send further show events, for example after a hide; without this check the department
  // names would be added a second time.
  if (FActivated) return;
  FActivated = true;
  try {
    for (const std::string& name : FModel.Departments()) {
      FDepartments->addItem(QString::fromStdString(name));
    }
    // The items must be in the list before one can be selected. The model returns a position, so
    // department code "2" selects the third item.
    FDepartments->setCurrentIndex(FModel.FormShow());
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
}

}  // namespace app::journal
