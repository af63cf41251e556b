/*
 * Gives the maintenance operations their common footing on a cursor: its real storage objects, the
 * names for its errors, and its callbacks. The storage accessors downcast and raise when the
 * cursor is not on real tables, and the structure-check context and both progress classes depend
 * on them. The progress classes take their step from the database when constructed, pass on a
 * percentage only once it has advanced by that step, and rely on a closing Finish to bring the
 * report to 100.
 */
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/core/data_cursor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/maintenance/structure_checks.h"
#include "engine/cursor/storage/cursor_storage.h"

namespace korval {

TDataDirectory& StorageDatabaseOf(TDataCursor& cursor) {
  auto* directory = dynamic_cast<TStorageDirectory*>(&cursor.DataDirectory());
  if (directory == nullptr)
    throw std::logic_error("table maintenance needs a cursor on a database of real tables");
  return directory->Directory();
}

TDataTable& SharedTableOf(TDataCursor& cursor) {
  auto* table = dynamic_cast<TDataTable*>(cursor.DataTable());
  if (table == nullptr)
    throw std::logic_error("table maintenance needs an open cursor on a real table");
  return *table;
}

TErrorNames CursorErrorNames(const TDataCursor& cursor) {
  return TErrorNames()
      .Database(cursor.Naming().GetProperDataDirectoryName())
      .Table(cursor.Naming().GetProperTableName());
}

TStructureCheckContext StructureCheckContextOf(TDataCursor& cursor) {
  TStructureCheckContext context;
  context.Names = CursorErrorNames(cursor);
  TDataEngine& engine = StorageDatabaseOf(cursor).DataEngine();
  // Captures the engine by reference, so the context must not outlive it.
  context.IsValidLocale = [&engine](int32_t id) { return engine.IsValidLocale(id); };
  return context;
}

void DoProgress(TDataCursor& cursor, uint16_t percentDone) {
  CallIfSet(cursor.Callbacks().Progress, percentDone);
}

void DoSteppedProgress(TDataCursor& cursor, std::string_view step, uint16_t percentDone) {
  CallIfSet(cursor.Callbacks().SteppedProgress, step, percentDone);
}

void DoLog(TDataCursor& cursor, std::string_view line) { cursor.LogMessage(line); }

// With no callback set both flags keep the caller's values, so callers initialise them first.
void DoDataLost(TDataCursor& cursor, uint8_t cause, std::string_view contextInfo,
                bool& continueWork, bool& stopAsking) {
  CallIfSet(cursor.Callbacks().DataLost, cause, contextInfo, continueWork, stopAsking);
}

TProgressSteps::TProgressSteps(TDataCursor& cursor, int32_t total, bool rounded)
    : FCallback(cursor.Callbacks().Progress),
      FTotal(total),
      FRounded(rounded),
      FStep(StorageDatabaseOf(cursor).GetProgressPercent()) {}

void TProgressSteps::Step(int32_t done) {
  if (FTotal <= 0) return;
  const double exact = static_cast<double>(done) / FTotal * 100.0;
  // Record 7 of 8 is 87.5 percent: 88 when rounded, 87 when truncated.
  const auto percent = static_cast<int32_t>(FRounded ? std::lround(exact) : std::trunc(exact));
  // Measured from the last percentage reported, not from multiples of the step: after 10 with a
  // step of 5, 14 stays silent and 15 is reported.
  if (percent >= FLast + FStep) {
    FLast = percent;
    Report(static_cast<uint16_t>(percent));
  }
}

void TProgressSteps::Finish() {
  if (!FReported100) Report(100);
}

void TProgressSteps::Report(uint16_t percent) {
  FReported100 = percent == 100;
  CallIfSet(FCallback, percent);
}

// The step is at least 1, since with 0 an unchanged percentage would be reported again at every
// call.
TSteppedProgress::TSteppedProgress(TDataCursor& cursor, std::string text)
    : FCursor(cursor),
      FText(std::move(text)),
      FStep(std::max(StorageDatabaseOf(cursor).GetProgressPercent(), 1)) {}

void TSteppedProgress::At(int64_t done, int64_t total) {
  if (total <= 0) return;
  // Multiplies first because integer division would lose the fraction: 1 of 3 gives 33, not 0.
  const auto percent = static_cast<int32_t>(done * 100 / total);
  if (percent < FLast + FStep) return;
  FLast = percent;
  Report(static_cast<uint16_t>(percent));
}

void TSteppedProgress::Finish() {
  if (FLast != 100) Report(100);
}

void TSteppedProgress::Report(uint16_t percent) { DoSteppedProgress(FCursor, FText, percent); }

}  // namespace korval
