#pragma once
// The engine's datasets: the framework's TDataSet over an engine cursor.
//
// TKORVALBaseDataSet holds the cursor (null while closed). TKORVALDataSet is
// the scrolling dataset the table and query components descend from: it
// copies whole records between the cursor and the framework's buffers,
// hands filters, locates and key searches to the engine, and keeps the key
// buffers of the table's key search and ranges.
//
// Record buffer (one per framework buffer, zero-filled):
//   [0, RecordSize)                 the record exactly as the cursor keeps it
//   [RecInfoOfs - CalcFieldsSize)   calculated and lookup fields: per field
//                                   one not-null byte, then DataSize bytes
//   [RecInfoOfs, +8)                int32 record number, one byte bookmark
//                                   flag, three spare bytes
//   [BookmarkOfs, +BookmarkSize)    the cursor's bookmark of the record
// Offsets are computed in 32 bits: a 65 535-byte record with calculated
// fields and a bookmark behind it passes 65 535, which a 16-bit offset
// would wrap onto the record itself.
//
// Calculated and lookup fields hold a value only in the states that fill
// them (browse, edit, insert, calculation, block read); read in any other
// state they are blank, never what the buffer happened to hold.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"

namespace korval {

class TDataCursor;
struct TCursorCallbacks;
struct TFieldDefinition;

enum class TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };

// How ImportTable and ExportTable read and write delimited text. Fields:
// the fields of each row, in order, by name (empty: every field of the
// table); an import with Headers takes the names from the file's first row.
struct TTextTransferSettings {
  char Delimiter = ',';
  bool Headers = false;
  std::vector<std::string> Fields;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecSeparator = '.';
};

// The events of long operations; texts arrive in UTF-8. The engine always
// goes on after them.
using TProgressEvent = std::function<void(fw::TDataSet& sender, uint16_t percentDone)>;
using TSteppedProgressEvent =
    std::function<void(fw::TDataSet& sender, const std::string& step, uint16_t percentDone)>;
using TLogEvent = std::function<void(fw::TDataSet& sender, const std::string& logMessage)>;
// Why a record or value could not be kept by an index build or an
// alteration; the handler may stop the work (continueWork false) or stop
// being asked for the rest of it.
enum class TDataLossCause : uint8_t {
  dlUnknown,
  dlKeyViolation,
  dlValidityCheckFail,
  dlFieldDeletion,
  dlFieldConversion
};
using TDataLostEvent =
    std::function<void(fw::TDataSet& sender, TDataLossCause cause, const std::string& contextInfo,
                       bool& continueWork, bool& stopAsking)>;

enum class TUpdateType : uint8_t { utInsert, utUpdate, utDelete };
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
class TKORVALRecordDataSet;

class TKORVALBaseDataSet : public fw::TDataSet {
public:
  using fw::TDataSet::TDataSet;
  // The engine cursor; null while closed.
  TDataCursor* Handle() const noexcept { return FHandle; }

protected:
  // One definition of the framework's FieldDefs from an engine field (none
  // for a type the framework has no class for); an auto-increment field is
  // never required.
  virtual void AddFieldDefinition(const TFieldDefinition& definition);

  TDataCursor* FHandle = nullptr;
};

class TKORVALDataSet : public TKORVALBaseDataSet {
public:
  explicit TKORVALDataSet(fw::TComponent* owner = nullptr);
  ~TKORVALDataSet() override;

  // Key size of the current index (0 for a result set).
  uint16_t KeySize() const noexcept { return FKeySize; }
  // The engine record ID of the active buffer (the calculation buffer while
  // calculating).
  int32_t RecordID();
  void SetRecordID(int32_t value);
  // The record's MD5 hash as 32 upper-case hexadecimal digits.
  std::string RecordHash();
  int32_t RemoteReadSize() const noexcept { return FRemoteReadSize; }
  void SetRemoteReadSize(int32_t value);
  int32_t LocalReadSize() const noexcept { return FLocalReadSize; }
  void SetLocalReadSize(int32_t value);
  bool AutoDisplayLabels() const noexcept { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool value);
  // A new record starts with the values of the record that was current.
  bool CopyOnAppend() const noexcept { return FCopyOnAppend; }
  void SetCopyOnAppend(bool value) noexcept { FCopyOnAppend = value; }
  // Writes the cursor's buffers of an exclusive table outside a
  // transaction, and the operating system's buffers in every case.
  void FlushBuffers();

  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnOptimizeProgress, OnImportProgress, OnExportProgress, OnLoadFromStreamProgress,
      OnSaveToStreamProgress, OnIndexProgress, OnCopyProgress, OnAlterProgress;
  TDataLostEvent OnDataLost;

  // Cached updates (korval_dataset_cached.cpp): while caching, the dataset
  // shows a private copy of the records its cursor showed, changed freely;
  // applying writes the changes to the table; both ending calls show the
  // table again, with its filter text and range (not OnFilterRecord).
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  bool CachingUpdates() const noexcept { return FCachingUpdates; }
  // Asked when one cached record cannot be applied: `record` shows it (in
  // edit, so the handler may correct it for uaRetry); the action starts as
  // uaFail (the error passes on). uaSkip and uaApplied go on with the next.
  std::function<void(TKORVALDataSet& dataSet, TKORVALRecordDataSet& record, const std::exception& e,
                     TUpdateType updateType, TUpdateAction& action)>
      OnCachedUpdateError;

  // Filters (korval_dataset_search.cpp).
  TFilterOptimizeLevel FilterOptimizeLevel();
  // Records through the cursor's filters and range.
  int FilterRecordCount();
  // Seconds the engine took to evaluate the filters last installed.
  double FilterExecutionTime() const noexcept { return FFilterExecutionTime; }

  // --- Framework overrides --------------------------------------------------
  using fw::TDataSet::GetFieldData;
  bool GetFieldData(fw::TField& field, std::span<uint8_t> buffer) override;
  bool GetFieldData(int fieldNo, std::span<uint8_t> buffer) override;
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;
  void CloseBlob(fw::TField& field) override;
  void SetFieldData(fw::TField& field, std::span<const uint8_t> buffer) override;
  std::unique_ptr<fw::TStream> CreateBlobStream(fw::TField& field,
                                                fw::TBlobStreamMode mode) override;
  void SetStateFieldValue(fw::TDataSetState state, fw::TField& field,
                          const fw::Variant& value) override;
  bool GetIsIndexField(fw::TField& field) override;
  fw::TRecordBuffer GetActiveRecordBuffer() override;
  bool BookmarkValid(const fw::TBookmark& bookmark) override;
  int CompareBookmarks(const fw::TBookmark& a, const fw::TBookmark& b) override;
  void SetRecNo(int value) override;
  void Post() override;
  void Cancel() override;
  bool Locate(std::string_view keyFields, const fw::Variant& keyValues,
              fw::TLocateOptions options) override;
  fw::Variant Lookup(std::string_view keyFields, const fw::Variant& keyValues,
                     std::string_view resultFields) override;

  // The BLOB stream's access to the cursor.
  bool IsSingleRecord() const noexcept { return FSingleRecord; }
  bool PhysicalFields() const noexcept { return FPhysicalFields; }

protected:
  // --- Steps of the engine's datasets ---------------------------------------
  // The cursor to open; null here.
  virtual TDataCursor* CreateHandle() { return nullptr; }
  // Lets go of the cursor (the owner frees it).
  virtual void FreeHandle() {}
  virtual void ClearFieldDefinitions();
  // After opening: the table resolves its index and applies its master range.
  virtual void SelectCurrentIndex() {}
  void SetFieldDisplayLabels();
  void SetFieldOrigins();
  // `apply` (field, engine definition) for every field of the cursor's.
  template <class TApply>
  void ForEachEngineField(TApply&& apply);
  // The current index's fields, case flag and key size.
  void GetIndexInfo();
  // Field definitions, index information, field objects and the buffer
  // layout of a cursor just opened.
  void OpenFields();
  // The buffer layout from the cursor's record and bookmark sizes; the data
  // fields' places in it (PlaceFields).
  void ComputeBufferLayout();
  void PlaceFields();
  // Writes a data field's value into `record` through the cursor.
  void StoreFieldValue(fw::TField& field, std::span<const uint8_t> buffer, uint8_t* record);
  int FieldMapEntry(int index) const { return FIndexFieldMap[size_t(index)]; }
  int IndexFieldCount() const noexcept { return FIndexFieldCount; }

  // --- Framework steps ------------------------------------------------------
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  fw::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(fw::TRecordBuffer& buffer) override;
  void InternalInitRecord(fw::TRecordBuffer buffer) override;
  void InitRecord(fw::TRecordBuffer buffer) override;
  void ClearCalcFields(fw::TRecordBuffer buffer) override;
  fw::TGetResult GetRecord(fw::TRecordBuffer buffer, fw::TGetMode mode, bool doCheck) override;
  bool GetCurrentRecord(fw::TRecordBuffer buffer) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() const override { return int(FRecordSize); }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(fw::TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  void InternalSetToRecord(fw::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const fw::TBookmark& bookmark) override;
  bool IsSequenced() override;
  bool GetCanModify() override { return FCanModify; }
  bool FindRecord(bool restart, bool goForward) override;
  void SetBlockReadSize(int value) override;
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(fw::TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;

  // --- Filters (korval_dataset_search.cpp) ----------------------------------
  void ActivateFilters();
  void DeactivateFilters();
  void SetInternalFiltered(bool value);
  // Builds the engine filter of `text` (0 for none).
  int32_t CreateExprFilter(const std::string& text, fw::TFilterOptions options);
  int32_t CreateFuncFilter();
  void InstallFilter(int32_t& slot, int32_t newHandle);
  // The spare buffer holds the record with the key values and the cursor
  // stands on it; false when none matches.
  bool LocateKeyRecord(std::string_view keyFields, const fw::Variant& keyValues,
                       fw::TLocateOptions options);

  // --- Filter state around cached updates ----------------------------------------
  // Keeps the filters, filter text, options and key buffers aside and
  // clears them without touching the cursor (the table also unlinks its
  // master); Restore puts them back and applies the range again.
  virtual void SaveFilterState();
  // Switches filters off through the setters and drops the range.
  virtual void ClearFilterState();
  virtual void RestoreFilterState();
  // Drops the cursor's range and clears the range key buffers; false when
  // there was none.
  virtual bool ResetCursorRange() { return false; }
  // Applies the range of key buffers 1 and 2 to the cursor when it differs
  // from the applied one; false when nothing changed.
  virtual bool SetCursorRange() { return false; }
  // While caching: the table's own cursor back as the dataset's.
  void EndCachedUpdates();

  // --- Event relays ------------------------------------------------------------
  // Connects the cursor's callbacks to the events (those assigned) for the
  // relay's lifetime; the cursor's callbacks are cleared again after it.
  class TEventRelay {
  public:
    TEventRelay(TKORVALDataSet& dataSet, TDataCursor& cursor, const TProgressEvent* progress,
                const TSteppedProgressEvent* stepped = nullptr, const TLogEvent* log = nullptr,
                const TDataLostEvent* dataLost = nullptr);
    // On callbacks that are handed on (a statement's).
    TEventRelay(TKORVALDataSet& dataSet, TCursorCallbacks& callbacks,
                const TProgressEvent* progress, const TSteppedProgressEvent* stepped = nullptr,
                const TLogEvent* log = nullptr, const TDataLostEvent* dataLost = nullptr);
    ~TEventRelay();
    TEventRelay(const TEventRelay&) = delete;
    TEventRelay& operator=(const TEventRelay&) = delete;

  private:
    static bool Progress(void* clientData, uint16_t percentDone);
    static bool Stepped(void* clientData, std::string_view step, uint16_t percentDone);
    static bool Log(void* clientData, std::string_view logMessage);
    static bool DataLost(void* clientData, uint8_t cause, std::string_view contextInfo,
                         bool& continueWork, bool& stopAsking);

    TKORVALDataSet& FDataSet;
    TCursorCallbacks& FCallbacks;
    const TProgressEvent* FProgress;
    const TSteppedProgressEvent* FStepped;
    const TLogEvent* FLog;
    const TDataLostEvent* FDataLost;
  };

  // --- Text and streams (korval_dataset_transfer.cpp) ---------------------
  // Each works on `cursor` (the dataset's own, or one opened for the call)
  // and, when the dataset is open, puts it back into step afterwards. The
  // number of records moved.
  int32_t DoImportTable(TDataCursor& cursor, std::string_view fileName,
                        const TTextTransferSettings& settings);
  int32_t DoExportTable(TDataCursor& cursor, std::string_view fileName,
                        const TTextTransferSettings& settings);
  void DoLoadFromStream(TDataCursor& cursor, fw::TStream& source);
  void DoSaveToStream(TDataCursor& cursor, fw::TStream& destination);

  // --- Key buffers ------------------------------------------------------------
  // 0 the lookup key, 1 and 2 the range start and end, 3 and 4 the range
  // applied to the cursor, 5 the copy taken when key editing starts.
  struct TKeyBuffer {
    bool Modified = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Record;  // RecordSize bytes
    bool operator==(const TKeyBuffer&) const = default;
  };
  static constexpr int KeyLookup = 0, KeyRangeStart = 1, KeyRangeEnd = 2, KeyAppliedStart = 3,
                       KeyAppliedEnd = 4, KeySaved = 5;
  void InitKeyBuffer(TKeyBuffer& buffer);
  TKeyBuffer& KeyBuffer(int index) { return FKeyBuffers[size_t(index)]; }
  // The buffer being edited in dsSetKey.
  TKeyBuffer* FKeyBuffer = nullptr;
  // Ends key editing after Post (commit) or Cancel (restore).
  virtual void PostKeyBuffer(bool commit);

  std::vector<uint8_t> FOldRecordBuffer;
  std::array<TKeyBuffer, 6> FKeyBuffers;
  std::array<TKeyBuffer, 6> FSaveKeyBuffers;
  // The record number of a buffer fetched without it (GetRecord, GetRecNo).
  static constexpr int32_t UnknownRecNo = INT32_MIN;
  uint32_t FRecordSize = 0;
  uint32_t FBookmarkOfs = 0;
  uint32_t FRecInfoOfs = 0;
  uint32_t FRecBufSize = 0;
  uint32_t FAllocSize = 0;  // bytes of each buffer: room for the widest bookmark
  bool FSingleRecord = false;
  bool FPhysicalFields = false;

private:
  // CopyOnAppend: FOldRecordBuffer holds the copy for the new record.
  bool FCloneOnNew = false;
  // A callback filter's record in this dataset's layout.
  std::vector<uint8_t> FFilterRecord;
  // Lookup reads its found record, calculated fields filled, as dsFilter.
  bool FLookupReading = false;
  // While an appended record is posted: the framework's move of the cursor
  // to the table's end before the post is left out (see Post).
  bool FPostingAppend = false;

  // Cached updates: the dataset's own cursor while FHandle is the cache's.
  bool FCachingUpdates = false;
  TDataCursor* FCachedHandle = nullptr;
  std::unique_ptr<TKORVALRecordDataSet> FCacheRecord;
  static bool CachedUpdateErrorCallback(void* clientData, int32_t recordNumber, uint16_t recordSize,
                                        uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                                        const std::exception& e, uint8_t operationType,
                                        bool retrying, uint8_t& response);
  // Saved filter state.
  struct TSavedFilterState {
    bool Filtered = false;
    bool InternalFiltered = false;
    std::string Text;
    fw::TFilterOptions Options;
    int32_t ExprFilter = 0;
    int32_t FuncFilter = 0;
  } FSavedFilter;
  static bool FilterRecordCallback(void* clientData, TDataCursor* cursor, int32_t recordSize,
                                   const uint8_t* recordBuffer, int32_t recordNum);
  // Reads field `fieldNo` of `record` into `buffer` (as many bytes as fit).
  bool ReadField(int fieldNo, const uint8_t* record, std::span<uint8_t> buffer);
  fw::TRecordBuffer StateBuffer();

  // Filters.
  bool FInternalFiltered = false;
  int32_t FExprFilter = 0;
  int32_t FFuncFilter = 0;
  double FFilterExecutionTime = 0;
  // The cursor's time of its last filter evaluation.
  double CursorFilterTime() const;

  // The current index.
  std::array<uint16_t, 128> FIndexFieldMap{};
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  uint16_t FKeySize = 0;
  int FIndexFieldCount = 0;

  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 1;
  int32_t FLocalReadSize = 1;
  // A field value as the cursor writes it (the widest field of the cursor).
  std::vector<uint8_t> FFieldScratch;
  // The definitions field reads use, by field number, as the cursor in
  // FReadDefinitionsOf gave them when the buffers were laid out; another
  // cursor (cached updates switch) looks them up again.
  std::vector<const TFieldDefinition*> FReadDefinitions;
  const TDataCursor* FReadDefinitionsOf = nullptr;
  const TFieldDefinition& ReadDefinition(int fieldNo) {
    if (FReadDefinitionsOf == FHandle && fieldNo > 0 && size_t(fieldNo) < FReadDefinitions.size()) {
      return *FReadDefinitions[size_t(fieldNo)];
    }
    return LookUpDefinition(fieldNo);
  }
  const TFieldDefinition& LookUpDefinition(int fieldNo);
};

}  // namespace korval
