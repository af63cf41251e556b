// Fuzz target of table stream loading into a real table.
//
// Input: byte 0 chooses the mode (n mod 3); the rest is the stream. The
// table has the fields Name (STRING 20), Count (INTEGER), Memo (memo BLOB)
// and Day (DATE). Every input must load, or raise an engine error (11312 for
// a damaged stream, 9985 for an unknown field name, a record writer's error
// for a mode 2 record the table does not hold), never crash or overrun.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/transfer/table_stream.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"
#include "tools/fuzz/transfer_fuzz_support.h"

namespace {

using namespace korval;

TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  if (type == DATATYPE_BLOB) f.SubType = SUBTYPE_MEMO;
  return f;
}

struct TWorld {
  fuzzing::TFuzzDatabase Db;
  std::unique_ptr<TDataCursor> Cursor;

  // A new empty table "t" and a cursor on it.
  void Reset() {
    Cursor.reset();
    if (Db.Database->DataTableExists("t", false, false)) Db.Database->DeleteDataTable("t");
    TTableCreateParams p;
    p.Fields = {Field("Name", DATATYPE_STRING, 20), Field("Count", DATATYPE_INTEGER),
                Field("Memo", DATATYPE_BLOB), Field("Day", DATATYPE_DATE)};
    LayOutFields(p.Fields);
    p.IndexPageSize = 1024;
    p.BlobBlockSize = 128;
    Db.Database->CloseDataTable(Db.Database->CreateDataTable("t", false, p), {});
    Cursor = std::make_unique<TDataCursor>(*Db.Directory);
    Cursor->Naming().SetTableName("t");
    Cursor->OpenCursor();
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TWorld& world = World();
  if (world.Cursor == nullptr || world.Cursor->Counts().RecordCount() > 200) world.Reset();
  try {
    LoadFromStream(*world.Cursor, std::span<const uint8_t>(data + 1, size - 1), data[0] % 3);
  } catch (const EKORVALEngineError&) {
  } catch (const rtl::EAbort&) {}
  return 0;
}
