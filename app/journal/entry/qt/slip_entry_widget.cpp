/*
 * Shows a slip as a column of two-row panels with date fields, buttons and totals, and turns keys,
 * focus changes and clicks into calls on the entry model. The panels are a window onto the model's
 * lines: line n sits in panel n - 1 - FTop, so scrolling changes FTop and repaints the same
 * editors. Typed text reaches the model through Commit, the model decides where the focus goes,
 * and Refresh repaints everything from the model. FCurrent holds the field being edited, FMoving
 * marks focus changes made by the code itself, and FBusy stops a second action while one is
 * running. Setup must succeed before the widget is used.
 */
#include "app/journal/entry/qt/slip_entry_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/journal/slip_buffer.h"
#include "app/journal/slip_commands.h"
#include "app/journal/slip_writer.h"
#include "app/shell/data_module.h"

namespace app::journal {

namespace {

using F = TEntryField;

// Both text rows just fit: the lower one starts at 2 + 22 = 24 and ends at 24 + 21 = 45. A larger
// ROW_HEIGHT needs a larger panel as well.
constexpr int PANEL_HEIGHT = 45;
constexpr int ROW_HEIGHT = 21;
constexpr int FONT_PIXELS = 13;

// One column of a panel: its field, x, width and row (0 top, 1 bottom).
struct TColumn {
  F Field;
  bool Name;  // the shown name beside the field
  int X, Width, Row;
};

// Debit on the left, credit beside it, the descriptions below the two
// sides, the line's department on the right.
constexpr int SIDE = 640;
// Leaves room for the line number, which ends at x 38.
constexpr int DEBIT_X = 44;
constexpr int CREDIT_X = DEBIT_X + SIDE + 14;
constexpr int BUMON_X = CREDIT_X + SIDE + 14;
// BuildPanels makes a label for an entry with Name set and an editor for the others. Setup and
// Refresh use the resulting widgets without a null check, so an entry removed here must be removed
// there too. In each side the last name ends at 570 + 70 = 640, the value of SIDE.
constexpr TColumn COLUMNS[] = {
    {F::LCode, false, DEBIT_X, 56, 0},          {F::LCode, true, DEBIT_X + 60, 170, 0},
    {F::LSub, false, DEBIT_X + 234, 38, 0},     {F::LSub, true, DEBIT_X + 276, 130, 0},
    {F::LAmount, false, DEBIT_X + 410, 128, 0}, {F::LClass, false, DEBIT_X + 542, 24, 0},
    {F::LClass, true, DEBIT_X + 570, 70, 0},    {F::RCode, false, CREDIT_X, 56, 0},
    {F::RCode, true, CREDIT_X + 60, 170, 0},    {F::RSub, false, CREDIT_X + 234, 38, 0},
    {F::RSub, true, CREDIT_X + 276, 130, 0},    {F::RAmount, false, CREDIT_X + 410, 128, 0},
    {F::RClass, false, CREDIT_X + 542, 24, 0},  {F::RClass, true, CREDIT_X + 570, 70, 0},
    {F::Teki1, false, DEBIT_X, SIDE, 1},        {F::Teki2, false, CREDIT_X, SIDE, 1},
    {F::Bumon, false, BUMON_X, 38, 0},          {F::Bumon, true, BUMON_X + 42, 150, 0},
};

// The hints of the fields that open a picker or fill themselves.
const char* Hint(F field) {
  // A null result means that AddEditor sets no tooltip.
  switch (field) {
    case F::LCode:
      return "エンターキーを押すと、\n科目一覧または借方学習箱が出ます。";
    case F::RCode:
      return "エンターキーを押すと、\n科目一覧または貸方学習箱が出ます。";
    case F::LAmount:
      return "金額を入れて、\nエンターキーを押してください。";
    case F::RAmount:
      return "空白のまま、\nエンターキーを押すと、金額が自動的に入ります。";
    case F::LClass:
    case F::RClass:
      return "0　非課税\n1　課　税\n2　免　税\n3　使途特定\n4　不特定\n5　その他";
    case F::Teki1:
      return "空白の状態で、エンターキーを押すと\n摘要名の学習箱が出ます。\nまた、\n"
             "Ctrlキーを押しながら\n←　→キーを押すと、カーソルが移動します。";
    default:
      return nullptr;
  }
}

int MaxLength(F field) {
  switch (field) {
    case F::LCode:
    case F::RCode:
      return 5;
    case F::LSub:
    case F::RSub:
      return 3;
    case F::LAmount:
    case F::RAmount:
      return 24;
    case F::LClass:
    case F::RClass:
      return 2;
    case F::Teki1:
    case F::Teki2:
      return 40;
    case F::Bumon:
      return 3;
    case F::Year:
      return 4;
    default:
      return 2;
  }
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Commit passes the text of all fields through here, so commas vanish from descriptions as well as
// from amounts.
std::string WithoutSeparators(const QString& text) {
  std::string value = text.toStdString();
  value.erase(std::remove(value.begin(), value.end(), ','), value.end());
  return value;
}

// Strips leading spaces and leaves trailing ones; a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The line field's text in `line`.
std::string LineText(const TSlipLine& line, F field) {
  // Date fields belong to the slip and not to a line, so they fall to the default and give an
  // empty text.
  switch (field) {
    case F::LCode:
      return line.LCode;
    case F::LSub:
      return line.LHCode;
    case F::LAmount:
      return line.Lkingaku;
    case F::LClass:
      return line.LflgS;
    case F::RCode:
      return line.RCode;
    case F::RSub:
      return line.RHCode;
    case F::RAmount:
      return line.Rkingaku;
    case F::RClass:
      return line.RflgS;
    case F::Teki1:
      return line.tekiyou1;
    case F::Teki2:
      return line.tekiyou2;
    case F::Bumon:
      return line.flgT;
    default:
      return {};
  }
}

}  // namespace

// A comma goes in wherever the number of characters still to come is a multiple of three: 1234567
// gets one before the 2 and one before the 5, giving 1,234,567. The check on i prevents a comma at
// the front of 123456. The minus is set aside first, or -123 would become -,123. All other
// characters count as digits, so the input must not contain separators yet.
std::string GroupedAmount(const std::string& digits) {
  if (digits.empty()) return {};
  const bool negative = digits[0] == '-';
  const std::string body = negative ? digits.substr(1) : digits;
  std::string grouped;
  for (size_t i = 0; i < body.size(); ++i) {
    if (i > 0 && (body.size() - i) % 3 == 0) grouped += ',';
    grouped += body[i];
  }
  return negative ? "-" + grouped : grouped;
}

TBudgetPopup::TBudgetPopup(const TBudgetFigures& figures, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("予算・累計額等の情報"));
  setFixedSize(510, 310);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(figures.DepartmentText), this));
  layout->addWidget(new QLabel(Q(figures.AccountText), this));
  // The first caption of each pair is for accounts with a budget, the second for balance sheet
  // accounts. The rows must stay in the order of `values` below.
  const char* captions[3][2] = {
      {"予　　　算", "期首繰越"}, {"執　行　額", "増 減 額"}, {"差　　　異", "残高合計"}};
  const std::string values[3] = {figures.First, figures.Cumulative, figures.Third};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8(captions[i][figures.BalanceSheet ? 1 : 0]), this));
    auto* value = new QLabel(Q(values[i]), this);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value, 1);
    layout->addLayout(row);
  }
  layout->addWidget(new QLabel(QStringLiteral("エンターキーを押すと閉じます。"), this));
}

// A press of any key that reaches the dialog closes it, Escape included, and the result is then
// Accepted.
void TBudgetPopup::keyPressEvent(QKeyEvent*) { accept(); }

TSlipEntryWidget::TSlipEntryWidget(TSlipEntryModel& model, QWidget* parent, int screenHeight)
    : QWidget(parent), FModel(model) {
  // A caller can fix the height to get a known number of panels; zero or less means the primary
  // screen's height, or 768 without a screen.
  if (screenHeight <= 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    screenHeight = screen != nullptr ? screen->geometry().height() : 768;
  }
  QFont font = this->font();
  font.setPixelSize(FONT_PIXELS);
  setFont(font);
  // Has to exist before the Build calls, which fetch it with layout() and cast it to QVBoxLayout.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  BuildTop();
  // There are never more panels than the slip can have lines, which also keeps the scroll range
  // from going below zero.
  BuildPanels(std::min(TSlipEntryModel::PanelCount(screenHeight), FModel.Buffer().MaxLines()));
  BuildTotals();
  FModel.OnBudgetPopup = [this](const std::string& code) { ShowBudget(code); };
}

// The model is held by reference and its callback captures this widget, so it is cleared before
// the widget goes away.
TSlipEntryWidget::~TSlipEntryWidget() { FModel.OnBudgetPopup = nullptr; }

void TSlipEntryWidget::BuildTop() {
  auto* top = new QFrame(this);
  top->setFrameShape(QFrame::StyledPanel);
  auto* rows = new QVBoxLayout(top);
  auto* first = new QHBoxLayout;
  auto addLabel = [&](QHBoxLayout* row, const char* text) {
    row->addWidget(new QLabel(QString::fromUtf8(text), top));
  };
  auto addReadOnly = [&](QHBoxLayout* row, int width) {
    auto* edit = new QLineEdit(top);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignRight);
    row->addWidget(edit);
    return edit;
  };
  FSlipNoLabel = new QLabel(QString::fromUtf8("伝票番号"), top);
  // QLabel has no signal for a double click, so eventFilter catches it and calls OnHelp.
  FSlipNoLabel->installEventFilter(this);
  first->addWidget(FSlipNoLabel);
  FSlipNo = addReadOnly(first, 80);
  addLabel(first, "伝票数");
  FSlipCount = addReadOnly(first, 60);
  first->addSpacing(16);
  const std::pair<F, const char*> dates[] = {{F::Year, "年"}, {F::Month, "月"}, {F::Day, "日"}};
  for (const auto& [field, unit] : dates) {
    // Panel -1 marks an editor outside the line panels; PositionOf tests for a negative value.
    QLineEdit* edit = AddEditor(top, field, -1);
    edit->setFixedWidth(field == F::Year ? 52 : 32);
    first->addWidget(edit);
    addLabel(first, unit);
    FDateEdits[field] = edit;
  }
  addLabel(first, "伝票番号検索");
  FSearch = new QLineEdit(top);
  FSearch->setFixedWidth(80);
  FSearch->setAlignment(Qt::AlignRight);
  // The search box carries no entry properties and no event filter, so its Enter arrives here and
  // not in LineKey.
  connect(FSearch, &QLineEdit::returnPressed, this, [this] {
    TSlipCommands(FModel.Buffer()).OpenByNumber(FSearch->text().toStdString());
    FTop = 0;
    FocusField({F::Day, 1});
  });
  first->addWidget(FSearch);
  first->addSpacing(16);
  FDepartments = new QComboBox(top);
  FDepartments->setMaxVisibleItems(25);
  FDepartments->setMinimumWidth(200);
  first->addWidget(FDepartments);
  // `activated` is emitted for a user's choice and not for setCurrentIndex, so filling the box
  // does not change the department.
  connect(FDepartments, &QComboBox::activated, this,
          [this](int index) { DepartmentChosen(index); });
  FSeiri = new QCheckBox(QStringLiteral("整理伝票"), top);
  FMikessai = new QCheckBox(QStringLiteral("未決済伝票"), top);
  FPopup = new QCheckBox(QStringLiteral("予算差異等のポップアップ"), top);
  for (QCheckBox* box : {FSeiri, FMikessai, FPopup}) first->addWidget(box);
  // `toggled` also fires when the code sets the box, which is why Refresh blocks signals around
  // setChecked.
  connect(FSeiri, &QCheckBox::toggled, this,
          [this](bool on) { FModel.Buffer().State().Seiri = on; });
  connect(FMikessai, &QCheckBox::toggled, this,
          [this](bool on) { FModel.Buffer().State().Mikessai = on; });
  connect(FPopup, &QCheckBox::clicked, this, [this](bool on) {
    FModel.BudgetPopupOn = on;
    FocusField({F::Day, FCurrent.Line});
  });
  first->addSpacing(16);
  FMode = new QLabel(top);
  FMode->setAlignment(Qt::AlignCenter);
  FMode->setMinimumWidth(150);
  FMode->setAutoFillBackground(true);
  first->addWidget(FMode);
  FWriteDone = new QLabel(QStringLiteral("書込完了"), top);
  first->addWidget(FWriteDone);
  first->addStretch(1);
  rows->addLayout(first);

  auto* second = new QHBoxLayout;
  auto addButton = [&](const char* text, auto slot) {
    auto* button = new QPushButton(QString::fromUtf8(text), top);
    // A click leaves the focus in the editor, so no FocusOut commits the typed text. Actions that
    // need that text have to call Commit themselves.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, slot] {
      // The flag is shared with the key handlers: while a slot runs a dialog with its own event
      // loop, further clicks and keys are ignored. The rollback resets it however the slot ends.
      if (FBusy) return;
      const QScopedValueRollback<bool> busy(FBusy, true);
      slot();
    });
    second->addWidget(button);
    return button;
  };
  FNewSlip = addButton("新規登録(F5)", [this] { FormKey(Qt::Key_F5); });
  FInsert = addButton("行挿入", [this] { InsertLine(); });
  FDelete = addButton("行削除", [this] { DeleteLine(); });
  FRevert = addButton("編集前に戻す", [this] {
    // No Commit comes first: text not yet handed to the model is dropped when Refresh repaints the
    // fields.
    FModel.Revert();
    Refresh();
  });
  FWrite = addButton("書込（F7)", [this] { FormKey(Qt::Key_F7); });
  FDeleteSlip = addButton("伝票削除", [this] {
    // If the slip was not deleted, the screen and the focus stay as they are.
    if (!TSlipCommands(FModel.Buffer()).DeleteSlip()) return;
    FTop = 0;
    FocusField({F::Day, 1});
  });
  FCopySlip = addButton("伝票複写", [this] {
    if (TSlipCommands(FModel.Buffer()).CopySlip()) FocusField({F::Day, 1});
  });
  second->addStretch(1);
  rows->addLayout(second);
  static_cast<QVBoxLayout*>(layout())->addWidget(top);
}

QLineEdit* TSlipEntryWidget::AddEditor(QWidget* parent, F field, int panel) {
  auto* edit = new QLineEdit(parent);
  // Amount editors can hold grouped text, and setText cuts at the maximum length. 24 digits take 7
  // commas, 31 characters in all, so a limit of 24 would lose digits.
  edit->setMaxLength(IsAmountField(field) ? 32 : MaxLength(field));
  // These two properties are how PositionOf gets from an editor that received an event back to its
  // field and line.
  edit->setProperty("entryField", int(field));
  edit->setProperty("entryPanel", panel);
  if (IsAmountField(field)) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (const char* hint = Hint(field)) edit->setToolTip(QString::fromUtf8(hint));
  edit->installEventFilter(this);
  return edit;
}

void TSlipEntryWidget::BuildPanels(int count) {
  auto* grid = new QWidget(this);
  auto* row = new QHBoxLayout(grid);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  auto* panels = new QWidget(grid);
  panels->setFixedHeight(count * PANEL_HEIGHT);
  panels->setMinimumWidth(BUMON_X + 200);
  for (int i = 0; i < count; ++i) {
    TPanel panel;
    panel.Frame = new QFrame(panels);
    panel.Frame->setFrameShape(QFrame::Box);
    panel.Frame->setGeometry(0, i * PANEL_HEIGHT, BUMON_X + 200, PANEL_HEIGHT);
    panel.No = new QLabel(panel.Frame);
    panel.No->setGeometry(4, 2, 34, ROW_HEIGHT);
    panel.No->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (const TColumn& column : COLUMNS) {
      QWidget* widget = nullptr;
      if (column.Name) {
        auto* label = new QLabel(panel.Frame);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        panel.Names[column.Field] = label;
        if (column.Field == F::LCode || column.Field == F::RCode) {
          // A double click on an account's name shows its budget figures.
          label->setProperty("budgetPanel", i);
          label->setProperty("budgetDebit", column.Field == F::LCode);
          label->installEventFilter(this);
        }
        widget = label;
      } else {
        QLineEdit* edit = AddEditor(panel.Frame, column.Field, i);
        panel.Edits[column.Field] = edit;
        widget = edit;
      }
      // Row 0 starts at y 2 and row 1 at y 24.
      widget->setGeometry(column.X, 2 + column.Row * (ROW_HEIGHT + 1), column.Width, ROW_HEIGHT);
    }
    FPanels.push_back(panel);
  }
  row->addWidget(panels);
  FScroll = new QScrollBar(Qt::Vertical, grid);
  // At the highest value the last possible line stands in the bottom panel. With 100 lines and 10
  // panels the range is 0 to 90.
  FScroll->setRange(0, std::max(0, FModel.Buffer().MaxLines() - count));
  FScroll->setPageStep(count);
  FScroll->setFocusPolicy(Qt::NoFocus);
  connect(FScroll, &QScrollBar::valueChanged, this, [this](int value) {
    // Skips the repaint when the bar already agrees with the top line.
    if (value == FTop) return;
    FTop = value;
    Refresh();
  });
  row->addWidget(FScroll);
  // The departments beside the lines, for typing a line's department.
  FDepartmentList = new QListWidget(grid);
  FDepartmentList->setFocusPolicy(Qt::NoFocus);
  FDepartmentList->setFixedWidth(180);
  FDepartmentList->setFixedHeight(count * PANEL_HEIGHT);
  row->addSpacing(8);
  row->addWidget(FDepartmentList);
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addWidget(grid);
}

void TSlipEntryWidget::BuildTotals() {
  auto* totals = new QHBoxLayout;
  const char* captions[] = {"借方合計", "貸方合計", "差額"};
  totals->addSpacing(DEBIT_X + 300);
  // Refresh fills these by index: debit, credit, difference.
  for (size_t i = 0; i < 3; ++i) {
    totals->addWidget(new QLabel(QString::fromUtf8(captions[i]), this));
    auto* value = new QLabel(this);
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    value->setFixedWidth(150);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(value);
    totals->addSpacing(24);
    FTotals[i] = value;
  }
  totals->addStretch(1);
  auto* box = static_cast<QVBoxLayout*>(layout());
  box->addLayout(totals);
  box->addStretch(1);
}

bool TSlipEntryWidget::Setup() {
  // On failure nothing on the screen has been filled or changed yet.
  if (!FModel.Setup()) return false;
  // Comes before Refresh, which selects the current department by looking up its code among the
  // items.
  FillDepartments();
  const bool perDepartment = FModel.Buffer().PerDepartment();
  FDepartments->setVisible(perDepartment);
  // With a department chosen for the whole slip, the list beside the lines is needed only if
  // NaitoriMode is 1. The department editors of the lines are hidden in that case but stay in
  // their maps, so lookups still work.
  FDepartmentList->setVisible(!perDepartment || FModel.Buffer().DM().State().NaitoriMode == 1);
  for (TPanel& panel : FPanels) {
    panel.Edits[F::Bumon]->setVisible(!perDepartment);
    panel.Names[F::Bumon]->setVisible(!perDepartment);
  }
  FTop = 0;
  Refresh();
  FocusField({F::Day, 1});
  return true;
}

void TSlipEntryWidget::FillDepartments() {
  FDepartments->clear();
  FDepartmentList->clear();
  for (const auto& [code, text] : FModel.Departments()) {
    // The code travels as item data, which DepartmentChosen reads back. If no item has the wanted
    // code, findData gives -1 and the box shows no selection.
    FDepartments->addItem(Q(text), code);
    FDepartmentList->addItem(Q(text));
  }
  FDepartments->setCurrentIndex(FDepartments->findData(FModel.Buffer().State().Input3BumonNo));
}

void TSlipEntryWidget::Refresh() {
  TSlipBuffer& buffer = FModel.Buffer();
  const TSlipScreenState& state = buffer.State();
  const QWidget* focused = QApplication::focusWidget();
  for (const auto& [field, edit] : FDateEdits) {
    // setText moves the cursor to the end and clears the selection, so the focused date field is
    // rewritten just when it differs from the model.
    if (edit != focused || edit->text().toStdString() != FModel.Text({field, 1}))
      edit->setText(Q(FModel.Text({field, 1})));
  }
  FSlipNo->setText(QString::number(state.CurDenpyoNo));
  FSlipCount->setText(QString::number(buffer.Slips().Count()));
  const bool newMode = state.Input3NewMode != 0;
  FMode->setText(Q(buffer.ModeText()));
  FMode->setStyleSheet(newMode ? "background-color: yellow; color: black;"
                               : "background-color: red; color: white;");
  FWriteDone->setVisible(state.WriteDone);
  {
    // Without the blockers, setChecked would fire the handlers and write the state back while it
    // is being shown.
    const QSignalBlocker seiri(FSeiri), mikessai(FMikessai), popup(FPopup);
    FSeiri->setChecked(state.Seiri);
    FMikessai->setChecked(state.Mikessai);
    FPopup->setChecked(FModel.BudgetPopupOn);
  }
  const TSlipButtons buttons = buffer.Buttons();
  FNewSlip->setVisible(buttons.NewSlip);
  FRevert->setVisible(buttons.Revert);
  FDeleteSlip->setVisible(buttons.Delete);
  FCopySlip->setVisible(buttons.Copy);
  FInsert->setVisible(buttons.LineInsertDelete);
  FDelete->setVisible(buttons.LineInsertDelete);
  {
    const QSignalBlocker blocker(FDepartments);
    FDepartments->setCurrentIndex(FDepartments->findData(state.Input3BumonNo));
  }

  const std::vector<TSlipLine> lines = FModel.Lines();
  for (size_t i = 0; i < FPanels.size(); ++i) {
    TPanel& panel = FPanels[i];
    const size_t index = size_t(FTop) + i;
    // Panels past the slip's last line show an empty line, which also clears what they held before
    // scrolling.
    const TSlipLine line = index < lines.size() ? lines[index] : TSlipLine{};
    panel.No->setText(QString::number(index + 1));
    for (auto& [field, edit] : panel.Edits) {
      std::string text = LineText(line, field);
      // The amount being edited keeps its plain digits, for example 1234567, while one without the
      // focus shows 1,234,567.
      if (IsAmountField(field) && edit != focused) text = GroupedAmount(text);
      edit->setText(Q(text));
    }
    // Index 0 is the debit side's name and index 1 the credit side's, so the result must have at
    // least two entries.
    const std::vector<std::string> classes = FModel.ClassNames(line);
    panel.Names[F::LCode]->setText(Q(line.Lkamoku));
    panel.Names[F::LSub]->setText(Q(line.LHkamoku));
    panel.Names[F::LClass]->setText(Q(classes[0]));
    panel.Names[F::RCode]->setText(Q(line.Rkamoku));
    panel.Names[F::RSub]->setText(Q(line.RHkamoku));
    panel.Names[F::RClass]->setText(Q(classes[1]));
    panel.Names[F::Bumon]->setText(Q(line.Bumonmei));
  }
  const TSlipTotals totals = buffer.ShowSlipTotals();
  FTotals[0]->setText(Q(Trimmed(totals.DebitText)));
  FTotals[1]->setText(Q(Trimmed(totals.CreditText)));
  FTotals[2]->setText(Q(Trimmed(totals.DifferenceText)));
  // Keeps setValue from calling back into the scroll handler in the middle of a repaint.
  const QSignalBlocker blocker(FScroll);
  FScroll->setValue(FTop);
  if (OnRefreshed) OnRefreshed();
}

QLineEdit* TSlipEntryWidget::Editor(TEntryPos at) const {
  if (!IsLineField(at.Field)) {
    const auto found = FDateEdits.find(at.Field);
    return found == FDateEdits.end() ? nullptr : found->second;
  }
  const int panel = at.Line - 1 - FTop;
  if (panel < 0 || panel >= PanelCount()) return nullptr;
  return FPanels[size_t(panel)].Edits.at(at.Field);
}

QLabel* TSlipEntryWidget::NameLabel(TEntryPos at) const {
  const int panel = at.Line - 1 - FTop;
  if (panel < 0 || panel >= PanelCount()) return nullptr;
  const auto& names = FPanels[size_t(panel)].Names;
  const auto found = names.find(at.Field);
  return found == names.end() ? nullptr : found->second;
}

// The reverse of Editor. A date field has no line of its own and takes the current one, at least
// 1, so that the line is not forgotten while the date is edited. Objects without the entry
// property give false and leave `at` untouched.
bool TSlipEntryWidget::PositionOf(const QObject* editor, TEntryPos& at) const {
  const QVariant field = editor->property("entryField");
  if (!field.isValid()) return false;
  at.Field = F(field.toInt());
  const int panel = editor->property("entryPanel").toInt();
  at.Line = panel < 0 ? std::max(FCurrent.Line, 1) : FTop + panel + 1;
  return true;
}

void TSlipEntryWidget::Commit(TEntryPos at) {
  // When the line is out of view there is no editor to read, and the model keeps the text it has.
  if (const QLineEdit* edit = Editor(at)) FModel.SetText(at, WithoutSeparators(edit->text()));
}

void TSlipEntryWidget::ShowLine(int line) {
  const int count = PanelCount();
  if (line - 1 < FTop) {
    FTop = line - 1;
  } else if (line - 1 >= FTop + count) {
    FTop = line - count;
  }
}

void TSlipEntryWidget::FocusField(TEntryPos at) {
  // Must come before the call to Editor, which finds nothing for a line outside the panels.
  if (IsLineField(at.Field)) ShowLine(at.Line);
  // setFocus delivers FocusOut and FocusIn at once. The flag makes eventFilter skip its own
  // Commit, Leave and Entered for them, since the caller has dealt with leaving and Entered is
  // called below.
  FMoving = true;
  FCurrent = at;
  if (QLineEdit* edit = Editor(at)) {
    edit->setFocus(Qt::OtherFocusReason);
    FModel.Entered(at);
  }
  // After the move: the focused amount shows its plain digits, the others
  // their separators.
  Refresh();
  FMoving = false;
}

void TSlipEntryWidget::GoTo(TEntryPos from, TEntryPos to) {
  // The model may keep the position but change its text, so the field is repainted without being
  // left.
  if (to == from) {
    Refresh();
    return;
  }
  // When the model refuses to let the field go, the focus returns to it and the target is dropped.
  if (!FModel.Leave(from)) {
    FocusField(from);
    return;
  }
  FocusField(to);
}

bool TSlipEntryWidget::FormKey(int key) {
  // Other keys return before the Commit below, so ordinary typing does not send half-entered text
  // to the model.
  if (key != Qt::Key_F5 && key != Qt::Key_F7 && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
    return false;
  Commit(FCurrent);
  switch (key) {
    case Qt::Key_F5:
      FModel.NewSlip();
      break;
    case Qt::Key_F7:
      Write();
      // Returns at once because Write places the focus itself, according to whether the slip was
      // written.
      return true;
    case Qt::Key_PageUp:
      FModel.PriorSlip();
      break;
    case Qt::Key_PageDown:
      FModel.NextSlip();
      break;
    default:
      return false;
  }
  FTop = 0;
  FocusField({F::Day, 1});
  return true;
}

void TSlipEntryWidget::Write() {
  TSlipWriter writer(FModel.Buffer());
  if (writer.DataPut()) {
    FTop = 0;
    FocusField({F::Day, 1});
  } else {
    // After a refusal the slip stays on screen, with the focus back on the field it was on.
    FocusField(FCurrent);
  }
}

void TSlipEntryWidget::InsertLine() {
  const int line = IsLineField(FCurrent.Field) ? FCurrent.Line : 1;
  Commit(FCurrent);
  if (FModel.InsertLine(line)) {
    FocusField({F::LCode, line});
  } else {
    FocusField(FCurrent);
  }
}

void TSlipEntryWidget::DeleteLine() {
  const int line = IsLineField(FCurrent.Field) ? FCurrent.Line : 1;
  // Committed before the deletion; afterwards the same line number may hold other content, and the
  // old text would land on it.
  Commit(FCurrent);
  FModel.DeleteLine(line);
  FocusField({F::LCode, line});
}

void TSlipEntryWidget::DepartmentChosen(int index) {
  const int code = FDepartments->itemData(index).toInt();
  if (!FModel.ChangeDepartment(code)) {
    // The box already shows the user's choice, so a refused change has to be put back to the
    // department still in use.
    const QSignalBlocker blocker(FDepartments);
    FDepartments->setCurrentIndex(FDepartments->findData(FModel.Buffer().State().Input3BumonNo));
    return;
  }
  FTop = 0;
  FocusField({F::Day, 1});
}

void TSlipEntryWidget::ShowBudget(const std::string& code) {
  // Called by the model through OnBudgetPopup, so the figures are for the line in FCurrent. exec
  // returns when the popup closes, and the model's call waits until then.
  TBudgetPopup popup(FModel.BudgetFigures(FModel.PopupDepartment(FCurrent.Line), code), this);
  popup.exec();
}

// True means the key is used up; false lets the editor handle it as ordinary input.
bool TSlipEntryWidget::LineKey(TEntryPos at, QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  auto* edit = Editor(at);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter accepts a field and may accept a picker's row; a held key's
    // repeats would walk on through the pickers and fill line after line
    // with whatever rows they stand on. One press, one step.
    if (event->isAutoRepeat()) return true;
    // The model has to hold the typed text before Key decides what Enter does with it.
    Commit(at);
    GoTo(at, FModel.Key(at, TEntryKey::Enter));
    return true;
  }
  if (IsAmountField(at.Field) && event->text() == ".") return true;
  if (IsAmountField(at.Field) && event->text() == "/") {
    // The new text stays in the editor until a later Commit. The commas are taken out first, so
    // ThousandsKey sees the plain amount.
    edit->setText(Q(TSlipEntryModel::ThousandsKey(WithoutSeparators(edit->text()))));
    return true;
  }
  if (at.Field == F::LCode && event->text() == "*") {
    // Without a result nothing moves, but the asterisk is still swallowed and never appears in the
    // account code.
    if (const auto to = FModel.CopyLineAbove(at.Line)) FocusField(*to);
    return true;
  }
  TEntryKey arrow;
  switch (key) {
    case Qt::Key_Up:
      arrow = TEntryKey::Up;
      break;
    case Qt::Key_Down:
      arrow = TEntryKey::Down;
      break;
    case Qt::Key_Left:
      arrow = TEntryKey::Left;
      break;
    case Qt::Key_Right:
      arrow = TEntryKey::Right;
      break;
    default:
      return false;
  }
  const bool side = arrow == TEntryKey::Left || arrow == TEntryKey::Right;
  // The date fields and Ctrl with a side arrow keep the arrows for the text.
  if (side && (ctrl || !IsLineField(at.Field))) return false;
  // Up and Down commit and move from date fields as well; the sideways arrows get this far on line
  // fields without Ctrl.
  Commit(at);
  GoTo(at, FModel.Key(at, arrow, ctrl));
  return true;
}

bool TSlipEntryWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSlipNoLabel && event->type() == QEvent::MouseButtonDblClick) {
    if (OnHelp) OnHelp();
    return true;
  }
  if (event->type() == QEvent::MouseButtonDblClick && watched->property("budgetPanel").isValid()) {
    // The property holds the panel and not the line, so the line is worked out from the scroll
    // position at the time of the click.
    const int line = FTop + watched->property("budgetPanel").toInt() + 1;
    const F field = watched->property("budgetDebit").toBool() ? F::LCode : F::RCode;
    const std::string code = FModel.Text({field, line});
    if (!code.empty()) {
      // Uses the clicked line's department, which need not be the line in FCurrent that ShowBudget
      // uses.
      TBudgetPopup popup(FModel.BudgetFigures(FModel.PopupDepartment(line), code), this);
      popup.exec();
    }
    return true;
  }
  TEntryPos at;
  if (!PositionOf(watched, at)) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      // A key handled here may open a picker, whose window runs its own
      // loop; keys delivered to the page before it hands its choice back
      // (the window closed, the field not yet told) would start a second
      // step on a line the first is still writing, or a new slip the first
      // would then write into.
      if (FBusy) return true;
      // Resets the flag on both returns below, so the next key is accepted again.
      const QScopedValueRollback<bool> busy(FBusy, true);
      auto* key = static_cast<QKeyEvent*>(event);
      // Set before FormKey, which commits whatever field FCurrent names.
      FCurrent = at;
      if (FormKey(key->key())) return true;
      return LineKey(at, key);
    }
    case QEvent::FocusIn:
      // Reached when the focus came by mouse or Tab and not through FocusField, so its bookkeeping
      // is done here. Refresh does not run at this point, so an amount's separators are removed
      // directly.
      if (!FMoving) {
        FCurrent = at;
        FModel.Entered(at);
        if (IsAmountField(at.Field)) static_cast<QLineEdit*>(watched)->setText(Q(FModel.Text(at)));
      }
      break;
    case QEvent::FocusOut:
      // A window or menu taking the focus for a while is no leaving.
      if (!FMoving && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
          static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Left by the mouse or a window: the same checks as by a key.
        Commit(at);
        // Both follow-ups wait for the event loop. Setting the focus during FocusOut would
        // interfere with the change in progress, and a repaint now might still take this editor
        // for the focused one and leave its amount ungrouped. With `this` as context, the timers
        // do nothing if the widget is destroyed first.
        if (!FModel.Leave(at)) {
          QTimer::singleShot(0, this, [this, at] { FocusField(at); });
        } else {
          QTimer::singleShot(0, this, [this] { Refresh(); });
        }
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TSlipEntryWidget::closeEvent(QCloseEvent* event) {
  FModel.SaveOptions();
  QWidget::closeEvent(event);
}

void TSlipEntryWidget::keyPressEvent(QKeyEvent* event) {
  // Receives keys pressed where no entry editor filters them, such as F5 in the search box, and
  // those an editor passed up. The same guard as in eventFilter keeps them from starting a second
  // action.
  if (FBusy) return;
  const QScopedValueRollback<bool> busy(FBusy, true);
  if (!FormKey(event->key())) QWidget::keyPressEvent(event);
}

}  // namespace app::journal
