#pragma once
// Cached updates: a private copy of the records a cursor shows, kept in a
// table of the in-memory database in a session of its own, changed freely
// and then applied to the cursor's table (ApplyCachedUpdatesToCursor,
// table_stream.h).
//
// The cache table has the cursor's table's stored properties, its fields but
// hidden ones, and the indexes whose key fields all remain. Its records keep
// the record number, RecordID and hash of the record they were copied from
// (status 0); records added in the cache carry the number 0. The cache
// cursor belongs to the source cursor and is freed when that closes
// (TDataCursor::FreeCachedUpdatesCursor), its table deleted with it.

#include "engine/cursor/transfer/table_stream.h"

namespace korval {

class TDataCursor;

// The cache cursor of `cursor` (open, on a table of real files), created at
// the first call, refilled at each. A failed creation leaves no cache.
TDataCursor& GetCachedUpdatesCursor(TDataCursor& cursor, const TStreamOptions& options = {});

// Refills the cache from the records `cursor` shows now (its order, range
// and filters); nothing when it has no cache. The cache's changes are lost.
void PopulateCachedUpdates(TDataCursor& cursor, const TStreamOptions& options = {});

}  // namespace korval
