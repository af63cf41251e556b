/*
 * Puts the ledger's choices on screen as dialogs and turns them into plain values for the caller.
 * The two pickers run a form over a model's table and read the row it was left on. The print
 * dialog keeps its chosen codes in labels and copies them, with the other settings, into the
 * caller's options when it closes. The index dialog builds fresh options from its boxes at each
 * run, has the model prepare a job and passes that to a callback. The last function asks for a
 * file name.
 */
#include "app/reports/ledger/qt/ledger_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/controls/lib_xgrid.h"
#include "app/journal/pickers/pickers.h"
#include "app/shell/data_module.h"
#include "app/shell/dialogs/dialog_parts.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {

THojoSel2Form::THojoSel2Form(Thojo_SEL2& model, QWidget* parent)
    : TPickerForm(Thojo_SEL2::Caption, Thojo_SEL2::Hint, model.Table1(), parent), FModel(model) {
  Grid().SetColumns({{"kamoku_CD", "科目code", 70},
                     {"科目名", "科目名", 200},
                     {"hojo_CD", "hojo_CD", 60},
                     {"補助科目名", "補助科目名", 200}});
}

// How the form was closed is not looked at: cancelling also returns the row the cursor stands on.
// An empty table gives an empty result.
TPickedAccount PickAccount(TDM& dm, const std::string& start, QWidget* parent) {
  TKamokuSel model(dm.Data());
  model.Table1().Open();
  // Stands on the start code or, when the chart lacks it, on the next one after it.
  model.Table1().FindNearest({fw::Variant(start)});
  TKamokuSelForm form(model, parent);
  form.exec();
  korval::TKORVALTable& table = model.Table1();
  if (table.IsEmpty()) return {};
  const fw::TField* flgC = table.FieldByName("FlgC");
  return {table.FieldByName("code")->AsString(),
          flgC->IsNull() ? "0" : std::to_string(flgC->AsInteger()),
          table.FieldByName("科目名")->AsString()};
}

// As in PickAccount, the outcome of the form is ignored; the result is whatever the model's
// getters give once the form has closed.
TPickedSubAccount PickSubAccount(TDM& dm, const std::string& start, QWidget* parent) {
  Thojo_SEL2 model(dm);
  model.PositionAt(start);
  THojoSel2Form form(model, parent);
  form.exec();
  return {model.AccountCode(), model.FlgC(), model.HojoCode(), model.HojoName()};
}

// TLedgerPrintDialog

TLedgerPrintDialog::TLedgerPrintDialog(TLedgerPrintOptions& options,
                                       std::function<std::optional<TPickedAccount>()> pickAccount,
                                       std::function<std::optional<TPickedSubAccount>()> pickSub,
                                       QWidget* parent)
    : QDialog(parent),
      FOptions(options),
      FPickAccount(std::move(pickAccount)),
      FPickSub(std::move(pickSub)) {
  setWindowTitle(QString::fromUtf8(TLedgerPrintOptions::Caption));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FRange = new TRadioGroup(QString::fromUtf8("印刷範囲の選択"),
                           {TLedgerPrintOptions::RangeItems[0], TLedgerPrintOptions::RangeItems[1],
                            TLedgerPrintOptions::RangeItems[2], TLedgerPrintOptions::RangeItems[3],
                            TLedgerPrintOptions::RangeItems[4]},
                           this);
  FRange->SetItemIndex(options.Range);
  // RangeClick also touches the panel, the labels and the no-lines group made further down, so it
  // must not run before they exist; the constructor calls it as its last step.
  connect(FRange->Buttons(), &QButtonGroup::idClicked, this, [this] { RangeClick(); });
  top->addWidget(FRange);
  auto* right = new QVBoxLayout;
  FPageNumbers = new TRadioGroup(QString::fromUtf8("ページ番号"), {"印刷する", "印刷しない"}, this);
  FPageNumbers->SetItemIndex(options.PageNumbers);
  right->addWidget(FPageNumbers);
  FTwoSided = new QCheckBox(QString::fromUtf8("両面印刷時科目改頁"), this);
  FTwoSided->setChecked(options.TwoSided);
  right->addWidget(FTwoSided);
  FNoBreak = new QCheckBox(QString::fromUtf8("科目改頁しないで印刷"), this);
  FNoBreak->setChecked(options.NoPageBreak);
  right->addWidget(FNoBreak);
  FRightEnd =
      new TRadioGroup(QString::fromUtf8("右端の部門表示"), {"印刷する", "印刷しない"}, this);
  FRightEnd->SetItemIndex(options.RightEnd);
  right->addWidget(FRightEnd);
  top->addLayout(right);
  layout->addLayout(top);

  FPanel = new QGroupBox(this);
  auto* grid = new QGridLayout(FPanel);
  FStart = new QPushButton(QString::fromUtf8("印刷開始科目"), FPanel);
  FEnd = new QPushButton(QString::fromUtf8("印刷終了科目"), FPanel);
  connect(FStart, &QPushButton::clicked, this, [this] { Choose(true); });
  connect(FEnd, &QPushButton::clicked, this, [this] { Choose(false); });
  // Even labels hold codes and odd ones names: 0 and 1 for the start, 2 and 3 for the end. They
  // start empty, not from the options. Labels 4 to 7 start hidden, and RangeClick shows 4 and 6
  // for a sub-account range.
  for (size_t i = 0; i < FLabels.size(); ++i) {
    FLabels[i] = new QLabel(FPanel);
    FLabels[i]->setMinimumWidth(i % 2 == 0 ? 60 : 200);
    FLabels[i]->setVisible(i < 4);
  }
  // Label5/Label7: the account of a sub-account end, before its code.
  grid->addWidget(FStart, 0, 0);
  grid->addWidget(FLabels[4], 0, 1);
  grid->addWidget(FLabels[0], 0, 2);
  grid->addWidget(FLabels[1], 0, 3);
  grid->addWidget(FEnd, 1, 0);
  grid->addWidget(FLabels[6], 1, 1);
  grid->addWidget(FLabels[2], 1, 2);
  grid->addWidget(FLabels[3], 1, 3);
  layout->addWidget(FPanel);
  FNoLines = new TRadioGroup(QString::fromUtf8("範囲期間内に取引のない科目"),
                             {"印刷する", "印刷しない"}, this);
  FNoLines->SetItemIndex(options.NoLines);
  layout->addWidget(FNoLines);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  FOk = new QPushButton(QString::fromUtf8("印刷実行"), this);
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(FOk);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  RangeClick();
}

// The new range goes into the options at once, not only on closing, because the options themselves
// work out from it which groups show and how high the dialog is.
void TLedgerPrintDialog::RangeClick() {
  FOptions.Range = FRange->ItemIndex();
  FPanel->setVisible(FOptions.RangePanelVisible());
  FNoLines->setVisible(FOptions.NoLinesVisible());
  FLabels[4]->setVisible(FOptions.Range == 2);
  FLabels[6]->setVisible(FOptions.Range == 2);
  resize(640, FOptions.DialogHeight());
}

// In range 1 an account fills a code and a name label; in range 2 the account code goes to its own
// label and the sub-account takes the other two. For the end of a sub-account range that is labels
// 6, 2 and 3. A picker that returns nothing leaves the labels as they were, and other ranges
// ignore the call.
void TLedgerPrintDialog::Choose(bool start) {
  const size_t code = start ? 0 : 2;
  if (FOptions.Range == 1) {
    const std::optional<TPickedAccount> picked = FPickAccount();
    if (!picked) return;
    FLabels[code]->setText(ToQ(picked->Code));
    FLabels[code + 1]->setText(ToQ(picked->Name));
  } else if (FOptions.Range == 2) {
    const std::optional<TPickedSubAccount> picked = FPickSub();
    if (!picked) return;
    FLabels[start ? 4 : 6]->setText(ToQ(picked->Code));
    FLabels[code]->setText(ToQ(picked->Hojo));
    FLabels[code + 1]->setText(ToQ(picked->Name));
  }
}

// QDialog's accept and reject both come through here, so the options are written on cancel as
// well, and the caller must go by the result code to know whether to print.
void TLedgerPrintDialog::done(int result) {
  FOptions.Range = FRange->ItemIndex();
  FOptions.StartCode = FromQ(FLabels[0]->text());
  FOptions.StartName = FromQ(FLabels[1]->text());
  FOptions.EndCode = FromQ(FLabels[2]->text());
  FOptions.EndName = FromQ(FLabels[3]->text());
  FOptions.StartAccount = FromQ(FLabels[4]->text());
  FOptions.EndAccount = FromQ(FLabels[6]->text());
  FOptions.NoLines = FNoLines->ItemIndex();
  FOptions.PageNumbers = FPageNumbers->ItemIndex();
  FOptions.TwoSided = FTwoSided->isChecked();
  FOptions.NoPageBreak = FNoBreak->isChecked();
  FOptions.RightEnd = FRightEnd->ItemIndex();
  // Comes last because it hides the dialog and emits its signals; whoever reacts to them finds the
  // options filled in.
  QDialog::done(result);
}

// TIndexDialog

TIndexDialog::TIndexDialog(TIndex& model, std::function<void(TIndexJob&)> show, QWidget* parent)
    : QDialog(parent), FModel(model), FShow(std::move(show)) {
  setWindowTitle(QString::fromUtf8(TIndexOptions::Caption));
  // Each new dialog starts from the default options; nothing from an earlier one is carried over.
  const TIndexOptions defaults;
  auto* layout = new QVBoxLayout(this);
  // The order is a contract with Run, which reads the boxes back by index: 0 to 3 are the account
  // kinds, 4 to 7 the levels from 3 down to 0.
  const std::pair<const char*, bool> boxes[8] = {{"資産科目", defaults.Assets},
                                                 {"負債科目", defaults.Liabilities},
                                                 {"収入科目", defaults.Income},
                                                 {"支出科目", defaults.Expenses},
                                                 {"大科目(FlgA=3)", defaults.Level3},
                                                 {"中科目(FlgA=2)", defaults.Level2},
                                                 {"小科目の計科目(FlgA=1)", defaults.Level1},
                                                 {"入力科目(FlgA=0)", defaults.Level0}};
  auto* grid = new QGridLayout;
  for (size_t i = 0; i < 8; ++i) {
    FBoxes[i] = new QCheckBox(QString::fromUtf8(boxes[i].first), this);
    FBoxes[i]->setChecked(boxes[i].second);
    // Fills column by column, four rows each: box 5 lands in row 1, column 1.
    grid->addWidget(FBoxes[i], int(i % 4), int(i / 4));
  }
  layout->addLayout(grid);
  FUsed = new TRadioGroup({}, {"全ての科目", "使用科目のみ"}, this);
  FUsed->SetItemIndex(defaults.UsedOnly);
  layout->addWidget(FUsed);
  FPaper = new TRadioGroup(QString::fromUtf8("用紙規格"),
                           {TIndexOptions::PaperItems[0], TIndexOptions::PaperItems[1]}, this);
  FPaper->SetItemIndex(defaults.Paper);
  layout->addWidget(FPaper);
  auto* font = new QHBoxLayout;
  font->addWidget(new QLabel(QString::fromUtf8("フォント数"), this));
  FFont = new QLineEdit(ToQ(defaults.FontSize), this);
  FFont->setFixedWidth(50);
  font->addWidget(FFont);
  font->addStretch();
  layout->addLayout(font);
  layout->addWidget(new QLabel(QString::fromUtf8(TIndexOptions::Note), this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  FRun = new QPushButton(QString::fromUtf8("実　　行"), this);
  // Run does not accept the dialog, so it can stay open for another run with other boxes.
  connect(FRun, &QPushButton::clicked, this, [this] { Run(); });
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(FRun);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

void TIndexDialog::Run() {
  TIndexOptions options;
  options.Assets = FBoxes[0]->isChecked();
  options.Liabilities = FBoxes[1]->isChecked();
  options.Income = FBoxes[2]->isChecked();
  options.Expenses = FBoxes[3]->isChecked();
  options.Level3 = FBoxes[4]->isChecked();
  options.Level2 = FBoxes[5]->isChecked();
  options.Level1 = FBoxes[6]->isChecked();
  options.Level0 = FBoxes[7]->isChecked();
  options.UsedOnly = FUsed->ItemIndex();
  options.Paper = FPaper->ItemIndex();
  // The font size is handed on as text, with only its outer blanks removed.
  options.FontSize = FromQ(FFont->text().trimmed());
  Guarded([&] {
    // Prepare may return no job, and then nothing is shown. The job is destroyed once the callback
    // returns, so the callback must be finished with it by then and not keep the reference.
    if (std::unique_ptr<TIndexJob> job = FModel.Prepare(options)) FShow(*job);
  });
}

// Cancel gives no value, while OK on a blank field gives an empty string, which
// Tmotocyou::ExportCsv refuses with a message.
std::optional<std::string> AskCsvFileName(const std::string& proposed, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Csv"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromUtf8("出力ファイル名の入力"), &dialog));
  auto* edit = new QLineEdit(ToQ(proposed), &dialog);
  edit->setMinimumWidth(360);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return FromQ(edit->text().trimmed());
}

}  // namespace app::reports
