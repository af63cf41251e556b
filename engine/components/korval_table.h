#pragma once
// TKORVALTable: the navigational dataset over one engine table, with its
// index chosen by name or by fields, key search, ranges, master and detail,
// its own field and index definitions, and table maintenance (most of it on
// a closed table through a cursor of its own for the call).
//
// Key values are given as variants in index field order; fewer values than
// the index has fields search on the leading fields only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/component_text.h"
#include "engine/components/definitions.h"
#include "engine/components/korval_db_dataset.h"
#include "platform/dataset/data_link.h"
#include "platform/rtl/date_time.h"

namespace korval {

struct TDataHeader;
struct TIndexDefinition;
struct TTableDefinition;
class TKORVALTable;

// The stored properties a table is created or altered with; the defaults are
// those of a new table. For an alteration a LastAutoIncValue of -1, no stop
// word list and empty character sets keep the table's current ones.
struct TTableProperties {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncValue = -1;
  // The `;`-separated fields of the full-text index (empty: none).
  std::string TextIndexFields;
  std::optional<std::vector<std::string>> TextIndexStopWords;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

// What a table tells of itself: its header's properties (open or not,
// through the table's own cursor or one of the call), its full-text index's
// parameters, and the open table's size, name and physical record count.
// Each call reads afresh.
class TKORVALTableInfo {
public:
  explicit TKORVALTableInfo(TKORVALTable& table) noexcept : FTable(table) {}
  // From the table's header (open or not): the format version as text
  // ("4.00"), the program's version numbers, the auto-increment counter.
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LastAutoIncValue();
  int32_t LocaleID();
  bool Encrypted();
  std::string Description();
  rtl::TDateTime LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  // The open table's records of every state of the filters and ranges.
  int32_t PhysicalRecordCount();
  // The open table's files together, in bytes.
  int64_t TableSize();
  // The open table's database folder (native; a remote database's name)
  // and its name, joined by "/".
  std::string FullTableName();
  // The full-text index: its fields (`;`-separated), stop words and the
  // characters that separate and that make words.
  std::string TextIndexFields();
  std::vector<std::string> TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

private:
  TKORVALTable& FTable;
};

// The table's record, table and semaphore locks: on the open table only
// (CheckActive), through its own cursor.
class TKORVALTableLocks {
public:
  explicit TKORVALTableLocks(TKORVALTable& table) noexcept : FTable(table) {}
  void LockTable();
  void UnlockTable();
  bool TableIsLocked();
  // The current record, after the cursor has been brought to it.
  bool RecordIsLocked();
  bool LockSemaphore(int32_t value);
  bool UnlockSemaphore(int32_t value);

private:
  TKORVALTable& FTable;
};

// Restructuring, copying and checking a table, and dropping indexes: the
// maintenance the program itself leaves to tools (creating, emptying,
// renaming, optimising, repairing and upgrading, and adding an index, stay
// on the table). Each works on the table's own cursor or one of the call.
class TKORVALTableMaintenance {
public:
  explicit TKORVALTableMaintenance(TKORVALTable& table) noexcept : FTable(table) {}
  // Changes the closed table to TableFieldDefs and IndexDefs: a definition
  // with a field number stands for that existing field, one without is a
  // new field. Values that cannot be kept go to OnDataLost.
  void AlterTable(const TTableProperties& properties = {}, bool suppressBackups = false);
  // Copies the table (open or not) with its indexes into `newTableName` of
  // the database or folder `newDatabaseName` (empty: this one).
  void CopyTable(std::string_view newDatabaseName, std::string_view newTableName,
                 bool copyData = true);
  bool VerifyTable();
  void DeleteIndex(const std::string& name);
  // Every index but the automatic primary one (and the full-text index).
  void DeleteAllIndexes();

private:
  TKORVALTable& FTable;
};

class TKORVALTable : public TKORVALDBDataSet {
public:
  explicit TKORVALTable(fw::TComponent* owner = nullptr);
  ~TKORVALTable() override;

  // --- Properties -------------------------------------------------------------
  const std::string& TableName() const noexcept { return FTableName; }
  // "/" becomes "\"; a path gives DatabaseName its folder (with a trailing
  // "\") and TableName its last part.
  void SetTableName(std::string_view value);
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(std::string_view value) { SetIndex(value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(std::string_view value) { SetIndex(value, !value.empty()); }
  bool Exclusive() const noexcept { return FExclusive; }
  void SetExclusive(bool value);
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value);
  TKORVALFieldDefs& TableFieldDefs() noexcept { return FFieldDefs; }
  TKORVALIndexDefs& IndexDefs() noexcept { return FIndexDefs; }
  // Reads the index definitions from the table when they are out of date.
  void UpdateIndexDefs() override;
  // Reads the field definitions from the table (open or not).
  void ReadFieldDefs();

  fw::TDataSource* DataSource() const override { return FMasterLink.DataSource(); }
  fw::TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(fw::TDataSource* source);
  const std::string& MasterFields() const noexcept { return FMasterLink.FieldNames(); }
  void SetMasterFields(std::string names) { FMasterLink.SetFieldNames(std::move(names)); }
  // The master's fields named by MasterFields (with a master dataset and a
  // non-empty list) and this table's fields of its current index (the one
  // named, else the one of IndexFieldNames, else the primary index).
  void GetDetailLinkFields(std::vector<fw::TField*>& masterFields,
                           std::vector<fw::TField*>& detailFields);

  // --- Key search and ranges ----------------------------------------------------
  bool FindKey(const std::vector<fw::Variant>& values);
  void FindNearest(const std::vector<fw::Variant>& values);
  void SetKey() { SetKeyBuffer(KeyLookup, true); }
  void EditKey() { SetKeyBuffer(KeyLookup, false); }
  bool GotoKey();
  void GotoNearest();
  void SetRange(const std::vector<fw::Variant>& startValues,
                const std::vector<fw::Variant>& endValues);
  void SetRangeStart() { SetKeyBuffer(KeyRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(KeyRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(KeyRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(KeyRangeEnd, false); }
  void ApplyRange();
  void CancelRange();
  bool Ranged() const;
  int KeyFieldCount() const;
  void SetKeyFieldCount(int value);
  int IndexFieldCount() const noexcept { return TKORVALDataSet::IndexFieldCount(); }
  // The field of the i-th key field of the current index.
  fw::TField* IndexField(int index) { return GetIndexField(index); }

  // Moves to the record `table` (the same table of the same database) shows.
  void GotoCurrent(TKORVALTable& table);

  // --- Maintenance -----------------------------------------------------------------
  bool Exists();
  // Creates the table from TableFieldDefs and IndexDefs (an index with
  // ixPrimary is the primary key; without one the record ID is).
  void CreateTable(const TTableProperties& properties = {});
  void DeleteTable();
  void EmptyTable();
  void RenameTable(std::string_view newTableName);
  // Returns the number of records copied.
  int32_t OptimizeTable(std::string_view optimizeIndexName = {});
  // True when nothing needed mending.
  bool RepairTable(bool forceIndexRebuild = false);
  // Brings a table of an older format ("1.00" to "3.00") to "4.00".
  void UpgradeTable();
  // Adds an index on the `;`-separated fields (ixPrimary: the primary key);
  // with ixDescending and no descFields every field descends.
  void AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                const std::string& descFields = {});
  // --- Parts: what the table tells of itself; locks of the open table; the
  // maintenance beyond the above.
  TKORVALTableInfo Info() noexcept { return TKORVALTableInfo(*this); }
  TKORVALTableLocks Locks() noexcept { return TKORVALTableLocks(*this); }
  TKORVALTableMaintenance Maintenance() noexcept { return TKORVALTableMaintenance(*this); }

  // --- Text and streams: on the open table, else on a cursor of the call.
  int32_t ImportTable(std::string_view fileName,
                      const TTextTransferSettings& settings = {}) override;
  int32_t ExportTable(std::string_view fileName,
                      const TTextTransferSettings& settings = {}) override;
  void LoadFromStream(fw::TStream& source) override;
  void SaveToStream(fw::TStream& destination) override;

protected:
  void OpenCursor(bool infoQuery) override;
  TDataCursor* CreateHandle() override;
  void FreeHandle() override;
  void ClearFieldDefinitions() override;
  void AddFieldDefinition(const TFieldDefinition& definition) override;
  void SelectCurrentIndex() override;
  void DoOnNewRecord() override;
  // The master link is set aside with the filters and comes back with them.
  void SaveFilterState() override;
  void RestoreFilterState() override;
  bool GetCanModify() override { return TKORVALDBDataSet::GetCanModify() && !FReadOnly; }

private:
  friend class TKORVALTableInfo;
  friend class TKORVALTableLocks;
  friend class TKORVALTableMaintenance;

  // The field of the i-th field of the current index.
  fw::TField* GetIndexField(int index);
  void SetIndex(std::string_view value, bool fieldsIndex);
  AnsiString ResolveIndexName(const std::string& value, bool fieldsIndex);
  void SwitchToIndex(const AnsiString& engineIndexName);
  // A closed cursor on the table in this dataset's cursor directory (a
  // database flag must be held).
  std::unique_ptr<TDataCursor> MakeCursor(bool exclusive);
  // Runs `work` on the open table's cursor, or on one opened shared for it.
  template <class TWork>
  auto WithCursor(TWork&& work);
  void ReadIndexDefinition(TDataCursor& cursor, uint8_t position);
  // The `;`-separated key fields of `index` by name (fields the table lacks
  // left out), and in `descFields` those that descend.
  static std::string IndexFieldList(TDataCursor& cursor, const TIndexDefinition& index,
                                    std::string* descFields);
  // The engine definition of TableFieldDefs and IndexDefs with `properties`;
  // field numbers are positions, or for an alteration those given (new
  // fields above `highestFieldNo`).
  TTableDefinition BuildTableDefinition(const TTableProperties& properties, bool alter,
                                        int highestFieldNo);
  // Runs `work` on the own cursor (after CheckBrowseMode) or on one opened
  // exclusively for it, under the index-definition flag; IndexDefs are out
  // of date afterwards.
  template <class TWork>
  void WithIndexCursor(TWork&& work);
  // The open table's cursor (CheckActive).
  TDataCursor& ActiveCursor();
  // The table's data header, through the own cursor or one of the call.
  TDataHeader ReadDataHeader();

  void SetKeyBuffer(int keyIndex, bool clear);
  void SetKeyFields(int keyIndex, const std::vector<fw::Variant>& values);
  std::vector<uint8_t> KeyValues(const TKeyBuffer& buffer);
  bool SetCursorRange() override;
  bool ResetCursorRange() override;

  void SetLinkRanges(const std::vector<fw::TField*>& masterFields);
  void MasterChanged();
  void MasterDisabled();
  void CheckMasterRange();

  std::unique_ptr<TDataCursor> FCursor;
  TKORVALFieldDefs FFieldDefs{this};
  TKORVALIndexDefs FIndexDefs{this};
  fw::TMasterDataLink FMasterLink{this};
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  std::string FTableName;
  std::string FIndexName;
  fw::TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
};

}  // namespace korval
