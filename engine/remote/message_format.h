#pragma once
// The header of every request and reply between a remote session and its
// database server, and the sizes derived from it.
//
// Header, 27 bytes, little-endian, no alignment:
//
//   offset  width  request field        reply field       meaning
//   0       16     RequestSignature     ReplySignature    MD5 of the engine signature
//   16      4      TotalRequestSize     TotalReplySize    whole message on the wire,
//                                                         padding included (a multiple of 8)
//   20      1      RequestCompression   ReplyCompression  compression byte
//   21      2      RequestCode          ResultCode        request code / 0 or engine error
//   23      4      RequestParamSize     ResultSize        bytes of the item area as sent
//
// A message is the header, the item area (items of a signed 32-bit length L
// and exactly L bytes) and 0 to 7 bytes of padding. The compression byte is
// the level, or the level + 10 x the session's level when the level was
// lowered for a small request; a message is compressed when the byte mod 10
// is not 0. Bytes 20 .. total - 1 are enciphered in whole 8-byte blocks on an
// encrypted connection (the signature and the total stay plain, so a receiver
// can check the one and read the other first).
//
// Example, the empty LOGOUT request (code 30): digest, 20 00 00 00 (32),
// 00, 1E 00, 00 00 00 00, then five padding bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/storage/codec/md5.h"

namespace korval {

constexpr size_t MESSAGE_HEADER_SIZE = 27;
constexpr size_t MESSAGE_HEADER_SIGNATURE = 0;
constexpr size_t MESSAGE_HEADER_TOTAL_SIZE = 16;
constexpr size_t MESSAGE_HEADER_COMPRESSION = 20;
constexpr size_t MESSAGE_HEADER_CODE = 21;
constexpr size_t MESSAGE_HEADER_ITEM_SIZE = 23;
// The first enciphered byte.
constexpr size_t MESSAGE_CIPHER_START = 20;

// Raw engine versions (a currency's scaled integer) and the protocol changes
// they mark.
constexpr int64_t CLIENT_ENGINE_VERSION = 44200;       // 4.42
constexpr int64_t VERSION_ERROR_POSITION = 40900;      // error replies carry line and column
constexpr int64_t VERSION_ADAPTIVE_LEVEL = 41100;      // small requests get a lower level
constexpr int64_t VERSION_KEEP_TABLES_OPEN = 41700;    // open database sends the flag
constexpr int64_t VERSION_DEL_ALL_MEM_TABLES = 42000;  // REQUEST_DELALLMEMTABLES exists
constexpr int64_t VERSION_BUILD_NUMBER = 42300;        // connection reply carries a build
constexpr int64_t VERSION_UNIQUE_ID = 43800;           // connection carries the unique ID
constexpr int64_t VERSION_CURSOR_CALLBACK_ID = 44000;

// One header; the request and the reply name the same fields differently
// (table above).
struct TMessageHeader {
  TMD5Digest Signature;
  int32_t TotalSize = 0;
  uint8_t Compression = 0;
  uint16_t Code = 0;
  int32_t ItemSize = 0;

  bool operator==(const TMessageHeader&) const = default;
};

// REQUIRES: 27 bytes at `dest` / `source`.
void EncodeMessageHeader(const TMessageHeader& header, uint8_t* dest) noexcept;
TMessageHeader DecodeMessageHeader(const uint8_t* source) noexcept;

// 27 + the item area rounded up to a multiple of 8; -1 when the item area is
// negative or the total would not fit a signed 32-bit size.
int32_t TotalMessageSize(int64_t itemBytes) noexcept;

// The level a request is compressed at, and the byte that says so.
struct TRequestCompression {
  uint8_t Level = 0;
  uint8_t Byte = 0;
};
// Peers from 4.11 on get items of at most 16 bytes plain and at most 1024
// bytes at level 1 when the session compresses at all; older peers always get
// the session's level.
TRequestCompression ChooseRequestCompression(uint8_t sessionLevel, int32_t itemBytes,
                                             int64_t peerVersion) noexcept;

// A message whose compression byte says it is compressed.
constexpr bool IsCompressedMessage(uint8_t compressionByte) noexcept {
  return compressionByte % 10 != 0;
}

}  // namespace korval
