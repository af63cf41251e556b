#pragma once
// Helpers shared by the tests of this folder (included by *_test.cpp only).

#include <functional>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/table/record_layout.h"

namespace korval::table_test {

// The code of the engine error `body` raises; 0 when it raises none.
inline int32_t ErrorCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// INTEGER "ID", VARCHAR(10) "Name", DATE "Day", laid out as a new table:
// offsets 25, 30 and 42, a record length of 48.
inline std::vector<TFieldDefinition> ThreeFields() {
  std::vector<TFieldDefinition> f(3);
  f[0].FieldName = "ID";
  f[0].DataType = DATATYPE_INTEGER;
  f[1].FieldName = "Name";
  f[1].DataType = DATATYPE_STRING;
  f[1].Length = 10;
  f[2].FieldName = "Day";
  f[2].DataType = DATATYPE_DATE;
  LayOutFields(f);
  return f;
}

}  // namespace korval::table_test
