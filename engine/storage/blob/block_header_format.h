#pragma once
// The 18-byte header at the start of every BLOB block; the block's data
// bytes (BlobBlockSize − 18) follow it.
//
//   offset  size  field        meaning
//   0       4     PrevNumber   previous block of the chain, 0 in the first
//   4       4     NextNumber   next block of the chain, 0 at its end; in a
//                              free block the next free block
//   8       2     Length       data bytes used in this block (word)
//   10      4     Signature    first block: the BLOB's signature; else 0
//   14      4     TotalLength  first block: the stored BLOB's bytes; else 0

#include <cstdint>
#include <span>

#include "engine/storage/errors/error_context.h"

namespace korval {

constexpr size_t BLOCK_HEADER_SIZE = 18;

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  bool operator==(const TBlockHeader&) const = default;
};

// REQUIRES: dest holds BLOCK_HEADER_SIZE bytes.
void EncodeBlockHeader(const TBlockHeader& header, std::span<uint8_t> dest);
// Raises KORVAL_MEMOCORRUPT with `names` when fewer than 18 bytes are given.
TBlockHeader DecodeBlockHeader(std::span<const uint8_t> source, const TErrorNames* names);

}  // namespace korval
