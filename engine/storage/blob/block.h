#pragma once
// TBlock: one BLOB block in memory, its header and its data bytes. Blocks
// are blocks of the BLOB file's buffer cache (TBuffer): the cache reads and
// writes their images and keeps their number and dirty and queue flags;
// this class turns an image into header and data and back, and gives
// bounded access to the data. The TBuffer bytes stay empty: the header and
// data are the block's bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/blob/block_header_format.h"
#include "engine/storage/cache/buffer.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

class TBlobFile;

class TBlock : public TBuffer {
public:
  // `blobBlockSize` is the table's BLOB block size (the image size, > 18).
  // `owner` is the BLOB file whose cache keeps the block (nullptr: a block
  // outside any cache).
  explicit TBlock(uint32_t blobBlockSize, TBlobFile* owner = nullptr);

  // Zero header and data.
  void Initialize();
  // Decodes a plain (deciphered) block image. A short image or a Length
  // beyond the data bytes raises KORVAL_MEMOCORRUPT with `names`.
  void Read(std::span<const uint8_t> image, const TErrorNames* names);
  // Encodes header and data into `image` (BlobBlockSize bytes); clean after.
  void Write(std::span<uint8_t> image);
  void Copy(const TBlock& other);

  // The cache's block operations: Initialize zeroes header, data and flags;
  // Read deciphers the staged image in place and decodes it (unless the
  // block is held, dirty or flagged); Write encodes and enciphers into the
  // slot.
  void Initialize(uint8_t definitionPos) override;
  void Read(uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;
  void Copy(const TBuffer& toCopy) override;

  void SetDirty(bool value) noexcept { SetIsDirty(value); }
  const TBlockHeader& Header() const noexcept { return FHeader; }

  // Header fields; setters mark the block dirty only when the value changes
  // (Length always).
  uint16_t Length() const noexcept { return FHeader.Length; }
  void SetLength(uint16_t value);
  int32_t TotalLength() const noexcept { return FHeader.TotalLength; }
  void SetTotalLength(int32_t value) { Change(FHeader.TotalLength, value); }
  int32_t Signature() const noexcept { return FHeader.Signature; }
  void SetSignature(int32_t value) { Change(FHeader.Signature, value); }
  int32_t PrevNumber() const noexcept { return FHeader.PrevNumber; }
  void SetPrevNumber(int32_t value) { Change(FHeader.PrevNumber, value); }
  int32_t NextNumber() const noexcept { return FHeader.NextNumber; }
  void SetNextNumber(int32_t value) { Change(FHeader.NextNumber, value); }

  // Data bytes per block: BlobBlockSize − 18.
  size_t DataSize() const noexcept { return FData.size(); }
  std::span<const uint8_t> Data() const noexcept { return FData; }

  // Copies at most lengthToGet bytes of the used data from byte `offset`;
  // returns the count. 10029 when lengthToGet or offset exceeds the data
  // bytes.
  uint16_t GetBlockData(uint16_t offset, uint16_t lengthToGet, uint8_t* blobBuffer) const;
  // Stores lengthToSet bytes at `offset`; Length := offset + lengthToSet.
  // 10029 when they do not fit in the data bytes.
  uint16_t PutBlockData(uint16_t offset, uint16_t lengthToSet, const uint8_t* blobBuffer);
  // Length := offset and zeros after it. 10029 for an offset at or beyond
  // the data bytes.
  void TruncateBlockData(uint16_t offset);

  // The names errors of this block carry (the table's).
  void SetErrorNames(const TErrorNames* names) noexcept { FNames = names; }

private:
  template <typename T>
  void Change(T& field, T value) {
    if (field != value) {
      field = value;
      SetIsDirty(true);
    }
  }
  [[noreturn]] void RaiseInvalidLength() const;

  TBlobFile* FBlobFile;  // not owned; nullptr outside a cache
  TBlockHeader FHeader;
  std::vector<uint8_t> FData;
  const TErrorNames* FNames = nullptr;
};

}  // namespace korval
