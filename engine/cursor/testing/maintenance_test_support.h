#pragma once
// A database of real tables in a test folder with a cursor directory over it,
// and small builders of field and index definitions, for the maintenance
// tests.

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval::testing {

inline TFieldDefinition MakeField(const std::string& name, uint8_t type, uint16_t length = 0,
                                  uint8_t subType = SUBTYPE_NONE) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

// A definition of `fields` numbered by position, without indexes.
inline TTableDefinition MakeDefinition(std::vector<TFieldDefinition> fields) {
  TTableDefinition d;
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  d.Fields = std::move(fields);
  return d;
}

// Index `pos` over the given field numbers.
inline void SetIndex(TTableDefinition& d, uint8_t pos, const std::string& name,
                     std::vector<uint16_t> keyFields, bool unique = false) {
  TIndexDefinition& index = d.Indexes[pos];
  index = TIndexDefinition();
  index.IndexName = name;
  index.KeyUnique = unique;
  for (size_t i = 0; i < keyFields.size(); ++i) index.KeyFields[i] = keyFields[i];
  if (pos != PRIMARY_INDEX_POS && pos != FULLTEXT_INDEX_POS && pos > d.IndexCount)
    d.IndexCount = pos;
}

// The files of a folder by name, as the disk holds them, without the lock
// file and without sub-folders.
inline TFolderImage TableFiles(const TTestFolder& folder) {
  TFolderImage image;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    const std::string name = entry.path().filename().string();
    // The lock file and the rollback journals belong to the database.
    if (!entry.is_regular_file() || name == "korval.lck" || name.starts_with("korval.j")) continue;
    image[name] = folder.ReadNative(name);
  }
  return image;
}

// Field 1 an integer code with the unique index 1 "ByCode", field 2 a
// string of 40 bytes with index 2 "ByName" and its words in the full-text
// index; index pages of 1024 bytes.
inline TTableDefinition CodeNameTextDefinition() {
  TTableDefinition d =
      MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 40)});
  SetIndex(d, 1, "ByCode", {1}, true);
  SetIndex(d, 2, "ByName", {2});
  const uint16_t text[] = {2};
  d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(text);
  d.IndexPageSize = 1024;
  return d;
}

// Appends records 1 … count to table `table` of a definition whose field 1
// is an integer code and field 2 a string: code n with the text name(n).
template <typename TWorld, typename TName>
void AppendCodesAndNames(TWorld& world, const std::string& table, int32_t count, TName&& name) {
  const auto cursor = world.Cursor(table);
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->RecordSize());
  for (int32_t code = 1; code <= count; ++code) {
    cursor->Writer().InitRecord(record.data());
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(code));
    cursor->Values().PutField(1, record.data(), value);
    const std::string text = name(code);
    cursor->Values().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
    cursor->Writer().AppendRecord(record.data());
  }
  cursor->CloseCursor(false);
}

// Opens a cursor on `table` and reads it in the order of `indexPos` to one
// end; the records read, stopping once past `limit` (a walk that would not
// end). Engine errors pass on.
template <typename TWorld>
int32_t WalkOrder(TWorld& world, const std::string& table, uint8_t indexPos, bool forward,
                  int32_t limit) {
  const auto cursor = world.Cursor(table);
  cursor->OpenCursor();
  cursor->Indexes().SetIndexPos(indexPos);
  std::vector<uint8_t> record(cursor->RecordSize());
  if (forward)
    cursor->Navigation().SetToBegin();
  else
    cursor->Navigation().SetToEnd();
  int32_t read = 0;
  while (read <= limit && (forward ? cursor->Navigation().GetNextRecord(record.data())
                                   : cursor->Navigation().GetPriorRecord(record.data())) == 0)
    ++read;
  return read;
}

inline int32_t ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class TMaintenanceWorld {
public:
  // Scratch tables and index backups go to the folder's "scratch" folder.
  TMaintenanceWorld() : FWorld(FFolder) {
    FFolder.MakeFolder("scratch");
    FWorld.Session().SetPrivateDirectory(FFolder.Engine("scratch"));
    Reopen();
  }
  ~TMaintenanceWorld() { Close(); }

  const TTestFolder& Folder() const { return FFolder; }
  TDatabaseWorld& World() { return FWorld; }
  TDataDirectory& Database() { return *FDatabase; }
  TStorageDirectory& Directory() { return *FDirectory; }

  // A closed cursor on `table`, exclusive unless told otherwise.
  std::unique_ptr<TDataCursor> Cursor(const std::string& table, bool exclusive = true) {
    auto cursor = std::make_unique<TDataCursor>(*FDirectory);
    cursor->Naming().SetTableName(table);
    cursor->Mode().Exclusive = exclusive;
    return cursor;
  }

  void Create(const std::string& table, const TTableDefinition& definition) {
    auto cursor = Cursor(table);
    CreateTable(*cursor, definition, false, false);
  }

  // Closes every cursor's database and opens it again.
  void Reopen() {
    Close();
    FDatabase = FWorld.Open();
    FDirectory = std::make_unique<TStorageDirectory>(*FDatabase);
  }

  void Close() {
    FDirectory.reset();
    FDatabase.reset();
  }

private:
  TTestFolder FFolder;
  TDatabaseWorld FWorld;
  std::unique_ptr<TDataDirectory> FDatabase;
  std::unique_ptr<TStorageDirectory> FDirectory;
};

}  // namespace korval::testing
