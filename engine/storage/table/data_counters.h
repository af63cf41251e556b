#pragma once
// TDataCounters (TDataFile::Counters()): the counters of a data header
// held in memory: record count, the free chain's head, the last record
// number, autoincrement value and BLOB signature. Each change marks the
// header dirty; the table writes it with its next flush. A view taken for
// one use; its calls are inline.

#include <cstdint>

#include "engine/storage/table/data_header_format.h"
#include "engine/storage/table/record_layout.h"

namespace korval {

class TDataCounters {
public:
  explicit TDataCounters(TDataHeader& header) noexcept : FHeader(header) {}

  int32_t RecordCount() const noexcept { return FHeader.RecordCount; }
  void SetRecordCount(int32_t value) const noexcept { Set(FHeader.RecordCount, value); }
  void IncRecordCount() const noexcept {
    ++FHeader.RecordCount;
    FHeader.IsDirty = true;
  }
  void DecRecordCount() const noexcept {
    --FHeader.RecordCount;
    FHeader.IsDirty = true;
  }
  // The head of the free chain, or NextEndingRecord when it is empty.
  int32_t GetNextFreeRecordNumber() const noexcept {
    return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
  }
  void SetNextFreeRecordNumber(int32_t value) const noexcept { Set(FHeader.NextFreeRecord, value); }
  int32_t GetLastRecordID() const noexcept { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t value) const noexcept { Set(FHeader.LastRecordID, value); }
  // LastRecordID := its successor (1 after 2147483647), returned.
  int32_t GetNextRecordID() const noexcept { return Next(FHeader.LastRecordID); }
  int32_t GetLastAutoIncID() const noexcept { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t value) const noexcept { Set(FHeader.LastAutoIncID, value); }
  int32_t GetLastBlobSignature() const noexcept { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t value) const noexcept { Set(FHeader.LastBlobSignature, value); }
  int32_t GetNextBlobSignature() const noexcept { return Next(FHeader.LastBlobSignature); }

private:
  void Set(int32_t& field, int32_t value) const noexcept {
    if (field == value) return;
    field = value;
    FHeader.IsDirty = true;
  }
  int32_t Next(int32_t& field) const noexcept {
    field = NextCounterValue(field);
    FHeader.IsDirty = true;
    return field;
  }

  TDataHeader& FHeader;
};

}  // namespace korval
