/*
 * Keeps the declarations of custom functions, each with a name, a result type and ordered
 * parameter types, and turns them into the definitions the engine works with. The editing methods
 * check that the engine is inactive before they touch anything, and the property setters announce
 * a change once the new value is in place. FindFunction is the shared name lookup behind Items and
 * FunctionByName. BuildFunctionDefinitions is the last step: it validates the whole list and
 * converts names and types.
 */
#include "engine/components/functions.h"

#include "engine/components/component_text.h"
#include "engine/components/definitions.h"
#include "engine/components/engine_component.h"
#include "engine/storage/support/data_types.h"
#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace korval {

namespace {

// Gives no result to test, so callers rely on it raising; it must stand before the first
// modification.
void CheckEngineInactive() { GetEngineRegistry().CheckInactive(); }

// The BLOB family is always the engine's BLOB type; the subtype comes from
// the mapping.
TEngineFieldType FunctionEngineType(fw::TFieldType type) noexcept {
  // A DataType of 0 is passed on as it is, and BuildFunctionDefinitions reads it as "no type
  // given".
  TEngineFieldType result = FieldTypeToEngineType(type);
  if (fw::IsBlobFieldType(type)) result.DataType = DATATYPE_BLOB;
  return result;
}

// The pattern needs exactly one %s, which takes the function's name. Being noreturn, it lets
// callers go on without a return of their own after it.
[[noreturn]] void FunctionError(const char* pattern, std::string_view name) {
  throw rtl::EDatabaseError(rtl::Format(pattern, {name}));
}

}  // namespace

void TKORVALFunctionParam::SetDataType(fw::TFieldType value) {
  // Tested before the engine check, so setting the same type again is accepted even while the
  // engine is active.
  if (value == FDataType) return;
  CheckEngineInactive();
  FDataType = value;
  Changed(false);
}

void TKORVALFunctionParam::Assign(const fw::TCollectionItem& source) {
  CheckEngineInactive();
  // The pointer form of the cast gives null for another class instead of throwing, and the base
  // class then deals with the source.
  const auto* param = dynamic_cast<const TKORVALFunctionParam*>(&source);
  if (param == nullptr) return fw::TCollectionItem::Assign(source);
  FDataType = param->FDataType;
}

TKORVALFunctionParam* TKORVALFunctionParams::CreateFunctionParam(fw::TFieldType dataType) {
  // Checked before AddItem, so a refused call leaves no untyped parameter in the list.
  CheckEngineInactive();
  auto* param = static_cast<TKORVALFunctionParam*>(AddItem());
  param->SetDataType(dataType);
  return param;
}

bool TKORVALFunctionParams::IsEqual(const TKORVALFunctionParams& value) const {
  // Equal counts also make the index valid for both lists below. The comparison goes by position,
  // so the same types in another order are not equal.
  if (Count() != value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->DataType() != value.Items(i)->DataType()) return false;
  }
  return true;
}

void TKORVALFunction::SetName(std::string_view value) {
  // An exact comparison, unlike the SameName used for lookups.
  if (value == FName) return;
  CheckEngineInactive();
  FName = std::string(value);
  Changed(false);
}

void TKORVALFunction::SetResultType(fw::TFieldType value) {
  if (value == FResultType) return;
  CheckEngineInactive();
  FResultType = value;
  Changed(false);
}

void TKORVALFunction::Assign(const fw::TCollectionItem& source) {
  CheckEngineInactive();
  const auto* function = dynamic_cast<const TKORVALFunction*>(&source);
  if (function == nullptr) return fw::TCollectionItem::Assign(source);
  FResultType = function->FResultType;
  SetName(function->FName);
  FParams.Clear();
  for (int i = 0; i < function->FParams.Count(); ++i) {
    FParams.CreateFunctionParam(function->FParams.Items(i)->DataType());
  }
}

std::string TKORVALFunction::DisplayName() const {
  return FName.empty() ? fw::TCollectionItem::DisplayName() : FName;
}

// Where names repeat, every index gives the first holder of the name: with A, B, A, Items(2)
// returns the same function as Items(0). Code that needs the item really at an index uses Item().
TKORVALFunction* TKORVALFunctions::Items(int index) const {
  auto* item = static_cast<TKORVALFunction*>(Item(index));
  TKORVALFunction* first = FindFunction(item->Name());
  return first != nullptr ? first : item;
}

TKORVALFunction* TKORVALFunctions::CreateFunction(fw::TFieldType resultType,
                                                  std::string_view functionName) {
  // The setters check again, but only this check comes before the item is added.
  CheckEngineInactive();
  auto* function = static_cast<TKORVALFunction*>(AddItem());
  function->SetName(functionName);
  function->SetResultType(resultType);
  return function;
}

TKORVALFunction* TKORVALFunctions::FindFunction(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    // Must use Item() and not Items(), which calls this method and would recurse without end.
    auto* function = static_cast<TKORVALFunction*>(Item(i));
    if (fw::SameName(function->Name(), name)) return function;
  }
  return nullptr;
}

// For callers that need the function to exist: it raises where FindFunction returns null.
TKORVALFunction* TKORVALFunctions::FunctionByName(std::string_view name) const {
  TKORVALFunction* function = FindFunction(name);
  if (function == nullptr) FunctionError("Function '%s' not found", name);
  return function;
}

bool TKORVALFunctions::IsEqual(const TKORVALFunctions& value) const {
  if (Count() != value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const auto* a = static_cast<TKORVALFunction*>(Item(i));
    const auto* b = static_cast<TKORVALFunction*>(value.Item(i));
    if (a->Name() != b->Name() || a->ResultType() != b->ResultType()) return false;
  }
  return true;
}

// The list is cleared first and filled as functions pass, so if the third one fails, the first two
// definitions remain in it. Use the list only after a normal return.
uint16_t TKORVALFunctions::BuildFunctionDefinitions(TFunctionDefinitionList& definitions,
                                                    uint16_t maxCount) const {
  definitions.clear();
  // Exactly maxCount functions are still allowed.
  if (Count() > maxCount) {
    throw rtl::EDatabaseError(
        rtl::Format("More than %d custom functions are declared", {int(maxCount)}));
  }
  for (int i = 0; i < Count(); ++i) {
    const TKORVALFunction& function = *Items(i);
    auto definition = std::make_unique<TFunctionDefinition>();
    // Converted before it is cut, so the width applies to the engine's text and not to UTF-8.
    definition->FunctionName = rtl::LeftStrMbcs(ToEngineText(function.Name()), FUNCTION_NAME_WIDTH);
    const TEngineFieldType result = FunctionEngineType(function.ResultType());
    if (result.DataType == 0)
      FunctionError("No function result type for function '%s'", function.Name());
    definition->ResultType = result.DataType;
    definition->ResultSubType = result.SubType;
    const TKORVALFunctionParams& params = function.Params();
    // Must precede both the narrowing to uint8_t and the loop, which writes ParamDefinitions by
    // parameter index.
    if (static_cast<size_t>(params.Count()) > MAX_FUNCTION_PARAMS) {
      FunctionError("Too many parameters for function '%s'", function.Name());
    }
    definition->ParamCount = static_cast<uint8_t>(params.Count());
    for (int j = 0; j < params.Count(); ++j) {
      const TEngineFieldType type = FunctionEngineType(params.Items(j)->DataType());
      if (type.DataType == 0) {
        FunctionError("Function parameter data type missing for function '%s'", function.Name());
      }
      definition->ParamDefinitions[static_cast<size_t>(j)] = {type.DataType, type.SubType};
    }
    // Added only when complete; an error above frees the unfinished definition with its
    // unique_ptr.
    definitions.push_back(std::move(definition));
  }
  // Fits, since the count was checked against the 16-bit maxCount.
  return static_cast<uint16_t>(definitions.size());
}

}  // namespace korval
