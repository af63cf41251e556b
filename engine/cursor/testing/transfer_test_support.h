/*
 * Builds a table that holds a range of field types, writes rows to it through cursors and reads
 * them back as plain strings that tests can compare. A test makes a TTransferWorld, calls
 * CreateTable, takes a cursor from OpenCursor, passes Append values encoded by TStored, and checks
 * the outcome with Rows or Snapshot. Cursors are built on the world's Directory, so they should be
 * released before the world is.
 */
#pragma once
// A database folder of real tables for the transfer tests: every field type
// in one table, cursors on it, and stored values written field by field.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_storage.h"
#include "engine/cursor/testing/cursor_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/testing/database_test_support.h"
#include "engine/storage/values/value_conversions.h"

namespace korval::testing {

inline TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0,
                              uint8_t decimals = 0) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.Decimals = decimals;
  if (type == DATATYPE_BLOB) f.SubType = SUBTYPE_MEMO;
  return f;
}

// Field numbers of AllTypesTable.
enum : uint16_t {
  // Must follow the order of p.Fields in AllTypesTable, counting from 1: the first field is 1, the
  // memo 12 and Kind 13. A field added in one place only shifts the later numbers onto the wrong
  // fields.
  F_NAME = 1,
  F_DAY,
  F_AT,
  F_STAMP,
  F_AMOUNT,
  F_MONEY,
  F_COUNT,
  F_SMALL,
  F_BIG,
  F_FLAG,
  F_WORD,
  F_MEMO,
  F_KIND,  // STRING(4) with the default "std"
  F_LAST = F_KIND
};

inline TTableCreateParams AllTypesTable() {
  TTableCreateParams p;
  p.Fields = {Field("Name", DATATYPE_STRING, 30), Field("Day", DATATYPE_DATE),
              Field("At", DATATYPE_TIME),         Field("Stamp", DATATYPE_TIMESTAMP),
              Field("Amount", DATATYPE_FLOAT),    Field("Money", DATATYPE_BCD, 0, 2),
              Field("Count", DATATYPE_INTEGER),   Field("Small", DATATYPE_SMALLINT),
              Field("Big", DATATYPE_LARGEINT),    Field("Flag", DATATYPE_BOOLEAN),
              Field("W", DATATYPE_WORD),          Field("Memo", DATATYPE_BLOB),
              Field("Kind", DATATYPE_STRING, 4)};
  // Set through back(), so Kind has to stay the last field in the list.
  p.Fields.back().Default = "std";
  // Runs after types and lengths are filled in, since the layout depends on them.
  LayOutFields(p.Fields);
  p.IndexPageSize = 1024;
  p.BlobBlockSize = 128;
  return p;
}

// The stored bytes of one value (DataSize bytes of the field).
struct TStored {
  // The closing zero makes even an empty text one byte long, so Append stores it as an empty
  // string and not as null.
  static std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return v;
  }
  // Cutting to width keeps the low bytes, which the encoding puts first: 300 in width 2 becomes 2C
  // 01, and negative values survive the cut as well.
  static std::vector<uint8_t> Int(int64_t value, size_t width) {
    std::vector<uint8_t> v(8, 0);
    EncodeFixed64(v.data(), static_cast<uint64_t>(value));
    v.resize(width);
    return v;
  }
  static std::vector<uint8_t> Double(double value) {
    std::vector<uint8_t> v(8, 0);
    std::memcpy(v.data(), &value, 8);
    return v;
  }
  // The amount comes as the currency's raw scaled integer, not in whole units.
  static std::vector<uint8_t> Money(int64_t raw, int32_t decimals) {
    std::vector<uint8_t> v(34, 0);
    CurrencyToBCDValue(decimals, rtl::TCurrency::FromRaw(raw), v.data());
    return v;
  }
};

// A database on a test folder with its cursor adapter.
class TTransferWorld {
public:
  TTransferWorld() : FWorld(Folder) {
    Database = FWorld.Open();
    Directory = std::make_unique<TStorageDirectory>(*Database);
  }
  // Members are destroyed in reverse order of declaration, so FWorld would go before these two.
  // Resetting them here closes the directory, then the database it refers to, while FWorld still
  // exists.
  ~TTransferWorld() {
    Directory.reset();
    Database.reset();
  }

  void CreateTable(const std::string& name, const TTableCreateParams& params = AllTypesTable()) {
    // Creating also opens the table; that handle is closed at once, and cursors open the table for
    // themselves.
    TDirectoryTable* created = Database->CreateDataTable(name, false, params);
    Database->CloseDataTable(created, {});
  }
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& name) {
    auto cursor = std::make_unique<TDataCursor>(*Directory);
    cursor->Naming().SetTableName(name);
    cursor->OpenCursor();
    return cursor;
  }
  // Appends one record: field number and stored value (an empty value: null).
  static void Append(TDataCursor& cursor,
                     const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& values) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    // Fields missing from values keep whatever InitRecord put in the record.
    cursor.Writer().InitRecord(record.data());
    for (const auto& [field, value] : values) {
      std::vector<uint8_t> buffer(value);
      // Zero padding lets PutField read a full DataSize even from a short value: 4 bytes for a
      // field with DataSize 4 become a buffer of 68.
      buffer.resize(std::max<size_t>(buffer.size(), 64) +
                        cursor.Definitions().GetFieldDefinition(field).DataSize,
                    0);
      cursor.Values().PutField(field, record.data(), value.empty() ? nullptr : buffer.data());
    }
    cursor.Writer().AppendRecord(record.data());
  }
  // Every record in the cursor's order: per field (BLOBs left out) "null" or
  // the stored bytes as a string.
  static std::vector<std::vector<std::string>> Rows(TDataCursor& cursor) {
    std::vector<std::vector<std::string>> rows;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.Navigation().SetToBegin();
    while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
      std::vector<std::string> row;
      for (uint16_t f = 1; f <= cursor.FieldCount(); ++f) {
        const TFieldDefinition& d = cursor.Definitions().GetFieldDefinition(f);
        // Leaving out the BLOB shifts later columns: in AllTypesTable, Kind is field 13 but stands
        // at row index 11, not 12.
        if (d.DataType == DATATYPE_BLOB) continue;
        std::vector<uint8_t> value(d.DataSize + 8, 0);
        bool blank = false;
        cursor.Values().GetField(f, record.data(), value.data(), blank);
        // Strings end at their first zero, so leftover bytes behind it cannot make equal texts
        // differ. Other types keep all DataSize bytes, zeros included.
        if (d.DataType == DATATYPE_STRING)
          value.resize(strnlen(reinterpret_cast<char*>(value.data()), d.DataSize));
        else
          value.resize(d.DataSize);
        row.push_back(blank ? "null" : std::string(value.begin(), value.end()));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::vector<TFieldDefinition> FieldList(TDataCursor& cursor) {
    std::vector<TFieldDefinition> fields;
    for (uint16_t f = 1; f <= cursor.FieldCount(); ++f)
      fields.push_back(cursor.Definitions().GetFieldDefinition(f));
    return fields;
  }

  // A database of this world's engine on another folder.
  std::unique_ptr<TDataDirectory> OpenOther(const TTestFolder& folder) {
    return OpenOther(folder.Engine());
  }
  // The caller owns the result, which works on this world's session and so must be released before
  // the world.
  std::unique_ptr<TDataDirectory> OpenOther(const AnsiString& enginePath) {
    return std::make_unique<TDataDirectory>(FWorld.Session(), "other", enginePath,
                                            SharedDirectoryTables(),
                                            TLockTestEngine::ShortTimings());
  }
  TDataEngine& Engine() { return FWorld.Engine(); }

  TTestFolder Folder;
  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;

private:
  // Declared after Folder because its constructor takes the folder, which must exist first.
  TDatabaseWorld FWorld;
};

// The memo field of `record`, read whole through an open BLOB freed again.
inline std::string Memo(TDataCursor& cursor, uint8_t* record) {
  const int32_t size =
      cursor.Blobs().OpenBlob(F_MEMO, record, TBlobOpenMode::ReadOnly, false, true);
  std::string memo(static_cast<size_t>(size), '\0');
  // An empty memo skips the read and comes back as an empty string.
  if (size > 0)
    cursor.Blobs().GetBlob(F_MEMO, record, 0, size, reinterpret_cast<uint8_t*>(memo.data()), false);
  cursor.Blobs().FreeBlob(F_MEMO, record, false);
  return memo;
}

// Per record: RecordID, memo and the field values.
struct TSnapshot {
  // The three lists run in parallel: entry i of each belongs to the same record. Equality
  // therefore also depends on record order and RecordIDs, not just on values.
  std::vector<int32_t> IDs;
  std::vector<std::string> Memos;
  std::vector<std::vector<std::string>> Rows;
  bool operator==(const TSnapshot&) const = default;
};

inline TSnapshot Snapshot(TDataCursor& cursor) {
  TSnapshot s;
  s.Rows = TTransferWorld::Rows(cursor);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  // Rows has left the cursor at the end, so a second walk starts over. The lists match up only if
  // order and contents stay unchanged between the walks.
  cursor.Navigation().SetToBegin();
  while (cursor.Navigation().GetNextRecord(record.data()) == 0) {
    s.IDs.push_back(GetRecordID(record.data()));
    s.Memos.push_back(Memo(cursor, record.data()));
  }
  return s;
}

}  // namespace korval::testing
