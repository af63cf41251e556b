#pragma once
// The cursor fixtures: FakeCursorTest over the in-memory table
// (cursor_test_support.h), a table with the test's fields and indexes and a
// directory handing it out; RealCursorTest over a database in a test folder,
// through the engine's own tables (cursor_storage.h). Cursors open tables
// by name ("kamoku" on the fake). With the helpers that build field
// definitions, table parameters and field values.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_test_support.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
class TDataCursor;
}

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

// The creation parameters of a table with `fields`, laid out.
inline TTableCreateParams TableParams(std::vector<TFieldDefinition> fields) {
  TTableCreateParams params;
  params.Fields = std::move(fields);
  LayOutFields(params.Fields);
  return params;
}

// A cursor opened on `directory`'s table `name`. A template over the kind of
// directory, so that this header only names the cursor: a test that opens
// one includes core/data_cursor.h.
template <class TDirectory>
std::unique_ptr<TDataCursor> OpenCursorOn(TDirectory& directory, TCursorMode mode = {},
                                          const char* name = "kamoku") {
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->Naming().SetTableName(name);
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

// The fixture over a database in a test folder: FDatabase and FDirectory
// (the cursors' view of it) while open, and the test's FCursor.
template <class TBase = ::testing::Test>
class RealCursorTest : public TBase {
protected:
  ~RealCursorTest() override { CloseDatabase(); }

  void OpenDatabase() {
    FDatabase = FWorld.Open();
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }
  // The cursor first, then the directory, then the database.
  void CloseDatabase() {
    FCursor.reset();
    FDirectory.reset();
    FDatabase.reset();
  }
  void CreateTable(const char* name, const TTableCreateParams& params) {
    TDirectoryTable* created = FDatabase->CreateDataTable(name, false, params);
    FDatabase->CloseDataTable(created, {});
  }
  std::unique_ptr<TDataCursor> Open(const char* name) {
    return OpenCursorOn(*FDirectory, {}, name);
  }

  TTestFolder FFolder;
  TDatabaseWorld FWorld{FFolder};
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
  std::unique_ptr<TDataCursor> FCursor;
};

}  // namespace korval::testing
