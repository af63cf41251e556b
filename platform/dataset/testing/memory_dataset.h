#pragma once
// TMemoryDataSet: a dataset over rows held in memory, for the framework's
// tests and benchmarks. It overrides the same steps the engine's datasets
// do: record buffers in the default layout, a cursor over the rows, native
// field values, bookmarks, OnFilterRecord, a master/detail range and BLOBs.
//
// Record layout (RecordSize bytes): for each field definition, in order, one
// not-null byte followed by the field's native value (DataSize bytes; BLOB
// fields keep a 4-byte handle into the dataset's BLOB store instead).
// Bookmarks are the row's 4-byte identity, which never changes.
//
// The cursor stands on a row, or in the crack before a row (before row
// `count` = after the last). Rows keep the order in which they were added;
// an inserted row goes before the row that was current.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"

namespace fw::testing {

class TMemoryDataSet : public TDataSet {
public:
  explicit TMemoryDataSet(TComponent* owner = nullptr);
  ~TMemoryDataSet() override;

  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }
  // Rows in cursor order, filters ignored.
  int RowCount() const noexcept { return static_cast<int>(FIds.size()); }
  // Makes the next `count` posts fail with an EDatabaseError (their
  // OnPostError handlers decide what happens).
  void FailNextPosts(int count) noexcept { FFailPosts = count; }

  // Master/detail: while the master source is active and both lists are
  // set, only rows whose DetailFields equal the master's MasterFields show.
  TDataSource* DataSource() const override { return FMasterLink.DataSource(); }
  void SetMasterSource(TDataSource* source);
  void SetMasterFields(std::string names) { FMasterLink.SetFieldNames(std::move(names)); }
  void SetDetailFields(std::string names) { FDetailFields = std::move(names); }

  using TDataSet::GetFieldData;
  bool GetFieldData(TField& field, std::span<uint8_t> buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  void SetRecNo(int value) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  // Writes a BLOB's new content into the active record (used by the
  // dataset's BLOB streams).
  void StoreBlob(TField& field, const std::vector<uint8_t>& content);

protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() const override { return FRecordSize; }
  TRecordBuffer GetActiveRecordBuffer() override;
  void StoreFieldData(TField& field, std::span<const uint8_t> buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  bool GetCanModify() override { return !FReadOnly; }
  bool FindRecord(bool restart, bool goForward) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void DoOnNewRecord() override;

private:
  int SlotOffset(const TField& field) const { return FOffsets[size_t(field.FieldNo() - 1)]; }
  uint8_t* Row(int index) { return FData.data() + size_t(index) * size_t(FRecordSize); }
  // Copies row `index` into `buffer` and asks the filters; true when shown.
  bool LoadAndAccept(int index, TRecordBuffer buffer);
  bool MatchesMaster(TRecordBuffer buffer);
  int FindRow(uint32_t id) const;
  int VisiblePosition(int rowIndex);
  void MasterChanged();
  void InsertRow(TRecordBuffer buffer, int index);

  // Rows side by side, RecordSize bytes each, and each row's identity.
  std::vector<uint8_t> FData;
  std::vector<uint32_t> FIds;
  std::vector<int> FOffsets;    // per field definition
  std::vector<int> FSlotSizes;  // per field definition, without the not-null byte
  std::vector<std::vector<uint8_t>> FBlobs;
  std::vector<uint8_t> FOldRecord;
  std::vector<uint8_t> FScratch;
  uint32_t FNextId = 1;
  int FPos = 0;
  bool FOnRow = false;
  bool FCursorOpen = false;
  bool FReadOnly = false;
  bool FSearching = false;
  int FFailPosts = 0;
  int FRecordSize = 0;
  TMasterDataLink FMasterLink;
  std::string FDetailFields;
};

}  // namespace fw::testing
