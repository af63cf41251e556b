#pragma once
// Percent progress of a transfer, reported to the cursor's progress
// callback whenever it has grown by at least the step since the last report,
// and with 100 at the end.

#include <cstdint>

#include "engine/cursor/core/data_cursor.h"

namespace korval {

class TTransferProgress {
public:
  TTransferProgress(TDataCursor& cursor, uint16_t step)
      : FCallback(cursor.Callbacks().Progress), FStep(step == 0 ? 1 : step) {}

  // done / total, truncated; nothing while total is not above 0.
  void Report(int64_t done, int64_t total) {
    if (total <= 0) return;
    const int64_t percent = done >= total ? 100 : done * 100 / total;
    if (percent >= FLast + FStep) Send(static_cast<uint16_t>(percent));
  }
  void Finish() { Send(100); }

private:
  void Send(uint16_t percent) {
    FLast = percent;
    if (FCallback.Function != nullptr) FCallback.Function(FCallback.ClientData, percent);
  }

  TCursorCallback<pProgressCallback> FCallback;
  int64_t FStep;
  int64_t FLast = 0;
};

}  // namespace korval
