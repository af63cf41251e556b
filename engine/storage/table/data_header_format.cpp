/*
 * Converts a table's data header between its in-memory struct and its 512-byte disk image. Encoder
 * and decoder walk the same fields in the same order, and a field's offset is nothing but the sum
 * of the widths before it, so a change to one must be mirrored in the other. Decoding accepts
 * whatever values it finds; the limits are a separate test.
 */
#include "engine/storage/table/data_header_format.h"

#include <algorithm>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

namespace {

// Stored LastUpdated = date-time - this offset (and back on reading).
constexpr double LastUpdatedOffset = rtl::DateDelta;

void WriteDigest(TByteWriter& writer, const TMD5Digest& digest) {
  uint8_t bytes[MD5DigestBytes];
  EncodeMD5Digest(digest, bytes);
  writer.Bytes(bytes);
}

TMD5Digest ReadDigest(TByteReader& reader) {
  return DecodeMD5Digest(reader.Bytes(MD5DigestBytes).data());
}

}  // namespace

// The two steps must not be simplified away: near 42822 a double steps by 2^-37, near -650771 by
// 2^-33, so the subtraction rounds off up to four low bits that the addition cannot restore.
rtl::TDateTime StoredLastUpdated(rtl::TDateTime time) noexcept {
  // The very sums of the encoder and the decoder.
  return (time - LastUpdatedOffset) + LastUpdatedOffset;
}

void EncodeDataHeader(const TDataHeader& h, std::span<uint8_t, DATA_HEADER_SIZE> dest) {
  TByteWriter w(dest);
  w.I32(h.UpdateStamp);
  w.Zeros(4);
  w.U8(h.VersionNum);
  WriteDigest(w, h.FileSignature);
  w.I32(h.NextFreeRecord);
  w.I32(h.NextEndingRecord);
  w.I32(h.LastRecordID);
  w.I32(h.LastAutoIncID);
  w.I32(h.RecordCount);
  w.U16(h.RecordLength);
  w.U16(h.FieldCount);
  w.U16(h.BlobFieldCount);
  w.I32(h.BlobBlockSize);
  w.I32(h.LastBlobSignature);
  w.I32(h.IndexPageSize);
  w.F64(h.LastUpdated - LastUpdatedOffset);
  // The slot takes 101 bytes however short the text is, which keeps Encrypted at offset 172.
  w.ShortString(h.Description, DATA_DESCRIPTION_WIDTH);
  w.U8(h.Encrypted ? 1 : 0);
  WriteDigest(w, h.Digest);
  w.I32(h.LocaleID);
  w.U16(h.UserMajorVersion);
  w.U16(h.UserMinorVersion);
  w.U8(h.IsDirty ? 1 : 0);
  w.Zeros(w.Remaining());
}

TDataHeader DecodeDataHeader(std::span<const uint8_t> bytes, const rtl::AnsiString& tableName) {
  TErrorNames names;
  names.Table(tableName);
  TByteReader r(bytes, KORVAL_HEADERCORRUPT, RaiseCorruptionError, &names);
  // The whole header must be there, not just the fields read below.
  r.Require(bytes.size() >= DATA_HEADER_SIZE);
  TDataHeader h;
  h.UpdateStamp = r.I32();
  r.Skip(4);
  h.VersionNum = r.U8();
  h.FileSignature = ReadDigest(r);
  h.NextFreeRecord = r.I32();
  h.NextEndingRecord = r.I32();
  h.LastRecordID = r.I32();
  h.LastAutoIncID = r.I32();
  h.RecordCount = r.I32();
  h.RecordLength = r.U16();
  h.FieldCount = r.U16();
  h.BlobFieldCount = r.U16();
  h.BlobBlockSize = r.I32();
  h.LastBlobSignature = r.I32();
  h.IndexPageSize = r.I32();
  h.LastUpdated = r.F64() + LastUpdatedOffset;
  h.Description = r.ShortString(DATA_DESCRIPTION_WIDTH);
  h.Encrypted = r.U8() != 0;
  h.Digest = ReadDigest(r);
  h.LocaleID = r.I32();
  h.UserMajorVersion = r.U16();
  h.UserMinorVersion = r.U16();
  r.U8();  // IsDirty: the writer's flag, cleared by every reader
  // Equality compares this flag too, so a header encoded while dirty differs from its decoded
  // copy.
  h.IsDirty = false;
  return h;
}

bool DataHeaderWithinLimits(const TDataHeader& h) noexcept {
  // Zero needs its own test because 0 % 8 is 0. A length of 65528 passes, while 65532 fails as no
  // multiple of 8.
  return h.RecordLength > 0 && h.RecordLength % 8 == 0 && h.RecordLength <= MAX_RECORD_LENGTH &&
         h.FieldCount >= 1 && h.FieldCount <= MAX_FIELD_COUNT &&
         h.BlobFieldCount <= MAX_BLOB_FIELD_COUNT && h.BlobFieldCount <= h.FieldCount &&
         h.IndexPageSize >= MIN_INDEX_PAGE_SIZE && h.IndexPageSize <= MAX_INDEX_PAGE_SIZE &&
         h.BlobBlockSize >= MIN_BLOB_BLOCK_SIZE && h.BlobBlockSize <= MAX_BLOB_BLOCK_SIZE;
}

}  // namespace korval
