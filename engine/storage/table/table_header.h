#pragma once
// TTableHeader (TDataTable::Header()): the header values and counters of a
// table's files: the data header's settings and counters (also as one
// record, TTableCounters), the index header's root pages and free page
// chain, the BLOB header's free block chain. Setting a counter marks its
// header dirty; the table writes it with its next flush. The index and BLOB
// values are there while the table is open.

#include "engine/storage/table/table_access.h"
#include "engine/storage/table/table_file_view.h"

namespace korval {

class TTableHeader : public TTableFileView {
public:
  using TTableFileView::TTableFileView;

  // Data header settings
  uint16_t GetFieldCount() const noexcept { return FData->FieldCount(); }
  uint16_t GetBlobFieldCount() const noexcept { return FData->BlobFieldCount(); }
  int32_t GetBlobBlockSize() const noexcept { return FData->BlobBlockSize(); }
  int32_t GetIndexPageSize() const noexcept { return FData->IndexPageSize(); }
  int32_t GetLocaleID() const noexcept { return FData->LocaleID(); }
  uint16_t GetUserMajorVersion() const noexcept { return FData->GetHeader().UserMajorVersion; }
  uint16_t GetUserMinorVersion() const noexcept { return FData->GetHeader().UserMinorVersion; }
  uint8_t GetVersionNum() const noexcept { return FData->VersionNum(); }
  const AnsiString& GetDescription() const noexcept { return FData->Description(); }
  rtl::TDateTime GetLastUpdated() const noexcept { return FData->LastUpdated(); }
  bool GetEncrypted() const noexcept { return FData->Encrypted(); }

  // Data header counters
  int32_t GetRecordCount() const noexcept { return FData->Counters().RecordCount(); }
  void SetRecordCount(int32_t value) const noexcept { FData->Counters().SetRecordCount(value); }
  void IncRecordCount() const noexcept { FData->Counters().IncRecordCount(); }
  void DecRecordCount() const noexcept { FData->Counters().DecRecordCount(); }
  int32_t GetLastRecordID() const noexcept { return FData->Counters().GetLastRecordID(); }
  void SetLastRecordID(int32_t value) const noexcept { FData->Counters().SetLastRecordID(value); }
  int32_t GetNextRecordID() const noexcept { return FData->Counters().GetNextRecordID(); }
  int32_t GetLastAutoIncID() const noexcept { return FData->Counters().GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) const noexcept { FData->Counters().SetLastAutoIncID(value); }
  int32_t GetLastBlobSignature() const noexcept { return FData->Counters().GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t value) const noexcept {
    FData->Counters().SetLastBlobSignature(value);
  }
  int32_t GetNextBlobSignature() const noexcept { return FData->Counters().GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const noexcept {
    return FData->Counters().GetNextFreeRecordNumber();
  }
  void SetNextFreeRecordNumber(int32_t value) const noexcept {
    FData->Counters().SetNextFreeRecordNumber(value);
  }
  // The counters as one record (the free chain's head as stored: 0 when the
  // chain is empty); writing it back changes only the counters that differ.
  TTableCounters Counters() const noexcept {
    const TDataHeader& header = FData->GetHeader();
    return {header.RecordCount, header.NextFreeRecord, header.LastRecordID, header.LastAutoIncID,
            header.LastBlobSignature};
  }
  void SetCounters(const TTableCounters& value) const noexcept {
    FData->Counters().SetRecordCount(value.RecordCount);
    FData->Counters().SetNextFreeRecordNumber(value.NextFreeRecord);
    FData->Counters().SetLastRecordID(value.LastRecordID);
    FData->Counters().SetLastAutoIncID(value.LastAutoIncID);
    FData->Counters().SetLastBlobSignature(value.LastBlobSignature);
  }

  // Index header: root pages and the free page chain
  int32_t GetRootPageNumber(uint8_t indexPos) const {
    return FIndex->PageNumbers().GetRootPageNumber(indexPos);
  }
  void SetRootPageNumber(uint8_t indexPos, int32_t value) const {
    FIndex->PageNumbers().SetRootPageNumber(indexPos, value);
  }
  int32_t GetDataRootPageNumber(uint8_t indexPos) const {
    return FIndex->PageNumbers().GetDataRootPageNumber(indexPos);
  }
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value) const {
    FIndex->PageNumbers().SetDataRootPageNumber(indexPos, value);
  }
  int32_t GetNextFreePageNumber() const noexcept {
    return FIndex->PageNumbers().GetNextFreePageNumber();
  }
  void SetNextFreePageNumber(int32_t value) const {
    FIndex->PageNumbers().SetNextFreePageNumber(value);
  }

  // BLOB header: the free block chain
  int32_t GetNextFreeBlockNumber() const noexcept { return FBlob->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t value) const { FBlob->SetNextFreeBlockNumber(value); }
};

}  // namespace korval
