#include "engine/remote/parameter_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/remote/remote_session.h"
#include "engine/remote/testing/loopback_peer.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {
namespace {

TFieldDefinition Param(TDataType type, uint16_t size) {
  TFieldDefinition d;
  d.DataType = type;
  d.DataSize = size;
  return d;
}

// A list of an integer 42, a NULL string and a BLOB of `blob`.
TParameterList SampleList(const std::vector<uint8_t>& blob) {
  TParameterList list;
  list.Definitions = {Param(DATATYPE_INTEGER, 4), Param(DATATYPE_STRING, 11),
                      Param(DATATYPE_BLOB, 0)};
  LayoutParameters(list);
  uint8_t* v = list.Values.data();
  v[0] = 1;
  EncodeFixed32(v + 1, 42);
  uint8_t* b = v + list.Definitions[2].Offset;
  b[0] = 1;
  EncodeFixed32(b + 1, static_cast<uint32_t>(blob.size()));
  EncodeFixed32(b + 5, 0);
  list.Blobs.push_back(blob);
  return list;
}

class ParameterListTest : public ::testing::Test {
protected:
  TEngineHooks FHooks;
  TMessageFraming FFraming{FHooks, "IKSNEV_MOE"};

  void Loop() {
    const auto bytes = FFraming.RequestBytes();
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    std::memcpy(FFraming.ReceiveArea(static_cast<int32_t>(copy.size())), copy.data(), copy.size());
    FFraming.BeginUnpack(static_cast<int32_t>(copy.size()));
  }
  int32_t UnpackCode() {
    try {
      UnpackParameters(FFraming);
    } catch (const EKORVALEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }
};

TEST_F(ParameterListTest, LayoutAndRoundTrip) {
  for (const std::vector<uint8_t>& blob : {std::vector<uint8_t>{}, std::vector<uint8_t>(5000, 7)}) {
    TParameterList list = SampleList(blob);
    EXPECT_EQ(list.Definitions[1].Offset, 5);
    EXPECT_EQ(list.Definitions[2].Offset, 17);
    EXPECT_EQ(list.Definitions[2].DataSize, BLOB_PARAMETER_SIZE);
    EXPECT_EQ(list.Values.size(), 26u);
    FFraming.BeginPack();
    PackParameters(FFraming, list);
    FFraming.EndPack();
    Loop();
    const TParameterList back = UnpackParameters(FFraming);
    EXPECT_EQ(back.Values, list.Values);
    EXPECT_EQ(back.Blobs, list.Blobs);
    ASSERT_EQ(back.Definitions.size(), 3u);
    EXPECT_EQ(back.Definitions[1].DataType, DATATYPE_STRING);
    EXPECT_EQ(FFraming.RemainingReplySize(), 0);
  }
}

// Items on the wire: count, 768-byte definitions, DataSize + 1 value bytes,
// the BLOB slot of 9 bytes and its data (empty for a count of 0).
TEST_F(ParameterListTest, WireItems) {
  TParameterList list = SampleList({});
  FFraming.BeginPack();
  PackParameters(FFraming, list);
  FFraming.EndPack();
  Loop();
  const std::vector<size_t> sizes = {2, 768, 768, 768, 5, 12, 9, 0};
  for (size_t expected : sizes) EXPECT_EQ(FFraming.Unpack().size(), expected);
  // No parameters: the single count item, and no value buffer.
  FFraming.BeginPack();
  PackParameters(FFraming, TParameterList{});
  FFraming.EndPack();
  EXPECT_EQ(FFraming.LastRequestHeader().ItemSize, 4 + 2);
  Loop();
  const TParameterList empty = UnpackParameters(FFraming);
  EXPECT_TRUE(empty.Definitions.empty());
  EXPECT_TRUE(empty.Values.empty());
}

TEST_F(ParameterListTest, HostileListsAreRefused) {
  auto definition = [](TDataType type, uint16_t size) {
    std::array<uint8_t, FIELD_DEFINITION_SIZE> image{};
    EncodeFieldDefinition(Param(type, size), image);
    return image;
  };
  // Too many parameters.
  FFraming.BeginPack();
  FFraming.PackValue<uint16_t>(1024);
  FFraming.EndPack();
  Loop();
  EXPECT_EQ(UnpackCode(), KORVAL_UNCOMPRESS);
  // A definition cut short.
  FFraming.BeginPack();
  FFraming.PackValue<uint16_t>(1);
  FFraming.Pack(std::vector<uint8_t>(700, 0));
  FFraming.EndPack();
  Loop();
  EXPECT_EQ(UnpackCode(), KORVAL_UNCOMPRESS);
  // A value item one byte short, and a huge DataSize the reply cannot carry.
  for (uint16_t size : {4, 60000}) {
    FFraming.BeginPack();
    FFraming.PackValue<uint16_t>(1);
    FFraming.Pack(definition(DATATYPE_INTEGER, size));
    FFraming.Pack(std::vector<uint8_t>(4, 0));
    FFraming.EndPack();
    Loop();
    EXPECT_EQ(UnpackCode(), KORVAL_UNCOMPRESS) << size;
  }
  // BLOB data shorter than its count, and a count beyond the reply.
  for (uint32_t claimed : {10u, 0x7FFFFFFFu}) {
    FFraming.BeginPack();
    FFraming.PackValue<uint16_t>(1);
    FFraming.Pack(definition(DATATYPE_BLOB, 8));
    uint8_t slot[9] = {1};
    EncodeFixed32(slot + 1, claimed);
    FFraming.Pack(slot);
    FFraming.Pack(std::vector<uint8_t>(5, 0));
    FFraming.EndPack();
    Loop();
    EXPECT_EQ(UnpackCode(), KORVAL_UNCOMPRESS) << claimed;
  }
  // Values that together pass the 16-bit offsets a definition can hold: three
  // strings of 40000 bytes, all carried whole by the reply.
  FFraming.BeginPack();
  FFraming.PackValue<uint16_t>(3);
  for (int i = 0; i < 3; ++i) FFraming.Pack(definition(DATATYPE_STRING, 40000));
  for (int i = 0; i < 3; ++i) FFraming.Pack(std::vector<uint8_t>(40001, 0));
  FFraming.EndPack();
  Loop();
  EXPECT_EQ(UnpackCode(), KORVAL_UNCOMPRESS);
}

// A caller's BLOB definition whose slot is shorter than count and index is
// refused before anything is read from it.
TEST_F(ParameterListTest, ShortBlobSlotIsRefused) {
  TParameterList list;
  list.Definitions = {Param(DATATYPE_BLOB, 0)};
  list.Values = {1};
  FFraming.BeginPack();
  EXPECT_THROW(PackParameters(FFraming, list), std::out_of_range);
}

TEST(RemoteProcedure, ParametersTravelBothWays) {
  testing::TLoopbackPeer peer;
  RegisterRemoteSessions();
  TDataEngine engine;
  engine.Initialize("korval.lck");
  TDataSession* session = nullptr;
  engine.StartDataSession(session);
  session->RemoteSettings().Port = peer.Port();
  session->RemoteSettings().UserName = "admin";
  session->RemoteSettings().Password = "secret";
  session->SetIsRemote(true);
  auto* client = static_cast<TRemoteClientSession*>(session->RemoteChannel());
  client->Connect();
  client->Login();
  const TParameterList list = SampleList(std::vector<uint8_t>(100, 3));
  const TParameterList back = CallRemoteProcedure(client, "echo", list);
  EXPECT_EQ(back.Values, list.Values);
  EXPECT_EQ(back.Blobs, list.Blobs);
  EXPECT_TRUE(CallRemoteProcedure(nullptr, "echo", list).Definitions.empty());
}

}  // namespace
}  // namespace korval
