/*
 * Builds the two-tab form of bulk journal operations and wires its buttons to the classes that do
 * the work. A click reads the fields as typed, hands them to a tool object made for that one run,
 * and passes the returned bool to Finish, which accepts the dialog when something changed. Dates
 * go through DateIn, either with a message through DateOf or silently when the settings are saved.
 * Accepting and rejecting both pass through done, which stores the learning scope and the loader's
 * folder and period first. The CSV, account display and code change screens open through RunForm.
 */
#include "app/journal/tools/qt/work_tools_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/journal/csv/qt/slip_csv_dialogs.h"
#include "app/journal/csv/slip_csv.h"
#include "app/journal/tools/journal_load.h"
#include "app/journal/tools/qt/denpyo_re_no_window.h"
#include "app/journal/tools/work_options.h"
#include "app/journal/tools/work_tools.h"
#include "app/shell/accounts/qt/kamoku_view_window.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "engine/components/korval_table.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// Literals are taken as UTF-8, and S gives UTF-8 back, so Japanese text passes between Qt and the
// std::string interfaces of the tools unchanged.
QString Q(const char* text) { return QString::fromUtf8(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

// The parent owns the new field, so callers keep a plain pointer and never delete it.
QLineEdit* Edit(QWidget* parent, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setFixedWidth(width);
  return edit;
}

// Calls `act` on each double click of the watched widget.
class TDoubleClicks : public QObject {
public:
  // The parent owns the filter. Callers pass the watched widget itself, so filter and widget go
  // away together.
  TDoubleClicks(QObject* parent, std::function<void()> act)
      : QObject(parent), FAct(std::move(act)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return QObject::eventFilter(watched, event);
    FAct();
    // True marks the double click as handled, so the widget itself does not see it. Other events
    // take the default path above.
    return true;
  }

private:
  std::function<void()> FAct;
};

// Gives the form that DateIn reads back, so a date put into a field survives the round trip when
// it is saved or run.
QString DateText(rtl::TDateTime date) {
  return QString::fromStdString(rtl::FormatDateTime("yyyy/mm/dd", date));
}

// The date "yyyy/mm/dd" in `text`; nothing when it names none.
std::optional<rtl::TDateTime> DateIn(const std::string& text) {
  // Two checks: all three numbers must be read, then they must form a real date. "2025/04" yields
  // two numbers and fails the first; "2025/13/01" yields three but has no month 13 and fails the
  // second. Leading zeros are not needed, so "2025/4/1" passes.
  int year = 0, month = 0, day = 0;
  double date = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d", &year, &month, &day) != 3 ||
      !rtl::TryEncodeDate(year, month, day, date)) {
    return std::nullopt;
  }
  return date;
}

}  // namespace

TWorkToolsWindow::TWorkToolsWindow(TDM& dm, fw::TMessageSink& sink, TChooser chooser,
                                   QWidget* parent)
    : QDialog(parent), FDM(dm), FSink(sink), FChooser(std::move(chooser)) {
  // Must come before the pages are built, because BuildJournalPage takes the initial learning
  // scope from FOptions. If loading throws, the pointer stays null, and both BuildJournalPage and
  // SaveOptions test for that.
  try {
    FOptions = std::make_unique<TWorkOptions>(dm);
  } catch (const std::exception& e) {
    // The form works without them; they are then left as they are.
    sink.Show(std::string("補助作業の設定を読めませんでした。\n") + e.what(), "",
              fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
  // With no department name set, the title falls back to the general caption.
  const std::string caption =
      dm.State().BumonName.empty() ? work_text::CAPTION : dm.State().BumonName;
  setWindowTitle(QString::fromStdString(caption));
  resize(850, 750);
  auto* layout = new QVBoxLayout(this);
  auto* warning = new QLabel(Q(work_text::WARNING), this);
  warning->setWordWrap(true);
  layout->addWidget(warning);
  auto* pages = new QTabWidget(this);
  pages->addTab(BuildJournalPage(), Q("伝票"));
  pages->addTab(BuildOtherPage(), Q("科目・消費税・読込"));
  layout->addWidget(pages);
  auto* foot = new QHBoxLayout();
  FCsvSlipsSwitch = new QLabel(this);
  FCsvSlipsSwitch->setFixedSize(40, 20);
  // The handler captures `this` and looks up FCsvSlips only when a double click arrives, so it may
  // be installed before the button is created just below.
  FCsvSlipsSwitch->installEventFilter(new TDoubleClicks(
      FCsvSlipsSwitch, [this] { FCsvSlips->setVisible(!FCsvSlips->isVisible()); }));
  FCsvSlips = new QPushButton(Q("CSV伝票入力"), this);
  FCsvSlips->hide();
  connect(FCsvSlips, &QPushButton::clicked, this, [this] { RunCsvSlips(); });
  foot->addWidget(FCsvSlipsSwitch);
  foot->addWidget(FCsvSlips);
  foot->addStretch();
  auto* close = new QPushButton(Q("閉じる"), this);
  // Closing by this button is a reject, which still runs done and so saves the settings.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  foot->addWidget(close);
  layout->addLayout(foot);
}

// Defined here rather than in the header, where TWorkOptions is only forward declared: the
// unique_ptr needs the complete type to delete it.
TWorkToolsWindow::~TWorkToolsWindow() = default;

void TWorkToolsWindow::RunCsvOut() {
  // The model is declared before its dialog, which refers to it, so it is destroyed after it. Both
  // live on the stack, so RunForm has to be finished with the dialog when it returns; the default
  // does this with a blocking exec.
  TCSV_Out form(FDM, FSink);
  // The current department is filled in before the dialog is built and shown, so that the dialog
  // finds it there.
  form.aBID = FDM.State().BumonCode;
  form.aBBID = FDM.State().BumonNo;
  form.aBumonmei = FDM.State().BumonName;
  TCSV_OutDialog dialog(form, this);
  RunForm(dialog);
}

void TWorkToolsWindow::RunCsvSlips() {
  TCSV_denpyo form(FDM, FSink);
  TCSV_denpyoDialog dialog(form, this);
  RunForm(dialog);
}

void TWorkToolsWindow::RunAccountView() {
  accounts::TKamokuViewWindow view(FDM, FSink, this);
  // Activate runs before the window is shown. If it throws, the user gets the message and the
  // half-prepared window never opens.
  try {
    view.Activate();
  } catch (const std::exception& e) {
    FSink.Show(std::string("表示科目の設定を開けませんでした。\n") + e.what(), "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return;
  }
  RunForm(view);
}

// Each section is a group box that owns its widgets; the members are plain pointers into that
// tree. The click handlers capture `this` and read the fields at the time of the click, not as
// they are now.
QWidget* TWorkToolsWindow::BuildJournalPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* remove = new QGroupBox(Q("伝票番号の範囲"), page);
  auto* removeRow = new QHBoxLayout(remove);
  FDeleteFrom = Edit(remove, 90);
  FDeleteTo = Edit(remove, 90);
  FDelete = new QPushButton(Q("伝票削除の実行"), remove);
  removeRow->addWidget(FDeleteFrom);
  removeRow->addWidget(new QLabel(Q("～"), remove));
  removeRow->addWidget(FDeleteTo);
  removeRow->addWidget(FDelete);
  removeRow->addStretch();
  connect(FDeleteFrom, &QLineEdit::returnPressed, FDeleteTo, [this] { FDeleteTo->setFocus(); });
  connect(FDelete, &QPushButton::clicked, this,
          [this] { Finish(TWorkTools(FDM, FSink).DeleteRange(S(FDeleteFrom), S(FDeleteTo))); });
  layout->addWidget(remove);

  auto* renumber = new QGroupBox(Q("伝票番号"), page);
  auto* renumberRow = new QHBoxLayout(renumber);
  // The two buttons exclude each other because they share a parent box. The first choice follows
  // BumonMode: 0 checks the whole numbering, anything else the numbering per department.
  FWhole = new QRadioButton(Q("全体の連番"), renumber);
  FPerDepartment = new QRadioButton(Q("部門別の連番(既定)"), renumber);
  (FDM.State().BumonMode != 0 ? FPerDepartment : FWhole)->setChecked(true);
  FRenumber = new QPushButton(Q("伝票番号の付替え"), renumber);
  renumberRow->addWidget(FWhole);
  renumberRow->addWidget(FPerDepartment);
  renumberRow->addWidget(FRenumber);
  renumberRow->addStretch();
  connect(FRenumber, &QPushButton::clicked, this,
          [this] { Finish(TWorkTools(FDM, FSink).Renumber(FPerDepartment->isChecked())); });
  layout->addWidget(renumber);

  auto* move = new QGroupBox(Q("伝票の部門変更"), page);
  auto* moveGrid = new QGridLayout(move);
  FMoveSource = new QComboBox(move);
  FMoveTarget = new QComboBox(move);
  // Both lists get the same items, and the item data carries the meaning: -1 for the prompt, -2
  // for a subtotal row, otherwise the department code. RunMove relies on real codes being 0 or
  // more and on both markers being negative.
  for (QComboBox* list : {FMoveSource, FMoveTarget}) {
    list->addItem(Q("クリックして選択"), -1);
    for (const TDepartmentChoice& d : Departments(FDM)) {
      list->addItem(QString::fromStdString(d.Name), d.Input ? d.Code : -2);
    }
    // `activated` comes from a choice by the user, not from setCurrentIndex, so the reset to the
    // prompt below does not call this handler again. A selection made in code skips the message
    // too, but RunMove still treats a subtotal as no choice.
    connect(list, &QComboBox::activated, this, [this, list](int index) {
      if (list->itemData(index).toInt() == -2) {
        FSink.Show("ここは小計ですので、選択できません。", "", fw::TMsgKind::Information,
                   {fw::TMsgButton::Ok});
        list->setCurrentIndex(0);
      }
    });
  }
  FMoveFrom = Edit(move, 90);
  FMoveTo = Edit(move, 90);
  connect(FMoveFrom, &QLineEdit::returnPressed, FMoveTo, [this] { FMoveTo->setFocus(); });
  FMove = new QPushButton(Q("部門変更の実行"), move);
  moveGrid->addWidget(new QLabel(Q("変更前部門"), move), 0, 0);
  moveGrid->addWidget(FMoveSource, 0, 1);
  moveGrid->addWidget(new QLabel(Q("伝票の範囲"), move), 1, 0);
  auto* range = new QHBoxLayout;
  range->addWidget(FMoveFrom);
  range->addWidget(new QLabel(Q("～"), move));
  range->addWidget(FMoveTo);
  range->addStretch();
  moveGrid->addLayout(range, 1, 1);
  moveGrid->addWidget(new QLabel(Q("変更後部門"), move), 2, 0);
  moveGrid->addWidget(FMoveTarget, 2, 1);
  moveGrid->addWidget(FMove, 3, 1, Qt::AlignLeft);
  auto* note = new QLabel(
      Q("必ずバックアップを取ってから行ってください。\n"
        "範囲指定した伝票のうち、変更前部門に該当する伝票のみを変更後部門へ移動します。\n"
        "部門変更の実行後、全部門の伝票が日付順に並び変わりますので、伝票番号が変更されます。"),
      move);
  moveGrid->addWidget(note, 4, 0, 1, 2);
  // The source is chosen only when all slips share one numbering.
  FMoveSource->setVisible(FDM.State().BumonMode == 0);
  connect(FMove, &QPushButton::clicked, this, [this] { RunMove(); });
  layout->addWidget(move);

  auto* csv = new QGroupBox(Q("ＣＳＶ入力・出力"), page);
  auto* csvRow = new QHBoxLayout(csv);
  FCsv = new QPushButton(Q("ＣＳＶ入力・出力"), csv);
  csvRow->addWidget(FCsv);
  csvRow->addStretch();
  connect(FCsv, &QPushButton::clicked, this, [this] { RunCsvOut(); });
  layout->addWidget(csv);

  auto* learning = new QGroupBox(Q("学習箱"), page);
  auto* learningRow = new QHBoxLayout(learning);
  FLearning = new QPushButton(Q("学習箱の再編成"), learning);
  FLearning->setToolTip(Q("現在の仕訳伝票に基づいて、仕訳パターンの学習機能を\n再編集します。"));
  learningRow->addWidget(FLearning);
  learningRow->addSpacing(24);
  learningRow->addWidget(new QLabel(Q("範囲選択　摘要名の学習範囲を選択できます。"), learning));
  // Without loaded options, or with any stored scope other than 1, learning across departments is
  // checked.
  FLearnAcross = new QRadioButton(Q("部門を区別しない（既定値）"), learning);
  FLearnPerDepartment = new QRadioButton(Q("部門別に学習する"), learning);
  (FOptions && FOptions->LearningScope == 1 ? FLearnPerDepartment : FLearnAcross)->setChecked(true);
  learningRow->addWidget(FLearnAcross);
  learningRow->addWidget(FLearnPerDepartment);
  learningRow->addStretch();
  connect(FLearning, &QPushButton::clicked, this,
          [this] { Finish(TWorkTools(FDM, FSink).RebuildLearning()); });
  layout->addWidget(learning);

  auto* group = new QGroupBox(Q("仕訳のひな型の部門変更"), page);
  auto* groupRow = new QHBoxLayout(group);
  FGroupFrom = Edit(group, 60);
  FGroupTo = Edit(group, 60);
  FGroup = new QPushButton(Q("実行"), group);
  groupRow->addWidget(FGroupFrom);
  groupRow->addWidget(new QLabel(Q("⇒"), group));
  groupRow->addWidget(FGroupTo);
  groupRow->addWidget(FGroup);
  groupRow->addWidget(new QLabel(Q("部門は最後から変換すること"), group));
  groupRow->addStretch();
  // The result does not go to Finish, so the form stays open and several groups can be moved one
  // after another, from the last one as the label asks.
  connect(FGroup, &QPushButton::clicked, this,
          [this] { TWorkTools(FDM, FSink).MovePatternGroup(S(FGroupFrom), S(FGroupTo)); });
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* TWorkToolsWindow::BuildOtherPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* codes = new QGroupBox(Q("伝票の科目コードの付替"), page);
  auto* codesRow = new QHBoxLayout(codes);
  FCodes = new QPushButton(Q("科目コードの付け替え"), codes);
  codesRow->addWidget(
      new QLabel(Q("変換表（変更前, 変更後）のCSVを読み込んで変換します。"), codes));
  codesRow->addWidget(FCodes);
  codesRow->addStretch();
  connect(FCodes, &QPushButton::clicked, this, [this] { RunCodes(); });
  layout->addWidget(codes);

  auto* view = new QGroupBox(Q("表示科目の設定"), page);
  auto* viewRow = new QHBoxLayout(view);
  FAccountView = new QPushButton(Q("表示科目の設定"), view);
  viewRow->addWidget(FAccountView);
  viewRow->addStretch();
  connect(FAccountView, &QPushButton::clicked, this, [this] { RunAccountView(); });
  layout->addWidget(view);

  auto* tax = new QGroupBox(Q("消費税区分"), page);
  auto* taxGrid = new QGridLayout(tax);
  FTaxFromDate = Edit(tax, 100);
  FTaxToDate = Edit(tax, 100);
  FTaxFromDate->setText(DateText(FDM.State().KisyuDate));
  // The floor drops the time of day, which is the fraction of the day count: 45748.6 becomes
  // 45748. The loader's dates below are cut the same way.
  FTaxToDate->setText(DateText(std::floor(rtl::Now())));
  // The three share one parent box, so exactly one is checked once FTaxSet is set below. RunTaxSet
  // depends on this.
  FTaxSet = new QRadioButton(Q("設　定"), tax);
  FTaxClear = new QRadioButton(Q("解　除"), tax);
  FTaxClearAll = new QRadioButton(Q("すべて解除"), tax);
  FTaxSet->setChecked(true);
  FTaxLow = Edit(tax, 50);
  FTaxHigh = Edit(tax, 50);
  FTaxSetButton = new QPushButton(Q("一括設定の実行"), tax);
  FTaxOld = Edit(tax, 50);
  FTaxNew = Edit(tax, 50);
  FTaxChange = new QPushButton(Q("一括変更の実行"), tax);
  taxGrid->addWidget(new QLabel(Q("期間範囲"), tax), 0, 0);
  auto* period = new QHBoxLayout;
  period->addWidget(FTaxFromDate);
  period->addWidget(new QLabel(Q("～"), tax));
  period->addWidget(FTaxToDate);
  period->addStretch();
  taxGrid->addLayout(period, 0, 1);
  taxGrid->addWidget(new QLabel(Q("選択"), tax), 1, 0);
  auto* choice = new QHBoxLayout;
  for (QRadioButton* b : {FTaxSet, FTaxClear, FTaxClearAll}) choice->addWidget(b);
  choice->addStretch();
  taxGrid->addLayout(choice, 1, 1);
  taxGrid->addWidget(new QLabel(Q("消費税区分コードを入力"), tax), 2, 0);
  auto* classes = new QHBoxLayout;
  classes->addWidget(FTaxLow);
  classes->addWidget(new QLabel(Q("～"), tax));
  classes->addWidget(FTaxHigh);
  classes->addWidget(FTaxSetButton);
  classes->addStretch();
  taxGrid->addLayout(classes, 2, 1);
  taxGrid->addWidget(new QLabel(Q("消費税区分の一括変更"), tax), 3, 0);
  auto* change = new QHBoxLayout;
  change->addWidget(FTaxOld);
  change->addWidget(new QLabel(Q("→"), tax));
  change->addWidget(FTaxNew);
  change->addWidget(FTaxChange);
  change->addStretch();
  taxGrid->addLayout(change, 3, 1);
  connect(FTaxSetButton, &QPushButton::clicked, this, [this] { RunTaxSet(); });
  // Only the old and the new class are handed over; the period fields above belong to RunTaxSet.
  connect(FTaxChange, &QPushButton::clicked, this,
          [this] { Finish(TWorkTools(FDM, FSink).ChangeTaxClass(S(FTaxOld), S(FTaxNew))); });
  layout->addWidget(tax);

  auto* sub = new QGroupBox(Q("削除対象の科目コード"), page);
  auto* subRow = new QHBoxLayout(sub);
  FSubAccount = Edit(sub, 80);
  FSubAccountName = new QLabel(sub);
  FSubCodes = new QPushButton(Q("補助コードの削除"), sub);
  subRow->addWidget(FSubAccount);
  subRow->addWidget(FSubAccountName);
  subRow->addWidget(FSubCodes);
  subRow->addStretch();
  connect(FSubCodes, &QPushButton::clicked, this, [this] {
    Finish(TWorkTools(FDM, FSink)
               .RemoveSubCodes(S(FSubAccount), FSubAccountName->text().toStdString()));
  });
  layout->addWidget(sub);

  auto* load = new QGroupBox(Q("期間指定した伝票の読込"), page);
  auto* loadGrid = new QGridLayout(load);
  FLoadFolder = new QLineEdit(load);
  auto* browse = new QPushButton(Q("参　照"), load);
  FLoadFrom = Edit(load, 100);
  FLoadTo = Edit(load, 100);
  TLoadSettings shown;
  // From and To are optionals that are dereferenced just below, so both must hold a date after
  // this block. The catch branch therefore sets the two together. The folder then keeps its
  // default.
  try {
    shown = TLoadSettings::Read(FDM, std::floor(rtl::Now()));
  } catch (const std::exception&) {
    // Without the stored row the loader starts from today.
    shown.From = shown.To = std::floor(rtl::Now());
  }
  FLoadFolder->setText(QString::fromStdString(shown.Folder));
  FLoadFrom->setText(DateText(*shown.From));
  FLoadTo->setText(DateText(*shown.To));
  FLoad = new QPushButton(Q("実　　行"), load);
  loadGrid->addWidget(new QLabel(Q("読込先のデータフォルダの指定"), load), 0, 0);
  loadGrid->addWidget(FLoadFolder, 0, 1);
  loadGrid->addWidget(browse, 0, 2);
  loadGrid->addWidget(new QLabel(Q("期間指定"), load), 1, 0);
  auto* loadPeriod = new QHBoxLayout;
  loadPeriod->addWidget(FLoadFrom);
  loadPeriod->addWidget(new QLabel(Q("～"), load));
  loadPeriod->addWidget(FLoadTo);
  loadPeriod->addWidget(FLoad);
  loadPeriod->addStretch();
  loadGrid->addLayout(loadPeriod, 1, 1);
  FLoadManual = new QLabel(Q("説明書はここをダブルクリックしてください。"), load);
  FLoadManual->installEventFilter(new TDoubleClicks(FLoadManual, [this] {
    FSink.Show(work_text::NO_LOAD_MANUAL, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  }));
  loadGrid->addWidget(FLoadManual, 2, 1);
  connect(browse, &QPushButton::clicked, this, [this] {
    // The arguments ask for a folder that is not for writing. A form made without a chooser
    // behaves like a cancelled choice, and the typed folder stays.
    const std::string folder = FChooser ? FChooser(false, true) : std::string();
    if (!folder.empty()) FLoadFolder->setText(QString::fromStdString(folder));
  });
  connect(FLoad, &QPushButton::clicked, this, [this] { RunLoad(); });
  layout->addWidget(load);
  layout->addStretch();
  return page;
}

// QDialog's accept and reject both end here, so this one override covers a finished operation, the
// close button and Escape. Saving comes first; since SaveOptions reports its exceptions instead of
// passing them on, a failed write does not keep the form open.
void TWorkToolsWindow::done(int result) {
  SaveOptions();
  QDialog::done(result);
}

void TWorkToolsWindow::SaveOptions() {
  // The two settings are saved in separate try blocks, so a failure of the first is reported and
  // the second is still written.
  try {
    if (FOptions) {
      FOptions->LearningScope = FLearnPerDepartment->isChecked() ? 1 : 0;
      FOptions->Save();
    }
  } catch (const std::exception& e) {
    FSink.Show(std::string("摘要名の学習範囲を書き込めませんでした。\n") + e.what(), "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
  try {
    TLoadSettings settings;
    settings.Folder = S(FLoadFolder);
    // DateIn is used here instead of DateOf: a field that holds no date is passed on as an empty
    // optional, without a message or a change of focus, because the form is already closing.
    settings.From = DateIn(S(FLoadFrom));
    settings.To = DateIn(S(FLoadTo));
    settings.Save(FDM);
  } catch (const std::exception& e) {
    FSink.Show(std::string("伝票の読込の設定を書き込めませんでした。\n") + e.what(), "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  }
}

// Accepting leads through done, so the settings are saved here too. After a refusal the form stays
// open with its fields as typed, ready for a correction.
void TWorkToolsWindow::Finish(bool changed) {
  if (changed) accept();
}

// On failure `date` is left as it was and the focus moves to the faulty field; callers must stop
// when this returns false.
bool TWorkToolsWindow::DateOf(QLineEdit* edit, const char* what, double& date) {
  const std::optional<rtl::TDateTime> typed = DateIn(S(edit));
  if (!typed) {
    FSink.Show(std::string(what) + "の日付が正しくありません。（例　2025/04/01）", "",
               fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    edit->setFocus();
    return false;
  }
  date = *typed;
  return true;
}

void TWorkToolsWindow::RunMove() {
  // Both negative markers become "no department", while code 0 counts as a real one. If the third
  // item carries department 2, choosing it yields 2; the prompt's -1 yields nothing. Whether a
  // missing department is acceptable is left to TDepartmentChange.
  auto chosen = [](QComboBox* list) -> std::optional<int32_t> {
    const int code = list->currentData().toInt();
    if (code < 0) return std::nullopt;
    return code;
  };
  TDepartmentChange change(FDM, FSink);
  // A refused or failed change returns before the renumbering, so the slip numbers stay untouched
  // and the form stays open.
  if (!change.Run(S(FMoveFrom), S(FMoveTo), chosen(FMoveSource), chosen(FMoveTarget))) return;
  // The moved slips take their place in the numbering at once.
  TWorkTools(FDM, FSink).Renumber(FDM.State().BumonMode != 0, false);
  // The form closes whatever the renumbering returned, because the department change itself has
  // already succeeded.
  accept();
}

void TWorkToolsWindow::RunTaxSet() {
  double from = 0, to = 0;
  // The check stops at the first bad date, so the user sees one message at a time, and nothing is
  // run until both dates are valid.
  if (!DateOf(FTaxFromDate, "期間範囲の開始", from) || !DateOf(FTaxToDate, "期間範囲の終了", to)) {
    return;
  }
  // Set is what remains when neither clearing button is checked.
  const TTaxChoice choice = FTaxClearAll->isChecked() ? TTaxChoice::ClearAll
                            : FTaxClear->isChecked()  ? TTaxChoice::Clear
                                                      : TTaxChoice::Set;
  Finish(TWorkTools(FDM, FSink).SetTaxClasses(from, to, choice, S(FTaxLow), S(FTaxHigh)));
}

void TWorkToolsWindow::RunLoad() {
  double from = 0, to = 0;
  // For "2025/13/01" as the start, DateOf shows the message naming that field and the loader is
  // never created. The folder is not checked here; it goes to the loader as typed.
  if (!DateOf(FLoadFrom, "期間指定の開始", from) || !DateOf(FLoadTo, "期間指定の終了", to)) return;
  Finish(TJournalLoad(FDM, FSink).Run(S(FLoadFolder), from, to));
}

void TWorkToolsWindow::RunCodes() {
  TdenpyoReNoWindow form(FDM, FSink, this);
  RunForm(form);
  // RunForm returns nothing, so there is no result to ask for: this form closes after the code
  // change screen, whatever was done there.
  Finish(true);
}

}  // namespace app::journal
