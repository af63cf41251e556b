#include "engine/storage/cache/buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/storage/cache/buffered_file.h"

namespace korval {

uint64_t NextBlockIdentity() noexcept {
  static std::atomic<uint64_t> last{0};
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

void TBuffer::SetSize(int32_t value) {
  if (value == FSize) return;
  size_t wanted = static_cast<size_t>(std::max(value, 0));
  if (wanted > FBuffer.size()) FBuffer.resize(wanted, 0);
  FSize = static_cast<int32_t>(wanted);
}

void TBuffer::Copy(const TBuffer& toCopy) {
  FIsDirty = toCopy.FIsDirty;
  FNumber = toCopy.FNumber;
  FImageNumber = 0;
  RenewContentStamp();
  size_t count = static_cast<size_t>(std::min(FSize, toCopy.FSize));
  if (count > 0) std::memcpy(FBuffer.data(), toCopy.FBuffer.data(), count);
}

void TBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
  if (FSize > 0) std::memcpy(FBuffer.data(), bufferToCopy, static_cast<size_t>(FSize));
  SetIsDirty(true);
}

void TBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
  if (FSize > 0) std::memcpy(bufferToCopyTo, FBuffer.data(), static_cast<size_t>(FSize));
}

void TBuffer::Initialize(uint8_t /*definitionPos*/) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FWriteFlag = false;
  FReadFlag = false;
  FIsDirty = false;
  RenewContentStamp();
}

void TBuffer::InitializeWith(const uint8_t* bytes) noexcept {
  const auto size = static_cast<size_t>(std::max(FSize, 0));
  if (size > 0) std::memcpy(FBuffer.data(), bytes, size);
  std::fill(FBuffer.begin() + static_cast<ptrdiff_t>(size), FBuffer.end(), 0);
  FWriteFlag = false;
  FReadFlag = false;
  SetIsDirty(true);
}

bool TBuffer::TakeRefresh() noexcept {
  if (FUseCount > 0 || FIsDirty) return false;
  if (FReadFlag) {
    FReadFlag = false;
    return false;
  }
  return true;
}

void TBuffer::TakeBytes(const uint8_t* readBuffer) noexcept {
  if (FSize > 0) std::memcpy(FBuffer.data(), readBuffer, static_cast<size_t>(FSize));
  FIsDirty = false;
  RenewContentStamp();
}

void TBuffer::Read(uint8_t* readBuffer) {
  if (TakeRefresh()) TakeBytes(readBuffer);
}

void TBuffer::Write(uint8_t* writeBuffer) {
  if (FSize > 0) std::memcpy(writeBuffer, FBuffer.data(), static_cast<size_t>(FSize));
  FWriteFlag = false;
  FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const noexcept {
  return toCompare.FSize >= FSize && IsEqualToBuffer(toCompare.FBuffer.data());
}

bool TBuffer::IsEqualToBuffer(const uint8_t* bufferToCompare) const noexcept {
  return FSize <= 0 ||
         std::memcmp(FBuffer.data(), bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

}  // namespace korval
