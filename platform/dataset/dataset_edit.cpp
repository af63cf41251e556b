// TDataSet: editing, inserting, posting, cancelling and deleting records.

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_messages.h"

namespace fw {

// Takes a dataset from browsing into an edit or insert, and back again by posting, cancelling or
// deleting. The operations first settle or announce pending edits, then fire the Before events,
// run the concrete dataset's Internal step, change FState and fire the After events last. Steps
// run through CheckOperation can be retried by an error handler. Because FState changes only after
// the step succeeds, a failed post leaves the edit open.
void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(msg::SDataSetReadOnly, this);
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
        field->IsNull()) {
      // The raise below ends the loop, so only the first empty field is focused and reported.
      field->FocusControl();
      DatabaseErrorFmt(msg::SFieldRequired, {field->DisplayName()}, this);
    }
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// The cursor goes back to the active buffer before every try, not just the first. Exceptions other
// than EDatabaseError pass straight through without reaching the handler.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  while (true) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = TDataAction::daFail;
      if (onError) onError(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
      // daRetry: the handler fixed the cause; run the step again.
    }
  }
}

void TDataSet::Edit() {
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
  // With no record to edit, this becomes an insert and fires the insert events instead.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so moving off an otherwise untouched new
  // record cancels it.
  FModified = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must be taken before the buffers shift. With A, B, C, B active and the spare at index 3, the
  // move gives A, spare, B, C. If BufferCount is 3, C now sits in the spare slot and RecordCount
  // stays 3.
  const TBookmark current = Bookmark();
  MoveBuffer(FRecordCount, FActiveRecord);
  // The buffers moved under the cursor: find it again from the buffers.
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0) {
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  } else {
    // The new record goes before the one that was current.
    SetBookmarkData(buffer, current);
  }
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = FBuffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  // Set before GetPriorRecords so that TempBuffer is buffer 1 and a fetch does not land on the new
  // record.
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(FState)) DatabaseError(msg::SNotEditing, this);
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Kept now because the state is dsBrowse by the time AfterScroll is due.
  const bool scrolls = FState == TDataSetState::dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(msg::SDataSetEmpty, this);
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseModeSlow() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // Pending control values must arrive before FModified is tested, or a change still held in a
      // control would be cancelled.
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case TDataSetState::dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::ClearFields() {
  if (!IsEditMode(FState)) DatabaseError(msg::SNotEditing, this);
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  InternalInitRecord(ActiveBuffer());
  if (FState != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deRecordChange, 0);
}

}  // namespace fw
