/*
 * Keeps a dataset's field and index definitions as named items and turns a field definition into a
 * live field. SetName searches the owning collection, so two definitions cannot share a non-empty
 * name, letters folded. Setters such as SetSize call Changed, and the collection's Update hook
 * clears FUpdated; TFieldDefs::Add and both Assign methods group their changes between BeginUpdate
 * and EndUpdate. Index lookup by fields first refreshes the definitions from the dataset, then
 * tries exact lists before leading ones.
 */
#include "platform/dataset/field_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/names.h"

namespace fw {

void TNamedItem::SetName(std::string name) {
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  // Comparing with the item's own name first lets Name become NAME; IndexOf would otherwise find
  // this very item and refuse it. Empty names skip the check because a freshly added item has none
  // yet.
  if (defs != nullptr && !name.empty() && !SameName(name, FName) && defs->IndexOf(name) >= 0) {
    DatabaseErrorFmt(msg::SDuplicateName, {name, defs->ClassName()}, defs->DataSet());
  }
  FName = std::move(name);
  Changed(false);
}

TDefCollection::TDefCollection(TDataSet* dataSet) : TCollection(dataSet), FDataSet(dataSet) {}

int TDefCollection::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(static_cast<TNamedItem*>(Item(i))->Name(), name)) return i;
  }
  return -1;
}

TNamedItem* TDefCollection::FindItem(std::string_view name) const {
  const int index = IndexOf(name);
  return index >= 0 ? static_cast<TNamedItem*>(Item(index)) : nullptr;
}

// Drops the flag whichever item changed, so Updated() is true only when no change has been
// reported since SetUpdated(true).
void TDefCollection::Update(TCollectionItem*) { FUpdated = false; }

// --- TFieldDef ----------------------------------------------------------------

int DefaultFieldSize(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      return 20;
    case TFieldType::ftBCD:
      return 4;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return 16;
    case TFieldType::ftArray:
      return 10;
    case TFieldType::ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Sizes are not checked when set: SetSize and SetDataType store them as they are, so a caller that
// needs a valid size has to call this itself. A string of 512 passes and 513 raises the error; an
// integer passes with 0 and fails with 4.
void CheckFieldSize(TFieldType type, int size) {
  const uint16_t value = static_cast<uint16_t>(size);
  bool ok = false;
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      ok = value >= 1 && value <= 512;
      break;
    case TFieldType::ftBCD:
      ok = value <= 32;
      break;
    default:
      ok = value == 0;
      break;
  }
  if (!ok) DatabaseError(msg::SInvalidFieldSize);
}

void TFieldDef::SetDataType(TFieldType type) {
  FDataType = type;
  FPrecision = 0;
  // Overwrites a size set earlier, so the type has to be set before the size: SetSize(30) followed
  // by SetDataType(ftString) leaves 20.
  FSize = DefaultFieldSize(type);
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  FSize = size;
  Changed(false);
}

void TFieldDef::SetAttributes(uint8_t attributes) {
  FAttributes = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (FAttributes | faRequired) : (FAttributes & ~faRequired));
}

TField* TFieldDef::CreateField(TComponent& owner) {
  auto* defs = static_cast<TDefCollection*>(Collection());
  TDataSet* dataSet = defs != nullptr ? defs->DataSet() : nullptr;
  // A dataset may choose its own class for a type; without a dataset the standard table decides,
  // and that gives null for a type such as ftADT.
  const TFieldFactory factory =
      dataSet != nullptr ? dataSet->GetFieldClass(FDataType) : DefaultFieldClass(FDataType);
  if (factory == nullptr) DatabaseErrorFmt(msg::SUnknownFieldType, {Name()});
  std::unique_ptr<TField> field = factory(&owner);
  // Name, size and flags go in before SetDataSet, because binding is where the dataset can refuse
  // the field, for instance for a name it already has.
  field->SetSize(FSize);
  field->SetFieldName(Name());
  field->SetRequired(Required());
  field->SetReadOnly((FAttributes & faReadonly) != 0);
  if (auto* text = dynamic_cast<TStringField*>(field.get())) {
    text->SetFixedChar((FAttributes & faFixed) != 0 || FDataType == TFieldType::ftFixedChar);
  }
  if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->SetSize(FSize);
  field->SetDataSet(dataSet);  // may refuse; the field is then freed here
  TField* result = field.get();
  owner.InsertComponent(std::move(field));
  return result;
}

void TFieldDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TFieldDef*>(&source);
  if (def == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  FFieldNo = def->FFieldNo;
  // Checks against this item's own collection, so copying a named definition onto another item of
  // the same collection is refused.
  SetName(def->Name());
  // Written straight to the members: SetDataType would reset the precision and replace the size
  // with the type's default.
  FDataType = def->FDataType;
  FSize = def->FSize;
  FPrecision = def->FPrecision;
  FAttributes = def->FAttributes;
  if (collection != nullptr) collection->EndUpdate();
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // SetName accepts an empty name, so it has to be caught here, before an item exists.
  if (name.empty()) {
    DatabaseError(msg::SFieldNameMissing, DataSet());
  }
  BeginUpdate();
  TFieldDef* def = AddFieldDef();
  try {
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);  // 0 included: Add says exactly what it adds
    def->SetRequired(required);
  } catch (...) {
    // The new item is already in the collection when SetName refuses a duplicate, so it is taken
    // out again, and the update is closed on this path too.
    Delete(def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  auto* def = static_cast<TFieldDef*>(FindItem(name));
  if (def == nullptr) {
    DatabaseErrorFmt(msg::SFieldNotFound, {name}, DataSet());
  }
  return def;
}

std::unique_ptr<TCollectionItem> TFieldDefs::CreateItem() {
  return std::make_unique<TFieldDef>(this);
}

// --- TIndexDef ----------------------------------------------------------------

void TIndexDef::SetFields(std::string fields) {
  // Field list and expression share FFields, so the same text still counts as a change while
  // ixExpression is set: it turns the expression into a field list.
  if (fields != FFields || (FOptions & ixExpression) != 0) {
    FOptions &= ~ixExpression;
    FFields = std::move(fields);
    Changed(false);
  }
}

void TIndexDef::SetDescFields(std::string fields) {
  if (fields == FDescFields) return;
  if (!fields.empty()) FOptions |= ixDescending;
  FDescFields = std::move(fields);
  Changed(false);
}

void TIndexDef::SetOptions(uint8_t options) {
  if (options == FOptions) return;
  FOptions = options;
  // With ixDescending and no descending list, the current fields all become descending.
  // TIndexDefs::Add therefore calls SetFields before SetOptions; the other order would copy an
  // empty list and lose ixExpression, which SetFields clears.
  if ((FOptions & ixDescending) != 0 && FDescFields.empty()) FDescFields = FFields;
  Changed(false);
}

std::string TIndexDef::DisplayName() const {
  if (Name().empty() && (FOptions & ixPrimary) != 0) return "<Primary>";
  return Name();
}

void TIndexDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TIndexDef*>(&source);
  if (def == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  SetName(def->Name());
  FFields = def->FFields;
  FDescFields = def->FDescFields;
  FOptions = def->FOptions;
  if (collection != nullptr) collection->EndUpdate();
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, uint8_t options) {
  if (IndexOf(name) >= 0) {
    DatabaseErrorFmt(msg::SDuplicateIndexName, {name}, DataSet());
  }
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  return def;
}

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  auto* def = static_cast<TIndexDef*>(FindItem(name));
  if (def == nullptr) {
    DatabaseErrorFmt(msg::SIndexNotFound, {name}, DataSet());
  }
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
  UpdateDefs();
  auto eligible = [caseInsensitive](const TIndexDef& def) {
    if ((def.Options() & ixExpression) != 0) return false;
    return !caseInsensitive || (def.Options() & ixCaseInsensitive) != 0;
  };
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if (eligible(*def) && SameName(def->Fields(), fields)) return def;
  }
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if (!eligible(*def)) continue;
    const std::string list = def->Fields();
    if (list.size() < fields.size() ||
        !SameName(std::string_view(list).substr(0, fields.size()), fields)) {
      continue;
    }
    // The match has to end at a field boundary. In the list SNo;Sub_No, SNo is followed by a
    // semicolon and fits, while SN is followed by an o and does not.
    if (list.size() == fields.size() || list[fields.size()] == ';') return def;
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) {
    DatabaseErrorFmt(msg::SNoIndexForFields, {fields}, DataSet());
  }
  return def;
}

void TIndexDefs::UpdateDefs() {
  if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

std::unique_ptr<TCollectionItem> TIndexDefs::CreateItem() {
  return std::make_unique<TIndexDef>(this);
}

}  // namespace fw
