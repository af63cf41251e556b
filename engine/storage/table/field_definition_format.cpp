/*
 * Turns field definitions into their fixed 768-byte disk form and back, singly or as a run. Both
 * directions move through the bytes in order, so the writes in EncodeFieldDefinition and the reads
 * in DecodeFieldDefinition must keep the same sequence and widths. The run functions cut the
 * buffer into 768-byte pieces and hand each one to the single-definition functions.
 */
#include "engine/storage/table/field_definition_format.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/data_header_format.h"

namespace korval {

namespace {

constexpr size_t CompressionOffset = 479;
constexpr size_t HiddenOffset = 485;

}  // namespace

void EncodeFieldDefinition(const TFieldDefinition& d,
                           std::span<uint8_t, FIELD_DEFINITION_SIZE> dest) {
  TByteWriter w(dest);
  w.U16(d.FieldNum);
  w.ShortString(d.FieldName, FIELD_NAME_WIDTH);
  w.ShortString(d.Description, FIELD_DESCRIPTION_WIDTH);
  w.U8(d.DataType);
  w.U8(d.SubType);
  w.U16(d.Length);
  w.U8(d.Decimals);
  w.U16(d.DataSize);
  w.U8(d.DataDecimals);
  w.U16(d.Offset);
  w.U8(d.Required ? 1 : 0);
  w.U8(d.CharCase);
  w.ShortString(d.Minimum, FIELD_VALUE_TEXT_WIDTH);
  w.ShortString(d.Maximum, FIELD_VALUE_TEXT_WIDTH);
  w.ShortString(d.Default, FIELD_VALUE_TEXT_WIDTH);
  w.U8(d.Compression);
  // Five bytes, 480 to 484: Compression itself took 479, hence the extra 1, and Hidden must land
  // on 485.
  w.Zeros(HiddenOffset - CompressionOffset - 1);  // expression field and tokens
  w.U8(d.Hidden ? 1 : 0);
  // Hidden ended at 486, so this fills the last 282 bytes and leaves no earlier content of dest
  // there.
  w.Zeros(w.Remaining());  // origins, lookup position, reserved
}

TFieldDefinition DecodeFieldDefinition(std::span<const uint8_t> bytes,
                                       const rtl::AnsiString& tableName) {
  TErrorNames names;
  names.Table(tableName);
  TByteReader r(bytes, KORVAL_HEADERCORRUPT, RaiseCorruptionError, &names);
  r.Require(bytes.size() >= FIELD_DEFINITION_SIZE);
  TFieldDefinition d;
  d.FieldNum = r.U16();
  d.FieldName = r.ShortString(FIELD_NAME_WIDTH);
  d.Description = r.ShortString(FIELD_DESCRIPTION_WIDTH);
  d.DataType = r.U8();
  d.SubType = r.U8();
  d.Length = r.U16();
  d.Decimals = r.U8();
  d.DataSize = r.U16();
  d.DataDecimals = r.U8();
  d.Offset = r.U16();
  d.Required = r.U8() != 0;
  d.CharCase = r.U8();
  d.Minimum = r.ShortString(FIELD_VALUE_TEXT_WIDTH);
  d.Maximum = r.ShortString(FIELD_VALUE_TEXT_WIDTH);
  d.Default = r.ShortString(FIELD_VALUE_TEXT_WIDTH);
  d.Compression = r.U8();
  // The reader stands at 480 after Compression; whatever bytes 480 to 484 hold is passed over.
  r.Seek(HiddenOffset);
  d.Hidden = r.U8() != 0;
  return d;
}

std::vector<TFieldDefinition> DecodeFieldDefinitions(std::span<const uint8_t> bytes, size_t count,
                                                     const rtl::AnsiString& tableName) {
  TErrorNames names;
  names.Table(tableName);
  TByteReader r(bytes, KORVAL_HEADERCORRUPT, RaiseCorruptionError, &names);
  // Dividing the size avoids the overflow that count * 768 could have: 1600 bytes give 2, so a
  // count of 2 passes and 3 raises. The bound on count also limits the reserve below.
  r.Require(count <= MAX_FIELD_COUNT && bytes.size() / FIELD_DEFINITION_SIZE >= count);
  std::vector<TFieldDefinition> result;
  result.reserve(count);
  for (size_t i = 0; i < count; ++i)
    result.push_back(DecodeFieldDefinition(r.Bytes(FIELD_DEFINITION_SIZE), tableName));
  return result;
}

void EncodeFieldDefinitions(std::span<const TFieldDefinition> definitions,
                            std::span<uint8_t> dest) {
  TByteWriter w(dest);
  for (const TFieldDefinition& d : definitions) {
    w.Zeros(FIELD_DEFINITION_SIZE);  // checks the room before it is taken below
    // The writer already stands past this definition, so its start is one size back: 1536 - 768 =
    // 768 for the second.
    std::span<uint8_t> room = dest.subspan(w.Position() - FIELD_DEFINITION_SIZE);
    EncodeFieldDefinition(
        d, std::span<uint8_t, FIELD_DEFINITION_SIZE>(room.data(), FIELD_DEFINITION_SIZE));
  }
}

}  // namespace korval
