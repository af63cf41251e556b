#include "engine/remote/message_format.h"

#include <limits>

#include "engine/storage/support/coding.h"

namespace korval {

void EncodeMessageHeader(const TMessageHeader& header, uint8_t* dest) noexcept {
  EncodeMD5Digest(header.Signature, dest + kMessageHeaderSignature);
  EncodeFixed32(dest + kMessageHeaderTotalSize, static_cast<uint32_t>(header.TotalSize));
  dest[kMessageHeaderCompression] = header.Compression;
  EncodeFixed16(dest + kMessageHeaderCode, header.Code);
  EncodeFixed32(dest + kMessageHeaderItemSize, static_cast<uint32_t>(header.ItemSize));
}

TMessageHeader DecodeMessageHeader(const uint8_t* source) noexcept {
  TMessageHeader h;
  h.Signature = DecodeMD5Digest(source + kMessageHeaderSignature);
  h.TotalSize = static_cast<int32_t>(DecodeFixed32(source + kMessageHeaderTotalSize));
  h.Compression = source[kMessageHeaderCompression];
  h.Code = DecodeFixed16(source + kMessageHeaderCode);
  h.ItemSize = static_cast<int32_t>(DecodeFixed32(source + kMessageHeaderItemSize));
  return h;
}

int32_t TotalMessageSize(int64_t itemBytes) noexcept {
  if (itemBytes < 0) return -1;
  const int64_t total = (static_cast<int64_t>(kMessageHeaderSize) + itemBytes + 7) / 8 * 8;
  if (total > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(total);
}

TRequestCompression ChooseRequestCompression(uint8_t sessionLevel, int32_t itemBytes,
                                             int64_t peerVersion) noexcept {
  uint8_t level = sessionLevel;
  if (peerVersion >= kVersionAdaptiveLevel && sessionLevel > 0) {
    if (itemBytes <= 16)
      level = 0;
    else if (itemBytes <= 1024)
      level = 1;
  }
  const uint8_t byte =
      level == sessionLevel ? level : static_cast<uint8_t>(level + 10 * sessionLevel);
  return {level, byte};
}

}  // namespace korval
