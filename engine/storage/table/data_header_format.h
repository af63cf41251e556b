#pragma once
// The header of a table's data file: the first 512 bytes, never enciphered.
//
//   offset  size  field              meaning
//        0     4  UpdateStamp        +1 at every header write (change detection)
//        4     4  (reserved)         0
//        8     1  VersionNum         6 for this format ("4.00"); 0 to 5 are older
//        9    16  FileSignature      MD5 digest of the engine signature
//       25     4  NextFreeRecord     head of the deleted-record chain, 0 = empty
//       29     4  NextEndingRecord   records in the file + 1
//       33     4  LastRecordID       last RecordID given out
//       37     4  LastAutoIncID      last autoincrement value given out
//       41     4  RecordCount        live records
//       45     2  RecordLength       bytes per record, a multiple of 8, <= 65528
//       47     2  FieldCount         1 to 1024
//       49     2  BlobFieldCount     at most 256
//       51     4  BlobBlockSize      block size of the BLOB file
//       55     4  LastBlobSignature  last BLOB signature given out
//       59     4  IndexPageSize      page size of the index file
//       63     8  LastUpdated        double: date-time of the last write - 693594.0
//       71   101  Description        length byte + up to 100 bytes of text
//      172     1  Encrypted          Boolean
//      173    16  Digest             enciphered password digest, or zeros
//      189     4  LocaleID           0 = plain byte order
//      193     2  UserMajorVersion   the application's table version
//      195     2  UserMinorVersion
//      197     1  IsDirty            written as held in memory; cleared on reading
//      198   314  (reserved)         0
//
// All integers are little-endian. Example: a header whose LastUpdated is noon
// of 28 March 2017 (date-time 42822.5) stores -650771.5 at offset 63.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/codec/md5.h"
#include "engine/storage/support/coding.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/date_time.h"

namespace korval {

inline constexpr size_t DATA_HEADER_SIZE = 512;
inline constexpr uint8_t DATA_VERSION_NUM = 6;  // "4.00"
inline constexpr size_t DATA_DESCRIPTION_WIDTH = 100;

// Limits that every reader of a data file relies on.
inline constexpr uint16_t MAX_FIELD_COUNT = 1024;
inline constexpr uint16_t MAX_BLOB_FIELD_COUNT = 256;
inline constexpr int32_t MAX_RECORD_LENGTH = 65528;  // the largest multiple of 8 <= 65534
inline constexpr int32_t MIN_INDEX_PAGE_SIZE = 1024;
inline constexpr int32_t MAX_INDEX_PAGE_SIZE = 16384;
inline constexpr int32_t MIN_BLOB_BLOCK_SIZE = 64;
inline constexpr int32_t MAX_BLOB_BLOCK_SIZE = 65536;

// The header as the data file holds it in memory.
struct TDataHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  rtl::TDateTime LastUpdated = 0;  // the real date-time; the offset is applied on disk
  rtl::AnsiString Description;     // CP932, at most DATA_DESCRIPTION_WIDTH bytes
  bool Encrypted = false;
  TMD5Digest Digest;
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;

  bool operator==(const TDataHeader&) const = default;
};

// Writes the 512 bytes of `header` (reserved bytes zero).
void EncodeDataHeader(const TDataHeader& header, std::span<uint8_t, DATA_HEADER_SIZE> dest);

// The date-time as a header stores it: what reading the header back gives
// (the offset taken off on disk costs the double its lowest bits). A header
// held in memory keeps this, so that it equals the header read back.
rtl::TDateTime StoredLastUpdated(rtl::TDateTime time) noexcept;

// Reads a header. Fewer than 512 bytes raise the header corruption error
// (8961) naming `tableName`. A description longer than its width is cut to
// it. IsDirty is cleared, as every reader does. Values are not judged here:
// CheckDataHeaderLimits does that.
TDataHeader DecodeDataHeader(std::span<const uint8_t> bytes, const rtl::AnsiString& tableName);

// The UpdateStamp alone, from the header's first DATA_HEADER_STAMP_SIZE
// bytes.
inline constexpr size_t DATA_HEADER_STAMP_SIZE = 4;
inline int32_t DecodeDataHeaderStamp(std::span<const uint8_t, DATA_HEADER_STAMP_SIZE> bytes) {
  return static_cast<int32_t>(DecodeFixed32(bytes.data()));
}

// Whether the sizes and counts that reads depend on lie within the engine's
// limits: record length above 0, a multiple of 8 and at most 65528; field
// count 1 to 1024; BLOB field count at most 256 and the field count; index
// page size 1024 to 16384; BLOB block size 64 to 65536.
bool DataHeaderWithinLimits(const TDataHeader& header) noexcept;

}  // namespace korval
