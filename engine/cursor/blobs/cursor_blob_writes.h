#pragma once
// What a record write needs of the cursor's open BLOBs. The cursor's BLOB
// owner implements it; a table without BLOB fields never calls it.
//
// Record buffers here are the table's records (physical numbering); a BLOB
// field's value is its first block number and signature, or, while the BLOB
// is open in the cursor, its negated handle.

#include <cstdint>

namespace korval {

class TRecordBlobWrites {
public:
  virtual ~TRecordBlobWrites() = default;

  // An append reuses a deleted slot: the BLOB block references `slot` still
  // holds go into `record` (or, for a field naming an open BLOB without a
  // chain, into that BLOB), so their blocks are reused.
  virtual void CopyBlobBlocks(const uint8_t* slot, uint8_t* record) = 0;
  // Writes the record's changed BLOBs, puts their references and signatures
  // into `record` and gives up the record's open BLOBs. Only the open BLOBs
  // `record` names are the record's. True when the BLOB file was written.
  virtual bool SaveRecordBlobs(uint8_t* record) = 0;
  // Before a modify stores `record`: every blank field that still names a
  // chain with contents has it opened as the engine's and emptied, so that
  // the write stores it empty (TOpenBlobs::EmptyBlankBlobs).
  virtual void EmptyBlankBlobs(uint8_t* record) = 0;
  // A modify that failed before it stored `record` frees what
  // EmptyBlankBlobs opened; the fields name their chains again.
  virtual void FreeEmptiedBlobs(uint8_t* record) noexcept = 0;
  // Frees every BLOB of a record being deleted; true when the BLOB file was
  // written.
  virtual bool DeleteRecordBlobs(uint8_t* record) = 0;
  // A record block's BLOB value: field `fieldNum` (cursor numbering) of
  // `record` opened for writing, truncated and written whole from `data`.
  virtual void WriteBlobValue(uint16_t fieldNum, uint8_t* record, const uint8_t* data,
                              int32_t length) = 0;
  // Gives up the record's open BLOBs without writing them.
  virtual void CancelAllBlobs() noexcept = 0;
  // Releases the BLOB copies that an edit's before-image holds.
  virtual void ReleaseBeforeImageBlobs(const uint8_t* record) noexcept = 0;
};

}  // namespace korval
