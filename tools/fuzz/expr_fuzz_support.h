#pragma once
// What the expression fuzz targets check trees against: two custom functions
// (F0 without parameters, F2 with two) and columns whose type the first
// letter of their name gives.

#include <cstdint>
#include <memory>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/codec/engine_hooks.h"

namespace korval {

inline bool FuzzFunctions(void*, TFunctionDefinitionList& defs, uint16_t) {
  auto add = [&](const char* name, uint8_t type, uint8_t params) {
    auto d = std::make_unique<TFunctionDefinition>();
    d->FunctionName = name;
    d->ResultType = type;
    d->ParamCount = params;
    defs.push_back(std::move(d));
  };
  add("F0", 6, 0);
  add("F2", 1, 2);
  return true;
}

inline const TEngineHooks& FuzzHooks() {
  static TEngineHooks* hooks = [] {
    auto* h = new TEngineHooks();
    h->SetGetCustomFunctionsCallback(nullptr, FuzzFunctions);
    h->LoadFunctionDefinitions();
    return h;
  }();
  return *hooks;
}

// Columns: the first letter of the name gives the type (i integer, s string,
// d date, t time, f float, m money, b boolean, n BCD, w word, l largeint,
// x memo, y bytes); names starting with another letter do not exist.
inline bool LookUpFuzzColumn(void*, TExpToken& token) {
  const AnsiString& name = token.FieldName();
  const char first = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
  struct TColumn {
    char Letter;
    uint8_t DataType, SubType;
    int32_t DataSize;
  };
  static constexpr TColumn COLUMNS[] = {
      {'i', 6, 0, 4},  {'s', 1, 0, 21}, {'d', 2, 0, 4},  {'t', 10, 0, 4},
      {'f', 7, 0, 8},  {'m', 7, 21, 8}, {'b', 4, 0, 2},  {'n', 8, 0, 34},
      {'w', 12, 0, 2}, {'l', 18, 0, 8}, {'x', 3, 22, 0}, {'y', 9, 0, 8},
  };
  for (const TColumn& c : COLUMNS) {
    if (c.Letter != first) continue;
    token.SetFieldNumber(static_cast<uint16_t>(&c - COLUMNS + 1));
    token.SetDataType(c.DataType);
    token.SetSubType(c.SubType);
    token.SetDataSize(c.DataSize);
    return true;
  }
  return false;
}

}  // namespace korval
