#pragma once
// TKORVALRecordDataSet: one record that belongs to the engine (the record of
// a trigger, an error or a cached update), shown through ordinary field
// objects. Every framework buffer is the engine's record itself, so a value
// written in edit state is in the engine's record at once; posting only ends
// the edit. The record has no room of its own beyond the engine's bytes:
// calculated fields read blank, and nothing is stored behind the record.
//
// Position: before the record (0), on it (1), after it (2); Next from the
// record is end-of-file, Prior is beginning-of-file, RecordCount is 1.

#include <cstdint>

#include "engine/components/korval_dataset.h"

namespace korval {

class TKORVALRecordDataSet : public TKORVALDataSet {
public:
  explicit TKORVALRecordDataSet(fw::TComponent* owner = nullptr);
  ~TKORVALRecordDataSet() override;

  // Shows record `recordNumber` of `cursor`, held in `recordBuffer` (the
  // cursor's logical layout, or the table's with physicalFields), with its
  // values before the change in `oldRecordBuffer` (may be null). Opens the
  // dataset, or refreshes it when open.
  void Bind(TDataCursor* cursor, int32_t recordNumber, bool physicalFields, uint8_t* recordBuffer,
            const uint8_t* oldRecordBuffer);

  using TKORVALDataSet::GetFieldData;
  bool GetFieldData(fw::TField& field, std::span<uint8_t> buffer) override;
  void SetFieldData(fw::TField& field, std::span<const uint8_t> buffer) override;
  void SetStateFieldValue(fw::TDataSetState state, fw::TField& field,
                          const fw::Variant& value) override;
  fw::TRecordBuffer GetActiveRecordBuffer() override;

protected:
  TDataCursor* CreateHandle() override { return FBoundCursor; }
  void InternalOpen() override;
  void InternalClose() override;
  fw::TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(fw::TRecordBuffer& buffer) override { buffer = nullptr; }
  void InternalInitRecord(fw::TRecordBuffer) override {}
  void InitRecord(fw::TRecordBuffer) override {}
  void ClearCalcFields(fw::TRecordBuffer) override {}
  fw::TGetResult GetRecord(fw::TRecordBuffer buffer, fw::TGetMode mode, bool doCheck) override;
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return FRecordNumber; }
  bool GetCanModify() override { return true; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalEdit() override {}
  void InternalPost() override {}
  void InternalCancel() override {}
  void InternalDelete() override {}
  void InternalAddRecord(fw::TRecordBuffer, bool) override {}
  void InternalRefresh() override {}
  void InternalSetToRecord(fw::TRecordBuffer) override {}
  void InternalGotoBookmark(const fw::TBookmark&) override {}
  void DoBeforeInsert() override { fw::TDataSet::DoBeforeInsert(); }
  void DoBeforeDelete() override { fw::TDataSet::DoBeforeDelete(); }
  void DoOnNewRecord() override { fw::TDataSet::DoOnNewRecord(); }
  void GetBookmarkData(fw::TRecordBuffer, std::span<uint8_t>) override {}
  void SetBookmarkData(fw::TRecordBuffer, std::span<const uint8_t>) override {}
  fw::TBookmarkFlag GetBookmarkFlag(fw::TRecordBuffer) override {
    return fw::TBookmarkFlag::bfCurrent;
  }
  void SetBookmarkFlag(fw::TRecordBuffer, fw::TBookmarkFlag) override {}

private:
  TDataCursor* FBoundCursor = nullptr;
  int FPosition = 0;
  int32_t FRecordNumber = 0;
  uint8_t* FRecordBuffer = nullptr;
  const uint8_t* FOldRecordBuffer = nullptr;
};

}  // namespace korval
