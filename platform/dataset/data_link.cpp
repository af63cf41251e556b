/*
 * Carries a dataset's state and data events to whatever follows it. Data events enter
 * TDataSource::DataEvent, reach the attached links first and then the source's own handlers; a
 * link turns them into virtual calls that the field and master links override. State is derived
 * step by step: the source takes it from the dataset and FEnabled, and a link takes FActive and
 * FEditing from its source. Source, link and dataset hold plain pointers to one another, so the
 * destructors here detach before those pointers go stale.
 */
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_messages.h"

namespace fw {

// --- TDataSource ------------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Must come first: DetachDataSet below ends in SetState, which skips the source's own handlers
  // once Destroying() is true.
  SetDestroying();
  // The links go inactive, so they drop what they hold of the dataset.
  while (!FDataLinks.empty()) {
    TDataLink* link = FDataLinks.back();
    FDataLinks.pop_back();
    // With the pointer cleared before UpdateState, the link finds no source and goes inactive, and
    // its own destructor will not call back into this object later.
    link->FDataSource = nullptr;
    link->UpdateState();
  }
  if (FDataSet != nullptr) DetachDataSet();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(msg::SCircularDataLink, this);
  if (FDataSet != nullptr) {
    FDataSet->RemoveDataSource(this);
    FDataSet->RemoveFreeNotification(this);
  }
  FDataSet = dataSet;
  if (dataSet != nullptr) {
    dataSet->FreeNotification(this);
    dataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::DetachDataSet() {
  // ~TDataSet calls this method in a loop until its source list is empty, so the source has to
  // leave that list here or the loop would not end.
  FDataSet->RemoveDataSource(this);
  FDataSet->RemoveFreeNotification(this);
  FDataSet = nullptr;
  UpdateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only the pointer is dropped, with no call back into a component that is going away. After
  // DetachDataSet FDataSet is already null and this test fails.
  if (operation == TOperation::opRemove && component == FDataSet) {
    FDataSet = nullptr;
    UpdateState();
  }
}

void TDataSource::SetEnabled(bool value) {
  FEnabled = value;
  UpdateState();
}

// Climbs the master chain: the dataset's own source, that source's dataset, and so on until one is
// null. If detail D follows source S, S.IsLinkedTo(D) is true, so SetDataSet refuses D for S.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == TDataSetState::dsBrowse && FDataSet != nullptr) FDataSet->Edit();
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet != nullptr ? FDataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (FState == value) return;
  const TDataSetState prior = FState;
  // Stored before the links are told, because they read State() back in UpdateState. They hear
  // first, so OnStateChange handlers find Active and Editing of the links already up to date.
  FState = value;
  for (size_t i = 0; i < FDataLinks.size(); ++i) {
    FDataLinks[i]->DataEvent(TDataEvent::deUpdateState, 0);
  }
  if (Destroying()) return;
  if (OnStateChange) OnStateChange(*this);
  if (prior == TDataSetState::dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info, bool detailsOnly) {
  if (event == TDataEvent::deUpdateState) {
    if (!detailsOnly) {
      UpdateState();
      return;
    }
    // Controls wait for EnableControls, but a detail must let go of the
    // master's fields when the master closes (and take them when it opens).
    const bool active = FEnabled && FDataSet != nullptr && FDataSet->Active();
    // FState is left as it was, so the state event sent by EnableControls still finds a difference
    // and reaches the other links.
    for (size_t i = 0; i < FDataLinks.size(); ++i) {
      if (FDataLinks[i]->DetailDataSet() != nullptr) FDataLinks[i]->SetActive(active);
    }
    return;
  }
  if (FState == TDataSetState::dsInactive) return;
  // By index, without a copy: no allocation per event.
  for (size_t i = 0; i < FDataLinks.size(); ++i) {
    TDataLink* link = FDataLinks[i];
    if (!detailsOnly || link->DetailDataSet() != nullptr) link->DataEvent(event, info);
  }
  if (detailsOnly) return;
  switch (event) {
    case TDataEvent::deFieldChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  FDataLinks.push_back(link);
  // The largest FBufferCount among the links decides how many records the dataset buffers, so it
  // recounts whenever a link comes or goes.
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  std::erase(FDataLinks, link);
  if (FDataSet != nullptr && !FDataSet->Destroying()) FDataSet->UpdateBufferCount();
}

// --- TDataLink --------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  FDataSource = source;
  if (source != nullptr) source->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
  FReadOnly = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == FBufferCount) return;
  FBufferCount = value;
  if (DataSet() != nullptr) DataSet()->UpdateBufferCount();
  // Still needed when the dataset's own count stays the same and it returns early, for example
  // when this link goes from 3 to 5 rows beside another with 10.
  if (FActive) UpdateRange();
}

void TDataLink::UpdateState() {
  SetActive(FDataSource != nullptr && FDataSource->State() != TDataSetState::dsInactive);
  // SetActive has to run first: without a source it leaves FActive false, and that keeps
  // FDataSource from being read here.
  SetEditing(FActive && IsEditMode(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (FActive == value) return;
  FActive = value;
  if (value) {
    UpdateRange();
  } else {
    FFirstRecord = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (FEditing == value) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  const int active = dataSet->FActiveRecord;
  // The window must cover the active buffer (lowest) and must not start so late that it runs past
  // the filled ones (highest). With active 4, 10 records and 3 rows the range is 2 to 4, so a
  // first row of 0 becomes 2 and 3 stays. The inner max keeps the bounds ordered, as std::clamp
  // requires.
  const int lowest = std::max(0, active - FBufferCount + 1);
  const int highest = std::min(active, std::max(0, dataSet->FRecordCount - FBufferCount));
  FFirstRecord = std::clamp(FFirstRecord, lowest, std::max(lowest, highest));
}

int TDataLink::ActiveRecord() const {
  // In dsSetKey the link acts as a window of one row: the row is 0, RecordCount is 1 and
  // SetActiveRecord does nothing.
  if (!FActive || FDataSource->State() == TDataSetState::dsSetKey) return 0;
  return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value) {
  if (!FActive || FDataSource->State() == TDataSetState::dsSetKey) return;
  DataSet()->FActiveRecord = value + FFirstRecord;
}

int TDataLink::RecordCount() const {
  if (!FActive) return 0;
  if (FDataSource->State() == TDataSetState::dsSetKey) return 1;
  return std::clamp(DataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Eof() const {
  // The dataset's flag alone is not enough: a grid that visits its rows through SetActiveRecord is
  // at the end only on the last of them.
  return FActive && DataSet()->Eof() && ActiveRecord() == RecordCount() - 1;
}

bool TDataLink::Bof() const { return FActive && DataSet()->Bof() && ActiveRecord() == 0; }

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent ignores field and record changes, so the value written by
  // UpdateData does not come back to the control. It is cleared on an exception too, or the link
  // would stop following such changes.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataSetScrolled(int) { DataSetChanged(); }

void TDataLink::FocusControl(TField*) {}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      int distance = 0;
      if (FDataSource->State() != TDataSetState::dsSetKey) {
        // The buffers moved by `shift`; the window follows its records,
        // then is clamped around the active one.
        const int shift = event == TDataEvent::deDataSetScroll ? static_cast<int>(info) : 0;
        // With a 3-row window on 3 full buffers, moving on by 2 from the last row gives shift -2:
        // followed is -2, the window stays at 0 and distance is 2, the number of rows the view
        // scrolls.
        const int followed = FFirstRecord + shift;
        FFirstRecord = std::max(0, followed);
        UpdateRange();
        distance = FFirstRecord - followed;
      }
      if (event == TDataEvent::deDataSetChange) {
        DataSetChanged();
      } else if (event == TDataEvent::deDataSetScroll) {
        DataSetScrolled(distance);
      } else {
        LayoutChanged();
      }
      break;
    }
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// --- TFieldDataLink -------------------------------------------------------------

void TFieldDataLink::SetFieldName(std::string name) {
  if (name == FFieldName) return;
  FFieldName = std::move(name);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  if (Active() && !FFieldName.empty()) {
    // Cleared first so that SetField sees a difference and raises its events even if the lookup
    // returns the same field. If FieldByName throws, the link is left without a field instead of
    // with an old one.
    FField = nullptr;
    SetField(DataSet()->FieldByName(FFieldName));
  } else {
    SetField(nullptr);
  }
}

void TFieldDataLink::SetField(TField* field) {
  if (FField == field) return;
  FField = field;
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField != nullptr && FField->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::FocusControl(TField* field) {
  if (field != nullptr && field == FField && OnFocusControl) OnFocusControl(*this, *field);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // Null stands for the whole record; a change of some other field is ignored and leaves a pending
  // edit alone.
  if (field != nullptr && field != FField) return;
  if (OnDataChange) OnDataChange(*this);
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField != nullptr && OnUpdateData) OnUpdateData(*this);
  // Reached only when the handler returns normally, so a value it failed to write stays pending.
  FModified = false;
}

// --- TMasterDataLink ------------------------------------------------------------

void TMasterDataLink::SetFieldNames(std::string names) {
  if (names == FFieldNames) return;
  FFieldNames = std::move(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied before the lookup, so an exception in GetFieldList leaves no old field pointers
  // behind. The list is refreshed even when the detail is closed and gets no event.
  FFields.clear();
  if (Active()) FFields = DataSet()->GetFieldList(FFieldNames);
  if (!FDetail->Active() || FDetail->Destroying()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // The source needs no null test, since the base link calls this only while it is active, which
  // requires a source.
  if (DataSource()->State() == TDataSetState::dsSetKey || !FDetail->Active() || FFields.empty()) {
    return;
  }
  if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) {
    return;
  }
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace fw
