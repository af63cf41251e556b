/*
 * Joins the cash book model to its Qt widgets. Model steps started by buttons, lists, dates and
 * Enter run inside Guarded, which reports an exception and then refills the header from the model,
 * so the controls show what the model holds and not what was last clicked. FShowing marks that
 * refill, so that signals it raises are not taken for input. The grid reads the model's work table
 * through FSource, which is detached while the slip screen is open. Closing, printing and moving
 * to the slip screen first call putdata and go on only when it returns true.
 */
#include "app/journal/cashbook/qt/input4_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/controls/lib_mail.h"
#include "app/controls/lib_xgrid.h"
#include "app/journal/screens/input3_window.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/report/qt/qt_text_measurer.h"
#include "platform/report/qt/report_fonts.h"
#include "platform/report/qt/report_preview.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/rtl/string_format.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QDate ToQDate(rtl::TDateTime value) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

// The result is a whole day without a time part, which lets the period handler compare it with the
// model's dates by ==.
rtl::TDateTime FromQDate(const QDate& date) {
  return rtl::EncodeDate(date.year(), date.month(), date.day());
}

// The format groups thousands, drops decimals and pads to ten places, and trimmed takes the
// padding off again: 92345 gives "    92,345" and then "92,345".
QString Money(rtl::TCurrency value) { return Q(rtl::Format("%10.0n", {value})).trimmed(); }

// Built on the first printout and then kept, so that the measurer and the preview work with the
// same font object.
const fw::TReportFonts& Fonts() {
  static const fw::TReportFonts fonts;
  return fonts;
}

}  // namespace

// FPickers is built on FBuffer, so FBuffer must stay declared before it in the class. The model
// and the buffer share the same data module and message sink.
TInput4Window::TInput4Window(TDM& dm, fw::TMessageSink& sink, QWidget* parent)
    : QDialog(parent), FModel(dm, sink), FBuffer(dm, sink), FPickers(FBuffer, this) {
  setWindowTitle(QStringLiteral("現金・預金入力"));
  FModel.Picker = &FPickers;
  // A row posted from the grid does not pass through Guarded, so the count is refreshed here
  // without refilling the rest of the header.
  FModel.OnPosted = [this] { FCount->setText(QString::number(FModel.RowCount())); };
  auto* layout = new QVBoxLayout(this);

  auto* header = new QHBoxLayout;
  FDepartments = new QComboBox(this);
  FDepartments->setMaxVisibleItems(21);
  FDepartments->setMinimumWidth(140);
  FAccounts = new QComboBox(this);
  FAccounts->setMaxVisibleItems(20);
  FAccounts->setMinimumWidth(180);
  FAccountCode = new QLineEdit(this);
  FAccountCode->setReadOnly(true);
  FAccountCode->setMaximumWidth(60);
  FSubAccounts = new QComboBox(this);
  FSubAccounts->setMaxVisibleItems(20);
  FSubAccounts->setMinimumWidth(160);
  FSubCode = new QLineEdit(this);
  FSubCode->setReadOnly(true);
  FSubCode->setMaximumWidth(40);
  FFrom = new QDateEdit(this);
  FTo = new QDateEdit(this);
  for (QDateEdit* date : {FFrom, FTo}) {
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  header->addWidget(new QLabel(QStringLiteral("部門"), this));
  header->addWidget(FDepartments);
  header->addWidget(new QLabel(QStringLiteral("現預金科目"), this));
  header->addWidget(FAccounts);
  header->addWidget(FAccountCode);
  header->addWidget(new QLabel(QStringLiteral("補助科目"), this));
  header->addWidget(FSubAccounts);
  header->addWidget(FSubCode);
  header->addWidget(new QLabel(QStringLiteral("期　間"), this));
  header->addWidget(FFrom);
  header->addWidget(new QLabel(QStringLiteral("～"), this));
  header->addWidget(FTo);
  header->addStretch(1);
  layout->addLayout(header);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    // Push buttons in a QDialog are auto-default, and Enter in a header field could then press
    // one. Enter is meant for moving through the grid.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  FNewSlip = button("新規伝票");
  FDelete = button("削　除");
  FBranch = button("枝番追加");
  FSlips = button("振替仕訳画面へ");
  FWrite = button("データ書込");
  FWrite->setToolTip(
      QStringLiteral("終了時点で一括書込みが実行されますので、\n"
                     "必ずしも実行する必要はありませんが、\n"
                     "多数の仕訳を入力する場合は、時々実行すると安心できます。"));
  FPrint = button("印　　刷");
  FExcel = button("エクセル出力");
  FClose = button("閉じる");
  buttons->addStretch(1);
  FHelp = new QLabel(QStringLiteral("現預金入力の操作の説明はここをダブルクリック"), this);
  // QLabel has no signal for a double click, so eventFilter picks it up.
  FHelp->installEventFilter(this);
  buttons->addWidget(FHelp);
  layout->addLayout(buttons);

  FGrid = new TLibXGrid(this);
  const auto right = Qt::AlignRight | Qt::AlignVCenter;
  // The order here must agree with the Col constants: the click handler, Enter and FocusCell use
  // those numbers directly as column positions.
  FGrid->SetColumns({
      fw::TGridColumn("SNo", "伝票番号", 70, right, true),
      fw::TGridColumn("Sub_No", "枝番", 40, right, true),
      fw::TGridColumn("hizuke", "日付", 90),
      fw::TGridColumn("BCode", "相手科目", 70),
      fw::TGridColumn("kamokumei", "科目名", 200, {}, true),
      fw::TGridColumn("BHcode", "補助", 40),
      fw::TGridColumn("hojomei", "補助科目", 150, {}, true),
      fw::TGridColumn("Ikingaku", "収入金額", 110, right),
      fw::TGridColumn("Okingaku", "支出金額", 110, right),
      fw::TGridColumn("tekiyou1", "摘要名１", 260),
      fw::TGridColumn("tekiyou2", "摘要名２", 260),
  });
  layout->addWidget(FGrid, 1);

  auto* footer = new QHBoxLayout;
  const auto figure = [&](const char* caption) {
    footer->addWidget(new QLabel(QString::fromUtf8(caption), this));
    auto* value = new QLabel(this);
    value->setMinimumWidth(130);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    footer->addWidget(value);
    return value;
  };
  FReceipts = figure("収入");
  FPayments = figure("支出");
  FOpening = figure("繰越金");
  FClosing = figure("残高");
  FCount = figure("件数");
  FCount->setMinimumWidth(60);
  FBalance = new QPushButton(QStringLiteral("再  計  算"), this);
  FBalance->setAutoDefault(false);
  footer->addWidget(FBalance);
  footer->addStretch(1);
  layout->addLayout(footer);

  // The filter sees Enter and Left before the table view can apply its own cursor movement.
  FGrid->View()->installEventFilter(this);
  // The name columns are shown only: a click there moves on to the code
  // or amount beside them.
  connect(FGrid->View(), &QTableView::clicked, this, [this](const QModelIndex& index) {
    // Counted from zero, kamokumei is column 4 and leads to BHcode in 5; hojomei is column 6 and
    // leads to Ikingaku in 7.
    if (index.column() == ColCounterName || index.column() == ColSubName) {
      FocusCell(index.column() + 1);
    }
  });

  connect(FNewSlip, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      // The cursor moves only when the model reports success; after a refusal the user stays where
      // the work was.
      if (FModel.NewSlip()) FocusCell(ColDate);
    });
  });
  connect(FBranch, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (FModel.BranchLine()) FocusCell(ColCounter);
    });
  });
  connect(FDelete, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      FModel.DeleteRow();
      // The click took the focus to the button, so it is handed back for typing to go on in the
      // grid.
      FGrid->View()->setFocus();
    });
  });
  connect(FWrite, &QPushButton::clicked, this, [this] { Guarded([this] { FModel.putdata(); }); });
  connect(FBalance, &QPushButton::clicked, this,
          [this] { Guarded([this] { ShowBalance(FModel.Balance()); }); });
  connect(FPrint, &QPushButton::clicked, this, [this] { Guarded([this] { Print(); }); });
  connect(FExcel, &QPushButton::clicked, this, [this] { Guarded([this] { FGrid->CopyExcel(); }); });
  connect(FClose, &QPushButton::clicked, this, [this] {
    // Starts as false because Guarded swallows an exception from putdata: a failed write then
    // keeps the window open just as a refused one does.
    bool written = false;
    Guarded([this, &written] { written = FModel.putdata(); });
    if (written) accept();
  });
  connect(FSlips, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (!FModel.putdata()) return;
      // The grid lets go of the work table before another screen changes the books and getdata
      // reloads the rows.
      FSource.SetDataSet(nullptr);
      {
        // The block ends the slip screen's life before getdata runs, so the reload comes after
        // that screen is completely gone.
        TInput3Window slips(FBuffer.DM(), FBuffer.Sink(), this);
        if (slips.Open()) slips.exec();
      }
      FModel.getdata();
      FSource.SetDataSet(&FModel.WorkTable());
    });
  });
  // currentIndexChanged also fires when ShowHeader sets the index, which is why FShowing is
  // tested. The model takes the department by its position in the list, whereas the two account
  // lists below pass the code stored with the item.
  connect(FDepartments, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (FShowing || index < 0) return;
    Guarded([this, index] { FModel.SetDepartment(index); });
  });
  // activated fires only for a choice made by the user, not for the clear and refill that
  // ShowHeader does.
  connect(FAccounts, &QComboBox::activated, this, [this](int index) {
    if (FShowing || index < 0) return;
    Guarded(
        [this, index] { FModel.SetAccount(FAccounts->itemData(index).toString().toStdString()); });
  });
  connect(FSubAccounts, &QComboBox::activated, this, [this](int index) {
    if (FShowing || index < 0) return;
    Guarded([this, index] {
      FModel.SetSubAccount(FSubAccounts->itemData(index).toString().toStdString());
    });
  });
  for (QDateEdit* date : {FFrom, FTo}) {
    connect(date, &QDateEdit::editingFinished, this, [this] {
      if (FShowing) return;
      const rtl::TDateTime from = FromQDate(FFrom->date()), to = FromQDate(FTo->date());
      // editingFinished also comes when the field merely loses the focus. Without this test,
      // tabbing through the dates would set the same period again.
      if (from == FModel.PeriodFrom() && to == FModel.PeriodTo()) return;
      // Both ends go to the model together, whichever field was edited.
      Guarded([this, from, to] { FModel.SetPeriod(from, to); });
    });
  }
}

// The grid is a child widget and is deleted by the base class, after members such as FSource and
// FModel have gone. It must drop its pointer to FSource while that still exists.
TInput4Window::~TInput4Window() { FGrid->SetDataSource(nullptr); }

void TInput4Window::Open() {
  const std::string folder = FBuffer.DM().State().DataPathName;
  setWindowTitle(Q("データパス名【" + folder + "】"));
  Guarded([this] {
    // FormShow runs before the table is attached; if it throws, the two lines below are skipped
    // and the grid stays without a source.
    FModel.FormShow();
    FSource.SetDataSet(&FModel.WorkTable());
    FGrid->SetDataSource(&FSource);
  });
  // The screen's whole working area also where no window manager
  // maximises.
  if (const QScreen* shown = screen()) setGeometry(shown->availableGeometry());
  setWindowState(Qt::WindowMaximized);
}

// Exceptions stop here because they must not travel through Qt's signal and event code. ShowHeader
// follows success and failure alike, so a list where the user chose something the model did not
// accept jumps back to the model's value.
void TInput4Window::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
  ShowHeader();
}

void TInput4Window::ShowHeader() {
  FShowing = true;
  // The department names are loaded once and later only the selection follows the model. The
  // account and sub-account lists are rebuilt on each call.
  if (FDepartments->count() == 0) {
    for (const std::string& name : FModel.Departments()) FDepartments->addItem(Q(name));
  }
  FDepartments->setCurrentIndex(FModel.Department());
  FAccounts->clear();
  for (const auto& [code, name] : FModel.CashAccounts()) FAccounts->addItem(Q(name), Q(code));
  // The selection is found by the code kept as item data, not by name. A code missing from the
  // list gives -1, which leaves nothing selected.
  FAccounts->setCurrentIndex(FAccounts->findData(Q(FModel.Account())));
  FAccountCode->setText(Q(FModel.Account()));
  FSubAccounts->clear();
  for (const auto& [code, name] : FModel.SubAccounts()) FSubAccounts->addItem(Q(name), Q(code));
  FSubAccounts->setCurrentIndex(FSubAccounts->findData(Q(FModel.SubAccount())));
  FSubCode->setText(Q(FModel.SubAccount()));
  FFrom->setDate(ToQDate(FModel.PeriodFrom()));
  FTo->setDate(ToQDate(FModel.PeriodTo()));
  FCount->setText(QString::number(FModel.RowCount()));
  FShowing = false;
}

// The figures stay in the footer until the next recalculation or printout; ShowHeader does not
// touch them.
void TInput4Window::ShowBalance(const TCashBalance& balance) {
  FReceipts->setText(Money(balance.Receipts));
  FPayments->setText(Money(balance.Payments));
  FOpening->setText(Money(balance.Opening));
  FClosing->setText(Money(balance.Closing));
}

void TInput4Window::FocusCell(int32_t column) {
  fw::TDataSetModel& rows = FGrid->Model();
  // The row comes from the dataset and not from the view, so after a new slip or branch line the
  // cursor lands on the row the model has just made current.
  FGrid->View()->setCurrentIndex(rows.index(rows.CurrentRow(), column));
  FGrid->View()->setFocus();
}

void TInput4Window::Print() {
  // Writing comes first so that the balance and the printed rows include what was just typed; a
  // refused write prints nothing.
  if (!FModel.putdata()) return;
  const TCashBalance balance = FModel.Balance();
  ShowBalance(balance);
  const std::string title =
      FAccounts->currentText().toStdString() + "    " + FSubAccounts->currentText().toStdString();
  TCashBookReport report(FModel, balance, title);
  if (OnPreview) {
    // The report is a local object, so the callback must finish with it before returning.
    OnPreview(report);
    return;
  }
  fw::TRenderedDocument document;
  const fw::TQtTextMeasurer measurer(Fonts());
  // Lays the report out into document, using the fonts the preview then draws with. exec blocks
  // until the preview is closed, so the locals it refers to outlive it.
  fw::PrepareReport(report.Report(), measurer, document);
  fw::TReportPreview preview(document, Fonts(), this);
  preview.setWindowTitle(QStringLiteral("現金・預金出納帳"));
  preview.exec();
}

bool TInput4Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FHelp && event->type() == QEvent::MouseButtonDblClick) {
    ShowHelp();
    return true;
  }
  if (watched == FGrid->View() && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const int32_t column = FGrid->View()->currentIndex().column();
      // Preset to the present column, so the cursor stays put when Enter throws and Guarded
      // swallows the exception. Without a current cell the column is -1, and the model is given 0
      // instead.
      int32_t next = column;
      Guarded([this, column, &next] { next = FModel.Enter(column < 0 ? 0 : column); });
      FocusCell(next);
      return true;
    }
    if (key->key() == Qt::Key_Left) {
      const int column = FGrid->View()->currentIndex().column();
      if (column > 0) FocusCell(column - 1);
      // The key is consumed in column 0 too, where there is no cell further left to go to.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TInput4Window::ShowHelp() {
  // The question comes before the check of HelpHost; every answer but Yes ends here.
  if (FBuffer.Sink().Show("インターネットへ接続　説明書を表示します。", "", fw::TMsgKind::Warning,
                          {fw::TMsgButton::Yes, fw::TMsgButton::Cancel}) != fw::TMsgButton::Yes) {
    return;
  }
  // Only the document's path is fixed; its host is the program's.
  if (HelpHost.empty()) {
    FBuffer.Sink().Show("説明書の場所が設定されていません。", "", fw::TMsgKind::Information,
                        {fw::TMsgButton::Ok});
    return;
  }
  TLibMail mail;
  // The path begins with a slash, so HelpHost is expected without one at its end.
  mail.SetHomePageAddress(HelpHost + "/Manual/genyokin_input.pdf");
  mail.GoHomePage();
}

void TInput4Window::keyPressEvent(QKeyEvent* event) {
  // Esc does not close the window: rows being typed are not dropped by a
  // stray key; "閉じる" writes them first.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace app::journal
