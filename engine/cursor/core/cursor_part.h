#pragma once
// The base of the parts a cursor owns and hands out (Ranges(), Search(),
// Blobs(), Filtering()): each works on the cursor that owns it and on its
// state (core/cursor_state.h), and a remote cursor installs its own twin of
// a part in place of the local one.

namespace korval {

class TCursorState;
class TDataCursor;

class TCursorPart {
public:
  // `cursor` owns the part and outlives it; its state is made already
  // (core/cursor_state.cpp).
  explicit TCursorPart(TDataCursor& cursor) noexcept;
  virtual ~TCursorPart() = default;
  TCursorPart(const TCursorPart&) = delete;
  TCursorPart& operator=(const TCursorPart&) = delete;

protected:
  TDataCursor& FCursor;
  TCursorState& FState;  // FCursor's
};

}  // namespace korval
