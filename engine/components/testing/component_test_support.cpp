// The slip books' cursor calls, out of the header so that the tests which
// never touch a cursor do not depend on the cursor's headers.

#include "engine/components/testing/component_test_support.h"

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/write/record_writer.h"

namespace korval::testing {

TSlipBooks::TSlipBooks(TKORVALDatabase& database) : FDirectory(*database.Handle()) {}

// Defined here because destroying the cursors needs the complete TDataCursor, which the header
// only forward-declares. They go while FDirectory, on which they were built, still exists.
TSlipBooks::~TSlipBooks() { FCursors.clear(); }

// Opens the table's cursor on first use and keeps it, so later calls for the same name share one
// cursor and its position.
TDataCursor& TSlipBooks::Cursor(const char* table) {
  std::unique_ptr<TDataCursor>& cursor = FCursors[table];
  if (!cursor) {
    cursor = std::make_unique<TDataCursor>(FDirectory);
    cursor->Naming().SetTableName(table);
    cursor->OpenCursor();
  }
  return *cursor;
}

std::vector<int32_t> TSlipBooks::Counts() {
  std::vector<int32_t> counts;
  for (const char* table : Tables) {
    TDataCursor& cursor = Cursor(table);
    // The cursor stays open between calls, so it is refreshed before its count is read.
    cursor.Changes().ForceRefresh();
    counts.push_back(cursor.Counts().RecordCount());
  }
  return counts;
}

void TSlipBooks::Append(const char* table, const std::vector<TValue>& values) {
  TDataCursor& cursor = Cursor(table);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.Writer().InitRecord(record.data());
  for (size_t i = 0; i < values.size(); ++i) {
    // Values are matched to fields by position, and fields count from 1: values[0] goes to field
    // 1.
    cursor.Values().PutField(static_cast<uint16_t>(i + 1), record.data(), values[i].data());
  }
  cursor.Writer().AppendRecord(record.data());
}

}  // namespace korval::testing
