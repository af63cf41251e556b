#pragma once
// Items of the requests that tables and databases of a remote session send,
// and of the replies they read: integers as 4 bytes little-endian, flags as
// one byte (1 = true), texts without terminator. Every reply item must have
// exactly the length its kind has; anything else, and a negative count, is
// the reply error KORVAL_UNCOMPRESS, before any of it is used.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/session/remote_channel.h"

namespace korval {

// One exchange with the server, from StartRemoteRequest to EndRemoteRequest
// (the end also after a failure): the constructor reconnects a lost
// connection (asking the user), sets the request code and begins the pack;
// Exchange ends the pack, sends, waits for the final reply (the channel
// serves callbacks and retries once after a reconnect) and raises the
// reply's error. The reply's items are read from Channel() afterwards.
class TRemoteRequest {
public:
  TRemoteRequest(TRemoteChannel& channel, uint16_t requestCode);
  ~TRemoteRequest();
  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  void PackInteger(int32_t value);
  void PackBoolean(bool value);
  void PackString(std::string_view text) { FChannel.PackString(text); }
  void Exchange();
  TRemoteChannel& Channel() noexcept { return FChannel; }

private:
  TRemoteChannel& FChannel;
};

// The next reply item, which must be exactly `size` bytes.
std::span<const uint8_t> UnpackItem(TRemoteChannel& channel, size_t size);
int32_t UnpackInteger(TRemoteChannel& channel);
bool UnpackBoolean(TRemoteChannel& channel);
double UnpackDouble(TRemoteChannel& channel);
// A count of items that follow: 0 or more.
int32_t UnpackCount(TRemoteChannel& channel);

}  // namespace korval
