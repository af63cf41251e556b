#pragma once
// The table lifecycle and index calls of a remote cursor: each is one
// request the server runs on its twin, the cursor's prefix first; the local
// calls (table_lifecycle.h, table_rebuild.h, index_maintenance.h) forward
// here for a remote cursor and do no file work. Progress, log and data-lost
// events are asked for only where the cursor has a callback to take them
// (the cursor serves them during the exchange).
//
// Requests that name a table send the prefix, the cursor's table name, then:
//   470 create:   the definition, overwrite (1)
//   480 alter:    the definition, suppress backups (1), progress (1),
//                 data lost (1)
//   510 empty:    nothing; reply: the cursor state
//   520 delete:   nothing
//   530 rename:   the new name
//   540 optimise: the index name, suppress backups (1), progress (1);
//                 reply: the number of records (4)
//   550 copy:     the database name, the new table name, copy indexes (1),
//                 progress (1), copy data (1; servers from 43500 only)
// The index requests act on the open twin and send the prefix, then:
//   600, 610 add: the index definition (768), suppress key violations (1),
//                 progress (1), data lost (1)
//   620 delete:   the index name
//   630 delete all: nothing
// and their reply describes the table anew as an open reply does (the table
// information, the order, the cursor state). An added index's definition
// is given back as the server completed it. Emptying and deleting indexes
// drop the cursor's range, as they do the twin's.
//
// A definition is: locale (4), user major and minor version (4 each),
// encrypted (1), password, description, index page size (4), BLOB block size
// (4), last auto-increment value (4), the field count (4) and each field's
// 768-byte definition, the index count (4) and the definitions of
// positions 0 … index count and 31 (768 each), whether stop words are given
// (1) and, when they are, their count (4) and each word, then the space and
// the include characters each as the text of their members.

#include <cstdint>
#include <string_view>

#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/storage/cursor_table.h"

namespace korval {

class TRemoteCursor;

// Whether the cursor has a callback for the server's progress events (plain
// or stepped), its log lines, its data-lost questions.
bool WantsProgress(const TCursorCallbacks& callbacks) noexcept;
bool WantsLog(const TCursorCallbacks& callbacks) noexcept;
bool WantsDataLost(const TCursorCallbacks& callbacks) noexcept;

void RemoteCreateTable(TRemoteCursor& cursor, const TTableDefinition& definition, bool overwrite);
void RemoteAlterTable(TRemoteCursor& cursor, const TTableDefinition& definition,
                      bool suppressBackups);
void RemoteEmptyTable(TRemoteCursor& cursor);
void RemoteDeleteTable(TRemoteCursor& cursor);
void RemoteRenameTable(TRemoteCursor& cursor, std::string_view newTableName);
int32_t RemoteOptimizeTable(TRemoteCursor& cursor, std::string_view optimizeIndexName,
                            bool suppressBackups);
void RemoteCopyTable(TRemoteCursor& cursor, std::string_view newDataDirectoryName,
                     std::string_view newTableName, bool copyIndexes, bool copyData);
void RemoteAddIndex(TRemoteCursor& cursor, TIndexDefinition& definition, bool suppressKeyViolation,
                    bool primary);
void RemoteDeleteIndex(TRemoteCursor& cursor, std::string_view deleteIndexName);
void RemoteDeleteAllIndexes(TRemoteCursor& cursor);

}  // namespace korval
