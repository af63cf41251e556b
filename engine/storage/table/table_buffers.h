#pragma once
// TTableBuffers (TDataTable::Buffers()): writing and dropping the caches of
// a table's three files, each write journaled first (the bodies are in
// data_table_locks.cpp).

#include <cstdint>

#include "engine/storage/table/flush_options.h"
#include "engine/storage/table/table_access.h"

namespace korval {

class TDataTable;
class TRollbackJournal;

class TTableBuffers final : public TTableFlushing {
public:
  // `table` owns this object.
  explicit TTableBuffers(TDataTable& table) noexcept : FTable(table) {}
  TTableBuffers(const TTableBuffers&) = delete;
  TTableBuffers& operator=(const TTableBuffers&) = delete;

  void FlushBuffers(const TFlushOptions& options = {}) override;
  void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader,
                          bool updateBlobHeader) override;
  void FreeBuffers(const TFreeOptions& options) override;
  void FlushOSBuffers() override;
  bool WritesAhead() const override;
  bool FlushesEachWrite() const override;

  // Saves in `journal` (not yet to its file) what a flush of the table's
  // changes overwrites: a commit does so for all its tables at once, and the
  // table's flush in that commit then saves nothing again (a write that the
  // saved ranges do not cover is still saved before it goes on).
  void JournalQueuedWrites(TRollbackJournal& journal);

private:
  // FlushBuffers once the journal holds what it overwrites.
  void FlushFiles(const TFlushOptions& options, bool osFlush);

  TDataTable& FTable;
  // TRollbackJournal::Serial of the journal JournalQueuedWrites saved in
  // last (0: none).
  uint64_t FJournaledIn = 0;
};

}  // namespace korval
