#pragma once
// The record writes' BLOB work over a cursor's open BLOBs: every cursor owns
// one and uses it when its table has BLOB fields.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/blobs/cursor_blob_writes.h"

namespace korval {

class TCursorState;
struct TFieldDefinition;

class TCursorRecordBlobs final : public TRecordBlobWrites {
public:
  // The cursor of `state` owns this object and outlives it.
  explicit TCursorRecordBlobs(TCursorState& state) noexcept : FState(state) {}

  void CopyBlobBlocks(const uint8_t* slot, uint8_t* record) override;
  void EmptyBlankBlobs(uint8_t* record) override;
  void FreeEmptiedBlobs(uint8_t* record) noexcept override;
  bool SaveRecordBlobs(uint8_t* record) override;
  bool DeleteRecordBlobs(uint8_t* record) override;
  void WriteBlobValue(uint16_t fieldNum, uint8_t* record, const uint8_t* data,
                      int32_t length) override;
  void CancelAllBlobs() noexcept override;
  void ReleaseBeforeImageBlobs(const uint8_t* record) noexcept override;

private:
  std::span<const TFieldDefinition> TableFields() const;
  std::span<uint8_t> TableRecord(uint8_t* record) const;
  // Stores the changed BLOBs of `record`, puts their chains into it and
  // frees the engine's BLOBs; true when the BLOB file was written.
  bool StoreBlobs(std::span<uint8_t> record);

  TCursorState& FState;
  // The handles the last EmptyBlankBlobs opened (the buffer only grows).
  std::vector<int32_t> FEmptied;
};

}  // namespace korval
