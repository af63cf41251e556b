#pragma once
// The BLOB calls of one cursor: opening, reading, writing and freeing the
// BLOBs of its records by field number. The field is fieldNum of the
// cursor's field list, or of the table's with usePhysicalFields; the record
// buffer is RecordSize bytes (the table's record length with
// usePhysicalFields). Every open BLOB is freed when the cursor closes. The
// cursor owns the calls and its callers reach them through
// TDataCursor::Blobs(); they work on the cursor's open BLOBs
// (blobs/open_blobs.h).
//
// Opening and freeing are requests of a remote cursor: they are virtual, and
// the remote cursor's BLOB calls (remote/remote_cursor.cpp) send them to the
// server's twin and reach the contents it sent, the one dispatch between the
// two.

#include <cstdint>
#include <span>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_part.h"

namespace korval {

class TBlobSet;
class TDataCursor;

class TCursorBlobs : public TCursorPart {
public:
  using TCursorPart::TCursorPart;

  // The size of the BLOB, which the field then names by its handle.
  virtual int32_t OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, TBlobOpenMode mode,
                           bool usePhysicalFields, bool systemBlob = false);
  virtual void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields);
  // Bytes copied into `buffer` (readBytes long) from `offset`.
  int32_t GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, int32_t readBytes,
                  uint8_t* buffer, bool usePhysicalFields);
  void PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const uint8_t* buffer,
               int32_t writeBytes, bool usePhysicalFields);
  void TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes,
                    bool usePhysicalFields);
  int32_t GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  bool ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
  void CancelAllBlobs(uint8_t* recordBuffer);
  virtual void FreeAllBlobs(bool forceFree);
  void CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields);
  // For each BLOB field of the record naming one of this cursor's open
  // BLOBs: one use less; at the last one the BLOB is freed and the field
  // gets the chain's first block back. Other field values stay.
  void ReleaseRecordBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields);
  int64_t GetBlobSpaceUsed();

protected:
  // The open BLOBs the calls reach: the cursor's own, or the contents a
  // remote cursor's server sent.
  virtual TBlobSet& OpenSet();
  // The BLOB field and the record buffer the calls address.
  const TFieldDefinition& BlobField(uint16_t fieldNum, bool usePhysicalFields);
  std::span<uint8_t> BlobRecord(uint8_t* recordBuffer, bool usePhysicalFields) const;
};

}  // namespace korval
