/*
 * Handles the opening balances, where an amount is either typed on the account itself or built
 * from its sub-accounts. Rows are put in debit-then-credit order on reading, and the level totals
 * and side totals are formed on that order. A sub-account edit changes only its own row; closing
 * the sub-accounts carries their sum to the account, and a recalculation carries it on to the
 * totals.
 */
#include "app/totals/budget/openings.h"

#include <algorithm>
#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::totals {

namespace {

std::unique_ptr<korval::TKORVALTable> OpenSubAccounts(TDM& dm, int32_t department,
                                                      const std::string& code) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Data(), "Mhojokamoku");
  table->Open();
  const fw::Variant block{int16_t(department)}, account{code};
  // Both bounds are the same two leading key fields, which leaves just the sub-accounts of this
  // account in this department.
  table->SetRange({block, account}, {block, account});
  return table;
}

}  // namespace

std::vector<TAccountRow> Tkurikoshi::ReadRows() {
  std::vector<TAccountRow> rows = TFiguresEntry::ReadRows();
  // The debit side first, then the credit side, each in code order.
  std::stable_sort(rows.begin(), rows.end(), [](const TAccountRow& a, const TAccountRow& b) {
    // The stable sort keeps code order within a side. RollUpOpenings depends on the debit side
    // coming first; rows without a side go ahead of both.
    return a.FlgC.value_or(-1) < b.FlgC.value_or(-1);
  });
  return rows;
}

void Tkurikoshi::RollUp(std::vector<TAccountRow>& rows) {
  RollUpOpenings(rows, FDM.State().KamokuOrderFwd);
  FTotals = OpeningTotals(rows);
}

std::vector<TConsolidatedCopy> Tkurikoshi::Copies() const {
  return {{"Mkamoku", {"期首繰越"}, 1, "WM科目とAM科目が一致していません。"},
          {"Mhojokamoku", {"期首繰越"}, 0, "WM補助科目とAM補助科目が一致していません。"}};
}

bool Tkurikoshi::CanEdit(size_t index) const {
  if (index >= FRows.size() || !InputDepartment()) return false;
  const TAccountRow& row = FRows[index];
  return (row.Level(0) || row.Level(10)) && row.FlgD != 1 && row.FlgE != 10;
}

void Tkurikoshi::Enter() {
  // Read from the table and not from FRows, which lacks the zero rows while they are hidden. Level
  // totals are not formed again here.
  std::vector<TAccountRow> rows = ReadRows();
  FTotals = OpeningTotals(rows);
  WriteRows(rows);
  ShowRows();
}

bool Tkurikoshi::HasSubAccounts(size_t index) const {
  return index < FRows.size() && FRows[index].FlgD == 1;
}

std::vector<TSubAccountRow> Tkurikoshi::SubAccounts(size_t index) {
  std::vector<TSubAccountRow> list;
  if (!HasSubAccounts(index)) return list;
  std::unique_ptr<korval::TKORVALTable> table =
      OpenSubAccounts(FDM, FDM.State().BumonNo, FRows[index].Code);
  for (table->First(); !table->Eof(); table->Next()) {
    const fw::TField& amount = *table->FieldByName("期首繰越");
    list.push_back({table->FieldByName("hojo_CD")->AsString(),
                    table->FieldByName("補助科目名")->AsString(),
                    amount.IsNull() ? TAmount() : TAmount(amount.AsCurrency())});
  }
  return list;
}

bool Tkurikoshi::SetSubAccount(size_t index, const std::string& hojo, TAmount amount) {
  if (!HasSubAccounts(index) || !CanEditSubAccounts()) return false;
  std::unique_ptr<korval::TKORVALTable> table = FDM.NewTable(FDM.Data(), "Mhojokamoku");
  table->Open();
  if (!table->FindKey({fw::Variant(int16_t(FDM.State().BumonNo)), fw::Variant(FRows[index].Code),
                       fw::Variant(hojo)})) {
    // An unknown sub-account is refused, not created.
    return false;
  }
  table->Edit();
  if (amount) {
    table->FieldByName("期首繰越")->SetAsCurrency(*amount);
  } else {
    table->FieldByName("期首繰越")->Clear();
  }
  table->Post();
  return true;
}

// Empty sub-accounts count as 0, so an account whose sub-accounts are all empty gets 0: 60000 and
// 40000 give 100000. Only the account's own row is posted.
void Tkurikoshi::SubAccountsClosed(size_t index) {
  if (!HasSubAccounts(index)) return;
  rtl::TCurrency sum;
  for (const TSubAccountRow& sub : SubAccounts(index)) sum += ValueOf(sub.Amount);
  FRows[index].Amounts[0] = sum;
  WriteRows({FRows[index]});
  FRows[index].Stored = FRows[index].Amounts;
}

}  // namespace app::totals
