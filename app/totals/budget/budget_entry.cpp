/*
 * Drives the budget grid of the department shown: loads its rows into FRows, takes typed cells and
 * keeps the stored totals up to date. An edit passes CanEdit, changes the row in FRows and goes
 * straight to the table through WriteRow; the level totals follow only at the next CalcBudget.
 * CalcBudget works on the table itself and ends in ReadRows, which rebuilds FRows, so row indexes
 * taken earlier no longer count. FormShow has to run first, as it loads the inclusion flags and
 * the period that FormClose writes back.
 */
#include "app/totals/budget/budget_entry.h"

#include <memory>

#include "app/shell/data_module.h"
#include "app/totals/budget/consolidation.h"
#include "app/totals/budget/department_choice.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

namespace {

constexpr int32_t ACTIVITY = 2;  // "FlgB" of the activity statement's rows

// Text columns have no amount column and give an empty result, which makes SetAmount refuse them.
std::optional<size_t> ColumnOf(TBudgetField field) {
  switch (field) {
    case TBudgetField::Initial:
      return bcInitial;
    case TBudgetField::Correction1:
      return bcCorrection1;
    case TBudgetField::Correction2:
      return bcCorrection2;
    case TBudgetField::Correction3:
      return bcCorrection3;
    case TBudgetField::Correction4:
      return bcCorrection4;
    case TBudgetField::Budget:
      return bcBudget;
    case TBudgetField::Prior:
      return bcPrior;
    case TBudgetField::Change:
      return bcChange;
    case TBudgetField::Next:
      return bcNext;
    case TBudgetField::NextChange:
      return bcNextChange;
    default:
      return std::nullopt;
  }
}

// The amounts a user types on each page; the others are computed.
bool Typed(int page, TBudgetField field) {
  switch (field) {
    case TBudgetField::Initial:
    case TBudgetField::Correction1:
    case TBudgetField::Correction2:
    case TBudgetField::Correction3:
    case TBudgetField::Correction4:
    case TBudgetField::Prior:
      return page == 0;
    case TBudgetField::Next:
      return page == 1;
    default:
      return false;
  }
}

const char* const CHECK_FIELDS[4] = {"chk1", "chk2", "chk3", "chk4"};

}  // namespace

Tyosan::Tyosan(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

// ReadIncluded goes before CalcBudget because the row formula depends on the flags. Without a head
// row the kept dates stay as they were.
void Tyosan::FormShow() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  if (!head->IsEmpty()) {
    FFrom = head->FieldByName("自期日")->AsDateTime();
    FTo = head->FieldByName("至期日")->AsDateTime();
  }
  ReadIncluded();
  CalcBudget();
}

void Tyosan::FormClose() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Work(), "Head");
  head->Open();
  if (!head->IsEmpty()) {
    head->Edit();
    head->FieldByName("自期日")->SetAsDateTime(FFrom);
    head->FieldByName("至期日")->SetAsDateTime(FTo);
    head->Post();
  }
  CalcBudget();
}

void Tyosan::ReadIncluded() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  if (head->IsEmpty()) return;
  // The record is edited only when some flag is null; then only the null ones become true, so a
  // stored false survives.
  bool empty = false;
  for (size_t n = 0; n < 4; ++n) empty = empty || head->FieldByName(CHECK_FIELDS[n])->IsNull();
  if (empty) {
    head->Edit();
    for (const char* name : CHECK_FIELDS) {
      if (head->FieldByName(name)->IsNull()) head->FieldByName(name)->SetAsBoolean(true);
    }
    head->Post();
  }
  for (size_t n = 0; n < 4; ++n) FIncluded[n] = head->FieldByName(CHECK_FIELDS[n])->AsBoolean();
}

// `n` must be 1 to 4, while both arrays count from 0. No budget is recomputed here; the new flag
// takes effect at the next recalculation.
void Tyosan::SetIncluded(int n, bool value) {
  FIncluded[size_t(n - 1)] = value;
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  if (head->IsEmpty()) return;
  head->Edit();
  head->FieldByName(CHECK_FIELDS[n - 1])->SetAsBoolean(value);
  head->Post();
}

// Two passes: the row formula over the whole table, then the level totals of the current
// department, whose rows are read after the first pass and so build on the budgets just posted.
void Tyosan::CalcBudget() {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  // The corrections' inclusion holds for every department and statement.
  {
    const std::vector<std::string>& names = BudgetColumns();
    std::vector<fw::TField*> fields;
    for (size_t c = 0; c < bcRolledUp; ++c) fields.push_back(table->FieldByName(names[c]));
    for (table->First(); !table->Eof(); table->Next()) {
      TAccountRow row;
      for (fw::TField* field : fields) {
        row.Amounts.push_back(field->IsNull() ? TAmount() : TAmount(field->AsCurrency()));
      }
      row.Stored = row.Amounts;
      ApplyRowFormula(row, FIncluded);
      // An amount stored as 0 differs from an empty one. A budget of 0 left by the roll-up is
      // therefore posted as empty here, and FillZeros makes it 0 again in the current department's
      // activity rows.
      if (row.Amounts == row.Stored) continue;
      table->Edit();
      for (size_t c : {size_t(bcBudget), size_t(bcChange), size_t(bcNextChange)}) {
        if (row.Amounts[c]) {
          fields[c]->SetAsCurrency(*row.Amounts[c]);
        } else {
          fields[c]->Clear();
        }
      }
      table->Post();
    }
  }
  const int32_t department = FDM.State().BumonNo;
  std::vector<TAccountRow> rows = ReadAccountRows(*table, department, ACTIVITY, BudgetColumns());
  RollUpBudget(rows, FIncluded, FDM.State().KamokuOrderFwd);
  WriteAccountRows(*table, department, BudgetColumns(), rows);
  ReadRows();
}

// For a kind 0 department the order is fixed: copy to the work tables, sum there, then take over
// block 0. FSide is reset before CalcBudget, whose ReadRows filters by it.
void Tyosan::RefreshBudget() {
  if (FDM.State().BumonKind == 0) {
    TCalc5Consolidation calc5(FDM);
    calc5.WKDataCopy();
    calc5.Goukei();
    FSide = TBudgetSide::All;
    CopyConsolidatedBudget();
  }
  CalcBudget();
}

// "予算増減額２" is not copied, since the CalcBudget that follows derives it. On a key mismatch the
// message appears and the department's rows stay as they are.
void Tyosan::CopyConsolidatedBudget() {
  CopyConsolidated(FDM, FSink, FDM.State().BumonNo,
                   {"Mkamoku",
                    {"当初予算", "補正額１", "補正額２", "補正額３", "補正額４", "補正額５", "予算",
                     "次年度予算", "前年度予算", "予算増減額"},
                    ACTIVITY,
                    "WM科目とAM科目が一致していません。"});
}

bool Tyosan::ChooseDepartment(int32_t code) {
  RefreshBudget();
  // The qualifier is needed: inside the class the plain name finds this one-parameter method.
  if (!totals::ChooseDepartment(FDM, code)) {
    FSink.Show("計算は中止されました。", "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    ReadRows();
    return false;
  }
  FSide = TBudgetSide::All;
  RefreshBudget();
  return true;
}

void Tyosan::SetSide(TBudgetSide side) {
  RefreshBudget();
  // Set after the refresh, because RefreshBudget puts a kind 0 department back to All.
  FSide = side;
  ReadRows();
}

void Tyosan::SetPage(int page) {
  FPage = page;
  CalcBudget();
}

bool Tyosan::SummaryDepartment() const {
  const TAppState& state = FDM.State();
  return state.BumonKind == 0 || state.BumonNo == 0;
}

void Tyosan::ReadRows() {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  const int32_t department = FDM.State().BumonNo;
  const fw::Variant block{int16_t(department)};
  std::vector<TAccountRow> rows = ReadAccountRows(*table, department, ACTIVITY, BudgetColumns());
  FRows.clear();
  for (TAccountRow& row : rows) {
    // A row without FlgC equals neither 1 nor 0, so it appears under All only.
    if (FSide == TBudgetSide::Income && row.FlgC != 1) continue;
    if (FSide == TBudgetSide::Expense && row.FlgC != 0) continue;
    TBudgetRow entry{std::move(row), "", ""};
    // The key comes from entry.Row, as `row` has been moved from. The notes are not part of
    // TAccountRow and need this second lookup.
    if (table->FindKey({block, fw::Variant(entry.Row.Code)})) {
      entry.Note = table->FieldByName("注記")->AsString();
      entry.Note2 = table->FieldByName("注記２")->AsString();
    }
    FRows.push_back(std::move(entry));
  }
}

bool Tyosan::CanEdit(size_t index, TBudgetField field) const {
  if (index >= FRows.size()) return false;
  // The notes are the department's own, also on a summary department.
  if (field == TBudgetField::Note) return FPage == 0;
  if (field == TBudgetField::Note2) return FPage == 1;
  if (!Typed(FPage, field) || SummaryDepartment()) return false;
  const TAccountRow& row = FRows[index].Row;
  // Only levels 0 and 11 take amounts. An empty FlgG matches neither number below and locks
  // nothing.
  if (!row.Level(0) && !row.Level(11)) return false;
  if (FPage == 0 && (row.FlgG == 111 || row.FlgG == 131)) return false;
  return true;
}

bool Tyosan::SetAmount(size_t index, TBudgetField field, TAmount amount) {
  const std::optional<size_t> column = ColumnOf(field);
  if (!column || !CanEdit(index, field)) return false;
  FRows[index].Row.Amounts[*column] = amount;
  WriteRow(FRows[index]);
  return true;
}

bool Tyosan::SetNote(size_t index, TBudgetField field, const std::string& text) {
  if (!CanEdit(index, field)) return false;
  (field == TBudgetField::Note ? FRows[index].Note : FRows[index].Note2) = text;
  WriteRow(FRows[index]);
  return true;
}

void Tyosan::Enter(size_t index) {
  if (index >= FRows.size() || SummaryDepartment()) return;
  TAccountRow& row = FRows[index].Row;
  // The first page can change the budget, so it needs the full formula; the next year's page can
  // only move "予算増減額２".
  if (FPage == 0) {
    ApplyRowFormula(row, FIncluded);
  } else {
    ApplyNextYearFormula(row);
  }
  WriteRow(FRows[index]);
}

// Writes all rolled-up columns and both notes, changed or not; an empty amount clears its field. A
// row that is no longer found is skipped.
void Tyosan::WriteRow(const TBudgetRow& entry) {
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mkamoku");
  table->Open();
  const std::vector<std::string>& names = BudgetColumns();
  if (!table->FindKey({fw::Variant(int16_t(FDM.State().BumonNo)), fw::Variant(entry.Row.Code)})) {
    return;
  }
  table->Edit();
  for (size_t c = 0; c < bcRolledUp; ++c) {
    fw::TField& field = *table->FieldByName(names[c]);
    if (entry.Row.Amounts[c]) {
      field.SetAsCurrency(*entry.Row.Amounts[c]);
    } else {
      field.Clear();
    }
  }
  table->FieldByName("注記")->SetAsString(entry.Note);
  table->FieldByName("注記２")->SetAsString(entry.Note2);
  table->Post();
}

}  // namespace app::totals
