#pragma once
// TCursorFace: what TDataCursor hands out, held in the facade itself so that
// its accessors are inline loads and not calls. The objects live in the
// cursor's state (core/cursor_state.h), which points the face at them when
// it makes its parts (TCursorState::ShowParts) and whenever a remote cursor
// installs its twins.

namespace korval {

class TCachedUpdatesSlot;
class TCursorBlobs;
class TCursorBookmarks;
class TCursorChanges;
class TCursorCounts;
class TCursorDefinitions;
class TCursorFields;
class TCursorFiltering;
class TCursorGuards;
class TCursorIndexes;
class TCursorKeys;
class TCursorNaming;
class TCursorNavigation;
class TCursorRanges;
class TCursorSearch;
class TCursorValues;
class TOpenBlobs;
class TRecordWriter;
struct TCursorMode;

// Both ends of the position of a cursor without one (closed, or before its
// first open).
inline constexpr bool NO_POSITION_END = true;

struct TCursorFace {
  TCursorNaming* Naming = nullptr;
  TCursorMode* Mode = nullptr;
  TCachedUpdatesSlot* CachedUpdates = nullptr;
  const TCursorFields* Fields = nullptr;
  TCursorValues* Values = nullptr;
  TCursorDefinitions* Definitions = nullptr;
  TCursorBookmarks* Bookmarks = nullptr;
  const TCursorGuards* Guards = nullptr;
  TOpenBlobs* OpenBlobs = nullptr;
  TCursorBlobs* Blobs = nullptr;
  TRecordWriter* Writer = nullptr;
  TCursorRanges* Ranges = nullptr;
  TCursorSearch* Search = nullptr;
  TCursorFiltering* Filtering = nullptr;
  TCursorKeys* Keys = nullptr;
  TCursorNavigation* Navigation = nullptr;
  TCursorCounts* Counts = nullptr;
  TCursorChanges* Changes = nullptr;
  TCursorIndexes* Indexes = nullptr;
  // The flags before the first and after the last record: the index tree's
  // while a local cursor is open, the last reply's in a remote cursor.
  const bool* AtBOF = &NO_POSITION_END;
  const bool* AtEOF = &NO_POSITION_END;
};

}  // namespace korval
