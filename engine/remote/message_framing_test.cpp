#include "engine/remote/message_framing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"

namespace korval {
namespace {

std::array<uint8_t, 16> DigestBytes(std::string_view text) {
  std::array<uint8_t, 16> b{};
  EncodeMD5Digest(MD5DigestString(text), b.data());
  return b;
}

int32_t ErrorCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(MessageFormat, HeaderRoundTripsAndSizes) {
  TMessageHeader h;
  h.Signature = MD5DigestString("x");
  h.TotalSize = 40;
  h.Compression = 61;
  h.Code = 1251;
  h.ItemSize = -1;
  std::array<uint8_t, MESSAGE_HEADER_SIZE> b{};
  EncodeMessageHeader(h, b.data());
  EXPECT_EQ(DecodeMessageHeader(b.data()), h);
  EXPECT_EQ(b[20], 61);
  EXPECT_EQ(DecodeFixed16(b.data() + 21), 1251);
  EXPECT_EQ(TotalMessageSize(0), 32);
  EXPECT_EQ(TotalMessageSize(5), 32);
  EXPECT_EQ(TotalMessageSize(6), 40);
  EXPECT_EQ(TotalMessageSize(-1), -1);
  EXPECT_EQ(TotalMessageSize(int64_t{1} << 31), -1);
}

// Session level x item bytes x peer version -> level and compression byte.
TEST(MessageFormat, CompressionByteOfSmallAndLargeRequests) {
  struct TCase {
    uint8_t session;
    int32_t items;
    int64_t peer;
    uint8_t level;
    uint8_t byte;
  } cases[] = {
      {9, 16, 44200, 0, 90},   // plain to a current server, session 9
      {1, 17, 44200, 1, 1},    // level 1 is the session's own
      {5, 17, 44200, 1, 51},   // lowered from 5 to 1
      {6, 5, 44200, 0, 60},    // the "small" byte of a level-6 session
      {6, 2000, 44200, 6, 6},  // large: the session's level
      {9, 16, 41000, 9, 9},    // an older server always gets the session's level
      {9, 16, 41100, 0, 90},   // the threshold itself adapts
      {0, 5000, 44200, 0, 0},  // no compression at all
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.session) << " " << c.items << " " << c.peer);
    const TRequestCompression r = ChooseRequestCompression(c.session, c.items, c.peer);
    EXPECT_EQ(r.Level, c.level);
    EXPECT_EQ(r.Byte, c.byte);
  }
  EXPECT_FALSE(IsCompressedMessage(60));
  EXPECT_TRUE(IsCompressedMessage(61));
}

class FramingTest : public testing::Test {
protected:
  TEngineHooks FHooks;
  TMessageFraming FFraming{FHooks, "IKSNEV_MOE"};

  // Hands the request just built to the receiving side as a reply.
  void Loop() {
    const auto bytes = FFraming.RequestBytes();
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    std::memcpy(FFraming.ReceiveArea(static_cast<int32_t>(copy.size())), copy.data(), copy.size());
    FFraming.BeginUnpack(static_cast<int32_t>(copy.size()));
  }
  // Puts raw bytes in as a received reply.
  void Receive(const std::vector<uint8_t>& bytes) {
    std::memcpy(FFraming.ReceiveArea(static_cast<int32_t>(bytes.size())), bytes.data(),
                bytes.size());
    FFraming.BeginUnpack(static_cast<int32_t>(bytes.size()));
  }
};

TEST_F(FramingTest, EmptyLogoutRequestGoldenBytes) {
  FFraming.SetRequestCode(30);
  FFraming.BeginPack();
  FFraming.EndPack();
  const auto bytes = FFraming.RequestBytes();
  std::vector<uint8_t> expected(32, 0);
  const auto digest = DigestBytes("IKSNEV_MOE");
  std::copy(digest.begin(), digest.end(), expected.begin());
  expected[16] = 32;
  expected[21] = 30;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(FFraming.LastRequestHeader().TotalSize, 32);
  EXPECT_EQ(FFraming.LastRequestHeader().ItemSize, 0);
}

TEST_F(FramingTest, ItemsRoundTripPlainAndCompressed) {
  for (uint8_t level : {0, 1, 6, 9}) {
    SCOPED_TRACE(int(level));
    FFraming.SetCompression(level);
    FFraming.SetPeerVersion(44200);
    FFraming.SetRequestCode(1251);
    FFraming.BeginPack();
    FFraming.PackValue<int32_t>(-7);
    FFraming.PackString("\x89\xc8\x96\xda");  // 科目
    FFraming.PackString("");
    const std::string big(5000, 'a');
    FFraming.PackString(big);
    FFraming.EndPack();
    EXPECT_EQ(FFraming.RequestBytes().size() % 8, 0u);
    EXPECT_EQ(FFraming.LastRequestHeader().Compression, level);
    Loop();
    EXPECT_EQ(FFraming.UnpackValue<int32_t>(), -7);
    EXPECT_EQ(FFraming.UnpackString(), "\x89\xc8\x96\xda");
    EXPECT_EQ(FFraming.UnpackString(), "");
    EXPECT_EQ(FFraming.UnpackString(), big);
    EXPECT_EQ(FFraming.RemainingReplySize(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { FFraming.SkipUnpack(); }), KORVAL_UNCOMPRESS);
  }
}

// Only whole 8-byte blocks from byte 20 are enciphered: a 32-byte request
// has bytes 20..27 enciphered and 28..31 plain.
TEST_F(FramingTest, EncryptedRequestEnciphersWholeBlocksFromByte20) {
  FFraming.SetEncryption(true, "quorumbakes");
  FFraming.SetRequestCode(30);
  FFraming.BeginPack();
  FFraming.EndPack();
  const auto sent = FFraming.RequestBytes();
  ASSERT_EQ(sent.size(), 32u);

  std::vector<uint8_t> plain(32, 0);
  EncodeMessageHeader(FFraming.LastRequestHeader(), plain.data());
  std::vector<uint8_t> expected = plain;
  TBlowfishState state;
  const auto key = DigestBytes("quorumbakes");
  BlowfishInit(state, key.data(), 16, nullptr);
  korval::Encrypt(state, expected.data() + 20, 12);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.end()), expected);
  EXPECT_NE(std::memcmp(sent.data() + 20, plain.data() + 20, 8), 0);
  EXPECT_EQ(std::memcmp(sent.data() + 28, plain.data() + 28, 4), 0);
  EXPECT_EQ(std::memcmp(sent.data(), plain.data(), 20), 0);

  // While connecting nothing is enciphered.
  FFraming.SetInitializingConnection(true);
  FFraming.BeginPack();
  FFraming.EndPack();
  EXPECT_EQ(std::memcmp(FFraming.RequestBytes().data(), plain.data(), 32), 0);
  FFraming.SetInitializingConnection(false);

  // The receiving side deciphers the same way.
  FFraming.BeginPack();
  FFraming.PackString("abc");
  FFraming.EndPack();
  Loop();
  EXPECT_EQ(FFraming.UnpackString(), "abc");
}

// The compression byte of a session at level 6 whose reply was left plain:
// 60 mod 10 is 0, so the items are read as they are.
TEST_F(FramingTest, ReplyByte60IsReadPlain) {
  std::vector<uint8_t> reply(40, 0);
  TMessageHeader h;
  h.Signature = MD5DigestString("IKSNEV_MOE");
  h.TotalSize = 40;
  h.Compression = 60;
  h.ItemSize = 4 + 5;
  EncodeMessageHeader(h, reply.data());
  EncodeFixed32(reply.data() + 27, 5);
  std::memcpy(reply.data() + 31, "plain", 5);
  std::memcpy(FFraming.ReceiveArea(40), reply.data(), 40);
  FFraming.BeginUnpack(40);
  EXPECT_EQ(FFraming.UnpackString(), "plain");
}

TEST_F(FramingTest, SignaturesAndTotalsOfReceivedHeaders) {
  std::array<uint8_t, MESSAGE_HEADER_SIZE> h{};
  TMessageHeader header;
  header.Signature = MD5DigestString("IKSNEV_MOE");
  header.TotalSize = 32;
  EncodeMessageHeader(header, h.data());
  TMessageFraming own(FHooks, "OTHER");
  EXPECT_TRUE(own.SignatureAccepted(h.data()));  // the default digest is always accepted
  header.Signature = MD5DigestString("OTHER");
  EncodeMessageHeader(header, h.data());
  EXPECT_TRUE(own.SignatureAccepted(h.data()));
  EXPECT_FALSE(FFraming.SignatureAccepted(h.data()));
  EXPECT_EQ(FFraming.CheckReplyTotal(h.data()), 32);
  FFraming.SetMaxMessageSize(1024);
  for (int32_t bad : {-1, 0, 26, 1025, INT32_MIN}) {
    header.TotalSize = bad;
    EncodeMessageHeader(header, h.data());
    EXPECT_EQ(FFraming.CheckReplyTotal(h.data()), -1) << bad;
  }
}

// Hostile replies: sizes, lengths and inflated areas that would pass the
// bytes received are 15002, and nothing past them is read.
TEST_F(FramingTest, HostileRepliesAreRefused) {
  auto reply = [](int32_t itemSize, uint8_t compression, std::vector<uint8_t> items) {
    TMessageHeader h;
    h.Signature = MD5DigestString("IKSNEV_MOE");
    h.ItemSize = itemSize;
    h.Compression = compression;
    h.TotalSize = TotalMessageSize(static_cast<int64_t>(items.size()));
    std::vector<uint8_t> bytes(static_cast<size_t>(h.TotalSize), 0);
    EncodeMessageHeader(h, bytes.data());
    std::copy(items.begin(), items.end(), bytes.begin() + MESSAGE_HEADER_SIZE);
    return bytes;
  };
  // ResultSize past the message, negative.
  EXPECT_EQ(ErrorCodeOf([&] { Receive(reply(6, 0, {1, 2})); }), KORVAL_UNCOMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Receive(reply(-4, 0, {})); }), KORVAL_UNCOMPRESS);
  // Item lengths: negative, past the end, longer than the fixed width.
  for (int32_t length : {-1, 5, 1 << 30, INT32_MIN}) {
    std::vector<uint8_t> items(8, 0);
    EncodeFixed32(items.data(), static_cast<uint32_t>(length));
    Receive(reply(8, 0, items));
    EXPECT_EQ(ErrorCodeOf([&] { FFraming.Unpack(); }), KORVAL_UNCOMPRESS) << length;
  }
  std::vector<uint8_t> items(12, 0);
  EncodeFixed32(items.data(), 8);
  Receive(reply(12, 0, items));
  EXPECT_EQ(ErrorCodeOf([&] { FFraming.UnpackValue<int32_t>(); }), KORVAL_UNCOMPRESS);
  // Not zlib data.
  EXPECT_EQ(ErrorCodeOf([&] { Receive(reply(8, 1, std::vector<uint8_t>(8, 0xAB))); }),
            KORVAL_UNCOMPRESS);
  // Less than a header.
  EXPECT_EQ(ErrorCodeOf([&] {
              FFraming.ReceiveArea(20);
              FFraming.BeginUnpack(20);
            }),
            KORVAL_UNCOMPRESS);
  // A reply cut short at every length never reads past what arrived.
  FFraming.SetRequestCode(1);
  FFraming.BeginPack();
  FFraming.PackString("hello");
  FFraming.PackValue<int64_t>(5);
  FFraming.EndPack();
  const auto whole = FFraming.RequestBytes();
  const std::vector<uint8_t> full(whole.begin(), whole.end());
  for (size_t len = MESSAGE_HEADER_SIZE; len < full.size(); ++len) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    try {
      Receive(cut);
      FFraming.UnpackString();
      FFraming.UnpackValue<int64_t>();
      EXPECT_GE(len, 27u + 4 + 5 + 4 + 8) << len;
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_UNCOMPRESS);
    }
  }
}

TEST_F(FramingTest, ErrorRepliesCarryTheServersContext) {
  for (int64_t peer : {40800, 40900}) {
    SCOPED_TRACE(peer);
    FFraming.SetPeerVersion(peer);
    FFraming.SetRemoteName("books-server");
    FFraming.SetRequestCode(KORVAL_REMOTENODB);  // the looped request's code is the result
    FFraming.BeginPack();
    for (const char* text : {"user", "db", "table", "field", "index", "message", "proc", "event"})
      FFraming.PackString(text);
    if (peer >= VERSION_ERROR_POSITION) {
      FFraming.PackValue<int32_t>(3);
      FFraming.PackValue<int32_t>(14);
    }
    FFraming.EndPack();
    Loop();
    try {
      FFraming.CheckForException();
      FAIL() << "no error";
    } catch (const EKORVALEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KORVAL_REMOTENODB);
      EXPECT_EQ(e.ErrorRemoteName(), "books-server");
      EXPECT_EQ(e.ErrorUserName(), "user");
      EXPECT_EQ(e.ErrorDatabaseName(), "db");
      EXPECT_EQ(e.ErrorTableName(), "table");
      EXPECT_EQ(e.ErrorLine(), peer >= VERSION_ERROR_POSITION ? 3 : 0);
      EXPECT_EQ(e.ErrorColumn(), peer >= VERSION_ERROR_POSITION ? 14 : 0);
    }
  }
  FFraming.SetRequestCode(0);
  FFraming.BeginPack();
  FFraming.EndPack();
  Loop();
  EXPECT_NO_THROW(FFraming.CheckForException());
}

TEST_F(FramingTest, BuffersGrowInStepsAndAreCutBack) {
  FFraming.SetRequestCode(1);
  FFraming.BeginPack();
  FFraming.PackString(std::string(200000, 'z'));
  FFraming.EndPack();
  Loop();
  EXPECT_EQ(FFraming.UnpackString().size(), 200000u);
  const auto saved = FFraming.SaveRequest();
  FFraming.CutBackBuffers();
  FFraming.RestoreRequest(saved);
  EXPECT_EQ(FFraming.RequestBytes().size(), saved.Bytes.size());
  Loop();
  EXPECT_EQ(FFraming.UnpackString().size(), 200000u);
}

// Once the buffers are cut back after an exchange, nothing of the last
// request or reply is offered any more: the views would pass the buffers.
TEST_F(FramingTest, CutBackBuffersHoldNoRequestOrReply) {
  FFraming.SetRequestCode(1);
  FFraming.BeginPack();
  FFraming.PackString(std::string(200000, 'z'));
  FFraming.EndPack();
  Loop();
  FFraming.CutBackBuffers();
  EXPECT_TRUE(FFraming.RequestBytes().empty());
  EXPECT_TRUE(FFraming.SaveRequest().Bytes.empty());
  EXPECT_TRUE(FFraming.ReceiveBuffer().empty());
  EXPECT_EQ(FFraming.RemainingReplySize(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { FFraming.Unpack(); }), KORVAL_UNCOMPRESS);
}

}  // namespace
}  // namespace korval
