/*
 * Converts message headers to and from their wire bytes, and derives the padded total and the
 * compression byte that such a header carries. The functions share no state. Encoder and decoder
 * use the same offsets, so a layout change must reach both.
 */
#include "engine/remote/message_format.h"

#include <limits>

#include "engine/storage/support/coding.h"

namespace korval {

void EncodeMessageHeader(const TMessageHeader& header, uint8_t* dest) noexcept {
  EncodeMD5Digest(header.Signature, dest + MESSAGE_HEADER_SIGNATURE);
  EncodeFixed32(dest + MESSAGE_HEADER_TOTAL_SIZE, static_cast<uint32_t>(header.TotalSize));
  dest[MESSAGE_HEADER_COMPRESSION] = header.Compression;
  EncodeFixed16(dest + MESSAGE_HEADER_CODE, header.Code);
  EncodeFixed32(dest + MESSAGE_HEADER_ITEM_SIZE, static_cast<uint32_t>(header.ItemSize));
}

// Checks no field: a size with its top bit set comes out negative.
TMessageHeader DecodeMessageHeader(const uint8_t* source) noexcept {
  TMessageHeader h;
  h.Signature = DecodeMD5Digest(source + MESSAGE_HEADER_SIGNATURE);
  h.TotalSize = static_cast<int32_t>(DecodeFixed32(source + MESSAGE_HEADER_TOTAL_SIZE));
  h.Compression = source[MESSAGE_HEADER_COMPRESSION];
  h.Code = DecodeFixed16(source + MESSAGE_HEADER_CODE);
  h.ItemSize = static_cast<int32_t>(DecodeFixed32(source + MESSAGE_HEADER_ITEM_SIZE));
  return h;
}

int32_t TotalMessageSize(int64_t itemBytes) noexcept {
  if (itemBytes < 0) return -1;
  // Adding 7 before the division rounds up: 5 item bytes give 39 / 8 * 8 = 32, 6 give 40.
  const int64_t total = (static_cast<int64_t>(MESSAGE_HEADER_SIZE) + itemBytes + 7) / 8 * 8;
  if (total > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(total);
}

TRequestCompression ChooseRequestCompression(uint8_t sessionLevel, int32_t itemBytes,
                                             int64_t peerVersion) noexcept {
  uint8_t level = sessionLevel;
  if (peerVersion >= VERSION_ADAPTIVE_LEVEL && sessionLevel > 0) {
    if (itemBytes <= 16)
      level = 0;
    else if (itemBytes <= 1024)
      level = 1;
  }
  // With session level 6, 10 item bytes give 60 (plain, as 60 mod 10 is 0) and 500 give 61; an
  // unchanged level stays 6.
  const uint8_t byte =
      level == sessionLevel ? level : static_cast<uint8_t>(level + 10 * sessionLevel);
  return {level, byte};
}

}  // namespace korval
