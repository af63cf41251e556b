// TDataSet: Locate and Lookup by scanning the records (a concrete dataset
// with a faster way overrides them), and FindFirst ... over FindRecord.

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/names.h"

namespace fw {

namespace {

// A partial match cuts the value to the key's length in bytes, so "Apple" is compared as "Ap" when
// the key is "Ap". A value shorter than the key fails before the cut.
bool TextMatches(std::string_view value, std::string_view key, bool caseInsensitive, bool partial) {
  if (partial) {
    if (value.size() < key.size()) return false;
    value = value.substr(0, key.size());
  }
  if (caseInsensitive) return SameName(value, key);
  return value == key;
}

// The field's type, not the key's, picks the form in which both are compared. Nulls are settled
// first: a clear key matches only a null field, and a null field never reaches the typed reads,
// where it would read as 0 or "" and so match a key of 0.
bool ValueMatches(const TField& field, const Variant& key, bool caseInsensitive, bool partial) {
  if (key.IsClear()) return field.IsNull();
  if (field.IsNull()) return false;
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
      return TextMatches(field.AsString(), key.AsString(), caseInsensitive, partial);
    // The key is converted to a 64-bit integer, so the text "2" finds an integer field holding 2.
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      return field.AsLargeInt() == key.AsInt64();
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return field.AsCurrency() == key.AsCurrency();
    case TFieldType::ftBoolean:
      return field.AsBoolean() == key.AsBoolean();
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return field.AsDateTime() == key.AsDateTime();
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return field.AsBytes() == key.AsBytes();
    default:
      return field.AsFloat() == key.AsFloat();
  }
}

}  // namespace

// Pairs fields and values by position and stops at the first mismatch. A single field takes a
// non-array key as it is; a field beyond the end of the array is compared with Null, so it matches
// only when it is null.
bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues,
                             TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const Variant& key = fields.size() == 1 && !keyValues.IsArray() ? keyValues
                         : i < keyValues.Items().size()             ? keyValues.Items()[i]
                                                                    : Variant::Null();
    // Only the last field may match by prefix; with two fields that is i = 1, and the first must
    // match whole.
    const bool partial = options.loPartialKey && i + 1 == fields.size();
    if (!ValueMatches(*fields[i], key, options.loCaseInsensitive, partial)) return false;
  }
  return true;
}

// Scans from the first record and stops at the first match. On success the cursor stands on that
// record and its bytes stay in TempBuffer, which Lookup relies on. The callers must deal with the
// moved cursor.
bool TDataSet::LocateRecord(std::string_view keyFields, const Variant& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) DatabaseError(msg::SNoFieldsForLocate, this);
  if (fields.size() > 128) DatabaseError(msg::STooManyLocateFields, this);
  // A field without native bytes is refused here, before the scan moves the cursor.
  for (TField* field : fields) {
    if (field->DataSize() == 0) {
      DatabaseErrorFmt(msg::SBlobFieldLocate, {field->DisplayName()}, this);
    }
  }
  TRecordBuffer buffer = TempBuffer();
  InternalFirst();
  while (GetRecord(buffer, TGetMode::gmNext, true) == TGetResult::grOK) {
    // With this state and FCalcBuffer set, field reads come from the scanned record instead of the
    // active one. Both last for one record only, so the next GetRecord runs in the dataset's own
    // state.
    TStateGuard guard(*this, TDataSetState::dsCalcFields);
    TRecordBuffer saved = FCalcBuffer;
    FCalcBuffer = buffer;
    bool match = false;
    try {
      match = RecordMatches(fields, keyValues, options);
    } catch (...) {
      FCalcBuffer = saved;
      throw;
    }
    FCalcBuffer = saved;
    if (match) return true;
  }
  return false;
}

// The before-scroll event comes ahead of the search and so also precedes a miss; the after-scroll
// event follows only a hit.
bool TDataSet::Locate(std::string_view keyFields, const Variant& keyValues,
                      TLocateOptions options) {
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) {
    // The scan moved the cursor; the next fetch puts it back first.
    CursorPosChanged();
    return false;
  }
  Resync({.rmExact = true, .rmCenter = true});
  DoAfterScroll();
  return true;
}

// Reads the result fields from the matching record without making it current or firing scroll
// events. The empty options ask for whole, case-sensitive matches; without a match the result is
// Null.
Variant TDataSet::Lookup(std::string_view keyFields, const Variant& keyValues,
                         std::string_view resultFields) {
  Variant result = Variant::Null();
  if (LocateRecord(keyFields, keyValues, {})) {
    TStateGuard guard(*this, TDataSetState::dsCalcFields);
    TRecordBuffer saved = FCalcBuffer;
    FCalcBuffer = TempBuffer();
    try {
      result = FieldValues(resultFields);
    } catch (...) {
      FCalcBuffer = saved;
      throw;
    }
    FCalcBuffer = saved;
  }
  CursorPosChanged();
  return result;
}

// The base class has no search of its own and reports nothing found; a dataset that can search by
// filter overrides this.
bool TDataSet::FindRecord(bool, bool) { return false; }

}  // namespace fw
