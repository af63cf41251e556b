#pragma once
// TBlock: one BLOB block in memory, its header and its data bytes. Blocks
// are kept by the table's block cache, which reads and writes their images
// through the BLOB file; this class turns an image into header and data and
// back, and gives bounded access to the data.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/blob/block_header_format.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

class TBlock {
public:
  // `blobBlockSize` is the table's BLOB block size (the image size, > 18).
  explicit TBlock(uint32_t blobBlockSize);

  // Zero header and data.
  void Initialize();
  // Decodes a plain (deciphered) block image. A short image or a Length
  // beyond the data bytes raises KORVAL_MEMOCORRUPT with `names`.
  void Read(std::span<const uint8_t> image, const TErrorNames* names);
  // Encodes header and data into `image` (BlobBlockSize bytes); clean after.
  void Write(std::span<uint8_t> image);
  void Copy(const TBlock& other);

  int32_t Number() const noexcept { return FNumber; }
  void SetNumber(int32_t value) noexcept { FNumber = value; }
  bool IsDirty() const noexcept { return FIsDirty; }
  void SetDirty(bool value) noexcept { FIsDirty = value; }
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
      FIsDirty = true;
    }
  }
  [[noreturn]] void RaiseInvalidLength() const;

  int32_t FNumber = 0;
  bool FIsDirty = false;
  TBlockHeader FHeader;
  std::vector<uint8_t> FData;
  const TErrorNames* FNames = nullptr;
};

}  // namespace korval
