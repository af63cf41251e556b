/*
 * Checks the byte coding against literal byte images, by a round trip from writer to reader, and
 * at the ends of a buffer. Reader failures are observed through a handler that throws the code and
 * context it was given, so a test can compare both with what the reader was built with. Writer
 * failures involve no handler and surface as std::out_of_range.
 */
#include "engine/storage/support/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace korval {
namespace {

struct TCorrupt {
  uint16_t Code;
  const void* Context;
};
// Has to throw: if it returned, TByteReader::Fail would go on to std::abort and end the test
// process.
void ThrowCorrupt(uint16_t code, const void* context) { throw TCorrupt{code, context}; }

TEST(Coding, GoldenBytesInBothOrders) {
  std::array<uint8_t, 8> b{};
  EncodeFixed16(b.data(), 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EncodeFixed32(b.data(), 0x11223344);
  EXPECT_EQ((std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]}),
            (std::array<uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
  EncodeFixed64(b.data(), 0x0102030405060708ull);
  EXPECT_EQ(b, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(DecodeFixed64(b.data()), 0x0102030405060708ull);
  EncodeFixed64BE(b.data(), 0x0102030405060708ull);
  EXPECT_EQ(b, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The buffer still holds 1 to 8 from the big-endian store above, so offset 6 yields the bytes 7
  // and 8.
  EXPECT_EQ(DecodeFixed32BE(b.data()), 0x01020304u);
  EXPECT_EQ(DecodeFixed16BE(b.data() + 6), 0x0708u);
  EncodeDouble(b.data(), 1.0);  // 3FF0000000000000
  EXPECT_EQ(b, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // Writes only EF CD AB; the other five bytes keep the double's pattern, which a decode of width
  // 3 must not pick up.
  EncodeFixedWidth(b.data(), 0xABCDEF, 3);
  EXPECT_EQ(DecodeFixedWidth(b.data(), 3), 0xABCDEFu);
  EXPECT_EQ(b[0], 0xEF);
}

TEST(Coding, ReaderReadsWhatTheWriterWrote) {
  // One term per field in the order written, so the buffer is exactly full after the last one.
  std::vector<uint8_t> buf(1 + 2 + 4 + 8 + 8 + 4 + 3);
  TByteWriter w(buf);
  w.U8(0xFE);
  w.I16(-2);
  w.I32(-100000);
  w.I64(-(int64_t{1} << 40));
  w.F64(-0.5);
  w.U32BE(0xCAFEBABE);
  w.Bytes(std::array<uint8_t, 3>{'a', 'b', 'c'});
  EXPECT_EQ(w.Remaining(), 0u);
  TByteReader r(buf, 12345, ThrowCorrupt);
  EXPECT_EQ(r.U8(), 0xFE);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I32(), -100000);
  EXPECT_EQ(r.I64(), -(int64_t{1} << 40));
  EXPECT_EQ(r.F64(), -0.5);
  EXPECT_EQ(r.U32BE(), 0xCAFEBABEu);
  auto tail = r.Bytes(3);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "abc");
  EXPECT_EQ(r.Remaining(), 0u);
}

// Every cut of a record raises the caller's code with the caller's context,
// and nothing past the cut is read.
TEST(Coding, ReaderCutShortAtEveryLengthRaisesTheCallersCode) {
  std::vector<uint8_t> full(15, 0x5A);
  const int context = 7;
  // The reads need 1 + 2 + 4 + 8 = 15 bytes, so each length from 0 to 14 fails in one of them.
  // With 6 bytes, U8 and U16 pass and U32 finds only 3 left.
  for (size_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    TByteReader r(cut, 8962, ThrowCorrupt, &context);
    try {
      r.U8();
      r.U16();
      r.U32();
      r.U64();
      FAIL() << "no error";
    } catch (const TCorrupt& e) {
      EXPECT_EQ(e.Code, 8962);
      EXPECT_EQ(e.Context, &context);
    }
  }
}

TEST(Coding, ReaderChecksSeeksSkipsAndRequirements) {
  std::vector<uint8_t> buf(4);
  TByteReader r(buf, 1, ThrowCorrupt);
  r.Seek(4);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_THROW(r.Seek(5), TCorrupt);
  r.Seek(0);
  EXPECT_THROW(r.Skip(5), TCorrupt);
  EXPECT_EQ(r.Position(), 0u);  // a failed read moves nothing
  // Take compares the count with what remains instead of adding it to the position, so a huge
  // count cannot wrap round.
  EXPECT_THROW(r.Bytes(SIZE_MAX), TCorrupt);
  EXPECT_NO_THROW(r.Require(true));
  EXPECT_THROW(r.Require(false), TCorrupt);
}

TEST(Coding, WriterRefusesToRunPastItsBuffer) {
  std::array<uint8_t, 3> buf{};
  TByteWriter w(buf);
  w.U16(1);
  // One byte is left, so the two-byte write is refused whole and the position stays at 2.
  EXPECT_THROW(w.U16(2), std::out_of_range);
  EXPECT_EQ(w.Position(), 2u);
  EXPECT_THROW(w.Seek(4), std::out_of_range);
  w.Zeros(1);
  EXPECT_EQ(w.Remaining(), 0u);
}

}  // namespace
}  // namespace korval
