/*
 * Serves a remote cursor's BLOB calls from client memory: a call decodes the negated handle in the
 * record field, finds the buffer in FBlobs and works on it. Add has to register the handle first,
 * or reads and writes raise KORVAL_INVALIDBLOBHANDLE. PutBlob and TruncateBlob leave the buffer
 * dirty and keep the field's present flag in step with its size; Changed then lists the dirty
 * buffers. Release counts uses down, while FreeAll ignores the count.
 */
#include "engine/cursor/blobs/cursor_remote_blobs.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

namespace korval {

namespace {

// A BLOB field's 9 bytes at its Offset: present flag, the negated handle of
// an open BLOB (else the first block), signature.
constexpr size_t BLOB_FIELD_SIZE = 9;

template <typename Byte>
Byte* FieldBytes(std::span<Byte> record, const TFieldDefinition& field) {
  // A field beyond the buffer is the caller's fault, not the reply's.
  if (size_t(field.Offset) + BLOB_FIELD_SIZE > record.size())
    throw std::out_of_range("BLOB field beyond the record buffer");
  return record.data() + field.Offset;
}

// KORVAL_INVALIDBLOBLEN unless offset and count are not negative and their
// sum stays within 2^31 - 1.
void CheckRange(int64_t offset, int64_t count) {
  if (!TBlobBuffer::ValidRange(offset, count)) RaiseError(KORVAL_INVALIDBLOBLEN);
}

}  // namespace

int32_t TRemoteBlobs::ServerHandle(const TFieldDefinition& field, std::span<const uint8_t> record) {
  // The value follows the one-byte flag: -7 there means server handle 7, while 0 or a positive
  // block number gives 0.
  const auto value = static_cast<int32_t>(DecodeFixed32(FieldBytes(record, field) + 1));
  // INT32_MIN is left out because its negation does not fit an int32_t.
  return value < 0 && value != std::numeric_limits<int32_t>::min() ? -value : 0;
}

TBlobBuffer* TRemoteBlobs::Registered(const TFieldDefinition& field,
                                      std::span<const uint8_t> record) const {
  // A field without an open BLOB gives 0, which finds nothing because registered handles are above
  // 0.
  const auto it = FBlobs.find(ServerHandle(field, record));
  return it == FBlobs.end() ? nullptr : it->second.get();
}

TBlobBuffer& TRemoteBlobs::Add(int32_t serverHandle, const TFieldDefinition& field,
                               TBlobOpenMode mode, bool engineAllocated,
                               std::vector<uint8_t>&& contents) {
  // The lookup creates an empty slot for a new handle, which tells a first open from a repeated
  // one. On a repeat the mode and contents passed in are ignored, so changes not yet sent survive.
  std::unique_ptr<TBlobBuffer>& slot = FBlobs[serverHandle];
  if (!slot) {
    slot = std::make_unique<TBlobBuffer>(field, mode, engineAllocated);
    slot->SetRemoteID(serverHandle);
    slot->Load(std::move(contents));
  } else if (!engineAllocated) {
    // One open by the application keeps the BLOB from FreeAll(false); a later engine open does not
    // undo that.
    slot->SetEngineAllocated(false);
  }
  slot->IncUseCount();
  return *slot;
}

TBlobBuffer& TRemoteBlobs::OpenBlobOf(const TFieldDefinition& field,
                                      std::span<const uint8_t> record) const {
  TBlobBuffer* blob = Registered(field, record);
  if (blob == nullptr) RaiseError(KORVAL_INVALIDBLOBHANDLE);
  return *blob;
}

bool TRemoteBlobs::ValidBlobHandle(const TFieldDefinition& field,
                                   std::span<const uint8_t> record) const {
  return Registered(field, record) != nullptr;
}

int32_t TRemoteBlobs::GetBlob(const TFieldDefinition& field, std::span<const uint8_t> record,
                              int32_t offset, int32_t readBytes, uint8_t* buffer) const {
  const TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(offset, readBytes);
  return blob.ReadAt(offset, readBytes, buffer);
}

void TRemoteBlobs::PutBlob(const TFieldDefinition& field, std::span<uint8_t> record, int32_t offset,
                           std::span<const uint8_t> source) {
  TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(offset, int64_t(std::min<size_t>(source.size(), size_t(INT64_MAX))));
  // A refused write leaves the flag alone. The handle and signature bytes stay as they are in
  // either case.
  if (blob.WriteAt(offset, source)) FieldBytes(record, field)[0] = blob.Size() > 0 ? 1 : 0;
}

void TRemoteBlobs::TruncateBlob(const TFieldDefinition& field, std::span<uint8_t> record,
                                int32_t newBytes) {
  TBlobBuffer& blob = OpenBlobOf(field, record);
  CheckRange(0, newBytes);
  if (blob.Truncate(newBytes)) FieldBytes(record, field)[0] = blob.Size() > 0 ? 1 : 0;
}

int32_t TRemoteBlobs::GetBlobSize(const TFieldDefinition& field,
                                  std::span<const uint8_t> record) const {
  return OpenBlobOf(field, record).Size();
}

void TRemoteBlobs::Release(int32_t serverHandle) noexcept {
  const auto it = FBlobs.find(serverHandle);
  if (it == FBlobs.end()) return;
  it->second->DecUseCount();
  // Erasing destroys the buffer with its unsent changes. The record field is not touched and still
  // holds the handle, which ValidBlobHandle now rejects.
  if (it->second->UseCount() == 0) FBlobs.erase(it);
}

void TRemoteBlobs::FreeAll(bool forceFree) noexcept {
  std::erase_if(FBlobs,
                [&](const auto& entry) { return forceFree || entry.second->EngineAllocated(); });
}

// The pointers stay owned by FBlobs and end with Release or FreeAll. The buffers remain dirty,
// since the flag is not cleared here.
std::vector<std::pair<int32_t, TBlobBuffer*>> TRemoteBlobs::Changed() const {
  std::vector<std::pair<int32_t, TBlobBuffer*>> changed;
  for (const auto& [handle, blob] : FBlobs)
    if (blob->IsDirty()) changed.emplace_back(handle, blob.get());
  return changed;
}

}  // namespace korval
