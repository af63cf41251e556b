/*
 * Maps the block header to 18 packed bytes, field by field, so that padding inside the struct
 * never reaches the image.
 */
#include "engine/storage/blob/block_header_format.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

void EncodeBlockHeader(const TBlockHeader& header, std::span<uint8_t> dest) {
  TByteWriter w(dest.first(BLOCK_HEADER_SIZE));
  w.I32(header.PrevNumber);
  w.I32(header.NextNumber);
  w.U16(header.Length);
  w.I32(header.Signature);
  w.I32(header.TotalLength);
}

TBlockHeader DecodeBlockHeader(std::span<const uint8_t> source, const TErrorNames* names) {
  // No size check is needed up front: the fields fill all 18 bytes, so a short source fails at one
  // of the reads.
  TByteReader r(source, KORVAL_MEMOCORRUPT, RaiseCorruptionError, names);
  TBlockHeader header;
  header.PrevNumber = r.I32();
  header.NextNumber = r.I32();
  header.Length = r.U16();
  header.Signature = r.I32();
  header.TotalLength = r.I32();
  return header;
}

}  // namespace korval
