#pragma once
// A field definition as the data file stores it: 768 bytes per field, one
// after another from offset 512 (after the header), enciphered as one buffer
// when the table is encrypted. Only the fields marked "disk" are stored; the
// others exist only in memory and are written as zeros.
//
//   offset  size  field                 stored
//        0     2  FieldNum              disk   1-based position
//        2    61  FieldName             disk   length byte + up to 60 bytes
//       63   101  Description           disk   length byte + up to 100 bytes
//      164     1  DataType              disk
//      165     1  SubType               disk
//      166     2  Length                disk   declared length or 0
//      168     1  Decimals              disk
//      169     2  DataSize              disk   value bytes in the record
//      171     1  DataDecimals          disk
//      172     2  Offset                disk   record offset of the null-flag byte
//      174     1  Required              disk   Boolean
//      175     1  CharCase              disk
//      176   101  Minimum               disk   length byte + up to 100 bytes
//      277   101  Maximum               disk
//      378   101  Default               disk
//      479     1  Compression           disk   BLOB compression level
//      480     1  ExpressionField       zero
//      481     4  ExpressionTokens      zero
//      485     1  Hidden                disk   Boolean
//      486   101  FieldOrigin           zero
//      587     2  OriginFieldNum        zero
//      589     2  FieldPos              zero
//      591   101  FieldDatabaseOrigin   zero
//      692    76  (reserved)            zero
//
// Example: INTEGER field 1 "ID" at offset 25 stores 01 00 | 02 'I' 'D' ... |
// 164: 06 00 00 00 00 | 169: 04 00 00 | 172: 19 00 ...

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

// Offset of the first definition in the data file.
inline constexpr size_t FIELD_DEFINITIONS_OFFSET = 512;

// Writes the stored fields of `definition` into 768 bytes, the rest zeros.
void EncodeFieldDefinition(const TFieldDefinition& definition,
                           std::span<uint8_t, FIELD_DEFINITION_SIZE> dest);

// Reads one definition from the first 768 bytes; fewer raise the header
// corruption error (8961) naming `tableName`. Short strings are cut to their
// widths. In-memory fields keep their defaults.
TFieldDefinition DecodeFieldDefinition(std::span<const uint8_t> bytes,
                                       const rtl::AnsiString& tableName);

// `count` definitions one after another; bytes for fewer than `count` raise
// 8961 before anything is decoded.
std::vector<TFieldDefinition> DecodeFieldDefinitions(std::span<const uint8_t> bytes, size_t count,
                                                     const rtl::AnsiString& tableName);
void EncodeFieldDefinitions(std::span<const TFieldDefinition> definitions, std::span<uint8_t> dest);

}  // namespace korval
