/*
 * Feeds two editable account grids to Qt table views: a three-column one over a figures entry, and
 * one over the budget whose columns depend on the page. Both models hold only references to the
 * entry object and the message sink, which must outlive them, and cells are read from the entry's
 * rows when the view asks. An edit passes flags, then the text parser for amounts, then the
 * entry's setter, and dataChanged goes out only after the setter accepts. That signal covers just
 * the edited cell, so a caller that recalculates other rows must call Refresh.
 */
#include "app/reports/budget/qt/entry_grid_models.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

using totals::TAmount;
using totals::TBudgetField;

const QColor TOTAL_BACKGROUND(193, 223, 253);
const QColor TOTAL_TEXT(0, 0, 255);
const QColor SUB_ACCOUNTS_TEXT(255, 0, 0);

// Editor text without separators. Unlike AmountText it keeps a stored zero as "0", so the editor
// tells zero from an empty amount; the division drops any part below one yen.
QString EditText(const TAmount& amount) {
  if (!amount) return {};
  return QString::number(amount->Raw() / rtl::TCurrency::Scale);
}

// Trims the text before parsing. On false the user has already been told, so callers just return
// and must not use the amount.
bool ParseOrRefuse(const QVariant& value, TAmount& amount, fw::TMessageSink& sink) {
  if (totals::ParseAmountText(value.toString().trimmed().toStdString(), amount)) return true;
  sink.Show("金額は数字で入力してください。", "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

}  // namespace

QString AmountText(const TAmount& amount) {
  if (!amount || amount->Raw() == 0) return {};
  const int64_t yen = amount->Raw() / rtl::TCurrency::Scale;
  // The sign is taken off before grouping, else it would count as a digit and -123 would come out
  // as "-,123".
  QString digits = QString::number(yen < 0 ? -yen : yen);
  // Works from the right so that earlier positions stay valid after an insert: "1234567" takes a
  // comma at 4, then at 1, giving "1,234,567". Stopping at i > 0 keeps "123" from getting a
  // leading comma.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
  return yen < 0 ? QStringLiteral("-") + digits : digits;
}

TFiguresTableModel::TFiguresTableModel(totals::TFiguresEntry& entry, fw::TMessageSink& sink,
                                       QString amountTitle,
                                       std::function<bool(const totals::TAccountRow&)> blueRow,
                                       QObject* parent)
    : QAbstractTableModel(parent),
      FEntry(entry),
      FSink(sink),
      FAmountTitle(std::move(amountTitle)),
      FBlueRow(std::move(blueRow)) {}

int TFiguresTableModel::rowCount(const QModelIndex& parent) const {
  // Qt asks this for cells too; a flat table must answer 0 for a valid parent.
  return parent.isValid() ? 0 : int(FEntry.Rows().size());
}

int TFiguresTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant TFiguresTableModel::data(const QModelIndex& index, int role) const {
  // Rows are read live from the entry, so an index made before they shrank can lie past the end.
  if (!index.isValid() || size_t(index.row()) >= FEntry.Rows().size()) return {};
  const totals::TAccountRow& row = FEntry.Rows()[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 0) return QString::fromStdString(row.Code);
      if (index.column() == 1) return QString::fromStdString(row.Name);
      return AmountText(row.Amounts[0]);
    case Qt::EditRole:
      if (index.column() == 2) return EditText(row.Amounts[0]);
      // For the code and name columns the edit text is the display text; the recursion ends after
      // one step because the role changes.
      return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
      if (index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ForegroundRole:
      // Tested before the total colour, so a row that meets both conditions has red text while
      // BackgroundRole still gives it the total background.
      if (row.FlgD == 1) return QBrush(SUB_ACCOUNTS_TEXT);
      if (FBlueRow(row)) return QBrush(TOTAL_TEXT);
      return {};
    case Qt::BackgroundRole:
      if (FBlueRow(row)) return QBrush(TOTAL_BACKGROUND);
      return {};
    default:
      return {};
  }
}

QVariant TFiguresTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QStringLiteral("コード");
  if (section == 1) return QStringLiteral("科目名");
  return FAmountTitle;
}

Qt::ItemFlags TFiguresTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 2 && FEntry.CanEdit(size_t(index.row()))) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TFiguresTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Going through flags applies the same edit rule to calls from code as to typing, and also drops
  // an invalid index before its row is used.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  TAmount amount;
  if (!ParseOrRefuse(value, amount, FSink)) return false;
  if (!FEntry.SetAmount(size_t(index.row()), amount)) return false;
  emit dataChanged(index, index);
  return true;
}

void TFiguresTableModel::Refresh() {
  // The reset makes attached views read the row count and cells again. It also clears their
  // current cell and selection, so a caller that needs a position must set it again afterwards.
  beginResetModel();
  endResetModel();
}

TBudgetTableModel::TBudgetTableModel(totals::Tyosan& budget, fw::TMessageSink& sink, int page,
                                     QObject* parent)
    : QAbstractTableModel(parent), FBudget(budget), FSink(sink), FPage(page) {
  // The position in FColumns is the column number; data, headers, flags and edits find their field
  // through it, so columns can be reordered here alone. A page other than 0 gets the second set.
  if (page == 0) {
    FColumns = {{TBudgetField::Code, "コード"},          {TBudgetField::Name, "科目名"},
                {TBudgetField::Initial, "当初予算"},     {TBudgetField::Correction1, "補正額１"},
                {TBudgetField::Correction2, "補正額２"}, {TBudgetField::Correction3, "補正額３"},
                {TBudgetField::Correction4, "補正額４"}, {TBudgetField::Budget, "予    算"},
                {TBudgetField::Prior, "前年度予算"},     {TBudgetField::Change, "予算増減額"},
                {TBudgetField::Note, "科目注記"}};
  } else {
    FColumns = {{TBudgetField::Code, "コード"},           {TBudgetField::Name, "科目名"},
                {TBudgetField::Next, "次年度予算"},       {TBudgetField::Budget, "当年度予算"},
                {TBudgetField::NextChange, "予算増減額"}, {TBudgetField::Initial, "当初予算"},
                {TBudgetField::Note2, "科目注記"}};
  }
}

int TBudgetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FBudget.Rows().size());
}

int TBudgetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FColumns.size());
}

// Decides whether a row is drawn as a total; the caller must have checked the row range. A level 0
// row with FlgG 111 is shaded on page 0 but not on page 1.
bool TBudgetTableModel::Shaded(int row) const {
  const totals::TAccountRow& r = FBudget.Rows()[size_t(row)].Row;
  if (!r.Level(0) && !r.Level(11)) return true;
  return FPage == 0 && (r.FlgG == 111 || r.FlgG == 131);
}

QVariant TBudgetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= FBudget.Rows().size()) return {};
  const totals::TBudgetRow& row = FBudget.Rows()[size_t(index.row())];
  const TBudgetField field = FieldOf(index.column());
  const auto amount = [&]() -> TAmount {
    switch (field) {
      case TBudgetField::Initial:
        return row.Row.Amounts[totals::bcInitial];
      case TBudgetField::Correction1:
        return row.Row.Amounts[totals::bcCorrection1];
      case TBudgetField::Correction2:
        return row.Row.Amounts[totals::bcCorrection2];
      case TBudgetField::Correction3:
        return row.Row.Amounts[totals::bcCorrection3];
      case TBudgetField::Correction4:
        return row.Row.Amounts[totals::bcCorrection4];
      case TBudgetField::Budget:
        return row.Row.Amounts[totals::bcBudget];
      case TBudgetField::Prior:
        return row.Row.Amounts[totals::bcPrior];
      case TBudgetField::Change:
        return row.Row.Amounts[totals::bcChange];
      case TBudgetField::Next:
        return row.Row.Amounts[totals::bcNext];
      case TBudgetField::NextChange:
        return row.Row.Amounts[totals::bcNextChange];
      default:
        return std::nullopt;
    }
  };
  // Found by exclusion, so a new text field must be added here or it will be right-aligned like an
  // amount.
  const bool money = field != TBudgetField::Code && field != TBudgetField::Name &&
                     field != TBudgetField::Note && field != TBudgetField::Note2;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (field == TBudgetField::Code) return QString::fromStdString(row.Row.Code);
      if (field == TBudgetField::Name) return QString::fromStdString(row.Row.Name);
      if (field == TBudgetField::Note) return QString::fromStdString(row.Note);
      if (field == TBudgetField::Note2) return QString::fromStdString(row.Note2);
      return role == Qt::EditRole ? EditText(amount()) : AmountText(amount());
    case Qt::TextAlignmentRole:
      if (money) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ForegroundRole:
      if (Shaded(index.row())) return QBrush(TOTAL_TEXT);
      return {};
    case Qt::BackgroundRole:
      // The first match wins: shaded row, then the budget column, then the initial column on page
      // 1, then striping of odd rows. QColor ignores the alpha byte of such a value, so these are
      // opaque.
      if (Shaded(index.row())) return QBrush(QColor(0xC1, 0xDE, 0xFD));
      if (field == TBudgetField::Budget) return QBrush(QColor(FPage == 0 ? 0xFFF2F0 : 0xD1FEEF));
      if (FPage == 1 && field == TBudgetField::Initial) return QBrush(QColor(0xD1FEEF));
      if (index.row() % 2 == 1) return QBrush(QColor(0xF0FBFF));
      return {};
    default:
      return {};
  }
}

QVariant TBudgetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= FColumns.size()) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(FColumns[size_t(section)].Title);
  if (role == Qt::FontRole &&
      (FieldOf(section) == TBudgetField::Initial || FieldOf(section) == TBudgetField::Next)) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  return {};
}

Qt::ItemFlags TBudgetTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Both page models share one budget object, so a grid accepts edits only while the budget's
  // active page is its own.
  if (FBudget.Page() == FPage && FBudget.CanEdit(size_t(index.row()), FieldOf(index.column()))) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool TBudgetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const TBudgetField field = FieldOf(index.column());
  if (field == TBudgetField::Note || field == TBudgetField::Note2) {
    // Notes are stored as typed, with no trimming or parsing; only amounts go through
    // ParseOrRefuse.
    if (!FBudget.SetNote(size_t(index.row()), field, value.toString().toStdString())) return false;
  } else {
    TAmount amount;
    if (!ParseOrRefuse(value, amount, FSink)) return false;
    if (!FBudget.SetAmount(size_t(index.row()), field, amount)) return false;
  }
  emit dataChanged(index, index);
  return true;
}

void TBudgetTableModel::Refresh() {
  beginResetModel();
  endResetModel();
}

}  // namespace app::reports
