#pragma once
// The keys of one cursor's current index: their size, building the key of a
// record, comparing two keys in the index's order, and the keyed seek. The
// cursor owns them and its callers reach them through TDataCursor::Keys().
// In physical order there is no key: KeySize is 0, GetKeyValues leaves the
// buffer alone and SeekKey finds nothing.
//
// The seek works on pages and trees: a remote cursor raises 10255 for it.
// Key size and uniqueness are read from the cursor's index definition
// inline, as often as the order's steps ask for them.

#include <cstddef>
#include <cstdint>

#include "engine/storage/btree/index_definition.h"

namespace korval {

class TCursorState;
class TDataCursor;

class TCursorKeys {
public:
  // `cursor` owns the keys and outlives them; `index` is its current index's
  // definition (the cursor's own member).
  TCursorKeys(TDataCursor& cursor, TCursorState& state, const TIndexDefinition& index) noexcept
      : FCursor(cursor), FState(state), FIndex(index) {}
  TCursorKeys(const TCursorKeys&) = delete;
  TCursorKeys& operator=(const TCursorKeys&) = delete;

  uint16_t KeySize() const noexcept { return FIndex.KeySize; }
  bool KeyUnique() const noexcept { return FIndex.KeyUnique; }
  // The key of `recordBuffer` for the current index (KeySize bytes).
  void GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  int CompareKeys(const uint8_t* left, const uint8_t* right, size_t length) const;
  // Keyed positioning (the current index); true when the key was found.
  // The record it stands on becomes the current record.
  bool SeekKey(const uint8_t* key, bool isSoftSeek, bool nearSet);

private:
  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
  const TIndexDefinition& FIndex;
};

}  // namespace korval
