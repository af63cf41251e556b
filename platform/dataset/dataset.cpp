// TDataSet: opening and closing, the record buffers, moving, and the data
// events. Editing is in dataset_edit.cpp, fields in dataset_fields.cpp,
// searching in dataset_search.cpp.

#include "platform/dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/data_link.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field_defs.h"

namespace fw {

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  // Set first because RemoveDataSource, reached through DetachDataSet below, skips the buffer
  // recount once Destroying() is true; the buffers are already freed by then.
  SetDestroying();
  // A concrete dataset closes itself in its own destructor (closing runs its
  // steps); what is left here is only released.
  FState = TDataSetState::dsInactive;
  for (TRecordBuffer& buffer : FBuffers) delete[] buffer;
  FBuffers.clear();
  while (!FDataSources.empty()) FDataSources.back()->DetachDataSet();
  // Cleared before DestroyComponents, so that a field destroyed there, or one that lives on, does
  // not point back to a dataset being torn down.
  for (TField* field : FFields) field->FDataSet = nullptr;
  FFields.clear();
  DestroyComponents();
}

void TDataSet::RaiseClosed() const { DatabaseError(msg::SDataSetClosed, this); }

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(msg::SDataSetOpen, this);
}

// --- Opening and closing -------------------------------------------------------

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // Assigned directly, so a failed open sends no state event from here. CloseCursor then
      // releases whatever part of the open had succeeded.
      FState = TDataSetState::dsInactive;
      CloseCursor();
      throw;
    }
    OpenCursorComplete();
  } else {
    if (!Destroying()) DoBeforeClose();
    // The state event goes out before CloseCursor, so links let go of their fields while the
    // buffers and the cursor still exist.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!Destroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  // Has to be read before InternalOpen, which may fill the list: empty at this point means that no
  // fields were set up beforehand.
  FDefaultFields = FFields.empty();
  InternalOpen();
  // Lets SetBufferCount fetch records; until then it would only allocate. The recount on the next
  // line therefore also loads the first rows.
  FInternalOpenComplete = true;
  UpdateBufferCount();
  // Fetching the first record went through ActivateBuffers, which cleared the flag.
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  SetState(TDataSetState::dsBrowse);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  FDirectFieldReads = false;
  ClearBuffers();
  SetBufferCount(0);
  // Tested because a failed open and the info query of InitFieldDefs also end here, perhaps
  // without an open cursor.
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::InternalHandleException(const std::exception& error) { HandleException(error); }

void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// --- Record buffers --------------------------------------------------------------

TRecordBuffer TDataSet::AllocRecordBuffer() {
  // Paired with FreeRecordBuffer: the buffer list owns what this returns.
  return new uint8_t[size_t(RecBufSize())]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, size_t(GetRecordSize()));
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

// Calculated fields lie directly behind the GetRecordSize() bytes of the record, where
// InternalInitRecord does not reach.
void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + GetRecordSize(), 0, size_t(FCalcFieldsSize));
}

// The record info is a 4-byte number followed by one flag byte. It is copied with memcpy because
// its offset need not be aligned for an int32_t.
int32_t TDataSet::RecInfoRecNo(TRecordBuffer buffer) const {
  int32_t recNo = 0;
  std::memcpy(&recNo, buffer + RecInfoOffset(), 4);
  return recNo;
}

void TDataSet::SetRecInfoRecNo(TRecordBuffer buffer, int32_t recNo) const {
  std::memcpy(buffer + RecInfoOffset(), &recNo, 4);
}

TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[RecInfoOffset() + 4]);
}

void TDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[RecInfoOffset() + 4] = static_cast<uint8_t>(flag);
}

void TDataSet::GetBookmarkData(TRecordBuffer buffer, std::span<uint8_t> data) {
  // Copies the shorter of the two lengths, so neither side is overrun; the rest of a longer span
  // keeps its content.
  std::memcpy(data.data(), buffer + BookmarkOffset(), std::min(data.size(), size_t(FBookmarkSize)));
}

void TDataSet::SetBookmarkData(TRecordBuffer buffer, std::span<const uint8_t> data) {
  std::memcpy(buffer + BookmarkOffset(), data.data(), std::min(data.size(), size_t(FBookmarkSize)));
}

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (FState) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      // While browsing an empty dataset the active buffer holds no record, so callers must expect
      // null. The edit states below make no such test.
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return FCalcBuffer;
    case TDataSetState::dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

// Marks the dataset as empty, with both end flags true, but keeps the buffers allocated. An
// FCurrentRecord of -1 means the cursor stands on none of the rows, so the next SetCurrentRecord
// positions it anew.
void TDataSet::ClearBuffers() noexcept {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Expects a record already placed in buffer 0 and makes it the single, active and current row.
void TDataSet::ActivateBuffers() noexcept {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Moves one buffer pointer and closes the gap; no record bytes are copied. Moving 0 to 3 turns A B
// C D into B C D A, moving 3 to 0 gives D A B C, and equal indexes change nothing.
void TDataSet::RotateBuffers(int from, int to) {
  auto base = FBuffers.begin();
  if (from < to) {
    std::rotate(base + from, base + from + 1, base + to + 1);
  } else {
    std::rotate(base + to, base + from, base + from + 1);
  }
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // One buffer is the minimum, so the records can be walked without any link attached.
  int count = 1;
  for (TDataSource* source : FDataSources) {
    for (TDataLink* link : source->FDataLinks) count = std::max(count, link->FBufferCount);
  }
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int value) {
  // FBuffers holds one buffer more than FBufferCount: a spare that takes the next record before it
  // is moved into place. A count of 0 has no spare either.
  if (value == FBufferCount && FBuffers.size() == size_t(value) + (value > 0 ? 1 : 0)) return;
  auto shiftLinks = [this](int delta) {
    for (TDataSource* source : FDataSources) {
      for (TDataLink* link : source->FDataLinks) {
        link->FFirstRecord = std::max(0, link->FFirstRecord + delta);
      }
    }
  };
  if (value < FBufferCount && FRecordCount > 0 && value > 0) {
    // Keep the rows the links show, as far as they fit, and the active one.
    int delta = FActiveRecord;
    for (TDataSource* source : FDataSources) {
      for (TDataLink* link : source->FDataLinks) delta = std::min(delta, link->FFirstRecord);
    }
    // The active row takes precedence over the windows. Going from 10 full buffers to 3 with
    // active row 6 and a link starting at 2, delta rises from 2 to 4: rows 4 to 6 are kept and the
    // active row becomes 2.
    delta = std::max(delta, FActiveRecord - value + 1);
    for (int i = 0; i < value; ++i) MoveBuffer(i + delta, i);
    FActiveRecord -= delta;
    if (FCurrentRecord >= 0) {
      FCurrentRecord -= delta;
      // The row under the cursor was not kept, so its position has to be set again before the next
      // fetch.
      if (FCurrentRecord < 0 || FCurrentRecord >= value) FCurrentRecord = -1;
    }
    FRecordCount = std::min(FRecordCount - delta, value);
    shiftLinks(-delta);
  }
  const size_t wanted = value > 0 ? size_t(value) + 1 : 0;
  while (FBuffers.size() > wanted) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  while (FBuffers.size() < wanted) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = value;
  if (value > 0 && FInternalOpenComplete) {
    GetNextRecords();
    // Room left after reading forwards is filled from in front. Each such record pushes the others
    // up by one, so the windows move by the same number to keep showing their rows.
    shiftLinks(GetPriorRecords());
  }
  // Every window stays inside the filled buffers around the active one.
  for (TDataSource* source : FDataSources) {
    for (TDataLink* link : source->FDataLinks) {
      if (link->FActive) link->UpdateRange();
    }
  }
}

// --- Fetching ------------------------------------------------------------------

void TDataSet::SetCurrentRecord(int index) {
  // Skips the reposition when the cursor already stands on that row. This relies on FCurrentRecord
  // being reset whenever the cursor moves by another route.
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[size_t(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (FRecordCount > 0) {
    // Walking on, the cursor already stands on the last buffer's record.
    if (FCurrentRecord != FRecordCount - 1) SetCurrentRecord(FRecordCount - 1);
    if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent) {
      // Reads the record the cursor stands on instead of stepping past it.
      mode = TGetMode::gmCurrent;
    }
  }
  // The record goes into the spare buffer behind the filled ones, so a failed read damages no row.
  const bool ok = GetRecord(FBuffers[size_t(FRecordCount)], mode, true) == TGetResult::grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else if (FRecordCount < FBufferCount) {
      ++FRecordCount;
    } else {
      // All buffers are full, so the first row becomes the new spare: A B C with D in the spare
      // turns into B C D with A in the spare.
      MoveBuffer(0, FRecordCount);
    }
    FCurrentRecord = FRecordCount - 1;
  } else {
    // A failed read may leave the cursor somewhere other than FCurrentRecord says.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool ok =
      GetRecord(FBuffers[size_t(FRecordCount)], TGetMode::gmPrior, true) == TGetResult::grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The new record becomes row 0. With room left, FActiveRecord rises so that it still means
      // the same record; with full buffers the last row becomes the spare and the caller has to
      // set FActiveRecord, as MoveBy does.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

// --- Moving ----------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // The old rows are already discarded, so the sources must hear of the change even though the
    // fetch failed.
    FBOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  // Set after the fetch, because ActivateBuffers clears it with the first record.
  FBOF = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // This first record remains the active one: each record then fetched in front of it raises
    // FActiveRecord, so it ends up as the last row.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which falls short of distance when an end is
// reached. At that end already, it returns 0 after DoBeforeScroll, with no scroll event and no
// DoAfterScroll.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    // How far the records moved inside the buffers (negative: towards 0).
    int shift = 0;
    try {
      while (distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          // Read before the fetch, which can change FRecordCount. Only a fetch into full buffers
          // drops row 0 and moves the rest down: with 3 full buffers and the last row active,
          // MoveBy(2) ends with shift -2 if both records exist.
          const int dropped = FRecordCount < FBufferCount ? 0 : 1;
          if (!GetNextRecord()) {
            // Set only when a fetch fails, so standing on the last record is not yet the end; a
            // step beyond it has to be tried.
            FEOF = true;
            break;
          }
          shift -= dropped;
          FActiveRecord = FRecordCount - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const int dropped = FRecordCount < FBufferCount ? 0 : 1;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          shift += dropped;
          FActiveRecord = 0;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      // Steps made before the failure have already moved rows, so the links still need the shift.
      DataEvent(TDataEvent::deDataSetScroll, shift);
      throw;
    }
    // Only the sources hear of a scroll (DataEvent does nothing else with it).
    if (!FDataSources.empty()) DataEvent(TDataEvent::deDataSetScroll, shift);
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = FBuffers[size_t(FRecordCount)];
  // An exact resync fails if the record cannot be read. Otherwise the next record, then the prior
  // one, may take its place, and the dataset counts as empty when none of the three is found.
  if (mode.rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK) {
      DatabaseError(msg::SRecordNotFound, this);
    }
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record: centring in 5 buffers gives 2, otherwise the
  // record keeps the row it had.
  int count = mode.rmCenter ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the forward fetch cannot fill the buffers, so the remaining room is
    // filled from above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Resync rebuilds the rows from the cursor's position, so the cursor has to stand on the active
  // record first.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

// --- Bookmarks -------------------------------------------------------------------

TBookmark TDataSet::Bookmark() {
  // A row without the bfCurrent flag, such as one just inserted, gives an empty bookmark, which
  // GotoBookmark ignores.
  if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) {
    return {};
  }
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // Exact, because landing on a neighbour would not be the record asked for.
  Resync({.rmExact = true, .rmCenter = true});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // A null bookmark sorts after every real one.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  if (a == b) return 0;
  // Compares raw bytes, which gives a consistent order but not necessarily that of the records.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()) ? -1 : 1;
}

// --- Data events and sources ---------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    if (field->FieldKind() == TFieldKind::fkData ||
        field->FieldKind() == TFieldKind::fkInternalCalc) {
      FModified = true;
    }
    // Done before OnChange and before the sources are told, so their handlers read calculated
    // values that match the new one.
    UpdateCalcFields();
    if (field->OnChange) field->OnChange(*field);
  } else if (event == TDataEvent::dePropertyChange) {
    FFieldDefs->SetUpdated(false);
  }
  // With no source to tell, only the layout event remembered under disabled
  // controls (NotifyDataSources) has to be kept.
  if (FDataSources.empty() && event != TDataEvent::deUpdateState &&
      event != TDataEvent::deLayoutChange) {
    return;
  }
  NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  const bool detailsOnly = ControlsDisabled() || FState == TDataSetState::dsBlockRead;
  if (detailsOnly && ((event == TDataEvent::deUpdateState && FState == TDataSetState::dsInactive) ||
                      event == TDataEvent::deLayoutChange)) {
    // After a close or a layout change a plain data event would not make the links look up their
    // fields again, so EnableControls has to send the layout event instead.
    FEnableEvent = TDataEvent::deLayoutChange;
  }
  // By index, without a copy (no allocation per event): a handler that
  // removes a source ends the walk early at worst.
  for (size_t i = 0; i < FDataSources.size(); ++i) {
    FDataSources[i]->DataEvent(event, info, detailsOnly);
  }
}

void TDataSet::UpdateCalcFields() {
  // Leaving out dsCalcFields keeps a value set during the calculation from starting it again.
  if (FState != TDataSetState::dsSetKey && FState != TDataSetState::dsCalcFields &&
      FState != TDataSetState::dsFilter && FCalcFieldsSize > 0 && AutoCalcFields &&
      ActiveBuffer() != nullptr) {
    GetCalcFields(ActiveBuffer());
  }
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(FDataSources, source);
  if (!Destroying()) UpdateBufferCount();
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state and resets the event to send; nested calls just
  // count.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = TDataEvent::deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0) {
    // The count is already 0, so this reaches all links. It goes before the data event because
    // links that are still inactive would ignore that one.
    if (FState != FDisableState) DataEvent(TDataEvent::deUpdateState, 0);
    if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive) {
      DataEvent(FEnableEvent, 0);
    }
  }
}

// Climbs from the source through its dataset to that dataset's own source. A source attached
// directly to this dataset already counts as linked.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  while (source != nullptr) {
    const TDataSet* dataSet = source->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    source = dataSet->DataSource();
  }
  return false;
}

}  // namespace fw
