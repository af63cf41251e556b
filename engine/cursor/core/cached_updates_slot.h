#pragma once
// The slot a cursor keeps its cached updates' cache in until it closes
// (TDataCursor::CachedUpdates()); the cache itself is defined with the cached
// updates (transfer/cached_updates.h).

#include <memory>
#include <utility>

namespace korval {

// What a cursor owns for its cached updates: the private session, the
// in-memory database and the cache cursor on it.
class TCachedUpdatesData {
public:
  virtual ~TCachedUpdatesData() = default;
};

class TCachedUpdatesSlot {
public:
  TCachedUpdatesData* CacheData() const noexcept { return FData.get(); }
  void SetCacheData(std::unique_ptr<TCachedUpdatesData> value) noexcept {
    FData = std::move(value);
  }
  // Closes and frees the cache cursor, its database and its session.
  void FreeCachedUpdatesCursor() noexcept { FData.reset(); }

private:
  std::unique_ptr<TCachedUpdatesData> FData;
};

}  // namespace korval
