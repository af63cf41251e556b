/*
 * Turns the BLOB file header into its fixed 512-byte little-endian image and back, with both
 * directions walking the fields in the same order.
 */
#include "engine/storage/blob/blob_header_format.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

void EncodeBlobHeader(const TBlobHeader& header, std::span<uint8_t> dest) {
  TByteWriter w(dest.first(BLOB_HEADER_SIZE));
  w.I32(header.UpdateStamp);
  w.Zeros(4);
  w.U8(header.VersionNum);
  EncodeMD5Digest(header.FileSignature, dest.data() + w.Position());
  // The digest is written past the writer, straight into dest, so the position has to be moved
  // over it by hand.
  w.Seek(w.Position() + MD5DigestBytes);
  w.I32(header.NextFreeBlock);
  w.I32(header.NextEndingBlock);
  w.U8(header.IsDirty ? 1 : 0);
  w.Zeros(w.Remaining());
}

TBlobHeader DecodeBlobHeader(std::span<const uint8_t> source, const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  // The fields end at byte 34, so without this check a source missing only reserved bytes would go
  // unnoticed.
  r.Require(source.size() >= BLOB_HEADER_SIZE);
  TBlobHeader header;
  header.UpdateStamp = r.I32();
  r.Skip(4);
  header.VersionNum = r.U8();
  header.FileSignature = DecodeMD5Digest(r.Bytes(MD5DigestBytes).data());
  header.NextFreeBlock = r.I32();
  header.NextEndingBlock = r.I32();
  header.IsDirty = r.U8() != 0;
  return header;
}

}  // namespace korval
