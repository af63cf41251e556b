#pragma once
// A remote cursor's twins of the whole-table operations and the transfers
// of records (core/cursor_upkeep.h), which TRemoteCursor installs: each
// operation is one request the server runs on its twin, the cursor's prefix
// first, and no file work is done on this side. Progress, log and data-lost
// events are asked for only where the cursor has a callback to take them
// (the cursor serves them during the exchange). Repair and upgrade are the
// cursor's own requests (490, 500), as are text import and export (560,
// 570), streams (580, 590) and the full-text parameters (710).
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

#include <memory>

#include "engine/cursor/core/cursor_upkeep.h"

namespace korval {

class TRemoteCursor;

std::unique_ptr<TCursorUpkeep> MakeRemoteUpkeep(TRemoteCursor& cursor);
std::unique_ptr<TCursorTransfers> MakeRemoteTransfers(TRemoteCursor& cursor);

}  // namespace korval
