#pragma once
// The bookmarks of one cursor: GetBookmarkSize bytes that name a record of
// the current order, the record number (4 bytes) in physical order and the
// current key in index order (zero without a current key). The cursor owns
// them and its callers reach them through TDataCursor::Bookmarks(); they
// work on the cursor's order and position.
//
// Taking, setting and verifying a bookmark are requests of a remote cursor:
// they are virtual, and the remote cursor's bookmarks
// (remote/remote_cursor.cpp) send them to the server's twin, the one
// dispatch between the two.

#include <cstdint>

#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TCursorBookmarks : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  int32_t GetBookmarkSize() const;
  // The bookmark of record `recordNumber` in physical order.
  static void PhysicalBookmark(int32_t recordNumber, uint8_t* bookmarkBuffer) noexcept;
  virtual void GetBookmark(uint8_t* bookmarkBuffer) const;
  int CompareBookmarks(const uint8_t* first, const uint8_t* second) const;
  // With nearSet always true; else true when the bookmarked record is there.
  virtual bool SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                             bool suppressChangeDetection = false);
  // Re-establishes a client's position when the cursor moved for another
  // client since (ServerSynched cleared).
  virtual void VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF);
  void ClearBookmark(uint8_t* bookmarkBuffer) const;
};

}  // namespace korval
