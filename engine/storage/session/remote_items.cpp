/*
 * Builds a request, runs its exchange and cuts a saved reply into items. The constructor opens the
 * pack, the Pack methods fill it, and Exchange closes it and waits, so each request object serves
 * one exchange.
 */
#include "engine/storage/session/remote_items.h"

#include <cstdint>

namespace korval {

TRemoteRequest::TRemoteRequest(TRemoteChannel& channel, uint16_t requestCode)
    : FChannel(channel), FScope(channel) {
  FChannel.CheckForConnection(true);
  FChannel.SetRequestCode(requestCode);
  FChannel.BeginPack();
}

void TRemoteRequest::PackInteger(int32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, static_cast<uint32_t>(value));
  FChannel.Pack(bytes);
}

void TRemoteRequest::PackBoolean(bool value) {
  const uint8_t byte = value ? 1 : 0;
  FChannel.Pack(std::span<const uint8_t>(&byte, 1));
}

void TRemoteRequest::Exchange() {
  // The handler serves this exchange only; the channel outlives it.
  struct THandlerScope {
    TRemoteChannel& Channel;
    TRemoteCallbackHandler* Previous;
    // Runs also when SendReceive or CheckForException raises, so no later exchange calls this
    // request's handler.
    ~THandlerScope() { Channel.SetCallbackHandler(Previous); }
  } scope{FChannel, FChannel.CallbackHandler()};
  FChannel.SetCallbackHandler(FHandler);
  FChannel.EndPack();
  FChannel.SendReceive();
  FChannel.CheckForException();
}

std::span<const uint8_t> TSavedReply::Unpack() {
  // The first test keeps the unsigned subtraction from wrapping when the position lies past the
  // end.
  if (FPosition > FBuffer.size() || FBuffer.size() - FPosition < 4) RaiseError(KORVAL_UNCOMPRESS);
  const uint32_t length = DecodeFixed32(FBuffer.data() + FPosition);
  const size_t rest = FBuffer.size() - FPosition - 4;
  // With 10 bytes left, rest is 6: a length of 6 passes, 7 raises.
  if (length > INT32_MAX || length > rest) RaiseError(KORVAL_UNCOMPRESS);
  std::span<const uint8_t> item = FBuffer.subspan(FPosition + 4, length);
  FPosition += 4 + length;
  return item;
}

AnsiString TSavedReply::UnpackString() {
  std::span<const uint8_t> item = Unpack();
  return AnsiString(item.begin(), item.end());
}

}  // namespace korval
