/*
 * Ties one remote request to an object's lifetime and decodes its reply by fixed item sizes.
 * Values are packed between construction and Exchange; the free functions then take the reply's
 * items off the same channel in call order, with the length check made in UnpackItem.
 */
#include "engine/storage/table/remote_items.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"

namespace korval {

TRemoteRequest::TRemoteRequest(TRemoteChannel& channel, uint16_t requestCode) : FChannel(channel) {
  FChannel.StartRemoteRequest();
  // A constructor that throws leaves no object whose destructor could run, so the handler itself
  // ends the request started above.
  try {
    FChannel.CheckForConnection(true);
    FChannel.SetRequestCode(requestCode);
    FChannel.BeginPack();
  } catch (...) {
    FChannel.EndRemoteRequest();
    throw;
  }
}

TRemoteRequest::~TRemoteRequest() { FChannel.EndRemoteRequest(); }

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
  FChannel.EndPack();
  FChannel.SendReceive();
  FChannel.CheckForException();
}

std::span<const uint8_t> UnpackItem(TRemoteChannel& channel, size_t size) {
  std::span<const uint8_t> item = channel.Unpack();
  if (item.size() != size) RaiseError(KORVAL_UNCOMPRESS);
  return item;
}

int32_t UnpackInteger(TRemoteChannel& channel) {
  return static_cast<int32_t>(DecodeFixed32(UnpackItem(channel, 4).data()));
}

// Any nonzero byte reads as true, although PackBoolean sends only 0 or 1.
bool UnpackBoolean(TRemoteChannel& channel) { return UnpackItem(channel, 1)[0] != 0; }

double UnpackDouble(TRemoteChannel& channel) { return DecodeDouble(UnpackItem(channel, 8).data()); }

int32_t UnpackCount(TRemoteChannel& channel) {
  const int32_t count = UnpackInteger(channel);
  // The bytes FF FF FF FF decode to -1, for example, and stop here.
  if (count < 0) RaiseError(KORVAL_UNCOMPRESS);
  return count;
}

}  // namespace korval
