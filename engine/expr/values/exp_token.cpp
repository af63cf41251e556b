/*
 * Keeps a token's value in one block, either inside the token or on the heap, and copies and
 * compares single nodes on top of that. SetDataSize and CopyExpValue both size the block through
 * ResizeValueBuffer; Copy takes over the node's own fields and leaves the value to CopyExpValue.
 * Operand and argument pointers are handed over as they stand, so nothing here creates or frees
 * another token.
 */
#include "engine/expr/values/exp_token.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/field_types.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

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
  // Value() and FValueBufferSize still describe the old block, so this copy must come before
  // either changes. Growing from 40 to 1500 copies 40 bytes and leaves 1460 zero.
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

// The target's own text position, parameter link, pack offsets and function definition keep what
// they held; they are not cleared. The operands' UpperExpToken links are not redirected to the
// copy.
void TExpToken::Copy(const TExpToken& other) {
  if (&other == this) return;
  FTokenLiteral = other.FTokenLiteral;
  FTokenType = other.FTokenType;
  FTokenOperator = other.FTokenOperator;
  FOptimizeLevel = other.FOptimizeLevel;
  FOptimizeEstimate = other.FOptimizeEstimate;
  FLevel = other.FLevel;
  FFieldName = other.FFieldName;
  FFieldNumber = other.FFieldNumber;
  FSourceAlias = other.FSourceAlias;
  FDataSource = other.FDataSource;
  FSourceObject = other.FSourceObject;
  CopyExpValue(*this, other);
  FCompareMode = other.FCompareMode;
  FUpperExpToken = other.FUpperExpToken;
  FLeftExpToken = other.FLeftExpToken;
  FRightExpToken = other.FRightExpToken;
  FArgumentExpTokens = other.FArgumentExpTokens;
}

void CopyExpValue(TExpToken& dest, const TExpToken& source) {
  if (&source == &dest) return;
  // After the resize this block is at least as large as the source's.
  dest.ResizeValueBuffer(source.FValueBufferSize);
  // The source's whole block is copied, not only its DataSize bytes. A target block of 2000 bytes
  // stays when the source has 1500, and its last 500 bytes keep their old content.
  std::memcpy(dest.Value(), source.Value(), static_cast<size_t>(source.FValueBufferSize));
  dest.FIsNull = source.FIsNull;
  dest.FInvalidValue = source.FInvalidValue;
  dest.FDataType = source.FDataType;
  dest.FSubType = source.FSubType;
  dest.FDataSize = source.FDataSize;
  dest.FDataDecimals = source.FDataDecimals;
}

bool SameExpNode(const TExpToken& a, const TExpToken& b) {
  if (a.TokenType() != b.TokenType() || a.TokenOperator() != b.TokenOperator()) return false;
  if (!rtl::SameTextMbcs(a.FieldName(), b.FieldName())) return false;
  if (!rtl::SameTextMbcs(a.SourceAlias(), b.SourceAlias())) return false;
  const TExpCompareMode& am = a.CompareMode();
  const TExpCompareMode& bm = b.CompareMode();
  if (am.PartialLength != bm.PartialLength || am.CaseInsensitive != bm.CaseInsensitive ||
      am.Descending != bm.Descending || a.DataType() != b.DataType() ||
      a.SubType() != b.SubType() || a.DataSize() != b.DataSize() ||
      a.DataDecimals() != b.DataDecimals())
    return false;
  if (a.TokenType() == etCONST) {
    if (a.IsNull() != b.IsNull()) return false;
    // The sizes were found equal above, so one size bounds both reads. Two null constants still
    // have their bytes compared.
    if (a.DataSize() > 0 &&
        std::memcmp(a.Value(), b.Value(), static_cast<size_t>(a.DataSize())) != 0)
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
  // Index 2 on an empty list makes three slots, the first two null.
  if (index >= ArgumentCount()) FArgumentExpTokens.resize(static_cast<size_t>(index) + 1, nullptr);
  FArgumentExpTokens[static_cast<size_t>(index)] = token;
}

}  // namespace korval
