// The primary index built again from the records: after a deletion of a
// declared primary index, and at open for an index file that was missing
// and was re-created empty.

#include <vector>

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

void TRecordWriter::RebuildPrimaryKeys() {
  TCursorTable& table = *FState.FDataTable;
  TIndexWriter& writer = IndexWriter(PRIMARY_INDEX_POS);
  std::vector<uint8_t> record(FState.FFields.RecordSize());
  int32_t live = 0;
  for (int32_t i = 1; i <= table.PhysicalRecordsUsed(); ++i) {
    FState.FSteps->GetRecord(i, true, DirectionForward, record.data(), false);
    if (GetRecordStatus(record.data()) == RECORD_DELETED) continue;
    ++live;
    writer.Tree().InsertIndexKey(writer.BuildNewKey(record.data()).data(), i);
  }
  table.ChangeCounters([live](TTableCounters& counters) { counters.RecordCount = live; });
}

void TRecordWriter::RebuildMissingIndex() {
  WriteLockTable();
  const auto finish = [this] {
    FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true}, /*forceFlush=*/true);
    WriteUnlockTable();
  };
  try {
    RebuildPrimaryKeys();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // Another cursor opening the table now finds the keys in place.
  FState.FDataTable->MissingIndexRebuilt();
}

void TCursorSteps::RebuildMissingIndex() { FState.FWriter->RebuildMissingIndex(); }

}  // namespace korval
