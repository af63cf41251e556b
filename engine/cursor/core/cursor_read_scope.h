#pragma once
// The read protocol of a cursor's public operations
// (TCursorReadScope, TCursorReadRun; TDataCursor::TReadRun outside the cursor).

#include <cstdint>

namespace korval {

class TDataCursor;

// One public operation: change detection (or the table read lock) at the
// start, the read lock released at the end. Only the outermost scope of
// nested operations does either. For the cursor's own rooms.
class TCursorReadScope {
public:
  explicit TCursorReadScope(TDataCursor& cursor, bool detectChanges = true);
  ~TCursorReadScope();
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

private:
  TDataCursor& FCursor;
};

// A run of reads taken as one operation (a statement reading a table
// through): change detection once at its start, and the table read lock,
// once a read takes it, kept to its end.
class TCursorReadRun : public TCursorReadScope {
public:
  using TCursorReadScope::TCursorReadScope;
};

}  // namespace korval
