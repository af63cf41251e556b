#pragma once
// The record test of a callback filter (TCursorFiltering::AddFilter).

#include <cstdint>

namespace korval {

class TDataCursor;

// True when the record passes. `recordBuffer` is a record buffer of the
// cursor (RecordSize bytes).
using pFilterFunction = bool (*)(void* clientData, TDataCursor* cursor, int32_t recordSize,
                                 const uint8_t* recordBuffer, int32_t recordNum);

}  // namespace korval
