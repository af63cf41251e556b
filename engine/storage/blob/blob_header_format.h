#pragma once
// The BLOB file's header: the first 512 bytes of every ".blb" file.
//
// File layout: header, then blocks of BlobBlockSize bytes (a multiple of 8);
// block n (1 …) at 512 + (n − 1) × BlobBlockSize (block_header_format.h).
//
//   offset  size  field            meaning
//   0       4     UpdateStamp      +1 at every header write
//   4       4     (reserved)       zero
//   8       1     VersionNum       6
//   9       16    FileSignature    the engine's signature digest
//   25      4     NextFreeBlock    head of the free-block chain, 0 when empty
//   29      4     NextEndingBlock  blocks in the file + 1
//   33      1     IsDirty          in-memory flag, written as it stands
//   34      478   (reserved)       zero

#include <cstdint>
#include <span>

#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

constexpr size_t BLOB_HEADER_SIZE = 512;

struct TBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;

  bool operator==(const TBlobHeader&) const = default;
};

// REQUIRES: dest holds BLOB_HEADER_SIZE bytes. Reserved bytes become zero.
void EncodeBlobHeader(const TBlobHeader& header, std::span<uint8_t> dest);
// Raises KORVAL_HEADERCORRUPT with `names` when fewer than 512 bytes are given.
TBlobHeader DecodeBlobHeader(std::span<const uint8_t> source, const TErrorNames* names);

}  // namespace korval
