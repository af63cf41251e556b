#pragma once
// What a cursor of a remote session keeps of its twin on the database
// server: the server's number for it, the position the last reply reported,
// the reply kept for read-ahead and the BLOBs opened through it. Nothing
// here is read from the table's files; every value came in a reply.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/blobs/cursor_remote_blobs.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/storage/session/remote_items.h"

namespace korval {

// The cursor state a reply carries back (cursor_remote_codec.h).
struct TRemoteCursorInfo {
  int32_t RecordNumber = 0;     // ordinal of the current record in the view, 0 without
  int32_t CurRecordNumber = 0;  // physical number of the current record
  int32_t RecordCount = 0;      // records of the view (range and filters applied)
  std::vector<uint8_t> Bookmark;
  bool AtBOF = true;
  bool AtEOF = true;
};

// A cursor state from a reply, with the table's counters that came with it.
struct TRemoteCursorReply {
  TRemoteCursorInfo Cursor;
  TVariableTableInfo Table;
};

// A reply that holds more records than the request that brought it served:
// a copy of the whole reply (header included) and where its next record
// entry begins.
struct TKeptReply {
  uint16_t RequestCode = 0;  // 0: nothing kept
  std::vector<uint8_t> Buffer;
  size_t Position = 0;
  int32_t EntriesLeft = 0;
  // The number (per channel) of the cursor request that brought it.
  uint64_t CursorRequest = 0;
};

struct TRemoteCursorState {
  int32_t RemoteID = 0;     // 0 before the server made the cursor, and after it freed it
  bool ServerOpen = false;  // the server opened the twin (and has not closed it)
  TRemoteCursorInfo Info;
  // Records asked for per next or prior request; the ones beyond the first
  // are served from Kept until used up or the session sent another request.
  int32_t RecordsToRead = 1;
  TKeptReply Kept;
  // The record whose lock the server took for this cursor's edit under
  // pessimistic locking, as also noted in the local table; 0 for none.
  int32_t LockedRecord = 0;
  TRemoteBlobs Blobs;
  // The expression trees of a result set's fields (the field list points
  // at them); freed when the cursor closes.
  std::vector<TExpTreePtr> ExpressionTrees;
  // What the open reply said, taken over once the field list stands.
  uint8_t OpenIndexPos = 0;
  TRemoteCursorReply OpenState;
};

}  // namespace korval
