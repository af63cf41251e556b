#include "engine/components/query_params.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/components/component_text.h"
#include "engine/components/korval_db_dataset.h"
#include "engine/storage/support/char_sets.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/names.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"
#include "platform/rtl/utf8.h"

namespace korval {

using fw::TFieldType;
using fw::Variant;

namespace {

constexpr size_t MaxShortString = 512;
constexpr int32_t BlobSlotSize = 8;
constexpr int64_t MSecsPerDay = 86400000;

// The CP932 bytes of a text or BLOB value, into `out` (its storage reused).
void ValueBytes(const Variant& value, AnsiString& out) {
  if (const std::string* text = value.Text()) {
    if (value.TextIsAnsi()) {
      out.assign(*text);
    } else {
      ToEngineText(*text, out);
    }
    return;
  }
  if (value.VarType() == fw::TVarType::varBytes) {
    const Variant::TBytes bytes = value.AsBytes();
    out.assign(bytes.begin(), bytes.end());
    return;
  }
  ToEngineText(value.AsString(), out);
}

// The first and the last word of `n` bytes (one to two words long) alike.
template <class TWord>
bool SameEnds(const char* x, const char* y, size_t n) noexcept {
  TWord x0, y0, x1, y1;
  std::memcpy(&x0, x, sizeof(TWord));
  std::memcpy(&y0, y, sizeof(TWord));
  std::memcpy(&x1, x + n - sizeof(TWord), sizeof(TWord));
  std::memcpy(&y1, y + n - sizeof(TWord), sizeof(TWord));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// The same bytes, compared in place for texts as short as names mostly are.
inline bool SameBytes(const std::string& a, const std::string& b) noexcept {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) return SameEnds<uint64_t>(a.data(), b.data(), n);
  if (n >= 4 && n < 8) return SameEnds<uint32_t>(a.data(), b.data(), n);
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

[[noreturn]] void DamagedBuffer(std::string_view name) {
  throw rtl::EDatabaseError(
      rtl::Format("The packed value of parameter '%s' is damaged", {FromEngineText(name)}));
}

}  // namespace

// ---------------------------------------------------------------------------
// One parameter

void TKORVALParam::SetAsBlob(std::string_view bytes) {
  SetDataType(TFieldType::ftBlob);
  SetValue(Variant::FromAnsi(std::string(bytes)));
}

void TKORVALParam::LoadFromStream(fw::TStream& stream, fw::TFieldType blobType) {
  const std::vector<uint8_t> bytes = stream.ReadAll();
  SetDataType(blobType);
  SetValue(Variant::FromAnsi(std::string(bytes.begin(), bytes.end())));
}

void TKORVALParam::SaveToStream(fw::TStream& stream) const {
  AnsiString bytes;
  if (!IsNull()) ValueBytes(Value(), bytes);
  stream.SetPosition(0);
  stream.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void TKORVALParam::LoadFromFile(const std::string& fileName, fw::TFieldType blobType) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw rtl::EDatabaseError("Cannot open file \"" + fileName + "\"");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw rtl::EDatabaseError("Cannot read file \"" + fileName + "\"");
  SetDataType(blobType);
  SetValue(Variant::FromAnsi(std::move(bytes)));
}

void TKORVALParam::SaveToFile(const std::string& fileName) const {
  fw::TMemoryStream stream;
  SaveToStream(stream);
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) throw rtl::EDatabaseError("Cannot create file \"" + fileName + "\"");
  file.write(reinterpret_cast<const char*>(stream.Data().data()),
             static_cast<std::streamsize>(stream.Data().size()));
  file.close();
  if (!file) throw rtl::EDatabaseError("Cannot write file \"" + fileName + "\"");
}

void TKORVALParam::Assign(TKORVALDBDataSet& source) {
  fw::TMemoryStream stream;
  source.SaveToStream(stream);
  LoadFromStream(stream, TFieldType::ftBlob);
}

void TKORVALParam::Assign(const fw::TStringList& lines) { SetAsMemo(lines.Text()); }

void TKORVALParam::AssignTo(TKORVALDBDataSet& dest) const {
  fw::TMemoryStream stream;
  SaveToStream(stream);
  stream.SetPosition(0);
  dest.LoadFromStream(stream);
}

namespace {

// Engine types whose packed size follows from the type alone.
bool IsFixedWidth(uint8_t dataType) noexcept {
  switch (dataType) {
    case DATATYPE_STRING:
    case DATATYPE_BLOB:
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      return false;
    default:
      return true;
  }
}

// The value bytes of the types a statement's parameters mostly hold, written
// at `out` (every byte of the slot); false for the other types. The value is
// not NULL.
[[gnu::always_inline]] inline bool PackCommonValue(const Variant& value, uint8_t dataType,
                                                   uint8_t* out) {
  switch (dataType) {
    case DATATYPE_INTEGER:
      EncodeFixed32(out, static_cast<uint32_t>(value.AsInteger()));
      return true;
    case DATATYPE_FLOAT:
      EncodeDouble(out, value.AsFloat());
      return true;
    case DATATYPE_DATE:
      EncodeFixed32(out, static_cast<uint32_t>(rtl::DateTimeToDayNumber(value.AsDateTime())));
      return true;
    default:
      return false;
  }
}

// A buffer being packed grows to at least `size` bytes: to its whole
// capacity, or by doubling; what lies past the last slot is cut when
// packing ends.
[[gnu::noinline]] void Grow(std::vector<uint8_t>& buffer, size_t size) {
  buffer.resize(std::max({size, buffer.capacity(), 2 * buffer.size()}));
}

// Room for `bytes` bytes at `used` in a buffer being packed.
inline uint8_t* Room(std::vector<uint8_t>& buffer, size_t used, size_t bytes) {
  if (bytes > buffer.size() - used) Grow(buffer, used + bytes);
  return buffer.data() + used;
}

// An engine type as one number, compared in one step.
inline uint16_t FormKey(TEngineFieldType type) noexcept {
  return static_cast<uint16_t>(type.DataType | type.SubType << 8);
}

// Completes a text slot whose `length` CP932 bytes follow the flag byte:
// a text that is not fixed-char loses its trailing blanks (zeroed), an
// empty one is sent as NULL, and the zero byte ends it.
inline void FinishTextSlot(uint8_t* slot, size_t length, uint8_t subType) {
  uint8_t* const bytes = slot + 1;
  bytes[length] = 0;
  size_t kept = length;
  if (subType != SUBTYPE_FIXEDCHAR) {
    while (kept > 0 && bytes[kept - 1] == ' ') bytes[--kept] = 0;
  }
  slot[0] = kept > 0 ? 1 : 0;
}

// A text slot of `length` CP932 bytes completed as a string of the
// value's mapped type; the slot's size without the flag byte.
inline size_t FinishStringSlot(TKORVALParam::TEngineValue& value, uint8_t* slot, size_t length) {
  value.Type = value.Mapped;
  value.Size = static_cast<int32_t>(length) + 1;
  FinishTextSlot(slot, length, value.Type.SubType);
  return length + 1;
}

// The text family: values stored as CP932 text and a zero byte.
bool IsTextType(TFieldType type) noexcept {
  return FieldTypeToEngineType(type).DataType == DATATYPE_STRING;
}

}  // namespace

std::vector<uint8_t> TKORVALParam::GetData() const {
  const TFieldType type = DataType();
  std::vector<uint8_t> data;
  if (fw::IsBlobFieldType(type) || IsTextType(type)) {
    AnsiString bytes;
    if (!IsNull()) ValueBytes(Value(), bytes);
    data.assign(bytes.begin(), bytes.end());
    if (type == TFieldType::ftMemo || IsTextType(type)) data.push_back(0);
    return data;
  }
  TEngineValue value;
  GetEngineValue(value);
  data.assign(static_cast<size_t>(value.Size), 0);
  std::vector<std::string> blobs;
  PackValue(value, data.data(), blobs);
  return data;
}

void TKORVALParam::SetData(std::span<const uint8_t> data) {
  const TFieldType type = DataType();
  if (fw::IsBlobFieldType(type)) {
    std::string bytes(data.begin(), data.end());
    if (type == TFieldType::ftMemo) {
      // The text up to its zero byte.
      bytes.resize(std::strlen(bytes.c_str()));
      SetValue(Variant(FromEngineText(bytes)));
    } else {
      SetValue(Variant::FromAnsi(std::move(bytes)));
    }
    return;
  }
  TFieldDefinition definition;
  const TEngineFieldType engine = FieldTypeToEngineType(type);
  if (engine.DataType == 0) fw::DatabaseErrorFmt(fw::msg::SUnsupportedFieldType, {Name()});
  definition.FieldName = EngineName();
  definition.DataType = engine.DataType;
  definition.SubType = engine.SubType;
  UnpackValue(definition, data, {});
}

void TKORVALParam::GetEngineValue(TEngineValue& value) const {
  const TFieldType type = DataType();
  if (type == TFieldType::ftUnknown) {
    fw::DatabaseErrorFmt(fw::msg::SUnknownFieldType, {Name()});
  }
  // The mapping depends on the data type alone.
  if (value.MappedFrom != type) {
    value.Mapped = FieldTypeToEngineType(type);
    value.MappedFrom = type;
  }
  value.Type = value.Mapped;
  value.Bytes.clear();
  if ((value.Type.DataType == DATATYPE_STRING || value.Type.DataType == DATATYPE_BLOB) &&
      !IsNull()) {
    ValueBytes(Value(), value.Bytes);
  }
  // A text too long for a string value travels as a memo.
  if (value.Type.DataType == DATATYPE_STRING && type != TFieldType::ftGuid &&
      value.Bytes.size() > MaxShortString) {
    value.Type = {DATATYPE_BLOB, SUBTYPE_MEMO};
  }
  switch (value.Type.DataType) {
    case DATATYPE_STRING:
      value.Size = static_cast<int32_t>(value.Bytes.size()) + 1;
      return;
    case DATATYPE_BLOB:
      value.Size = BlobSlotSize;
      return;
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      value.Size = Value().VarType() == fw::TVarType::varBytes
                       ? static_cast<int32_t>(Value().AsBytes().size())
                       : 0;
      return;
    default:
      // Every other engine type is fixed-width; 0 means none.
      value.Size = FixedDataTypeSize(value.Type.DataType);
      if (value.Size == 0) fw::DatabaseErrorFmt(fw::msg::SUnsupportedFieldType, {Name()});
  }
}

const AnsiString& TKORVALParam::RenewEngineName() const {
  FEngineName = rtl::LeftStrMbcs(ToEngineText(Name()), FIELD_NAME_WIDTH);
  FEngineNameVersion = NameVersion();
  return FEngineName;
}

bool TKORVALParam::PackValue(TEngineValue& engineValue, uint8_t* slot,
                             std::vector<std::string>& blobs) const {
  const TEngineFieldType engine = engineValue.Type;
  if (IsNull()) return false;
  if (PackCommonValue(Value(), engine.DataType, slot)) return true;
  switch (engine.DataType) {
    case DATATYPE_STRING: {
      std::string_view text = engineValue.Bytes;
      if (engine.SubType != SUBTYPE_FIXEDCHAR) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      if (!text.empty()) std::memcpy(slot, text.data(), text.size());
      return !text.empty();
    }
    case DATATYPE_SMALLINT:
    case DATATYPE_WORD:
      EncodeFixed16(slot, static_cast<uint16_t>(Value().AsInteger()));
      return true;
    case DATATYPE_BOOLEAN:
      EncodeFixed16(slot, Value().AsBoolean() ? 1 : 0);
      return true;
    case DATATYPE_LARGEINT:
      EncodeFixed64(slot, static_cast<uint64_t>(Value().AsInt64()));
      return true;
    default:
      return PackOtherValue(engineValue, slot, blobs);
  }
}

size_t TKORVALParam::PackSlot(TFieldType type, TEngineValue& value, std::vector<uint8_t>& buffer,
                              size_t at, std::vector<std::string>& blobs) const {
  if (value.MappedFrom != type) {
    value.Mapped = FieldTypeToEngineType(type);
    value.MappedFrom = type;
  }
  // A text of the string family is converted straight into its slot, unless
  // it turns out too long for a string value (it then goes the general way).
  if (const std::string* text = Value().Text();
      text != nullptr && value.Mapped.DataType == DATATYPE_STRING) {
    uint8_t* const slot = Room(buffer, at, text->size() + 2);
    char* const bytes = reinterpret_cast<char*>(slot + 1);
    size_t length = text->size();
    if (!Value().TextIsAnsi()) {
      length = ToEngineText(*text, bytes);
    } else if (length > 0) {
      std::memcpy(bytes, text->data(), length);
    }
    if (length <= MaxShortString || type == TFieldType::ftGuid) {
      value.FixedFrom = TEngineValue::NoType;
      return FinishStringSlot(value, slot, length);
    }
  }
  value.FixedFrom = TEngineValue::NoType;
  GetEngineValue(value);
  if (value.Type.DataType == 0) fw::DatabaseErrorFmt(fw::msg::SUnsupportedFieldType, {Name()});
  if (IsFixedWidth(value.Type.DataType)) value.FixedFrom = type;
  const auto size = static_cast<size_t>(value.Size);
  uint8_t* const slot = Room(buffer, at, size + 1);
  std::memset(slot, 0, size + 1);
  slot[0] = PackValue(value, slot + 1, blobs) ? 1 : 0;
  return size;
}

// The types seldom packed, apart: their working space would otherwise
// weigh on every packing of a number or a text.
bool TKORVALParam::PackOtherValue(TEngineValue& engineValue, uint8_t* slot,
                                  std::vector<std::string>& blobs) const {
  const Variant& value = Value();
  switch (engineValue.Type.DataType) {
    case DATATYPE_BLOB: {
      EncodeFixed32(slot, static_cast<uint32_t>(engineValue.Bytes.size()));
      EncodeFixed32(slot + 4, static_cast<uint32_t>(blobs.size()));
      blobs.push_back(std::move(engineValue.Bytes));
      return true;
    }
    case DATATYPE_BCD: {
      rtl::TBcd bcd;
      if (!rtl::CurrToBCD(value.AsCurrency(), bcd, 32, 4)) {
        fw::DatabaseErrorFmt(fw::msg::SFieldValueError, {Name()});
      }
      rtl::EncodeBcd(bcd, slot);
      return true;
    }
    case DATATYPE_TIME:
      EncodeFixed32(slot, static_cast<uint32_t>(rtl::DateTimeToTimeStamp(value.AsDateTime()).Time));
      return true;
    case DATATYPE_TIMESTAMP:
      EncodeDouble(slot, static_cast<double>(
                             rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value.AsDateTime()))));
      return true;
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES: {
      const Variant::TBytes bytes = value.AsBytes();
      if (!bytes.empty()) std::memcpy(slot, bytes.data(), bytes.size());
      return true;
    }
    default:
      return false;
  }
}

void TKORVALParam::UnpackValue(const TFieldDefinition& definition, std::span<const uint8_t> slot,
                               std::span<const std::string> blobs) {
  const uint8_t* p = slot.data();
  const auto needs = [&](size_t bytes) {
    if (slot.size() != bytes) DamagedBuffer(definition.FieldName);
  };
  switch (definition.DataType) {
    case DATATYPE_STRING: {
      const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, slot.size()));
      const size_t length = end != nullptr ? size_t(end - p) : slot.size();
      SetValue(Variant(FromEngineText(std::string_view(reinterpret_cast<const char*>(p), length))));
      return;
    }
    case DATATYPE_BLOB: {
      needs(BlobSlotSize);
      const uint32_t length = DecodeFixed32(p);
      const uint32_t index = DecodeFixed32(p + 4);
      if (index >= blobs.size() || length > blobs[index].size())
        DamagedBuffer(definition.FieldName);
      SetAsBlob(std::string_view(blobs[index]).substr(0, length));
      return;
    }
    case DATATYPE_SMALLINT:
      needs(2);
      SetValue(Variant(static_cast<int16_t>(DecodeFixed16(p))));
      return;
    case DATATYPE_WORD:
      needs(2);
      SetValue(Variant(DecodeFixed16(p)));
      return;
    case DATATYPE_BOOLEAN:
      needs(2);
      SetValue(Variant(DecodeFixed16(p) != 0));
      return;
    case DATATYPE_INTEGER:
      needs(4);
      SetValue(Variant(static_cast<int32_t>(DecodeFixed32(p))));
      return;
    case DATATYPE_LARGEINT:
      needs(8);
      SetValue(Variant(static_cast<int64_t>(DecodeFixed64(p))));
      return;
    case DATATYPE_FLOAT:
      needs(8);
      SetValue(Variant(DecodeDouble(p)));
      return;
    case DATATYPE_BCD: {
      needs(rtl::BcdSize);
      rtl::TCurrency value;
      if (!rtl::TryBCDToCurr(rtl::DecodeBcd(p), value)) DamagedBuffer(definition.FieldName);
      SetValue(Variant(value));
      return;
    }
    case DATATYPE_DATE: {
      needs(4);
      const auto day = static_cast<int32_t>(DecodeFixed32(p));
      if (day < 1) DamagedBuffer(definition.FieldName);
      SetValue(Variant::FromDate(rtl::DayNumberToDateTime(day)));
      return;
    }
    case DATATYPE_TIME: {
      needs(4);
      const auto ms = static_cast<int32_t>(DecodeFixed32(p));
      if (ms < 0 || ms >= MSecsPerDay) DamagedBuffer(definition.FieldName);
      SetValue(Variant::FromDate(static_cast<double>(ms) / MSecsPerDay));
      return;
    }
    case DATATYPE_TIMESTAMP: {
      needs(8);
      const double ms = DecodeDouble(p);
      if (!std::isfinite(ms) || ms < MSecsPerDay || ms > 9.2e18)
        DamagedBuffer(definition.FieldName);
      try {
        SetValue(Variant::FromDate(
            rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(static_cast<int64_t>(ms)))));
      } catch (const rtl::EConvertError&) {
        DamagedBuffer(definition.FieldName);
      }
      return;
    }
    case DATATYPE_BYTES:
    case DATATYPE_VARBYTES:
      SetValue(Variant(Variant::TBytes(slot.begin(), slot.end())));
      return;
    default:
      DamagedBuffer(definition.FieldName);
  }
}

// ---------------------------------------------------------------------------
// The collection

TKORVALParam* TKORVALParams::FindHolder(int index, TKORVALParam* item) const {
  const bool cached = UpdateCount() == 0;
  // The first of the name is the one before it, if any.
  TKORVALParam* holder = item;
  for (int i = 0; i < index; ++i) {
    auto* earlier = static_cast<TKORVALParam*>(Item(i));
    if (fw::SameName(earlier->Name(), item->Name())) {
      holder = earlier;
      break;
    }
  }
  if (cached) {
    item->FHolder = holder;
    item->FHolderGeneration = FGeneration;
  }
  return holder;
}

void TKORVALParams::Update(fw::TCollectionItem* item) {
  ++FGeneration;
  fw::TParams::Update(item);
}

TEngineParams TKORVALParams::BuildEngineParams() const {
  TEngineParams packed;
  BuildEngineParams(packed);
  return packed;
}

void TKORVALParams::BuildEngineParams(TEngineParams& packed) const {
  const auto count = static_cast<size_t>(Count());
  if (count > MaxStatementParams) {
    throw rtl::EDatabaseError(
        rtl::Format("A statement takes at most %d parameters", {int(MaxStatementParams)}));
  }
  // One pass: each value's form, its definition and its slot. The buffer
  // grows while slots are written (to its capacity first), every byte of a
  // slot is written, and the bytes past the last slot are cut at the end.
  // The scratch and the definitions are reached through locals: the calls
  // in the loop could otherwise change them for all the compiler knows.
  packed.Definitions.resize(count);
  packed.Blobs.clear();
  // Each place's parameter and the one holding its value, looked up again
  // only after a change of the collection.
  if (UpdateCount() != 0 || FPlacesGeneration != FGeneration || FPlaces.size() != count) {
    FPlaces.resize(count);
    for (size_t i = 0; i < count; ++i) {
      auto* const item = static_cast<TKORVALParam*>(Item(static_cast<int>(i)));
      FPlaces[i] = {item, HolderOf(static_cast<int>(i), item), 0, 0, {}};
    }
    FPlacesGeneration = UpdateCount() == 0 ? FGeneration : 0;
    FLayout = 0;
  }
  // The definitions are known when they hold this collection's last
  // packing; otherwise each is written whole, in a packing of a new number.
  if (FLayout == 0 || packed.Layout.Value != FLayout) {
    static std::atomic<uint64_t> layouts{0};
    FLayout = ++layouts;
    for (TPlace& place : FPlaces) place.DefinedName = 0;
  }
  packed.Layout.Value = FLayout;
  std::vector<uint8_t>& buffer = packed.Values;
  // The buffer's bytes and size, again after it grows.
  uint8_t* base = buffer.data();
  size_t room = buffer.size();
  const auto slotAt = [&](size_t at, size_t bytes) {
    if (bytes > room - at) {
      Grow(buffer, at + bytes);
      base = buffer.data();
      room = buffer.size();
    }
    return base + at;
  };
  TPlace* const places = FPlaces.data();
  TFieldDefinition* const definitions = packed.Definitions.data();
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const TKORVALParam* const item = places[i].Item;
    const TKORVALParam* const param = places[i].Holder;
    const TFieldType type = param->DataType();
    TPlace& place = places[i];
    TKORVALParam::TEngineValue& value = place.Value;
    const std::string* text;
    size_t size;
    if (value.FixedFrom == type) {
      // A fixed-width form depends on the data type alone (and is worked
      // out for known types only): when only the value changed since the
      // last packing, the form is kept.
      size = static_cast<size_t>(value.Size);
      uint8_t* const slot = slotAt(total, size + 1);
      if (!param->IsNull() && PackCommonValue(param->Value(), value.Type.DataType, slot + 1)) {
        slot[0] = 1;
      } else {
        std::memset(slot, 0, size + 1);
        slot[0] = param->PackValue(value, slot + 1, packed.Blobs) ? 1 : 0;
      }
    } else if (value.MappedFrom == type && value.Mapped.DataType == DATATYPE_STRING &&
               (text = param->Value().Text()) != nullptr && !param->Value().TextIsAnsi() &&
               text->size() <= MaxShortString) {
      // A UTF-8 text short enough to be a string in any case, of a type
      // seen before (never ftUnknown, which maps to no type): converted
      // straight into its slot.
      uint8_t* const slot = slotAt(total, text->size() + 2);
      size = FinishStringSlot(value, slot, ToEngineText(*text, reinterpret_cast<char*>(slot + 1)));
    } else {
      if (type == TFieldType::ftUnknown) {
        fw::DatabaseErrorFmt(fw::msg::SNoParameterType, {item->Name()});
      }
      size = param->PackSlot(type, value, buffer, total, packed.Blobs);
      base = buffer.data();
      room = buffer.size();
    }
    TFieldDefinition& definition = definitions[i];
    // Executions of one statement repeat the names and the types: what the
    // definition already holds is not written again.
    const uint16_t form = FormKey(value.Type);
    if (place.DefinedName != item->NameVersion() || place.Defined != form) {
      definition.FieldNum = static_cast<uint16_t>(i + 1);
      const AnsiString& name = item->EngineName();
      if (!SameBytes(definition.FieldName, name)) definition.FieldName = name;
      definition.DataType = value.Type.DataType;
      definition.SubType = value.Type.SubType;
      definition.Decimals = definition.DataDecimals = value.Type.DataType == DATATYPE_BCD ? 4 : 0;
      place.DefinedName = item->NameVersion();
      place.Defined = form;
    }
    definition.Length = static_cast<uint16_t>(size);
    definition.DataSize = definition.Length;
    // Cut to 16 bits only past the limit, which is refused below.
    definition.Offset = static_cast<uint16_t>(total);
    total += size + 1;
  }
  if (total > MaxParamValueBytes) {
    throw rtl::EDatabaseError(rtl::Format(
        "The parameter values of a statement take more than %d bytes", {int(MaxParamValueBytes)}));
  }
  // Past the last slot: cut (no call, unlike resize).
  buffer.erase(buffer.begin() + static_cast<ptrdiff_t>(total), buffer.end());
}

void TKORVALParams::TakeItems(const TKORVALParams& loaded) {
  BeginUpdate();
  Clear();
  for (int i = 0; i < loaded.Count(); ++i) AddItem()->Assign(*loaded.Item(i));
  EndUpdate();
}

void TKORVALParams::LoadEngineParams(std::span<const TFieldDefinition> definitions,
                                     std::span<const uint8_t> values,
                                     std::span<const std::string> blobs) {
  for (const TFieldDefinition& definition : definitions) {
    const size_t end = size_t{definition.Offset} + 1 + definition.DataSize;
    if (end > values.size()) DamagedBuffer(definition.FieldName);
  }
  // Every value is read into a collection of its own first, so a damaged
  // buffer leaves this one as it was.
  TKORVALParams loaded(Owner());
  for (const TFieldDefinition& definition : definitions) {
    auto* param = static_cast<TKORVALParam*>(loaded.AddItem());
    param->SetName(FromEngineText(definition.FieldName));
    param->SetDataType(EngineTypeToFieldType(definition.DataType, definition.SubType));
    const uint8_t* slot = values.data() + definition.Offset;
    if (slot[0] == 0) {
      param->Clear();
      continue;
    }
    param->UnpackValue(definition, {slot + 1, definition.DataSize}, blobs);
  }
  TakeItems(loaded);
}

// ---------------------------------------------------------------------------
// The stored "Data" property

namespace {

[[noreturn]] void DamagedData() {
  throw rtl::EDatabaseError("The stored parameter data is damaged");
}

// Reads the stored form, every length checked against what is left.
class TDataReader {
public:
  explicit TDataReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}
  std::span<const uint8_t> Take(size_t count) {
    if (count > FBytes.size() - FPos) DamagedData();
    const std::span<const uint8_t> part = FBytes.subspan(FPos, count);
    FPos += count;
    return part;
  }
  uint8_t Byte() { return Take(1)[0]; }
  uint32_t U32() { return DecodeFixed32(Take(4).data()); }
  size_t Left() const noexcept { return FBytes.size() - FPos; }
  size_t Used() const noexcept { return FPos; }

private:
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

void WriteU32(fw::TStream& stream, uint32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, value);
  stream.WriteBuffer(bytes);
}

}  // namespace

void TKORVALParams::ReadData(fw::TStream& stream) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Size() - start, 0)));
  stream.ReadBuffer(bytes);
  TDataReader reader(bytes);
  const uint32_t count = reader.U32();
  // Every parameter takes at least its name length, type, null and Bound.
  if (count > reader.Left() / 7) DamagedData();
  // Read into a collection of its own first: a damaged form leaves this
  // one as it was.
  TKORVALParams loaded(Owner());
  for (uint32_t i = 0; i < count; ++i) {
    auto* param = static_cast<TKORVALParam*>(loaded.AddItem());
    const std::span<const uint8_t> name = reader.Take(reader.U32());
    param->SetName(
        FromEngineText(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
    const uint8_t type = reader.Byte();
    if (type > static_cast<uint8_t>(TFieldType::ftFMTBcd)) DamagedData();
    param->SetDataType(static_cast<TFieldType>(type));
    std::span<const uint8_t> value;
    if (param->DataType() != TFieldType::ftUnknown) value = reader.Take(reader.U32());
    const bool isNull = reader.Byte() != 0;
    const bool bound = reader.Byte() != 0;
    if (isNull || param->DataType() == TFieldType::ftUnknown) {
      param->Clear();
    } else {
      try {
        param->SetData(value);
      } catch (const rtl::EDatabaseError&) {
        DamagedData();
      }
    }
    param->SetBound(bound);
  }
  stream.SetPosition(start + static_cast<int64_t>(reader.Used()));
  TakeItems(loaded);
}

void TKORVALParams::WriteData(fw::TStream& stream) const {
  WriteU32(stream, static_cast<uint32_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const auto& param = *static_cast<const TKORVALParam*>(Item(i));
    const AnsiString name = ToEngineText(param.Name());
    WriteU32(stream, static_cast<uint32_t>(name.size()));
    stream.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    const auto type = static_cast<uint8_t>(param.DataType());
    stream.WriteBuffer(std::span(&type, 1));
    if (param.DataType() != TFieldType::ftUnknown) {
      const std::vector<uint8_t> value = param.GetData();
      WriteU32(stream, static_cast<uint32_t>(value.size()));
      stream.WriteBuffer(value);
    }
    const uint8_t flags[2] = {uint8_t(param.IsNull() ? 1 : 0), uint8_t(param.Bound() ? 1 : 0)};
    stream.WriteBuffer(flags);
  }
}

// ---------------------------------------------------------------------------
// Cutting scripts

namespace {

// Low bytes of a name: the identifier characters and "!", "$", "@"; every
// byte beyond ASCII (0xFF too) is a name character.
bool IsNameByte(unsigned char c) noexcept {
  return c >= 0x80 || rtl::IsIdentChar(c) || IsExtraIdentChar(c);
}

class TScriptCutter {
public:
  // A position past the text leaves nothing to cut.
  TScriptCutter(std::string_view text, TScriptPosition& position)
      : FText(text),
        FPos(std::min(position.Position - 1, text.size())),
        FLineStart(FPos),
        FLine(position.Line) {}

  bool AtEnd() const noexcept { return FPos >= FText.size(); }
  char Peek(size_t ahead = 0) const noexcept {
    return FPos + ahead < FText.size() ? FText[FPos + ahead] : '\0';
  }
  void Copy(std::string& out) { out += FText[FPos++]; }
  void Skip() noexcept { ++FPos; }

  // Blanks and comments: blanks and line comments are copied; a block
  // comment reaches the engine as "/**/" with its line breaks counted.
  void CopyBlanksAndComments(std::string& out) {
    for (;;) {
      if (!AtEnd() && static_cast<unsigned char>(Peek()) < 33) {
        const char c = Peek();
        Copy(out);
        if (c == '\n' || (c == '\r' && Peek() != '\n')) NewLine();
      } else if (Peek() == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') Copy(out);
      } else if (Peek() == '/' && Peek(1) == '*') {
        Copy(out);
        Copy(out);
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) {
          const char c = Peek();
          Skip();
          if (c == '\n' || (c == '\r' && Peek() != '\n')) NewLine();
        }
        if (!AtEnd()) {
          Copy(out);
          Copy(out);
        }
      } else {
        return;
      }
    }
  }

  // Copies through the closing `close`; to the end when there is none. A
  // doubled quote inside is copied and does not close.
  void CopyQuoted(std::string& out, char close, bool doubled) {
    Copy(out);
    while (!AtEnd()) {
      const char c = Peek();
      Copy(out);
      if (c != close) continue;
      if (doubled && Peek() == close) {
        Copy(out);
        continue;
      }
      return;
    }
  }

  std::string ReadName() {
    std::string name;
    if (Peek() == '"') {
      Skip();
      while (!AtEnd()) {
        if (Peek() == '"') {
          if (Peek(1) != '"') {
            Skip();
            break;
          }
          Skip();
        }
        name += Peek();
        Skip();
      }
    } else if (Peek() == '[') {
      Skip();
      while (!AtEnd() && Peek() != ']') {
        name += Peek();
        Skip();
      }
      if (!AtEnd()) Skip();
    } else {
      while (!AtEnd() && IsNameByte(static_cast<unsigned char>(Peek()))) {
        name += Peek();
        Skip();
      }
    }
    return name;
  }

  void Finish(TScriptPosition& position) const {
    position.Position = FPos + 1;
    position.Line = FLine;
    position.Column =
        static_cast<int32_t>(rtl::Utf8CharCount(FText.substr(FLineStart, FPos - FLineStart)) + 1);
  }

private:
  void NewLine() noexcept {
    ++FLine;
    FLineStart = FPos;
  }

  std::string_view FText;
  size_t FPos;
  size_t FLineStart;
  int32_t FLine;
};

}  // namespace

std::string TKORVALParams::ParseStatement(std::string_view script, TScriptPosition& position,
                                          bool doCreate) {
  if (doCreate) Clear();
  position.LastLine = position.Line;
  position.LastColumn = position.Column;
  std::string statement;
  if (position.Position < 1) position.Position = 1;
  TScriptCutter cut(script, position);
  while (!cut.AtEnd()) {
    cut.CopyBlanksAndComments(statement);
    if (cut.AtEnd()) break;
    const char c = cut.Peek();
    if (c == '"' || c == '\'') {
      cut.CopyQuoted(statement, c, true);
    } else if (c == '[') {
      cut.CopyQuoted(statement, ']', false);
    } else if (c == ':') {
      cut.Skip();
      std::string name = cut.ReadName();
      if (doCreate && !name.empty()) {
        static_cast<TKORVALParam*>(AddItem())->SetName(std::move(name));
      }
      statement += '?';
    } else if (c == ';') {
      cut.Skip();
      cut.CopyBlanksAndComments(statement);
      break;
    } else {
      cut.Copy(statement);
    }
  }
  cut.Finish(position);
  return statement;
}

bool TKORVALParams::IsEqual(const TKORVALParams& value) const {
  if (Count() != value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const fw::TParam& a = *static_cast<const fw::TParam*>(Item(i));
    const fw::TParam& b = *static_cast<const fw::TParam*>(value.Item(i));
    if (a.Value().VarType() != b.Value().VarType()) return false;
    if (!a.Value().IsEmpty() && !(a.Value() == b.Value())) return false;
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() ||
        a.Bound() != b.Bound())
      return false;
  }
  return true;
}

TParameterList ToParameterList(const TKORVALParams& params) {
  TEngineParams packed = params.BuildEngineParams();
  TParameterList list;
  list.Definitions = std::move(packed.Definitions);
  list.Values = std::move(packed.Values);
  list.Blobs.reserve(packed.Blobs.size());
  for (const std::string& blob : packed.Blobs) list.Blobs.emplace_back(blob.begin(), blob.end());
  return list;
}

void LoadParameterList(TKORVALParams& params, const TParameterList& list) {
  std::vector<std::string> blobs;
  blobs.reserve(list.Blobs.size());
  for (const std::vector<uint8_t>& blob : list.Blobs) blobs.emplace_back(blob.begin(), blob.end());
  params.LoadEngineParams(list.Definitions, list.Values, blobs);
}

}  // namespace korval
