/*
 * Keeps one block's bytes together with the flags and the change count that tell the cache what it
 * may do with them. File bytes come in through Read, which asks TakeRefresh before TakeBytes
 * copies them; callers' changes come in through CopyBuffer or InitializeWith, which leave the
 * block dirty until Write copies it out. Each path that may alter the bytes here also renews the
 * content stamp.
 */
#include "engine/storage/cache/buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/storage/cache/buffered_file.h"

namespace korval {

uint64_t NextBlockIdentity() noexcept {
  static std::atomic<uint64_t> last{0};
  // fetch_add returns the value before the addition, so the first block gets 1 and 0 stays free to
  // mean no block.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {
std::atomic<uint64_t> BlockListChangeCount{0};
}  // namespace

uint64_t BlockListChanges() noexcept {
  return BlockListChangeCount.load(std::memory_order_relaxed);
}

uint64_t CountBlockListChange() noexcept {
  return BlockListChangeCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

TBuffer::~TBuffer() {
  // Only the owner's cache keeps images, and it frees its blocks before it
  // goes.
  if (FBufferedFile != nullptr && FFileImage.capacity() > 0)
    FBufferedFile->CountImageBytes(FFileImage.capacity(), 0);
  CountBlockListChange();
}

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) { SetSize(owner->BufferSize()); }

TBuffer::TBuffer(TBufferedFile* owner, int32_t size) : FBufferedFile(owner) { SetSize(size); }

// FOwnedBytes stays empty, so the destructor leaves `room` alone; a later SetSize past roomSize
// moves the bytes to an owned allocation.
TBuffer::TBuffer(TBufferedFile* owner, int32_t size, uint8_t* room, size_t roomSize) noexcept
    : FBufferedFile(owner), FBytes(room), FRoom(roomSize), FSize(std::max(size, 0)) {}

void TBuffer::SetSize(int32_t value) {
  if (value == FSize) return;
  size_t wanted = static_cast<size_t>(std::max(value, 0));
  if (wanted > FRoom) {
    // Value-initialised: the new bytes are zero; the present ones move over.
    auto bytes = std::make_unique<uint8_t[]>(wanted);
    // Must precede the move below, which frees the old owned bytes that FBytes may still point at.
    // With FRoom 512, growing to 1024 copies 512 bytes and leaves 512 zeros.
    if (FRoom > 0) std::memcpy(bytes.get(), FBytes, FRoom);
    FOwnedBytes = std::move(bytes);
    FBytes = FOwnedBytes.get();
    FRoom = wanted;
  }
  FSize = static_cast<int32_t>(wanted);
}

void TBuffer::Copy(const TBuffer& toCopy) {
  FIsDirty = toCopy.FIsDirty;
  FNumber = toCopy.FNumber;
  FImageNumber = 0;
  RenewContentStamp();
  size_t count = static_cast<size_t>(std::min(FSize, toCopy.FSize));
  if (count > 0) std::memcpy(FBytes, toCopy.FBytes, count);
}

void TBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
  if (FSize > 0) std::memcpy(FBytes, bufferToCopy, static_cast<size_t>(FSize));
  SetIsDirty(true);
}

void TBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
  if (FSize > 0) std::memcpy(bufferToCopyTo, FBytes, static_cast<size_t>(FSize));
}

void TBuffer::Initialize(uint8_t /*definitionPos*/) {
  if (FRoom > 0) std::memset(FBytes, 0, FRoom);
  FWriteFlag = false;
  FReadFlag = false;
  FIsDirty = false;
  RenewContentStamp();
}

void TBuffer::InitializeWith(const uint8_t* bytes) noexcept {
  const auto size = static_cast<size_t>(std::max(FSize, 0));
  if (size > 0) std::memcpy(FBytes, bytes, size);
  if (FRoom > size) std::memset(FBytes + size, 0, FRoom - size);
  FWriteFlag = false;
  FReadFlag = false;
  SetIsDirty(true);
}

bool TBuffer::TakeRefresh() noexcept {
  // Tested before the flag, so a held or dirty block keeps FReadFlag set.
  if (FUseCount > 0 || FIsDirty) return false;
  if (FReadFlag) {
    FReadFlag = false;
    return false;
  }
  return true;
}

void TBuffer::TakeBytes(const uint8_t* readBuffer) noexcept {
  if (FSize > 0) std::memcpy(FBytes, readBuffer, static_cast<size_t>(FSize));
  FIsDirty = false;
  RenewContentStamp();
}

void TBuffer::Read(uint8_t* readBuffer) {
  if (TakeRefresh()) TakeBytes(readBuffer);
}

void TBuffer::Write(uint8_t* writeBuffer) {
  if (FSize > 0) std::memcpy(writeBuffer, FBytes, static_cast<size_t>(FSize));
  // The stamp is not renewed, since the block's own bytes stay the same.
  FWriteFlag = false;
  FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const noexcept {
  // Not symmetric: a 100-byte block can equal a 200-byte one, never the reverse. The size test
  // keeps memcmp inside toCompare's bytes.
  return toCompare.FSize >= FSize && IsEqualToBuffer(toCompare.FBytes);
}

bool TBuffer::IsEqualToBuffer(const uint8_t* bufferToCompare) const noexcept {
  return FSize <= 0 || std::memcmp(FBytes, bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

}  // namespace korval
