/*
 * Keeps a BLOB's bytes in one vector, with a dirty flag, a saved copy and a use count beside it.
 * ReadAt, WriteAt and Truncate build on the plain Read, Write and SetSize and add the clamp at the
 * end or the test for ReadWrite. They do not test the range again, so callers go through
 * ValidRange first.
 */
#include "engine/cursor/blobs/blob_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace korval {

TBlobBuffer::TBlobBuffer(const TFieldDefinition& field, TBlobOpenMode mode, bool engineAllocated)
    : FFieldDefinition(field), FOpenMode(mode), FEngineAllocated(engineAllocated) {}

void TBlobBuffer::SetSize(int32_t value) {
  if (value == Size()) return;
  FIsDirty = true;
  FBuffer.resize(size_t(value), 0);
}

void TBlobBuffer::Load(std::vector<uint8_t>&& contents) {
  FBuffer = std::move(contents);
  FIsDirty = false;
}

void TBlobBuffer::Read(size_t offset, size_t count, uint8_t* dest) const {
  if (count > 0) std::memcpy(dest, FBuffer.data() + offset, count);
}

void TBlobBuffer::Write(size_t offset, std::span<const uint8_t> source) {
  FIsDirty = true;
  const size_t end = offset + source.size();
  if (end > FBuffer.size()) FBuffer.resize(end, 0);
  std::copy(source.begin(), source.end(), FBuffer.begin() + std::ptrdiff_t(offset));
}

bool TBlobBuffer::ValidRange(int64_t offset, int64_t count) noexcept {
  // The sum is taken in 64 bits, so two 32-bit values cannot wrap: 2147483647 + 1 is 2147483648
  // and fails.
  return offset >= 0 && count >= 0 && offset + count <= std::numeric_limits<int32_t>::max();
}

int32_t TBlobBuffer::ReadAt(int32_t offset, int32_t readBytes, uint8_t* dest) const {
  const int32_t actual = offset >= Size() ? 0 : std::min(readBytes, Size() - offset);
  Read(size_t(offset), size_t(actual), dest);
  return actual;
}

bool TBlobBuffer::WriteAt(int32_t offset, std::span<const uint8_t> source) {
  if (FOpenMode != TBlobOpenMode::ReadWrite) return false;
  Write(size_t(offset), source);
  return true;
}

bool TBlobBuffer::Truncate(int32_t newBytes) {
  if (FOpenMode != TBlobOpenMode::ReadWrite) return false;
  // SetSize returns early on an equal size, so the flag is set here as well: emptying an empty
  // BLOB still counts as a change.
  FIsDirty = true;
  SetSize(newBytes);
  return true;
}

void TBlobBuffer::SaveBuffer() { FOldBuffer = FBuffer; }

void TBlobBuffer::IncUseCount() noexcept {
  if (FUseCount < std::numeric_limits<uint16_t>::max()) ++FUseCount;
}

void TBlobBuffer::DecUseCount() noexcept {
  if (FUseCount > 0) --FUseCount;
}

}  // namespace korval
