#pragma once
// Definitions: TNamedItem and TDefCollection (items with unique names,
// compared with ASCII letters folded), TFieldDef(s) and TIndexDef(s).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace fw {

class TDataSet;
class TField;

class TNamedItem : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const noexcept { return FName; }
  // Refuses a name another item of the collection has.
  void SetName(std::string name);
  std::string DisplayName() const override { return FName; }

private:
  std::string FName;
};

class TDefCollection : public TCollection {
public:
  explicit TDefCollection(TDataSet* dataSet);
  TDataSet* DataSet() const noexcept { return FDataSet; }
  // Index of the item with that name, or -1.
  int IndexOf(std::string_view name) const;
  TNamedItem* FindItem(std::string_view name) const;
  bool Updated() const noexcept { return FUpdated; }
  void SetUpdated(bool value) noexcept { FUpdated = value; }
  using TCollection::IndexOf;

protected:
  void Update(TCollectionItem* item) override;

private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};

// Field attributes (bits).
enum TFieldAttribute : uint8_t {
  faHiddenCol = 1,
  faReadonly = 2,
  faRequired = 4,
  faLink = 8,
  faUnNamed = 16,
  faFixed = 32
};

class TFieldDef : public TNamedItem {
public:
  using TNamedItem::TNamedItem;
  // The number given, else the position + 1.
  int FieldNo() const { return FFieldNo != 0 ? FFieldNo : Index() + 1; }
  void SetFieldNo(int value) noexcept { FFieldNo = value; }
  TFieldType DataType() const noexcept { return FDataType; }
  // Also sets Size to the type's default size.
  void SetDataType(TFieldType type);
  int Size() const noexcept { return FSize; }
  void SetSize(int size);
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int value) noexcept { FPrecision = value; }
  uint8_t Attributes() const noexcept { return FAttributes; }
  void SetAttributes(uint8_t attributes);
  bool Required() const noexcept { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool value);
  // A new field of the dataset's class for the type, owned by `owner`,
  // bound to the dataset of the collection.
  TField* CreateField(TComponent& owner);
  void Assign(const TCollectionItem& source) override;

private:
  int FFieldNo = 0;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  uint8_t FAttributes = 0;
};

// The size a definition takes when its type is set.
int DefaultFieldSize(TFieldType type) noexcept;
// Refuses a size the type cannot have (string and byte types 1..512, BCD
// 0..32 decimals, others 0).
void CheckFieldSize(TFieldType type, int size);

class TFieldDefs : public TDefCollection {
public:
  using TDefCollection::TDefCollection;
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(Item(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(AddItem()); }
  // Adds a definition; a refused one leaves the collection as it was.
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // The definition of that name, else the field-not-found error.
  TFieldDef* Find(std::string_view name) const;
  std::string ClassName() const override { return "TFieldDefs"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

enum TIndexOption : uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32
};

class TIndexDef : public TNamedItem {
public:
  using TNamedItem::TNamedItem;
  // The ";"-separated field list; empty for an expression index.
  std::string Fields() const { return (FOptions & ixExpression) != 0 ? std::string() : FFields; }
  void SetFields(std::string fields);
  const std::string& Expression() const noexcept { return FFields; }
  const std::string& DescFields() const noexcept { return FDescFields; }
  void SetDescFields(std::string fields);
  uint8_t Options() const noexcept { return FOptions; }
  void SetOptions(uint8_t options);
  std::string DisplayName() const override;
  void Assign(const TCollectionItem& source) override;

private:
  std::string FFields;
  std::string FDescFields;
  uint8_t FOptions = 0;
};

class TIndexDefs : public TDefCollection {
public:
  using TDefCollection::TDefCollection;
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(Item(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(AddItem()); }
  TIndexDef* Add(const std::string& name, const std::string& fields, uint8_t options);
  TIndexDef* Find(std::string_view name) const;
  // The first index on exactly these fields, else the first whose list
  // starts with them; expression indexes never count.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
  TIndexDef* FindIndexForFields(std::string_view fields);
  // Refreshes the definitions from the dataset.
  void UpdateDefs();
  std::string ClassName() const override { return "TIndexDefs"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace fw
