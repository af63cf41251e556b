#pragma once
// TBlobSet: the open BLOBs of one cursor as its BLOB calls reach them. A
// field of a record names an open BLOB by its negated handle; the local
// cursor's set holds the BLOBs it read from the table's BLOB file
// (TOpenBlobs), a remote cursor's the contents its server sent
// (TRemoteBlobs).

#include <cstdint>
#include <span>

#include "engine/storage/values/field_types.h"

namespace korval {

class TBlobSet {
public:
  // Copies up to readBytes bytes from `offset` into `buffer` and returns how
  // many: none at or past the end. REQUIRES: buffer holds readBytes bytes.
  virtual int32_t GetBlob(const TFieldDefinition& field, std::span<const uint8_t> record,
                          int32_t offset, int32_t readBytes, uint8_t* buffer) const = 0;
  // Writes `source` at `offset`, growing the BLOB to its end. Ignored unless
  // the BLOB is open for writing.
  virtual void PutBlob(const TFieldDefinition& field, std::span<uint8_t> record, int32_t offset,
                       std::span<const uint8_t> source) = 0;
  // Cuts or extends (with zeros) the BLOB to newBytes. Ignored unless the
  // BLOB is open for writing.
  virtual void TruncateBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                            int32_t newBytes) = 0;
  virtual int32_t GetBlobSize(const TFieldDefinition& field,
                              std::span<const uint8_t> record) const = 0;
  // The field holds the negated handle of a registered open BLOB.
  virtual bool ValidBlobHandle(const TFieldDefinition& field,
                               std::span<const uint8_t> record) const = 0;

protected:
  ~TBlobSet() = default;
};

}  // namespace korval
