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

// Sanitizer builds use the heap for every node, so that a node used after
// it was freed is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool KEEP_NODE_BLOCKS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool KEEP_NODE_BLOCKS = false;
#else
constexpr bool KEEP_NODE_BLOCKS = true;
#endif
#else
constexpr bool KEEP_NODE_BLOCKS = true;
#endif

// The freed node blocks a thread keeps, at most KEPT_NODE_BLOCKS. The
// record is trivial so that it is usable until the thread's end; Closed is
// set when the thread's closer has given the blocks back, after which
// blocks go straight to the heap.
constexpr uint32_t KEPT_NODE_BLOCKS = 64;
struct TKeptNodeBlocks {
  void* Blocks[KEPT_NODE_BLOCKS];
  uint32_t Count;
  bool Armed;  // the closer exists
  bool Closed;
};
thread_local TKeptNodeBlocks keptNodes{};

// Gives a thread's kept blocks back to the heap when the thread ends.
struct TKeptNodesCloser {
  ~TKeptNodesCloser() {
    keptNodes.Closed = true;
    while (keptNodes.Count > 0) ::operator delete(keptNodes.Blocks[--keptNodes.Count]);
  }
};

[[gnu::noinline]] void ArmKeptNodesCloser() {
  thread_local TKeptNodesCloser closer;
  (void)closer;
  keptNodes.Armed = true;
}

}  // namespace

void* TExpToken::operator new(size_t size) {
  if (KEEP_NODE_BLOCKS && size == sizeof(TExpToken) && keptNodes.Count > 0)
    return keptNodes.Blocks[--keptNodes.Count];
  return ::operator new(size);
}

void TExpToken::operator delete(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (KEEP_NODE_BLOCKS && size == sizeof(TExpToken) && !keptNodes.Closed &&
      keptNodes.Count < KEPT_NODE_BLOCKS) {
    if (!keptNodes.Armed) ArmKeptNodesCloser();
    keptNodes.Blocks[keptNodes.Count++] = block;
    return;
  }
  ::operator delete(block);
}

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
  if (index >= ArgumentCount()) FArgumentExpTokens.resize(static_cast<size_t>(index) + 1, nullptr);
  FArgumentExpTokens[static_cast<size_t>(index)] = token;
}

}  // namespace korval
