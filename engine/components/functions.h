#pragma once
// Custom function declarations: the SQL and filter functions the program
// supplies, each with its name, result type and parameter types, handed to
// the engine when it is activated and evaluated by OnCustomFunction
// (engine_events.h). Declarations change only while the engine is inactive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/codec/engine_hooks.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace korval {

class TKORVALFunctionParam : public fw::TCollectionItem {
public:
  using fw::TCollectionItem::TCollectionItem;
  fw::TFieldType DataType() const noexcept { return FDataType; }
  void SetDataType(fw::TFieldType value);
  void Assign(const fw::TCollectionItem& source) override;

private:
  fw::TFieldType FDataType = fw::TFieldType::ftUnknown;
};

class TKORVALFunctionParams : public fw::TCollection {
public:
  using fw::TCollection::TCollection;
  TKORVALFunctionParam* Items(int index) const {
    return static_cast<TKORVALFunctionParam*>(Item(index));
  }
  TKORVALFunctionParam* CreateFunctionParam(fw::TFieldType dataType);
  // Same count and pairwise the same data type.
  bool IsEqual(const TKORVALFunctionParams& value) const;
  std::string ClassName() const override { return "TKORVALFunctionParams"; }

protected:
  std::unique_ptr<fw::TCollectionItem> CreateItem() override {
    return std::make_unique<TKORVALFunctionParam>(this);
  }
};

class TKORVALFunction : public fw::TCollectionItem {
public:
  explicit TKORVALFunction(fw::TCollection* collection) : fw::TCollectionItem(collection) {}
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string_view value);
  fw::TFieldType ResultType() const noexcept { return FResultType; }
  void SetResultType(fw::TFieldType value);
  TKORVALFunctionParams& Params() noexcept { return FParams; }
  const TKORVALFunctionParams& Params() const noexcept { return FParams; }
  void Assign(const fw::TCollectionItem& source) override;
  std::string DisplayName() const override;

private:
  std::string FName;
  fw::TFieldType FResultType = fw::TFieldType::ftUnknown;
  TKORVALFunctionParams FParams;
};

class TKORVALFunctions : public fw::TCollection {
public:
  using fw::TCollection::TCollection;
  // The function at `index`; for a repeated name the first of that name.
  TKORVALFunction* Items(int index) const;
  TKORVALFunction* CreateFunction(fw::TFieldType resultType, std::string_view functionName);
  // The first function of that name (ASCII letters folded), or null.
  TKORVALFunction* FindFunction(std::string_view name) const;
  // FindFunction, else "Function '%s' not found".
  TKORVALFunction* FunctionByName(std::string_view name) const;
  // Same count and pairwise the same name (case-sensitive) and result type.
  bool IsEqual(const TKORVALFunctions& value) const;
  // Fills the engine's table; "No function result type for function '%s'",
  // "Function parameter data type missing for function '%s'", and more than
  // `maxCount` functions or 64 parameters are refused. Returns the count.
  uint16_t BuildFunctionDefinitions(TFunctionDefinitionList& definitions, uint16_t maxCount) const;
  std::string ClassName() const override { return "TKORVALFunctions"; }

protected:
  std::unique_ptr<fw::TCollectionItem> CreateItem() override {
    return std::make_unique<TKORVALFunction>(this);
  }
};

}  // namespace korval
