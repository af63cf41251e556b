#pragma once
// Items of the requests that sessions, databases and tables of a remote session send,
// and of the replies they read: integers as 4 bytes little-endian, flags as
// one byte (1 = true), texts without terminator. Every reply item must have
// exactly the length its kind has; anything else, and a negative count, is
// the reply error KORVAL_UNCOMPRESS, before any of it is used.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/remote_channel.h"
#include "engine/storage/support/coding.h"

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
  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  void PackInteger(int32_t value);
  void PackBoolean(bool value);
  void PackString(std::string_view text) { FChannel.PackString(text); }
  // The server's callbacks during this exchange go to `handler` (null:
  // only the session's own).
  void ServeCallbacks(TRemoteCallbackHandler* handler) noexcept { FHandler = handler; }
  void Exchange();
  TRemoteChannel& Channel() noexcept { return FChannel; }

private:
  TRemoteChannel& FChannel;
  TRemoteCallbackHandler* FHandler = nullptr;
  TRemoteRequestScope FScope;  // after FChannel: ends the exchange on every way out
};

// A reply saved whole (the receive buffer, header included), read item by
// item from a position on: a cursor keeps one to serve read-ahead records
// and the table counters that come with them. The buffer must outlive it.
class TSavedReply {
public:
  TSavedReply(std::span<const uint8_t> buffer, size_t position) noexcept
      : FBuffer(buffer), FPosition(position) {}
  // The next item: a 4-byte length, then that many bytes, all inside the
  // buffer; otherwise KORVAL_UNCOMPRESS and the position stays.
  std::span<const uint8_t> Unpack();
  AnsiString UnpackString();
  size_t Position() const noexcept { return FPosition; }

private:
  std::span<const uint8_t> FBuffer;
  size_t FPosition;
};

// Readers of the next item of a live reply (TRemoteChannel) or of a saved
// one (TSavedReply).
template <class TItems>
std::span<const uint8_t> UnpackItem(TItems& items, size_t size) {
  std::span<const uint8_t> item = items.Unpack();
  if (item.size() != size) RaiseError(KORVAL_UNCOMPRESS);
  return item;
}
template <class TItems>
int32_t UnpackInteger(TItems& items) {
  return static_cast<int32_t>(DecodeFixed32(UnpackItem(items, 4).data()));
}
template <class TItems>
bool UnpackBoolean(TItems& items) {
  return UnpackItem(items, 1)[0] != 0;
}
template <class TItems>
double UnpackDouble(TItems& items) {
  return DecodeDouble(UnpackItem(items, 8).data());
}
// A count of items that follow: 0 or more.
template <class TItems>
int32_t UnpackCount(TItems& items) {
  const int32_t count = UnpackInteger(items);
  if (count < 0) RaiseError(KORVAL_UNCOMPRESS);
  return count;
}

// The counters of a table that replies carry after every change: the last
// record number, the last autoincrement value, the last-updated date-time
// (days since 30 December 1899, the time as fraction) and the record count.
struct TVariableTableInfo {
  int32_t LastRecord = 0;
  int32_t LastAutoIncID = 0;
  double LastUpdated = 0;
  int32_t RecordCount = 0;
};

template <class TItems>
TVariableTableInfo ReadVariableTableInfo(TItems& items) {
  TVariableTableInfo info;
  info.LastRecord = UnpackInteger(items);
  info.LastAutoIncID = UnpackInteger(items);
  info.LastUpdated = UnpackDouble(items);
  info.RecordCount = UnpackInteger(items);
  return info;
}

}  // namespace korval
