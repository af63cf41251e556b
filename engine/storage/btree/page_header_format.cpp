/*
 * Writes and reads the page header field by field; both functions must keep the same order, since
 * nothing in the bytes marks a field.
 */
#include "engine/storage/btree/page_header_format.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {

void EncodePageHeader(const TPageHeader& header, std::span<uint8_t> dest) {
  // Only 1 + 2 + 4 + 4 + 2 = 13 bytes are written; entries further on in dest stay untouched.
  TByteWriter w(dest.first(PAGE_HEADER_SIZE));
  w.U8(header.PageType);
  w.U16(header.NumberOfKeys);
  w.I32(header.LeftNumber);
  w.I32(header.RightNumber);
  w.U16(header.CompressedSize);
}

TPageHeader DecodePageHeader(std::span<const uint8_t> source, const TErrorNames* names) {
  TByteReader r(source, KORVAL_INDEXCORRUPT, RaiseCorruptionError, names);
  TPageHeader header;
  header.PageType = r.U8();
  header.NumberOfKeys = r.U16();
  header.LeftNumber = r.I32();
  header.RightNumber = r.I32();
  header.CompressedSize = r.U16();
  // The type is unsigned, so one bound suffices; the other fields are returned unchecked.
  r.Require(header.PageType <= PAGETYPE_DATA);
  return header;
}

}  // namespace korval
