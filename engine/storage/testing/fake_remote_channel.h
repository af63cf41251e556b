#pragma once
// A stand-in for the remote subsystem in tests of the storage engine: a
// channel that answers every request with nothing, and a factory that makes
// such channels, registers itself for its lifetime and counts what happened.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/session/remote_channel.h"

namespace korval::testing {

// Keeps the last request code and counts its disconnections in `disconnects`.
class TFakeRemoteChannel : public TRemoteChannel {
public:
  explicit TFakeRemoteChannel(int& disconnects) : FDisconnects(disconnects) {}

  void StartRemoteRequest() override {}
  void EndRemoteRequest() override {}
  void CheckForConnection(bool) override {}
  void SetRequestCode(uint16_t value) override { FRequestCode = value; }
  uint16_t GetRequestCode() const override { return FRequestCode; }
  void BeginPack() override {}
  void Pack(std::span<const uint8_t>) override {}
  void PackString(std::string_view) override {}
  void EndPack() override {}
  void PackParameters(const TParameterList&) override {}
  void SendReceive() override {}
  void Send() override {}
  void Receive(uint16_t&) override {}
  int32_t GetResultCode() const override { return 0; }
  std::span<const uint8_t> Unpack() override { return {}; }
  AnsiString UnpackString() override { return {}; }
  int32_t SkipUnpack() override { return 0; }
  TParameterList UnpackParameters() override { return {}; }
  int64_t PeerVersion() const override { return 0; }
  void CheckForException() override {}
  std::span<const uint8_t> GetReceiveBuffer() const override { return {}; }
  void Disconnect() override { ++FDisconnects; }
  void SessionParamsChanged() override { ++ParamsChanged; }
  void PingSettingsChanged() override {}

  int ParamsChanged = 0;

private:
  int& FDisconnects;
  uint16_t FRequestCode = 0;
};

// Registered from construction to destruction (the factory registered before
// comes back then). Sessions lists the session of every channel made;
// Disconnects counts the disconnections of all of them.
class TFakeRemoteChannelFactory : public TRemoteChannelFactory {
public:
  TFakeRemoteChannelFactory() : FPrevious(RegisterRemoteChannelFactory(this)) {}
  ~TFakeRemoteChannelFactory() { RegisterRemoteChannelFactory(FPrevious); }
  TFakeRemoteChannelFactory(const TFakeRemoteChannelFactory&) = delete;
  TFakeRemoteChannelFactory& operator=(const TFakeRemoteChannelFactory&) = delete;

  std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession* session) override {
    Sessions.push_back(session);
    return std::make_unique<TFakeRemoteChannel>(Disconnects);
  }

  // The factory that was registered before this one.
  TRemoteChannelFactory* Previous() const noexcept { return FPrevious; }

  std::vector<TDataSession*> Sessions;
  int Disconnects = 0;

private:
  TRemoteChannelFactory* FPrevious;
};

}  // namespace korval::testing
