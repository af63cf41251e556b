#pragma once
// TParam and TParams: named values handed to a statement. Setting a value
// through a typed setter also sets the parameter's data type; a parameter
// without a type takes it from the kind of the first value it is given.

#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace fw {

class TField;

class TParam : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;

  const std::string& Name() const noexcept { return FName; }
  // A new name is a change of the collection (a holder of a repeated name
  // may be another parameter now).
  void SetName(std::string name) {
    FName = std::move(name);
    ++FNameVersion;
    Changed(false);
  }
  // Changes with every new name: what is worked out from the name once (its
  // engine form) is kept while this stays the same.
  uint64_t NameVersion() const noexcept { return FNameVersion; }
  TFieldType DataType() const noexcept { return FDataType; }
  // Changing the type at run time empties the value.
  void SetDataType(TFieldType type);
  bool Bound() const noexcept { return FBound; }
  void SetBound(bool value) noexcept { FBound = value; }
  bool IsNull() const noexcept { return FValue.IsClear(); }
  const Variant& Value() const noexcept { return FValue; }
  void SetValue(Variant value);
  void Clear() { FValue = Variant::Null(); }

  std::string AsString() const { return IsNull() ? std::string() : FValue.AsString(); }
  void SetAsString(std::string_view text) { SetText(TFieldType::ftString, text); }
  void SetAsMemo(std::string_view text) { SetText(TFieldType::ftMemo, text); }
  int32_t AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(int32_t value) { SetScalar(TFieldType::ftInteger, value); }
  void SetAsSmallInt(int16_t value) { SetScalar(TFieldType::ftSmallint, int32_t{value}); }
  void SetAsWord(uint16_t value) { SetScalar(TFieldType::ftWord, int32_t{value}); }
  int64_t AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
  void SetAsLargeInt(int64_t value) { SetScalar(TFieldType::ftLargeint, value); }
  double AsFloat() const { return IsNull() ? 0 : FValue.AsFloat(); }
  void SetAsFloat(double value) { SetScalar(TFieldType::ftFloat, value); }
  rtl::TCurrency AsCurrency() const { return IsNull() ? rtl::TCurrency() : FValue.AsCurrency(); }
  void SetAsCurrency(rtl::TCurrency value) { SetScalar(TFieldType::ftCurrency, value); }
  void SetAsBCD(rtl::TCurrency value) { SetScalar(TFieldType::ftBCD, value); }
  rtl::TDateTime AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
  void SetAsDate(rtl::TDateTime value) { SetScalar(TFieldType::ftDate, Variant::TDate{value}); }
  void SetAsTime(rtl::TDateTime value) { SetScalar(TFieldType::ftTime, Variant::TDate{value}); }
  void SetAsDateTime(rtl::TDateTime value) {
    SetScalar(TFieldType::ftDateTime, Variant::TDate{value});
  }
  bool AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
  void SetAsBoolean(bool value) { SetScalar(TFieldType::ftBoolean, value); }

  // Data type, value (or null), Bound and name of `source`.
  void Assign(const TCollectionItem& source) override;
  // The field's type and value; the name stays.
  void AssignFieldValue(const TField& field, const Variant& value);
  // The field's type, value and name.
  void AssignField(const TField& field);
  std::string DisplayName() const override { return FName; }

private:
  // A typed setter's value: the type set, the value stored in place.
  template <class T>
  void SetScalar(TFieldType type, T value) noexcept {
    FDataType = type;
    FBound = true;
    FValue.AssignScalar(value);
  }
  void SetText(TFieldType type, std::string_view text) {
    FDataType = type;
    FBound = true;
    FValue.AssignText(text);
  }

  std::string FName;
  uint64_t FNameVersion = 1;
  TFieldType FDataType = TFieldType::ftUnknown;
  Variant FValue;
  bool FBound = false;
};

// The type a value of this kind gives an untyped parameter.
TFieldType FieldTypeOfVariant(TVarType type) noexcept;

class TParams : public TCollection {
public:
  using TCollection::TCollection;
  TParam* Items(int index) const { return static_cast<TParam*>(Item(index)); }
  TParam* CreateParam(TFieldType type, std::string name);
  // The first parameter of that name (ASCII letters folded), or null.
  TParam* FindParam(std::string_view name) const;
  // The parameter, else the framework's parameter-not-found error.
  TParam* ParamByName(std::string_view name) const;
  // Every parameter of `source` gives its value to the one of the same name
  // here, if any.
  void AssignValues(const TParams& source);
  std::string ClassName() const override { return "TParams"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TParam>(this); }
};

}  // namespace fw
