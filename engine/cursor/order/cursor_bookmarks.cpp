// Bookmarks of a cursor's current order: the record number in physical
// order, the current key in index order.

#include "engine/cursor/order/cursor_bookmarks.h"

#include <cstring>
#include <vector>

#include "engine/cursor/core/cursor_read_scope.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_order.h"
#include "engine/storage/support/coding.h"

namespace korval {

void TCursorPartDeleter::operator()(TCursorBookmarks* part) const noexcept { delete part; }

TCursorPartPtr<TCursorBookmarks> MakeCursorBookmarks(TDataCursor& cursor) {
  return TCursorPartPtr<TCursorBookmarks>(new TCursorBookmarks(cursor));
}

int32_t TCursorBookmarks::GetBookmarkSize() const {
  return FCursor.GetIsPhysicalNavigation() ? PHYSICAL_BOOKMARK_SIZE : FCursor.Keys().KeySize();
}

void TCursorBookmarks::PhysicalBookmark(int32_t recordNumber, uint8_t* bookmarkBuffer) noexcept {
  EncodeFixed32(bookmarkBuffer, static_cast<uint32_t>(recordNumber));
}

void TCursorBookmarks::GetBookmark(uint8_t* bookmarkBuffer) const {
  if (FCursor.GetIsPhysicalNavigation()) {
    PhysicalBookmark(FCursor.FCurRecordNumber, bookmarkBuffer);
    return;
  }
  const TPage& page = FCursor.FTree->FCurrentPage;
  const int32_t pos = FCursor.FTree->FCurKeyCounter;
  if (pos < 1 || pos > page.NumberOfKeys())
    ClearBookmark(bookmarkBuffer);
  else
    std::memcpy(bookmarkBuffer, page.GetKey(pos), FCursor.Keys().KeySize());
}

void TCursorBookmarks::ClearBookmark(uint8_t* bookmarkBuffer) const {
  std::memset(bookmarkBuffer, 0, static_cast<size_t>(GetBookmarkSize()));
}

int TCursorBookmarks::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
  if (FCursor.GetIsPhysicalNavigation()) {
    const auto a = static_cast<int32_t>(DecodeFixed32(first));
    const auto b = static_cast<int32_t>(DecodeFixed32(second));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return FCursor.Keys().CompareKeys(first, second, FCursor.Keys().KeySize());
}

bool TCursorBookmarks::SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                                     bool suppressChangeDetection) {
  TDataCursor::TReadScope scope(FCursor, !suppressChangeDetection);
  if (FCursor.GetIsPhysicalNavigation())
    FCursor.FOrder->SetToPhysicalRecordNumber(static_cast<int32_t>(DecodeFixed32(bookmarkBuffer)));
  else
    FCursor.FOrder->SeekKeyPosition(bookmarkBuffer, true, nearSet);
  FCursor.Navigation().RefreshCurrentRecord(DirectionForward);
  FCursor.Navigation().VerifyCurrentRecord(DirectionForward);
  if (nearSet) return true;
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  return CompareBookmarks(current.data(), bookmarkBuffer) == 0;
}

void TCursorBookmarks::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF,
                                              bool wasEOF) {
  if (FCursor.FServerSynched) return;
  FCursor.FTree->FBOF = wasBOF;
  FCursor.FTree->FEOF = wasEOF;
  std::vector<uint8_t> current(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(current.data());
  try {
    if (CompareBookmarks(current.data(), bookmarkBuffer) != 0) SetToBookmark(bookmarkBuffer, true);
  } catch (...) {
    FCursor.FServerSynched = true;
    throw;
  }
  FCursor.FServerSynched = true;
}

}  // namespace korval
