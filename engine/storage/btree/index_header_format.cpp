/*
 * Converts the index file's 512-byte header between TIndexHeader and its stored bytes. Both
 * functions pass through the fields in the same fixed order, so a change to one needs the same
 * change in the other.
 */
#include "engine/storage/btree/index_header_format.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

void EncodeIndexHeader(const TIndexHeader& header, std::span<uint8_t> dest) {
  TByteWriter w(dest.first(INDEX_HEADER_SIZE));
  w.I32(header.UpdateStamp);
  w.Zeros(4);
  w.U8(header.VersionNum);
  // The digest goes straight into dest, which does not move the writer; the Seek below steps over
  // its 16 bytes, from 9 to 25.
  EncodeMD5Digest(header.FileSignature, dest.data() + w.Position());
  w.Seek(w.Position() + MD5DigestBytes);
  w.I32(header.NextFreePage);
  w.I32(header.NextEndingPage);
  w.U8(header.IndexCount);
  for (int32_t page : header.RootPages) w.I32(page);
  for (int32_t page : header.DataRootPages) w.I32(page);
  w.U8(header.IsDirty ? 1 : 0);
  w.Zeros(w.Remaining());
}

TIndexHeader DecodeIndexHeader(std::span<const uint8_t> source, const TErrorNames* names) {
  TByteReader r(source, KORVAL_HEADERCORRUPT, RaiseCorruptionError, names);
  // Checked before any field is read, so a short source raises even when only reserved bytes are
  // missing.
  r.Require(source.size() >= INDEX_HEADER_SIZE);
  TIndexHeader header;
  header.UpdateStamp = r.I32();
  r.Skip(4);
  header.VersionNum = r.U8();
  header.FileSignature = DecodeMD5Digest(r.Bytes(MD5DigestBytes).data());
  header.NextFreePage = r.I32();
  header.NextEndingPage = r.I32();
  header.IndexCount = r.U8();
  for (int32_t& page : header.RootPages) page = r.I32();
  for (int32_t& page : header.DataRootPages) page = r.I32();
  header.IsDirty = r.U8() != 0;
  return header;
}

}  // namespace korval
