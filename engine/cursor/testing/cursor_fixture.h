#pragma once
// The one cursor fixture of the tests over the in-memory table
// (cursor_test_support.h): a table with the test's fields and indexes, a
// directory handing it out, and cursors opened on it under the name
// "kamoku"; with the helpers that build field definitions and field values.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/testing/cursor_test_support.h"
#include "engine/storage/support/coding.h"

namespace korval::testing {

inline TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0,
                              uint8_t subType = 0) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

// A stored integer value: four little-endian bytes.
inline std::vector<uint8_t> Int32Bytes(int32_t v) {
  std::vector<uint8_t> bytes(4);
  EncodeFixed32(bytes.data(), static_cast<uint32_t>(v));
  return bytes;
}

// The bytes of a text, without (or with) the terminating zero.
inline std::vector<uint8_t> TextBytes(const std::string& text, bool terminated = false) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// A cursor opened on `directory`'s table.
inline std::unique_ptr<TDataCursor> OpenCursorOn(TCursorDirectory& directory,
                                                 TCursorMode mode = {}) {
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName("kamoku");
  cursor->Mode() = mode;
  cursor->OpenCursor();
  return cursor;
}

// The fixture: FTable and FDirectory (a TFakeDirectory, or a test's own
// kind of it) made from the test's fields and indexes.
template <class TDirectory = TFakeDirectory>
class FakeCursorTest : public ::testing::Test {
protected:
  FakeCursorTest(std::vector<TFieldDefinition> fields, const std::vector<TFakeIndex>& indexes)
      : FTable(std::move(fields), indexes), FDirectory(&FTable) {}

  std::unique_ptr<TDataCursor> Open(TCursorMode mode = {}) {
    return OpenCursorOn(FDirectory, mode);
  }

  TFakeTable FTable;
  TDirectory FDirectory;
};

}  // namespace korval::testing
