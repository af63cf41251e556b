#include "engine/storage/session/remote_channel.h"

#include <gtest/gtest.h>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace korval {
namespace {

class TNullChannel : public TRemoteChannel {
public:
  void StartRemoteRequest() override {}
  void EndRemoteRequest() override {}
  void CheckForConnection(bool) override {}
  void SetRequestCode(uint16_t value) override { FCode = value; }
  uint16_t GetRequestCode() const override { return FCode; }
  void BeginPack() override {}
  void Pack(std::span<const uint8_t>) override {}
  void PackString(std::string_view) override {}
  void EndPack() override {}
  void SendReceive() override {}
  int32_t GetResultCode() const override { return 0; }
  std::span<const uint8_t> Unpack() override { return {}; }
  AnsiString UnpackString() override { return {}; }
  void CheckForException() override {}
  std::span<const uint8_t> GetReceiveBuffer() const override { return {}; }
  void Disconnect() override {}

private:
  uint16_t FCode = 0;
};

class TCountingFactory : public TRemoteChannelFactory {
public:
  std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession* session) override {
    ++Created;
    LastSession = session;
    return std::make_unique<TNullChannel>();
  }
  int Created = 0;
  TDataSession* LastSession = nullptr;
};

TEST(RemoteChannel, WithoutAnImplementationARemoteSessionIsRefused) {
  TRemoteChannelFactory* before = RegisterRemoteChannelFactory(nullptr);
  try {
    CreateRemoteChannel(nullptr, "192.168.0.5");
    ADD_FAILURE() << "no error raised";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_REMOTECONNECT);
    EXPECT_EQ(e.ErrorRemoteName(), "192.168.0.5");
    EXPECT_EQ(e.Message(),
              "KORVAL Engine Error # 11280 A connection to the database server at '192.168.0.5' "
              "cannot be established");
  }

  // A registered implementation makes the channels; removing it refuses again.
  TCountingFactory factory;
  EXPECT_EQ(RegisterRemoteChannelFactory(&factory), nullptr);
  auto* session = reinterpret_cast<TDataSession*>(&factory);  // never dereferenced
  auto channel = CreateRemoteChannel(session, "server");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(factory.Created, 1);
  EXPECT_EQ(factory.LastSession, session);
  EXPECT_EQ(RegisterRemoteChannelFactory(before), &factory);
  if (before == nullptr) {
    EXPECT_THROW(CreateRemoteChannel(nullptr, "server"), EKORVALEngineError);
  }
}

}  // namespace
}  // namespace korval
