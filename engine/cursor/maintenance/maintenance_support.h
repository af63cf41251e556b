#pragma once
// What every maintenance operation needs of its cursor: the real database and
// shared table behind it, the names its errors carry, the checks of the
// table structure, and the progress and data-lost callbacks as the
// operations call them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/cursor/storage/cursor_table.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/table/data_table.h"

namespace korval {

class TDataCursor;
struct TStructureCheckContext;

// Causes of lost data passed to the data-lost callback.
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// The database of a cursor on real tables (cursor_storage.h). A cursor on
// any other kind of database cannot be maintained: std::logic_error.
TDataDirectory& StorageDatabaseOf(TDataCursor& cursor);
// The shared table of an open cursor on real tables.
TDataTable& SharedTableOf(TDataCursor& cursor);
// The table and database the cursor's errors carry.
TErrorNames CursorErrorNames(const TDataCursor& cursor);
TStructureCheckContext StructureCheckContextOf(TDataCursor& cursor);

// Calls a callback with its client data when one is set, else nothing.
template <typename F, typename... Args>
void CallIfSet(const TCursorCallback<F>& callback, Args&&... args) {
  if (callback.Function != nullptr)
    callback.Function(callback.ClientData, std::forward<Args>(args)...);
}

// The cursor's callbacks as the long operations call them. Without a
// data-lost callback continueWork and stopAsking keep what the caller put in.
void DoProgress(TDataCursor& cursor, uint16_t percentDone);
void DoSteppedProgress(TDataCursor& cursor, std::string_view step, uint16_t percentDone);
void DoLog(TDataCursor& cursor, std::string_view line);
void DoDataLost(TDataCursor& cursor, uint8_t cause, std::string_view contextInfo,
                bool& continueWork, bool& stopAsking);

// Progress of a walk over `total` steps: after step i the percentage is
// reported when it reached the last reported one plus the session's step;
// Finish reports 100 unless that was the last value reported. The callback
// is the one the cursor had when the steps began (closing the cursor clears
// its callbacks, and the last report may come after the close).
class TProgressSteps {
public:
  TProgressSteps(TDataCursor& cursor, int32_t total, bool rounded);
  void Step(int32_t done);
  void Finish();

private:
  void Report(uint16_t percent);

  TCursorCallback<pProgressCallback> FCallback;
  int32_t FTotal;
  bool FRounded;
  int32_t FStep;
  int32_t FLast = 0;
  bool FReported100 = false;
};

// Stepped progress of one step text: a percentage goes to the stepped-progress
// callback once it is at least the session's progress step past the last one
// reported, and every step ends with 100.
class TSteppedProgress {
public:
  TSteppedProgress(TDataCursor& cursor, std::string text);
  void At(int64_t done, int64_t total);
  void Finish();

private:
  void Report(uint16_t percent);

  TDataCursor& FCursor;
  std::string FText;
  int32_t FStep;
  int32_t FLast = 0;
};

}  // namespace korval
