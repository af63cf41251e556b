/*
 * Opens, changes, stores and frees the BLOBs of a local cursor. OpenBlob reads a chain into a
 * TBlobBuffer and puts the negated handle into the record field; reads and writes go through that
 * handle, and the last FreeBlob puts the first block number back. Storing a record needs
 * UpdateBlobSignatures, SaveModifiedBlobs and UpdateBlobBlocks in that order: the chain is written
 * with the new signature, and the last step overwrites the handles by which the other two find the
 * record's BLOBs. The host supplies the BLOB file, new signatures and stored records.
 */
#include "engine/cursor/blobs/open_blobs.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/storage/blob/blob_chain.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// A BLOB field's bytes at its Offset: null flag, first block or negated
// handle, signature.
constexpr size_t BLOB_FLAG_OFFSET = 0;
constexpr size_t BLOB_BLOCK_OFFSET = 1;
constexpr size_t BLOB_SIGNATURE_OFFSET = 5;
constexpr size_t BLOB_FIELD_SIZE = 9;

// The loops over a field list use this to pass over other types and fields marked ExpressionField,
// so callers can hand in a whole field list.
bool IsBlobField(const TFieldDefinition& field) noexcept {
  return field.DataType == DATATYPE_BLOB && !field.ExpressionField;
}

// The field's bytes in the record. A field beyond the buffer is the
// caller's fault, not the data's.
template <typename Byte>
Byte* FieldBytes(std::span<Byte> record, const TFieldDefinition& field) {
  // All 9 bytes have to fit, whichever part is wanted: a field at Offset 100 needs a record of at
  // least 109 bytes.
  if (size_t(field.Offset) + BLOB_FIELD_SIZE > record.size())
    throw std::out_of_range("BLOB field beyond the record buffer");
  return record.data() + field.Offset;
}

// The sign tells the cases apart: above 0 is a first block, 0 is no chain, below 0 is the negated
// handle of an open BLOB.
int32_t BlockValue(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return static_cast<int32_t>(DecodeFixed32(FieldBytes(record, field) + BLOB_BLOCK_OFFSET));
}

void SetBlockValue(std::span<uint8_t> record, const TFieldDefinition& field, int32_t value) {
  EncodeFixed32(FieldBytes(record, field) + BLOB_BLOCK_OFFSET, static_cast<uint32_t>(value));
}

int32_t SignatureValue(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return static_cast<int32_t>(DecodeFixed32(FieldBytes(record, field) + BLOB_SIGNATURE_OFFSET));
}

void SetSignatureValue(std::span<uint8_t> record, const TFieldDefinition& field, int32_t value) {
  EncodeFixed32(FieldBytes(record, field) + BLOB_SIGNATURE_OFFSET, static_cast<uint32_t>(value));
}

int32_t PrefixValue(std::span<const uint8_t> record, size_t offset) {
  // Only the prefix as a whole is tested, so `offset` has to be that of a 4-byte value inside it.
  if (record.size() < RECORD_PREFIX_SIZE) throw std::out_of_range("record buffer too short");
  return static_cast<int32_t>(DecodeFixed32(record.data() + offset));
}

// Closes the cursor's read operation however the open ends.
class TBlobReadOperation {
public:
  // If BeginBlobRead throws, the object was never built and EndBlobRead is not called, so the two
  // calls stay paired.
  explicit TBlobReadOperation(TOpenBlobsHost& host) : FHost(host) { FHost.BeginBlobRead(); }
  // A copy would end the same read operation twice.
  TBlobReadOperation(const TBlobReadOperation&) = delete;
  TBlobReadOperation& operator=(const TBlobReadOperation&) = delete;
  ~TBlobReadOperation() { FHost.EndBlobRead(); }

private:
  TOpenBlobsHost& FHost;
};

}  // namespace

TOpenBlobs::TOpenBlobs(TOpenBlobsHost& host) : FHost(host) {}

void TOpenBlobs::Raise(uint16_t errorCode) const { RaiseError(errorCode, FHost.BlobErrorNames()); }

// The lookup that does not raise: a block number, 0 or an unknown handle gives nullptr. OpenBlobOf
// is the one for callers that need an open BLOB.
TBlobBuffer* TOpenBlobs::Registered(int32_t value) const {
  // INT32_MIN has no negation and is no handle.
  if (value >= 0 || value == std::numeric_limits<int32_t>::min()) return nullptr;
  return static_cast<TBlobBuffer*>(FBlobBuffers.FindObject(-value));
}

TBlobBuffer& TOpenBlobs::FindBlobBuffer(int32_t handle) const {
  auto* blob = static_cast<TBlobBuffer*>(FBlobBuffers.FindObject(handle));
  if (blob == nullptr) Raise(KORVAL_INVALIDBLOBHANDLE);
  return *blob;
}

// Turns a field's value into a handle, -3 into 3. Values that cannot be a negated handle raise
// before the list is searched.
int32_t TOpenBlobs::CheckBlobHandle(int32_t value) const {
  if (value >= 0 || value == std::numeric_limits<int32_t>::min()) Raise(KORVAL_INVALIDBLOBHANDLE);
  return -value;
}

TBlobBuffer& TOpenBlobs::OpenBlobOf(const TFieldDefinition& field,
                                    std::span<const uint8_t> record) const {
  return FindBlobBuffer(CheckBlobHandle(BlockValue(record, field)));
}

void TOpenBlobs::CheckRange(int64_t offset, int64_t count) const {
  if (!TBlobBuffer::ValidRange(offset, count)) Raise(KORVAL_INVALIDBLOBLEN);
}

// Run after each change of contents too, so that the flag follows the size: a BLOB cut to 0 bytes
// makes its field blank while the field still names the handle. The signature bytes are not
// touched.
void TOpenBlobs::MarkOpen(const TBlobBuffer& blob, std::span<uint8_t> record) {
  SetBlockValue(record, blob.FieldDefinition(), -blob.Handle());
  FieldBytes(record, blob.FieldDefinition())[BLOB_FLAG_OFFSET] = blob.Size() > 0 ? 1 : 0;
}

// Takes the BLOB off the list before deleting it, so the list never holds a dangling pointer. The
// reference is dead afterwards, and the record field is left to the caller.
void TOpenBlobs::Release(TBlobBuffer& blob) {
  FBlobBuffers.RemoveObject(blob, false);
  delete &blob;
}

int32_t TOpenBlobs::OpenBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                             TBlobOpenMode mode, bool systemBlob) {
  // Begun before the field is looked at and ended by the destructor, so the early return and every
  // raise below close it too.
  TBlobReadOperation operation(FHost);
  const int32_t value = BlockValue(record, field);
  // The field already names an open BLOB. Nothing is read again, and the buffer keeps the mode of
  // its first open whatever `mode` asks for now.
  if (value < 0) {
    TBlobBuffer* blob = Registered(value);
    if (blob == nullptr) Raise(KORVAL_INVALIDBLOBOFFSET);
    // The application taking over a BLOB the engine opened for writing
    // does not add a use: the engine's use becomes the application's.
    if (mode == TBlobOpenMode::ReadWrite && blob->EngineAllocated() && !systemBlob)
      blob->SetEngineAllocated(false);
    else
      blob->IncUseCount();
    return blob->Size();
  }
  auto owned = std::make_unique<TBlobBuffer>(field, mode, systemBlob);
  // The buffer remembers the chain's first block because MarkOpen overwrites it in the field;
  // FreeBlob and UpdateBlobBlocks put it back from here.
  owned->SetBlockNumber(value);
  owned->SetRecordNumber(PrefixValue(record, RECORD_NUMBER_OFFSET));
  owned->SetSignature(SignatureValue(record, field));
  TBlobBuffer* blob = nullptr;
  try {
    blob = FBlobBuffers.AddObject(owned, false);
  } catch (const rtl::Exception&) {
    // Every handle is taken (the list takes no locks, so nothing else fails).
    Raise(KORVAL_OPENBLOBLIMIT);
  }
  try {
    // The field is marked open last, so a failed read leaves it naming a chain rather than a
    // handle that the catch below has released.
    ReadBlobBlocks(*blob, record);
    blob->IncUseCount();
    // Taken before any write can reach the buffer, so OldBuffer holds the contents as they were
    // read.
    if (FHost.IsTextIndexField(field)) blob->SaveBuffer();
    MarkOpen(*blob, record);
  } catch (...) {
    // The BLOB is registered by now, so it has to leave the list as well as be deleted.
    Release(*blob);
    throw;
  }
  return blob->Size();
}

// Loads the chain, with one retry when block and signature no longer match. The retry takes both
// from the stored record, so `record` may come out with a newer block number and signature than it
// went in with.
void TOpenBlobs::ReadBlobBlocks(TBlobBuffer& blob, std::span<uint8_t> record) {
  TBlobFile& file = FHost.BlobFile();
  const TFieldDefinition& field = blob.FieldDefinition();
  std::vector<uint8_t> contents;
  // Reads block number and signature from `blob` at each call, so the second call uses the values
  // set in between.
  const auto read = [&] {
    return ReadBlobChain(file, blob.BlockNumber(), blob.Signature(), field.Compression,
                         FHost.CompressionHooks(), contents);
  };
  if (read() == TBlobChainRead::Stale) {
    // Another writer stored the BLOB after this record buffer was read:
    // take the record's current chain, provided it is still this record.
    FHost.DetectBlobChange();
    // A live slot is not enough, since it may have been reused for another record; the record ID
    // has to match as well.
    std::vector<uint8_t> stored(record.size());
    if (!FHost.FetchStoredRecord(blob.RecordNumber(), stored) ||
        stored[RECORD_STATUS_OFFSET] != RECORD_LIVE ||
        PrefixValue(stored, RECORD_ID_OFFSET) != PrefixValue(record, RECORD_ID_OFFSET))
      Raise(KORVAL_KEYORRECDELETED);
    blob.SetBlockNumber(BlockValue(stored, field));
    blob.SetSignature(SignatureValue(stored, field));
    // The caller's record gets the new pair too, or its signature would still belong to the
    // replaced chain.
    SetBlockValue(record, field, blob.BlockNumber());
    SetSignatureValue(record, field, blob.Signature());
    // A second mismatch comes from the record's current reference, not from an old buffer, and so
    // counts as corruption.
    if (read() == TBlobChainRead::Stale) Raise(KORVAL_MEMOCORRUPT);
  }
  blob.Load(std::move(contents));
}

void TOpenBlobs::FreeBlob(const TFieldDefinition& field, std::span<uint8_t> record) {
  TBlobBuffer& blob = OpenBlobOf(field, record);
  blob.DecUseCount();
  if (blob.UseCount() > 0) return;
  // Fetched before Release, which deletes the BLOB.
  const int32_t blockNumber = blob.BlockNumber();
  Release(blob);
  // Only the last use gets here; until then the field keeps the handle. The flag and signature
  // stay as they are.
  SetBlockValue(record, field, blockNumber);
}

int32_t TOpenBlobs::GetBlob(const TFieldDefinition& field, std::span<const uint8_t> record,
                            int32_t offset, int32_t readBytes, uint8_t* buffer) const {
  const TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(offset, readBytes);
  return blob.ReadAt(offset, readBytes, buffer);
}

void TOpenBlobs::PutBlob(const TFieldDefinition& field, std::span<uint8_t> record, int32_t offset,
                         std::span<const uint8_t> source) {
  TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(offset, int64_t(std::min<size_t>(source.size(), size_t(INT64_MAX))));
  // A write the open mode refuses leaves the record as it was.
  if (blob.WriteAt(offset, source)) MarkOpen(blob, record);
}

void TOpenBlobs::TruncateBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                              int32_t newBytes) {
  TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(0, newBytes);
  if (blob.Truncate(newBytes)) MarkOpen(blob, record);
}

int32_t TOpenBlobs::GetBlobSize(const TFieldDefinition& field,
                                std::span<const uint8_t> record) const {
  return OpenBlobOf(field, record).Size();
}

bool TOpenBlobs::ValidBlobHandle(const TFieldDefinition& field,
                                 std::span<const uint8_t> record) const {
  return Registered(BlockValue(record, field)) != nullptr;
}

void TOpenBlobs::DeleteAllBlobs(std::span<const TFieldDefinition> fields,
                                std::span<uint8_t> record) {
  for (const TFieldDefinition& field : fields) {
    if (!IsBlobField(field)) continue;
    // Truncating marks a writable BLOB dirty even when it was empty, so a following
    // SaveModifiedBlobs handles each one it finds through the record.
    OpenBlob(field, record, TBlobOpenMode::ReadWrite, true);
    TruncateBlob(field, record, 0);
  }
}

// The handles opened here are collected in `opened`, so that FreeBlobsOf can free exactly those if
// the write fails.
void TOpenBlobs::EmptyBlankBlobs(std::span<const TFieldDefinition> fields,
                                 std::span<uint8_t> record, std::vector<int32_t>& opened) {
  std::optional<TBlock> block;
  for (const TFieldDefinition& field : fields) {
    if (!IsBlobField(field)) continue;
    const int32_t first = BlockValue(record, field);
    // A field with contents or without a chain needs nothing.
    if (FieldBytes(record, field)[BLOB_FLAG_OFFSET] != 0 || first == 0) continue;
    if (first < 0) {
      // Made blank while open: an open BLOB that may be written goes empty
      // with its field.
      const TBlobBuffer* blob = Registered(first);
      if (blob != nullptr && !blob->IsCopy() && blob->Size() > 0) TruncateBlob(field, record, 0);
      continue;
    }
    TBlobFile& file = FHost.BlobFile();
    // The block buffer is made for the first field that needs it and reused for the later ones.
    if (!block) block.emplace(file.BlobBlockSize());
    // The number is tested before the read because a blank field may hold a leftover; an outside
    // number or a foreign signature clears the reference instead of raising.
    bool ours = file.ValidBlockNumber(first);
    if (ours) {
      file.ReadBlock(first, *block);
      ours = block->Signature() == SignatureValue(record, field);
      // The chain is already empty, so opening and storing it again would change nothing.
      if (ours && block->TotalLength() == 0) continue;
    }
    if (!ours) {
      // Nothing of the field's is there: a blank field needs no chain.
      SetBlockValue(record, field, 0);
      SetSignatureValue(record, field, 0);
      continue;
    }
    OpenBlob(field, record, TBlobOpenMode::ReadWrite, true);
    // OpenBlob has just put the negated handle into the field, so negating it gives the handle. It
    // is noted before the truncate, so a failure there still leaves it in the list.
    opened.push_back(-BlockValue(record, field));
    TruncateBlob(field, record, 0);
  }
}

void TOpenBlobs::FreeBlobsOf(std::span<const TFieldDefinition> fields, std::span<uint8_t> record,
                             std::span<const int32_t> handles) {
  for (const TFieldDefinition& field : fields) {
    // Tested before the search, so the negation below only sees values of registered BLOBs. BLOBs
    // not in `handles`, such as the application's own, stay open.
    if (!IsBlobField(field) || Registered(BlockValue(record, field)) == nullptr) continue;
    if (std::ranges::find(handles, -BlockValue(record, field)) != handles.end())
      FreeBlob(field, record);
  }
}

void TOpenBlobs::CopyBlobBlocks(std::span<const TFieldDefinition> fields,
                                std::span<const uint8_t> source, std::span<uint8_t> dest) {
  for (const TFieldDefinition& field : fields) {
    if (!IsBlobField(field)) continue;
    const uint8_t* from = FieldBytes(source, field);
    uint8_t* to = FieldBytes(dest, field);
    if (TBlobBuffer* blob = Registered(BlockValue(dest, field));
        blob != nullptr && !blob->IsCopy()) {
      // The field keeps naming its open BLOB, which is how the record's
      // write finds it; a BLOB without a chain takes over the source's.
      if (blob->BlockNumber() == 0 && BlockValue(source, field) > 0) {
        blob->SetBlockNumber(BlockValue(source, field));
        std::copy(from + BLOB_SIGNATURE_OFFSET, from + BLOB_FIELD_SIZE, to + BLOB_SIGNATURE_OFFSET);
      }
      continue;
    }
    // Block and signature travel together, because a chain is only accepted with its own
    // signature. The flag stays that of `dest`, which describes the new contents.
    std::copy(from + BLOB_BLOCK_OFFSET, from + BLOB_FIELD_SIZE, to + BLOB_BLOCK_OFFSET);
    // A negated handle names an open BLOB, so its flag goes along with it.
    if (BlockValue(source, field) < 0) to[BLOB_FLAG_OFFSET] = from[BLOB_FLAG_OFFSET];
  }
}

// Returns a separate list, so that FreeAllBlobs can release BLOBs while going through it without
// disturbing NextObject.
std::vector<TBlobBuffer*> TOpenBlobs::Blobs() const {
  std::vector<TBlobBuffer*> blobs;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FBlobBuffers.NextObject(handle, object))
    blobs.push_back(static_cast<TBlobBuffer*>(object));
  return blobs;
}

std::vector<TBlobBuffer*> TOpenBlobs::StoredBlobsOf(std::span<const uint8_t> record) const {
  // A BLOB that another record buffer still holds open (an earlier append
  // whose application use was not freed) is that record's: its chain, its
  // signature and its changes are never this record's to take or store.
  std::vector<TBlobBuffer*> blobs = Blobs();
  // Ownership is read from the record: the BLOB with handle 3 is kept only if its field holds -3.
  // Copies are dropped even then, as they are not stored.
  std::erase_if(blobs, [&](const TBlobBuffer* blob) {
    return blob->IsCopy() || BlockValue(record, blob->FieldDefinition()) != -blob->Handle();
  });
  return blobs;
}

// Runs after SaveModifiedBlobs, which may give a BLOB its first block. Once the fields hold block
// numbers, StoredBlobsOf finds none of these BLOBs through this record.
void TOpenBlobs::UpdateBlobBlocks(std::span<uint8_t> record) {
  for (TBlobBuffer* blob : StoredBlobsOf(record))
    SetBlockValue(record, blob->FieldDefinition(), blob->BlockNumber());
}

void TOpenBlobs::UpdateBlobSignatures(std::span<uint8_t> record) {
  for (TBlobBuffer* blob : StoredBlobsOf(record)) {
    if (!blob->IsDirty()) continue;
    // The signature goes into the buffer and the record alike: SaveModifiedBlobs writes the chain
    // with the buffer's, and a later read compares it with the record's.
    blob->SetSignature(FHost.NextBlobSignature());
    SetSignatureValue(record, blob->FieldDefinition(), blob->Signature());
  }
}

bool TOpenBlobs::SaveModifiedBlobs(std::span<const uint8_t> record) {
  bool stored = false;
  int32_t recordNumber = 0;
  for (TBlobBuffer* blob : StoredBlobsOf(record)) {
    // Unchanged BLOBs keep their chain and signature, and do not count towards the returned
    // result.
    if (!blob->IsDirty()) continue;
    // Changed BLOBs of two records would be written under one record.
    if (recordNumber != 0 && blob->RecordNumber() != recordNumber) Raise(KORVAL_MEMOCORRUPT);
    recordNumber = blob->RecordNumber();
    const TFieldDefinition& field = blob->FieldDefinition();
    // The old first block goes in and the returned one is kept, as UpdateBlobBlocks copies it into
    // the record next.
    blob->SetBlockNumber(WriteBlobChain(FHost.BlobFile(), blob->BlockNumber(), blob->Signature(),
                                        field.Compression, FHost.CompressionHooks(),
                                        blob->Buffer()));
    // An emptied BLOB only marks its first block and stays changed.
    if (blob->Size() > 0) blob->SetDirty(false);
    stored = true;
  }
  return stored;
}

// A changed BLOB of the application stays open with its changes. The others lose one use, and
// close if it was their last.
void TOpenBlobs::CancelAllBlobs(std::span<const TFieldDefinition> fields,
                                std::span<uint8_t> record) {
  for (const TFieldDefinition& field : fields) {
    if (!IsBlobField(field)) continue;
    const TBlobBuffer* blob = Registered(BlockValue(record, field));
    if (blob != nullptr && (!blob->IsDirty() || blob->EngineAllocated())) FreeBlob(field, record);
  }
}

// Ignores use counts and has no record to update, so fields that named these BLOBs keep their
// handles and cannot be read through them any more.
void TOpenBlobs::FreeAllBlobs(bool forceFree) {
  for (TBlobBuffer* blob : Blobs())
    if (forceFree || blob->EngineAllocated()) Release(*blob);
}

// Expects fields that name chains: one that already names an open BLOB just gains a use of it and
// gets no copy of its own.
void TOpenBlobs::CreateBlobCopies(std::span<const TFieldDefinition> fields,
                                  std::span<uint8_t> record) {
  for (const TFieldDefinition& field : fields)
    if (IsBlobField(field)) OpenBlob(field, record, TBlobOpenMode::Copy, false);
}

int64_t TOpenBlobs::GetBlobSpaceUsed(std::span<const TFieldDefinition> tableFields) {
  std::vector<const TFieldDefinition*> blobFields;
  for (const TFieldDefinition& field : tableFields)
    if (IsBlobField(field)) blobFields.push_back(&field);
  if (blobFields.empty()) return 0;
  TBlobFile& file = FHost.BlobFile();
  const int64_t dataSize = int64_t(file.BufferSize());
  const int64_t blockSize = file.BlobBlockSize();
  TBlock block(file.BlobBlockSize());
  int64_t used = 0;
  FHost.VisitRecordSlots([&](std::span<const uint8_t> record) {
    for (const TFieldDefinition* field : blobFields) {
      const int32_t first = BlockValue(record, *field);
      if (FieldBytes(record, *field)[BLOB_FLAG_OFFSET] == 0 || first == 0) continue;
      file.ReadBlock(first, block);  // a number outside the file is corruption
      if (block.TotalLength() < 0) Raise(KORVAL_MEMOCORRUPT);
      // Rounds up to whole blocks. With 500 data bytes in a block of 512, a length of 1001 gives
      // (1001 + 499) / 500 = 3 blocks, or 1536 bytes; a length of 0 gives none.
      used += (block.TotalLength() + dataSize - 1) / dataSize * blockSize;
    }
  });
  // Free blocks count as well, since they still take up room in the file.
  return used + int64_t(file.CountFreeBlocks()) * blockSize;
}

}  // namespace korval
