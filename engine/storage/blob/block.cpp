/*
 * Keeps one BLOB block as a decoded header plus data bytes and converts it to and from its stored
 * image. The pointer overloads serve the cache: they add the base class's bookkeeping and the
 * owning file's ciphering around the span overloads, which do the plain encoding and checking. In
 * memory the block is always plain, so deciphering comes before decoding and enciphering after
 * encoding. The data accessors keep within FData and maintain Length, which marks how much of it
 * is used.
 */
#include "engine/storage/blob/block.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

TBlock::TBlock(uint32_t blobBlockSize, TBlobFile* owner) : TBuffer(owner, 0), FBlobFile(owner) {
  if (blobBlockSize <= BLOCK_HEADER_SIZE) throw std::invalid_argument("BLOB block size too small");
  FData.assign(blobBlockSize - BLOCK_HEADER_SIZE, 0);
}

void TBlock::Initialize() {
  FHeader = {};
  std::fill(FData.begin(), FData.end(), uint8_t{0});
}

void TBlock::Initialize(uint8_t definitionPos) {
  TBuffer::Initialize(definitionPos);
  Initialize();
}

void TBlock::Read(uint8_t* readBuffer) {
  // When the refresh is declined, the block keeps its header and data, and readBuffer is left
  // undeciphered.
  if (!TakeRefresh()) return;
  std::span<uint8_t> image(readBuffer, BLOCK_HEADER_SIZE + FData.size());
  if (FBlobFile != nullptr) {
    FBlobFile->DecipherImage(image);
    SetErrorNames(&FBlobFile->ErrorNames());
  }
  Read(image, FNames);
}

void TBlock::Write(uint8_t* writeBuffer) {
  TBuffer::Write(writeBuffer);
  std::span<uint8_t> image(writeBuffer, BLOCK_HEADER_SIZE + FData.size());
  Write(image);
  // Only the slot is enciphered; FHeader and FData are not touched.
  if (FBlobFile != nullptr) FBlobFile->EncipherImage(image);
}

void TBlock::Copy(const TBuffer& toCopy) {
  TBuffer::Copy(toCopy);
  if (const auto* block = dynamic_cast<const TBlock*>(&toCopy)) Copy(*block);
}

void TBlock::Read(std::span<const uint8_t> image, const TErrorNames* names) {
  TByteReader r(image, KORVAL_MEMOCORRUPT, RaiseCorruptionError, names);
  r.Require(image.size() >= BLOCK_HEADER_SIZE + FData.size());
  const TBlockHeader header = DecodeBlockHeader(r.Bytes(BLOCK_HEADER_SIZE), names);
  // The header is held in a local until its length is checked, so a rejected image leaves the old
  // header, data and dirty flag in place.
  r.Require(header.Length <= FData.size());
  const auto data = r.Bytes(FData.size());
  std::copy(data.begin(), data.end(), FData.begin());
  FHeader = header;
  SetIsDirty(false);
}

void TBlock::Write(std::span<uint8_t> image) {
  image = image.first(BLOCK_HEADER_SIZE + FData.size());
  EncodeBlockHeader(FHeader, image);
  std::copy(FData.begin(), FData.end(), image.begin() + BLOCK_HEADER_SIZE);
  SetIsDirty(false);
}

void TBlock::Copy(const TBlock& other) {
  // Only the contents are taken over; the owning file and the error names stay those of this
  // block.
  FHeader = other.FHeader;
  FData = other.FData;
}

void TBlock::SetLength(uint16_t value) {
  FHeader.Length = value;
  SetIsDirty(true);
}

void TBlock::RaiseInvalidLength() const {
  RaiseError(KORVAL_INVALIDBLOBLEN, FNames != nullptr ? *FNames : TErrorNames{});
}

uint16_t TBlock::GetBlockData(uint16_t offset, uint16_t lengthToGet, uint8_t* blobBuffer) const {
  if (lengthToGet > FData.size() || offset > FData.size()) RaiseInvalidLength();
  // SetLength accepts any value, so the used size is capped at the data size before it bounds the
  // copy. With 5 bytes used, offset 3 and a request for 46, the count is min(46, 5 - 3) = 2; an
  // offset at or past the used bytes gives 0.
  const size_t used = std::min<size_t>(FHeader.Length, FData.size());
  const size_t count = offset >= used ? 0 : std::min<size_t>(lengthToGet, used - offset);
  if (count > 0) std::memcpy(blobBuffer, FData.data() + offset, count);
  return static_cast<uint16_t>(count);
}

uint16_t TBlock::PutBlockData(uint16_t offset, uint16_t lengthToSet, const uint8_t* blobBuffer) {
  if (size_t(offset) + lengthToSet > FData.size()) RaiseInvalidLength();
  // Length becomes the end of this write even if it was larger: storing 2 bytes at offset 0 of a
  // block with 5 used leaves 2. Bytes after the new end are not cleared.
  SetLength(static_cast<uint16_t>(offset + lengthToSet));
  if (lengthToSet > 0) std::memcpy(FData.data() + offset, blobBuffer, lengthToSet);
  return lengthToSet;
}

void TBlock::TruncateBlockData(uint16_t offset) {
  if (offset >= FData.size()) RaiseInvalidLength();
  SetLength(offset);
  std::fill(FData.begin() + offset, FData.end(), uint8_t{0});
}

}  // namespace korval
