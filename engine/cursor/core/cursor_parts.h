#pragma once
// How TDataCursor owns the parts whose classes live in the rooms above it
// (order/, write/, filter/): by a pointer whose deleter and maker are
// defined in each part's own room, so that the facade's header needs only
// their names. A remote cursor replaces some of them with its own twins.

#include <memory>

namespace korval {

class TCursorState;
class TDataCursor;
class TCursorOrder;
class TCursorBookmarks;
class TCursorRanges;
class TCursorSearch;
class TCursorFiltering;
class TCursorNavigation;
class TCursorCounts;
class TCursorChanges;
class TCursorIndexes;
class TCursorFilters;
class TRecordWriter;

// Deletes a part; each overload is defined beside its part's class.
struct TCursorPartDeleter {
  void operator()(TCursorOrder* part) const noexcept;
  void operator()(TCursorBookmarks* part) const noexcept;
  void operator()(TCursorRanges* part) const noexcept;
  void operator()(TCursorSearch* part) const noexcept;
  void operator()(TCursorFiltering* part) const noexcept;
  void operator()(TCursorNavigation* part) const noexcept;
  void operator()(TCursorCounts* part) const noexcept;
  void operator()(TCursorChanges* part) const noexcept;
  void operator()(TCursorIndexes* part) const noexcept;
  void operator()(TCursorFilters* part) const noexcept;
  void operator()(TRecordWriter* part) const noexcept;
};

template <class TPart>
using TCursorPartPtr = std::unique_ptr<TPart, TCursorPartDeleter>;

// The local parts of a new cursor, each defined beside its part's class.
TCursorPartPtr<TCursorOrder> MakeCursorOrder(TDataCursor& cursor, TCursorState& state);
TCursorPartPtr<TCursorBookmarks> MakeCursorBookmarks(TDataCursor& cursor);
TCursorPartPtr<TCursorRanges> MakeCursorRanges(TDataCursor& cursor);
TCursorPartPtr<TCursorSearch> MakeCursorSearch(TDataCursor& cursor);
TCursorPartPtr<TCursorFiltering> MakeCursorFiltering(TDataCursor& cursor);
TCursorPartPtr<TCursorNavigation> MakeCursorNavigation(TDataCursor& cursor);
TCursorPartPtr<TCursorCounts> MakeCursorCounts(TDataCursor& cursor);
TCursorPartPtr<TCursorChanges> MakeCursorChanges(TDataCursor& cursor);
TCursorPartPtr<TCursorIndexes> MakeCursorIndexes(TDataCursor& cursor);
TCursorPartPtr<TRecordWriter> MakeRecordWriter(TDataCursor& cursor);

// Selects the constructor of a remote cursor's base (TRemoteCursor): no
// local-session check.
struct TRemoteTwin {};

}  // namespace korval
