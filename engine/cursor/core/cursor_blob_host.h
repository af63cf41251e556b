#pragma once
// What a cursor's open BLOBs ask of their cursor (TOpenBlobsHost): the
// table's BLOB file, the read protocol around a BLOB read, stored records
// and the record slots that may name a BLOB (cursor_blobs.cpp). The cursor
// owns it beside its open BLOBs.

#include <cstdint>
#include <functional>
#include <span>

#include "engine/cursor/blobs/open_blobs.h"

namespace korval {

class TCursorState;

class TCursorBlobHost final : public TOpenBlobsHost {
public:
  // The cursor of `state` owns the host and outlives it.
  explicit TCursorBlobHost(TCursorState& state) noexcept : FState(state) {}
  TCursorBlobHost(const TCursorBlobHost&) = delete;
  TCursorBlobHost& operator=(const TCursorBlobHost&) = delete;

  TBlobFile& BlobFile() override;
  TEngineHooks* CompressionHooks() override { return nullptr; }
  TErrorNames BlobErrorNames() const override;
  void BeginBlobRead() override;
  void EndBlobRead() noexcept override;
  void DetectBlobChange() override;
  bool FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) override;
  int32_t NextBlobSignature() override;
  bool IsTextIndexField(const TFieldDefinition& field) const override;
  void VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) override;

private:
  TCursorState& FState;
};

}  // namespace korval
