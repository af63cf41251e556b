#pragma once
// A cursor's open BLOBs: the list that registers them under handles
// 1 … 256, and the operations that open, read, change, free and store them.
//
// A BLOB field's value in a record buffer (9 bytes at the field's Offset):
//
//   offset  size  contents
//   0       1     null flag: 1 present, 0 null
//   1       4     closed: the chain's first block (0: none);
//                 open: the negated handle of its TBlobBuffer
//   5       4     the BLOB signature the chain's first block must carry
//
// The record's number lies at bytes 1 … 4 of the buffer and its RecordID at
// 5 … 8 (record_layout.h). A stored record never holds a negative value.
//
// Offsets and counts handed in are checked before use: a negative one, or
// one whose sum passes 2^31 − 1, is KORVAL_INVALIDBLOBLEN, and nothing is
// read or written outside a BLOB's contents.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/blobs/blob_set.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/support/handle_objects.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// What the open BLOBs need of their cursor and its table.
class TOpenBlobsHost {
public:
  // The table's BLOB file (only asked for by tables with BLOB fields).
  virtual TBlobFile& BlobFile() = 0;
  // The hooks that compress and decompress BLOBs (nullptr: the active
  // engine's).
  virtual TEngineHooks* CompressionHooks() = 0;
  // The names the errors of this table carry.
  virtual TErrorNames BlobErrorNames() const = 0;
  // Opening a BLOB is one read operation of the cursor: it starts with the
  // cursor's read step for change detection and always ends with the
  // table's read unlock.
  virtual void BeginBlobRead() = 0;
  virtual void EndBlobRead() noexcept = 0;
  // A chain's signature disagreed with the record's: the cursor read-locks
  // the table to take in another process's change.
  virtual void DetectBlobChange() = 0;
  // Reads the stored record `recordNumber` into `record` (the table's record
  // length); false when there is no such record slot.
  virtual bool FetchStoredRecord(int32_t recordNumber, std::span<uint8_t> record) = 0;
  // The table's next BLOB signature (successor of its last one).
  virtual int32_t NextBlobSignature() = 0;
  // Whether `field` is a key field of the table's full-text index.
  virtual bool IsTextIndexField(const TFieldDefinition& field) const = 0;
  // Calls `visit` with every record slot of the data file in order, deleted
  // ones included.
  virtual void VisitRecordSlots(const std::function<void(std::span<const uint8_t>)>& visit) = 0;

protected:
  ~TOpenBlobsHost() = default;
};

class TOpenBlobs final : public TBlobSet {
public:
  static constexpr int32_t MAX_OPEN_BLOBS = 256;

  explicit TOpenBlobs(TOpenBlobsHost& host);
  TOpenBlobs(const TOpenBlobs&) = delete;
  TOpenBlobs& operator=(const TOpenBlobs&) = delete;

  // The open BLOB registered under `handle`; none is
  // KORVAL_INVALIDBLOBHANDLE.
  TBlobBuffer& FindBlobBuffer(int32_t handle) const;
  // The handle a field value names: it must be negative and not 0, else
  // KORVAL_INVALIDBLOBHANDLE.
  int32_t CheckBlobHandle(int32_t value) const;

  // Opens the BLOB of `field` in `record` and returns its size. A field
  // that is open already gains a use (or, opened for writing by the
  // application, stops being the engine's). The field then holds the
  // negated handle, present exactly when the size is above 0.
  // KORVAL_INVALIDBLOBOFFSET for a negative value that is no open BLOB;
  // KORVAL_OPENBLOBLIMIT when MAX_OPEN_BLOBS are open already;
  // KORVAL_KEYORRECDELETED when the record was deleted or replaced since it
  // was read; KORVAL_MEMOCORRUPT or KORVAL_ENDOFBLOB for a broken chain.
  int32_t OpenBlob(const TFieldDefinition& field, std::span<uint8_t> record, TBlobOpenMode mode,
                   bool systemBlob);
  // One use less; at the last one the BLOB is freed and the field gets the
  // chain's first block back (its null flag unchanged).
  void FreeBlob(const TFieldDefinition& field, std::span<uint8_t> record);
  // Copies up to readBytes bytes from `offset` into `buffer` and returns how
  // many: none at or past the end. REQUIRES: buffer holds readBytes bytes.
  int32_t GetBlob(const TFieldDefinition& field, std::span<const uint8_t> record, int32_t offset,
                  int32_t readBytes, uint8_t* buffer) const override;
  // Writes `source` at `offset`, growing the BLOB to its end. Ignored unless
  // the BLOB is open for writing.
  void PutBlob(const TFieldDefinition& field, std::span<uint8_t> record, int32_t offset,
               std::span<const uint8_t> source) override;
  // Cuts or extends (with zeros) the BLOB to newBytes. Ignored unless the
  // BLOB is open for writing.
  void TruncateBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                    int32_t newBytes) override;
  int32_t GetBlobSize(const TFieldDefinition& field,
                      std::span<const uint8_t> record) const override;
  // The field holds the negated handle of a registered open BLOB.
  bool ValidBlobHandle(const TFieldDefinition& field,
                       std::span<const uint8_t> record) const override;

  // Record writing. `fields` is the field list the record is addressed by
  // (the table's own or the cursor's); only its BLOB fields are used. The
  // store operations below touch only the open BLOBs, copies excepted, whose
  // negated handles `record` holds: a BLOB another record buffer keeps open
  // is never written into, signed or given a chain by this record's write.
  //
  // Opens every BLOB field for writing as the engine's and empties it.
  void DeleteAllBlobs(std::span<const TFieldDefinition> fields, std::span<uint8_t> record);
  // A field made blank keeps its reference (a blank BLOB field keeps its
  // block number and signature), so a blank field may still name a chain
  // that holds its old contents. Before a modify stores `record`, each
  // such chain is opened for writing as the engine's and emptied (its
  // handle added to `opened`): the write then stores it empty, the
  // record's next BLOB reuses its blocks, and a full-text index drops its
  // words. A reference that names no chain of the field (a block outside
  // the file, another signature) is dropped; an emptied chain stays as it
  // is. A blank field that names an open BLOB with contents has it
  // truncated when it is open for writing.
  void EmptyBlankBlobs(std::span<const TFieldDefinition> fields, std::span<uint8_t> record,
                       std::vector<int32_t>& opened);
  // Frees the open BLOBs `handles` that `record` names: their fields name
  // their chains again (a write that failed before it stored the record).
  void FreeBlobsOf(std::span<const TFieldDefinition> fields, std::span<uint8_t> record,
                   std::span<const int32_t> handles);
  // Copies each BLOB field's first block and signature from `source` to
  // `dest` (a reused record slot's chains go to the new record). The null
  // flag follows only a negated handle. A field of `dest` that names an
  // open BLOB keeps naming it; the BLOB, when it has no chain yet, takes
  // over the source's chain (and the field its signature).
  void CopyBlobBlocks(std::span<const TFieldDefinition> fields, std::span<const uint8_t> source,
                      std::span<uint8_t> dest);
  // For every open BLOB of `record`: puts its first block into its field
  // (after the store: the field then names the chain, no longer the BLOB).
  // A new record's BLOBs take over a reused slot's chains in
  // CopyBlobBlocks, while the fields still name them.
  void UpdateBlobBlocks(std::span<uint8_t> record);
  // Every changed open BLOB but copies gets the table's next signature, in
  // the BLOB and in its field.
  void UpdateBlobSignatures(std::span<uint8_t> record);
  // Stores every changed open BLOB of `record` into its chain; true when
  // any was stored. They must all belong to one record (else
  // KORVAL_MEMOCORRUPT).
  bool SaveModifiedBlobs(std::span<const uint8_t> record);
  // Frees the open BLOBs of `record` that are unchanged or the engine's;
  // the application's changed BLOBs stay open.
  void CancelAllBlobs(std::span<const TFieldDefinition> fields, std::span<uint8_t> record);
  // Frees every open BLOB with forceFree, else only the engine's. The
  // record fields are not touched.
  void FreeAllBlobs(bool forceFree);
  // Opens every BLOB field of `record` as a private copy, so that a record
  // buffer handed to callbacks owns its BLOB contents.
  void CreateBlobCopies(std::span<const TFieldDefinition> fields, std::span<uint8_t> record);

  // Bytes the table's BLOBs take in the BLOB file: the blocks each present
  // chain of every record slot needs for its TotalLength, and the free
  // blocks. 0 for a table without BLOB fields.
  int64_t GetBlobSpaceUsed(std::span<const TFieldDefinition> tableFields);

  // Highest handle in use + 1.
  int32_t NumObjects() const { return FBlobBuffers.NumObjects(); }
  // The open BLOBs in handle order (a snapshot: callers may free them).
  std::vector<TBlobBuffer*> Blobs() const;

private:
  // The open BLOB a negative field value names, or nullptr.
  TBlobBuffer* Registered(int32_t value) const;
  // Those of them, copies excepted, whose negated handles `record` holds.
  std::vector<TBlobBuffer*> StoredBlobsOf(std::span<const uint8_t> record) const;
  // KORVAL_INVALIDBLOBLEN unless 0 <= offset, 0 <= count and their sum
  // stays within 2^31 - 1.
  void CheckRange(int64_t offset, int64_t count) const;
  // The open BLOB the field's value names (KORVAL_INVALIDBLOBHANDLE).
  TBlobBuffer& OpenBlobOf(const TFieldDefinition& field, std::span<const uint8_t> record) const;
  // Reads the BLOB's chain, fetching the stored record once when the chain
  // is newer than the record buffer.
  void ReadBlobBlocks(TBlobBuffer& blob, std::span<uint8_t> record);
  // Unregisters and deletes the BLOB.
  void Release(TBlobBuffer& blob);
  // Writes the changed field back: the negated handle, present exactly when
  // the BLOB is not empty.
  static void MarkOpen(const TBlobBuffer& blob, std::span<uint8_t> record);
  [[noreturn]] void Raise(uint16_t errorCode) const;

  TOpenBlobsHost& FHost;
  THandleObjects FBlobBuffers{MAX_OPEN_BLOBS, false};
};

}  // namespace korval
