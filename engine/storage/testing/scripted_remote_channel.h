#pragma once
// A stand-in server for tests of the remote branches: the channel records
// every request (its code and items) and answers each exchange with the next
// queued reply (result code and items). Channels made by the factory share
// one script, so a test can queue replies before the session makes its
// channel and look at the requests after.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/fake_remote_channel.h"

namespace korval::testing {

using TRemoteItem = std::vector<uint8_t>;
using TRemoteItems = std::vector<TRemoteItem>;

inline TRemoteItem IntegerItem(int32_t value) {
  TRemoteItem item(4);
  EncodeFixed32(item.data(), static_cast<uint32_t>(value));
  return item;
}
inline TRemoteItem ByteItem(uint8_t value) { return TRemoteItem{value}; }
inline TRemoteItem DoubleItem(double value) {
  TRemoteItem item(8);
  EncodeDouble(item.data(), value);
  return item;
}
inline TRemoteItem TextItem(std::string_view text) { return TRemoteItem(text.begin(), text.end()); }

struct TRemoteScript {
  struct TRequest {
    uint16_t Code = 0;
    TRemoteItems Items;
  };
  struct TReply {
    int32_t ResultCode = 0;
    TRemoteItems Items;
  };

  // Queues the reply of the next exchange that has none yet.
  void Reply(TRemoteItems items, int32_t resultCode = 0) {
    Replies.push_back({resultCode, std::move(items)});
  }
  // Queues a server callback of `type` with its items before that reply.
  void Callback(uint16_t type, TRemoteItems items) {
    TRemoteItem typeItem(2);
    EncodeFixed16(typeItem.data(), type);
    items.insert(items.begin(), std::move(typeItem));
    Replies.push_back({KORVAL_REMOTECALLBACK, std::move(items)});
  }

  std::vector<TRequest> Requests;  // in the order they were sent
  // Each parameter list packed (a request's list is not one of its Items).
  std::vector<TParameterList> Parameters;
  std::deque<TReply> Replies;  // an exchange without one gets an empty reply
  int64_t PeerVersion = 44200;
  int Started = 0;  // StartRemoteRequest calls
  int Ended = 0;    // EndRemoteRequest calls
};

class TScriptedRemoteChannel : public TFakeRemoteChannel {
public:
  TScriptedRemoteChannel(TRemoteScript& script, int& disconnects)
      : TFakeRemoteChannel(disconnects), FScript(script) {}

  void StartRemoteRequest() override { ++FScript.Started; }
  void EndRemoteRequest() override { ++FScript.Ended; }
  void BeginPack() override { FScript.Requests.push_back({GetRequestCode(), {}}); }
  void Pack(std::span<const uint8_t> item) override {
    FScript.Requests.back().Items.emplace_back(item.begin(), item.end());
  }
  void PackString(std::string_view text) override { Pack(TextItem(text)); }
  void PackParameters(const TParameterList& list) override { FScript.Parameters.push_back(list); }
  // A queued reply with the result code 11284 is a server callback: its
  // first item is the type (2 bytes), the rest go to the channel's handler,
  // whose answer is recorded as a request 780; then the next reply is read.
  void SendReceive() override {
    for (;;) {
      FReply = {};
      FNext = 0;
      if (FScript.Replies.empty()) return;
      FReply = std::move(FScript.Replies.front());
      FScript.Replies.pop_front();
      if (FReply.ResultCode != KORVAL_REMOTECALLBACK) return;
      const uint16_t type = DecodeFixed16(Unpack().data());
      std::vector<std::vector<uint8_t>> answer;
      TRemoteCallbackHandler* handler = CallbackHandler();
      using TServed = TRemoteCallbackHandler::TServed;
      const TServed served =
          handler == nullptr ? TServed::Unknown : handler->ServeCallback(type, *this, answer);
      if (served == TServed::Unknown && CallbackWaitsForAnswer(type)) RaiseError(KORVAL_UNCOMPRESS);
      if (served == TServed::Answered)
        FScript.Requests.push_back({REQUEST_CALLBACKRESPONSE, answer});
    }
  }
  int32_t GetResultCode() const override { return FReply.ResultCode; }
  void CheckForException() override {
    if (FReply.ResultCode != 0) RaiseError(static_cast<uint16_t>(FReply.ResultCode));
  }
  std::span<const uint8_t> Unpack() override {
    if (FNext >= FReply.Items.size()) RaiseError(KORVAL_UNCOMPRESS);
    return FReply.Items[FNext++];
  }
  int32_t SkipUnpack() override { return static_cast<int32_t>(Unpack().size()); }
  // The reply as a session receives it: a 27-byte header (the result code
  // at offset 21), then each item as its 4-byte length and its bytes.
  std::span<const uint8_t> GetReceiveBuffer() const override {
    FReceived.assign(27, 0);
    EncodeFixed16(&FReceived[21], static_cast<uint16_t>(FReply.ResultCode));
    for (const TRemoteItem& item : FReply.Items) {
      uint8_t length[4];
      EncodeFixed32(length, static_cast<uint32_t>(item.size()));
      FReceived.insert(FReceived.end(), length, length + 4);
      FReceived.insert(FReceived.end(), item.begin(), item.end());
    }
    return FReceived;
  }
  AnsiString UnpackString() override {
    std::span<const uint8_t> item = Unpack();
    return AnsiString(item.begin(), item.end());
  }
  int64_t PeerVersion() const override { return FScript.PeerVersion; }

private:
  TRemoteScript& FScript;
  TRemoteScript::TReply FReply;
  size_t FNext = 0;
  mutable std::vector<uint8_t> FReceived;
};

// Registered from construction to destruction; its channels follow Script.
class TScriptedRemoteChannelFactory : public TRemoteChannelFactory {
public:
  TScriptedRemoteChannelFactory() : FPrevious(RegisterRemoteChannelFactory(this)) {}
  ~TScriptedRemoteChannelFactory() { RegisterRemoteChannelFactory(FPrevious); }
  TScriptedRemoteChannelFactory(const TScriptedRemoteChannelFactory&) = delete;
  TScriptedRemoteChannelFactory& operator=(const TScriptedRemoteChannelFactory&) = delete;

  std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession*) override {
    return std::make_unique<TScriptedRemoteChannel>(Script, Disconnects);
  }

  TRemoteScript Script;
  int Disconnects = 0;

private:
  TRemoteChannelFactory* FPrevious;
};

}  // namespace korval::testing
