// TKORVALDataSet: filters through the engine, Locate, Lookup and the
// framework's FindFirst ... over FindRecord.

#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/korval_dataset.h"
#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "platform/dataset/db_messages.h"

namespace korval {

using fw::TDataSetState;

namespace {

// True for the engine's "no current record": the record a search found
// vanished before it could be read again.
bool IsNoCurrentRecord(const EKORVALEngineError& error) {
  // Other engine errors do not count as a vanished record, and the callers throw them on.
  return error.ErrorCode() == KORVAL_NOCURRREC;
}

}  // namespace

// --- Filters ---------------------------------------------------------------------------------

int32_t TKORVALDataSet::CreateExprFilter(const std::string& text, fw::TFilterOptions options) {
  // Zero stands for no filter, and the filter slots use it in the same sense.
  if (text.empty()) return 0;
  return FHandle->Filtering().AddFilter({.ClientData = this,
                                         .FilterExpr = ToEngineText(text),
                                         .CalculateCosts = true,
                                         .CaseInsensitive = options.foCaseInsensitive,
                                         .NoPartialMatch = options.foNoPartialCompare});
}

// The engine gets a static function and the dataset as client data, through which the callback
// finds its way back to the handler.
int32_t TKORVALDataSet::CreateFuncFilter() {
  return FHandle->Filtering().AddFilter({.ClientData = this,
                                         .FilterCallback = &FilterRecordCallback,
                                         .UseExisting = true,
                                         .CalculateCosts = true});
}

// Replaces the filter in a slot. The caller has already created the new one, so a failure there
// throws before the old filter is dropped. A new handle of 0 just empties the slot.
void TKORVALDataSet::InstallFilter(int32_t& slot, int32_t newHandle) {
  const bool active = Filtered() || FInternalFiltered;
  // A change of active filters can move the engine's cursor, so the dataset must position it again
  // before relying on it.
  if (active) CursorPosChanged();
  if (slot != 0) FHandle->Filtering().DropFilter(slot);
  slot = newHandle;
  if (active && slot != 0) FHandle->Filtering().ActivateFilter(slot);
}

double TKORVALDataSet::CursorFilterTime() const {
  return FHandle != nullptr && FHandle->Filtering().Filters() != nullptr
             ? FHandle->Filtering().Filters()->FilterExecutionTime()
             : 0;
}

void TKORVALDataSet::ActivateFilters() {
  // Set to zero before the handle is tested, so a dataset without a cursor does not keep an old
  // time.
  FFilterExecutionTime = 0;
  if (FHandle == nullptr) return;
  InstallFilter(FExprFilter, CreateExprFilter(Filter(), FilterOptions()));
  FFilterExecutionTime += CursorFilterTime();
  // Without a handler the slot is emptied, which drops a function filter left from an earlier
  // handler.
  InstallFilter(FFuncFilter, OnFilterRecord() ? CreateFuncFilter() : 0);
  FFilterExecutionTime += CursorFilterTime();
}

// The filters are switched off but stay in their slots. The next ActivateFilters replaces them and
// drops the old ones.
void TKORVALDataSet::DeactivateFilters() {
  if (FHandle == nullptr) return;
  if (FExprFilter != 0) FHandle->Filtering().DeactivateFilter(FExprFilter);
  if (FFuncFilter != 0) FHandle->Filtering().DeactivateFilter(FFuncFilter);
}

void TKORVALDataSet::SetFiltered(bool value) {
  if (!Active()) {
    fw::TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The flag must change before ActivateFilters, because InstallFilter reads Filtered() to
    // decide whether to activate what it installs.
    fw::TDataSet::SetFiltered(value);
    if (value) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  }
  // Also runs when the value did not change, so setting it on an open dataset goes to the first
  // record in either case.
  First();
}

void TKORVALDataSet::SetFilterText(const std::string& text) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    // A text that does not parse leaves the previous filter installed.
    if (text != Filter()) {
      InstallFilter(FExprFilter, CreateExprFilter(text, FilterOptions()));
      FFilterExecutionTime = CursorFilterTime();
    }
  }
  // Stored after the engine has accepted the text. If the parse throws, Filter() still names the
  // filter that is installed.
  fw::TDataSet::SetFilterText(text);
  if (live) First();
}

void TKORVALDataSet::SetFilterOptions(fw::TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (!(options == FilterOptions())) {
      // The new options are passed along directly, since FilterOptions() returns the old ones
      // until the base class is set below.
      InstallFilter(FExprFilter, CreateExprFilter(Filter(), options));
      FFilterExecutionTime = CursorFilterTime();
    }
  }
  fw::TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TKORVALDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    fw::TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Read before the move, after which the handler's own state can no longer be relied on.
  const bool assigned = static_cast<bool>(handler);
  fw::TDataSet::SetOnFilterRecord(std::move(handler));
  InstallFilter(FFuncFilter, assigned ? CreateFuncFilter() : 0);
  FFilterExecutionTime = CursorFilterTime();
  First();
}

void TKORVALDataSet::SetInternalFiltered(bool value) {
  if (!Active() || value == FInternalFiltered) return;
  // Set before ActivateFilters for the same reason as the flag in SetFiltered: InstallFilter
  // activates a filter when one of the two flags is on.
  FInternalFiltered = value;
  if (value) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
}

// Called by the engine for a record under test. It shows the record to OnFilterRecord through the
// dataset's fields and returns the handler's answer.
bool TKORVALDataSet::FilterRecordCallback(void* clientData, TDataCursor*, int32_t recordSize,
                                          const uint8_t* recordBuffer, int32_t) {
  auto& dataSet = *static_cast<TKORVALDataSet*>(clientData);
  // The handler reads (and may write) a copy in the dataset's own layout:
  // the engine's buffer is the engine's, and has no calculated area.
  dataSet.FFilterRecord.assign(dataSet.FAllocSize, 0);
  // The length is held between 0 and the dataset's record size: a negative size copies nothing,
  // and a longer record is cut off.
  std::memcpy(dataSet.FFilterRecord.data(), recordBuffer,
              std::min<size_t>(size_t(std::max(recordSize, 0)), dataSet.FRecordSize));
  // In this state the fields read from FFilterBuffer instead of the current record. The guard puts
  // the former state back on return.
  TStateGuard guard(dataSet, TDataSetState::dsFilter);
  dataSet.FFilterBuffer = dataSet.FFilterRecord.data();
  bool accept = true;
  try {
    if (dataSet.OnFilterRecord()) dataSet.OnFilterRecord()(dataSet, accept);
  } catch (const std::exception& error) {
    // A handler's exception is reported here and does not pass through the engine. The record then
    // counts as accepted unless the handler had already set accept to false.
    dataSet.InternalHandleException(error);
  }
  return accept;
}

TFilterOptimizeLevel TKORVALDataSet::FilterOptimizeLevel() {
  CheckActive();
  if (FHandle == nullptr) return TFilterOptimizeLevel::foNone;
  switch (FHandle->Filtering().GetFilterOptimizeLevel()) {
    case olPartial:
      return TFilterOptimizeLevel::foPartial;
    case olFull:
      return TFilterOptimizeLevel::foFull;
    default:
      return TFilterOptimizeLevel::foNone;
  }
}

int TKORVALDataSet::FilterRecordCount() {
  CheckActive();
  return FHandle != nullptr ? FHandle->Counts().RecordCount() : 0;
}

// --- Searching -----------------------------------------------------------------------------

bool TKORVALDataSet::LocateKeyRecord(std::string_view keyFields, const fw::Variant& keyValues,
                                     fw::TLocateOptions options) {
  // Builds a search record from the key values and has the engine look for it. On success the
  // found record is in the temporary buffer and the engine's cursor has moved, but the dataset's
  // current record has not; the callers decide what to do about that.
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<fw::TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) fw::DatabaseError(fw::msg::SNoFieldsForLocate, this);
  // Exactly 128 fields are still accepted.
  if (fields.size() > 128) fw::DatabaseError(fw::msg::STooManyLocateFields, this);
  fw::TRecordBuffer buffer = TempBuffer();
  std::vector<uint16_t> numbers;
  uint16_t partialLength = 0;
  {
    // While the guard lives, writing to a field fills the search buffer and not the current
    // record. Its block ends before the search starts.
    TStateGuard guard(*this, TDataSetState::dsFilter);
    FFilterBuffer = buffer;
    // Clears what an earlier use of the shared buffer left behind.
    FHandle->Values().ClearRecord(buffer);
    for (size_t i = 0; i < fields.size(); ++i) {
      fw::TField& field = *fields[i];
      // A single field may take a plain value instead of an array. Missing values become null: two
      // fields with the array {7} search for 7 in the first and null in the second.
      const fw::Variant& value = fields.size() == 1 && !keyValues.IsArray() ? keyValues
                                 : i < keyValues.Items().size()             ? keyValues.Items()[i]
                                                                            : fw::Variant::Null();
      if (fw::IsBlobFieldType(field.DataType())) {
        fw::DatabaseErrorFmt(fw::msg::SBlobFieldLocate, {field.DisplayName()}, this);
      }
      if (value.IsClear()) {
        field.Clear();
      } else if (field.DataType() == fw::TFieldType::ftLargeint) {
        field.SetAsLargeInt(value.AsInt64());
      } else if (fw::IsStringFieldType(field.DataType())) {
        field.SetAsString(value.AsString());
      } else {
        field.SetValue(value);
      }
      // A partial match applies to the last field, and there to ftString alone. The length is in
      // bytes, not characters: "親1" gives 2 + 1 = 3.
      if (options.loPartialKey && i + 1 == fields.size() &&
          field.DataType() == fw::TFieldType::ftString) {
        // The engine compares the leading bytes of the stored CP932 text.
        partialLength = uint16_t(ToEngineText(field.AsString()).size());
      }
      // The engine wants its own field numbers, which need not follow the order of the dataset's
      // fields, so each is looked up by name.
      const TFieldDefinition* definition =
          FHandle->Definitions().GetPhysicalFieldDefinitionForFieldName(
              ToEngineText(field.FieldName()));
      if (definition == nullptr) {
        fw::DatabaseErrorFmt(fw::msg::SFieldNotFound, {field.FieldName()}, this);
      }
      numbers.push_back(definition->FieldNum);
    }
  }
  // The same buffer carries the key values in and the found record out.
  return FHandle->Search().Locate(numbers, buffer, options.loCaseInsensitive, partialLength,
                                  buffer);
}

bool TKORVALDataSet::Locate(std::string_view keyFields, const fw::Variant& keyValues,
                            fw::TLocateOptions options) {
  // The before-scroll event fires even when nothing is found; the after-scroll event follows a
  // successful move.
  DoBeforeScroll();
  if (!LocateKeyRecord(keyFields, keyValues, options)) return false;
  try {
    // The exact mode raises an error if the found record is gone, where a looser one would settle
    // on a neighbour. The error is then turned into a plain not found.
    Resync({.rmExact = true, .rmCenter = true});
  } catch (const EKORVALEngineError& error) {
    if (!IsNoCurrentRecord(error)) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

fw::Variant TKORVALDataSet::Lookup(std::string_view keyFields, const fw::Variant& keyValues,
                                   std::string_view resultFields) {
  fw::Variant result = fw::Variant::Null();
  if (LocateKeyRecord(keyFields, keyValues, {})) {
    // Relies on TempBuffer returning the buffer that LocateKeyRecord has just filled.
    fw::TRecordBuffer buffer = TempBuffer();
    GetCalcFields(buffer);
    // The found record is read as a search record; its calculated fields
    // were just filled, so they read too.
    TStateGuard guard(*this, TDataSetState::dsFilter);
    FFilterBuffer = buffer;
    FLookupReading = true;
    try {
      result = FieldValues(resultFields);
    } catch (...) {
      // Cleared on this path too, so that a failed field read does not leave the dataset in lookup
      // mode.
      FLookupReading = false;
      throw;
    }
    FLookupReading = false;
  }
  // The current record of the dataset stays; the cursor is put back before
  // the next fetch.
  CursorPosChanged();
  return result;
}

bool TKORVALDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Puts the engine's cursor on the dataset's current record, from which a search without restart
  // sets out. The next line then marks the position as stale, because the search moves the cursor.
  UpdateCursorPos();
  CursorPosChanged();
  // Filter and OnFilterRecord define what is searched, also while the
  // dataset shows every record.
  const bool internal = !Filtered();
  // Switched on for the search alone, and off again on every way out.
  if (internal) SetInternalFiltered(true);
  uint16_t code = 0;
  try {
    if (goForward) {
      // The cursor goes before the first record, so the step that follows can return the first
      // match itself. The backward search does the same from the end.
      if (restart) FHandle->Navigation().SetToBegin();
      code = FHandle->Navigation().GetNextRecord(TempBuffer());
    } else {
      if (restart) FHandle->Navigation().SetToEnd();
      code = FHandle->Navigation().GetPriorRecord(TempBuffer());
    }
  } catch (...) {
    if (internal) SetInternalFiltered(false);
    throw;
  }
  // Switched off before Resync, so that the records around the match are fetched as the dataset
  // normally shows them.
  if (internal) SetInternalFiltered(false);
  if (code == 0) {
    try {
      Resync({.rmExact = true, .rmCenter = true});
      SetFound(true);
    } catch (const EKORVALEngineError& error) {
      // A match that vanished leaves Found at false, as set at the start.
      if (!IsNoCurrentRecord(error)) throw;
    }
  }
  if (Found()) DoAfterScroll();
  return Found();
}

}  // namespace korval
