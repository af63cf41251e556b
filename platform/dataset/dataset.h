#pragma once
// TDataSet: the framework's dataset. Public operations are not virtual: they
// keep the state, the record buffers and the events here and call the
// protected virtual steps (Internal..., GetRecord, bookmarks) that a concrete
// dataset overrides.
//
// Buffers. The dataset keeps BufferCount record buffers (the most any link
// of its data sources asks for) plus one spare. Buffers [0, RecordCount) hold
// consecutive records in cursor order; ActiveRecord is the current one. The
// spare, always at index RecordCount, is where the next fetch lands
// (TempBuffer). CurrentRecord names the buffer the concrete cursor stands on
// (-1: unknown); UpdateCursorPos puts the cursor back on the active buffer.
//
// Default buffer layout (a concrete dataset may keep its own):
//   [0, RecordSize)               the record, as the concrete cursor keeps it
//   [RecordSize, +CalcFieldsSize) calculated and lookup fields: per field one
//                                 not-null byte, then DataSize bytes
//   next 8 bytes                  record info: int32 record number, one byte
//                                 bookmark flag (TBookmarkFlag), 3 spare
//   next BookmarkSize bytes       the bookmark of the record
//
// Lifetime. A concrete dataset closes itself in its own destructor: closing
// runs its steps, which are gone once this base destructor runs.
//
// Events. A Before handler that raises (Abort: silently) stops the operation
// before anything changed and before any After event. Temporary states
// (dsCalcFields, dsFilter, dsOldValue, ...) are restored on every exit.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"

namespace fw {

class TDataSource;
class TDataLink;
class TFieldDefs;
class TStream;
class TStringList;

using TFieldFactory = std::unique_ptr<TField> (*)(TComponent* owner);

class TDataSet : public TComponent {
public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const noexcept { return FState != TDataSetState::dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const noexcept { return FState; }
  void CheckActive() const {
    if (FState == TDataSetState::dsInactive) RaiseClosed();
  }
  void CheckInactive() const;

  // Moving.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const noexcept { return FBOF; }
  bool Eof() const noexcept { return FEOF; }
  bool IsEmpty() const noexcept { return FRecordCount == 0; }
  void Refresh();
  void Resync(TResyncMode mode);
  void UpdateCursorPos();
  void CursorPosChanged() noexcept { FCurrentRecord = -1; }

  // Changing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Lets the links write pending control values, then posts a modified
  // edit or insert and cancels an unmodified one. Browsing with no data
  // source (every Next of a walk) there is nothing to do.
  void CheckBrowseMode() {
    if (FState == TDataSetState::dsBrowse && FDataSources.empty()) return;
    CheckBrowseModeSlow();
  }
  void UpdateRecord();
  bool Modified() const noexcept { return FModified; }
  bool CanModify() { return GetCanModify(); }
  void ClearFields();

  // Bookmarks.
  TBookmark Bookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Counting.
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  // Moves to the record of that number; nothing here.
  virtual void SetRecNo(int) {}

  // Fields.
  TFieldDefs& FieldDefs() noexcept { return *FFieldDefs; }
  int FieldCount() const noexcept { return static_cast<int>(FFields.size()); }
  TField* Fields(int index) const;
  TField* FindField(std::string_view name) const;
  TField* FieldByName(std::string_view name) const;
  // The fields named in a ";"-separated list, in list order.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  void GetFieldNames(TStringList& list) const;
  // The value of one field, or a variant array of several.
  Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const Variant& values);
  bool DefaultFields() const noexcept { return FDefaultFields; }
  // Fills FieldDefs from the cursor (opened for the purpose when closed).
  void InitFieldDefs();
  // Refreshes index definitions of datasets that have them.
  virtual void UpdateIndexDefs() {}
  int CalcFieldsSize() const noexcept { return FCalcFieldsSize; }

  // Searching.
  virtual bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(std::string_view keyFields, const Variant& keyValues,
                         std::string_view resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const noexcept { return FFound; }

  // Filtering: stored here and handed to the virtual setters.
  const std::string& Filter() const noexcept { return FFilterText; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const noexcept { return FFiltered; }
  void SetFilteredValue(bool value) { SetFiltered(value); }
  TFilterOptions FilterOptions() const noexcept { return FFilterOptions; }
  void SetFilterOptionsValue(TFilterOptions options) { SetFilterOptions(options); }
  const TFilterRecordEvent& OnFilterRecord() const noexcept { return FOnFilterRecord; }
  void SetOnFilterRecordValue(TFilterRecordEvent handler) { SetOnFilterRecord(std::move(handler)); }

  // Data sources and controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return FDisableCount != 0; }
  // True when `source` reaches this dataset through master sources.
  bool IsLinkedTo(const TDataSource* source) const;
  // The master source of a detail dataset; none here.
  virtual TDataSource* DataSource() const { return nullptr; }
  // Sends `event` to the data sources (and handles it here first). Not a
  // step a dataset overrides: the scrolling operations leave out the events
  // that nothing would receive (no data source, nothing to handle here).
  void DataEvent(TDataEvent event, intptr_t info);
  int BufferCount() const noexcept { return FBufferCount; }
  int ActiveRecord() const noexcept { return FActiveRecord; }
  // Recomputes BufferCount from the links.
  void UpdateBufferCount();

  // Field values, as the fields read and write them (see TField).
  virtual bool GetFieldData(TField& field, std::span<uint8_t> buffer);
  // A data field by number; none here.
  virtual bool GetFieldData(int fieldNo, std::span<uint8_t> buffer);
  // A BLOB's whole content into `buffer` (grown when shorter); its size.
  virtual int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);
  // Releases what the active record holds open of a BLOB field.
  virtual void CloseBlob(TField&) {}
  virtual void SetFieldData(TField& field, std::span<const uint8_t> buffer);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  virtual Variant GetStateFieldValue(TDataSetState state, TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const Variant& value);
  virtual bool GetIsIndexField(TField& field);
  // The buffer field objects see in the current state (null: none, every
  // field reads blank).
  virtual TRecordBuffer GetActiveRecordBuffer();
  virtual TFieldFactory GetFieldClass(TFieldType type) const;

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
  bool AutoCalcFields = true;

protected:
  // --- Steps a concrete dataset overrides ---------------------------------
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InternalHandleException(const std::exception& error);

  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual void InternalInitRecord(TRecordBuffer buffer);
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  // Bytes of the record part of a buffer.
  virtual int GetRecordSize() const { return 0; }
  // Stores a data field's checked and validated value (SetFieldData's last
  // step); the concrete dataset writes it into its record.
  virtual void StoreFieldData(TField& field, std::span<const uint8_t> buffer);
  // SetFieldData's first check: raises SNotEditModes unless the state lets
  // field values be written.
  void CheckFieldWriteState() const;

  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The framework's checks (required fields); overrides call it first.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;

  virtual void GetBookmarkData(TRecordBuffer buffer, std::span<uint8_t> data);
  virtual void SetBookmarkData(TRecordBuffer buffer, std::span<const uint8_t> data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag);
  virtual bool IsSequenced() { return true; }
  virtual bool GetCanModify() { return true; }
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetBlockReadSize(int value) { FBlockReadSize = value; }

  virtual void SetFiltered(bool value) { FFiltered = value; }
  virtual void SetFilterText(const std::string& text) { FFilterText = text; }
  virtual void SetFilterOptions(TFilterOptions options) { FFilterOptions = options; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    FOnFilterRecord = std::move(handler);
  }

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  // Every move fires these: plain calls, not steps to override.
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // --- Helpers for concrete datasets --------------------------------------
  TRecordBuffer ActiveBuffer() const {
    return FBuffers.empty() ? nullptr : FBuffers[size_t(FActiveRecord)];
  }
  TRecordBuffer TempBuffer() const { return FBuffers[size_t(FRecordCount)]; }
  TRecordBuffer CalcBuffer() const noexcept { return FCalcBuffer; }
  int BookmarkSize() const noexcept { return FBookmarkSize; }
  void SetBookmarkSize(int size) noexcept { FBookmarkSize = size; }
  // Offsets of the default layout.
  int RecInfoOffset() const { return GetRecordSize() + FCalcFieldsSize; }
  int BookmarkOffset() const { return RecInfoOffset() + 8; }
  int RecBufSize() const { return BookmarkOffset() + FBookmarkSize; }
  int32_t RecInfoRecNo(TRecordBuffer buffer) const;
  void SetRecInfoRecNo(TRecordBuffer buffer, int32_t recNo) const;

  // Computes the calculated and lookup fields of `buffer` (state
  // dsCalcFields meanwhile).
  void GetCalcFields(TRecordBuffer buffer);
  // Creates default fields from FieldDefs when none are declared.
  void CreateFields();
  void DestroyFields();
  // Numbers data fields from FieldDefs and lays out the calculated area.
  void BindFields(bool binding);
  // Writes a calculated field's value into the calculated area.
  void WriteCalcField(TRecordBuffer buffer, TField& field, std::span<const uint8_t> data);
  bool ReadCalcField(TRecordBuffer buffer, TField& field, std::span<uint8_t> data);
  // A temporary state for the guard's lifetime; the old one comes back on
  // every exit, exceptions included.
  class TStateGuard {
  public:
    TStateGuard(TDataSet& dataSet, TDataSetState state) noexcept
        : FDataSet(dataSet), FSaved(dataSet.FState) {
      dataSet.FState = state;
    }
    ~TStateGuard() { FDataSet.FState = FSaved; }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;

  private:
    TDataSet& FDataSet;
    TDataSetState FSaved;
  };
  void SetState(TDataSetState value);
  void SetModified(bool value) noexcept { FModified = value; }
  void SetFound(bool value) noexcept { FFound = value; }
  void ClearBuffers() noexcept;
  void ActivateBuffers() noexcept;
  // The record buffer a filter handler sees (state dsFilter).
  TRecordBuffer FFilterBuffer = nullptr;
  void CheckRequiredFields();
  void CheckCanModify();
  // Lets data field `field` read its value straight from the active record
  // while browsing (with direct field reads on): the not-null byte at
  // `offset` in the record buffer, then `size` value bytes; TField::GetData
  // then gives what GetFieldData would, without asking. Size 0: the field
  // asks GetFieldData again.
  static void SetFieldRecordPlace(TField& field, int32_t offset, int32_t size) noexcept {
    field.FRecordOffset = offset;
    field.FRecordValueSize = size;
  }
  // Turns the placed fields' direct reads on or off (off: every read asks
  // GetFieldData). Off while closed.
  void SetDirectFieldReads(bool value) noexcept { FDirectFieldReads = value; }
  // Scans from the first record with the key values; true when the cursor
  // now stands on a match whose record is in TempBuffer.
  bool LocateRecord(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);

private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  void Fire(const TDataSetNotifyEvent& handler) {
    if (handler) handler(*this);
  }
  void CheckBrowseModeSlow();
  void DoInternalOpen();
  void OpenCursorComplete();
  void SetBufferCount(int value);
  // Moves buffer `from` to position `to`, the ones between closing up. One
  // step, as every Next and Prior at a full window makes, is a swap.
  void MoveBuffer(int from, int to) {
    if (from + 1 == to || to + 1 == from) {
      std::swap(FBuffers[size_t(from)], FBuffers[size_t(to)]);
    } else if (from != to) {
      RotateBuffers(from, to);
    }
  }
  void RotateBuffers(int from, int to);
  [[noreturn]] void RaiseClosed() const;
  void SetCurrentRecord(int index);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void AddField(TField* field);
  void RemoveField(TField* field);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  bool RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues,
                     TLocateOptions options);

  TDataSetState FState = TDataSetState::dsInactive;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FInternalOpenComplete = false;
  bool FDefaultFields = false;
  std::vector<TRecordBuffer> FBuffers;  // FBufferCount + 1 while open
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int FCalcFieldsSize = 0;
  int FBookmarkSize = 0;
  int FBlockReadSize = 0;
  int FDisableCount = 0;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<TField*> FFields;  // bound fields, in order (not owned)
  std::vector<TDataSource*> FDataSources;
  std::string FFilterText;
  bool FFiltered = false;
  bool FDirectFieldReads = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
};

// The field classes of the framework by data type (null: none).
TFieldFactory DefaultFieldClass(TFieldType type);

inline const uint8_t* TField::BrowsePlace() const {
  const TDataSet* dataSet = FDataSet;
  if (FRecordValueSize == 0 || dataSet == nullptr || !dataSet->FDirectFieldReads ||
      dataSet->FState != TDataSetState::dsBrowse || FValidating != nullptr) {
    return nullptr;
  }
  if (dataSet->FRecordCount == 0) return BlankPlace();
  return dataSet->FBuffers[size_t(dataSet->FActiveRecord)] + FRecordOffset;
}

}  // namespace fw
