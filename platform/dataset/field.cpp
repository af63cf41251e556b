/*
 * Moves values between typed accessors and the dataset's record buffers. A read goes through
 * GetData, which takes the bytes straight from the browsed record when it can and otherwise asks
 * AskData, which serves the value under validation or calls the dataset. Writes go through SetData
 * to the dataset. Null is simply a false result from GetData, and IsNull, Value and Assign build
 * on that. Binding to a dataset and changing it require the datasets involved to be closed.
 */
#include "platform/dataset/field.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace fw {

// Native values are copied to and from record buffers in host order; the
// engine's records are little-endian.
static_assert(std::endian::native == std::endian::little);

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), FDataType(dataType) {}

TField::~TField() {
  SetDestroying();
  if (FDataSet == nullptr) return;
  // The record layout counted this field: the dataset closes first.
  if (FDataSet->Active()) FDataSet->Close();
  FDataSet->RemoveField(this);
}

// All checks run before anything changes: both datasets must be closed and the name free in the
// new one. A refusal therefore leaves the field bound where it was.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    if (dataSet->FindField(FFieldName) != nullptr) {
      DatabaseErrorFmt(msg::SDuplicateFieldName, {FFieldName}, dataSet);
    }
  }
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  // A place in the old dataset's records means nothing in the new one's.
  FRecordValueSize = 0;
  if (dataSet != nullptr) dataSet->AddField(this);
}

// The position in the dataset's field list, found by a linear search; -1 while the field is bound
// to no dataset.
int TField::Index() const {
  if (FDataSet == nullptr) return -1;
  for (int i = 0; i < FDataSet->FieldCount(); ++i) {
    if (FDataSet->Fields(i) == this) return i;
  }
  return -1;
}

bool TField::CanModify() const {
  if (FReadOnly || IsCalcOrLookup() || FDataSet == nullptr) return false;
  return FDataSet->CanModify();
}

bool TField::IsIndexField() const {
  return FDataSet != nullptr && FFieldKind == TFieldKind::fkData &&
         FDataSet->GetIsIndexField(const_cast<TField&>(*this));
}

// The free notification is what lets Notification drop the pointer when the lookup dataset goes
// away. The old dataset's request is withdrawn first, so setting the same dataset again leaves one
// request in place.
void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (FLookupDataSet != nullptr) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = dataSet;
  if (dataSet != nullptr) dataSet->FreeNotification(this);
}

// With the pointer cleared, CalcLookupValue makes the field null instead of following a pointer to
// a destroyed dataset.
void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

bool TField::GetData(std::span<uint8_t> buffer) const {
  // Browsing, a placed field reads the active record itself: what the
  // dataset's GetFieldData would give (the value bytes, as many as fit, also
  // when blank; nothing with no record), without the virtual call and the
  // dataset's state checks.
  if (const uint8_t* place = BrowsePlace()) {
    // This test must come before the copy: BlankPlace is a single zero byte with no value bytes
    // behind it.
    if (place == BlankPlace()) return false;
    const size_t size = std::min(buffer.size(), size_t(FRecordValueSize));
    if (size != 0) std::memcpy(buffer.data(), place + 1, size);
    return place[0] != 0;
  }
  return AskData(buffer);
}

bool TField::AskData(std::span<uint8_t> buffer) const {
  // While OnValidate runs, the field reads the value about to be written, not the stored one. An
  // empty span stands for a null being written.
  if (FValidating != nullptr) {
    if (FValidating->empty()) return false;
    const size_t n = std::min(buffer.size(), FValidating->size());
    if (n > 0) std::memcpy(buffer.data(), FValidating->data(), n);
    return true;
  }
  if (FDataSet == nullptr) return false;
  return FDataSet->GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(std::span<const uint8_t> buffer) {
  if (FDataSet == nullptr) DatabaseError(msg::SDataSetClosed, this);
  FDataSet->SetFieldData(*this, buffer);
}

// An empty buffer copies nothing, so only the not-null answer comes back.
bool TField::IsNull() const { return !GetData({}); }

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(msg::SFieldAccessError, {DisplayName(), typeName}, FDataSet);
}

bool TField::AssignText(const Variant& value) {
  if (!value.IsText()) return false;
  SetAsString(value.AsString());
  return true;
}

// Raises EConvertError rather than EDatabaseError. The text comes first and the field name second,
// the order in which the invalid-value patterns take them.
void TField::InvalidValue(const char* pattern, std::string_view text) const {
  throw rtl::EConvertError(rtl::Format(pattern, {text, DisplayName()}));
}

// The base accessors all refuse; a field class overrides those its type supports. AccessError
// never returns, so no value is needed after it.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
rtl::TCurrency TField::AsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(rtl::TCurrency) { AccessError("Currency"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
rtl::TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(rtl::TDateTime) { AccessError("DateTime"); }
std::vector<uint8_t> TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(std::span<const uint8_t>) { AccessError("Bytes"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError("Variant"); }

// Null is tested first because the typed reads give 0, false or "" for a null field, which could
// not be told from a real value.
Variant TField::Value() const {
  if (IsNull()) return Variant::Null();
  return GetAsVariant();
}

void TField::SetValue(const Variant& value) {
  if (value.IsClear()) {
    Clear();
  } else {
    SetAsVariant(value);
  }
}

Variant TField::OldValue() const {
  if (FDataSet == nullptr) return Variant::Null();
  return FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField&>(*this));
}

Variant TField::NewValue() const {
  if (FDataSet == nullptr) return Variant::Null();
  return FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, const_cast<TField&>(*this));
}

// The flag is ignored here, so shown and edited text are the same until a field class overrides
// this.
std::string TField::GetText(bool) const { return AsString(); }

std::string TField::DisplayText() const {
  // The handler replaces GetText altogether; if it leaves the text alone, the result is empty.
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
  }
  return GetText(true);
}

std::string TField::Text() const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
  }
  return GetText(false);
}

void TField::SetText(std::string_view text) {
  // A handler takes over the whole write, so it has to store the value itself.
  if (OnSetText) {
    OnSetText(*this, text);
  } else {
    SetAsString(text);
  }
}

void TField::Assign(const TField& source) {
  if (source.IsNull()) {
    Clear();
  } else {
    SetValue(source.Value());
  }
}

// FValidating points at this call's own parameter, so it must be cleared on every way out, or
// later reads would use a dead address. A handler refuses the value by throwing, and the exception
// passes on to the caller.
void TField::Validate(std::span<const uint8_t> buffer) {
  if (!OnValidate) return;
  FValidating = &buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    FValidating = nullptr;
    throw;
  }
  FValidating = nullptr;
}

void TField::FocusControl() {
  if (FDataSet != nullptr) {
    FDataSet->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(this));
  }
}

// Takes the key values from this field's own dataset, searches the lookup dataset for them and
// stores the result field's value. KeyFields and LookupKeyFields pair up by position. When nothing
// matches, Lookup gives Null and SetValue clears the field.
void TField::CalcLookupValue() {
  // A lookup dataset that is not set or not open gives a null value, not an error.
  if (FLookupDataSet == nullptr || !FLookupDataSet->Active() || FDataSet == nullptr) {
    Clear();
    return;
  }
  SetValue(FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->FieldValues(FKeyFields),
                                  FLookupResultField));
}

}  // namespace fw
