#pragma once
// Tables of lines with a memo, written through a cursor, for the tests that
// cross subsystems and the benchmarks (never linked into the engine): ID
// (unique index "ByID"), Name (index "ByName"), Ver, and a MEMO "Note".

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_constants.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_keys.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/cursor_model_test_support.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/data_table.h"

namespace korval::testing {

inline constexpr uint16_t LINE_ID = 1;
inline constexpr uint16_t LINE_NAME = 2;
inline constexpr uint16_t LINE_VER = 3;
inline constexpr uint16_t LINE_NOTE = 4;
inline constexpr uint8_t LINES_BY_NAME = 1;
inline constexpr uint8_t LINES_BY_ID = 2;

// The table; an index page or BLOB block size of 0 keeps the engine's
// default.
inline TTableCreateParams MemoLinesTable(uint16_t nameLength, uint16_t indexPageSize,
                                         uint16_t blobBlockSize) {
  TTableCreateParams p;
  p.Fields.resize(4);
  p.Fields[0].FieldName = "ID";
  p.Fields[0].DataType = DATATYPE_INTEGER;
  p.Fields[1].FieldName = "Name";
  p.Fields[1].DataType = DATATYPE_STRING;
  p.Fields[1].Length = nameLength;
  p.Fields[2].FieldName = "Ver";
  p.Fields[2].DataType = DATATYPE_INTEGER;
  p.Fields[3].FieldName = "Note";
  p.Fields[3].DataType = DATATYPE_BLOB;
  p.Fields[3].SubType = SUBTYPE_MEMO;
  LayOutFields(p.Fields);
  p.SecondaryIndexes = {KeyIndex("ByName", LINE_NAME, false, false, p.Fields),
                        KeyIndex("ByID", LINE_ID, true, false, p.Fields)};
  if (indexPageSize != 0) p.IndexPageSize = indexPageSize;
  if (blobBlockSize != 0) p.BlobBlockSize = blobBlockSize;
  return p;
}

// Sets every field of the line in `record`; the note goes through an open
// BLOB, which the caller frees after the record is written.
inline void FillMemoLine(TDataCursor& c, uint8_t* record, int32_t id, int32_t ver,
                         const std::string& name, const std::string& note) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(id));
  c.Values().PutField(LINE_ID, record, bytes);
  EncodeFixed32(bytes, static_cast<uint32_t>(ver));
  c.Values().PutField(LINE_VER, record, bytes);
  c.Values().PutField(LINE_NAME, record, reinterpret_cast<const uint8_t*>(name.c_str()));
  c.Blobs().OpenBlob(LINE_NOTE, record, TBlobOpenMode::ReadWrite, false);
  c.Blobs().TruncateBlob(LINE_NOTE, record, 0, false);
  if (!note.empty())
    c.Blobs().PutBlob(LINE_NOTE, record, 0, reinterpret_cast<const uint8_t*>(note.data()),
                      static_cast<int32_t>(note.size()), false);
}

// Stands on the line `id` through the ID index and reads it into `record`,
// locked for an edit when `lock`; false when there is none or it cannot be
// read.
inline bool SeekMemoLine(TDataCursor& c, int32_t id, std::vector<uint8_t>& record, bool lock) {
  record.assign(c.RecordSize(), 0);
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(id));
  c.Values().PutField(LINE_ID, record.data(), bytes);
  std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE, 0);
  c.Indexes().SetIndexPos(LINES_BY_ID);
  c.Keys().GetKeyValues(record.data(), key.data());
  if (!c.Keys().SeekKey(key.data(), false, false)) return false;
  c.Navigation().RefreshCurrentRecord(DirectionNone);
  return c.Navigation().GetCurrentRecord(record.data()) == 0 &&
         (!lock || c.Navigation().GetCurrentRecord(record.data(), true) == 0);
}

}  // namespace korval::testing
