#pragma once
// The base of the parts a cursor owns and hands out (Ranges(), Search(),
// Blobs(), Filtering()): each works on the cursor that owns it, and a
// remote cursor installs its own twin of a part in place of the local one.

namespace korval {

class TDataCursor;

class TCursorPart {
public:
  // `cursor` owns the part and outlives it.
  explicit TCursorPart(TDataCursor& cursor) noexcept : FCursor(cursor) {}
  virtual ~TCursorPart() = default;
  TCursorPart(const TCursorPart&) = delete;
  TCursorPart& operator=(const TCursorPart&) = delete;

protected:
  TDataCursor& FCursor;
};

}  // namespace korval
