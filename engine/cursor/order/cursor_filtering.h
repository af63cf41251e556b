#pragma once
// The filter calls of one cursor: adding, dropping, activating and resetting
// its filters (up to 64, each an expression over the table's fields or a
// callback, inactive until activated). The active filters' records make the
// cursor's order in every index and in physical order, and its record
// count. The cursor owns the calls and its callers reach them through
// TDataCursor::Filtering(); each change runs inside the read protocol and
// leaves the cursor back on its record (cursor_filtering.cpp). The filters
// themselves are filter/cursor_filters.h.
//
// Adding, dropping, activating and deactivating are requests of a remote
// cursor, and a remote cursor's filters never make a local order: they are
// virtual, and the remote cursor's filter calls
// (remote/remote_cursor.cpp) send them to the server's twin, the one
// dispatch between the two.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/cursor/core/cursor_part.h"
#include "engine/cursor/core/filter_function.h"

namespace korval {

class TCursorFilters;
class TDataBitmap;
class TExpFieldValues;
// Declared with the expression token (exp_token.h).
enum TOptimizeLevel : uint8_t;

class TCursorFiltering : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // The new filter's handle. Text is parsed and checked (10051); without
  // text `nextToken`, a prepared tree (owned with freeTokens); without
  // either the callback. 9482 for a 65th filter.
  virtual int32_t AddFilter(const TFilterRequest& request);
  // One filter, or all for handle 0 (10050 for an unknown handle); the
  // order is recounted and the cursor repositioned.
  virtual void DropFilter(int32_t filterHandle, bool noRemoteCall = false);
  virtual void ActivateFilter(int32_t filterHandle);
  virtual void DeactivateFilter(int32_t filterHandle);
  void ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                   int32_t localeID);
  virtual TOptimizeLevel GetFilterOptimizeLevel() const;
  bool HasActiveCallbackFilter() const;
  // The cursor's filters; null before the first AddFilter.
  TCursorFilters* Filters() const noexcept;
  // Whether filters make the cursor's order.
  bool FiltersInEffect() const noexcept;
  // Whether the filters alone decide what the cursor shows in its index
  // order (no range, no callback filter, no cached updates), so that the
  // records they keep may be read and sorted by key (key_ordered_read.h).
  // Never on a remote cursor, whose filters are its twin's on the server.
  virtual bool FiltersMakeTheOrder() const;
  // The records of physical order (without filters: every live record).
  const TDataBitmap& FilterBitmap() const noexcept;

  // The sorted keys of the records that pass the filters (built by the
  // filters): true and the entry on a match, else false and the insertion
  // index.
  bool FindFilterKey(const uint8_t* key, int32_t& index) const;
  // How many keys the filter key list holds (0: none is kept).
  size_t FilterKeyCount() const noexcept;
};

}  // namespace korval
