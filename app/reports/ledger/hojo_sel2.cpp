/*
 * Keeps a cursor on the work sub-accounts and lets keys or a code move it. The choice is stored
 * nowhere else: the accessors read the row the cursor stands on, so they must be called before it
 * moves again. A second table over the accounts supplies the looked-up name and the account's
 * side.
 */
#include "app/reports/ledger/hojo_sel2.h"

#include "app/journal/pickers/pickers.h"
#include "app/journal/pickers/table_fields.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {

Thojo_SEL2::Thojo_SEL2(TDM& dm)
    : FTable3(dm.NewTable(dm.Work(), "kamoku")), FTable1(dm.NewTable(dm.Work(), "hojokamoku")) {
  FTable3->SetIndexName("");
  FTable3->Open();
  FTable1->SetIndexName("");
  // The fields are set up before the table opens. The lookup matches "kamoku_CD" here with "code"
  // in "kamoku", which is already open.
  CreateStoredFields(*FTable1, FFields);
  AddLookupText(*FTable1, FFields, "科目名", 40, *FTable3, "kamoku_CD", "code", "科目名");
  FTable1->SetReadOnly(true);
  FTable1->Open();
}

Thojo_SEL2::~Thojo_SEL2() = default;

void Thojo_SEL2::PositionAt(const std::string& code) { FTable1->FindNearest({fw::Variant(code)}); }

TPickerStep Thojo_SEL2::KeyPress(char key) {
  if (key >= '0' && key <= '9') {
    FTypeAhead += key;
    return TPickerStep::Stay;
  }
  if (key == '\r') {
    if (FTypeAhead.empty()) return TPickerStep::Close;
    FTable1->FindNearest({fw::Variant(FTypeAhead)});
    // Clearing the text lets the next Enter close the picker instead of searching again.
    FTypeAhead.clear();
    return TPickerStep::Stay;
  }
  if (FTypeAhead.empty()) FTable1->Next();
  return TPickerStep::Stay;
}

TPickerStep Thojo_SEL2::DblClick() const { return TPickerStep::Close; }

namespace {
std::string Text(const korval::TKORVALTable& table, const char* name) {
  // A closed or empty table has no current row to read, so it gives an empty text, as a null field
  // does.
  if (!table.Active() || table.IsEmpty()) return "";
  const fw::TField* field = table.FieldByName(name);
  return field->IsNull() ? "" : field->AsString();
}
}  // namespace

std::string Thojo_SEL2::AccountCode() const { return Text(*FTable1, "kamoku_CD"); }
std::string Thojo_SEL2::HojoCode() const { return Text(*FTable1, "hojo_CD"); }
std::string Thojo_SEL2::HojoName() const { return Text(*FTable1, "補助科目名"); }
std::string Thojo_SEL2::AccountName() const { return Text(*FTable1, "科目名"); }

std::string Thojo_SEL2::FlgC() const {
  const std::string code = AccountCode();
  // The search moves only the account table's cursor; the picked sub-account stays current.
  if (code.empty() || !FTable3->FindKey({fw::Variant(code)})) return "0";
  const fw::TField* flgC = FTable3->FieldByName("FlgC");
  return flgC->IsNull() ? "0" : std::to_string(flgC->AsInteger());
}

}  // namespace app::reports
