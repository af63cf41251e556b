/*
 * Routes the named counter setters and advances to two shared helpers that take a member pointer:
 * Next computes a successor and stores it through Set, which edits the table's record in place.
 */
#include "engine/cursor/storage/cursor_counters.h"

#include "engine/storage/table/record_layout.h"

namespace korval {

void TCursorCounters::SetNextFreeRecordNumber(int32_t value) {
  Set(&TTableCounters::NextFreeRecord, value);
}
void TCursorCounters::SetLastRecordID(int32_t value) { Set(&TTableCounters::LastRecordID, value); }
int32_t TCursorCounters::GetNextRecordID() { return Next(&TTableCounters::LastRecordID); }
void TCursorCounters::SetLastAutoIncID(int32_t value) {
  Set(&TTableCounters::LastAutoIncID, value);
}
void TCursorCounters::SetLastBlobSignature(int32_t value) {
  Set(&TTableCounters::LastBlobSignature, value);
}
int32_t TCursorCounters::GetNextBlobSignature() { return Next(&TTableCounters::LastBlobSignature); }

// Assigns only the selected member, leaving the record's other counters as the table holds them.
void TCursorCounters::Set(int32_t TTableCounters::*counter, int32_t value) {
  FTable->ChangeCounters([&](TTableCounters& c) { c.*counter = value; });
}

int32_t TCursorCounters::Next(int32_t TTableCounters::*counter) {
  const int32_t next = NextCounterValue(FTable->Counters().*counter);
  // Stored before it is returned, so repeated calls move on: from 41, 42 and then 43.
  Set(counter, next);
  return next;
}

}  // namespace korval
