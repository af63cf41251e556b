/*
 * Checks a token from its fresh state to its packed form: value block sizing, argument slots,
 * shallow copies, node comparison, packing and unpacking, parse option sets and parameter views.
 * The packing tests share one small token: its exact bytes are written out once, and GoldenPacked
 * rebuilds a close variant whose fixed item positions the damaged-buffer cases patch by number. A
 * change to the order or width of the packed items therefore breaks both the expected bytes and
 * those patch positions.
 */
#include "engine/expr/values/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/field_types.h"

namespace korval {
namespace {

TEST(ExpToken, NewTokenIsAFreshNullNode) {
  TExpToken t;
  EXPECT_EQ(t.TokenType(), etNULL);
  EXPECT_EQ(t.TokenOperator(), eoNOTDEFINED);
  EXPECT_EQ(t.DataType(), 0);
  EXPECT_FALSE(t.IsNull());
  EXPECT_EQ(t.ArgumentCount(), 0);
  ASSERT_EQ(t.ValueBufferSize(), EXP_MIN_VALUE_BUFFER_SIZE);
  for (int i = 0; i < EXP_MIN_VALUE_BUFFER_SIZE; ++i) ASSERT_EQ(t.Value()[i], 0) << i;
}

// Freed node blocks are kept per thread and reused: a node from a kept
// block is as fresh as any, nodes may be freed on another thread than the
// one that made them, and threads that end with blocks kept give them back.
TEST(ExpToken, NodesFreedAnywhereComeBackFresh) {
  constexpr int NODES = 200;  // more than a thread keeps
  std::vector<TExpToken*> made(NODES);
  std::thread maker([&] {
    // Each node gets a name, a heap value block and four argument slots, so anything carried over
    // into a reused block would show in the checks further down.
    for (TExpToken*& node : made) {
      node = new TExpToken();
      node->SetTokenType(etFIELD);
      node->SetFieldName("Lkingaku");
      node->SetDataSize(2000);
      node->Value()[0] = 7;
      node->SetArgumentExpToken(3, nullptr);
    }
  });
  maker.join();
  std::thread freer([&] {
    for (TExpToken* node : made) delete node;
    for (int round = 0; round < 3; ++round) {
      // This vector is destroyed at the end of each round, which frees its nodes on this thread
      // before the next round allocates again.
      std::vector<std::unique_ptr<TExpToken>> again;
      for (int i = 0; i < NODES; ++i) again.push_back(std::make_unique<TExpToken>());
      for (const auto& node : again) {
        ASSERT_EQ(node->TokenType(), etNULL);
        ASSERT_TRUE(node->FieldName().empty());
        ASSERT_EQ(node->ValueBufferSize(), EXP_MIN_VALUE_BUFFER_SIZE);
        ASSERT_EQ(node->Value()[0], 0);
        ASSERT_EQ(node->ArgumentCount(), 0);
      }
    }
  });
  // A failed ASSERT in the lambda returns only from the lambda, so the join is still reached.
  freer.join();
}

// The steps run in order on one token, and each result depends on the block left by the step
// before. 1400 after 1500 stays at 1500 because a heap block does not shrink while the request is
// above the minimum. 40 goes back to the inner block, while 41 is the first size to need the heap.
TEST(ExpToken, ValueBufferFollowsTheSizingRule) {
  // Each step is a SetDataSize and the block size it leaves.
  constexpr int32_t MIN_BUFFER_SIZE = EXP_MIN_VALUE_BUFFER_SIZE;
  const struct {
    int32_t size;
    int32_t bufferSize;
  } steps[] = {{2000, 2000},
               {10, MIN_BUFFER_SIZE},
               {1500, 1500},
               {1400, 1500},
               {MIN_BUFFER_SIZE, MIN_BUFFER_SIZE},
               {39, MIN_BUFFER_SIZE},
               {MIN_BUFFER_SIZE + 1, MIN_BUFFER_SIZE + 1},
               {0, MIN_BUFFER_SIZE},
               {1, MIN_BUFFER_SIZE},
               {-3, MIN_BUFFER_SIZE}};
  TExpToken t;
  for (const auto& s : steps) {
    t.SetDataSize(s.size);
    EXPECT_EQ(t.ValueBufferSize(), s.bufferSize) << "size " << s.size;
    // The last step asks for -3 on a token of size 1: the size is clamped to 0 first, so 0 is
    // recorded.
    EXPECT_EQ(t.DataSize(), s.size < 0 ? 0 : s.size);
  }
}

// Only the first 40 bytes survive the detour through the inner block. Bytes 40 to 1999 held 0xAB
// before the shrink and must read as zero after the growth to 3000, which shows that the old heap
// block is not brought back.
TEST(ExpToken, ResizeKeepsOldBytesAndZeroFillsNewOnes) {
  TExpToken t;
  t.SetDataSize(2000);
  std::memset(t.Value(), 0xAB, 2000);
  t.SetDataSize(10);  // back to the inner block: its size of first bytes stays
  constexpr int32_t MIN_BUFFER_SIZE = EXP_MIN_VALUE_BUFFER_SIZE;
  // This byte lies past the recorded size of 10 but inside the block, so reading it is valid.
  EXPECT_EQ(t.Value()[MIN_BUFFER_SIZE - 1], 0xAB);
  t.SetDataSize(3000);
  EXPECT_EQ(t.Value()[0], 0xAB);
  EXPECT_EQ(t.Value()[MIN_BUFFER_SIZE - 1], 0xAB);
  EXPECT_EQ(t.Value()[MIN_BUFFER_SIZE], 0);
  EXPECT_EQ(t.Value()[2999], 0);
}

TEST(ExpToken, SetDataSizeWithTheSameSizeLeavesTheBufferAlone) {
  TExpToken t;
  t.SetDataSize(2000);
  t.Value()[1999] = 7;
  // An equal address shows that no new block was made; pointers from Value() hold only until the
  // block is resized.
  const uint8_t* before = t.Value();
  t.SetDataSize(2000);
  EXPECT_EQ(t.Value(), before);
  EXPECT_EQ(t.Value()[1999], 7);
  // A fresh token records size 0: asking for 0 again keeps its block.
  TExpToken fresh;
  fresh.SetDataSize(0);
  EXPECT_EQ(fresh.ValueBufferSize(), EXP_MIN_VALUE_BUFFER_SIZE);
}

TEST(ExpToken, ArgumentsGrowWithNullSlots) {
  TExpToken t, a, b;
  EXPECT_EQ(t.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(-1), nullptr);
  t.SetArgumentExpToken(2, &a);
  ASSERT_EQ(t.ArgumentCount(), 3);
  EXPECT_EQ(t.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(1), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(2), &a);
  EXPECT_EQ(t.GetArgumentExpToken(3), nullptr);  // index equal to the count
  // Filling an existing slot replaces the null in place, so the count stays at three.
  t.SetArgumentExpToken(0, &b);
  EXPECT_EQ(t.ArgumentCount(), 3);
  EXPECT_EQ(t.GetArgumentExpToken(0), &b);
}

// Can be called again on the same token to change its value, but it leaves the null flag as it
// was. The literal is set as well, though SameExpNode does not look at it.
void MakeIntegerConstant(TExpToken& t, int32_t value) {
  t.SetTokenType(etCONST);
  t.SetTokenLiteral(std::to_string(value));
  t.SetDataType(DATATYPE_INTEGER);
  t.SetDataSize(4);
  std::memcpy(t.Value(), &value, 4);
}

TEST(ExpToken, CopyIsShallowAndSkipsPositionsAndPackOffsets) {
  TExpToken left, right, arg, param, src;
  src.SetTokenType(etFUNC);
  src.SetTokenOperator(eoUPPER);
  src.SetTokenLiteral("UPPER");
  src.SetFieldName("Name");
  src.SetSourceAlias("t");
  src.SetDataType(DATATYPE_STRING);
  src.SetDataSize(1500);
  // The last byte of the heap block, so a copy that stopped at the inner block's 40 bytes would be
  // noticed.
  src.Value()[1499] = 9;
  src.SetLeftExpToken(&left);
  src.SetRightExpToken(&right);
  src.SetArgumentExpToken(1, &arg);
  src.SetParamExpToken(&param);
  src.TextPos().Line = 3;
  src.TextPos().Column = 4;
  src.PackOffsets().Left = 100;
  src.SetInvalidValue(true);
  // Too large for 32 bits, so a narrowed estimate would not compare equal.
  src.OptimizeEstimate().Cost = 1234567890123;

  TExpToken dst;
  dst.Copy(src);
  // SameExpNode ignores the literal, the links, the invalid flag and the estimate, which is why
  // these are checked one by one below.
  EXPECT_TRUE(SameExpNode(dst, src));
  EXPECT_EQ(dst.TokenLiteral(), "UPPER");
  EXPECT_EQ(dst.ValueBufferSize(), 1500);
  EXPECT_EQ(dst.Value()[1499], 9);
  EXPECT_EQ(dst.LeftExpToken(), &left);
  EXPECT_EQ(dst.RightExpToken(), &right);
  EXPECT_EQ(dst.GetArgumentExpToken(1), &arg);
  EXPECT_TRUE(dst.InvalidValue());
  EXPECT_EQ(dst.OptimizeEstimate().Cost, 1234567890123);
  // The target was fresh, so null and zero here are its own starting values, left untouched by
  // Copy.
  EXPECT_EQ(dst.ParamExpToken(), nullptr);
  EXPECT_EQ(dst.TextPos().Line, 0);
  EXPECT_EQ(dst.TextPos().Column, 0);
  EXPECT_EQ(dst.PackOffsets().Left, 0);
}

TEST(ExpToken, CompareOfConstantsLooksAtNullFlagAndValueBytes) {
  TExpToken a, b;
  MakeIntegerConstant(a, 5);
  MakeIntegerConstant(b, 5);
  EXPECT_TRUE(SameExpNode(a, b));
  MakeIntegerConstant(b, 6);
  EXPECT_FALSE(SameExpNode(a, b));

  // Two NULL constants of one type and size are alike only with equal bytes.
  MakeIntegerConstant(a, 0);
  MakeIntegerConstant(b, 0);
  // Only one flag differs now; the bytes of both are still zero.
  a.SetIsNull(true);
  EXPECT_FALSE(SameExpNode(a, b));
  b.SetIsNull(true);
  EXPECT_TRUE(SameExpNode(a, b));
  b.Value()[0] = 1;
  EXPECT_FALSE(SameExpNode(a, b));

  // Column references compare names and aliases ignoring case, not values.
  TExpToken f, g;
  for (TExpToken* t : {&f, &g}) {
    t->SetTokenType(etFIELD);
    t->SetDataType(DATATYPE_INTEGER);
    t->SetDataSize(4);
  }
  f.SetFieldName("Kingaku");
  g.SetFieldName("KINGAKU");
  f.SetSourceAlias("d");
  g.SetSourceAlias("D");
  // The value bytes differ on purpose: they count only for etCONST, so these two column references
  // must still be alike.
  g.Value()[0] = 1;
  EXPECT_TRUE(SameExpNode(f, g));
  g.CompareMode().Descending = true;
  EXPECT_FALSE(SameExpNode(f, g));
}

TEST(ExpToken, PackedFormGoldenBytes) {
  TExpToken t;
  t.SetTokenLiteral("12");
  t.SetTokenType(etCONST);
  t.SetOptimizeLevel(olFull);
  t.SetFieldName("A");
  // Two different bytes make the byte order visible: the low byte 0x02 must come first.
  t.SetFieldNumber(0x0102);
  t.SetDataType(DATATYPE_SMALLINT);
  t.SetDataSize(2);
  t.Value()[0] = 12;
  t.CompareMode().PartialLength = 3;
  t.CompareMode().CaseInsensitive = true;
  t.SetDataDecimals(4);
  t.PackOffsets().Left = 0x01020304;
  // Storing null at index 1 gives an argument count of 2 without needing any other token.
  t.SetArgumentExpToken(1, nullptr);
  t.PackOffsets().Arguments = 500;
  const std::vector<uint8_t> expected = {
      2, 0, 0, 0, '1',  '2',         // literal
      1, 0, 0, 0, 6,                 // kind etCONST
      1, 0, 0, 0, 0,                 // operator
      1, 0, 0, 0, 2,                 // optimise level olFull
      1, 0, 0, 0, 'A',               // column name
      2, 0, 0, 0, 0x02, 0x01,        // column number
      4, 0, 0, 0, 2,    0,    0, 0,  // size
      2, 0, 0, 0, 12,   0,           // value bytes
      1, 0, 0, 0, 0,                 // null flag
      4, 0, 0, 0, 3,    0,    0, 0,  // partial length
      1, 0, 0, 0, 1,                 // case-insensitive
      1, 0, 0, 0, 0,                 // descending
      1, 0, 0, 0, 5,                 // data type
      1, 0, 0, 0, 0,                 // subtype
      1, 0, 0, 0, 4,                 // scale
      4, 0, 0, 0, 4,    3,    2, 1,  // left offset
      4, 0, 0, 0, 0,    0,    0, 0,  // right offset
      4, 0, 0, 0, 2,    0,    0, 0,  // argument count
      4, 0, 0, 0, 0xF4, 0x01, 0, 0,  // arguments offset
  };
  // The fixed part is 111 bytes; the literal adds 2, the name 1 and the value 2, which makes 116.
  EXPECT_EQ(PackedTokenSize(t), static_cast<int32_t>(expected.size()));
  std::vector<uint8_t> buffer;
  EXPECT_EQ(PackToken(t, buffer, 0), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(buffer, expected);

  // Written behind other bytes, the buffer grows and keeps what was there.
  std::vector<uint8_t> behind(7, 0xEE);
  // The returned position counts from the buffer's start, not from the token's: 7 + 116 = 123.
  EXPECT_EQ(PackToken(t, behind, 7), 7 + static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::vector<uint8_t>(behind.begin(), behind.begin() + 7),
            std::vector<uint8_t>(7, 0xEE));
  EXPECT_EQ(std::vector<uint8_t>(behind.begin() + 7, behind.end()), expected);
}

TEST(ExpToken, EmptyTokenPacksToItsFixedPartAndUnpacksEqual) {
  TExpToken t;
  // The sum is spelled out instead of using EXP_PACK_FIXED_SIZE, so a wrong constant cannot agree
  // with itself. It comes to 111.
  EXPECT_EQ(PackedTokenSize(t), 19 * 4 + 9 + 2 + 6 * 4);
  std::vector<uint8_t> buffer;
  ASSERT_EQ(PackToken(t, buffer, 0), PackedTokenSize(t));
  TExpToken u;
  // The target starts with a literal and five argument slots, to show that unpacking replaces old
  // content even when the packed items are empty.
  u.SetTokenLiteral("stale");
  u.SetArgumentExpToken(4, &t);
  EXPECT_EQ(UnpackToken(u, buffer, 0), PackedTokenSize(t));
  EXPECT_TRUE(SameExpNode(u, t));
  EXPECT_EQ(u.TokenLiteral(), "");
  EXPECT_EQ(u.ArgumentCount(), 0);
}

TEST(ExpToken, UnpackRestoresEveryPackedItem) {
  TExpToken t;
  t.SetTokenLiteral("'abc'");
  t.SetTokenType(etCONST);
  t.SetTokenOperator(eoCONST);
  t.SetDataType(DATATYPE_STRING);
  t.SetSubType(SUBTYPE_FIXEDCHAR);
  t.SetDataSize(1600);  // a long string value: the buffer grows on unpack
  std::memset(t.Value(), 'x', 1599);
  t.SetIsNull(false);
  t.CompareMode().Descending = true;
  t.PackOffsets().Right = 77;
  t.SetArgumentExpToken(1, nullptr);
  std::vector<uint8_t> buffer;
  // The token ends at 111 + 5 + 1600 = 1716. The 222 bytes added next are never parsed; they only
  // satisfy the argument count check, which allows 222 / 111 = 2 arguments.
  const int32_t end = PackToken(t, buffer, 0);
  // Two argument sub-trees follow a node in a packed tree; give the bytes.
  buffer.resize(buffer.size() + 2 * EXP_PACK_FIXED_SIZE);

  TExpToken u;
  EXPECT_EQ(UnpackToken(u, buffer, 0), end);
  EXPECT_TRUE(SameExpNode(u, t));
  EXPECT_EQ(u.ValueBufferSize(), 1600);
  // Index 1598 is the last 'x' written; byte 1599 is the terminating zero from the zero-filled
  // block.
  EXPECT_EQ(u.Value()[1598], 'x');
  EXPECT_EQ(u.SubType(), SUBTYPE_FIXEDCHAR);
  EXPECT_TRUE(u.CompareMode().Descending);
  EXPECT_EQ(u.PackOffsets().Right, 77);
  ASSERT_EQ(u.ArgumentCount(), 2);
  EXPECT_EQ(u.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(u.GetArgumentExpToken(1), nullptr);
}

// Offsets of the length words of items in the packed form of a token with
// literal "12", column name "A" and a 2-byte value (the golden token above).
std::vector<uint8_t> GoldenPacked() {
  // The length words start at 0 for the literal, 6 for the kind, 11 for the operator, 16 for the
  // optimise level, 21 for the name, 26 for the column number, 32 for the size and 40 for the
  // value. An item's bytes begin 4 further on, so the kind byte is at 10.
  TExpToken t;
  t.SetTokenLiteral("12");
  t.SetTokenType(etCONST);
  t.SetFieldName("A");
  t.SetDataType(DATATYPE_SMALLINT);
  t.SetDataSize(2);
  std::vector<uint8_t> buffer;
  PackToken(t, buffer, 0);
  return buffer;
}

// Writes the word low byte first, as the packed form stores it. All four bytes must already exist
// in the vector.
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ExpToken, HostileBuffersRaiseTheEngineError) {
  const std::vector<uint8_t> good = GoldenPacked();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t pos;
  };
  std::vector<Case> cases;
  cases.push_back({"empty buffer", {}, 0});
  cases.push_back({"position past the end", good, static_cast<int32_t>(good.size()) + 1});
  cases.push_back({"negative position", good, -4});
  // The cuts fall inside the first length word, right after the literal, just before the optimise
  // level's byte, before the value's length word, and one byte short of the end.
  for (size_t cut : {size_t{3}, size_t{6}, size_t{20}, size_t{40}, good.size() - 1}) {
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut), 0});
  }
  {
    auto b = good;
    PutWord(b, 0, 0x7FFFFFFF);  // literal longer than the buffer
    cases.push_back({"oversized literal", b, 0});
  }
  {
    auto b = good;
    PutWord(b, 0, 0xFFFFFFFF);
    cases.push_back({"negative literal length", b, 0});
  }
  {
    auto b = good;
    // The stored width is compared with the expected one before the item is read, so the wrong
    // length alone is enough to fail.
    PutWord(b, 6, 2);  // kind item claims 2 bytes
    cases.push_back({"kind of the wrong width", b, 0});
  }
  {
    auto b = good;
    // 9 lies between etFUNC, which is 8, and the old kind 10, so it belongs to neither numbering.
    b[10] = 9;
    cases.push_back({"unknown kind", b, 0});
  }
  {
    auto b = good;
    // The highest operator is eoLIST with 109, so 110 is the first value refused.
    b[15] = 110;
    cases.push_back({"unknown operator", b, 0});
  }
  {
    auto b = good;
    b[20] = 3;
    cases.push_back({"unknown optimise level", b, 0});
  }
  {
    auto b = good;
    // size item at 32: claims 0x40000000 bytes of value.
    PutWord(b, 36, 0x40000000);
    cases.push_back({"size larger than the buffer", b, 0});
  }
  {
    auto b = good;
    // Read as a signed number this is -16, which the sign check refuses before the value item is
    // looked at.
    PutWord(b, 36, 0xFFFFFFF0);
    cases.push_back({"negative size", b, 0});
  }
  {
    auto b = good;
    PutWord(b, 36, 1);  // size 1 but two value bytes follow
    cases.push_back({"value length differs from the size", b, 0});
  }
  {
    auto b = good;
    // The last item takes 8 bytes, and the 4 before it are the argument count's value, at 104.
    // With nothing behind the token, 0 / 111 allows no arguments at all.
    PutWord(b, b.size() - 12, 1000);  // argument count with nothing behind
    cases.push_back({"argument count beyond the buffer", b, 0});
  }
  {
    auto b = good;
    PutWord(b, b.size() - 12, 0x80000000);
    cases.push_back({"negative argument count", b, 0});
  }
  cases.push_back({"garbage", std::vector<uint8_t>(200, 0xFF), 0});

  for (const Case& c : cases) {
    // UnpackToken fills fields as it reads, so a failure can leave a token half changed; each case
    // gets a new one.
    TExpToken t;
    try {
      UnpackToken(t, c.bytes, c.pos);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), EXP_PACK_ERROR_CODE) << c.what;
    }
  }
  // The untouched golden buffer reads.
  TExpToken t;
  EXPECT_EQ(UnpackToken(t, good, 0), static_cast<int32_t>(good.size()));
}

TEST(ExpToken, OldNumberingKindsUnpack) {
  // Peers of the old numbering send functions as 10 and extended predicates
  // as 12; the token reads them so that the tree can be renumbered.
  for (uint8_t kind : {uint8_t{10}, uint8_t{12}}) {
    auto b = GoldenPacked();
    b[10] = kind;
    TExpToken t;
    UnpackToken(t, b, 0);
    // The enumeration has a fixed one-byte base type, so it can hold 10 and 12 although no
    // enumerator has those values.
    EXPECT_EQ(static_cast<uint8_t>(t.TokenType()), kind);
  }
}

TEST(ExpToken, ParseOptionsAreASetOfModifiers) {
  const TParseOptions filter{pmAllowExtPredicates};
  EXPECT_TRUE(filter.Contains(pmAllowExtPredicates));
  EXPECT_FALSE(filter.Contains(pmAllowAllFields));
  // The enumerators are bit numbers, not masks: pmAllowExtPredicates is 2, so its bit has the
  // value 4.
  EXPECT_EQ(filter.Bits(), 1u << 2);
  const TParseOptions select{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                             pmAllowTableQualifier};
  // With and Without return a changed copy and leave the set they are called on as it was.
  EXPECT_EQ(select.Without(pmAllowAllFields),
            (TParseOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier}));
  EXPECT_EQ(TParseOptions{}.With(pmAllowSubSelects).Bits(), 1u << 4);
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST(ExpToken, ParamViewHandsLongValuesByReference) {
  // 513 is the longest string passed by value. At 514 the view turns into a memo BLOB, drops the
  // fixed-char subtype and reports 513 bytes without the terminator. A binary BLOB keeps its full
  // 10, and an empty memo must give 0, not -1.
  const struct {
    const char* what;
    uint8_t dataType, subType;
    int32_t size;
    uint8_t viewType, viewSubType;
    int32_t viewSize;
    bool byReference;
    uint32_t length;
  } cases[] = {
      {"short string", DATATYPE_STRING, 0, 513, DATATYPE_STRING, 0, 513, false, 0},
      {"long string", DATATYPE_STRING, SUBTYPE_FIXEDCHAR, 514, DATATYPE_BLOB, SUBTYPE_MEMO,
       EXP_BLOB_PARAM_SIZE, true, 513},
      {"memo", DATATYPE_BLOB, SUBTYPE_MEMO, 10, DATATYPE_BLOB, SUBTYPE_MEMO, EXP_BLOB_PARAM_SIZE,
       true, 9},
      {"binary BLOB", DATATYPE_BLOB, 0, 10, DATATYPE_BLOB, 0, EXP_BLOB_PARAM_SIZE, true, 10},
      {"empty memo", DATATYPE_BLOB, SUBTYPE_MEMO, 0, DATATYPE_BLOB, SUBTYPE_MEMO,
       EXP_BLOB_PARAM_SIZE, true, 0},
      {"integer", DATATYPE_INTEGER, SUBTYPE_AUTOINC, 4, DATATYPE_INTEGER, SUBTYPE_AUTOINC, 4, false,
       0},
      {"BCD", DATATYPE_BCD, 0, 34, DATATYPE_BCD, 0, 34, false, 0},
  };
  for (const auto& c : cases) {
    TExpToken t;
    t.SetDataType(c.dataType);
    t.SetSubType(c.subType);
    t.SetDataSize(c.size);
    for (int32_t i = 0; i < c.size; ++i) t.Value()[i] = static_cast<uint8_t>(i + 1);
    const TExpParamView view = ExpParamView(t);
    EXPECT_EQ(view.DataType, c.viewType) << c.what;
    EXPECT_EQ(view.SubType, c.viewSubType) << c.what;
    EXPECT_EQ(view.DataSize, c.viewSize) << c.what;
    EXPECT_EQ(view.ByReference, c.byReference) << c.what;
    // One guard byte follows the slot, to catch a write beyond the view's DataSize.
    std::vector<uint8_t> slot(static_cast<size_t>(view.DataSize) + 1, 0xEE);
    WriteExpParamValue(view, slot.data());
    EXPECT_EQ(slot.back(), 0xEE) << c.what << ": wrote past the slot";
    if (c.byReference) {
      EXPECT_EQ(view.Length, c.length) << c.what;
      EXPECT_EQ(slot[0] | slot[1] << 8 | slot[2] << 16 | slot[3] << 24, static_cast<int>(c.length))
          << c.what;
      const uint8_t* pointer = nullptr;
      // The pointer sits at offset 4, which need not be aligned for it, so it is copied out rather
      // than read in place.
      std::memcpy(&pointer, slot.data() + 4, sizeof(pointer));
      // The slot carries the address of the token's own block, so it is usable only while the
      // token lives and that block is not replaced.
      EXPECT_EQ(pointer, t.Value()) << c.what;
    } else {
      EXPECT_EQ(std::memcmp(slot.data(), t.Value(), static_cast<size_t>(c.size)), 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace korval
