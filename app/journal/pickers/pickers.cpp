/*
 * Decides which rows of three table-backed pickers may be chosen and turns keys and double-clicks
 * into Stay or Close. Each model owns its table and prepares its order and filter in the
 * constructor; the account and department tables are opened by the caller, the sub-account one by
 * SetAccount if needed. No choice is stored: the answer is the table's cursor, so whatever moves
 * the cursor changes what the caller reads.
 */
#include "app/journal/pickers/pickers.h"

#include "app/journal/pickers/table_fields.h"
#include "app/shell/component_tables.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// A column the table lacks reads as 0, which the selection rules treat like an unset flag.
int32_t IntOf(korval::TKORVALTable& table, const char* name) {
  fw::TField* field = table.FindField(name);
  return field == nullptr ? 0 : field->AsInteger();
}

bool IsDigit(char key) noexcept { return key >= '0' && key <= '9'; }

}  // namespace

bool KamokuSelectable(const TAccountFlags& flags) noexcept {
  if (flags.FlgA != 0) return false;
  switch (flags.FlgG) {
    case 110:
    case 112:
    case 119:
    case 120:
    case 31:
    case 41:
      return false;
    default:
      break;
  }
  if (flags.FlgH == 130) return false;
  // Both conditions must hold: FlgB 1 with FlgG 905 is refused, while FlgB 2 with 905 or FlgB 1
  // with 920 passes.
  return !(flags.FlgB == 1 && flags.FlgG >= 901 && flags.FlgG <= 919);
}

TRowPaint KamokuRowPaint(const TAccountFlags& flags) noexcept {
  if (flags.FlgD == 1) return TRowPaint::Red;
  return KamokuSelectable(flags) ? TRowPaint::Normal : TRowPaint::Blue;
}

// TKamokuSel

TKamokuSel::TKamokuSel(const korval::TKORVALDatabase& data) : FTable1(NewTableOf(data, "kamoku")) {
  FTable1->SetIndexName("");  // the primary index: code
  FTable1->SetReadOnly(true);
  // Only stores the condition; rows are hidden once SetChosenOnly turns filtering on.
  FTable1->SetFilter("FlgJ=1");
}

TKamokuSel::~TKamokuSel() = default;

TAccountFlags TKamokuSel::CurrentFlags() const {
  TAccountFlags flags;
  // The -1 fails KamokuSelectable's first test, so Enter and double-click cannot close on a closed
  // or empty table.
  if (!FTable1->Active() || FTable1->IsEmpty()) {
    flags.FlgA = -1;  // no row: nothing to choose
    return flags;
  }
  flags.FlgA = IntOf(*FTable1, "FlgA");
  flags.FlgB = IntOf(*FTable1, "FlgB");
  flags.FlgD = IntOf(*FTable1, "FlgD");
  flags.FlgG = IntOf(*FTable1, "FlgG");
  flags.FlgH = IntOf(*FTable1, "FlgH");
  return flags;
}

// Typing 5, 2, Enter with 52100 as the nearest code moves there and empties the buffer; a second
// Enter then closes. While digits wait, any key but a digit or Enter is ignored.
TPickerStep TKamokuSel::KeyPress(char key) {
  if (IsDigit(key)) {
    FTypeAhead += key;
    return TPickerStep::Stay;
  }
  if (FTypeAhead.empty()) {
    // An unselectable row falls through to Next, so repeated Enter walks down past totals.
    if (key == '\r' && CurrentSelectable()) return TPickerStep::Close;
    FTable1->Next();
    return TPickerStep::Stay;
  }
  if (key == '\r') {
    FTable1->FindNearest({fw::Variant(FTypeAhead)});
    FTypeAhead.clear();
  }
  return TPickerStep::Stay;
}

TPickerStep TKamokuSel::DblClick() const {
  return CurrentSelectable() ? TPickerStep::Close : TPickerStep::Stay;
}

void TKamokuSel::SetChosenOnly(bool value) { FTable1->SetFilteredValue(value); }

bool TKamokuSel::ChosenOnly() const { return FTable1->Filtered(); }

// THojoSel

THojoSel::THojoSel(const korval::TKORVALDatabase& work) : FTable1(NewTableOf(work, "hojokamoku")) {
  // The account must lead the index, because SetAccount limits the range by that field alone.
  FTable1->SetIndexFieldNames("kamoku_CD;hojo_CD");
}

THojoSel::~THojoSel() = default;

void THojoSel::SetAccount(const std::string& kamokuCode) {
  if (!FTable1->Active()) FTable1->Open();
  FTable1->SetRange({fw::Variant(kamokuCode)}, {fw::Variant(kamokuCode)});
}

// TBumonSel

TBumonSel::TBumonSel(const korval::TKORVALDatabase& data, fw::TMessageSink& sink)
    : FBumonTB(NewTableOf(data, "BUMON")), FSink(sink) {
  FBumonTB->SetIndexName("");  // the primary index: code
  FBumonTB->SetFilter("code>0");
  CreateStoredFields(*FBumonTB, FFields);
  fw::TField* shownName = AddCalculatedText(*FBumonTB, FFields, "部門名", 40);
  // The handler keeps a raw pointer to the calculated field, so it must not run once that field is
  // gone.
  FBumonTB->OnCalcFields = [shownName](fw::TDataSet& dataSet) {
    if (dataSet.FieldByName("code")->AsInteger() == 0)
      shownName->SetAsString(picker_text::COMMON_BUMON_NAME);
    else
      shownName->SetAsString(dataSet.FieldByName("Bumonmei")->AsString());
  };
}

TBumonSel::~TBumonSel() = default;

void TBumonSel::SetHideCommon(bool value) { FBumonTB->SetFilteredValue(value); }

bool TBumonSel::CurrentAcceptable() const {
  // Without this check, a missing row read as code 0 could pass for department 0.
  if (!FBumonTB->Active() || FBumonTB->IsEmpty()) return false;
  return IntOf(*FBumonTB, "F1") == 1 || IntOf(*FBumonTB, "code") == 0;
}

// Looks at F1 alone, so department 0 with F1 0 is blue although it can be chosen.
TRowPaint TBumonSel::CurrentPaint() const {
  return IntOf(*FBumonTB, "F1") == 1 ? TRowPaint::Normal : TRowPaint::Blue;
}

TPickerStep TBumonSel::KeyPress(char key) const {
  return key == '\r' ? DblClick() : TPickerStep::Stay;
}

TPickerStep TBumonSel::DblClick() const {
  if (CurrentAcceptable()) return TPickerStep::Close;
  FSink.Show(picker_text::BUMON_REFUSED, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  return TPickerStep::Stay;
}

}  // namespace app
