/*
 * Packs the pieces of a cursor request in wire order: each call adds its items straight to the
 * request's channel, so the order of the calls is the layout the server reads.
 */
#include "engine/cursor/remote/cursor_remote_codec.h"

namespace korval {

void PackCursorPrefix(TRemoteRequest& request, int32_t remoteID, const TRemoteCursorInfo& info) {
  request.PackInteger(remoteID);
  PackBytes(request, info.Bookmark);
  request.PackBoolean(info.AtBOF);
  request.PackBoolean(info.AtEOF);
}

void PackByte(TRemoteRequest& request, uint8_t value) {
  PackBytes(request, std::span<const uint8_t>(&value, 1));
}

void PackWord(TRemoteRequest& request, uint16_t value) {
  uint8_t bytes[2];
  EncodeFixed16(bytes, value);
  PackBytes(request, bytes);
}

void PackBytes(TRemoteRequest& request, std::span<const uint8_t> bytes) {
  request.Channel().Pack(bytes);
}

void PackBlobList(TRemoteRequest& request,
                  const std::vector<std::pair<int32_t, TBlobBuffer*>>& blobs) {
  // The count precedes the entries; an empty list is the lone integer 0.
  request.PackInteger(static_cast<int32_t>(blobs.size()));
  for (const auto& [handle, blob] : blobs) {
    request.PackInteger(handle);
    request.PackBoolean(blob->EngineAllocated());
    request.PackInteger(blob->Size());
    // A BLOB of size 0 adds no bytes item; its reader expects none.
    if (blob->Size() > 0) PackBytes(request, blob->Buffer());
  }
}

}  // namespace korval
