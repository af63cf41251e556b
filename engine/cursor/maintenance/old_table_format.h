#pragma once
// Tables of the older formats (version bytes 0 to 5, "1.00" to "3.00"), read
// from the bytes of their three files. Four layouts, by version:
//   A = 0, 1, 2 ("1.00", "1.02", "1.04"), B = 3 ("1.08"), C = 4 ("2.00"),
//   D = 5 ("3.00").
// All numbers are little-endian.
//
// Data file: the 127-byte header (table_information.h), the field
// definitions (265 bytes each in A, 768 in B to D), then the records of the
// old record length, record n at header + definitions + (n − 1) × length.
//
// Field definition (offset in A / in B to D, size):
//     0 /   0   2  field number
//     2 /   2  31  name, length byte and up to 30 bytes
//    33 /  33  51  description, length byte and up to 50 bytes
//    84 /  84   1  data type
//    85 /  85   1  subtype
//    86 /  86   1  length
//    87 /  87   1  decimals
//     – /  89   1  decimals of the stored BCD values (B and C)
//    88 /  90   2  offset of the field's null-flag byte in the record
//    90 /  92   1  required
//     – /  93   1  character case (C and D)
//    92 /  94  51  minimum value text
//   143 / 145  51  maximum value text
//   194 / 196  51  default value text
//
// Record: byte 0 status (0 live), 1-4 next free or record number, 5-8 record
// ID, then each field at its offset: the null-flag byte and the value. A
// BCD value of A to C is an 8-byte integer whose last digit is its scale; a
// BLOB value is a 4-byte reference (A to C: a byte offset into the BLOB
// file; D: a block number) and, in C and D, a 4-byte signature.
//
// Index file: a header of 2560 bytes (A) or 4096 (B to D), then pages of
// 4096 bytes, page k at k × 4096:
//      13     1  number of secondary indexes
//      14        the definitions, primary first: 120 bytes each (B to D),
//                76 in A
//    3891     1  number of full-text fields (B to D)
//    3908    32  16 full-text field numbers, 2 bytes each (B to D)
//    3950     4  first page of the full-text parameters (D)
//    3978     1  the primary index is the automatic one (B to D)
// Index definition (offset in B to D / in A, size):
//     0 /  0  31  name, length byte and up to 30 bytes
//    31 / 31   2 / 1  key size
//    33 / 32   1  descending
//    34 / 33   1  case-insensitive
//    35 / 34   1  unique
//    36 /  –   1  key compression
//    37 / 35   1  key field count
//    54 / 36  32  16 key field numbers, 2 bytes each
// Full-text parameter pages: the 13-byte page header (its bytes 7 to 10 the
// next page), then the items of text_index_params.h.
//
// BLOB file: a 512-byte header (9: next free, 13: next ending; byte offsets
// in A to C, block numbers in D), then blocks of the old block size, block k
// at 512 + (k − 1) × size, each starting with the 18-byte block header of
// block_header_format.h whose links are byte offsets in A to C.
//
// Every count, offset and size is checked against the bytes there are
// before anything is taken from them: a damaged header, definition or chain
// raises the corruption error of its file (8961 data header, 8965 index
// header, 8963 BLOB chain) with a text saying what is wrong.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/error_record.h"
#include "engine/storage/table/data_header_format.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/currency.h"

namespace korval {

enum class TOldLayout : uint8_t { A, B, C, D };

constexpr size_t OLD_DATA_HEADER_SIZE = 127;
constexpr size_t OLD_FIELD_SIZE_A = 265;
constexpr size_t OLD_FIELD_SIZE = 768;
constexpr size_t OLD_INDEX_HEADER_SIZE_A = 2560;
constexpr size_t OLD_INDEX_HEADER_SIZE = 4096;
constexpr size_t OLD_INDEX_PAGE_SIZE = 4096;
constexpr size_t OLD_BLOB_HEADER_SIZE = 512;
constexpr size_t OLD_RECORD_PREFIX_SIZE = 9;
// Key fields of an old index definition, and full-text fields.
constexpr size_t OLD_KEY_FIELDS = 16;

// The layout of version bytes 0 to 5.
TOldLayout OldLayoutOf(uint8_t version) noexcept;

// One field of an old table: its definition in this version's terms (value
// texts as stored, offset not yet assigned) and where the old record holds
// it.
struct TOldField {
  TFieldDefinition Definition;
  uint16_t OldOffset = 0;
  // Bytes of the value in the old record.
  uint16_t OldSize = 0;
  // Scale of the stored BCD values (A: the field's decimals).
  uint8_t StoredDecimals = 0;
};

struct TOldTable {
  uint8_t Version = 0;
  TOldLayout Layout = TOldLayout::A;
  // The data header in this version's terms (ConvertOldDataHeader).
  TDataHeader Header;
  uint16_t OldRecordLength = 0;
  int32_t OldBlobBlockSize = 0;
  // Records in the file: the old next ending record − 1.
  int32_t RecordCount = 0;
  std::vector<TOldField> Fields;
  // Without an index file: no secondary index and the automatic primary.
  uint8_t IndexCount = 0;
  std::array<TIndexDefinition, 32> Indexes{};
  // D with full-text parameter pages.
  std::optional<TTextIndexParams> TextParams;
  // Blocks the BLOB file holds (0 without one).
  int32_t BlobBlocks = 0;
};

// The three files' bytes; an absent index or BLOB file is empty.
struct TOldTableFiles {
  std::vector<uint8_t> Data;
  bool HasIndex = false;
  std::vector<uint8_t> Index;
  std::vector<uint8_t> Blob;
};

// The version byte of a data file's first bytes; −1 when there are fewer
// than nine.
int32_t DataFileVersion(std::span<const uint8_t> data) noexcept;

// Decodes an unencrypted old table (version 0 to 5). `names` go into the
// errors.
TOldTable DecodeOldTable(const TOldTableFiles& files, const TErrorNames& names);

// Record n (1 … RecordCount) as the old data file holds it.
std::span<const uint8_t> OldRecordBytes(const TOldTableFiles& files, const TOldTable& table,
                                        int32_t n) noexcept;

// The block a BLOB reference of an old record names: A to C convert a byte
// offset (0 stays 0, else (offset − 512) / block size + 1), D keep it.
int32_t OldBlobBlockNumber(const TOldTable& table, int64_t reference) noexcept;

// The bytes of the BLOB whose first block is `firstBlock` (1 … BlobBlocks),
// following the chain. A link out of the file, a block met twice, a length
// past its block or a total the blocks do not add up to raises 8963. The
// first block's signature is not compared: the upgrade gives every chain its
// record's signature.
std::vector<uint8_t> ReadOldBlob(const TOldTableFiles& files, const TOldTable& table,
                                 int32_t firstBlock, const TErrorNames& names);

// Whether old record n (1 … RecordCount) is live (status 0).
bool OldRecordIsLive(std::span<const uint8_t> record) noexcept;

// The first block of the BLOB `field` of old record n holds (0: none); a
// reference that names no block raises 8963.
int32_t OldBlobReference(const TOldTable& table, const TOldField& field,
                         std::span<const uint8_t> record, int32_t n, const TErrorNames& names);

// The amount of a BCD `field` of A to C in old record n; one that does not
// fit a currency value raises 8962.
rtl::TCurrency OldAmount(const TOldField& field, std::span<const uint8_t> record, int32_t n,
                         const TErrorNames& names);

// Reads every BLOB and amount of the live records once, so that an upgrade
// meets any damage before it writes anything.
void CheckOldRecords(const TOldTableFiles& files, const TOldTable& table, const TErrorNames& names);

}  // namespace korval
