#include "engine/sql/expr/values/exp_token.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

namespace {

[[noreturn]] void RaisePackError(const char* what) {
  RaiseError(EXP_PACK_ERROR_CODE,
             TErrorNames().Text(AnsiString("Invalid packed expression: ") + what));
}

// Writes the items of a token's packed form, growing the buffer before each.
class TPackWriter {
public:
  TPackWriter(std::vector<uint8_t>& dest, int32_t pos)
      : FDest(dest), FPos(static_cast<size_t>(pos)) {}

  void Item(const void* bytes, size_t length) {
    if (FPos + 4 + length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      RaisePackError("tree too large");
    if (FDest.size() < FPos + 4 + length) FDest.resize(FPos + 4 + length);
    EncodeFixed32(FDest.data() + FPos, static_cast<uint32_t>(length));
    FPos += 4;
    if (length != 0) std::memcpy(FDest.data() + FPos, bytes, length);
    FPos += length;
  }
  void Text(const AnsiString& text) { Item(text.data(), text.size()); }
  void Int(uint64_t value, size_t width) {
    uint8_t bytes[8];
    EncodeFixedWidth(bytes, value, width);
    Item(bytes, width);
  }
  int32_t Pos() const noexcept { return static_cast<int32_t>(FPos); }

private:
  std::vector<uint8_t>& FDest;
  size_t FPos;
};

// Reads the items of a packed token; every length is checked against the
// bytes left (the checked reader raises the pack error when they do not
// reach) and against the item it fills.
class TPackReader {
public:
  TPackReader(std::span<const uint8_t> source, int32_t pos)
      : FReader(source, EXP_PACK_ERROR_CODE, RaiseCorruptionError, &PackErrorNames()) {
    if (pos < 0) RaisePackError("position outside the buffer");
    FReader.Seek(static_cast<size_t>(pos));
  }

  AnsiString Text() {
    const std::span<const uint8_t> bytes = FReader.Bytes(FReader.U32());
    return AnsiString(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A fixed-width item: its stored length must be exactly `width`.
  uint64_t Int(size_t width) {
    if (FReader.U32() != width) RaisePackError("item of the wrong width");
    return FReader.UWidth(width);
  }
  const uint8_t* Bytes(size_t length) {
    const uint32_t stored = FReader.U32();
    if (stored != length) RaisePackError("value length differs from the size");
    return FReader.Bytes(length).data();
  }
  size_t Pos() const noexcept { return FReader.Position(); }
  size_t Remaining() const noexcept { return FReader.Remaining(); }

private:
  static const TErrorNames& PackErrorNames() {
    static const TErrorNames names = TErrorNames().Text("Invalid packed expression: truncated");
    return names;
  }

  TByteReader FReader;
};

// Kinds a packed tree may carry: the current ones and, from peers of the old
// numbering, 10 (functions) and 12 (extended predicates).
bool IsPackedTokenType(uint8_t kind) noexcept { return kind <= etFUNC || kind == 10 || kind == 12; }

}  // namespace

TExpToken::TExpToken() = default;

void TExpToken::ResizeValueBuffer(int32_t request) {
  if (request <= EXP_MIN_VALUE_BUFFER_SIZE) {
    // Back to the inner block, keeping the first bytes of a larger one.
    if (FHeapValue) {
      std::memcpy(FInlineValue, FHeapValue.get(), sizeof FInlineValue);
      FHeapValue.reset();
      FValueBufferSize = EXP_MIN_VALUE_BUFFER_SIZE;
    }
    return;
  }
  if (request <= FValueBufferSize) return;
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(request));  // zero-filled
  std::memcpy(block.get(), Value(), static_cast<size_t>(FValueBufferSize));
  FHeapValue = std::move(block);
  FValueBufferSize = request;
}

void TExpToken::SetDataSize(int32_t value) {
  if (value < 0) value = 0;
  if (value == FDataSize) return;
  ResizeValueBuffer(value);
  FDataSize = value;
}

void TExpToken::Copy(const TExpToken& other) {
  if (&other == this) return;
  FTokenLiteral = other.FTokenLiteral;
  FTokenType = other.FTokenType;
  FTokenOperator = other.FTokenOperator;
  FOptimizeLevel = other.FOptimizeLevel;
  FOptimizeCount = other.FOptimizeCount;
  FOptimizeCost = other.FOptimizeCost;
  FLevel = other.FLevel;
  FFieldName = other.FFieldName;
  FFieldNumber = other.FFieldNumber;
  FSourceAlias = other.FSourceAlias;
  FDataSource = other.FDataSource;
  FSourceObject = other.FSourceObject;
  CopyValue(other);
  FPartialLength = other.FPartialLength;
  FCaseInsensitive = other.FCaseInsensitive;
  FDescending = other.FDescending;
  FUpperExpToken = other.FUpperExpToken;
  FLeftExpToken = other.FLeftExpToken;
  FRightExpToken = other.FRightExpToken;
  FArgumentExpTokens = other.FArgumentExpTokens;
}

void TExpToken::CopyValue(const TExpToken& other) {
  if (&other == this) return;
  // After the resize this block is at least as large as the other's.
  ResizeValueBuffer(other.FValueBufferSize);
  std::memcpy(Value(), other.Value(), static_cast<size_t>(other.FValueBufferSize));
  FIsNull = other.FIsNull;
  FInvalidValue = other.FInvalidValue;
  FDataType = other.FDataType;
  FSubType = other.FSubType;
  FDataSize = other.FDataSize;
  FDataDecimals = other.FDataDecimals;
}

bool TExpToken::Compare(const TExpToken& other) const {
  if (FTokenType != other.FTokenType || FTokenOperator != other.FTokenOperator) return false;
  if (!rtl::SameTextMbcs(FFieldName, other.FFieldName)) return false;
  if (!rtl::SameTextMbcs(FSourceAlias, other.FSourceAlias)) return false;
  if (FPartialLength != other.FPartialLength || FCaseInsensitive != other.FCaseInsensitive ||
      FDescending != other.FDescending || FDataType != other.FDataType ||
      FSubType != other.FSubType || FDataSize != other.FDataSize ||
      FDataDecimals != other.FDataDecimals)
    return false;
  if (FTokenType == etCONST) {
    if (FIsNull != other.FIsNull) return false;
    if (FDataSize > 0 && std::memcmp(Value(), other.Value(), static_cast<size_t>(FDataSize)) != 0)
      return false;
  }
  return true;
}

TExpToken* TExpToken::GetArgumentExpToken(int32_t index) const noexcept {
  if (index < 0 || index >= ArgumentCount()) return nullptr;
  return FArgumentExpTokens[static_cast<size_t>(index)];
}

void TExpToken::SetArgumentExpToken(int32_t index, TExpToken* token) {
  if (index < 0) return;
  if (index >= ArgumentCount()) FArgumentExpTokens.resize(static_cast<size_t>(index) + 1, nullptr);
  FArgumentExpTokens[static_cast<size_t>(index)] = token;
}

int32_t TExpToken::GetTotalPackSize() const noexcept {
  return EXP_PACK_FIXED_SIZE + static_cast<int32_t>(FTokenLiteral.size()) +
         static_cast<int32_t>(FFieldName.size()) + FDataSize;
}

int32_t TExpToken::CopyToBuffer(std::vector<uint8_t>& dest, int32_t destPos) const {
  if (destPos < 0) RaisePackError("negative position");
  TPackWriter w(dest, destPos);
  w.Text(FTokenLiteral);
  w.Int(FTokenType, 1);
  w.Int(FTokenOperator, 1);
  w.Int(FOptimizeLevel, 1);
  w.Text(FFieldName);
  w.Int(FFieldNumber, 2);
  w.Int(static_cast<uint32_t>(FDataSize), 4);
  w.Item(Value(), static_cast<size_t>(FDataSize));
  w.Int(FIsNull ? 1 : 0, 1);
  w.Int(static_cast<uint32_t>(FPartialLength), 4);
  w.Int(FCaseInsensitive ? 1 : 0, 1);
  w.Int(FDescending ? 1 : 0, 1);
  w.Int(FDataType, 1);
  w.Int(FSubType, 1);
  w.Int(FDataDecimals, 1);
  w.Int(static_cast<uint32_t>(FLeftPackOffset), 4);
  w.Int(static_cast<uint32_t>(FRightPackOffset), 4);
  w.Int(static_cast<uint32_t>(ArgumentCount()), 4);
  w.Int(static_cast<uint32_t>(FArgumentsPackOffset), 4);
  return w.Pos();
}

int32_t TExpToken::CopyFromBuffer(std::span<const uint8_t> source, int32_t sourcePos) {
  TPackReader r(source, sourcePos);
  FTokenLiteral = r.Text();
  const uint8_t kind = static_cast<uint8_t>(r.Int(1));
  if (!IsPackedTokenType(kind)) RaisePackError("unknown node kind");
  const uint8_t op = static_cast<uint8_t>(r.Int(1));
  if (op >= EXP_OPERATOR_COUNT) RaisePackError("unknown operator");
  const uint8_t level = static_cast<uint8_t>(r.Int(1));
  if (level > olFull) RaisePackError("unknown optimise level");
  FTokenType = static_cast<TExpTokenType>(kind);
  FTokenOperator = static_cast<TExpOperator>(op);
  FOptimizeLevel = static_cast<TOptimizeLevel>(level);
  FFieldName = r.Text();
  FFieldNumber = static_cast<uint16_t>(r.Int(2));
  const int32_t dataSize = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  if (dataSize < 0) RaisePackError("negative size");
  // The value item must be exactly the size's bytes: checked before the
  // buffer grows, so a huge size never allocates.
  const uint8_t* valueBytes = r.Bytes(static_cast<size_t>(dataSize));
  ResizeValueBuffer(dataSize);
  FDataSize = dataSize;
  if (dataSize > 0) std::memcpy(Value(), valueBytes, static_cast<size_t>(dataSize));
  FIsNull = r.Int(1) != 0;
  FPartialLength = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  FCaseInsensitive = r.Int(1) != 0;
  FDescending = r.Int(1) != 0;
  FDataType = static_cast<uint8_t>(r.Int(1));
  FSubType = static_cast<uint8_t>(r.Int(1));
  FDataDecimals = static_cast<uint8_t>(r.Int(1));
  FLeftPackOffset = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  FRightPackOffset = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  const int32_t argumentCount = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  FArgumentsPackOffset = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  // Each argument is a packed token that follows this one, so the count
  // cannot exceed what the bytes behind it could hold.
  if (argumentCount < 0 || static_cast<size_t>(argumentCount) > r.Remaining() / EXP_PACK_FIXED_SIZE)
    RaisePackError("argument count larger than the buffer can hold");
  FArgumentExpTokens.assign(static_cast<size_t>(argumentCount), nullptr);
  return static_cast<int32_t>(r.Pos());
}

TExpParamView TExpToken::GetParamView() const noexcept {
  TExpParamView view;
  view.Data = Value();
  const bool longString = FDataType == DATATYPE_STRING && FDataSize > EXP_MAX_STRING_PARAM_SIZE;
  if (longString || FDataType == DATATYPE_BLOB) {
    view.DataType = DATATYPE_BLOB;
    view.SubType = longString ? static_cast<uint8_t>(SUBTYPE_MEMO) : FSubType;
    view.DataSize = EXP_BLOB_PARAM_SIZE;
    view.ByReference = true;
    // A memo's and a string's size count the terminating zero, which is not
    // part of the text.
    const bool terminated = longString || FSubType == SUBTYPE_MEMO;
    view.Length = static_cast<uint32_t>(terminated && FDataSize > 0 ? FDataSize - 1 : FDataSize);
    return view;
  }
  view.DataType = FDataType;
  view.SubType = FSubType;
  view.DataSize = FDataSize;
  return view;
}

void TExpToken::WriteParamValue(const TExpParamView& view, uint8_t* dest) noexcept {
  if (!view.ByReference) {
    if (view.DataSize > 0 && view.Data != nullptr)
      std::memcpy(dest, view.Data, static_cast<size_t>(view.DataSize));
    return;
  }
  EncodeFixed32(dest, view.Length);
  const uint8_t* pointer = view.Data;
  std::memcpy(dest + 4, &pointer, sizeof(pointer));
}

}  // namespace korval
