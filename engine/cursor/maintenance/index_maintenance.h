#pragma once
// Adding and deleting whole indexes of a cursor's open table, rebuilding the
// primary index, and reports on an index (a text dump of its pages, counts
// of its pages and of their used and free space).
//
// Adding an index is all or nothing. The index file is copied into the
// scratch database first (scratch_database.h); the definition is stored and
// the keys of every live record are inserted, in physical order. A record
// whose key a unique index already holds is a key violation: it is reported
// through the cursor's data-lost callback (cause 1, the index name) unless
// the caller suppresses violations or the callback set StopAsking, and when
// work goes on the record is set aside for removal; any other failure of a
// record is cause 0. Only when every record is done and Continue is still
// true are the set-aside records removed from the table (the first record of
// each set of duplicates, in physical order, stays) and the backup dropped.
// A build abandoned by the callback, or stopped by any error, copies the
// backup back over the index file and re-reads the table's headers and
// definitions: the table is exactly as it was before.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/btree/index_definition.h"

namespace korval {

class TDataCursor;

// The cursor is exclusive and not read-only. The definition gets its key
// size and key field count (10026 for a key that is empty — secondary —,
// longer than 4106 bytes or than a third of a page's key area).
void AddPrimaryIndex(TDataCursor& cursor, TIndexDefinition& definition, bool suppressKeyViolation);
void AddSecondaryIndex(TDataCursor& cursor, TIndexDefinition& definition,
                       bool suppressKeyViolation);

// The first index 0 … IndexCount whose trimmed name equals the trimmed
// name without regard to case (a blank name: the primary index); 10022
// when none. Deleting a declared primary index rebuilds the automatic one.
void DeleteIndex(TDataCursor& cursor, std::string_view deleteIndexName);
// Releases the index's pages and removes its definition (secondary
// definitions after it move down; position 0 becomes the automatic primary
// index, rebuilt when addPrimaryIfNeeded).
void DeleteIndexByPos(TDataCursor& cursor, uint8_t indexPos, bool addPrimaryIfNeeded,
                      bool adjustIndexDefinitions);
// Every index from the last down to 0: the automatic primary index stays
// (and the full-text index, which these operations never touch).
void DeleteAllIndexes(TDataCursor& cursor);

// Inserts the key of every live record into the primary index (which the
// caller emptied) and recounts the records.
void RebuildPrimaryKeys(TDataCursor& cursor);
// RebuildPrimaryKeys under the table's write lock, for a table whose index
// file was missing at open.
void RebuildMissingIndex(TDataCursor& cursor);

// The pages of an index as text (empty for an index without keys).
AnsiString DumpIndex(TDataCursor& cursor, uint8_t indexPos);

struct TIndexSpaceStats {
  int32_t InternalCount = 0;
  int32_t InternalSpace = 0;
  int32_t ExternalCount = 0;
  int32_t ExternalSpace = 0;
  int32_t KeyCount = 0;  // GetIndexSpaceStats only
};
// Pages of each kind with the bytes their entries take (used) or leave
// (free).
TIndexSpaceStats GetIndexFreeSpaceStats(TDataCursor& cursor, uint8_t indexPos);
TIndexSpaceStats GetIndexSpaceStats(TDataCursor& cursor, uint8_t indexPos);

}  // namespace korval
