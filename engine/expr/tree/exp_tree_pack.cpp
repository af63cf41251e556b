#include "engine/expr/tree/exp_tree_pack.h"

#include <cstring>
#include <limits>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "engine/storage/errors/error_context.h"

namespace korval {

// --- packed form -------------------------------------------------------------

namespace {

[[noreturn]] void RaiseTreePackError(const char* what) {
  RaiseError(EXP_PACK_ERROR_CODE,
             TErrorNames().Text(AnsiString("Invalid packed expression tree: ") + what));
}

// Packs the sub-tree of `t` with its node at `pos`; returns the next free
// position behind the sub-tree.
int32_t PackNode(TExpToken& t, std::vector<uint8_t>& buffer, int32_t pos) {
  int32_t next = pos + PackedTokenSize(t);
  if (next < pos) RaiseTreePackError("tree too large");
  if (TExpToken* left = t.LeftExpToken()) {
    t.PackOffsets().Left = next;
    next = PackNode(*left, buffer, next);
  } else {
    t.PackOffsets().Left = 0;
  }
  if (TExpToken* right = t.RightExpToken()) {
    t.PackOffsets().Right = next;
    next = PackNode(*right, buffer, next);
  } else {
    t.PackOffsets().Right = 0;
  }
  if (t.ArgumentCount() > 0) {
    t.PackOffsets().Arguments = next;
    for (TExpToken* argument : t.ArgumentExpTokens()) {
      if (argument != nullptr) {
        next = PackNode(*argument, buffer, next);
      } else {
        TExpToken placeholder;  // an empty etNULL node stands for the slot
        next = PackNode(placeholder, buffer, next);
      }
    }
  } else {
    t.PackOffsets().Arguments = 0;
  }
  // Written last, so that its offsets are final.
  PackToken(t, buffer, pos);
  return next;
}

// The empty etNULL node that stands for a null argument slot.
bool IsPlaceholder(const TExpToken& t) noexcept {
  return t.TokenType() == etNULL && t.TokenOperator() == eoNOTDEFINED && t.TokenLiteral().empty() &&
         t.FieldName().empty() && t.DataType() == 0 && t.DataSize() == 0 &&
         t.PackOffsets().Left == 0 && t.PackOffsets().Right == 0 && t.ArgumentCount() == 0;
}

class TTreeReader {
public:
  explicit TTreeReader(std::span<const uint8_t> buffer) : FBuffer(buffer) {}

  // Reads the sub-tree at FPos. `owed` is the least number of bytes that the
  // sub-trees announced by the nodes above still need; it bounds what the
  // announced counts may allocate by what the buffer can hold.
  TExpTreePtr ReadNode(int32_t depth) {
    if (depth > EXP_MAX_TREE_DEPTH) RaiseTreePackError("tree too deep");
    TExpTreePtr node(new TExpToken);
    FPos = UnpackToken(*node, FBuffer, FPos);
    TExpToken& t = *node;
    const int32_t argumentCount = t.ArgumentCount();
    if ((argumentCount > 0) != (t.PackOffsets().Arguments != 0))
      RaiseTreePackError("arguments offset and count disagree");
    const size_t parts = (t.PackOffsets().Left != 0 ? 1u : 0u) +
                         (t.PackOffsets().Right != 0 ? 1u : 0u) +
                         static_cast<size_t>(argumentCount);
    FOwed += parts * EXP_PACK_FIXED_SIZE;
    if (FOwed > FBuffer.size() - static_cast<size_t>(FPos))
      RaiseTreePackError("parts beyond the end of the buffer");

    if (t.PackOffsets().Left != 0) {
      ExpectAt(t.PackOffsets().Left);
      t.SetLeftExpToken(ReadPart(depth + 1).release());
    }
    if (t.PackOffsets().Right != 0) {
      ExpectAt(t.PackOffsets().Right);
      t.SetRightExpToken(ReadPart(depth + 1).release());
    }
    if (argumentCount > 0) {
      ExpectAt(t.PackOffsets().Arguments);
      for (int32_t i = 0; i < argumentCount; ++i) {
        TExpTreePtr argument = ReadPart(depth + 1);
        if (!IsPlaceholder(*argument)) t.SetArgumentExpToken(i, argument.release());
      }
    }
    return node;
  }

  int32_t Pos() const noexcept { return FPos; }

private:
  // A part announced by an offset must start exactly where reading stands.
  void ExpectAt(int32_t offset) const {
    if (offset != FPos) RaiseTreePackError("part not at its offset");
  }
  // Reads an announced part: its least size leaves what its node owed, and
  // reading it takes at least that many bytes.
  TExpTreePtr ReadPart(int32_t depth) {
    FOwed -= EXP_PACK_FIXED_SIZE;
    return ReadNode(depth);
  }

  std::span<const uint8_t> FBuffer;
  int32_t FPos = 0;
  size_t FOwed = 0;
};

}  // namespace

int32_t PackExpressionTree(TExpToken* token, std::vector<uint8_t>& buffer) {
  if (token == nullptr) return 0;
  const int32_t size = PackNode(*token, buffer, 0);
  buffer.resize(static_cast<size_t>(size));
  return size;
}

int32_t UnpackExpressionTree(std::span<const uint8_t> buffer, TExpToken*& token) {
  token = nullptr;
  if (buffer.empty()) return 0;
  if (buffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    RaiseTreePackError("buffer too large");
  TTreeReader reader(buffer);
  TExpTreePtr root = reader.ReadNode(1);
  token = root.release();
  return reader.Pos();
}

// --- renumbering for old peers -------------------------------------------------

namespace {

template <typename Map>
void RenumberTree(TExpToken* token, const Map& map) noexcept {
  if (token == nullptr) return;
  RenumberTree(token->LeftExpToken(), map);
  RenumberTree(token->RightExpToken(), map);
  for (TExpToken* argument : token->ArgumentExpTokens()) RenumberTree(argument, map);
  token->SetTokenType(static_cast<TExpTokenType>(map(static_cast<uint8_t>(token->TokenType()))));
}

}  // namespace

void ConvertExpressionToOldTokenTypes(TExpToken* token) noexcept {
  RenumberTree(token, [](uint8_t kind) -> uint8_t {
    switch (kind) {
      case etEXTBINARY:
        return 12;
      case etFIELD:
        return 4;
      case etCONST:
        return 5;
      case etTUPLE:
        return 6;
      case etFUNC:
        return 10;
      default:
        return kind;
    }
  });
}

void ConvertExpressionFromOldTokenTypes(TExpToken* token) noexcept {
  RenumberTree(token, [](uint8_t kind) -> uint8_t {
    switch (kind) {
      case 12:
        return etEXTBINARY;
      case 4:
        return etFIELD;
      case 5:
        return etCONST;
      case 6:
        return etTUPLE;
      case 10:
        return etFUNC;
      default:
        return kind;
    }
  });
}

}  // namespace korval
