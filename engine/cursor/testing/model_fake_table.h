#pragma once
// The ordered model of the navigation tests (cursor_model_test_support.h)
// in a fake table (cursor_test_support.h), for the tests of one order's
// steps without files.

#include <string>
#include <vector>

#include "engine/cursor/testing/cursor_fixture.h"
#include "engine/cursor/testing/cursor_model_test_support.h"

namespace korval::testing {

// The model's table as a fake table (cursor_test_support.h): its fields,
// its three secondary indexes, and the model stored in one `table` made
// from them (record numbers are the RecordIDs there).
inline std::vector<TFieldDefinition> ModelFakeFields() {
  return {Field("ID", DATATYPE_INTEGER), Field("Name", DATATYPE_STRING, 10)};
}
inline std::vector<TFakeIndex> ModelFakeIndexes() {
  return {TFakeIndex{"ByName", {2}, false, false, {}}, TFakeIndex{"ByID", {1}, true, false, {}},
          TFakeIndex{"ByIDDown", {1}, true, false, {true}}};
}
inline std::vector<TModelRecord> BuildFakeModel(TFakeTable& table) {
  return BuildModel(
      [&](int32_t id, const std::string& name) {
        const int32_t number = table.AddRecord({Int32Bytes(id), TextBytes(name)});
        return TModelRecord{number, number, id, name};
      },
      [&](int32_t number) { table.DeleteRecord(number); });
}

}  // namespace korval::testing
