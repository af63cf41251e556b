/*
 * Fills parameters from variants, fields and other parameters, and finds them by name in their
 * collection. Type, value and bound flag are kept side by side, so each way in decides which of
 * them it touches. An untyped parameter gets its type through FieldTypeOfVariant. Name lookups go
 * through FindParam, which returns the first match.
 */
#include "platform/dataset/params.h"

#include <algorithm>

#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/names.h"

namespace fw {

TFieldType FieldTypeOfVariant(TVarType type) noexcept {
  switch (type) {
    case TVarType::varSmallint:
    case TVarType::varByte:
      return TFieldType::ftSmallint;
    case TVarType::varInteger:
    case TVarType::varLongWord:
      return TFieldType::ftInteger;
    case TVarType::varSingle:
    case TVarType::varDouble:
      return TFieldType::ftFloat;
    case TVarType::varCurrency:
      return TFieldType::ftBCD;
    case TVarType::varDate:
      return TFieldType::ftDateTime;
    case TVarType::varString:
    case TVarType::varUString:
      return TFieldType::ftString;
    case TVarType::varBoolean:
      return TFieldType::ftBoolean;
    case TVarType::varWord:
      return TFieldType::ftWord;
    case TVarType::varInt64:
      return TFieldType::ftLargeint;
    // Other kinds leave the parameter untyped, so the next SetValue tries again.
    default:
      return TFieldType::ftUnknown;
  }
}

void TParam::SetDataType(TFieldType type) {
  FDataType = type;
  FValue = Variant();
}

void TParam::SetValue(Variant value) {
  // An empty value unbinds the parameter. Both this test and the VarType call must come before the
  // move below.
  FBound = !value.IsEmpty();
  if (FDataType == TFieldType::ftUnknown) FDataType = FieldTypeOfVariant(value.VarType());
  FValue = std::move(value);
}

void TParam::Assign(const TCollectionItem& source) {
  const auto* param = dynamic_cast<const TParam*>(&source);
  if (param == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  FDataType = param->FDataType;
  FValue = param->IsNull() ? Variant::Null() : param->FValue;
  FBound = param->FBound;
  FName = param->FName;
  // FName is written without SetName, so the version is raised here; otherwise a form worked out
  // from the old name would still count as current.
  ++FNameVersion;
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  FDataType = field.DataType();
  if (const auto* text = dynamic_cast<const TStringField*>(&field); text && text->FixedChar()) {
    FDataType = TFieldType::ftFixedChar;
  }
  // A long memo travels as a plain string parameter.
  if (FDataType == TFieldType::ftMemo && field.Size() > 512) FDataType = TFieldType::ftString;
  if (value.IsNull()) {
    FValue = Variant::Null();
  } else if (value.VarType() == TVarType::varBytes) {
    // A byte array is taken as the ANSI text of its bytes up to the first
    // zero byte.
    const Variant::TBytes bytes = value.AsBytes();
    // The bytes 41 42 00 43 give the text "AB"; with no zero byte, end is the end of the array and
    // the whole of it is taken.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    FValue = Variant::FromAnsi(std::string(bytes.begin(), end));
  } else {
    FValue = value;
  }
  // A null field value is bound too: null is a value here, not a missing one.
  FBound = true;
}

void TParam::AssignField(const TField& field) {
  AssignFieldValue(field, field.Value());
  FName = field.FieldName();
  ++FNameVersion;
}

TParam* TParams::CreateParam(TFieldType type, std::string name) {
  auto* param = static_cast<TParam*>(AddItem());
  param->SetName(std::move(name));
  param->SetDataType(type);
  return param;
}

TParam* TParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(Items(i)->Name(), name)) return Items(i);
  }
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(msg::SParameterNotFound, {name}, Owner());
  return param;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TParam* target = FindParam(source.Items(i)->Name());
    // Assign copies the name as well, so a target "id" matched by a source "ID" is spelled "ID"
    // afterwards. Source parameters without a match are passed over.
    if (target != nullptr) target->Assign(*source.Items(i));
  }
}

}  // namespace fw
