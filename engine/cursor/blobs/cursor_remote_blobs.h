#pragma once
// The BLOBs a cursor of a remote session opened. The server keeps each open
// BLOB under its own handle and writes that handle, negated, into the
// record field (the layout of open_blobs.h, the handle being the server's);
// the client keeps the contents the open reply brought, reads and changes
// them here, and sends the changed ones inside the next append or modify.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/blob_set.h"
#include "engine/storage/values/field_types.h"

namespace korval {

class TRemoteBlobs final : public TBlobSet {
public:
  // Registers the contents of the server's BLOB `serverHandle` (above 0);
  // one registered already gains a use and keeps its contents.
  TBlobBuffer& Add(int32_t serverHandle, const TFieldDefinition& field, TBlobOpenMode mode,
                   bool engineAllocated, std::vector<uint8_t>&& contents);
  // The BLOB the field of `record` names; KORVAL_INVALIDBLOBHANDLE unless
  // the field holds the negated handle of a registered one.
  TBlobBuffer& OpenBlobOf(const TFieldDefinition& field, std::span<const uint8_t> record) const;
  bool ValidBlobHandle(const TFieldDefinition& field,
                       std::span<const uint8_t> record) const override;
  // The server's handle the field of `record` holds (0 when none).
  static int32_t ServerHandle(const TFieldDefinition& field, std::span<const uint8_t> record);

  // As TOpenBlobs: copies up to readBytes from `offset`; writes only to a
  // BLOB open for writing, the field then present exactly when not empty.
  int32_t GetBlob(const TFieldDefinition& field, std::span<const uint8_t> record, int32_t offset,
                  int32_t readBytes, uint8_t* buffer) const override;
  void PutBlob(const TFieldDefinition& field, std::span<uint8_t> record, int32_t offset,
               std::span<const uint8_t> source) override;
  void TruncateBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                    int32_t newBytes) override;
  int32_t GetBlobSize(const TFieldDefinition& field,
                      std::span<const uint8_t> record) const override;

  // One use less of the server's BLOB; forgotten at the last.
  void Release(int32_t serverHandle) noexcept;
  // Forgets every BLOB, or with forceFree false only the engine's.
  void FreeAll(bool forceFree) noexcept;
  // The changed BLOBs by server handle, in handle order.
  std::vector<std::pair<int32_t, TBlobBuffer*>> Changed() const;

private:
  TBlobBuffer* Registered(const TFieldDefinition& field, std::span<const uint8_t> record) const;

  std::map<int32_t, std::unique_ptr<TBlobBuffer>> FBlobs;  // by server handle
};

}  // namespace korval
