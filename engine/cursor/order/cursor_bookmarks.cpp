// Bookmarks of a cursor's current order: the record number in physical
// order, the current key in index order.

#include "engine/cursor/order/cursor_bookmarks.h"

#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/support/coding.h"

namespace korval {

// Saves a cursor's position as a few bytes and brings the cursor back to it. Nearly every step
// first asks whether navigation is physical, so a bookmark has meaning only in the order it was
// taken in, and its buffer must hold GetBookmarkSize bytes for that order. SetToBookmark moves the
// cursor and can check the result by taking a fresh bookmark; VerifyBookmarkPosition uses the same
// comparison to avoid a needless move.
void TCursorPartDeleter::operator()(TCursorBookmarks* part) const noexcept { delete part; }

TCursorPartPtr<TCursorBookmarks> MakeCursorBookmarks(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorBookmarks>(new TCursorBookmarks(cursor));
}

int32_t TCursorBookmarks::GetBookmarkSize() const {
  return FState.GetIsPhysicalNavigation() ? PHYSICAL_BOOKMARK_SIZE : FState.FKeys.KeySize();
}

void TCursorBookmarks::PhysicalBookmark(int32_t recordNumber, uint8_t* bookmarkBuffer) noexcept {
  EncodeFixed32(bookmarkBuffer, static_cast<uint32_t>(recordNumber));
}

void TCursorBookmarks::GetBookmark(uint8_t* bookmarkBuffer) const {
  if (FState.GetIsPhysicalNavigation()) {
    PhysicalBookmark(FState.FCurRecordNumber, bookmarkBuffer);
    return;
  }
  const TPage& page = FState.FTree->FCurrentPage;
  const int32_t pos = FState.FTree->FCurKeyCounter;
  // Key positions count from 1: on a page of 5 keys, 0 and 6 give a zeroed bookmark instead of a
  // read outside the keys.
  if (pos < 1 || pos > page.NumberOfKeys())
    ClearBookmark(bookmarkBuffer);
  else
    std::memcpy(bookmarkBuffer, page.GetKey(pos), FState.FKeys.KeySize());
}

void TCursorBookmarks::ClearBookmark(uint8_t* bookmarkBuffer) const {
  std::memset(bookmarkBuffer, 0, static_cast<size_t>(GetBookmarkSize()));
}

int TCursorBookmarks::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
  if (FState.GetIsPhysicalNavigation()) {
    const auto a = static_cast<int32_t>(DecodeFixed32(first));
    const auto b = static_cast<int32_t>(DecodeFixed32(second));
    // Compared rather than subtracted, since a difference could overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return FState.FKeys.CompareKeys(first, second, FState.FKeys.KeySize());
}

bool TCursorBookmarks::SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                                     bool suppressChangeDetection) {
  TCursorReadScope scope(FCursor, !suppressChangeDetection);
  if (FState.GetIsPhysicalNavigation())
    FState.FOrder->SetToPhysicalRecordNumber(static_cast<int32_t>(DecodeFixed32(bookmarkBuffer)));
  else
    FState.FOrder->SeekKeyPosition(bookmarkBuffer, true, nearSet);
  FState.FNavigation->RefreshCurrentRecord(DirectionForward);
  FState.FNavigation->VerifyCurrentRecord(DirectionForward);
  if (nearSet) return true;
  // An exact request is judged by where the cursor ended up, so it has already moved when this
  // returns false.
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  return CompareBookmarks(current.data(), bookmarkBuffer) == 0;
}

void TCursorBookmarks::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF,
                                              bool wasEOF) {
  if (FState.FServerSynched) return;
  // The flags are restored first and stay as given when the position still matches.
  FState.FTree->FBOF = wasBOF;
  FState.FTree->FEOF = wasEOF;
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  try {
    if (CompareBookmarks(current.data(), bookmarkBuffer) != 0) SetToBookmark(bookmarkBuffer, true);
  } catch (...) {
    // Set on failure too, so the next call does not repeat the attempt.
    FState.FServerSynched = true;
    throw;
  }
  FState.FServerSynched = true;
}

}  // namespace korval
