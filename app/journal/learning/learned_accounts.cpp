/*
 * Answers an account choice from one learning table, or hands over to the account picker when
 * digits were typed or the list is asked for. The debit side works on all of WKTBL0, the credit
 * side on the WKTBL1 rows of one debit code, so SetDebitAccount must run before credit rows are
 * read or deleted. Digits gather in the type-ahead until Enter uses them.
 */
#include "app/journal/learning/learned_accounts.h"

#include <vector>

#include "app/journal/learning/renumber.h"
#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/table_fields.h"
#include "app/shell/component_tables.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app {

TLearnedAccounts::TLearnedAccounts(const korval::TKORVALDatabase& work, TLearnedSide side,
                                   TKamokuSel& picker, TShowPicker showPicker)
    : FSide(side),
      FPicker(picker),
      FShowPicker(std::move(showPicker)),
      FChart(NewTableOf(work, "kamoku")),
      FTable(NewTableOf(work, side == TLearnedSide::Debit ? "WKTBL0" : "WKTBL1")) {
  FChart->SetReadOnly(true);
  CreateStoredFields(*FTable, FFields);
  // The name is looked up in the chart through the row's code, while the table is still closed;
  // Prepare opens the chart first.
  AddLookupText(*FTable, FFields, "kamokumei", 40, *FChart, CodeField(), "code", "科目名");
}

TLearnedAccounts::~TLearnedAccounts() = default;

const char* TLearnedAccounts::CodeField() const noexcept {
  return FSide == TLearnedSide::Debit ? "code1" : "code2";
}

bool TLearnedAccounts::Prepare() {
  if (!FChart->Active()) FChart->Open();
  if (!FTable->Active()) FTable->Open();
  FTable->First();
  return !FTable->IsEmpty();
}

bool TLearnedAccounts::SetDebitAccount(const std::string& debitCode) {
  Prepare();
  FDebitCode = debitCode;
  // Both ends are the same code, so the emptiness test below concerns this debit account's rows,
  // not the whole table.
  FTable->SetRange({fw::Variant(debitCode)}, {fw::Variant(debitCode)});
  FTable->First();
  return !FTable->IsEmpty();
}

TLearnedStep TLearnedAccounts::KeyPress(char key) {
  if (key >= '0' && key <= '9') {
    FTypeAhead += key;
    return {};
  }
  if (key == '\x1b') return Cancel();
  if (key != '\r') return {};
  if (!FTypeAhead.empty()) {
    std::string nearest;
    // The swap clears the typed digits before the picker opens, so the next Enter takes a row
    // again.
    nearest.swap(FTypeAhead);
    return FromPicker(nearest);
  }
  if (FTable->IsEmpty()) return Cancel();
  return {
      true,
      {FTable->FieldByName(CodeField())->AsString(), FTable->FieldByName("kamokumei")->AsString()}};
}

TLearnedStep TLearnedAccounts::ListAccounts() {
  return FromPicker(FTable->IsEmpty() ? std::string()
                                      : FTable->FieldByName(CodeField())->AsString());
}

TLearnedStep TLearnedAccounts::FromPicker(const std::string& nearest) {
  korval::TKORVALTable& chart = FPicker.Table1();
  if (!chart.Active()) chart.Open();
  chart.FindNearest({fw::Variant(nearest)});
  FShowPicker(FPicker);
  // With no current row in the picker there is nothing to read, so this counts as a cancel.
  if (chart.IsEmpty() || chart.Eof()) return Cancel();
  return {true, {chart.FieldByName("code")->AsString(), chart.FieldByName("科目名")->AsString()}};
}

void TLearnedAccounts::DeleteCurrent() {
  if (FTable->IsEmpty()) return;
  korval::TKORVALDatabase& work = *FTable->Database();
  const std::string tableName = FTable->TableName();
  InTransaction(work, {tableName}, [&] {
    // The numbers are gathered after the delete: 1, 2, 3 without 2 leaves {1, 3}, which become 1,
    // 2.
    FTable->Delete();
    std::vector<int> present;
    for (FTable->First(); !FTable->Eof(); FTable->Next())
      present.push_back(FTable->FieldByName("renNo")->AsInteger());
    std::vector<fw::Variant> prefix;
    // Credit rows are numbered separately under each debit code, so that code precedes renNo.
    if (FSide == TLearnedSide::Credit) prefix.emplace_back(FDebitCode);
    RenumberInOrder(*FTable, prefix, present, "renNo");
  });
  FTable->First();
}

}  // namespace app
