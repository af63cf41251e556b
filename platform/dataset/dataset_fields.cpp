// TDataSet: the field list, binding fields to the record layout, reading and
// writing field values, calculated and lookup fields.

#include <algorithm>
#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/names.h"
#include "platform/dataset/strings.h"

namespace fw {

namespace {

// A declared field fits a definition of the same type, or of a type with
// the same native form.
bool TypesMatch(TFieldType field, TFieldType def) {
  if (field == def) return true;
  if (IsStringFieldType(field) && IsStringFieldType(def)) return true;
  if (IsBlobFieldType(field) && IsBlobFieldType(def)) return true;
  // Integer and auto-increment pair up in either direction, as do float and currency. Pairs across
  // groups, such as ftInteger with ftFloat, fail, and BindFields then raises a type mismatch.
  const auto isInt32 = [](TFieldType t) {
    return t == TFieldType::ftInteger || t == TFieldType::ftAutoInc;
  };
  const auto isDouble = [](TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency;
  };
  return (isInt32(field) && isInt32(def)) || (isDouble(field) && isDouble(def));
}

}  // namespace

// Append order matters: it is the index order of Fields() and the order in which BindFields hands
// out calculated-field offsets. The back pointer is set before the event, so listeners already see
// the field attached.
void TDataSet::AddField(TField* field) {
  FFields.push_back(field);
  field->FDataSet = this;
  DataEvent(TDataEvent::deFieldListChange, 0);
}

// Detaches the field without freeing it. The list event is held back while the dataset is being
// destroyed.
void TDataSet::RemoveField(TField* field) {
  std::erase(FFields, field);
  field->FDataSet = nullptr;
  if (!Destroying()) DataEvent(TDataEvent::deFieldListChange, 0);
}

TField* TDataSet::Fields(int index) const {
  // The range test comes before the cast, because a negative index turned into size_t would become
  // a huge one.
  if (index < 0 || index >= FieldCount()) DatabaseError(msg::SFieldIndexError, this);
  return FFields[size_t(index)];
}

// A linear scan in list order, so the first match wins. Null means no match; FieldByName turns
// that into an error.
TField* TDataSet::FindField(std::string_view name) const {
  for (TField* field : FFields) {
    if (SameName(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(msg::SFieldNotFound, {name}, this);
  return field;
}

// One unknown name raises, so a returned list has a non-null field for each name, in the order
// given.
std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> fields;
  for (const std::string& name : SplitNames(names)) fields.push_back(FieldByName(name));
  return fields;
}

void TDataSet::GetFieldNames(TStringList& list) const {
  list.Clear();
  for (TField* field : FFields) list.Add(field->FieldName());
}

// The shape of the result depends on the number of names: one name gives the bare value, several
// give an array in name order.
Variant TDataSet::FieldValues(std::string_view names) const {
  const std::vector<TField*> fields = GetFieldList(names);
  if (fields.size() == 1) return fields[0]->Value();
  Variant::TArray values;
  values.reserve(fields.size());
  for (TField* field : fields) values.push_back(field->Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const Variant& values) {
  const std::vector<TField*> fields = GetFieldList(names);
  if (fields.size() == 1) {
    fields[0]->SetValue(values);
    return;
  }
  // Values pair with fields by position and the shorter list decides: three items for "ID;VALUE"
  // set two fields, one item sets just ID. If a later write raises, the earlier ones are not
  // undone here.
  const Variant::TArray& items = values.Items();
  for (size_t i = 0; i < fields.size() && i < items.size(); ++i) fields[i]->SetValue(items[i]);
}

TFieldFactory TDataSet::GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* def = FFieldDefs->Items(i);
    if (def->DataType() == TFieldType::ftUnknown || (def->Attributes() & faHiddenCol) != 0) {
      continue;
    }
    def->CreateField(*this);
  }
}

void TDataSet::DestroyFields() {
  while (!FFields.empty()) {
    TField* field = FFields.back();
    // The field leaves the list and loses its back pointer before it may be destroyed, so the list
    // holds no dangling pointer. Fields with another owner survive, detached.
    FFields.pop_back();
    field->FDataSet = nullptr;
    if (field->Owner() == this) DestroyComponent(field);
  }
}

void TDataSet::BindFields(bool binding) {
  // Unbinding leaves this at zero, which makes GetFieldData and GetCalcFields return early.
  FCalcFieldsSize = 0;
  for (TField* field : FFields) {
    if (!binding) {
      field->Bind(0, 0);
      continue;
    }
    if (field->IsCalcOrLookup()) {
      if (field->FieldKind() == TFieldKind::fkLookup &&
          (field->LookupDataSet() == nullptr || field->KeyFields().empty() ||
           field->LookupKeyFields().empty() || field->LookupResultField().empty())) {
        DatabaseErrorFmt(msg::SLookupInfoError, {field->DisplayName()}, this);
      }
      // Calculated and lookup fields have no place in the stored record, so they get field number
      // -1 and an offset into the calculated area. Each takes its data size plus one flag byte:
      // sizes 4 and 8 give offsets 0 and 5 and a total of 14.
      field->Bind(-1, FCalcFieldsSize);
      FCalcFieldsSize += field->DataSize() + 1;
      continue;
    }
    TFieldDef* def = FFieldDefs->Find(field->FieldName());
    if (!TypesMatch(field->DataType(), def->DataType())) {
      DatabaseErrorFmt(msg::SFieldTypeMismatch, {field->DisplayName()}, this);
    }
    // The record layout follows the definitions: a declared field takes the
    // definition's size so its reads and writes cover exactly its bytes.
    if (IsStringFieldType(def->DataType()) || def->DataType() == TFieldType::ftBytes ||
        def->DataType() == TFieldType::ftVarBytes || def->DataType() == TFieldType::ftBCD) {
      field->SetSize(def->Size());
    }
    field->Bind(def->FieldNo(), 0);
  }
}

// --- Field values ------------------------------------------------------------------

bool TDataSet::ReadCalcField(TRecordBuffer buffer, TField& field, std::span<uint8_t> data) {
  // The calculated area follows the record's own bytes. With a record size of 20 and an offset of
  // 5, the flag is byte 25 and the value starts at 26. A zero flag means null, and an empty span
  // just asks whether there is a value.
  const uint8_t* p = buffer + GetRecordSize() + field.Offset();
  if (p[0] == 0) return false;
  if (!data.empty())
    std::memcpy(data.data(), p + 1, std::min(data.size(), size_t(field.DataSize())));
  return true;
}

void TDataSet::WriteCalcField(TRecordBuffer buffer, TField& field, std::span<const uint8_t> data) {
  uint8_t* p = buffer + GetRecordSize() + field.Offset();
  const size_t size = size_t(field.DataSize());
  // Empty data stores null. The value bytes are cleared first, so 2 bytes written to a 4-byte
  // field leave the last two zero rather than stale.
  p[0] = data.empty() ? 0 : 1;
  std::memset(p + 1, 0, size);
  if (!data.empty()) std::memcpy(p + 1, data.data(), std::min(data.size(), size));
}

bool TDataSet::GetFieldData(TField& field, std::span<uint8_t> buffer) {
  if (!field.IsCalcOrLookup()) return false;
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || FCalcFieldsSize == 0) return false;
  return ReadCalcField(record, field, buffer);
}

bool TDataSet::GetFieldData(int, std::span<uint8_t>) { return false; }

int TDataSet::GetBlobFieldData(int, std::vector<uint8_t>&) { return 0; }

void TDataSet::StoreFieldData(TField&, std::span<const uint8_t>) {}

void TDataSet::CheckFieldWriteState() const {
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
      return;
    default:
      DatabaseError(msg::SNotEditModes, this);
  }
}

// The state is checked before anything is touched. Calculated values then go straight into the
// active buffer, while stored fields pass the read-only test and validation first.
void TDataSet::SetFieldData(TField& field, std::span<const uint8_t> buffer) {
  CheckFieldWriteState();
  if (FState == TDataSetState::dsSetKey && field.FieldNo() < 0) {
    DatabaseErrorFmt(msg::SNotIndexField, {field.DisplayName()}, this);
  }
  if (field.IsCalcOrLookup()) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record != nullptr) WriteCalcField(record, field, buffer);
  } else {
    // CheckFieldWriteState lets dsCalcFields through for calculated fields; a stored field must
    // not change while they are being computed.
    if (FState == TDataSetState::dsCalcFields) DatabaseError(msg::SNotEditModes, this);
    if (field.ReadOnly() && FState != TDataSetState::dsSetKey &&
        FState != TDataSetState::dsFilter) {
      DatabaseErrorFmt(msg::SFieldReadOnly, {field.DisplayName()}, this);
    }
    // Validation runs before the store, so a value it rejects by raising never reaches the record.
    field.Validate(buffer);
    StoreFieldData(field, buffer);
  }
  if (FState != TDataSetState::dsCalcFields && FState != TDataSetState::dsFilter &&
      FState != TDataSetState::dsNewValue) {
    // The field's address travels as the event's integer argument.
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  DatabaseErrorFmt(msg::SNoBlobSupport, {field.DisplayName()}, this);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField& field) {
  // The guard lives until the value has been read, so the temporary state covers the whole read.
  TStateGuard guard(*this, state);
  return field.Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const Variant& value) {
  TStateGuard guard(*this, state);
  field.SetValue(value);
}

bool TDataSet::GetIsIndexField(TField&) { return false; }

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize == 0 || buffer == nullptr) return;
  TStateGuard guard(*this, TDataSetState::dsCalcFields);
  TRecordBuffer saved = FCalcBuffer;
  FCalcBuffer = buffer;
  try {
    // Old results are cleared first, so a value not set this time reads as null. Lookups come
    // before the handler, which can therefore use their results.
    ClearCalcFields(buffer);
    for (TField* field : FFields) {
      if (field->FieldKind() == TFieldKind::fkLookup) field->CalcLookupValue();
    }
    DoOnCalcFields();
  } catch (...) {
    // The previous buffer is put back on failure as well as success, so a nested calculation
    // cannot leave the outer one pointing at the wrong record.
    FCalcBuffer = saved;
    throw;
  }
  FCalcBuffer = saved;
}

}  // namespace fw
