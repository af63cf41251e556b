// The packed form of one token: see exp_token.h for the item layout.
#include <cstring>
#include <limits>

#include "engine/expr/values/exp_token.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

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

int32_t PackedTokenSize(const TExpToken& token) noexcept {
  return EXP_PACK_FIXED_SIZE + static_cast<int32_t>(token.TokenLiteral().size()) +
         static_cast<int32_t>(token.FieldName().size()) + token.DataSize();
}

int32_t PackToken(const TExpToken& token, std::vector<uint8_t>& dest, int32_t destPos) {
  if (destPos < 0) RaisePackError("negative position");
  TPackWriter w(dest, destPos);
  const TExpCompareMode& mode = token.CompareMode();
  const TExpPackOffsets& offsets = token.PackOffsets();
  w.Text(token.TokenLiteral());
  w.Int(token.TokenType(), 1);
  w.Int(token.TokenOperator(), 1);
  w.Int(token.OptimizeLevel(), 1);
  w.Text(token.FieldName());
  w.Int(token.FieldNumber(), 2);
  w.Int(static_cast<uint32_t>(token.DataSize()), 4);
  w.Item(token.Value(), static_cast<size_t>(token.DataSize()));
  w.Int(token.IsNull() ? 1 : 0, 1);
  w.Int(static_cast<uint32_t>(mode.PartialLength), 4);
  w.Int(mode.CaseInsensitive ? 1 : 0, 1);
  w.Int(mode.Descending ? 1 : 0, 1);
  w.Int(token.DataType(), 1);
  w.Int(token.SubType(), 1);
  w.Int(token.DataDecimals(), 1);
  w.Int(static_cast<uint32_t>(offsets.Left), 4);
  w.Int(static_cast<uint32_t>(offsets.Right), 4);
  w.Int(static_cast<uint32_t>(token.ArgumentCount()), 4);
  w.Int(static_cast<uint32_t>(offsets.Arguments), 4);
  return w.Pos();
}

int32_t UnpackToken(TExpToken& token, std::span<const uint8_t> source, int32_t sourcePos) {
  TPackReader r(source, sourcePos);
  token.FTokenLiteral = r.Text();
  const uint8_t kind = static_cast<uint8_t>(r.Int(1));
  if (!IsPackedTokenType(kind)) RaisePackError("unknown node kind");
  const uint8_t op = static_cast<uint8_t>(r.Int(1));
  if (op >= EXP_OPERATOR_COUNT) RaisePackError("unknown operator");
  const uint8_t level = static_cast<uint8_t>(r.Int(1));
  if (level > olFull) RaisePackError("unknown optimise level");
  token.FTokenType = static_cast<TExpTokenType>(kind);
  token.FTokenOperator = static_cast<TExpOperator>(op);
  token.FOptimizeLevel = static_cast<TOptimizeLevel>(level);
  token.FFieldName = r.Text();
  token.FFieldNumber = static_cast<uint16_t>(r.Int(2));
  const int32_t dataSize = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  if (dataSize < 0) RaisePackError("negative size");
  // The value item must be exactly the size's bytes: checked before the
  // buffer grows, so a huge size never allocates.
  const uint8_t* valueBytes = r.Bytes(static_cast<size_t>(dataSize));
  token.ResizeValueBuffer(dataSize);
  token.FDataSize = dataSize;
  if (dataSize > 0) std::memcpy(token.Value(), valueBytes, static_cast<size_t>(dataSize));
  token.FIsNull = r.Int(1) != 0;
  token.FCompareMode.PartialLength = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  token.FCompareMode.CaseInsensitive = r.Int(1) != 0;
  token.FCompareMode.Descending = r.Int(1) != 0;
  token.FDataType = static_cast<uint8_t>(r.Int(1));
  token.FSubType = static_cast<uint8_t>(r.Int(1));
  token.FDataDecimals = static_cast<uint8_t>(r.Int(1));
  token.FPackOffsets.Left = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  token.FPackOffsets.Right = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  const int32_t argumentCount = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  token.FPackOffsets.Arguments = static_cast<int32_t>(static_cast<uint32_t>(r.Int(4)));
  // Each argument is a packed token that follows this one, so the count
  // cannot exceed what the bytes behind it could hold.
  if (argumentCount < 0 || static_cast<size_t>(argumentCount) > r.Remaining() / EXP_PACK_FIXED_SIZE)
    RaisePackError("argument count larger than the buffer can hold");
  token.FArgumentExpTokens.assign(static_cast<size_t>(argumentCount), nullptr);
  return static_cast<int32_t>(r.Pos());
}

}  // namespace korval
