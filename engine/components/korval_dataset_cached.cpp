// TKORVALDataSet: cached updates, and the filter state set aside around
// them.

#include "engine/components/korval_dataset.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/cursor/core/cached_updates_slot.h"
#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/transfer/cached_updates.h"
#include "engine/cursor/transfer/table_stream.h"

namespace korval {

// --- Filter state --------------------------------------------------------------------

void TKORVALDataSet::SaveFilterState() {
  // By now FHandle is already the cache's cursor, while these filter handles belong to the
  // table's. Zeroing them below stops later filter calls from using them on the wrong cursor.
  FSavedFilter = {Filtered(),      FInternalFiltered, Filter(),
                  FilterOptions(), FExprFilter,       FFuncFilter};
  FExprFilter = 0;
  FFuncFilter = 0;
  FInternalFiltered = false;
  // Straight into the framework's values: the cursor keeps its filters.
  fw::TDataSet::SetFiltered(false);
  fw::TDataSet::SetFilterText({});
  fw::TDataSet::SetFilterOptions({});
  // All six buffers are set aside and reset, the applied range (3 and 4) included, so the cache
  // starts with no range.
  FSaveKeyBuffers = FKeyBuffers;
  for (TKeyBuffer& buffer : FKeyBuffers) InitKeyBuffer(buffer);
}

// Must run while FHandle is still the cache's cursor, since the setters and the range reset act on
// the current cursor.
void TKORVALDataSet::ClearFilterState() {
  SetFilteredValue(false);
  SetInternalFiltered(false);
  SetOnFilterRecordValue(nullptr);
  SetFilter({});
  SetFilterOptionsValue({});
  ResetCursorRange();
}

// The table's cursor kept its filters installed, so putting the handles and values back is enough
// and nothing is rebuilt.
void TKORVALDataSet::RestoreFilterState() {
  FExprFilter = FSavedFilter.ExprFilter;
  FFuncFilter = FSavedFilter.FuncFilter;
  FInternalFiltered = FSavedFilter.InternalFiltered;
  fw::TDataSet::SetFilterText(FSavedFilter.Text);
  fw::TDataSet::SetFilterOptions(FSavedFilter.Options);
  fw::TDataSet::SetFiltered(FSavedFilter.Filtered);
  FSavedFilter = {};
  FKeyBuffers = FSaveKeyBuffers;
  // The applied range is none now: the saved one is applied again.
  InitKeyBuffer(KeyBuffer(KeyAppliedStart));
  InitKeyBuffer(KeyBuffer(KeyAppliedEnd));
  // SetCursorRange compares buffers 1 and 2 with 3 and 4. As saved, they could be equal and the
  // call would do nothing; blanking 3 and 4 makes a saved range differ.
  SetCursorRange();
}

// --- Cached updates ---------------------------------------------------------------------

void TKORVALDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  CheckBrowseMode();
  // The framework's buffers already exist at this size. If they were allocated at 300 bytes and
  // the cache's layout needs 308, opening the cache is refused rather than writing past their end.
  const uint32_t allocated = FAllocSize;
  FCachedHandle = FHandle;
  try {
    FHandle = &GetCachedUpdatesCursor(*FCachedHandle);
    // The cache keeps the table's fields: the buffers fit it.
    ComputeBufferLayout();
    if (FAllocSize > allocated) {
      fw::DatabaseError("The cached records do not fit the dataset's buffers", this);
    }
  } catch (...) {
    // The flag is still false here, so undoing the cursor switch and computing the layout again
    // leaves the dataset as it was before the call.
    FCachedHandle->CachedUpdates().FreeCachedUpdatesCursor();
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    ComputeBufferLayout();
    throw;
  }
  FCachingUpdates = true;
  SaveFilterState();
  CursorPosChanged();
  FHandle->Navigation().SetToBegin();
  Resync({});
}

// FHandle leaves the cache's cursor before that cursor is freed, and the layout comes last because
// it reads the sizes of the cursor now in FHandle.
void TKORVALDataSet::EndCachedUpdates() {
  if (!FCachingUpdates) return;
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  FHandle->CachedUpdates().FreeCachedUpdatesCursor();
  ComputeBufferLayout();
}

bool TKORVALDataSet::CachedUpdateErrorCallback(void* clientData, int32_t recordNumber, uint16_t,
                                               uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                                               const std::exception& e, uint8_t operationType,
                                               bool retrying, uint8_t& response) {
  auto& dataSet = *static_cast<TKORVALDataSet*>(clientData);
  if (!dataSet.OnCachedUpdateError) return false;
  if (!dataSet.FCacheRecord) dataSet.FCacheRecord = std::make_unique<TKORVALRecordDataSet>();
  TKORVALRecordDataSet& record = *dataSet.FCacheRecord;
  // On a retry the record stays bound, with the handler's earlier corrections. For a new failure,
  // an edit left open is posted before the binding moves to other buffers.
  if (!retrying) {
    if (record.State() == fw::TDataSetState::dsEdit) record.Post();
    record.Bind(dataSet.FCachedHandle, recordNumber, false, recordBuffer, oldRecordBuffer);
    record.Edit();
  }
  const TUpdateType type = operationType == CACHE_OPERATION_APPEND   ? TUpdateType::utInsert
                           : operationType == CACHE_OPERATION_DELETE ? TUpdateType::utDelete
                                                                     : TUpdateType::utUpdate;
  TUpdateAction action = TUpdateAction::uaFail;
  dataSet.OnCachedUpdateError(dataSet, record, e, type, action);
  switch (action) {
    case TUpdateAction::uaFail:
      response = CACHE_RESPONSE_FAIL;
      break;
    case TUpdateAction::uaAbort:
      response = CACHE_RESPONSE_ABORT;
      break;
    case TUpdateAction::uaRetry:
      response = CACHE_RESPONSE_RETRY;
      break;
    // uaSkip and uaApplied both end here.
    default:
      response = CACHE_RESPONSE_RETRY + 1;  // skip: the next record
      break;
  }
  return true;
}

void TKORVALDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  TStreamOptions options;
  if (OnCachedUpdateError) options.CacheError = {&CachedUpdateErrorCallback, this};
  try {
    ApplyCachedUpdatesToCursor(*FHandle, *FCachedHandle, options);
  } catch (...) {
    // The error record is bound to the table's cursor and the engine's buffers, so it closes
    // before the cache goes. After a failure the cache is dropped too: unapplied changes are lost
    // and the error passes on.
    if (FCacheRecord && FCacheRecord->Active()) FCacheRecord->Close();
    CancelCachedUpdates();
    throw;
  }
  if (FCacheRecord && FCacheRecord->Active()) FCacheRecord->Close();
  CancelCachedUpdates();
}

void TKORVALDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  // A pending edit belongs to the cache's cursor, so it is cancelled before the switch.
  // ApplyCachedUpdates also ends through here, once its changes are written.
  if (fw::IsEditMode(State())) Cancel();
  ClearFilterState();
  EndCachedUpdates();
  RestoreFilterState();
  FHandle->Changes().Refresh();
  CursorPosChanged();
  Resync({});
}

}  // namespace korval
