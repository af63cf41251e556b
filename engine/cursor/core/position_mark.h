#pragma once
// A position to come back to in a cursor's current order
// (TCursorSteps::MarkPosition, ReturnToMark).

#include <cstdint>
#include <vector>

namespace korval {

// The position's bookmark, and the BOF and EOF flags that stand beside a
// position on the first or last record.
struct TPositionMark {
  std::vector<uint8_t> Bookmark;
  bool WasBOF = false;
  bool WasEOF = false;
};

}  // namespace korval
