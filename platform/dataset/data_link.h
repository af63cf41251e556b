#pragma once
// TDataSource connects a dataset to its links; TDataLink is what a control
// (an edit, a grid, a detail dataset) uses to follow the dataset.
//
// A link sees a window of BufferCount consecutive records inside the
// dataset's buffers: FirstRecord is the buffer index of its first row, and
// ActiveRecord (the dataset's active buffer minus FirstRecord) is the
// current row. A grid reads row i of its window by setting ActiveRecord to i,
// reading the fields, and setting it back. The window follows the dataset:
// scrolls shift it with the buffers, and it is clamped so that the current
// record stays inside and no row lies beyond the filled buffers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"

namespace fw {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
public:
  using TNotifyEvent = std::function<void(TDataSource&)>;
  using TDataChangeEvent = std::function<void(TDataSource&, TField*)>;

  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return FDataSet; }
  // Refuses a dataset that would link back to itself through masters.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  bool AutoEdit() const noexcept { return FAutoEdit; }
  void SetAutoEdit(bool value) noexcept { FAutoEdit = value; }
  TDataSetState State() const noexcept { return FState; }
  // Puts the dataset into edit state when AutoEdit allows it.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int LinkCount() const noexcept { return static_cast<int>(FDataLinks.size()); }
  TDataLink* Links(int index) const { return FDataLinks.at(size_t(index)); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  // `detailsOnly`: while the dataset's controls are disabled only detail
  // links (master/detail) still follow it.
  void DataEvent(TDataEvent event, intptr_t info, bool detailsOnly);
  void UpdateState();
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void DetachDataSet();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = TDataSetState::dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const noexcept { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const noexcept { return FActive; }
  bool Editing() const noexcept { return FEditing; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value);
  int BufferCount() const noexcept { return FBufferCount; }
  void SetBufferCount(int value);
  int FirstRecord() const noexcept { return FFirstRecord; }
  // The current row inside the window; setting it makes that row the
  // dataset's active buffer (no events, no move of the cursor).
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Rows in the window (at most BufferCount).
  int RecordCount() const;
  bool Eof() const;
  bool Bof() const;
  // Puts the dataset into edit state (through the source's AutoEdit).
  bool Edit();
  // Asks the link to write its pending value (UpdateData), once.
  void UpdateRecord();
  // A detail dataset that follows this link (master/detail); none here.
  virtual TDataSet* DetailDataSet() const { return nullptr; }

protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field);
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  // Keeps the window inside the filled buffers around the active one.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link that keeps one field of the current record in step with a control.
class TFieldDataLink : public TDataLink {
public:
  using TLinkEvent = std::function<void(TFieldDataLink&)>;

  const std::string& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(std::string name);
  TField* Field() const noexcept { return FField; }
  bool CanModify() const;
  // Puts the dataset into edit state when the field can be modified.
  bool Edit();
  // The control's value changed: UpdateData will write it.
  void Modified() noexcept { FModified = true; }
  // Shows the stored value again, dropping the control's change.
  void Reset() { RecordChanged(nullptr); }
  bool IsModified() const noexcept { return FModified; }

  TLinkEvent OnDataChange;
  TLinkEvent OnUpdateData;
  TLinkEvent OnEditingChange;
  TLinkEvent OnActiveChange;
  std::function<void(TFieldDataLink&, TField&)> OnFocusControl;

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField* field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

private:
  void UpdateField();
  void SetField(TField* field);

  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

// A link that makes a dataset follow another one.
class TDetailDataLink : public TDataLink {};

// The link a detail dataset keeps to its master's source: MasterFields
// names the master's fields; a change of the master's current record or of
// one of those fields calls OnMasterChange, losing them OnMasterDisable.
// The master's CheckBrowseMode posts the detail first.
class TMasterDataLink : public TDetailDataLink {
public:
  using TLinkEvent = std::function<void(TMasterDataLink&)>;

  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
  const std::string& FieldNames() const noexcept { return FFieldNames; }
  void SetFieldNames(std::string names);
  const std::vector<TField*>& Fields() const noexcept { return FFields; }
  TDataSet* DetailDataSet() const override { return FDetail; }

  TLinkEvent OnMasterChange;
  TLinkEvent OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace fw
