#pragma once
// A scratch table open for copying, the target of a rebuild
// (rebuild_steps.h).

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/table_definition.h"
#include "engine/cursor/storage/cursor_storage.h"

namespace korval {

// A table of `definition` created under a temporary name in `database` and
// open for copying: exclusive, record IDs kept, no triggers, physical order.
// Its errors name `errorTableName`. Drop deletes its files.
class TScratchTable {
public:
  TScratchTable(TDataDirectory& database, const AnsiString& errorTableName,
                const TTableDefinition& definition);
  ~TScratchTable();
  TScratchTable(const TScratchTable&) = delete;
  TScratchTable& operator=(const TScratchTable&) = delete;

  TDataCursor& Cursor() noexcept { return FCursor; }
  const AnsiString& Name() const noexcept { return FCursor.TableName(); }
  void Close() { FCursor.CloseCursor(false); }
  // Closes and deletes the table; errors are swallowed (a failure is already
  // on its way).
  void Drop() noexcept;

private:
  TDataDirectory& FDatabase;
  TStorageDirectory FDirectory;
  TDataCursor FCursor;
};

}  // namespace korval
